#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <string>
#include <string_view>

namespace toolbox {

// The 8-bit code page of the INI files written by the field installations. Qt 6 offers no
// Windows-1252 converter without ICU, so the mapping is a table here.
class Windows1252 {
public:
    static QString decode(std::string_view bytes);
    // Characters the code page cannot hold become '?', one per character (a surrogate pair is one).
    static std::string encode(QStringView text);
    // Same, into `out` (replacing its content): reuses its storage.
    static void encodeInto(QStringView text, std::string& out);
    // Lower-case form of a code-page byte, for case-insensitive names.
    static unsigned char fold(unsigned char byte) { return kFold[byte]; }
    // Whether two code-page names are the same without regard to letter case.
    static bool sameName(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (fold(static_cast<unsigned char>(a[i])) != fold(static_cast<unsigned char>(b[i]))) {
                return false;
            }
        }
        return true;
    }

private:
    static const std::array<unsigned char, 256> kFold;
};

} // namespace toolbox
