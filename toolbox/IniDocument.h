#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace toolbox {

// One INI file held in memory: every byte of it, plus an index of its sections and keys.
// text() always gives back the file as it would be on disk, byte for byte: lines that are neither
// sections nor keys, blank lines and each line's own line break are kept as they were.
//
// Names and values are 8-bit code-page bytes (Windows1252). Lookups compare names without regard
// to letter case; the first section and the first key of a name win, later duplicates stay in the
// text but are never read or written.
class IniDocument {
public:
    // A file larger than this is not loaded; writes that would grow a document past it fail.
    static constexpr std::size_t kMaxSize = 64u << 20;
    // Longer lines are kept but not interpreted; writes that would make one fail.
    static constexpr std::size_t kMaxLineLength = 64u << 10;

    enum class LineBreak : std::uint8_t { None, Lf, CrLf };

    // Where an edit starts to differ from the previous text, as a byte offset and as a position
    // that appendTextFrom() accepts.
    struct Position {
        std::uint32_t section = 0;
        std::int64_t line = -1; // -1: the section's header line
    };
    struct Change {
        std::uint64_t offset = 0;
        Position from;
    };
    enum class SetStatus { Changed, Unchanged, Rejected };

    IniDocument() { clear(); }

    void clear();
    // Never fails: text that is not INI stays as lines without meaning.
    void parse(std::string_view text);

    // The key's value: text after the first '=', trimmed of blanks, one pair of enclosing quotes
    // removed. nullopt when the section or the key is missing.
    std::optional<std::string_view> value(std::string_view section, std::string_view key) const;
    // A section looked up once for many reads of its keys; valid until the next change.
    using SectionHandle = std::uint32_t;
    static constexpr SectionHandle kNoSection = 0xFFFFFFFFu;
    SectionHandle findSectionHandle(std::string_view section) const;
    std::optional<std::string_view> value(SectionHandle section, std::string_view key) const;
    // The 1-based line of the key (or, with an empty key, of the section header) in the text
    // given to Parse(); only meaningful before the first setValue(). nullopt when missing.
    std::optional<std::uint64_t> lineOf(std::string_view section, std::string_view key) const;

    // Replaces the value in place or adds the key after the last non-blank line of its section,
    // or adds the section at the end. Rejected: a name or value that could not be read back as
    // written (empty name, line break, '=' or a leading '[' or ';' in a key, ']' in a section),
    // or a result beyond the size limits.
    SetStatus setValue(std::string_view section, std::string_view key, std::string_view value,
                       Change* change = nullptr);
    static bool isWritable(std::string_view section, std::string_view key, std::string_view value);
    // Without the blanks and tabs at either end, as names and values are read.
    static std::string_view trimBlanks(std::string_view text);
    // A key line's value as value() gives it, from the text after its first '='.
    static std::string_view valueText(std::string_view afterEquals);
    // The two halves of isWritable().
    static bool isWritableSection(std::string_view section);
    static bool isWritableEntry(std::string_view key, std::string_view value);

    std::uint64_t size() const { return size_; }
    std::string text() const;
    // Appends the text from a change's position to the end.
    void appendTextFrom(Position from, std::string& out) const;

    // Line break used for lines the document adds: the file's own, CRLF for a new file.
    LineBreak newLineBreak() const { return lineBreak_; }

private:
    enum class Kind : std::uint8_t { Blank, Section, Key, Other };
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    struct Line {
        std::uint32_t offset = 0; // into text_
        std::uint32_t length = 0; // without the line break
        std::uint32_t nameOffset = 0;
        std::uint32_t nameLength = 0;
        std::uint32_t valueOffset = 0;
        std::uint32_t valueLength = 0;
        std::uint32_t section = 0;
        std::uint32_t index = 0; // position inside its section
        std::uint32_t hash = 0;
        Kind kind = Kind::Other;
        LineBreak lineBreak = LineBreak::None;
        bool indexed = false; // the first key of its name in its section
    };
    // Open addressing over (hash, id + 1); entries are never removed.
    class Index {
    public:
        void clear(std::size_t expected);
        template <class Equal> std::uint32_t find(std::uint32_t hash, Equal equal) const;
        // False when an entry equal to `id` is already there.
        template <class Equal>
        bool insertIfAbsent(std::uint32_t hash, std::uint32_t id, Equal equal);

    private:
        void grow();

        std::vector<std::pair<std::uint32_t, std::uint32_t>> slots_;
        std::size_t count_ = 0;
    };

    struct Section {
        std::uint32_t header = kNone; // kNone: the lines before the first section line
        std::uint32_t hash = 0;
        bool indexed = false; // first section of its name
        std::uint64_t bytes = 0;
        std::vector<std::uint32_t> lines;
        // Position after the last key found: loads read a section's keys in file order, and
        // trying the next line first spares a random probe of the key index.
        mutable std::uint32_t cursor = 0;
        // The section's own key index: filled while its lines are read, it stays in the cache.
        Index keys;
    };

    static std::uint64_t breakLength(LineBreak lineBreak) {
        return lineBreak == LineBreak::CrLf ? 2 : lineBreak == LineBreak::Lf ? 1 : 0;
    }
    std::uint64_t lineBytes(const Line& line) const {
        return line.length + breakLength(line.lineBreak);
    }
    std::string_view nameOf(const Line& line) const {
        return {text_.data() + line.nameOffset, line.nameLength};
    }

    void classifyLine(Line& line) const;
    std::uint32_t addLine(std::uint32_t offset, std::uint32_t length, LineBreak lineBreak);
    std::uint32_t findSection(std::string_view name) const;
    std::uint32_t findKey(std::uint32_t section, std::string_view name) const;
    std::uint32_t findIndexedKey(std::uint32_t section, std::string_view name) const;
    void indexKey(std::uint32_t id);
    std::uint64_t offsetOf(Position position) const;
    std::uint32_t appendToText(std::string_view bytes);
    void appendLine(std::uint32_t id, std::string& out) const;
    void compactIfWasteful();

    std::string text_; // the file as read, then every line written since
    std::vector<Line> lines_;
    std::vector<Section> sections_; // in file order; [0] holds the lines before any section
    Index sectionIndex_;
    std::uint64_t size_ = 0;
    LineBreak lineBreak_ = LineBreak::CrLf;
};

} // namespace toolbox
