#pragma once

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace toolbox {

class IniDocument;
class IniText;

// Builds a whole new version of an INI file in memory and puts it in place at once.
//
// While the batch is active, every Ini request for the file (from any Ini object) reads and
// writes the batch's copy instead of the disk, with the same rules, so the text produced is the
// one key-by-key writes would leave. Commit() writes the text to a temporary file beside the
// target, flushes it to the device and renames it over the target: a failure at any point leaves
// the old file as it was. A batch destroyed without Commit() changes nothing.
//
// A project save runs its ~72,000 key writes inside a batch started Empty: one file write
// instead of one per key, and no half-written project if the save stops.
class IniBatch {
public:
    enum class Start {
        Empty,  // as if the file had been deleted first
        Current // from the file's present content
    };
    // Writes like ::write(): bytes written, or -1 with errno set.
    using WriteFunction = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

    explicit IniBatch(const QString& file, Start start = Start::Empty);
    ~IniBatch();
    IniBatch(const IniBatch&) = delete;
    IniBatch& operator=(const IniBatch&) = delete;

    // False when the file name is empty, the file could not be read (Start::Current), or another
    // batch is active on the same file.
    bool isActive() const { return active_; }
    // Ends the batch; true when the new file is in place.
    bool commit();
    // Writes every key of `text` into the batch's copy, in its order, and commits. When the copy
    // is empty the text is the file as it stands and is written without further work.
    bool commit(const IniText& text);
    // Ends the batch without touching the file.
    void discard();

    // Lets a test make the temporary file's writing fail part way.
    void setWriteFunction(WriteFunction write) { write_ = std::move(write); }

private:
    bool replace(std::string_view text);

    std::string path_;
    std::unique_ptr<IniDocument> document_;
    WriteFunction write_;
    bool active_ = false;
};

} // namespace toolbox
