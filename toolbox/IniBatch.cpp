/*
 * Holds one file's batch document in the shared cache while the batch is active, and on commit
 * writes the resulting text to a temporary file that is flushed and renamed over the target. The
 * constructor attaches the document and Ini requests then edit it. Commit either hands the
 * document to the cache as the file's new copy or makes the cache forget the file. Discard, which
 * the destructor also runs, only detaches.
 */
#include "toolbox/IniBatch.h"

#include "toolbox/IniCache.h"
#include "toolbox/IniDocument.h"
#include "toolbox/IniText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace toolbox {

namespace {

// Largest piece handed to one write call: 64 KiB.
constexpr std::size_t kChunk = 64u << 10;

// Folder to flush after the rename: "/a/b.ini" gives "/a", "/b.ini" gives "/" and "b.ini" gives
// ".".
std::string parentFolder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A new, exclusively created file beside the target; -1 when none can be made.
int createTemporary(const std::string& target, std::string& name) {
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Names are the target plus ".tmp<pid>.<n>". O_EXCL makes an existing name fail with
        // EEXIST, which moves on to the next counter value; any other error returns -1 at once.
        name = target + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

} // namespace

IniBatch::IniBatch(const QString& file, Start start)
    : path_(IniCache::pathKey(file)), document_(std::make_unique<IniDocument>()),
      write_([](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }) {
    if (path_.empty()) {
        return;
    }
    IniCache& cache = IniCache::instance();
    // An existing file that cannot be read leaves the batch inactive rather than letting it start
    // from nothing.
    if (start == Start::Current && !cache.copyCurrent(path_, *document_)) {
        return;
    }
    active_ = cache.attachBatch(path_, document_.get());
}

IniBatch::~IniBatch() {
    discard();
}

void IniBatch::discard() {
    if (active_) {
        IniCache::instance().detachBatch(path_);
        active_ = false;
    }
}

bool IniBatch::commit() {
    if (!active_ || !replace(document_->text())) {
        discard();
        return false;
    }
    struct stat status {};
    // The cache takes the batch document together with the new file's identity, so the next read
    // need not parse the file. If stat fails, the next read compares identities and loads the
    // file.
    if (::stat(path_.c_str(), &status) == 0) {
        IniCache::instance().adopt(path_, std::move(*document_), status);
    }
    discard();
    return true;
}

bool IniBatch::commit(const IniText& text) {
    if (!active_) {
        return false;
    }
    // A non-empty copy is merged key by key; an empty copy lets the text be written as it stands.
    if (document_->size() != 0) {
        text.forEach([this](std::string_view section, std::string_view key,
                            std::string_view value) { document_->setValue(section, key, value); });
        return commit();
    }
    const bool replaced = replace(text.text());
    // Detach first, because forget leaves an entry alone while a batch is attached to it.
    discard();
    if (replaced) {
        IniCache::instance().forget(path_); // read from the disk when next asked for
    }
    return replaced;
}

// Writes `text` to a new file beside the target and renames it over the target.
bool IniBatch::replace(std::string_view text) {
    // Replace the file a symbolic link points to, not the link.
    std::string target = path_;
    // When realpath fails, for example because the file does not exist yet, the given path is used
    // as it stands.
    if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
        target = resolved;
        std::free(resolved);
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0;

    std::string temporary;
    int fd = createTemporary(target, temporary);
    bool ok = fd >= 0;
    if (ok && existed) {
        ::fchmod(fd, old.st_mode & 07777); // best effort: keep the file's permissions
    }
    std::string_view rest = text;
    while (ok && !rest.empty()) {
        const ssize_t n = write_(fd, rest.data(), std::min(rest.size(), kChunk));
        // An interrupted write is retried. A zero-byte write counts as a failure, so the loop
        // cannot repeat forever.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ok = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The content must be on the device before the rename makes it the file. Close runs even after
    // a failure, and its error also counts.
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0) {
        ok = ::close(fd) == 0 && ok;
    }
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        // Only a temporary file that was created is removed; the target is untouched on every
        // failure.
        if (fd >= 0) {
            ::unlink(temporary.c_str());
        }
        return false;
    }
    // The rename itself must survive a power loss too.
    const int folder = ::open(parentFolder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

} // namespace toolbox
