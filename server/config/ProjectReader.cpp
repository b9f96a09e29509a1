#include "server/config/ProjectReader.h"

#include "server/core/DataTypes.h"
#include "server/core/SettingsKeys.h"
#include "toolbox/Ini.h"
#include "toolbox/IniDocument.h"
#include "toolbox/Variant.h"
#include "toolbox/Windows1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace opckvrn {

namespace {

// Plain decimal integers, as the program writes them, read the same in every regional format;
// nullopt for any other text, which needs the full conversion.
template <typename Int>
std::optional<Conversion> ConvertPlainInteger(std::string_view text, Int& out) {
    if (text.empty() || text.size() >= 12) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (i == 0 && c == '-'))) {
            return std::nullopt;
        }
    }
    long long parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end) {
        return std::nullopt;
    }
    if (parsed < std::numeric_limits<Int>::min() || parsed > std::numeric_limits<Int>::max()) {
        return Conversion::Overflow;
    }
    out = static_cast<Int>(parsed);
    return Conversion::Ok;
}

} // namespace

template <typename Int> Conversion ConvertInteger(const QString& text, Int& out) {
    if (!text.isEmpty() && text.size() < 12) {
        char digits[12];
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            digits[i] = c < 0x80 ? static_cast<char>(c) : 'x';
        }
        if (const std::optional<Conversion> plain = ConvertPlainInteger(
                std::string_view(digits, static_cast<std::size_t>(text.size())), out)) {
            return *plain;
        }
    }
    const toolbox::Variant value(text);
    const std::optional<double> number = value.toDouble();
    if (!number) {
        return Conversion::NotANumber;
    }
    if constexpr (sizeof(Int) == 2) {
        const std::optional<std::int16_t> converted = value.toI2();
        if (!converted) {
            return Conversion::Overflow;
        }
        out = *converted;
    } else {
        const std::optional<std::int32_t> converted = value.toI4();
        if (!converted) {
            return Conversion::Overflow;
        }
        out = *converted;
    }
    return Conversion::Ok;
}

template Conversion ConvertInteger<std::int16_t>(const QString&, std::int16_t&);
template Conversion ConvertInteger<std::int32_t>(const QString&, std::int32_t&);

namespace {

// Reads keys the way Ini::LeggiChiave does, from a document parsed once.
class Reader {
public:
    explicit Reader(const toolbox::IniDocument& document) : document_(document) {}

    // Sections and key stems are looked up and encoded once for all the records.
    class Key {
    public:
        Key(const Reader& reader, const QString& section, const QString& stem)
            : section_(reader.document_.FindSectionHandle(toolbox::Windows1252::Encode(section))),
              stem_(toolbox::Windows1252::Encode(stem)) {}

    private:
        friend class Reader;
        toolbox::IniDocument::SectionHandle section_;
        std::string stem_;
    };

    // Key `stem` + `index` (no index when negative); nullopt when missing.
    std::optional<QString> Find(const Key& key, int index) {
        const std::optional<std::string_view> value = Raw(key, index);
        if (!value) {
            return std::nullopt;
        }
        return toolbox::Windows1252::Decode(*value);
    }

    // `fallback` holds no trailing blanks, as Ini would remove them.
    QString Value(const Key& key, int index, const QString& fallback) {
        return Find(key, index).value_or(fallback);
    }

    template <typename Int>
    NumberField<Int> Number(const Key& key, int index, const QString& fallback) {
        NumberField<Int> field;
        // Numbers as the program writes them skip the text conversion.
        const std::optional<std::string_view> value = Raw(key, index);
        if (value) {
            if (const auto plain = ConvertPlainInteger(*value, field.value)) {
                field.status = *plain;
                return field;
            }
        }
        field.status =
            ConvertInteger(value ? toolbox::Windows1252::Decode(*value) : fallback, field.value);
        return field;
    }

private:
    // The value's bytes as Ini would read them.
    std::optional<std::string_view> Raw(const Key& key, int index) {
        key_ = key.stem_;
        if (index >= 0) {
            char digits[16];
            const auto end = std::to_chars(std::begin(digits), std::end(digits), index).ptr;
            key_.append(digits, end);
        }
        const std::optional<std::string_view> value = document_.Value(key.section_, key_);
        if (!value) {
            return std::nullopt;
        }
        return value->substr(0, toolbox::Ini::kMaxValueLength);
    }

    const toolbox::IniDocument& document_;
    std::string key_;
};

ProjectFile Refuse(ProjectFile::Status status, QString problem) {
    ProjectFile file;
    file.status = status;
    file.problem = std::move(problem);
    return file;
}

} // namespace

