#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace toolbox {

// The text of a whole new INI file, built key by key: the bytes are those that the same
// IniDocument::setValue calls on an empty document would leave (sections in order of first key,
// keys in order of writing, CRLF, refused names and values left out), without the document's
// index. Meant for writers that put every key once, such as a project save; a key written twice
// appears twice.
class IniText {
public:
    using SectionId = std::size_t;

    // The section of that name (blanks around it ignored, letter case too), added if new.
    SectionId section(std::string_view name);
    // False, and nothing added, where IniDocument would refuse the key or the value, or the
    // text would grow past IniDocument::kMaxSize.
    bool add(SectionId section, std::string_view key, std::string_view value);

    std::string text() const;
    // Every key added, section by section: f(section, key, value).
    template <class F> void forEach(F&& f) const {
        for (const SectionId id : order_) {
            const Part& part = sections_[id];
            std::string_view lines = part.lines;
            while (!lines.empty()) {
                const std::size_t end = lines.find('\r');
                const std::string_view line = lines.substr(0, end);
                const std::size_t equals = line.find('='); // keys never hold one
                f(std::string_view(part.name), line.substr(0, equals), line.substr(equals + 1));
                lines.remove_prefix(end + 2);
            }
        }
    }

private:
    struct Part {
        std::string name;
        std::string lines;
        bool writable = false;
    };
    std::vector<Part> sections_;
    std::vector<SectionId> order_; // of the first key added
    std::size_t size_ = 0;
};

} // namespace toolbox
