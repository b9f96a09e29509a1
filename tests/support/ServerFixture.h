#pragma once

// A fresh server state in a temporary application folder, with the in-memory toolkit, a
// scripted operator and a recording view.
#include "server/core/ServerState.h"
#include "tests/support/MemoryToolkit.h"
#include "tests/support/RecordingView.h"
#include "tests/support/ScriptedOperator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

class ServerFixture : public ::testing::Test {
protected:
    ServerFixture() : state(appDir.path(), toolkit, scripted, view) {
        state.logEnabled = true;
        toolkit.recordCalls(true);
    }

    // The event log as text ("" when nothing was logged).
    QString logText() const {
        QFile file(state.logFile());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromLatin1(file.readAll());
    }

    QString appPath(const QString& relative) const { return appDir.path() + '/' + relative; }

    QTemporaryDir appDir;
    opckvrn::MemoryToolkit toolkit;
    opckvrn::ScriptedOperator scripted;
    opckvrn::RecordingView view;
    opckvrn::ServerState state;
};
