/*
 * Runs the server against two device simulators and checks its HTTP status page as a headless
 * Chromium renders it. Each simulator and the server start on port 0, and waitForOutput reads the
 * addresses they chose back from their standard output. The project file then names both simulator
 * addresses, so the server polls both. dumpDom fetches the page again and again until rowOf finds
 * the wanted row classes: first both rows up, then, after one simulator is killed, its row down.
 * In between, plain HTTP requests check that the metrics answer, an unknown path does not, and a
 * POST is refused.
 */
#include "tests/support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

namespace {

// Reads the process's standard output until it holds `pattern`; its first group, or empty.
QString waitForOutput(QProcess& process, const QRegularExpression& pattern, QString& seen) {
    // Each pass matches against everything read so far, so a marker split across two reads is
    // still found.
    for (;;) {
        const QRegularExpressionMatch match = pattern.match(seen);
        if (match.hasMatch()) {
            // With a pattern that has no group, this is empty even when the pattern matches.
            return match.captured(1);
        }
        // Twenty seconds with no new output, or a process that has ended, gives an empty result,
        // which the callers treat as a failure.
        if (!process.waitForReadyRead(20000)) {
            return {};
        }
        seen += QString::fromUtf8(process.readAllStandardOutput());
    }
}

// Starts a simulator on a port it picks itself and returns the address it prints after "listening
// on ", or empty if none appears in time.
QString startSimulator(QProcess& simulator) {
    simulator.start(QStringLiteral(KVRNSIM_BINARY),
                    {QStringLiteral("--port"), QStringLiteral("0")});
    QString seen;
    return waitForOutput(simulator, QRegularExpression(QStringLiteral("listening on (\\S+)")),
                         seen);
}

// The page as a real browser builds it.
QString dumpDom(const QString& browser, const QString& profile, const QString& url) {
    // Each call is a fresh headless browser run that prints the serialized DOM once the page has
    // loaded, so text the page's own scripts fill in is seen too.
    QProcess chromium;
    chromium.start(browser,
                   {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"),
                    QStringLiteral("--disable-gpu"), QStringLiteral("--user-data-dir=") + profile,
                    QStringLiteral("--dump-dom"), url});
    // A browser that hangs for 60 s is killed and reaped, and the empty result just fails the
    // caller's check for that round.
    if (!chromium.waitForFinished(60000)) {
        chromium.kill();
        chromium.waitForFinished();
        return {};
    }
    return QString::fromUtf8(chromium.readAllStandardOutput());
}

// Class and state text of the device's row, as the browser shows them.
std::pair<QString, QString> rowOf(const QString& dom, const QString& name, const QString& address) {
    // The address is escaped because its dots would otherwise match any character. The row must
    // hold the name cell, then directly the address cell, then a state cell with no markup inside.
    const QRegularExpression row(QStringLiteral("<tr class=\"(\\w+)\"><td>") + name +
                                 QStringLiteral("</td><td>") + QRegularExpression::escape(address) +
                                 QStringLiteral("</td><td>([^<]*)</td>"));
    const QRegularExpressionMatch match = row.match(dom);
    // Without a match both captures are empty, so a page still loading or lacking the row never
    // equals "up" or "down", and the caller keeps polling.
    return {match.captured(1), match.captured(2)};
}

} // namespace

