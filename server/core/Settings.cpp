/*
 * Reads and writes the settings file one setting at a time. Each Setting indexes a row of a table
 * built once, which gives its section, key, default, type and integer range. Every access opens a
 * new toolbox::Ini on the file at that row's section, so no state outlives a call. Integers are
 * parsed in the row's syntax and checked against its range; a failure gives a warning and the
 * default. Paths are stored as Windows-1252 or UTF-8 bytes by pathToSetting, and pathFromSetting
 * tells the two apart.
 */
#include "server/core/Settings.h"

#include "server/core/IntegerText.h"
#include "server/core/Logging.h"
#include "server/core/SettingsKeys.h"
#include "toolbox/Ini.h"
#include "toolbox/Windows1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <limits>

namespace opckvrn {

namespace {

// Widened to long long so that every range, the 16-bit ones included, fits SettingRow's low and
// high.
constexpr long long kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();

using enum SettingType;

// One row per Setting, in its order. The ranges of the older integers are those of the fields
// that hold them (16 or 32 bits).
const std::array<SettingRow, kSettingCount>& settingTable() {
    // Built once on first call. Its rows must stay in the order of the Setting enum, because
    // settingRow indexes the table by the enum's value. A row too many or too few does not
    // compile, but a row out of order goes unnoticed.
    static const std::array<SettingRow, kSettingCount> table{{
        {.section = kSectionProjects, .key = kKeyCurrentProject, .type = Path},
        {.section = kSectionProjects, .key = kKeyRecentStem + u'0', .type = Path},
        {.section = kSectionProjects, .key = kKeyRecentStem + u'1', .type = Path},
        {.section = kSectionProjects, .key = kKeyRecentStem + u'2', .type = Path},
        {.section = kSectionProjects, .key = kKeyRecentStem + u'3', .type = Path},
        {.section = kSectionProjects,
         .key = kKeyMinimised,
         .type = Integer,
         .defaultText = QStringLiteral("0"),
         .low = kInt16Min,
         .high = kInt16Max},
        {.section = kSectionProjects,
         .key = kKeyLanguage,
         .type = Integer,
         .defaultText = QStringLiteral("0"),
         .low = kInt16Min,
         .high = kInt16Max},
        {.section = kSectionProjects,
         .key = kKeyProjectFolder,
         .type = Path,
         .defaultText = kProjectsFolderName},
        {.section = kSectionProjects,
         .key = kKeyMemoryFolder,
         .type = Path,
         .defaultText = kMemoryFolderName},
        {.section = kSectionProjects,
         .key = kKeyPppEnable,
         .type = Bool,
         .defaultText = QStringLiteral("0")},
        {.section = kSectionTimers,
         .key = kKeySystemTimer,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyPacketSize,
         .type = Integer,
         .defaultText = QStringLiteral("5"),
         .low = kInt16Min,
         .high = kInt16Max},
        {.section = kSectionTimers,
         .key = kKeyGroup1Timer,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyGroup2Timer,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyGroup3Timer,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyWritePassTimer,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyReadTimeout,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyWriteTimeout,
         .type = Integer,
         .defaultText = QStringLiteral("1000"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeySingleRetries,
         .type = Integer,
         .defaultText = QStringLiteral("3"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionTimers,
         .key = kKeyReadRetries,
         .type = Integer,
         .defaultText = QStringLiteral("3"),
         .low = kInt32Min,
         .high = kInt32Max},
        {.section = kSectionDeviceUpload,
         .key = kKeyFtpUser,
         .type = Text,
         .defaultText = QStringLiteral("kwq")},
        {.section = kSectionDeviceUpload,
         .key = kKeyFtpPassword,
         .type = Text,
         .defaultText = QStringLiteral("kwq")},
        {.section = kSectionDeviceUpload,
         .key = kKeyFtpPort,
         .type = Integer,
         .defaultText = QStringLiteral("21"),
         .low = 1,
         .high = 65535,
         .syntax = IntegerSyntax::Decimal},
        // A blank policy list offers no endpoint at all; a blank mode list means the default.
        {.section = kSectionUaSecurity,
         .key = kKeySecurityPolicies,
         .type = List,
         .defaultText =
             QStringLiteral("None,Basic256Sha256,Aes128_Sha256_RsaOaep,Aes256_Sha256_RsaPss")},
        {.section = kSectionUaSecurity,
         .key = kKeySecurityModes,
         .type = List,
         .defaultText = QStringLiteral("Sign,SignAndEncrypt"),
         .blankIsDefault = true},
        {.section = kSectionUaSecurity,
         .key = kKeyAnonymous,
         .type = Bool,
         .defaultText = QStringLiteral("1")},
        {.section = kSectionUaSecurity,
         .key = kKeyAnonymousRole,
         .type = Text,
         .defaultText = QStringLiteral("operator")},
        {.section = kSectionUaSecurity,
         .key = kKeyPasswordWithoutEncryption,
         .type = Bool,
         .defaultText = QStringLiteral("0")},
        // Seconds; below ten a session would not survive a client's own reconnection.
        {.section = kSectionUaLimits,
         .key = kKeySessionTimeoutMax,
         .type = Integer,
         .defaultText = QStringLiteral("600"),
         .low = 10,
         .high = 86400,
         .syntax = IntegerSyntax::Decimal},
        {.section = kSectionUaLimits,
         .key = kKeyConnectionsPerAddress,
         .type = Integer,
         .defaultText = QStringLiteral("20"),
         .low = 1,
         .high = 10000,
         .syntax = IntegerSyntax::Decimal},
        // Port 0 picks a free one, as --opcua-port 0 does.
        {.section = kSectionOpcUa,
         .key = kKeyOpcUaPort,
         .type = Integer,
         .defaultText = QStringLiteral("4840"),
         .low = 0,
         .high = 65535,
         .syntax = IntegerSyntax::Decimal,
         .blankIsDefault = true},
        {.section = kSectionOpcUa,
         .key = kKeyOpcUaBindAddress,
         .type = Text,
         .defaultText = QStringLiteral("0.0.0.0"),
         .blankIsDefault = true},
        {.section = kSectionStatus, .key = kKeyStatusAddress, .type = Text},
        // 1 reads one device at a time, as on a shared radio channel; 0 failures never demote.
        {.section = kSectionPolling,
         .key = kKeyParallelDevices,
         .type = Integer,
         .defaultText = QStringLiteral("1"),
         .low = 1,
         .high = 64,
         .syntax = IntegerSyntax::Decimal},
        {.section = kSectionPolling,
         .key = kKeyDemoteAfter,
         .type = Integer,
         .defaultText = QStringLiteral("0"),
         .low = 0,
         .high = 1000,
         .syntax = IntegerSyntax::Decimal},
        {.section = kSectionPolling,
         .key = kKeyDemoteForMs,
         .type = Integer,
         .defaultText = QStringLiteral("10000"),
         .low = 0,
         .high = 86400000,
         .syntax = IntegerSyntax::Decimal},
    }};
    return table;
}

// A fresh Ini for each call, pointed at the file and the setting's section; the caller then reads
// or writes one key.
toolbox::Ini iniFor(const QString& file, Setting setting) {
    toolbox::Ini ini;
    ini.setFile(file);
    ini.setSection(settingRow(setting).section);
    return ini;
}

bool isUtf8WithNonAscii(const QByteArray& bytes) {
    // Pure ASCII reads the same either way, so it gives false and leaves such bytes to
    // Windows-1252.
    const bool nonAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (!nonAscii) {
        return false;
    }
    // Stateless, so the whole array is decoded in one call; the text is discarded and only
    // hasError matters.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8(bytes);
    return !utf8.hasError();
}

// The text's whole number within [low, high] in the entry's syntax.
std::optional<long long> parseInteger(const SettingRow& row, const QString& text) {
    long long value = 0;
    // Decimal rows accept surrounding spaces but nothing beyond the number, so "21 " passes and
    // "21.5" fails.
    if (row.syntax == IntegerSyntax::Decimal) {
        bool ok = false;
        value = text.trimmed().toLongLong(&ok);
        if (!ok) {
            return std::nullopt;
        }
    } else {
        // Regional text goes through a 32-bit value first, and the range check below applies a
        // 16-bit row's limit: PacketSize "40000" converts, exceeds 32767 and gives nullopt.
        std::int32_t converted = 0;
        if (convertInteger(text, converted) != Conversion::Ok) {
            return std::nullopt;
        }
        value = converted;
    }
    // For FtpPort, "0" is below its low of 1 and gives nullopt.
    if (value < row.low || value > row.high) {
        return std::nullopt;
    }
    return value;
}

} // namespace

// There is no bounds check, so the setting must be one of the enum's named values.
const SettingRow& settingRow(Setting setting) {
    return settingTable()[static_cast<std::size_t>(setting)];
}

Setting recentProject(int index) {
    // The index must be 0 to 3; 4 would land on Minimised.
    return static_cast<Setting>(static_cast<int>(Setting::RecentProject0) + index);
}

Settings::Settings(const QString& applicationFolder)
    : folder_(applicationFolder), file_(applicationFolder + QLatin1Char('/') + kSettingsFileName) {}

QString Settings::text(Setting setting) const {
    const SettingRow& row = settingRow(setting);
    // readKey gives the default for a missing key, but a key that is present and blank comes back
    // blank.
    const QString value = iniFor(file_, setting).readKey(row.key, row.defaultText);
    // For these rows a blank or all-space value also means the default, so "Port=  " reads "4840".
    // The other rows return their text untrimmed.
    if (row.blankIsDefault) {
        const QString trimmed = value.trimmed();
        return trimmed.isEmpty() ? row.defaultText : trimmed;
    }
    return value;
}

QStringList Settings::list(Setting setting) const {
    // Empty items are dropped but the others are not trimmed: "None,,Sign" gives two items, and
    // "None, Sign" gives "None" and " Sign". A blank SecurityModes falls back to its default, but
    // a blank SecurityPolicies gives an empty list.
    return text(setting).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

bool Settings::flag(Setting setting) const {
    const SettingRow& row = settingRow(setting);
    // The default is true only when the row's default text is exactly "1", as for Anonymous.
    return iniFor(file_, setting).readBool(row.key, row.defaultText == u"1");
}

QString Settings::path(Setting setting) const {
    const SettingRow& row = settingRow(setting);
    // A stored value is decoded by pathFromSetting; only a missing key falls through to the
    // default.
    if (const std::optional<QByteArray> stored = iniFor(file_, setting).readBytes(row.key)) {
        return pathFromSetting(*stored);
    }
    // A folder default resolves under the application folder, so "Progetti" becomes that folder's
    // Progetti. Path rows with no default, such as the recent projects, give an empty string.
    return row.defaultText.isEmpty() ? QString() : folder_ + QLatin1Char('/') + row.defaultText;
}

std::optional<long long> Settings::readInteger(Setting setting) const {
    const SettingRow& row = settingRow(setting);
    // Because this goes through text, a missing key parses the default, and so does a blank value
    // on a blankIsDefault row.
    const QString value = text(setting);
    const std::optional<long long> number = parseInteger(row, value);
    if (!number) {
        // The warning names the section, the key, the text read and the accepted range.
        qCWarning(lcConfig).noquote().nospace()
            << "settings: [" << row.section << "] " << row.key << "=" << value
            << " is not a whole number from " << row.low << " to " << row.high << " (default "
            << row.defaultText << ")";
    }
    return number;
}

long long Settings::integer(Setting setting) const {
    if (const std::optional<long long> number = readInteger(setting)) {
        return *number;
    }
    // The table's integer defaults are plain digits, so this gives the row's default number, for
    // example 5 for PacketSize.
    return settingRow(setting).defaultText.toLongLong();
}

bool Settings::writeText(Setting setting, const QString& value) {
    // writeKey returns zero on failure; any other result counts as written.
    return iniFor(file_, setting).writeKey(settingRow(setting).key, value) != 0;
}

bool Settings::writeInteger(Setting setting, long long value) {
    // Written as plain decimal digits, so Decimal rows read the value back unchanged.
    return writeText(setting, QString::number(value));
}

bool Settings::writeFlag(Setting setting, bool value) {
    return writeText(setting, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool Settings::writePath(Setting setting, const QString& path) {
    const QString& key = settingRow(setting).key;
    // Uses writeBytes, so the bytes from pathToSetting reach the file unchanged.
    if (iniFor(file_, setting).writeBytes(key, pathToSetting(path)) == 0) {
        qCWarning(lcConfig) << "settings: cannot store" << key << "=" << path << "in" << file_;
        return false;
    }
    return true;
}

QByteArray pathToSetting(const QString& path) {
    const std::string code = toolbox::Windows1252::encode(path);
    const QByteArray bytes(code.data(), static_cast<qsizetype>(code.size()));
    // Both tests are needed. The round trip fails for characters outside Windows-1252. A string
    // like "Ã©" encodes to bytes that are valid UTF-8 and would read back as "é". Either case
    // falls back to UTF-8.
    if (toolbox::Windows1252::decode(code) == path && !isUtf8WithNonAscii(bytes)) {
        return bytes;
    }
    return path.toUtf8();
}

QString pathFromSetting(const QByteArray& bytes) {
    // The same test pathToSetting applies, so a stored path reads back as it was written.
    if (isUtf8WithNonAscii(bytes)) {
        return QString::fromUtf8(bytes);
    }
    return toolbox::Windows1252::decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace opckvrn
