#pragma once

#include <QString>

namespace toolbox {

// The library's own language: it picks the texts of the library's boxes and captions.
enum LibraryLanguage : int { Italian = 0, English = 1 };

// One language per thread, Italiano at start. Creating an InitDLL sets it back to Italiano.
class InitDLL {
public:
    InitDLL();

    static LibraryLanguage language();
    static void setLanguage(LibraryLanguage language);
};

// Indexes of the library's text table.
enum LibraryTextIndex { kTextAbout = 0, kTextError = 1, kTextVersion = 2 };

// The text of the table in the thread's language; empty for any other index or language.
QString libraryText(int index);

} // namespace toolbox
