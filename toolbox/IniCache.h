#pragma once

#include "toolbox/IniDocument.h"

#include <QString>

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace toolbox {

// Parsed copies of the INI files the process uses, shared by every Ini object. Each request
// first compares the file's identity on disk (device, inode, size, modification and change
// times to the nanosecond) with the copy's and parses the file again when they differ, so a
// request always sees what another process left in the file. Writes go to the file before they
// return; only the bytes from the first changed line onwards are written.
//
// A change made by another process within the same clock tick as the previous one, leaving the
// size unchanged, cannot be told from the timestamps; that is the limit of the check.
//
// Used by Ini, IniSnapshot and IniBatch; not meant for other callers.
class IniCache {
public:
    static constexpr std::size_t kMaxEntries = 16;

    static IniCache& instance();

    // The cache key of a file name: absolute and cleaned, in the file system's encoding.
    static std::string pathKey(const QString& file);

    // nullptr when the file is missing or cannot be read: every key then reads as its default.
    // The document stays valid until the next call into the cache.
    const IniDocument* read(const std::string& path);
    bool write(const std::string& path, std::string_view section, std::string_view key,
               std::string_view value);

    // While pinned, reads of the file trust the copy without looking at the disk.
    void pin(const std::string& path);
    void unpin(const std::string& path);

    // While a batch document is attached, every request for the file goes to it.
    bool attachBatch(const std::string& path, IniDocument* document);
    void detachBatch(const std::string& path);
    // The file's current content, for a batch that starts from it; false when unreadable.
    bool copyCurrent(const std::string& path, IniDocument& out);
    // The file was replaced by `document`; `status` describes the new file.
    void adopt(const std::string& path, IniDocument&& document, const struct stat& status);

    // Drops the copy of one file, unless a batch or a pin holds it.
    void forget(const std::string& path);
    // Drops every copy (tests use it to start from a known state).
    void clear();

private:
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified {};
        struct timespec changed {};

        static FileId from(const struct stat& status);
        bool operator==(const FileId& other) const;
    };
    enum class State { Unknown, Missing, Unreadable, Loaded };
    struct Entry {
        std::string path;
        State state = State::Unknown;
        FileId id;
        IniDocument document;
        int pins = 0;
        IniDocument* batch = nullptr;
        std::uint64_t lastUse = 0;
    };

    IniCache() = default;
    Entry& entryFor(const std::string& path);
    bool load(Entry& entry, int fd, const struct stat& status);

    std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
    Entry* last_ = nullptr; // most requests repeat the previous file
    std::uint64_t clock_ = 0;
};

} // namespace toolbox
