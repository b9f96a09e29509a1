/*
 * Declares the operator used by tests. Its public queues are the script, and it records every
 * question asked. Questions are answered from the front of the queues; when a queue is empty, the
 * question is treated as cancelled.
 */
#pragma once

#include "server/core/Operator.h"

#include <QStringList>

#include <deque>
#include <optional>
#include <vector>

namespace opckvrn {

// Records every question and answers from scripts; unscripted questions get the cancel answer.
class ScriptedOperator : public Operator {
public:
    struct Question {
        // The kind tells which other fields are filled: "open" and "save" record a folder, and
        // only "message" records an icon and buttons.
        QString kind; // "message", "input", "open", "save"
        QString text;
        QString title;
        MessageIcon icon = MessageIcon::None;
        MessageButtons buttons = MessageButtons::Ok;
        QString folder;
    };

    MessageAnswer messageBox(const QString& text, const QString& title, MessageIcon icon,
                             MessageButtons buttons) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& proposed) override;
    std::optional<QString> chooseFileToOpen(const QString& title, const QString& folder,
                                            const QString& filter) override;
    std::optional<QString> chooseFileToSave(const QString& title, const QString& folder,
                                            const QString& proposedName,
                                            const QString& filter) override;

    std::deque<MessageAnswer> answers;
    // This single queue is consumed in asking order by input boxes and by both file choosers
    // together. A nullopt entry scripts a cancel.
    std::deque<std::optional<QString>> texts; // input boxes and file choices
    std::vector<Question> questions;

    QStringList messageTexts() const;
};

} // namespace opckvrn
