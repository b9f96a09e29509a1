/*
 * Turns the bytes of a project file into a ProjectFile of records, as the loader reads them. After
 * the size checks it first tries WrittenFileSource, a one-pass reader that accepts only the exact
 * layout the program writes. If that fails it falls back to DocumentSource, which parses a general
 * INI document and looks keys up by section handle. Either source feeds parseRecords through
 * Fields, which cuts values to Ini's length limit, decodes Windows-1252, reuses the decoded text
 * of a repeated value and converts numbers. readProjectFile adds the file-system checks and can
 * hand back the bytes it read.
 */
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
#include <array>
#include <charconv>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

namespace opckvrn {

namespace {

// The fields of a record, each stored under its own key stem in its own section.
enum Field : std::uint8_t {
    // The enumerator order indexes fieldKeys and every per-field array, and kFieldCount sizes
    // them.
    kName,
    kType,
    kElements,
    kOffset,
    kRights,
    kAddress,
    kVariable,
    kGroup,
    kDevice,
    kPpp,
    kFieldCount
};

struct FieldKey {
    // These are references to the section and key constants, so those constants must outlive any
    // FieldKey.
    const QString& section;
    const QString& stem;
};

// Several fields share a section: type, element count and offset all sit in kSectionTypes.
// WrittenFileSource::read merges such fields into one section entry.
std::array<FieldKey, kFieldCount> fieldKeys() {
    return {{{kSectionNames, kKeyNameStem},
             {kSectionTypes, kKeyTypeStem},
             {kSectionTypes, kKeyElementsStem},
             {kSectionTypes, kKeyOffsetStem},
             {kSectionRights, kKeyRightsStem},
             {kSectionAddresses, kKeyAddressStem},
             {kSectionVariables, kKeyVariableStem},
             {kSectionGroups, kKeyGroupStem},
             {kSectionDeviceNames, kKeyDeviceNameStem},
             {kSectionPpp, kKeyPppStem}}};
}

// Reads keys the way Ini::readKey does, from a document parsed once: any file.
class DocumentSource {
public:
    // Each field's section is resolved to a handle, and its stem encoded, once per document. After
    // that, raw only has to build the key and look it up.
    explicit DocumentSource(std::string_view bytes) {
        document_.parse(bytes);
        const std::array<FieldKey, kFieldCount> keys = fieldKeys();
        for (std::size_t f = 0; f < keys.size(); ++f) {
            fields_[f] =
                Key{document_.findSectionHandle(toolbox::Windows1252::encode(keys[f].section)),
                    toolbox::Windows1252::encode(keys[f].stem)};
        }
    }

    std::optional<std::string_view> count() const {
        return document_.value(toolbox::Windows1252::encode(kSectionTagCount),
                               toolbox::Windows1252::encode(kKeyTagCount));
    }

    // Key stem + index.
    std::optional<std::string_view> raw(Field field, int index) {
        // The key is assembled in the member key_ rather than in a new string, which is why raw is
        // not const. An int needs at most 11 characters, so the 16-byte digits buffer always holds
        // it.
        const Key& key = fields_[field];
        key_ = key.stem;
        char digits[16];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), index).ptr;
        key_.append(digits, end);
        return document_.value(key.section, key_);
    }

private:
    struct Key {
        toolbox::IniDocument::SectionHandle section = toolbox::IniDocument::kNoSection;
        std::string stem;
    };
    toolbox::IniDocument document_;
    std::array<Key, kFieldCount> fields_;
    std::string key_;
};

// A file exactly as the program writes it, read in one pass without an index: the known
// sections once each, nothing but their own keys, each field's indexes rising (so no key twice).
// Anything else is left to DocumentSource; both read the same values from such a file.
class WrittenFileSource {
public:
    static std::optional<WrittenFileSource> read(std::string_view bytes);

    std::optional<std::string_view> count() const { return count_; }

