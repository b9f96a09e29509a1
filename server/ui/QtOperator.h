#pragma once

#include "server/core/Operator.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace opckvrn {

// The operator's questions as Qt dialogs, owned by the main window (or by nobody before it
// exists). An empty title takes the application title.
class QtOperator : public Operator {
public:
    void setParent(QWidget* parent) { parent_ = parent; }

    MessageAnswer messageBox(const QString& text, const QString& title, MessageIcon icon,
                             MessageButtons buttons) override;
    std::optional<QString> inputBox(const QString& prompt, const QString& title,
                                    const QString& proposed) override;
    std::optional<QString> chooseFileToOpen(const QString& title, const QString& folder,
                                            const QString& filter) override;
    std::optional<QString> chooseFileToSave(const QString& title, const QString& folder,
                                            const QString& proposedName,
                                            const QString& filter) override;

    // Closes the message box that is open, if any, as a person who cancels.
    void dismissOpenBox();

    // "description|pattern" as a Qt file-dialog filter, "description (pattern)".
    static QString qtFilter(const QString& filter);

private:
    QPointer<QWidget> parent_;
    QPointer<QMessageBox> open_;
};

} // namespace opckvrn
