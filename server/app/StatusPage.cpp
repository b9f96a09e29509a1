/*
 * Composes the status page as one UTF-8 HTML document from the device status table, the OPC UA
 * statistics and the tag counts by quality. composeStatusPage first counts the devices by health,
 * because the title and the summary tiles need those numbers before any row is written. It then
 * writes the head with its refresh interval, the tiles, a device table driven by kDeviceColumns,
 * the OPC UA table and the quality table. All text goes through the Html builder, where text()
 * escapes and raw() does not. statusPageFacts reads the project and version facts from ServerState
 * and stamps the current time.
 */
#include "server/app/StatusPage.h"

#include "server/app/Metrics.h"
#include "server/app/ServiceCommands.h"
#include "server/core/OPCTag.h"
#include "server/core/ServerState.h"

#include <cmath>
#include <utility>

namespace opckvrn {

namespace {

enum class Health { Answering, NotAnswering, NotReadYet };

// known decides first: a device not known yet is NotReadYet even if its answering flag is set.
Health healthOf(const DeviceStatus& device) {
    if (!device.known) {
        return Health::NotReadYet;
    }
    return device.answering ? Health::Answering : Health::NotAnswering;
}

const char* healthText(Health health) {
    switch (health) {
    case Health::Answering:
        return "answering";
    case Health::NotAnswering:
        return "not answering";
    case Health::NotReadYet:
        return "not read yet";
    }
    // Reached only by a value outside the three enumerators.
    return "";
}

const char* healthClass(Health health) {
    switch (health) {
    case Health::Answering:
        return "up";
    case Health::NotAnswering:
        return "down";
    case Health::NotReadYet:
        return "unknown";
    }
    return "";
}

// Loopback answers take a fraction of a millisecond, a modem link seconds.
QString millisecondsText(double ms) {
    // Worked cases: 0.03 gives "< 0.1 ms", 3.456 gives "3.5 ms", 250.4 gives "250 ms" and 12345
    // gives "12.3 s".
    if (ms < 0.05) {
        return QStringLiteral("< 0.1 ms");
    }
    if (ms < 10) {
        return QString::number(ms, 'f', 1) + QStringLiteral(" ms");
    }
    if (ms < 10000) {
        return QString::number(std::lround(ms)) + QStringLiteral(" ms");
    }
    return QString::number(ms / 1000, 'f', 1) + QStringLiteral(" s");
}

QString count(std::uint64_t n) {
    return QString::number(n);
}

QString timeText(const QDateTime& time) {
    // A fixed 24-hour pattern with seconds, the same in every locale.
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The device table, one line per column.
struct DeviceColumn {
    const char* header;
    bool number; // right-aligned
    // Returns plain text; the caller escapes it through Html::text.
    QString (*cell)(const DeviceStatus&);
};
// Array order is column order, so a new column is one more entry here.
const DeviceColumn kDeviceColumns[] = {
    {"Device", false, [](const DeviceStatus& d) { return d.name; }},
    {"Address", false, [](const DeviceStatus& d) { return d.address; }},
    {"State", false,
     [](const DeviceStatus& d) {
         QString state = QString::fromLatin1(healthText(healthOf(d)));
         if (d.demoted) {
             // Its reads wait: the operator wants to know until when.
             state += QStringLiteral(", demoted until ") +
                      timeText(QDateTime::fromMSecsSinceEpoch(d.demotedUntil));
         }
         return state;
     }},
    {"Last response", true,
     [](const DeviceStatus& d) {
         // A negative time means no response was measured, shown as "-".
         return d.lastResponseMs < 0 ? QStringLiteral("-") : millisecondsText(d.lastResponseMs);
     }},
    {"Reads", true, [](const DeviceStatus& d) { return count(d.reads); }},
    {"Answers", true, [](const DeviceStatus& d) { return count(d.answers); }},
    {"Writes", true, [](const DeviceStatus& d) { return count(d.writes); }},
    {"Time-outs", true, [](const DeviceStatus& d) { return count(d.timeouts); }},
    {"Failed answers", true, [](const DeviceStatus& d) { return count(d.failedAnswers); }},
    {"Last error", false, [](const DeviceStatus& d) { return d.lastError; }},
};

const char* qualityText(std::int32_t quality) {
    switch (quality) {
    case kQualityGood:
        return "Good";
    case kQualityUncertain:
        return "Uncertain (not polled)";
    case kQualityLastKnown:
        return "Bad, last known value";
    case kQualityNotConnected:
        return "Bad, not connected";
    case kQualityConfigError:
        return "Bad, value out of its type";
    case kQualityBad:
        return "Bad";
    }
    // Any code not listed above shows as "Other".
    return "Other";
}

// The row classes up, down and unknown are the ones healthClass returns; only down and unknown are
// styled, and the tile classes are bad and good.
constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:1em 2em;color:#222;background:#fff}"
    "h1{font-size:1.6em;margin:.2em 0}"
    "h2{font-size:1.1em;margin:1.4em 0 .4em}"
    ".meta{color:#555;margin:0 0 1em}"
    ".tiles{display:flex;flex-wrap:wrap;gap:.8em;margin:0 0 1em}"
    ".tile{border:1px solid #ccc;border-radius:6px;padding:.5em 1em;min-width:8em}"
    ".tile b{display:block;font-size:2em}"
    ".tile.bad{background:#fde2e1;border-color:#c0392b;color:#8b1a10}"
    ".tile.good{background:#e3f4e5;border-color:#2e7d32}"
    "table{border-collapse:collapse}"
    "th,td{border:1px solid #ccc;padding:.25em .6em;text-align:left;vertical-align:top}"
    "th{background:#f0f0f0}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tr.down td{background:#fde2e1;color:#8b1a10;font-weight:bold}"
    "tr.unknown td{color:#777}";

// Builds the page by appending. raw() appends bytes unescaped, so only fixed markup goes through
// it, while text() escapes HTML and encodes as UTF-8. Each call returns *this so the calls chain.
class Html {
public:
    Html& raw(const char* text) {
        out_ += text;
        return *this;
    }
    Html& text(const QString& text) {
        out_ += text.toHtmlEscaped().toUtf8();
        return *this;
    }
    Html& number(long long n) {
        out_ += QByteArray::number(n);
        return *this;
    }
    // An empty cls gives the class "tile ", which is a plain tile with no colour.
    Html& tile(const char* cls, long long n, const char* label) {
        return raw("<div class=\"tile ")
            .raw(cls)
            .raw("\"><b>")
            .number(n)
            .raw("</b>")
            .raw(label)
            .raw("</div>");
    }
    // Moves the buffer out; it is called once, at the end.
    QByteArray take() { return std::move(out_); }

private:
    QByteArray out_;
};

} // namespace

StatusPageFacts statusPageFacts(const ServerState& state) {
    StatusPageFacts facts;
    // refreshSeconds keeps its default of 5.
    facts.version = version();
    facts.project = state.activeProject;
    facts.projectLoadedAt = state.projectLoadedAt;
    facts.projectLoadSeconds = state.projectLoadSeconds;
    // Taken once here, so the "As of" stamp is a single instant.
    facts.now = QDateTime::currentDateTime();
    return facts;
}

QByteArray composeStatusPage(const DeviceStatusTable& devices, const opcua::Server::Statistics& ua,
                             const OPCTags* tags, const StatusPageFacts& facts) {
    long long answering = 0;
    long long notAnswering = 0;
    long long notReadYet = 0;
    for (const DeviceStatus* device : devices.devices()) {
        switch (healthOf(*device)) {
        case Health::Answering:
            ++answering;
            break;
        case Health::NotAnswering:
            ++notAnswering;
            break;
        case Health::NotReadYet:
            ++notReadYet;
            break;
        }
    }

    Html page;
    page.raw("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
             "<meta http-equiv=\"refresh\" content=\"")
        .number(facts.refreshSeconds)
        .raw("\"><meta name=\"viewport\" content=\"width=device-width\"><title>");
    // The tab of a browser left open tells the news too.
    if (notAnswering > 0) {
        page.number(notAnswering).raw(" not answering - ");
    }
    page.raw("opckvrn status</title><style>")
        .raw(kStyle)
        .raw("</style></head><body>\n<h1>opckvrn status</h1>\n<p class=\"meta\">Project <b>")
        .text(facts.project.isEmpty() ? QStringLiteral("-") : facts.project)
        .raw("</b>");
    // An invalid load time means no project has been loaded.
    if (facts.projectLoadedAt.isValid()) {
        page.raw(", loaded ")
            .text(timeText(facts.projectLoadedAt))
            .raw(" in ")
            .text(millisecondsText(facts.projectLoadSeconds * 1000));
    } else {
        page.raw(", not loaded");
    }
    page.raw(". Version ")
        .text(facts.version)
        .raw(". As of ")
        .text(timeText(facts.now))
        .raw(", refreshed every ")
        .number(facts.refreshSeconds)
        .raw(" s.</p>\n<div class=\"tiles\" id=\"summary\">")
        .tile(notAnswering > 0 ? "bad" : "good", notAnswering, "devices not answering")
        .tile(answering > 0 ? "good" : "", answering, "devices answering");
    // This tile appears only while some device is still unread.
    if (notReadYet > 0) {
        page.tile("", notReadYet, "devices not read yet");
    }
    page.tile("", static_cast<long long>(ua.sessions), "OPC UA sessions")
        .tile("", static_cast<long long>(ua.subscriptions), "subscriptions")
        .raw("</div>\n<h2>Devices</h2>\n");

    // With no devices there is a sentence instead of an empty table.
    if (devices.devices().empty()) {
        page.raw("<p>No devices in the project.</p>\n");
    } else {
        page.raw("<table id=\"devices\"><thead><tr>");
        for (const DeviceColumn& column : kDeviceColumns) {
            page.raw("<th>").raw(column.header).raw("</th>");
        }
        page.raw("</tr></thead><tbody>\n");
        for (const DeviceStatus* device : devices.devices()) {
            // The row's class follows its health, so rows of devices that are down show red and
            // bold.
            page.raw("<tr class=\"").raw(healthClass(healthOf(*device))).raw("\">");
            for (const DeviceColumn& column : kDeviceColumns) {
                page.raw(column.number ? "<td class=\"n\">" : "<td>")
                    .text(column.cell(*device))
                    .raw("</td>");
            }
            page.raw("</tr>\n");
        }
        page.raw("</tbody></table>\n");
    }

    page.raw("<h2>OPC UA</h2>\n<table id=\"opcua\"><tbody><tr><th>Connections</th><td class=\"n\">")
        .number(static_cast<long long>(ua.connections))
        .raw("</td></tr><tr><th>Sessions</th><td class=\"n\">")
        .number(static_cast<long long>(ua.sessions))
        .raw("</td></tr><tr><th>Subscriptions</th><td class=\"n\">")
        .number(static_cast<long long>(ua.subscriptions))
        .raw("</td></tr><tr><th>Monitored items</th><td class=\"n\">")
        .number(static_cast<long long>(ua.monitoredItems))
        .raw("</td></tr></tbody></table>\n");

    const TagsByQuality byQuality = countTagsByQuality(tags);
    page.raw("<h2>Tags by quality</h2>\n<table id=\"tags\"><tbody>");
    for (const TagsByQuality::Bucket& bucket : byQuality.buckets) {
        page.raw("<tr><th>")
            .raw(qualityText(bucket.quality))
            .raw("</th><td class=\"n\">")
            .number(bucket.count)
            .raw("</td></tr>");
    }
    // The Other row is written only when it is nonzero; the total row is always written.
    if (byQuality.other > 0) {
        page.raw("<tr><th>Other</th><td class=\"n\">").number(byQuality.other).raw("</td></tr>");
    }
    page.raw("<tr><th>All tags</th><td class=\"n\">")
        .number(byQuality.total)
        .raw("</td></tr></tbody></table>\n</body></html>\n");
    return page.take();
}

} // namespace opckvrn
