/*
 * Builds INI text from nothing. section() finds or creates a section by case-insensitive name,
 * add() appends key lines to that section's buffer, and text() writes each section that has at
 * least one line in the order of its first line, always with CRLF breaks. The checks reuse
 * IniDocument's rules and size limit.
 */
#include "toolbox/IniText.h"

#include "toolbox/IniDocument.h"
#include "toolbox/Windows1252.h"

namespace toolbox {

namespace {

constexpr std::string_view kLineBreak = "\r\n";

} // namespace

IniText::SectionId IniText::section(std::string_view name) {
    name = IniDocument::trimBlanks(name);
    // A linear search using sameName(), as IniDocument does, so names differing only in letter
    // case share one Part.
    for (SectionId id = 0; id < sections_.size(); ++id) {
        if (Windows1252::sameName(sections_[id].name, name)) {
            return id;
        }
    }
    // A section whose name is not writable still gets an id, but add() refuses every key in it.
    sections_.push_back(
        Part{std::string(name), std::string(), IniDocument::isWritableSection(name)});
    return sections_.size() - 1;
}

bool IniText::add(SectionId section, std::string_view key, std::string_view value) {
    Part& part = sections_.at(section);
    if (!part.writable || !IniDocument::isWritableEntry(key, value)) {
        return false;
    }
    key = IniDocument::trimBlanks(key);
    // The header "[name]" and its break are counted only with a section's first line, e.g. "Main"
    // adds 4 + 2 + 2 = 8 bytes.
    const std::size_t header = part.lines.empty() ? part.name.size() + 2 + kLineBreak.size() : 0;
    const std::size_t line = key.size() + 1 + value.size() + kLineBreak.size();
    // The document keeps room for one more line break than it adds.
    if (size_ + header + line + kLineBreak.size() > IniDocument::kMaxSize) {
        return false;
    }
    // A section enters order_ with its first line, so sections without lines are never written.
    if (header != 0) {
        order_.push_back(section);
    }
    size_ += header + line;
    part.lines.append(key).append(1, '=').append(value).append(kLineBreak);
    return true;
}

std::string IniText::text() const {
    std::string text;
    text.reserve(size_);
    for (const SectionId id : order_) {
        const Part& part = sections_[id];
        text.append(1, '[').append(part.name).append(1, ']').append(kLineBreak);
        text.append(part.lines);
    }
    return text;
}

} // namespace toolbox
