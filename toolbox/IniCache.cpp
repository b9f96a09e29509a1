/*
 * Keeps up to kMaxEntries parsed INI files, keyed by cleaned absolute path, and checks each one
 * against the file's identity on disk before trusting it. Read and write find the entry through
 * entryFor and reload it through load when the identity differs. Write then patches only the
 * file's changed tail in place. Pin, attachBatch and adopt let snapshots and batches skip the
 * disk. Entries live behind unique_ptr, so last_ and returned documents keep their addresses when
 * the map grows.
 */
#include "toolbox/IniCache.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace toolbox {

namespace {

// Reads the whole file; false on an I/O error or when it exceeds the size limit.
bool readAll(int fd, std::size_t sizeHint, std::string& out) {
    // The buffer is one byte larger than the expected size, so a file of exactly that size ends
    // with a pread returning 0. With a hint of 100 the buffer holds 101; once 100 bytes are read,
    // the next read returns 0 and the result is cut to 100. A file that grew doubles the buffer up
    // to kMaxSize + 1, and filling that last byte means it is too large.
    out.clear();
    out.resize(std::min(sizeHint, IniDocument::kMaxSize) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (out.size() > IniDocument::kMaxSize) {
                return false;
            }
            out.resize(std::min(out.size() * 2, IniDocument::kMaxSize + 1));
        }
        // pread reads at an explicit offset, so the descriptor's file position does not matter.
        const ssize_t n =
            ::pread(fd, out.data() + used, out.size() - used, static_cast<off_t>(used));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    if (used > IniDocument::kMaxSize) {
        return false;
    }
    out.resize(used);
    return true;
}

bool writeAllAt(int fd, std::string_view bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        // Partial writes advance both the remaining bytes and the file offset; EINTR repeats the
        // same write.
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// Closes a descriptor on every path out of a function.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Clears fd_ before closing, so the destructor cannot close it again. It reports the result so
    // that write can count a failed close.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

} // namespace

IniCache::FileId IniCache::FileId::from(const struct stat& status) {
    FileId id;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.size = status.st_size;
    id.modified = status.st_mtim;
    id.changed = status.st_ctim;
    return id;
}

bool IniCache::FileId::operator==(const FileId& other) const {
    // Every field must match; any difference makes the caller parse the file again.
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
           changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

IniCache& IniCache::instance() {
    static IniCache cache;
    return cache;
}

std::string IniCache::pathKey(const QString& file) {
    // An empty name gives an empty key, which every other call treats as no file. A relative name
    // resolves against the current folder at the time of the call.
    if (file.isEmpty()) {
        return {};
    }
    const QString absolute =
        QDir::isAbsolutePath(file) ? file : QDir::current().absoluteFilePath(file);
    return QFile::encodeName(QDir::cleanPath(absolute)).toStdString();
}

IniCache::Entry& IniCache::entryFor(const std::string& path) {
    // clock_ counts calls, so lastUse orders entries by how recently they were used.
    ++clock_;
    if (last_ != nullptr && last_->path == path) {
        last_->lastUse = clock_;
        return *last_;
    }
    auto found = entries_.find(path);
    if (found == entries_.end()) {
        // At the limit, the least recently used entry without pins or a batch is dropped. When
        // every entry is held, the map grows past kMaxEntries instead.
        if (entries_.size() >= kMaxEntries) {
            auto oldest = entries_.end();
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                const Entry& entry = *it->second;
                if (entry.pins == 0 && entry.batch == nullptr &&
                    (oldest == entries_.end() || entry.lastUse < oldest->second->lastUse)) {
                    oldest = it;
                }
            }
            if (oldest != entries_.end()) {
                entries_.erase(oldest);
            }
        }
        auto entry = std::make_unique<Entry>();
        entry->path = path;
        found = entries_.emplace(path, std::move(entry)).first;
    }
    last_ = found->second.get();
    last_->lastUse = clock_;
    return *last_;
}

bool IniCache::load(Entry& entry, int fd, const struct stat& status) {
    std::string bytes;
    // The size is checked before reading, so an oversized file is never loaded. The failure still
    // records the identity, so read does not retry until the file changes.
    if (static_cast<std::uint64_t>(status.st_size) > IniDocument::kMaxSize ||
        !readAll(fd, static_cast<std::size_t>(status.st_size), bytes)) {
        entry.state = State::Unreadable;
        entry.id = FileId::from(status);
        entry.document.clear();
        return false;
    }
    entry.document.parse(bytes);
    entry.id = FileId::from(status);
    entry.state = State::Loaded;
    return true;
}

const IniDocument* IniCache::read(const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    Entry& entry = entryFor(path);
    if (entry.batch != nullptr) {
        return entry.batch;
    }
    // A pinned entry with a known state is answered from memory, Missing and Unreadable included;
    // Unknown still goes to the disk.
    if (entry.pins > 0 && entry.state != State::Unknown) {
        return entry.state == State::Loaded ? &entry.document : nullptr;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        entry.state = State::Missing;
        entry.document.clear();
        return nullptr;
    }
    if ((entry.state == State::Loaded || entry.state == State::Unreadable) &&
        entry.id == FileId::from(status)) {
        return entry.state == State::Loaded ? &entry.document : nullptr;
    }
    // The identity is taken again from the opened descriptor, so it describes the file actually
    // opened even if the name was replaced after stat.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0) {
        // Unknown makes the next request look at the disk again.
        entry.state = State::Unknown;
        return nullptr;
    }
    return load(entry, fd.get(), status) ? &entry.document : nullptr;
}

