#pragma once

// Records the library's message boxes instead of showing them, for the life of the object.
#include "toolbox/MessageBoxes.h"

#include <vector>

class MessageRecorder {
public:
    MessageRecorder()
        : previous_(toolbox::setMessageBoxHandler(
              [this](const toolbox::MessageBoxRequest& r) { boxes.push_back(r); })) {}
    ~MessageRecorder() { toolbox::setMessageBoxHandler(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<toolbox::MessageBoxRequest> boxes;

private:
    toolbox::MessageBoxHandler previous_;
};
