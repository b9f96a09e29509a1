/*
 * Holds an INI file's bytes in text_ and describes them with Line records grouped into Section
 * records, so lookups and edits never rewrite bytes already stored. parse() splits the text into
 * lines and passes each to addLine(), which classifies it, attaches it to the current section and,
 * for the first section or key of a name, registers it in an open-addressing Index keyed by a
 * case-folded hash. setValue() appends each new or replaced line to the end of text_ and only
 * rewires Line records, keeping per-section byte counts so offsetOf() can report where the output
 * first differs. text() and appendTextFrom() rebuild the file by walking sections and their lines
 * in order.
 */
#include "toolbox/IniDocument.h"

#include "toolbox/LineBreaks.h"
#include "toolbox/Windows1252.h"

#include <algorithm>
#include <cstring>

namespace toolbox {

namespace {

// Only space and tab count as blanks; other whitespace such as a lone '\r' or a form feed stays
// part of names and values.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The hash sees only bytes after Windows1252::fold(), so names that differ only in what fold()
// removes hash alike, which the index lookups need before they call sameName(); the seed separates
// hash spaces, such as one per section for keys.
std::uint32_t foldHash(std::string_view name, std::uint32_t seed) {
    // Four folded bytes per multiply: names are hashed on every request.
    const auto fold = [&name](std::size_t i) -> std::uint32_t {
        return Windows1252::fold(static_cast<unsigned char>(name[i]));
    };
    // Seeding with the length keeps the start value distinct for names of different lengths.
    std::uint32_t hash = seed ^ static_cast<std::uint32_t>(name.size()) * 0x9E3779B1u;
    std::size_t i = 0;
    for (; i + 4 <= name.size(); i += 4) {
        // Packs four folded bytes into one word with byte i in the low 8 bits and byte i + 3 in
        // the high 8 bits.
        const std::uint32_t word =
            fold(i) | fold(i + 1) << 8 | fold(i + 2) << 16 | fold(i + 3) << 24;
        hash = (hash ^ word) * 0x85EBCA6Bu;
        hash ^= hash >> 13;
    }
    // The zero to three bytes left over are mixed in one at a time.
    for (; i < name.size(); ++i) {
        hash = (hash ^ fold(i)) * 0xC2B2AE35u;
    }
    // The final mixing makes the low bits, which pick the slot through the index mask, depend on
    // every input byte.
    hash ^= hash >> 16;
    hash *= 0x85EBCA6Bu;
    hash ^= hash >> 13;
    return hash;
}

// A distinct key seed per section index; the +1 keeps section 0 from getting seed 0, e.g. section
// 2 uses 3 * 0x9E3779B9u wrapped to 32 bits.
std::uint32_t keySeed(std::uint32_t section) {
    return (section + 1) * 0x9E3779B9u;
}

bool hasLineBreak(std::string_view text) {
    return findLineBreak(text) != std::string_view::npos;
}

} // namespace

// --- Index -----------------------------------------------------------------------------------

void IniDocument::Index::clear(std::size_t expected) {
    // Capacity is the smallest power of two, at least 16, that is no less than twice expected;
    // e.g. expected 20 goes 16, 32, 64 and stops at 64, since 32 < 40. A power of two is required
    // because find() masks with size() - 1.
    std::size_t capacity = 16;
    while (capacity < expected * 2) {
        capacity *= 2;
    }
    // A slot whose second value is 0 is empty, which is why ids are stored as id + 1.
    slots_.assign(capacity, {0, 0});
    count_ = 0;
}

template <class Equal>
std::uint32_t IniDocument::Index::find(std::uint32_t hash, Equal equal) const {
    // An index that was never cleared has no slots, and size() - 1 would wrap to a huge mask.
    if (slots_.empty()) {
        return kNone;
    }
    const std::size_t mask = slots_.size() - 1;
    // Linear probing from the hash's low bits; the loop always reaches an empty slot because
    // insertIfAbsent() keeps at most half the slots filled.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const auto& slot = slots_[i];
        if (slot.second == 0) {
            return kNone;
        }
        // The stored hash is compared before the costlier equal callback, which receives the
        // 0-based id.
        if (slot.first == hash && equal(slot.second - 1)) {
            return slot.second - 1;
        }
    }
}

