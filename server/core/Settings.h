#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace opckvrn {

// Every setting of the settings file "OPCTKVRN.ini" that the server reads or writes. Its
// section, key, default and type are in one table (settingRow, Settings.cpp); the names of
// sections and keys are those of SettingsKeys.h.
enum class Setting : std::uint8_t {
    // "Gestione Progetti"
    CurrentProject,
    RecentProject0,
    RecentProject1,
    RecentProject2,
    RecentProject3,
    Minimised,
    Language,
    ProjectFolder,
    MemoryFolder,
    PppEnable,
    // "timerOPC"
    SystemTimer,
    PacketSize,
    Group1Timer,
    Group2Timer,
    Group3Timer,
    WriteTimer,
    ReadTimeout,
    WriteTimeout,
    SingleRetries,
    ReadRetries,
    // "DeviceUpload"
    FtpUser,
    FtpPassword,
    FtpPort,
    // "OPC UA Security"
    SecurityPolicies,
    SecurityModes,
    Anonymous,
    AnonymousRole,
    PasswordWithoutEncryption,
    // "OPC UA Limits"
    SessionTimeoutMax,
    ConnectionsPerAddress,
    // "OPC UA"
    OpcUaPort,
    OpcUaBindAddress,
    // "Status"
    StatusAddress,
    // "Polling"
    ParallelDevices,
    DemoteAfter,
    DemoteForMs,
};
inline constexpr int kSettingCount = static_cast<int>(Setting::DemoteForMs) + 1;

enum class SettingType : std::uint8_t {
    Integer, // a whole number within [low, high]
    Bool,    // a number (0 false) or True/False; written "1" or "0"
    Text,
    List, // comma-separated, empty items skipped
    Path, // a file or folder, stored as pathToSetting writes it
};

// How an integer setting's text is read. The older settings take the regional number format
// with halves rounded to even, as the project files (convertInteger); the OPC UA limits and the
// FTP port take plain decimal digits only.
enum class IntegerSyntax : std::uint8_t { Regional, Decimal };

struct SettingRow {
    const QString& section;
    QString key;
    SettingType type;
    // The value of a missing key. A path's default, when not empty, is a folder of the
    // application folder.
    QString defaultText{};
    long long low = 0; // integers: the accepted range
    long long high = 0;
    IntegerSyntax syntax = IntegerSyntax::Regional;
    bool blankIsDefault = false; // a key present with no text reads as the default
};

const SettingRow& settingRow(Setting setting);
// "prog0" to "prog3": the recent projects, newest first.
Setting recentProject(int index);

// The settings file of an application folder, read and written setting by setting. Each call
// is one complete request on the file (toolbox::Ini), so objects are cheap and short-lived.
class Settings {
public:
    explicit Settings(const QString& applicationFolder);

    QString file() const { return file_; }

    QString text(Setting setting) const; // cut to toolbox::Ini::kMaxValueLength
    QStringList list(Setting setting) const;
    bool flag(Setting setting) const;
    QString path(Setting setting) const;
    // The setting's whole number; text that is none, or a number out of the entry's range, is
    // warned about (opckvrn.config) and gives nullopt.
    std::optional<long long> readInteger(Setting setting) const;
    // As readInteger, with the default in place of text that is no number.
    long long integer(Setting setting) const;

    // False when the file cannot be written (missing folder, no permission).
    bool writeText(Setting setting, const QString& value);
    bool writeInteger(Setting setting, long long value);
    bool writeFlag(Setting setting, bool value);
    bool writePath(Setting setting, const QString& path); // warns when it fails

private:
    QString folder_;
    QString file_;
};

// File paths in the settings file: Windows-1252, as ever, when the path fits it and cannot be
// mistaken for UTF-8; otherwise UTF-8. Bytes read back are UTF-8 when they are valid UTF-8 with
// a non-ASCII character (as an administrator's editor may also write them), else Windows-1252.
QByteArray pathToSetting(const QString& path);
QString pathFromSetting(const QByteArray& bytes);

} // namespace opckvrn
