#pragma once

#include <QString>

namespace toolbox {

class Variant;

// Small file and presentation utilities.
class TbFile {
public:
    // Fills and shows the library's About box, modal, without owner.
    static void ShowAboutForm(const QString& Title, const QString& LegalCopyright, int Major,
                              int Minor, int Revision = -1, const QString& EMail = {},
                              const QString& Web = {});
    // "Versione 1.05", or with a revision "Versione 1.05   Rev. 3" (the library's language).
    static QString FormatVersion(int Major, int Minor, int Revision = -1);
    // Shortens a path for display by replacing leading folders with "..." until it fits in
    // iMaxLen characters or no folder is left. Paths with a drive ("C:\") keep it and use "\";
    // other paths keep their root "/" and use "/".
    static QString ShortPath(const QString& sPath, int iMaxLen);
    // A regular file by that name exists; with "*" or "?" in the name, any file matches.
    static bool FileExists(const QString& Filename);
    // Sorts an array ascending in place: numbers by value, texts by character codes, numbers
    // before texts; Null elements stay where they are compared. Anything else is left alone.
    static void ArraySort(Variant& Arr);
};

} // namespace toolbox
