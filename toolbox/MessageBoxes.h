#pragma once

#include <QString>

#include <functional>

namespace toolbox {

// The library's message boxes go through one handler, so that programs without a screen and
// tests see what would have been shown instead of blocking in a modal box.

enum class MessageIcon { None, Information, Warning };

struct MessageBoxRequest {
    MessageIcon icon = MessageIcon::None;
    QString title; // empty: the application's name
    QString text;
};

using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;

// Shows a modal box with an OK button (default handler), or hands it to the installed handler.
void showMessageBox(const MessageBoxRequest& request);

// Installs a handler (an empty one restores the modal box); returns the previous one.
MessageBoxHandler setMessageBoxHandler(MessageBoxHandler handler);

} // namespace toolbox
