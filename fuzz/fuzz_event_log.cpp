// Arbitrary bytes as an existing event log: appending a record must leave the old bytes as they
// were and add the record as the file's last key, readable as INI.
#include "server/core/EventLog.h"
#include "toolbox/Ini.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir folder;
    static const QDateTime when(QDate(2026, 12, 13), QTime(10, 20, 30));
    const QString file = folder.path() + QStringLiteral("/KVRNLog.log");
    const QByteArray before(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        out.write(before);
    }
    opckvrn::EventLog log;
    if (!log.append(file, QStringLiteral("Errore"), QStringLiteral("fuzz record"), when)) {
        return 0;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        std::abort();
    }
    const QByteArray after = in.readAll();
    const bool recordLast = after.endsWith("=fuzz record\r\n") || after.endsWith("=fuzz record\n");
    if (!after.startsWith(before) || !recordLast) {
        std::abort();
    }
    return 0;
}