// Doubles the table (at least 16 slots) and re-places each occupied slot by its stored hash; no
// equal callback is needed because the entries are already distinct.
void IniDocument::Index::grow() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> old;
    old.swap(slots_);
    slots_.assign(std::max<std::size_t>(16, old.size() * 2), {0, 0});
    const std::size_t mask = slots_.size() - 1;
    for (const auto& slot : old) {
        if (slot.second != 0) {
            std::size_t i = slot.first & mask;
            while (slots_[i].second != 0) {
                i = (i + 1) & mask;
            }
            slots_[i] = slot;
        }
    }
}

template <class Equal>
bool IniDocument::Index::insertIfAbsent(std::uint32_t hash, std::uint32_t id, Equal equal) {
    // Grows before inserting so the load stays at most one half; e.g. with 16 slots and 8 entries,
    // (8 + 1) * 2 = 18 > 16, so the 9th entry first doubles the table to 32.
    if ((count_ + 1) * 2 > slots_.size()) {
        grow();
    }
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    // Walks the probe chain; a match means an earlier entry of the same name already owns it, and
    // the new id is left out.
    for (; slots_[i].second != 0; i = (i + 1) & mask) {
        if (slots_[i].first == hash && equal(slots_[i].second - 1)) {
            return false;
        }
    }
    slots_[i] = {hash, id + 1};
    ++count_;
    return true;
}

// --- Reading ---------------------------------------------------------------------------------

void IniDocument::clear() {
    text_.clear();
    lines_.clear();
    sections_.clear();
    // Section 0 always exists without a header and collects the lines before the first section
    // line, so sections_.back() is valid in addLine().
    sections_.emplace_back();
    sectionIndex_.clear(0);
    size_ = 0;
    // Lines added to a document that has no line break of its own get CRLF.
    lineBreak_ = LineBreak::CrLf;
}

void IniDocument::parse(std::string_view text) {
    clear();
    // An oversized text leaves the document cleared and empty.
    if (text.size() > kMaxSize) {
        return; // the cache refuses such files before they get here
    }
    text_.assign(text.data(), text.size());
    const char* const data = text_.data();
    const std::size_t size = text_.size();

    // Counts '\n' bytes to reserve lines_ once; k newlines give at most k + 1 lines, e.g. "a\nb\n"
    // reserves 3 but parses 2.
    std::size_t lineCount = 1;
    for (const char* p = data;
         (p = static_cast<const char*>(
              std::memchr(p, '\n', static_cast<std::size_t>(data + size - p)))) != nullptr;
         ++p) {
        ++lineCount;
    }
    lines_.reserve(lineCount);

    bool breakSeen = false;
    std::size_t pos = 0;
    // A trailing '\n' produces no empty final line, a text with no '\n' becomes one line of
    // LineBreak::None, and an empty text produces no lines.
    while (pos < size) {
        const auto* newline = static_cast<const char*>(std::memchr(data + pos, '\n', size - pos));
        std::size_t end = size;
        std::size_t next = size;
        LineBreak lineBreak = LineBreak::None;
        if (newline != nullptr) {
            next = static_cast<std::size_t>(newline - data) + 1;
            end = next - 1;
            lineBreak = LineBreak::Lf;
            // A '\r' belongs to the break only right before '\n'; a lone '\r' stays in the line's
            // bytes.
            if (end > pos && data[end - 1] == '\r') {
                --end;
                lineBreak = LineBreak::CrLf;
            }
            // The first break in the file sets the break for added lines; a file with no '\n'
            // keeps the CRLF set by clear().
            if (!breakSeen) {
                lineBreak_ = lineBreak;
                breakSeen = true;
            }
        }
        // The 32-bit casts fit because parse() refuses text beyond kMaxSize, 64 MiB.
        addLine(static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(end - pos), lineBreak);
        pos = next;
    }
}

