/*
 * Appends records to an INI-style event log, with one section per second and one key per record,
 * and folds repeats of a record into a count. record drops a category and text seen again within
 * the repeat window, as long as the same file is still in place. flushRepeats, run by a
 * single-shot timer or by the destructor, then writes each counted repeat as one "(xN)" record.
 * append caches the file's tail (size, inode, last section, its keys, line-break style), so it can
 * reuse the last section and pick a free key without reading the file each time. It rereads that
 * tail when the file has changed. A record that would push a non-empty file past sizeLimit_ first
 * rotates the numbered old files.
 */
#include "server/core/EventLog.h"

#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "toolbox/IniDocument.h"
#include "toolbox/Windows1252.h"

#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace opckvrn {

namespace {

// How far back from the end of the file the last section header is looked for.
constexpr std::size_t kTailLength = 64u << 10;

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Blanks are spaces and tabs; a trailing \r is cut as well, so CRLF lines compare like LF lines.
std::string_view trim(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Names compare without regard to letter case: keep them folded.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        c = static_cast<char>(toolbox::Windows1252::fold(static_cast<unsigned char>(c)));
    }
    return out;
}

// A trailing ".log" moves after the number: "event.log" and 2 give "event.2.log", and a name
// without it just gets ".2.log" added.
QString rotatedName(const QString& file, int number) {
    QString name = file;
    if (name.endsWith(QLatin1String(".log"))) {
        name.chop(4);
    }
    return name + QLatin1Char('.') + QString::number(number) + QStringLiteral(".log");
}

// Loops over short writes and retries a write interrupted by a signal; any other error returns
// false with errno left for the caller to read.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

EventLog::EventLog() = default;

// Counts still pending when the log is destroyed are written out, so no repeat is lost at
// shutdown.
EventLog::~EventLog() {
    flushRepeats(QDateTime::currentDateTime());
}

bool EventLog::record(const QString& file, const QString& category, const QString& text,
                      const QDateTime& time) {
    const std::u16string key = (category + QChar(u'\n') + text).toStdU16String();
    const auto seen = repeats_.find(key);
    if (seen != repeats_.end()) {
        // Counted only while the file that holds the first one is the log (not rotated,
        // removed or replaced meanwhile).
        struct stat status {};
        if (seen->second.file == file &&
            ::stat(QFile::encodeName(file).constData(), &status) == 0 &&
            status.st_ino == seen->second.inode) {
            // The repeat is only counted here, not written; flushRepeats writes the count later.
            ++seen->second.count;
            return true;
        }
        // A stale entry (file rotated, replaced, or a different path) is dropped, and the record
        // is written as a new first one.
        repeats_.erase(seen);
    }
    if (!append(file, category, text, time)) {
        return false; // not in the file: its repeats must not be taken for written
    }
    // At most kMaxRepeatedRecords distinct records are watched; a record beyond that is written,
    // and its repeats are written each time as well.
    if (repeats_.size() < kMaxRepeatedRecords) {
        // The inode is the one append just saw, so a later rotation of the file ends the counting.
        repeats_[key] = Repeated{file, category, text, 0, tail_.inode};
        if (!repeatTimer_) {
            repeatTimer_ = std::make_unique<QTimer>();
            repeatTimer_->setSingleShot(true);
            QObject::connect(repeatTimer_.get(), &QTimer::timeout,
                             [this] { flushRepeats(QDateTime::currentDateTime()); });
        }
        // New records do not restart the timer, so the window runs from the first record stored
        // after the last flush.
        if (!repeatTimer_->isActive()) {
            repeatTimer_->start(kRepeatWindowMs);
        }
    }
    return true;
}

void EventLog::flushRepeats(const QDateTime& time) {
    if (repeatTimer_) {
        repeatTimer_->stop();
    }
    // Taken first: a write below must not find the window still open.
    std::unordered_map<std::u16string, Repeated> ended;
    ended.swap(repeats_);
    for (const auto& [key, repeated] : ended) {
        // Records seen only once were already written; only those with repeats get an extra line,
        // such as "Timeout (x3)" after three more identical records.
        if (repeated.count > 0) {
            append(repeated.file, repeated.category,
                   repeated.text + QStringLiteral(" (x") + QString::number(repeated.count) +
                       QLatin1Char(')'),
                   time);
        }
    }
}