    // A field's values are indexed by record. Indexes skipped in the file leave a default view
    // with a null data pointer, and that view is read as an absent key.
    std::optional<std::string_view> raw(Field field, int index) const {
        const std::vector<std::string_view>& values = values_[field];
        if (static_cast<std::size_t>(index) >= values.size() ||
            values[static_cast<std::size_t>(index)].data() == nullptr) {
            return std::nullopt;
        }
        return values[static_cast<std::size_t>(index)];
    }

private:
    std::optional<std::string_view> count_;
    std::array<std::vector<std::string_view>, kFieldCount> values_;
};

std::optional<WrittenFileSource> WrittenFileSource::read(std::string_view bytes) {
    // Indexes above the largest count a file can give are not the program's.
    constexpr long kMaxIndex = std::numeric_limits<std::int16_t>::max();
    struct Section {
        std::string name;
        std::vector<std::pair<Field, std::string>> stems;
        bool seen = false;
    };
    std::vector<Section> sections;
    // The tag-count section goes first and has no stems. The loop below uses an empty stem list to
    // recognize it.
    sections.push_back(Section{toolbox::Windows1252::encode(kSectionTagCount), {}, false});
    const std::array<FieldKey, kFieldCount> keys = fieldKeys();
    // Fields whose section names are equal are merged into one entry, so the types section carries
    // three stems.
    for (std::size_t f = 0; f < keys.size(); ++f) {
        const std::string name = toolbox::Windows1252::encode(keys[f].section);
        auto it = std::find_if(sections.begin(), sections.end(),
                               [&](const Section& s) { return s.name == name; });
        if (it == sections.end()) {
            it = sections.insert(sections.end(), Section{name, {}, false});
        }
        it->stems.emplace_back(static_cast<Field>(f), toolbox::Windows1252::encode(keys[f].stem));
    }
    const std::string countKey = toolbox::Windows1252::encode(kKeyTagCount);

    WrittenFileSource source;
    const Section* current = nullptr;
    std::size_t pos = 0;
    // Lines end at \n, and a \r before the \n is dropped. Any line that does not fit the written
    // layout returns nullopt. That covers a line too long for IniDocument, a section header that
    // is unclosed, unknown or repeated, a key before any section or without =, and a key that no
    // stem claims. Such a file is then read by DocumentSource instead.
    while (pos < bytes.size()) {
        const std::size_t newline = bytes.find('\n', pos);
        std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
        const std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
        if (newline != std::string_view::npos && end > pos && bytes[end - 1] == '\r') {
            --end;
        }
        const std::string_view line = bytes.substr(pos, end - pos);
        pos = next;
        if (line.empty()) {
            continue;
        }
        if (line.size() > toolbox::IniDocument::kMaxLineLength) {
            return std::nullopt;
        }
        if (line.front() == '[') {
            if (line.back() != ']') {
                return std::nullopt;
            }
            const std::string_view name = line.substr(1, line.size() - 2);
            const auto it = std::find_if(sections.begin(), sections.end(),
                                         [&](const Section& s) { return s.name == name; });
            if (it == sections.end() || it->seen) {
                return std::nullopt;
            }
            it->seen = true;
            current = &*it;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (current == nullptr || equals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = line.substr(0, equals);
        const std::string_view value = toolbox::IniDocument::valueText(line.substr(equals + 1));
        // In the tag-count section only the count key may appear, and only once.
        if (current->stems.empty()) {
            if (name != countKey || source.count_) {
                return std::nullopt;
            }
            source.count_ = value;
            continue;
        }
        bool taken = false;
        // A name matches a stem when it starts with the stem and the rest is a decimal index from
        // 0 to 32767 without a leading zero. A name that fails for one stem is tried against the
        // others, so a stem that is a prefix of another does not block the match. For example, S07
        // matches no stem, and the file goes to DocumentSource.
        for (const auto& [field, stem] : current->stems) {
            if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) {
                continue;
            }
            const std::string_view digits = name.substr(stem.size());
            long index = -1;
            const auto [stop, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), index);
            if (error != std::errc() || stop != digits.data() + digits.size() || index < 0 ||
                index > kMaxIndex || (digits.size() > 1 && digits.front() == '0')) {
                continue;
            }
            std::vector<std::string_view>& values = source.values_[field];
            // Indexes must rise within each field, so S3 after S5, or S5 twice, returns nullopt.
            // Rising indexes can never repeat a key.
            if (static_cast<std::size_t>(index) < values.size()) {
                return std::nullopt; // not rising: could repeat a key
            }
            // Any indexes skipped in between are filled with null views.
            values.resize(static_cast<std::size_t>(index) + 1);
            values.back() = value;
            taken = true;
            break;
        }
        if (!taken) {
            return std::nullopt;
        }
    }
    return source;
}

