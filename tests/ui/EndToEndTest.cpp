// The whole window stack as the program builds it, on the demo project: the list follows the
// device simulator over loopback, and a value written by a node-opcua client reaches the
// device and comes back into the list.
#include "server/app/Startup.h"
#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/uatoolkit/OpcUaToolkit.h"
#include "server/ui/MainWindow.h"
#include "server/ui/QtView.h"
#include "server/ui/VariableListView.h"
#include "tests/support/ScriptedOperator.h"
#include "tests/support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace opckvrn;

namespace {

// Runs the event loop until the condition holds or the time is up.
template <typename Condition> bool runUntil(Condition condition, int ms) {
    // The condition is checked before the deadline, so one that already holds returns true even
    // with ms at 0; each wait is capped at 50 ms, so an expired deadline is noticed within about
    // that long when no events arrive.
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

const char kWriteScript[] = R"(
import {OPCUAClient, AttributeIds, DataType} from "node-opcua-client";
const [url, nodeId, value] = process.argv.slice(1);
const client = OPCUAClient.create({endpointMustExist: false, connectionStrategy: {maxRetry: 0}});
await client.connect(url);
const session = await client.createSession();
const status = await session.write({nodeId, attributeId: AttributeIds.Value,
    value: {value: {dataType: DataType.Float, value: Number(value)}}});
console.log(status.name);
await session.close();
await client.disconnect();
)";

} // namespace

TEST(EndToEnd, ListFollowsTheDeviceAndClientWritesComeBack) {
    QProcess device;
    device.start(QStringLiteral(KVRNSIM_BINARY),
                 {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--tick-ms"),
                  QStringLiteral("200"), QStringLiteral("--log-requests")});
    QByteArray deviceOutput;
    // Output may arrive in pieces, so it is gathered until the first whole line is in.
    ASSERT_TRUE(runUntil(
        [&] {
            deviceOutput += device.readAllStandardOutput();
            return deviceOutput.contains('\n');
        },
        20000));
    const QByteArray address =
        deviceOutput.mid(deviceOutput.indexOf("listening on ") + 13).split('\n').first().trimmed();

    // The application folder gets a Progetti subfolder, a copy of the demo project pointed at the
    // simulator's real address, and an ini file whose progatt entry names that copy.
    QTemporaryDir app;
    QDir().mkpath(app.filePath(QStringLiteral("Progetti")));
    QFile demo(QStringLiteral(DEMO_PROJECT));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QString project = app.filePath(QStringLiteral("Progetti/Demo.cnf"));
    writeFile(project, demo.readAll().replace("127.0.0.1:8081", address));
    writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")),
              "[Gestione Progetti]\r\nprogatt=" + project.toLocal8Bit() + "\r\n");

    OpcUaToolkit toolkit(QStringLiteral("127.0.0.1"), 0);
    ScriptedOperator scripted;
    QtView view;
    ServerState state(app.path(), toolkit, scripted, view);
    DeviceEngine engine;
    CloseProtocol closeProtocol(/*headless=*/false);
    // When the window closes, the close protocol calls these hooks to stop the engine's timers and
    // unload it.
    closeProtocol.stopCommunicationTimers = [&engine] { engine.stopTimers(); };
    closeProtocol.unloadCommunication = [&engine] { engine.unload(); };
    MainWindow window(engine, closeProtocol);
    view.setWindow(&window);
    window.show();
    // Startup, engine load, marking communication active and starting the read cycle run in this
    // order before the window's language is applied.
    runStartup();
    engine.load();
    state.communicationActive = true;
    bool start = true;
    engine.continueReads(start);
    window.applyInitialLanguage();
    ASSERT_NE(toolkit.port(), 0);

    VariableListModel& list = window.list().model();
    // shown gives an empty string for a tag with no row, so a missing row never equals a real
    // value.
    const auto shown = [&](const char* id) {
        const int row = list.rowOf(QLatin1String(id));
        return row < 0 ? QString()
                       : list.index(row, VariableListModel::kValueColumn).data().toString();
    };
    const auto good = [&](const char* id) {
        const int row = list.rowOf(QLatin1String(id));
        return row >= 0 && !list.index(row, 0).data(VariableListModel::kMarkedRole).toBool();
    };
    // The counter changes on the device; the list follows it.
    ASSERT_TRUE(runUntil([&] { return good("Demo.CNT1"); }, 20000));
    const QString first = shown("Demo.CNT1");
    EXPECT_TRUE(runUntil([&] { return shown("Demo.CNT1") != first; }, 20000))
        << first.toStdString();

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QDir(QStringLiteral(INTEROP_DIR "/node_modules")).exists()) {
        GTEST_SKIP() << "node or the node packages of tests/interop are missing";
    }
    QProcess client;
    client.setWorkingDirectory(QStringLiteral(INTEROP_DIR));
    client.start(node, {QStringLiteral("--input-type=module"), QStringLiteral("-e"),
                        QString::fromUtf8(kWriteScript),
                        QStringLiteral("opc.tcp://127.0.0.1:%1").arg(toolkit.port()),
                        QStringLiteral("ns=2;s=Demo.SETP1"), QStringLiteral("42.5")});
    // The wait is long because Node must start, connect and open a session before writing.
    ASSERT_TRUE(runUntil([&] { return client.state() == QProcess::NotRunning; }, 60000));
    // node-opcua may log after the status line.
    EXPECT_EQ(client.readAllStandardOutput().split('\n').first().trimmed(), QByteArray("Good"))
        << client.readAllStandardError().toStdString();
    // The write went to the device ...
    EXPECT_TRUE(runUntil(
        [&] {
            deviceOutput += device.readAllStandardOutput();
            return deviceOutput.contains("writeVariable") && deviceOutput.contains("SETP1");
        },
        20000));
    // ... and the next read brings it into the list.
    EXPECT_TRUE(runUntil(
        [&] {
            // The value is formatted by locale, so both decimal separators are accepted.
            return shown("Demo.SETP1") == QStringLiteral("42.5") ||
                   shown("Demo.SETP1") == QStringLiteral("42,5");
        },
        20000))
        << shown("Demo.SETP1").toStdString();

    // Closing the window runs the close protocol hooks set above, before the simulator is stopped.
    window.close();
    device.terminate();
    device.waitForFinished(5000);
}
