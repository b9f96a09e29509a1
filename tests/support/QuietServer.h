#pragma once

#include "server/core/Operator.h"
#include "server/core/ServerState.h"
#include "server/core/View.h"
#include "tests/support/MemoryToolkit.h"

#include <QFile>
#include <QString>

#include <string_view>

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

// A server state in `folder` on the quiet view and operator and an in-memory toolkit.
struct QuietServer {
    explicit QuietServer(const QString& folder) : state(folder, toolkit, op, view) {}

    MemoryToolkit toolkit;
    QuietOperator op;
    QuietView view;
    ServerState state;
};

// Puts fuzz input in a file for the readers that take a path; false when it cannot be written.
inline bool writeInputFile(const QString& path, std::string_view bytes) {
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           out.write(bytes.data(), static_cast<qint64>(bytes.size())) ==
               static_cast<qint64>(bytes.size());
}

} // namespace opckvrn