// Fields as the loader reads them, from either source.
template <class Source> class Fields {
public:
    explicit Fields(Source& source) : source_(source) {}

    // `fallback` holds no trailing blanks, as Ini would remove them. A value equal to the
    // field's previous one shares its text: devices and their addresses repeat on every record.
    QString value(Field field, int index, const QString& fallback) {
        // When the key is absent, fallback is returned as given. The cache keeps, per field, the
        // last bytes and their decoded text. It compares contents, not pointers, so equal values
        // on different lines share one QString.
        const std::optional<std::string_view> value = raw(field, index);
        if (!value) {
            return fallback;
        }
        auto& [bytes, text] = last_[field];
        if (bytes.data() == nullptr || *value != bytes) {
            bytes = *value;
            text = toolbox::Windows1252::decode(*value);
        }
        return text;
    }

    template <typename Int>
    NumberField<Int> number(Field field, int index, const QString& fallback) {
        NumberField<Int> number;
        // Numbers as the program writes them skip the text conversion.
        const std::optional<std::string_view> value = raw(field, index);
        if (value) {
            // convertPlainInteger gives no status for text it does not handle. In that case the
            // value is decoded and converted on the general path, and fallback stands in only for
            // an absent key.
            if (const auto plain = convertPlainInteger(*value, number.value)) {
                number.status = *plain;
                return number;
            }
        }
        number.status =
            convertInteger(value ? toolbox::Windows1252::decode(*value) : fallback, number.value);
        return number;
    }

private:
    // The value's bytes as Ini would read them.
    std::optional<std::string_view> raw(Field field, int index) {
        const std::optional<std::string_view> value = source_.raw(field, index);
        if (!value) {
            return std::nullopt;
        }
        // The value is cut at Ini::kMaxValueLength bytes, as Ini would cut it, before any decoding
        // or comparison.
        return value->substr(0, toolbox::Ini::kMaxValueLength);
    }

    Source& source_;
    std::array<std::pair<std::string_view, QString>, kFieldCount> last_;
};

ProjectFile refuse(ProjectFile::Status status, QString problem) {
    ProjectFile file;
    file.status = status;
    file.problem = std::move(problem);
    return file;
}

