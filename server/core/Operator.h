#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace opckvrn {

enum class MessageIcon { None, Information, Warning, Critical, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// Every question the server puts to a person: message boxes, input boxes, file choices.
class Operator {
public:
    virtual ~Operator() = default;
    virtual MessageAnswer messageBox(const QString& text, const QString& title, MessageIcon icon,
                                     MessageButtons buttons) = 0;
    virtual std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                            const QString& proposed) = 0;
    // filter as "description|pattern".
    virtual std::optional<QString> chooseFileToOpen(const QString& title, const QString& folder,
                                                    const QString& filter) = 0;
    virtual std::optional<QString> chooseFileToSave(const QString& title, const QString& folder,
                                                    const QString& proposedName,
                                                    const QString& filter) = 0;
};

// The answer of a person who cancels: Cancel, else No, else Ok.
MessageAnswer cancelAnswer(MessageButtons buttons);

// Nobody is there to answer: messages go to standard error and every question is answered as
// a person who cancels would ("Yes" only where the caller says that is the safe default).
class HeadlessOperator : public Operator {
public:
    MessageAnswer messageBox(const QString& text, const QString& title, MessageIcon icon,
                             MessageButtons buttons) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& proposed) override;
    std::optional<QString> chooseFileToOpen(const QString& title, const QString& folder,
                                            const QString& filter) override;
    std::optional<QString> chooseFileToSave(const QString& title, const QString& folder,
                                            const QString& proposedName,
                                            const QString& filter) override;
};

} // namespace opckvrn
