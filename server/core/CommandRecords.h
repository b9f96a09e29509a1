#pragma once

#include "server/core/KeyedCollection.h"
#include "toolbox/Variant.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace opckvrn {

using toolbox::Variant;

// Every field of these records has an initialiser, so a designated initialiser may leave any
// out without a missing-initialiser warning.

// A read the engine sends again and again: a packet of simple variables of one device and group
// (readVariable), or one array tag (readArray). Built from the tag table by buildReadCommands.
struct ReadCommand {
    // Address, group and "_" packet number or "A" array number; the list files it under this key.
    QString key{};
    // The query after the command's path: "&var1=A&var2=B", or "&var=W&offs=0&size=8".
    QString requestText{};
    QString address{};
    int group = 0; // 1 to 3
    // Variables of a packet; for an array read, the array tags of its device and group.
    std::int16_t variableCount = 0;
    QString deviceName{};
    // The array length in 16-bit words; 0 for a packet of simple variables.
    std::int16_t arrayWords = 0;
    // The tag an array read updates.
    QString arrayTagId{};
    // Item IDs of a packet, position K for the K-th variable (position 0 unused, positions
    // above variableCount may hold older IDs).
    std::optional<QStringList> itemIds{};
    // Read only while its PPP station may be read.
    bool ppp = false;
    // Set by its group's timer, cleared when the read is sent.
    bool due = false;
    // Reads in a row that delivered nothing usable (a value too large for its item sets it to
    // six); its items degrade at RetryLettura.
    std::int32_t failedReads = 0;

    bool isArray() const { return arrayWords != 0; }
};

// A client's write waiting for the next write pass; a later write to the same variable replaces
// its value.
struct QueuedWrite {
    // Device address and variable name.
    QString key{};
    QString address{};
    // The device's name of the variable.
    QString variable{};
    Variant value{};
    // For an array tag: the value's upper bound and the tag's type code.
    std::int16_t arrayUpperBound = 0;
    std::int16_t arrayType = 0;
};

// A write ready to send: the merged simple writes of one device (writeVariable), or one array
// write (writeArray).
struct WriteRequest {
    // The device address for merged writes, the address and "_" number for an array write.
    QString key{};
    QString address{};
    // "&var1=A&var2=B" of merged writes; the whole query of an array write.
    QString variablesText{};
    // "&value1=1&value2=2" of merged writes; empty for an array write, whose query holds it.
    QString valuesText{};
    std::int16_t variableCount = 0;
    bool array = false;
};

using ReadCommandPtr = std::shared_ptr<ReadCommand>;
using QueuedWritePtr = std::shared_ptr<QueuedWrite>;
using WriteRequestPtr = std::shared_ptr<WriteRequest>;

// Ordered records keyed by their `key` without regard to letter case. Failures (a key taken, a
// missing key or position) are logged and give nullptr.
template <typename Record> class RecordList {
public:
    using Pointer = std::shared_ptr<Record>;

    Pointer add(Record record);
    Pointer item(const QString& key) const;
    Pointer item(long long position) const;
    // Lookup that logs nothing.
    Pointer find(const QString& key) const { return records_.find(key); }
    bool remove(const QString& key) { return records_.remove(key); }
    bool remove(long long position) { return records_.removeAt(position); }
    long long count() const { return static_cast<long long>(records_.size()); }
    std::vector<Pointer> all() const { return records_.items(); }
    void clear() { records_.clear(); }

private:
    // A walk by position compacts the holes left by removals; the records stay the same.
    mutable KeyedCollection<Record> records_;
};

extern template class RecordList<ReadCommand>;
extern template class RecordList<QueuedWrite>;
extern template class RecordList<WriteRequest>;

using ReadCommands = RecordList<ReadCommand>;
using WriteQueue = RecordList<QueuedWrite>;
using WriteRequests = RecordList<WriteRequest>;

} // namespace opckvrn
