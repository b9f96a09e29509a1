/*
 * Puts the operator's questions on screen as Qt dialogs: message boxes, text input and open or
 * save file choosers. Each dialog is parented to the widget in parent_ and takes the application
 * name as its title when the title is empty. messageBox records the box it is showing in open_ so
 * that dismissOpenBox can reject it from elsewhere, and it restores the previous box afterwards so
 * nested boxes unwind in order. Both file choosers turn the "description|pattern" filter into Qt's
 * form through qtFilter and report a cancel as an empty optional.
 */
#include "server/ui/QtOperator.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace opckvrn {

namespace {

QString titleOrApplication(const QString& title) {
    return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

// MessageIcon::None, and any value outside the listed cases, falls through to NoIcon.
QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Any value outside the four listed cases gets a single Ok button.
QMessageBox::StandardButtons qtButtons(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return QMessageBox::Ok;
    case MessageButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    return QMessageBox::Ok;
}

} // namespace

MessageAnswer QtOperator::messageBox(const QString& text, const QString& title, MessageIcon icon,
                                     MessageButtons buttons) {
    QMessageBox box(qtIcon(icon), titleOrApplication(title), text, qtButtons(buttons), parent_);
    // Keeps the box already recorded, if one is open beneath this one, so that after exec returns
    // open_ points at it again and dismissOpenBox can still reach it.
    const QPointer<QMessageBox> outer = open_;
    open_ = &box;
    const int answer = box.exec();
    open_ = outer;
    switch (answer) {
    case QMessageBox::Ok:
        return MessageAnswer::Ok;
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    default:
        // Closed with Escape or the close box: as a person who cancels.
        return cancelAnswer(buttons);
    }
}

void QtOperator::dismissOpenBox() {
    // open_ is a QPointer, so a box already destroyed reads as null here; reject ends the exec
    // loop in messageBox, which then maps the result to its answer.
    if (open_) {
        open_->reject();
    }
}

std::optional<QString> QtOperator::inputBox(const QString& prompt, const QString& title,
                                            const QString& proposed) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, titleOrApplication(title), prompt,
                                               QLineEdit::Normal, proposed, &ok);
    // ok is false only when the operator cancels, so an empty string typed on purpose still comes
    // back as a value, distinct from nullopt.
    if (!ok) {
        return std::nullopt;
    }
    return text;
}

std::optional<QString> QtOperator::chooseFileToOpen(const QString& title, const QString& folder,
                                                    const QString& filter) {
    const QString file = QFileDialog::getOpenFileName(parent_, title, folder, qtFilter(filter));
    // An empty name from the dialog means the operator cancelled.
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

std::optional<QString> QtOperator::chooseFileToSave(const QString& title, const QString& folder,
                                                    const QString& proposedName,
                                                    const QString& filter) {
    // Without a proposed name the dialog starts in folder; otherwise it starts at folder joined
    // with the name, e.g. "/data" and "plant.ini" give "/data/plant.ini".
    const QString proposed = proposedName.isEmpty() ? folder : QDir(folder).filePath(proposedName);
    const QString file = QFileDialog::getSaveFileName(parent_, title, proposed, qtFilter(filter));
    if (file.isEmpty()) {
        return std::nullopt;
    }
    return file;
}

QString QtOperator::qtFilter(const QString& filter) {
    // Example: "Variables file | *.ini" gives description "Variables file" and pattern "*.ini",
    // returned as "Variables file (*.ini)"; a filter with no bar is passed through unchanged.
    const qsizetype bar = filter.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        return filter;
    }
    // Only the first bar splits, so "a|b|c" keeps "b|c" as its pattern; simplified also collapses
    // runs of inner spaces in the description.
    const QString description = filter.left(bar).simplified();
    const QString pattern = filter.mid(bar + 1).trimmed();
    // A description that already names its pattern ("File (*.ini)|*.ini") keeps it once.
    if (description.endsWith(QLatin1Char('(') + pattern + QLatin1Char(')'))) {
        return description;
    }
    return description + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

} // namespace opckvrn
