#pragma once

// The device side of the HTTP protocol, without sockets: a request target in, an answer body
// and an HTTP status out. Values live here; writes are kept and read back.
//
// Answers (status digits: 0 good, 1 unknown name, 2 configured to fail, 3 wrong kind for the
// request, 4 bad value, offset or size):
//   readVariable   "OK\n", then per requested name NAME "#" TYPE "\t" STATUS "\n" VALUE "\n";
//                  TYPE is the catalogue type name (empty for an unknown name), VALUE is empty
//                  unless STATUS is 0.
//   readArray      NAME "#" TYPE "\t0\n", the Base64 of the requested bytes (CR LF after every
//                  76 characters), "\r\n"; on failure only the first line and its LF, which the
//                  server takes as a malformed answer.
//   writeVariable,
//   writeArray     "OK\n" when everything was stored, otherwise "ERROR\n" and per failed name
//                  NAME "#\t" STATUS "\n".
//
// Values: entry i of the catalogue, element j (0 for simple variables), starts at
//   Bit i+j mod 2; BCD 100i+j mod 10000; Signed 100i+j-50; Unsigned 1000i+j;
//   Long, ISaGRAF and ArrayLong 100000i+65537j-1; Float, ISaFLOAT and ArrayFloat i+0.5+0.25j;
// the integer types wrapped to their width. Unless static, every tick adds 1 to the integers,
// toggles the bits, and floats add 10·sin(2π·t/60 s + j/2). With stepPerRead every read of a
// variable is a tick of its own instead, and floats add 1 as the integers do: each read answers
// a new value. A written variable keeps its value.

#include "tools/kvrnsim/Catalogue.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kvrnsim {

struct DeviceOptions {
    bool dynamic = true;
    int tickMs = 1000;
    QList<QByteArray> failVars;   // answered with status 2
    QList<QByteArray> silentVars; // a request naming one of them is never answered
    bool stepPerRead = false;
};

class SimulatedDevice {
public:
    static constexpr int kNoAnswer = 0;
    static constexpr int kMaxVarsPerRequest = 1000;
    static constexpr int kMaxArrayBytes = 65536;

    SimulatedDevice(std::vector<CatalogueEntry> entries, DeviceOptions options);

    // target is the request target ("/goform/readVariable?novars=1&var1=A", or an absolute
    // URL); nowMs the time since start, which drives the changing values. The body replaces
    // the content of body, whose capacity is reused. Returns the HTTP status, or kNoAnswer.
    int handle(QByteArrayView target, qint64 nowMs, QByteArray& body);

    const std::vector<CatalogueEntry>& entries() const { return entries_; }
    // Values answered with status 0 so far, array reads counting one each.
    std::uint64_t valuesRead() const { return valuesRead_; }

private:
    struct Variable {
        std::size_t entry = 0;
        bool held = false; // written: no longer simulated
        std::int64_t reads = 0;
        std::int64_t integer = 0;
        float real = 0;
        QByteArray image; // arrays, in the device's byte order
    };

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    using NameSet = std::unordered_set<std::string, NameHash, std::equal_to<>>;

    int readVariables(qint64 nowMs, QByteArray& body);
    int readArray(qint64 nowMs, QByteArray& body);
    int writeVariables(qint64 nowMs, QByteArray& body);
    int writeArray(qint64 nowMs, QByteArray& body);

    bool parseQuery(QByteArrayView query);
    QByteArrayView param(QByteArrayView key) const;
    // Collects "<prefix>K" parameters for K = 1..count into list; false when one is missing.
    bool numbered(QByteArrayView prefix, int count, std::vector<QByteArrayView>& list) const;
    bool anySilent(const std::vector<QByteArrayView>& names, QByteArray& scratch) const;

    Variable* find(QByteArrayView name);
    char Status(QByteArrayView name, const Variable* var, bool wantArray) const;
    void refresh(Variable& var, qint64 nowMs);
    void appendValue(QByteArray& out, const Variable& var) const;
    bool store(Variable& var, QByteArrayView text);

    std::vector<CatalogueEntry> entries_;
    DeviceOptions options_;
    std::vector<Variable> vars_;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> byName_;
    NameSet failNames_;
    NameSet silentNames_;
    std::uint64_t valuesRead_ = 0;

    // Reused from request to request.
    std::vector<std::pair<QByteArrayView, QByteArrayView>> params_;
    std::vector<QByteArrayView> names_;
    std::vector<QByteArrayView> values_;
    QByteArray nameScratch_;
    QByteArray valueScratch_;
    QByteArray bytesScratch_;
};

} // namespace kvrnsim