// Sets kind and, for sections and keys, the name and value spans as offsets into text_; section,
// index and hash are left to the caller. Lines over kMaxLineLength stay Other and are never looked
// up.
void IniDocument::classifyLine(Line& line) const {
    line.kind = Kind::Other;
    if (line.length > kMaxLineLength) {
        return;
    }
    const std::string_view text(text_.data() + line.offset, line.length);
    std::size_t first = 0;
    while (first < text.size() && isBlank(text[first])) {
        ++first;
    }
    if (first == text.size()) {
        line.kind = Kind::Blank;
        return;
    }
    // A header without ']' still names a section with the rest of the line, and text after ']' is
    // ignored, e.g. "[ Main ] x" names section "Main".
    if (text[first] == '[') {
        const std::size_t close = text.find(']', first + 1);
        const std::size_t nameEnd = close == std::string_view::npos ? text.size() : close;
        const std::string_view name = trimBlanks(text.substr(first + 1, nameEnd - first - 1));
        line.kind = Kind::Section;
        line.nameOffset = static_cast<std::uint32_t>(name.data() - text_.data());
        line.nameLength = static_cast<std::uint32_t>(name.size());
        return;
    }
    // Only ';' starts a comment: a line such as "#a=b" becomes a key named "#a".
    if (text[first] == ';') {
        return; // comment
    }
    // The first '=' splits name from value, so values may contain '=', e.g. "a = b=c" gives name
    // "a" and value "b=c".
    const std::size_t equals = text.find('=', first);
    if (equals == std::string_view::npos) {
        return;
    }
    const std::string_view name = trimBlanks(text.substr(first, equals - first));
    // A line starting with '=' has no name and stays Other.
    if (name.empty()) {
        return;
    }
    const std::string_view value = valueText(text.substr(equals + 1));
    line.kind = Kind::Key;
    line.nameOffset = static_cast<std::uint32_t>(name.data() - text_.data());
    line.nameLength = static_cast<std::uint32_t>(name.size());
    line.valueOffset = static_cast<std::uint32_t>(value.data() - text_.data());
    line.valueLength = static_cast<std::uint32_t>(value.size());
}

