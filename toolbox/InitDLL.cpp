/*
 * Keeps the library's language separately for each thread and maps a text index to its Italian or
 * English string in that language.
 */
#include "toolbox/InitDLL.h"

#include <array>

namespace toolbox {

namespace {

// thread_local: every thread starts in Italian, and setLanguage on one thread leaves the others as
// they were.
thread_local LibraryLanguage tLanguage = Italian;

struct TextPair {
    const char* italian;
    const char* english;
};

constexpr std::array<TextPair, 3> kTexts{{
    {" Informazioni su ", " About "},
    {"Errore!", "Error!"},
    {"Versione", "Version"},
}};

} // namespace

InitDLL::InitDLL() {
    tLanguage = Italian;
}

LibraryLanguage InitDLL::language() {
    return tLanguage;
}

void InitDLL::setLanguage(LibraryLanguage language) {
    tLanguage = language;
}

QString libraryText(int index) {
    // Negative and too-large indexes give an empty string rather than reading outside the table.
    if (index < 0 || index >= static_cast<int>(kTexts.size())) {
        return {};
    }
    const auto& pair = kTexts[static_cast<std::size_t>(index)];
    switch (tLanguage) {
    case Italian:
        return QString::fromUtf8(pair.italian);
    case English:
        return QString::fromUtf8(pair.english);
    }
    return {};
}

} // namespace toolbox
