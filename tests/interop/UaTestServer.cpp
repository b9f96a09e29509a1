// A small OPC UA server for the interop tests: the stack with an in-memory item list, driven
// over standard input and reporting on standard output.
//
// Prints "LISTENING <port>" once ready, then one JSON object per line for every notification:
//   {"ev":"write","name":..,"handle":..,"value":..}  {"ev":"asked","path":..,"name":..}
//   {"ev":"released","name":..,"handle":..}          {"ev":"clients","count":..}  {"ev":"ok"}
// Commands on standard input, one per line (values of array types are comma separated):
//   create NAME TYPE VALUE QUALITY RIGHTS   update NAME TYPE VALUE QUALITY
//   suspend NAME 0|1   remove NAME   clients   disconnect   drop (every socket, no message)
//   echo on|off   autocreate on|off   ping
// TYPE is one of i2 i4 r4 r8 u8 bool str date empty ai2 ai4 ar4.
// Flags: --port N, and limits of the server (--max-sessions N, --channel-idle-ms N, ... below).
#include "opcua/Server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

using namespace opcua;

namespace {

// Splits at every sep, but std::getline drops a trailing empty piece. So "1,2," gives {"1","2"},
// ",1" gives {"","1"}, and empty text gives nothing.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) {
        out.push_back(part);
    }
    return out;
}