std::string_view IniDocument::trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Quotes are removed only when the same quote character opens and closes the trimmed value, e.g.
// "x" in double quotes gives x, while a value opened by ' and closed by " stays whole; a lone
// quote stays because the size must be at least 2.
std::string_view IniDocument::valueText(std::string_view afterEquals) {
    std::string_view value = trimBlanks(afterEquals);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

// Appends one Line for bytes already in text_ and returns its id. A section line opens a new
// Section, and any other line joins the last one, which setValue() relies on to add a new section
// followed by its first key.
std::uint32_t IniDocument::addLine(std::uint32_t offset, std::uint32_t length,
                                   LineBreak lineBreak) {
    const auto id = static_cast<std::uint32_t>(lines_.size());
    Line& line = lines_.emplace_back();
    line.offset = offset;
    line.length = length;
    line.lineBreak = lineBreak;
    classifyLine(line);
    if (line.kind == Kind::Section) {
        const auto sectionId = static_cast<std::uint32_t>(sections_.size());
        const std::string_view name = nameOf(line);
        line.section = sectionId;
        // Section hashes use seed 0, the same seed findSection() hashes with.
        line.hash = foldHash(name, 0);
        Section& section = sections_.emplace_back();
        section.header = id;
        section.hash = line.hash;
        section.bytes = lineBytes(line);
        // Only the first section of a name enters sectionIndex_; a later duplicate gets indexed
        // false, so its keys are never indexed and lookups never reach it.
        section.indexed =
            sectionIndex_.insertIfAbsent(section.hash, sectionId, [&](std::uint32_t other) {
                return Windows1252::sameName(nameOf(lines_[sections_[other].header]), name);
            });
    } else {
        // Any non-section line joins the last section, the one whose header came most recently in
        // the text.
        const auto sectionId = static_cast<std::uint32_t>(sections_.size() - 1);
        Section& section = sections_.back();
        line.section = sectionId;
        // index is the line's position within section.lines, used by offsetOf() and by the
        // findKey() cursor.
        line.index = static_cast<std::uint32_t>(section.lines.size());
        section.lines.push_back(id);
        section.bytes += lineBytes(line);
        if (line.kind == Kind::Key && section.indexed) {
            indexKey(id);
        }
    }
    // size_ counts every line, headers included, with its own break, matching the length of
    // text().
    size_ += lineBytes(lines_[id]);
    return id;
}

// Returns the section id or kNone; the header check excludes section 0, which has no name.
std::uint32_t IniDocument::findSection(std::string_view name) const {
    return sectionIndex_.find(foldHash(name, 0), [&](std::uint32_t id) {
        const Section& section = sections_[id];
        return section.header != kNone &&
               Windows1252::sameName(nameOf(lines_[section.header]), name);
    });
}

std::uint32_t IniDocument::findKey(std::uint32_t section, std::string_view name) const {
    const Section& owner = sections_[section];
    for (std::uint32_t j = owner.cursor; j < owner.lines.size() && j < owner.cursor + 2; ++j) {
        const Line& line = lines_[owner.lines[j]];
        if (line.indexed && Windows1252::sameName(nameOf(line), name)) {
            owner.cursor = j + 1;
            return owner.lines[j];
        }
    }
    // After a miss near the cursor the index decides, and a hit moves the cursor past that line.
    const std::uint32_t id = findIndexedKey(section, name);
    if (id != kNone) {
        owner.cursor = lines_[id].index + 1;
    }
    return id;
}

// Keys are hashed with their section's seed, and the line.section check keeps the match exact.
std::uint32_t IniDocument::findIndexedKey(std::uint32_t section, std::string_view name) const {
    return sections_[section].keys.find(foldHash(name, keySeed(section)), [&](std::uint32_t id) {
        const Line& line = lines_[id];
        return line.section == section && Windows1252::sameName(nameOf(line), name);
    });
}

// line.indexed becomes true only when no earlier key of the same folded name is in the section's
// index, so the first occurrence wins.
void IniDocument::indexKey(std::uint32_t id) {
    Line& line = lines_[id];
    line.hash = foldHash(nameOf(line), keySeed(line.section));
    line.indexed =
        sections_[line.section].keys.insertIfAbsent(line.hash, id, [&](std::uint32_t other) {
            const Line& existing = lines_[other];
            return existing.section == line.section &&
                   Windows1252::sameName(nameOf(existing), nameOf(line));
        });
}

std::optional<std::string_view> IniDocument::value(std::string_view section,
                                                   std::string_view key) const {
    return value(findSectionHandle(section), key);
}

// findSection() returns kNone on a miss, which has the same value as kNoSection, so a missing
// section also yields kNoSection.
IniDocument::SectionHandle IniDocument::findSectionHandle(std::string_view section) const {
    section = trimBlanks(section);
    return section.empty() ? kNoSection : findSection(section);
}

std::optional<std::string_view> IniDocument::value(SectionHandle section,
                                                   std::string_view key) const {
    // Keys are trimmed as parsed names are; an empty key never matches because parsed keys are
    // never empty.
    key = trimBlanks(key);
    if (section == kNoSection || key.empty()) {
        return std::nullopt;
    }
    const std::uint32_t id = findKey(section, key);
    if (id == kNone) {
        return std::nullopt;
    }
    const Line& line = lines_[id];
    // The view points into text_, so any setValue() that appends to text_ may move the bytes it
    // refers to.
    return std::string_view(text_.data() + line.valueOffset, line.valueLength);
}

std::optional<std::uint64_t> IniDocument::lineOf(std::string_view section,
                                                 std::string_view key) const {
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::uint32_t sectionId = section.empty() ? kNone : findSection(section);
    if (sectionId == kNone) {
        return std::nullopt;
    }
    if (key.empty()) {
        const std::uint32_t header = sections_[sectionId].header;
        // Line ids follow the order of parse(), so id + 1 is the 1-based line number, e.g. a
        // header on the third line has id 2 and gives 3.
        return header == kNone ? std::nullopt : std::optional<std::uint64_t>(header + 1);
    }
    const std::uint32_t id = findKey(sectionId, key);
    return id == kNone ? std::nullopt : std::optional<std::uint64_t>(id + 1);
}

// --- Writing ---------------------------------------------------------------------------------

bool IniDocument::isWritable(std::string_view section, std::string_view key,
                             std::string_view value) {
    return isWritableSection(section) && isWritableEntry(key, value);
}

// A section must fit on one line as "[name]", hence the +2, and a ']' inside would end the name
// early when read back.
bool IniDocument::isWritableSection(std::string_view section) {
    section = trimBlanks(section);
    return !section.empty() && !hasLineBreak(section) &&
           section.find(']') == std::string_view::npos && section.size() + 2 <= kMaxLineLength;
}

bool IniDocument::isWritableEntry(std::string_view key, std::string_view value) {
    key = trimBlanks(key);
    // Keys are short: a plain scan beats a library call per key.
    if (key.empty() || hasLineBreak(key) || std::find(key.begin(), key.end(), '=') != key.end() ||
        key.front() == '[' || key.front() == ';') {
        return false;
    }
    // The length limit counts the written line "key=value" without its line break.
    return !hasLineBreak(value) && key.size() + 1 + value.size() <= kMaxLineLength;
}

// Returns the offset of the appended bytes; text_ only grows between parses, so offsets already
// stored stay valid.
std::uint32_t IniDocument::appendToText(std::string_view bytes) {
    const auto offset = static_cast<std::uint32_t>(text_.size());
    text_.append(bytes);
    return offset;
}

// Gives the byte offset in text() where a position starts, summing section bytes from the front or
// subtracting them from size_; e.g. with 10 sections, section 7 is at or past 10 / 2, so sections
// 7 to 9 are subtracted from size_.
std::uint64_t IniDocument::offsetOf(Position position) const {
    // Sum from whichever end is nearer: edits cluster at the end of files and of sections.
    std::uint64_t offset = 0;
    const std::size_t count = sections_.size();
    if (position.section < count / 2) {
        for (std::uint32_t s = 0; s < position.section; ++s) {
            offset += sections_[s].bytes;
        }
    } else {
        offset = size_;
        for (std::size_t s = position.section; s < count; ++s) {
            offset -= sections_[s].bytes;
        }
    }
    // A line of -1 means the header, which starts where its section starts.
    if (position.line < 0) {
        return offset;
    }
    const Section& section = sections_[position.section];
    const auto line = static_cast<std::size_t>(position.line);
    // Counting from the front adds the header's bytes first; counting from the back needs no such
    // step, because section.bytes already includes the header.
    if (line < section.lines.size() / 2) {
        if (section.header != kNone) {
            offset += lineBytes(lines_[section.header]);
        }
        for (std::size_t j = 0; j < line; ++j) {
            offset += lineBytes(lines_[section.lines[j]]);
        }
    } else {
        offset += section.bytes;
        for (std::size_t j = line; j < section.lines.size(); ++j) {
            offset -= lineBytes(lines_[section.lines[j]]);
        }
    }
    return offset;
}

// Validates the input, then either rewrites the existing key line or inserts a new one; the Change
// holds the first position whose output differs, so a caller can rewrite only the tail through
// appendTextFrom().
IniDocument::SetStatus IniDocument::setValue(std::string_view section, std::string_view key,
                                             std::string_view value, Change* change) {
    if (!isWritable(section, key, value)) {
        return SetStatus::Rejected;
    }
    section = trimBlanks(section);
    key = trimBlanks(key);
    // Compaction runs before any ids are looked up, because it reparses and renumbers every line
    // and section.
    compactIfWasteful();

    const std::uint64_t breakBytes = breakLength(lineBreak_);
    Change where;
    std::uint32_t sectionId = findSection(section);
    const std::uint32_t keyId = sectionId == kNone ? kNone : findKey(sectionId, key);

    if (keyId != kNone) {
        // Replace in place; the key keeps the spelling it has in the file.
        Line& line = lines_[keyId];
        std::string newLine;
        newLine.reserve(line.nameLength + 1 + value.size());
        newLine.append(nameOf(line)).append(1, '=').append(value);
        // The raw line is compared, so a line equal except for spacing, e.g. "a = 1" against
        // "a=1", is still rewritten and loses its old spacing.
        if (std::string_view(text_.data() + line.offset, line.length) == newLine) {
            return SetStatus::Unchanged;
        }
        // Checks the limit against the live size, from which the old line's length leaves and the
        // new one's enters.
        if (size_ - line.length + newLine.size() > kMaxSize) {
            return SetStatus::Rejected;
        }
        where.from = {sectionId, static_cast<std::int64_t>(line.index)};
        where.offset = offsetOf(where.from);
        const std::uint32_t oldLength = line.length;
        // The new bytes go to the end of text_ and the old ones stay there unused until
        // compaction; classifyLine() then finds the name and value spans in the new bytes.
        line.offset = appendToText(newLine);
        line.length = static_cast<std::uint32_t>(newLine.size());
        classifyLine(line);
        // The line keeps its break, so only the length difference changes the counts.
        sections_[sectionId].bytes = sections_[sectionId].bytes - oldLength + line.length;
        size_ = size_ - oldLength + line.length;
        if (change != nullptr) {
            *change = where;
        }
        return SetStatus::Changed;
    }

    std::string newLine;
    newLine.reserve(key.size() + 1 + value.size());
    newLine.append(key).append(1, '=').append(value);
    // A new section costs "[name]" plus a break; the 2 * breakBytes covers the new line's break
    // and one that may be added to a last line lacking it.
    const std::uint64_t headerBytes = sectionId == kNone ? section.size() + 2 + breakBytes : 0;
    if (size_ + headerBytes + newLine.size() + 2 * breakBytes > kMaxSize) {
        return SetStatus::Rejected;
    }

    // The line after which the new one goes, and where the text starts to differ.
    std::uint32_t previous = kNone;
    std::size_t insertAt = 0;
    // A missing section goes after the document's very last line, which belongs to
    // sections_.back().
    if (sectionId == kNone) {
        const Section& last = sections_.back();
        previous = last.lines.empty() ? last.header : last.lines.back();
        where.from = {static_cast<std::uint32_t>(sections_.size()), -1};
        where.offset = size_;
    } else {
        const Section& target = sections_[sectionId];
        insertAt = target.lines.size();
        // Trailing blank lines stay after the new key, e.g. a section holding key, blank, blank
        // inserts at index 1.
        while (insertAt > 0 && lines_[target.lines[insertAt - 1]].kind == Kind::Blank) {
            --insertAt;
        }
        previous = insertAt > 0 ? target.lines[insertAt - 1] : target.header;
        where.from = {sectionId, static_cast<std::int64_t>(insertAt)};
        where.offset = offsetOf(where.from);
    }
    if (previous != kNone && lines_[previous].lineBreak == LineBreak::None) {
        // Only the file's last line can lack a break; it gets one and is written again.
        Line& last = lines_[previous];
        where.from = {last.section,
                      last.kind == Kind::Section ? -1 : static_cast<std::int64_t>(last.index)};
        where.offset = offsetOf(where.from);
        last.lineBreak = lineBreak_;
        // Both counts grow by the added break so offsetOf() stays in step with the text.
        sections_[last.section].bytes += breakBytes;
        size_ += breakBytes;
    }

    // addLine() creates the section and then attaches the key to it, since a non-section line
    // joins sections_.back().
    if (sectionId == kNone) {
        std::string header;
        header.reserve(section.size() + 2);
        header.append(1, '[').append(section).append(1, ']');
        addLine(appendToText(header), static_cast<std::uint32_t>(header.size()), lineBreak_);
        sectionId = static_cast<std::uint32_t>(sections_.size() - 1);
        addLine(appendToText(newLine), static_cast<std::uint32_t>(newLine.size()), lineBreak_);
    } else {
        // The section may have later sections after it, and addLine() only appends to the last
        // section, so the line is placed by hand.
        const auto id = static_cast<std::uint32_t>(lines_.size());
        Line& line = lines_.emplace_back();
        line.offset = appendToText(newLine);
        line.length = static_cast<std::uint32_t>(newLine.size());
        line.lineBreak = lineBreak_;
        line.section = sectionId;
        classifyLine(line);
        Section& target = sections_[sectionId];
        target.lines.insert(target.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), id);
        // The insert shifts the lines after it, so their index fields are renumbered to keep
        // offsetOf() and the cursor right.
        for (std::size_t j = insertAt; j < target.lines.size(); ++j) {
            lines_[target.lines[j]].index = static_cast<std::uint32_t>(j);
        }
        target.bytes += lineBytes(line);
        size_ += lineBytes(line);
        // The section came from findSection(), so it is the indexed first section of its name and
        // its new key is indexed.
        indexKey(id);
    }
    if (change != nullptr) {
        *change = where;
    }
    return SetStatus::Changed;
}

