#include "toolbox/InitDLL.h"

#include <array>

namespace toolbox {

namespace {

thread_local EnumLingue tLingua = Italiano;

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
    tLingua = Italiano;
}

EnumLingue InitDLL::Lingua() {
    return tLingua;
}

void InitDLL::SetLingua(EnumLingue lingua) {
    tLingua = lingua;
}

QString LibraryText(int index) {
    if (index < 0 || index >= static_cast<int>(kTexts.size())) {
        return {};
    }
    const auto& pair = kTexts[static_cast<std::size_t>(index)];
    switch (tLingua) {
    case Italiano:
        return QString::fromUtf8(pair.italian);
    case English:
        return QString::fromUtf8(pair.english);
    }
    return {};
}

} // namespace toolbox