// Resolution is one second: records in the same second share a section, and a new second opens a
// new one.
QString EventLog::sectionName(const QDateTime& now) {
    return now.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("    ") +
           now.toString(QStringLiteral("dd/MM/yyyy"));
}

void EventLog::readTail(int fd, std::int64_t size) {
    // The whole tail is reset first, so a failed read keeps no keys or section from an older file.
    tail_ = Tail{};
    tail_.size = size;
    if (size == 0) {
        tail_.known = true;
        return;
    }
    // Only the last kTailLength bytes are read; a 100 KiB file is read from byte 36 KiB onwards.
    const std::int64_t start = std::max<std::int64_t>(0, size - std::int64_t{kTailLength});
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), start);
    if (got < 0) {
        return;
    }
    bytes.resize(static_cast<std::size_t>(got));
    tail_.endsWithLineBreak = !bytes.empty() && bytes.back() == '\n';
    const std::size_t firstBreak = bytes.find('\n');
    // The file's own line break is reused: CRLF if its first line ends in \r\n, LF if it ends in
    // \n alone, and CRLF for a file with no line break at all.
    tail_.lineBreak =
        firstBreak != std::string::npos && firstBreak > 0 && bytes[firstBreak - 1] == '\r' ? "\r\n"
        : firstBreak != std::string::npos                                                  ? "\n"
                                                                                           : "\r\n";
    // Lines from the start of the file, or from the first whole line of the chunk.
    std::size_t pos =
        start == 0 ? 0 : (firstBreak == std::string::npos ? bytes.size() : firstBreak + 1);
    bool inLastSection = false;
    while (pos < bytes.size()) {
        std::size_t end = bytes.find('\n', pos);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        const std::size_t length = end - pos;
        const std::string_view line = trim(std::string_view(bytes).substr(pos, length));
        pos = end + 1;
        // Lines the INI reader leaves uninterpreted: over-long ones and comments.
        if (line.empty() || line.front() == ';' || length > toolbox::IniDocument::kMaxLineLength) {
            continue;
        }
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // The name runs to the first ']' or to the line's end and is trimmed; a new header
            // forgets the keys of the previous section.
            tail_.section = std::string(
                trim(line.substr(1, (close == std::string_view::npos ? line.size() : close) - 1)));
            tail_.keys.clear();
            tail_.nextNumber.clear();
            inLastSection = true;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (inLastSection && equals != std::string_view::npos && equals > 0) {
            // Only keys of the last section are kept, folded, so a new key can be checked without
            // regard to letter case.
            tail_.keys.insert(folded(trim(line.substr(0, equals))));
        }
    }
    // When the chunk held no header and is not the whole file, the last section stays unknown and
    // append opens a new one.
    tail_.known = inLastSection || start == 0;
}

