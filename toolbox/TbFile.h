#pragma once

#include <QString>

namespace toolbox {

class Variant;

// Small file and presentation utilities.
class TbFile {
public:
    // Fills and shows the library's About box, modal, without owner.
    static void showAboutForm(const QString& Title, const QString& legalCopyright, int Major,
                              int Minor, int Revision = -1, const QString& EMail = {},
                              const QString& Web = {});
    // "Versione 1.05", or with a revision "Versione 1.05   Rev. 3" (the library's language).
    static QString formatVersion(int Major, int Minor, int Revision = -1);
    // Shortens a path for display by replacing leading folders with "..." until it fits in
    // iMaxLen characters or no folder is left. Paths with a drive ("C:\") keep it and use "\";
    // other paths keep their root "/" and use "/".
    static QString shortPath(const QString& sPath, int iMaxLen);
    // A regular file by that name exists; with "*" or "?" in the name, any file matches.
    static bool fileExists(const QString& filename);
    // Sorts an array ascending in place: numbers by value, texts by character codes, numbers
    // before texts; Null elements stay where they are compared. Anything else is left alone.
    static void arraySort(Variant& arr);
};

} // namespace toolbox