template <class Source> ProjectFile parseRecords(Source& source) {
    // An absent count refuses the file, and a negative count refuses it too. A count that is
    // present but not a number, or out of range, gives an Ok file with no records and keeps the
    // count's status, which the check then reports.
    const std::optional<std::string_view> countBytes = source.count();
    if (!countBytes) {
        return refuse(
            ProjectFile::Status::NoTagCount,
            QStringLiteral("manca %1 nella sezione [%2]").arg(kKeyTagCount, kSectionTagCount));
    }
    const QString countText =
        toolbox::Windows1252::decode(countBytes->substr(0, toolbox::Ini::kMaxValueLength));
    ProjectFile file;
    file.status = ProjectFile::Status::Ok;
    file.count.value = 0;
    file.count.status = convertInteger(countText, file.count.value);
    if (file.count.status != Conversion::Ok) {
        file.count.value = 0;
        return file;
    }
    if (file.count.value < 0) {
        return refuse(ProjectFile::Status::NegativeCount,
                      QStringLiteral("%1 negativo: %2").arg(kKeyTagCount).arg(file.count.value));
    }

    Fields<Source> fields(source);
    const QString empty;
    const QString zero = QStringLiteral("0");
    const QString minusOne = QStringLiteral("-1");
    // No reserve: a corrupt file often claims far more entries than it holds.
    for (int i = 0; i < file.count.value; ++i) {
        // The record is added before its name is read, so an empty or missing name leaves an empty
        // record last and ends the list. ProjectCheck relies on that record to report where the
        // load stops.
        ProjectRecord& record = file.records.emplace_back();
        record.name = fields.value(kName, i, empty);
        if (record.name.isEmpty()) {
            break;
        }
        // An absent type falls back to -1. Element count and offset are read only when the type is
        // not a number or is an array type, so an out-of-range type reads neither.
        record.type = fields.template number<std::int32_t>(kType, i, minusOne);
        record.arrayFields =
            record.type.status == Conversion::NotANumber ||
            (record.type.status == Conversion::Ok && isArrayType(record.type.value));
        if (record.arrayFields) {
            record.highest = fields.template number<std::int16_t>(kElements, i, zero);
            record.offset = fields.template number<std::int16_t>(kOffset, i, zero);
        }
        // Rights and group fall back to empty text when their key is absent; ppp, element count
        // and offset fall back to 0.
        record.rights = fields.template number<std::int32_t>(kRights, i, empty);
        record.address = fields.value(kAddress, i, empty);
        record.variable = fields.value(kVariable, i, empty);
        record.group = fields.template number<std::int16_t>(kGroup, i, empty);
        record.device = fields.value(kDevice, i, empty);
        record.ppp = fields.template number<std::int16_t>(kPpp, i, zero);
    }
    return file;
}

} // namespace

// Files of zero bytes, and files over the limit, are decided before any parse. Only Reading::Any
// tries the written layout; any other reading goes straight to DocumentSource.
ProjectFile parseProjectFile(std::string_view bytes, Reading reading) {
    if (bytes.empty()) {
        return ProjectFile{}; // nothing to lose: an empty project, as for a missing file
    }
    if (bytes.size() > static_cast<std::uint64_t>(ProjectFile::kMaxSize)) {
        return refuse(ProjectFile::Status::TooLarge,
                      QStringLiteral("file di %1 byte, oltre il limite").arg(bytes.size()));
    }
    if (reading == Reading::Any) {
        if (std::optional<WrittenFileSource> written = WrittenFileSource::read(bytes)) {
            return parseRecords(*written);
        }
    }
    DocumentSource document(bytes);
    return parseRecords(document);
}

// True when the bytes are exactly in the layout the program writes, as WrittenFileSource::read
// accepts it.
bool isWrittenLayout(std::string_view bytes) {
    return WrittenFileSource::read(bytes).has_value();
}

// A missing path gives an empty project, as empty bytes do. bytesRead is filled only when the file
// was actually read, and only after parsing.
ProjectFile readProjectFile(const QString& path, QByteArray* bytesRead) {
    const QFileInfo info(path);
    if (!info.exists()) {
        return ProjectFile{};
    }
    if (info.size() > ProjectFile::kMaxSize) {
        return refuse(ProjectFile::Status::TooLarge,
                      QStringLiteral("file di %1 byte, oltre il limite").arg(info.size()));
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        return refuse(ProjectFile::Status::Unreadable,
                      QStringLiteral("file illeggibile: %1").arg(file.errorString()));
    }
    // The file may have grown since it was looked at: one byte more than allowed tells. The
    // buffer is sized by the file, not by the limit, so small projects cost no 64 MiB buffer.
    const QByteArray bytes = file.read(std::min<qint64>(file.size(), ProjectFile::kMaxSize) + 1);
    if (file.error() != QFileDevice::NoError) {
        return refuse(ProjectFile::Status::Unreadable,
                      QStringLiteral("file illeggibile: %1").arg(file.errorString()));
    }
    // The read asks for one byte more than the capped size, so growth past the limit is caught.
    // For example, a file that grew to kMaxSize+10 bytes after the size check yields kMaxSize+1
    // bytes, and parseProjectFile refuses that as too large.
    ProjectFile parsed = parseProjectFile(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (bytesRead != nullptr) {
        *bytesRead = bytes;
    }
    return parsed;
}

} // namespace opckvrn