void IniDocument::compactIfWasteful() {
    // Replaced lines leave their old bytes behind; rebuild once they outweigh the live text.
    if (text_.size() > 2 * size_ + (1u << 20)) {
        // text() copies the live bytes first because parse() clears text_.
        const std::string live = text();
        const LineBreak lineBreak = lineBreak_;
        parse(live);
        // parse() takes the break from the first line again, so the break in use before is
        // restored.
        lineBreak_ = lineBreak;
    }
}

// --- Output ----------------------------------------------------------------------------------

void IniDocument::appendLine(std::uint32_t id, std::string& out) const {
    // Each line is written with its own break, so LF and CRLF lines keep their form individually.
    const Line& line = lines_[id];
    out.append(text_.data() + line.offset, line.length);
    if (line.lineBreak == LineBreak::CrLf) {
        out.append("\r\n", 2);
    } else if (line.lineBreak == LineBreak::Lf) {
        out.push_back('\n');
    }
}

void IniDocument::appendTextFrom(Position from, std::string& out) const {
    // A position past the last section writes nothing.
    if (from.section >= sections_.size()) {
        return;
    }
    const Section& first = sections_[from.section];
    // A line of -1 starts with the header; section 0 has no header to write.
    if (from.line < 0 && first.header != kNone) {
        appendLine(first.header, out);
    }
    for (std::size_t j = static_cast<std::size_t>(std::max<std::int64_t>(from.line, 0));
         j < first.lines.size(); ++j) {
        appendLine(first.lines[j], out);
    }
    for (std::size_t s = from.section + 1; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        if (section.header != kNone) {
            appendLine(section.header, out);
        }
        for (const std::uint32_t id : section.lines) {
            appendLine(id, out);
        }
    }
}

std::string IniDocument::text() const {
    std::string out;
    // size_ is exactly the length of the output, so one reservation suffices.
    out.reserve(size_);
    appendTextFrom({0, -1}, out);
    return out;
}

} // namespace toolbox
