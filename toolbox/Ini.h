#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

class QWidget;

namespace toolbox {

// Access to one section of one INI file, key by key. Every call is one complete request: reads
// reflect the file as it is on disk now and writes reach the file before the call returns. The
// parsed files are shared through a process-wide cache (IniCache), which keeps this fast.
//
// File rules: "[name]" starts a section; "key=value" lines belong to the section above them.
// Section and key names compare without regard to letter case (Windows-1252 letters included);
// the first section and the first key of a name win. A value is the text after the first '=',
// without surrounding blanks and without one pair of enclosing single or double quotes. Lines
// starting with ';', lines without '=', blank lines and keys above the first section are kept
// untouched but never read. Files hold Windows-1252 text; new files get CRLF line breaks, an
// existing file keeps its own.
//
// Project loads and saves touch tens of thousands of keys: wrap them in IniSnapshot (reads)
// and IniBatch (writes).
class Ini {
public:
    // Longest text a read returns: 255-character buffer less the terminator.
    static constexpr int kMaxValueLength = 254;

    QString file() const { return file_; }
    void setFile(const QString& file);
    QString section() const { return sectionName_; }
    void setSection(const QString& section);

    // Nonzero when written; 0 when the file cannot be written (missing folder, no permission),
    // when File or section is empty, or when the key or value cannot be stored as a single line.
    int writeKey(const QString& key, const QString& value);
    // The key's value, or defaultValue without trailing blanks; both cut to kMaxValueLength.
    QString readKey(const QString& key, const QString& defaultValue = QString()) const;

    // The key's stored bytes, neither decoded nor cut (nullopt when missing), and the write of
    // bytes as they are: for values that need not be Windows-1252 text, such as file paths.
    std::optional<QByteArray> readBytes(const QString& key) const;
    int writeBytes(const QString& key, const QByteArray& value);

    // Six keys baseKey + Year, Month, Day, Hour, Minute, Second.
    void writeDateTime(const QDateTime& Data, const QString& baseKey);
    // The date-time stored by writeDateTime; components out of range carry over; the current
    // local time (whole seconds) when a component does not convert.
    QDateTime readDateTime(const QString& baseKey) const;

    // A number (0 false, else true) or True/False in any case; otherwise defaultValue.
    bool readBool(const QString& key, bool defaultValue = false) const;
    // Writes "1" or "0".
    int writeBool(const QString& key, bool value);

    // Placement of a top-level window in keys MainLeft, MainTop, MainWidth, MainHeight (outer
    // frame, twips: 15 per pixel) and WindowState (0 normal, 1 minimised, 2 maximised). The
    // arguments are the defaults for missing keys. Stops silently at the first failure; a
    // minimised or maximised window cannot be placed.
    void readWindowState(QWidget* frm, qint16 ws = 0, float left = 0, float top = 0,
                         float Width = 0, float Height = 0);
    // Writes WindowState, and the placement only for a normal window.
    void writeWindowState(QWidget* frm);

private:
    QString file_;
    QString sectionName_;
    std::string path_;        // cache key of file_
    std::string section_;     // sectionName_ in Windows-1252
    mutable std::string key_; // reused for every read: no allocation per request
};

} // namespace toolbox