bool EventLog::append(const QString& file, const QString& category, const QString& text,
                      const QDateTime& time) {
    const std::string section = toolbox::Windows1252::encode(sectionName(time));
    const std::string categoryBytes = toolbox::Windows1252::encode(category);
    const std::string value = toolbox::Windows1252::encode(text);
    // The longest key a record may get ("Errore 65535") must stay a key that reads back.
    if (!toolbox::IniDocument::isWritable(section, categoryBytes + " 99999", value)) {
        qCWarning(lcConfig) << "event log: record not storable as one line:" << category;
        return false;
    }
    const QByteArray path = QFile::encodeName(file);
    // There are two attempts: the second runs only after the first has rotated a full file, and it
    // then writes even past the limit.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // O_APPEND puts each write at the current end, even when another writer has grown the
        // file.
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) {
            qCWarning(lcConfig) << "event log: cannot open" << file << std::strerror(errno);
            return false;
        }
        struct stat status {};
        if (::fstat(fd, &status) != 0) {
            ::close(fd);
            return false;
        }
        // Another writer, or an administrator, may have changed the file since the last record.
        if (!tail_.known || tail_.size != status.st_size || tail_.inode != status.st_ino) {
            readTail(fd, status.st_size);
            // The inode is set after readTail, because readTail resets the whole tail.
            tail_.inode = status.st_ino;
        }
        std::string record;
        // When the file's last line lacks its line break, one is added first, so the record starts
        // on its own line.
        if (!tail_.endsWithLineBreak && status.st_size > 0) {
            record += tail_.lineBreak;
        }
        // Without a known tail a header is always written, even if it repeats the last section's
        // name.
        const bool sameSection =
            tail_.known && toolbox::Windows1252::sameName(tail_.section, section);
        if (!sameSection) {
            record += '[' + section + ']' + tail_.lineBreak;
            tail_.section = section;
            tail_.keys.clear();
            tail_.nextNumber.clear();
        }
        // The first free key of "category", "category 2", "category 3" ...; the next number to
        // try is remembered, so a burst of records in one second stays linear.
        const std::string foldedCategory = folded(categoryBytes);
        std::string key = categoryBytes;
        std::string foldedKey = foldedCategory;
        if (tail_.keys.count(foldedKey) != 0) {
            int& next = tail_.nextNumber[foldedCategory];
            // Keys "errore" and "errore 2" are taken and next is unset: n starts at 2, finds
            // "errore 3" free and stores next = 4.
            for (int n = std::max(next, 2);; ++n) {
                key = categoryBytes + ' ' + std::to_string(n);
                foldedKey = foldedCategory + ' ' + std::to_string(n);
                if (tail_.keys.count(foldedKey) == 0) {
                    next = n + 1;
                    break;
                }
            }
        }
        record += key + '=' + value + tail_.lineBreak;

        // A non-empty file that the record would take past sizeLimit_ is rotated once; an empty
        // file always takes the record, however large it is.
        if (status.st_size > 0 && status.st_size + std::int64_t(record.size()) > sizeLimit_ &&
            attempt == 0) {
            ::close(fd);
            rotate(file);
            // The tail belongs to the old file, so it is cleared and reread from the new file on
            // the retry.
            tail_ = Tail{};
            continue;
        }
        const bool written = writeAll(fd, record);
        if (!written) {
            const int cause = errno;
            // A record is whole or absent: what part of it reached the file (a full disk) is
            // cut off again, so that the next record does not continue a torn line.
            const bool cut = ::ftruncate(fd, status.st_size) == 0;
            ::close(fd);
            qCWarning(lcConfig) << "event log: write failed" << file << std::strerror(cause)
                                << (cut ? "" : "(a part of the record stays)");
            // The tail is cleared because the file's end is no longer known.
            tail_ = Tail{};
            return false;
        }
        ::close(fd);
        // The cached tail now matches the file, so the next record in the same second needs no
        // reread.
        tail_.keys.insert(foldedKey);
        tail_.size = status.st_size + static_cast<std::int64_t>(record.size());
        tail_.endsWithLineBreak = true;
        return true;
    }
    return false;
}

void EventLog::rotate(const QString& file) {
    // The oldest file is removed and the rest are shifted from the top down, so no rename
    // overwrites a file still to be moved; with three old files, .2 goes to .3 and then .1 goes to
    // .2.
    QFile::remove(rotatedName(file, kOldFiles));
    for (int n = kOldFiles - 1; n >= 1; --n) {
        QFile::rename(rotatedName(file, n), rotatedName(file, n + 1));
    }
    // When the live file cannot be renamed, the retry in append finds it unchanged and writes on
    // past the limit.
    if (!QFile::rename(file, rotatedName(file, 1))) {
        qCWarning(lcConfig) << "event log: cannot start a new file after" << file;
        return;
    }
    qCInfo(lcConfig) << "event log: full, continued in a new" << file;
}

void writeEventLog(const QString& text, const QString& categoria) {
    ServerState* state = ServerState::current();
    // Nothing is logged before a state exists, during the final close, or while logging is
    // disabled.
    if (!state || state->closing || !state->logEnabled) {
        return;
    }
    state->eventLog().record(state->logFile(), categoria, text, QDateTime::currentDateTime());
}

} // namespace opckvrn
