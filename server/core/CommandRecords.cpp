/*
 * Implements the logging paths of RecordList. add stores a shared copy of the record under its own
 * key. item, by key or by position, logs error 457, 5 or 9 and returns nullptr when that fails.
 */
#include "server/core/CommandRecords.h"

#include "server/core/EventLog.h"

namespace opckvrn {

namespace {

// The error number and description the lists' failures are logged with.
void logFailure(int number, const char* description) {
    writeEventLog(QString::number(number) + QStringLiteral(" - ") + QString::fromUtf8(description),
                  QStringLiteral("Errore"));
}

} // namespace

template <typename Record> auto RecordList<Record>::add(Record record) -> Pointer {
    // The key is copied before the record is moved, since record.key would be a moved-from string
    // afterwards.
    const QString key = record.key;
    auto stored = std::make_shared<Record>(std::move(record));
    if (!records_.add(key, stored)) {
        logFailure(457, "Questa chiave è già associata a un elemento dell'insieme");
        return nullptr;
    }
    return stored;
}

template <typename Record> auto RecordList<Record>::item(const QString& key) const -> Pointer {
    Pointer record = records_.find(key);
    if (!record) {
        logFailure(5, "Chiamata di routine o argomento non valido");
    }
    return record;
}

template <typename Record> auto RecordList<Record>::item(long long position) const -> Pointer {
    Pointer record = records_.at(position);
    if (!record) {
        logFailure(9, "Indice non compreso nell'intervallo");
    }
    return record;
}

// The member definitions live in this file, so RecordList can only be used with these three record
// types, matching the header's extern declarations.
template class RecordList<ReadCommand>;
template class RecordList<QueuedWrite>;
template class RecordList<WriteRequest>;

} // namespace opckvrn
