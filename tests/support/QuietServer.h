#pragma once

#include "server/core/Operator.h"
#include "server/core/View.h"

namespace opckvrn {

// A headless view that never turns the event loop: for fuzz targets and benchmarks that run the
// logic outside an application's loop.
class QuietView : public HeadlessView {
public:
    void processEvents() override {}
};

// Answers every message with OK, without a word.
class QuietOperator : public HeadlessOperator {
public:
    MessageAnswer messageBox(const QString&, const QString&, MessageIcon, MessageButtons) override {
        return MessageAnswer::Ok;
    }
};

} // namespace opckvrn