ProjectFile ParseProjectFile(std::string_view bytes) {
    if (bytes.empty()) {
        return ProjectFile{}; // nothing to lose: an empty project, as for a missing file
    }
    if (bytes.size() > static_cast<std::uint64_t>(ProjectFile::kMaxSize)) {
        return Refuse(ProjectFile::Status::TooLarge,
                      QStringLiteral("file di %1 byte, oltre il limite").arg(bytes.size()));
    }
    toolbox::IniDocument document;
    document.Parse(bytes);
    Reader reader(document);
    const QString empty;
    const QString zero = QStringLiteral("0");

    const std::optional<QString> countText =
        reader.Find(Reader::Key(reader, kSectionTagCount, kKeyTagCount), -1);
    if (!countText) {
        return Refuse(
            ProjectFile::Status::NoTagCount,
            QStringLiteral("manca %1 nella sezione [%2]").arg(kKeyTagCount, kSectionTagCount));
    }
    ProjectFile file;
    file.status = ProjectFile::Status::Ok;
    file.count.value = 0;
    file.count.status = ConvertInteger(*countText, file.count.value);
    if (file.count.status != Conversion::Ok) {
        file.count.value = 0;
        return file;
    }
    if (file.count.value < 0) {
        return Refuse(ProjectFile::Status::NegativeCount,
                      QStringLiteral("%1 negativo: %2").arg(kKeyTagCount).arg(file.count.value));
    }

    const Reader::Key name(reader, kSectionNames, kKeyNameStem);
    const Reader::Key type(reader, kSectionTypes, kKeyTypeStem);
    const Reader::Key elements(reader, kSectionTypes, kKeyElementsStem);
    const Reader::Key offset(reader, kSectionTypes, kKeyOffsetStem);
    const Reader::Key rights(reader, kSectionRights, kKeyRightsStem);
    const Reader::Key address(reader, kSectionAddresses, kKeyAddressStem);
    const Reader::Key variable(reader, kSectionVariables, kKeyVariableStem);
    const Reader::Key group(reader, kSectionGroups, kKeyGroupStem);
    const Reader::Key device(reader, kSectionDeviceNames, kKeyDeviceNameStem);
    const Reader::Key ppp(reader, kSectionPpp, kKeyPppStem);
    const QString minusOne = QStringLiteral("-1");
    // No reserve: a corrupt file often claims far more entries than it holds.
    for (int i = 0; i < file.count.value; ++i) {
        ProjectRecord& record = file.records.emplace_back();
        record.name = reader.Value(name, i, empty);
        if (record.name.isEmpty()) {
            break;
        }
        record.type = reader.Number<std::int32_t>(type, i, minusOne);
        record.arrayFields =
            record.type.status == Conversion::NotANumber ||
            (record.type.status == Conversion::Ok && IsArrayType(record.type.value));
        if (record.arrayFields) {
            record.highest = reader.Number<std::int16_t>(elements, i, zero);
            record.offset = reader.Number<std::int16_t>(offset, i, zero);
        }
        record.rights = reader.Number<std::int32_t>(rights, i, empty);
        record.address = reader.Value(address, i, empty);
        record.variable = reader.Value(variable, i, empty);
        record.group = reader.Number<std::int16_t>(group, i, empty);
        record.device = reader.Value(device, i, empty);
        record.ppp = reader.Number<std::int16_t>(ppp, i, zero);
    }
    return file;
}

ProjectFile ReadProjectFile(const QString& path, QByteArray* bytesRead) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return ProjectFile{};
    }
    if (info.size() > ProjectFile::kMaxSize) {
        return Refuse(ProjectFile::Status::TooLarge,
                      QStringLiteral("file di %1 byte, oltre il limite").arg(info.size()));
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return Refuse(ProjectFile::Status::Unreadable,
                      QStringLiteral("file illeggibile: %1").arg(file.errorString()));
    }
    // The file may have grown since it was looked at: one byte more than allowed tells. The
    // buffer is sized by the file, not by the limit, so small projects cost no 64 MiB buffer.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), ProjectFile::kMaxSize) + 1);
    if (file.error() != QFileDevice::NoError) {
        return Refuse(ProjectFile::Status::Unreadable,
                      QStringLiteral("file illeggibile: %1").arg(file.errorString()));
    }
    ProjectFile parsed = ParseProjectFile(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (bytesRead != nullptr) {
        *bytesRead = bytes;
    }
    return parsed;
}

} // namespace opckvrn
