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

    QString File() const { return file_; }
    void setFile(const QString& file);
    QString Sezione() const { return sezione_; }
    void setSezione(const QString& sezione);

    // Nonzero when written; 0 when the file cannot be written (missing folder, no permission),
    // when File or Sezione is empty, or when the key or value cannot be stored as a single line.
    int ScriviChiave(const QString& chiave, const QString& Valore);
    // The key's value, or valoreDefault without trailing blanks; both cut to kMaxValueLength.
    QString LeggiChiave(const QString& chiave, const QString& valoreDefault = QString()) const;

    // The key's stored bytes, neither decoded nor cut (nullopt when missing), and the write of
    // bytes as they are: for values that need not be Windows-1252 text, such as file paths.
    std::optional<QByteArray> ReadBytes(const QString& chiave) const;
    int WriteBytes(const QString& chiave, const QByteArray& Valore);

    // Six keys baseKey + Year, Month, Day, Hour, Minute, Second.
    void ScriviDateTime(const QDateTime& Data, const QString& baseKey);
    // The date-time stored by ScriviDateTime; components out of range carry over; the current
    // local time (whole seconds) when a component does not convert.
    QDateTime LeggiDateTime(const QString& baseKey) const;

    // A number (0 false, else true) or True/False in any case; otherwise valoreDefault.
    bool LeggiChiaveBool(const QString& chiave, bool valoreDefault = false) const;
    // Writes "1" or "0".
    int ScriviChiaveBool(const QString& chiave, bool Valore);

    // Placement of a top-level window in keys MainLeft, MainTop, MainWidth, MainHeight (outer
    // frame, twips: 15 per pixel) and WindowState (0 normal, 1 minimised, 2 maximised). The
    // arguments are the defaults for missing keys. Stops silently at the first failure; a
    // minimised or maximised window cannot be placed.
    void LeggiWindowState(QWidget* frm, qint16 ws = 0, float left = 0, float top = 0,
                          float Width = 0, float Height = 0);
    // Writes WindowState, and the placement only for a normal window.
    void ScriviWindowState(QWidget* frm);

private:
    QString file_;
    QString sezione_;
    std::string path_;        // cache key of file_
    std::string section_;     // sezione_ in Windows-1252
    mutable std::string key_; // reused for every read: no allocation per request
};

} // namespace toolbox