// out is assigned only after the whole value has parsed. When the type is unknown or a std::sto*
// call throws (no digits, out of range, an empty array element), the function returns false and
// out is left as it was.
bool parseValue(const std::string& type, const std::string& text, Variant& out) {
    try {
        if (type == "i2") {
            // i2 and u8 parse as int and narrow with static_cast, so out-of-range values wrap
            // instead of failing. For example, i2 "70000" gives 4464 and u8 "300" gives 44.
            out = Variant::scalar<int16_t>(static_cast<int16_t>(std::stoi(text)));
        } else if (type == "i4") {
            out = Variant::scalar<int32_t>(std::stoi(text));
        } else if (type == "r4") {
            out = Variant::scalar(std::stof(text));
        } else if (type == "r8") {
            out = Variant::scalar(std::stod(text));
        } else if (type == "u8") {
            out = Variant::scalar<uint8_t>(static_cast<uint8_t>(std::stoi(text)));
        } else if (type == "bool") {
            // Only "true" and "1" are true; any other text is false rather than an error.
            out = Variant::scalar(text == "true" || text == "1");
        } else if (type == "str") {
            // Commands are read as whitespace-separated tokens, so an empty string cannot be typed
            // and "-" is used for it.
            out = Variant::string(text == "-" ? std::string() : text);
        } else if (type == "date") {
            // An unparsable date gives an invalid QDateTime rather than an exception, so it is not
            // rejected.
            QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
            out = Variant::scalar(DateTime::fromUnixMs(t.toMSecsSinceEpoch()));
        } else if (type == "empty") {
            out = Variant();
        } else if (type == "ai2") {
            std::vector<int16_t> v;
            for (const auto& p : split(text, ',')) {
                v.push_back(static_cast<int16_t>(std::stoi(p)));
            }
            out = Variant::array(v);
        } else if (type == "ai4") {
            std::vector<int32_t> v;
            for (const auto& p : split(text, ',')) {
                v.push_back(std::stoi(p));
            }
            out = Variant::array(v);
        } else if (type == "ar4") {
            std::vector<float> v;
            for (const auto& p : split(text, ',')) {
                v.push_back(std::stof(p));
            }
            out = Variant::array(v);
        } else {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// Visits the Variant's data as a vector of one element type and turns each element into a JSON
// array entry: bool as bool, other numbers as double, strings as text, dates as ISO strings in UTC
// with milliseconds. A null variant gives JSON null, an array gives the whole list, and a scalar
// gives its first entry.
QJsonValue toJson(const Variant& v) {
    QJsonArray array;
    std::visit(
        [&](const auto& vec) {
            using V = std::decay_t<decltype(vec)>;
            if constexpr (!std::is_same_v<V, std::monostate>) {
                using E = typename V::value_type;
                for (const auto& e : vec) {
                    // bool is tested before is_arithmetic, because bool is arithmetic too and
                    // would otherwise be written as 0 or 1.
                    if constexpr (std::is_same_v<E, bool>) {
                        array.append(static_cast<bool>(e));
                    } else if constexpr (std::is_arithmetic_v<E>) {
                        array.append(static_cast<double>(e));
                    } else if constexpr (std::is_same_v<E, std::string>) {
                        array.append(QString::fromStdString(e));
                    } else if constexpr (std::is_same_v<E, DateTime>) {
                        array.append(QDateTime::fromMSecsSinceEpoch(e.toUnixMs(), Qt::UTC)
                                         .toString(Qt::ISODateWithMs));
                    } else {
                        array.append(QJsonValue());
                    }
                }
            }
        },
        v.data);
    if (v.isNull()) {
        return QJsonValue();
    }
    return v.isArray ? QJsonValue(array) : array.at(0);
}

// Writes one compact JSON object per line and flushes at once, so the test reading the pipe sees
// each record as soon as it is emitted.
void emitRecord(const QJsonObject& o) {
    std::string line = QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Bridges the command lines to the server. handles maps names to handles for the commands, items
// maps handles back to name and type for the callbacks' records, and pending keeps input bytes
// that have no newline yet.
struct TestServer {
    Server server;
    std::map<std::string, ItemHandle> handles;
    // Entries are never erased, so a released record after remove still carries the item's name.
    // An unknown handle gets an empty name through operator[].
    std::map<ItemHandle, std::pair<std::string, std::string>> items; // handle -> name, type
    bool echo = true;
    bool autocreate = false;
    std::string pending;

    explicit TestServer(ServerConfig config) : server(std::move(config)) {
        // Each client write is reported. With echo on, the default, the value is written back with
        // quality 192, the same default the commands use, so readers see it.
        server.setWriteHandler([this](ItemHandle h, const Variant& v) {
            const auto& [name, type] = items[h];
            emitRecord({{"ev", "write"},
                        {"name", QString::fromStdString(name)},
                        {"handle", h},
                        {"value", toJson(v)}});
            if (echo) {
                server.updateItem(h, v, 192);
            }
        });
        // With autocreate on, the joined name ("Dev3" and "X" give "Dev3.X", or just the name when
        // path is empty) is created as a writable r8 holding 0.0, but only if no item of that name
        // exists.
        server.setItemAskedHandler([this](const std::string& path, const std::string& name) {
            emitRecord({{"ev", "asked"},
                        {"path", QString::fromStdString(path)},
                        {"name", QString::fromStdString(name)}});
            std::string full = path.empty() ? name : path + "." + name;
            if (autocreate && !handles.count(full)) {
                create(full, "r8", Variant::scalar(0.0), 192, 1);
            }
        });
        server.setItemReleasedHandler([this](ItemHandle h) {
            emitRecord({{"ev", "released"},
                        {"name", QString::fromStdString(items[h].first)},
                        {"handle", h}});
        });
    }

    // A handle of 0 from the server means failure and leaves both maps untouched. Any nonzero
    // rights value makes the item read-write.
    bool create(const std::string& name, const std::string& type, const Variant& value, int quality,
                int rights) {
        ItemHandle h = server.createItem(name, value, quality,
                                         rights ? ItemAccess::ReadWrite : ItemAccess::ReadOnly);
        if (h == 0) {
            return false;
        }
        handles[name] = h;
        items[h] = {name, type};
        return true;
    }

    // Fields are read with >>, so missing trailing numbers keep their defaults: "create X i4 5"
    // gives quality 192 and rights 0, which is read-only. A false result becomes an "error" record
    // in readInput.
    bool command(const std::string& line) {
        std::istringstream in(line);
        std::string op;
        in >> op;
        if (op == "create") {
            std::string name, type, value;
            int quality = 192, rights = 0;
            in >> name >> type >> value >> quality >> rights;
            Variant v;
            return parseValue(type, value, v) && create(name, type, v, quality, rights);
        }
        if (op == "update") {
            std::string name, type, value;
            int quality = 192;
            in >> name >> type >> value >> quality;
            Variant v;
            // The name is checked first, so handles[name] never inserts an entry for an unknown
            // name.
            return handles.count(name) && parseValue(type, value, v) &&
                   server.updateItem(handles[name], v, quality);
        }
        if (op == "suspend") {
            std::string name;
            int on = 0;
            in >> name >> on;
            if (!handles.count(name)) {
                return false;
            }
            server.suspendItem(handles[name], on != 0);
            return true;
        }
        if (op == "remove") {
            std::string name;
            in >> name;
            if (!handles.count(name)) {
                return false;
            }
            ItemHandle h = handles[name];
            // Only the name mapping goes; items keeps the entry for the released record.
            handles.erase(name);
            return server.removeItem(h);
        }
        if (op == "clients") {
            emitRecord({{"ev", "clients"}, {"count", server.connectedClientCount()}});
            return true;
        }
        if (op == "disconnect") {
            server.requestDisconnect();
            return true;
        }
        if (op == "drop") {
            server.dropConnections();
            return true;
        }
        // Any flag other than "on", including a missing one, turns the setting off.
        if (op == "echo" || op == "autocreate") {
            std::string flag;
            in >> flag;
            (op == "echo" ? echo : autocreate) = flag == "on";
            return true;
        }
        // ping changes nothing and only earns an "ok" record; any unknown op is an error.
        return op == "ping";
    }

    // Called when standard input is readable. It reads up to 4096 bytes and runs each complete
    // line, keeping a partial line in pending, so a command split across reads runs once it is
    // whole. Each non-empty line gets an ok or error record; end of input or a read error quits
    // the event loop.
    void readInput() {
        char buffer[4096];
        ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit(); // the test closed our input: done
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line.empty()) {
                continue;
            }
            bool ok = command(line);
            emitRecord({{"ev", ok ? "ok" : "error"}, {"command", QString::fromStdString(line)}});
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    config.applicationName = "Test Server";
    config.productUri = "urn:opckvrn:testserver";
    config.itemNamespaceUri = "urn:opckvrn:testserver:items";
    config.minSessionTimeoutMs = 1000;
    // Limits the tests lower: --NAME VALUE.
    const std::map<std::string, std::function<void(double)>> options = {
        {"--port", [&](double v) { config.port = static_cast<uint16_t>(v); }},
        {"--max-sessions", [&](double v) { config.maxSessions = static_cast<uint32_t>(v); }},
        {"--max-sessions-per-channel",
         [&](double v) { config.maxSessionsPerChannel = static_cast<uint32_t>(v); }},
        {"--max-sessions-per-peer",
         [&](double v) { config.maxSessionsPerPeer = static_cast<uint32_t>(v); }},
        {"--activation-timeout-ms", [&](double v) { config.activationTimeoutMs = v; }},
        {"--max-monitored-items",
         [&](double v) { config.maxMonitoredItems = static_cast<uint32_t>(v); }},
        {"--max-monitored-items-per-session",
         [&](double v) { config.maxMonitoredItemsPerSession = static_cast<uint32_t>(v); }},
        {"--max-queue-size",
         [&](double v) { config.maxMonitoredItemQueueSize = static_cast<uint32_t>(v); }},
        {"--max-held-notifications-per-session",
         [&](double v) { config.maxHeldNotificationsPerSession = static_cast<uint32_t>(v); }},
        {"--max-connections", [&](double v) { config.maxConnections = static_cast<uint32_t>(v); }},
        {"--max-connections-per-peer",
         [&](double v) { config.maxConnectionsPerPeer = static_cast<uint32_t>(v); }},
        {"--max-session-timeout-ms", [&](double v) { config.maxSessionTimeoutMs = v; }},
        {"--reserved-descriptors",
         [&](double v) { config.reservedDescriptors = static_cast<uint32_t>(v); }},
        {"--channel-idle-ms", [&](double v) { config.channelIdleTimeoutMs = v; }},
    };
    // Options come in NAME VALUE pairs, and a lone trailing argument is ignored. An unknown name
    // exits with code 2 before anything listens, and a value std::stod cannot parse throws out of
    // main.
    for (int i = 1; i + 1 < argc; i += 2) {
        auto option = options.find(argv[i]);
        if (option == options.end()) {
            std::cerr << "unknown option " << argv[i] << std::endl;
            return 2;
        }
        option->second(std::stod(argv[i + 1]));
    }
    TestServer t(config);
    const struct {
        const char* name;
        const char* type;
        const char* value;
        int rights;
    } defaults[] = {
        {"Dev1.Temp", "r8", "21.5", 1},    {"Dev1.Count", "i4", "0", 1},
        {"Dev1.Small", "i2", "-3", 1},     {"Dev1.Single", "r4", "1.5", 1},
        {"Dev1.Flag", "bool", "false", 1}, {"Dev1.Name", "str", "pump", 1},
        {"Dev1.Byte", "u8", "7", 1},       {"Dev1.When", "date", "2024-01-01T00:00:00Z", 1},
        {"Dev1.Arr", "ar4", "1,2,3", 1},   {"Dev2.Sub.Deep", "ai2", "4,5", 0},
        {"Solo", "i4", "42", 0},           {"PC_Server.CPU%", "r8", "12.5", 0},
    };
    // Seeds the default items with quality 192; rights 1 makes an item writable and 0 read-only.
    // parseValue's result is not checked here.
    for (const auto& d : defaults) {
        Variant v;
        parseValue(d.type, d.value, v);
        t.create(d.name, d.type, v, 192, d.rights);
    }
    // The defaults are created before listening, so the first client already finds them. Port 0
    // lets the system choose a port, and a bind failure exits with code 1.
    if (!t.server.listen()) {
        std::cerr << "cannot listen: " << t.server.errorString() << std::endl;
        return 1;
    }
    // The test waits for this line before connecting; the flush pushes it through the pipe at once
    // instead of leaving it buffered.
    std::printf("LISTENING %u\n", t.server.port());
    std::fflush(stdout);
    // Calls readInput whenever descriptor 0 becomes readable; the event loop runs until readInput
    // quits it.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] { t.readInput(); });
    return app.exec();
}
