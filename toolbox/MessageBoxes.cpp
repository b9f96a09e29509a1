/*
 * Sends each message box request either to the installed handler or to a modal box with an OK
 * button. The handler is a single function-local static for the whole process, created on first
 * use.
 */
#include "toolbox/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

#include <utility>

namespace toolbox {

namespace {

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

void showModal(const MessageBoxRequest& request) {
    // Without a widget application there is nothing to show the box on.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case MessageIcon::Information:
        icon = QMessageBox::Information;
        break;
    case MessageIcon::Warning:
        icon = QMessageBox::Warning;
        break;
    case MessageIcon::None:
        break;
    }
    const QString title =
        request.title.isEmpty() ? QApplication::applicationDisplayName() : request.title;
    QMessageBox box(icon, title, request.text, QMessageBox::Ok);
    // exec blocks the caller until the box is closed.
    box.exec();
}

} // namespace

void showMessageBox(const MessageBoxRequest& request) {
    // The handler is checked on every call, so a handler installed later takes effect from the
    // next box.
    if (Handler()) {
        Handler()(request);
    } else {
        showModal(request);
    }
}

MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler) {
    // std::exchange stores the new handler and returns the old one, so a test can put it back
    // afterwards.
    return std::exchange(Handler(), std::move(handler));
}

} // namespace toolbox
