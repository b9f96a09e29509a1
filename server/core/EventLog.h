#pragma once

#include "server/core/SettingsKeys.h"

#include <QDateTime>
#include <QString>
#include <QTimer>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace opckvrn {

// Appends one entry to the event log: a section per second, the category as key.
void writeEventLog(const QString& text, const QString& categoria);

// The event log file "KVRNLog.log": an INI file with one section per second in which something
// was logged. Records are appended to the end of the file; only the last section (the tail) is
// ever read back, so the log costs no memory however large it grows.
//
// Every record is kept: a second record of a category in the same second gets the key
// category + " 2", then " 3" and so on, in the same section, so that readers looking a second
// up by its section name find all of them. A file that would grow past the size limit is renamed
// to KVRNLog.1.log (the older ones move up by one, KVRNLog.5.log is dropped) and a new file is
// started.
//
// A record repeated within a minute of its first is counted, not written: at the end of the
// minute one record, the text followed by " (xN)", stands for the N repeats. A client that
// causes the same record at every request (a Read of an unknown item) thus adds two records a
// minute and cannot rotate the older ones out.
class EventLog {
public:
    static constexpr std::int64_t kDefaultSizeLimit = std::int64_t{64} << 20;
    static constexpr int kOldFiles = 5;
    static constexpr int kRepeatWindowMs = 60000;
    // Different records followed in one window; past it each one is written.
    static constexpr std::size_t kMaxRepeatedRecords = 1000;

    EventLog();
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Appends the record, or counts it when the same one was written in this window.
    bool record(const QString& file, const QString& category, const QString& text,
                const QDateTime& time);
    // Ends the window: one record with the count for each record repeated in it.
    void flushRepeats(const QDateTime& time);

    // "HH:mm:ss" + four blanks + "dd/MM/yyyy".
    static QString sectionName(const QDateTime& time);

    // Appends one record taken at `time`; false when it could not be written.
    bool append(const QString& file, const QString& category, const QString& text,
                const QDateTime& time);

    void setSizeLimit(std::int64_t bytes) { sizeLimit_ = bytes; }

private:
    // What the end of the file holds, as far as the last record told or the tail read showed.
    struct Tail {
        bool known = false; // section and keys are those of the file's last section
        std::int64_t size = -1;
        ino_t inode = 0;
        std::string section;                             // Windows-1252
        std::unordered_set<std::string> keys;            // of that section, folded to lower case
        std::unordered_map<std::string, int> nextNumber; // per folded category
        std::string lineBreak = "\r\n";
        bool endsWithLineBreak = true;
    };

    void readTail(int fd, std::int64_t size);
    void rotate(const QString& file);

    struct Repeated {
        QString file;
        QString category;
        QString text;
        long long count = 0;
        ino_t inode = 0; // of the file the first one went to
    };

    std::int64_t sizeLimit_ = kDefaultSizeLimit;
    Tail tail_;
    // Records written in this window, by category and text.
    std::unordered_map<std::u16string, Repeated> repeats_;
    std::unique_ptr<QTimer> repeatTimer_;
};

} // namespace opckvrn