bool IniCache::write(const std::string& path, std::string_view section, std::string_view key,
                     std::string_view value) {
    if (path.empty() || !IniDocument::isWritable(section, key, value)) {
        return false;
    }
    Entry& entry = entryFor(path);
    if (entry.batch != nullptr) {
        // In a batch, an unchanged value counts as success just as a change does.
        return entry.batch->setValue(section, key, value) != IniDocument::SetStatus::Rejected;
    }
    // O_CREAT makes a missing file, which then loads as empty, so the first write creates the
    // file.
    Descriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (!(entry.state == State::Loaded && entry.id == FileId::from(status)) &&
        !load(entry, fd.get(), status)) {
        return false; // never rewrite a file that could not be read whole
    }

    // Example: a 1000-byte file changed from offset 400 to a new size of 990 writes the 590 bytes
    // from 400 onward and truncates to 990. A file that grew needs no truncation.
    const std::uint64_t oldSize = entry.document.size();
    IniDocument::Change change;
    switch (entry.document.setValue(section, key, value, &change)) {
    case IniDocument::SetStatus::Rejected:
        return false;
    case IniDocument::SetStatus::Unchanged:
        return true;
    case IniDocument::SetStatus::Changed:
        break;
    }
    std::string tail;
    tail.reserve(entry.document.size() - change.offset);
    entry.document.appendTextFrom(change.from, tail);
    const std::uint64_t newSize = entry.document.size();
    const bool written =
        writeAllAt(fd.get(), tail, change.offset) &&
        (newSize >= oldSize || ::ftruncate(fd.get(), static_cast<off_t>(newSize)) == 0) &&
        ::fstat(fd.get(), &status) == 0 && fd.close();
    if (!written) {
        entry.state = State::Unknown; // the copy no longer matches the disk
        return false;
    }
    entry.id = FileId::from(status);
    entry.state = State::Loaded;
    return true;
}

void IniCache::pin(const std::string& path) {
    if (path.empty()) {
        return;
    }
    Entry& entry = entryFor(path);
    // The read comes before the count rises, so a first pin refreshes the copy from disk.
    read(path); // looks at the disk once, unless an outer pin already holds the file
    ++entry.pins;
}

void IniCache::unpin(const std::string& path) {
    if (path.empty()) {
        return;
    }
    Entry& entry = entryFor(path);
    // Extra unpin calls leave the count at zero.
    if (entry.pins > 0) {
        --entry.pins;
    }
}

bool IniCache::attachBatch(const std::string& path, IniDocument* document) {
    if (path.empty()) {
        return false;
    }
    Entry& entry = entryFor(path);
    // Only one batch per file at a time.
    if (entry.batch != nullptr) {
        return false;
    }
    entry.batch = document;
    return true;
}

void IniCache::detachBatch(const std::string& path) {
    if (path.empty()) {
        return;
    }
    entryFor(path).batch = nullptr;
}

bool IniCache::copyCurrent(const std::string& path, IniDocument& out) {
    const IniDocument* current = read(path);
    if (current != nullptr) {
        out = *current;
        return true;
    }
    out.clear();
    // A missing file is a valid empty start; an unreadable file or a failed open is not.
    return entryFor(path).state == State::Missing;
}

void IniCache::adopt(const std::string& path, IniDocument&& document, const struct stat& status) {
    Entry& entry = entryFor(path);
    // The batch's document becomes the copy without the file being read back.
    entry.document = std::move(document);
    entry.id = FileId::from(status);
    entry.state = State::Loaded;
}

void IniCache::forget(const std::string& path) {
    const auto it = entries_.find(path);
    if (it == entries_.end() || it->second->pins != 0 || it->second->batch != nullptr) {
        return;
    }
    // last_ must not point at the erased entry.
    if (last_ == it->second.get()) {
        last_ = nullptr;
    }
    entries_.erase(it);
}

void IniCache::clear() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Entries still held by a pin or a batch survive.
        if (it->second->pins == 0 && it->second->batch == nullptr) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    last_ = nullptr;
}

} // namespace toolbox
