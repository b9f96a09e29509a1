/*
 * Tests the HTML status page. composeStatusPage takes the device table, the OPC UA statistics and
 * a StatusPageFacts record holding version, project and clock, and returns a page that refreshes
 * itself, sums the devices by state, gives each device a table row whose class tells its state,
 * and escapes every text that comes from outside.
 */
#include "server/app/StatusPage.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace opckvrn;

namespace {

// Returns the class of the row whose cell holds exactly this address, or an empty string if none;
// the lookahead keeps the match inside one row.
QString rowOf(const QString& page, const QString& address) {
    const QRegularExpression row(QStringLiteral("<tr class=\"([a-z]+)\">(?:(?!</tr>).)*<td>") +
                                 QRegularExpression::escape(address) + QStringLiteral("</td>"));
    return row.match(page).captured(1);
}

} // namespace

// Three devices: the first fails and is demoted, the second answers, the third is never read,
// giving one of each in the summary and the classes down, up and unknown.
TEST(StatusPage, SumsUpTheDevicesAndMarksTheOnesNotAnswering) {
    DeviceStatusTable devices;
    devices.setDevices({{QStringLiteral("10.0.0.1"), QStringLiteral("Pump <b>\"A\"</b> & co")},
                        {QStringLiteral("10.0.0.2"), QStringLiteral("Tank")},
                        {QStringLiteral("10.0.0.3"), QStringLiteral("Well")}});
    DeviceStatus& pump = *devices.find(QStringLiteral("10.0.0.1"));
    devices.readSent(pump);
    devices.readFailed(pump, QStringLiteral("<script>alert(1)</script>"), 1);
    pump.demoted = true;
    pump.demotedUntil = QDateTime(QDate(2026, 3, 4), QTime(8, 0, 30)).toMSecsSinceEpoch();
    DeviceStatus& tank = *devices.find(QStringLiteral("10.0.0.2"));
    devices.readSent(tank);
    devices.readAnswered(tank, 12.4);
    opcua::Server::Statistics ua;
    ua.sessions = 2;
    ua.subscriptions = 3;
    StatusPageFacts facts;
    facts.version = QStringLiteral("1.2.3");
    facts.project = QStringLiteral("/srv/<plant>.cnf");
    facts.projectLoadedAt = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
    facts.projectLoadSeconds = 0.0042;
    // The clock comes from facts, not the system, so the page text is fixed.
    facts.now = QDateTime(QDate(2026, 3, 4), QTime(8, 0, 0));

    const QString page = QString::fromUtf8(composeStatusPage(devices, ua, nullptr, facts));

    EXPECT_TRUE(page.contains(QStringLiteral("<meta http-equiv=\"refresh\" content=\"5\">")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>1</b>devices not answering")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>1</b>devices answering")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>1</b>devices not read yet")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>2</b>OPC UA sessions")));
    EXPECT_TRUE(page.contains(QStringLiteral("<b>3</b>subscriptions")));
    // The summary comes before the table.
    EXPECT_LT(page.indexOf(QStringLiteral("id=\"summary\"")),
              page.indexOf(QStringLiteral("id=\"devices\"")));
    EXPECT_EQ(rowOf(page, QStringLiteral("10.0.0.1")), QStringLiteral("down"));
    EXPECT_TRUE(page.contains(QStringLiteral("not answering, demoted until 2026-03-04 08:00:30")));
    EXPECT_EQ(rowOf(page, QStringLiteral("10.0.0.2")), QStringLiteral("up"));
    EXPECT_EQ(rowOf(page, QStringLiteral("10.0.0.3")), QStringLiteral("unknown"));
    // The answer time of 12.4 ms shows rounded as "12 ms", while the load time of 0.0042 s shows
    // as "4.2 ms".
    EXPECT_TRUE(page.contains(QStringLiteral("<td class=\"n\">12 ms</td>")));
    EXPECT_TRUE(page.contains(QStringLiteral("2026-03-04 05:06:07 in 4.2 ms")));
    EXPECT_TRUE(page.contains(QStringLiteral("Version 1.2.3")));

    // Texts from outside are escaped; the page has no script and asks nothing of anyone else.
    EXPECT_TRUE(page.contains(QStringLiteral("Pump &lt;b&gt;&quot;A&quot;&lt;/b&gt; &amp; co")));
    // The failure text given to readFailed and the project path are escaped too.
    EXPECT_TRUE(page.contains(QStringLiteral("&lt;script&gt;alert(1)&lt;/script&gt;")));
    EXPECT_TRUE(page.contains(QStringLiteral("/srv/&lt;plant&gt;.cnf")));
    // The page carries no script element and no http or https link.
    EXPECT_FALSE(page.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(page.contains(QStringLiteral("http:")) || page.contains(QStringLiteral("https:")));
}