TEST(StatusPageInBrowser, SeesAStoppedDeviceTurnToNotAnswering) {
    const QString browser = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    // Without a chromium on the path, the test is skipped rather than failed.
    if (browser.isEmpty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh installs it)";
    }
    QProcess first;
    QProcess second;
    const QString firstAddress = startSimulator(first);
    const QString secondAddress = startSimulator(second);
    ASSERT_FALSE(firstAddress.isEmpty());
    ASSERT_FALSE(secondAddress.isEmpty());

    QTemporaryDir app;
    QDir().mkpath(app.filePath(QStringLiteral("Progetti")));
    const QString project = app.filePath(QStringLiteral("Progetti/plant.cnf"));
    // Each tag reads CNT1 from its own simulator. The device names Pump and Tank are the names
    // rowOf looks for in the first cell.
    writeFile(project, "[Sezione1 NumeroTag]\r\nNumeroTag=2\r\n[Sezione1 Tag Create]\r\n"
                       "Nome0=Pump.CNT1\r\nNome1=Tank.CNT1\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n"
                       "Tipo1=3\r\n[Sezione1 DirittiAccesso]\r\nDA0=0\r\nDA1=0\r\n"
                       "[Dispositivo]\r\nDis0=" +
                           firstAddress.toLatin1() + "\r\nDis1=" + secondAddress.toLatin1() +
                           "\r\n[NomeVar]\r\nNV0=CNT1\r\nNV1=CNT1\r\n[Gruppo]\r\nGR0=1\r\n"
                           "GR1=1\r\n[NomeDispositivo]\r\nND0=Pump\r\nND1=Tank\r\n");
    writeFile(app.filePath(QStringLiteral("OPCTKVRN.ini")),
              "[Gestione Progetti]\r\nprogatt=" + project.toUtf8() + "\r\n");
    QProcess server;
    // Both the OPC UA port and the HTTP port are 0, so the server picks free ones; the status page
    // URL, with its trailing slash, is taken from the server's output.
    server.start(QStringLiteral(OPCKVRN_BINARY),
                 {QStringLiteral("--headless"), QStringLiteral("--app-dir"), app.path(),
                  QStringLiteral("--opcua-port"), QStringLiteral("0"),
                  QStringLiteral("--opcua-bind"), QStringLiteral("127.0.0.1"),
                  QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
    QString output;
    const QString url = waitForOutput(
        server, QRegularExpression(QStringLiteral("status page on (http://\\S+/)\n")), output);
    ASSERT_FALSE(url.isEmpty()) << output.toStdString();

    // One temporary profile serves every browser run, so no run touches the user's own browser
    // profile.
    QTemporaryDir profile;
    // Polls the page until `done` holds for what the browser shows; the last page seen.
    const auto waitForPage = [&](const auto& done) {
        QString dom;
        const QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired()) {
            dom = dumpDom(browser, profile.path(), url);
            if (done(dom)) {
                break;
            }
        }
        return dom;
    };

    QString dom = waitForPage([&](const QString& page) {
        return rowOf(page, QStringLiteral("Pump"), firstAddress).first == QLatin1String("up") &&
               rowOf(page, QStringLiteral("Tank"), secondAddress).first == QLatin1String("up");
    });
    EXPECT_EQ(rowOf(dom, QStringLiteral("Pump"), firstAddress).second, QStringLiteral("answering"))
        << dom.toStdString();
    EXPECT_EQ(rowOf(dom, QStringLiteral("Tank"), secondAddress).second, QStringLiteral("answering"))
        << dom.toStdString();
    // The count is rendered in bold directly before its label, with no space between them in the
    // DOM.
    EXPECT_TRUE(dom.contains(QStringLiteral("<b>2</b>devices answering"))) << dom.toStdString();
    EXPECT_TRUE(dom.contains(QStringLiteral("plant.cnf"))) << dom.toStdString();

    // Read-only: nothing but GET of the page and of the metrics.
    QNetworkAccessManager http;
    // If the reply does not finish within 20 s, it has no status attribute and toInt gives 0,
    // which fails each check below. deleteLater frees the reply only when the event loop next
    // runs, so reading it afterwards still works.
    const auto statusOf = [](QNetworkReply* reply) {
        (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 20000);
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    EXPECT_EQ(statusOf(http.get(QNetworkRequest(QUrl(url + QStringLiteral("metrics"))))), 200);
    EXPECT_EQ(statusOf(http.get(QNetworkRequest(QUrl(url + QStringLiteral("devices"))))), 404);
    // Any status of 400 or above counts as a refusal; a reply that never finishes gives 0 and
    // fails.
    EXPECT_GE(statusOf(http.post(QNetworkRequest(QUrl(url)), QByteArray("x"))), 400);

    // The simulator is killed and reaped so that it stops answering at once; the server must then
    // notice through its own polls.
    second.kill();
    second.waitForFinished();
    dom = waitForPage([&](const QString& page) {
        return rowOf(page, QStringLiteral("Tank"), secondAddress).first == QLatin1String("down");
    });
    EXPECT_EQ(rowOf(dom, QStringLiteral("Tank"), secondAddress).second,
              QStringLiteral("not answering"))
        << dom.toStdString();
    // The other device must stay up, so the change is per row and not page-wide.
    EXPECT_EQ(rowOf(dom, QStringLiteral("Pump"), firstAddress).first, QStringLiteral("up"))
        << dom.toStdString();
    EXPECT_TRUE(dom.contains(QStringLiteral("<b>1</b>devices not answering"))) << dom.toStdString();

    server.terminate();
    EXPECT_TRUE(server.waitForFinished(20000));
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(20000));
}
