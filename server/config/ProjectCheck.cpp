/*
 * Turns a project file into a list of problems, each tied to a line, by running the loader's own
 * reader and then checking the records it produced. Lines parses the same bytes a second time only
 * to find where each key sits, so every problem can name a line. Checker is used once per call:
 * run walks the records and collects problems through add, and done sorts them and moves them out.
 * Names are compared case-folded against the system tags and against earlier records. Device
 * addresses go through the caller's AddressCheck once per distinct address.
 */
#include "server/config/ProjectCheck.h"

#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/SettingsKeys.h"
#include "server/core/SystemTags.h"
#include "toolbox/IniDocument.h"
#include "toolbox/Windows1252.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <limits>
#include <optional>

namespace opckvrn {

namespace {

// Finds where the keys the reader used sit in the text.
class Lines {
public:
    explicit Lines(std::string_view bytes) { document_.parse(bytes); }

    // A negative index asks for the stem alone, as the tag count key is stored; otherwise the
    // index is appended in decimal, so a stem S and index 12 give the key S12. Section and key are
    // encoded to Windows-1252 to match the file's bytes, and the result is empty when the key is
    // not in the document.
    std::optional<std::uint64_t> of(const QString& section, const QString& stem, int index) const {
        const std::string key =
            toolbox::Windows1252::encode(index < 0 ? stem : stem + QString::number(index));
        return document_.lineOf(toolbox::Windows1252::encode(section), key);
    }
    // Gives the key's raw text, decoded from Windows-1252, for quoting in messages; it is empty
    // when the key is absent.
    QString text(const QString& section, const QString& stem, int index) const {
        const std::string key =
            toolbox::Windows1252::encode(index < 0 ? stem : stem + QString::number(index));
        const auto value = document_.value(toolbox::Windows1252::encode(section), key);
        return value ? toolbox::Windows1252::decode(*value) : QString();
    }

private:
    toolbox::IniDocument document_;
};

class Checker {
public:
    Checker(std::string_view bytes, const AddressCheck& checkAddress)
        : lines_(bytes), checkAddress_(checkAddress) {}

    std::vector<ProjectProblem> run(const ProjectFile& file) {
        if (file.refused()) {
            const auto line = lines_.of(kSectionTagCount, kKeyTagCount, -1);
            add(line.value_or(0), QStringLiteral("refused: %1").arg(file.problem), true);
            return done();
        }
        const std::uint64_t countLine = lines_.of(kSectionTagCount, kKeyTagCount, -1).value_or(0);
        if (file.count.status != Conversion::Ok) {
            add(countLine,
                QStringLiteral("%1 is %2: \"%3\"")
                    .arg(kKeyTagCount, describe(file.count.status),
                         lines_.text(kSectionTagCount, kKeyTagCount, -1)),
                true);
            return done();
        }
        // Names taken before the project's: the system tags.
        QHash<QString, std::uint64_t> names;
        names.insert(kTagComputerUser.toCaseFolded(), 0);
        names.insert(kTagCPU.toCaseFolded(), 0);
        long long created = names.size();
        bool capacityTold = false;
        for (std::size_t i = 0; i < file.records.size(); ++i) {
            const ProjectRecord& record = file.records[i];
            const int index = static_cast<int>(i);
            // The reader stops at the first empty name and leaves that empty record last. This
            // refusal therefore ends the walk, and it sits on the count's line because the missing
            // name key has no line.
            if (record.name.isEmpty()) {
                add(countLine,
                    QStringLiteral("%1 says %2 variables, but %3%4 is missing or "
                                   "empty: the load stops there")
                        .arg(kKeyTagCount)
                        .arg(file.count.value)
                        .arg(kKeyNameStem)
                        .arg(index),
                    true);
                break;
            }
            const std::uint64_t nameLine =
                lines_.of(kSectionNames, kKeyNameStem, index).value_or(0);
            // Names are case-folded, so names that differ only in case are duplicates. The first
            // occurrence keeps its line, and the message quotes that line.
            const auto [seen, fresh] = tryInsert(names, record.name.toCaseFolded(), nameLine);
            if (!fresh) {
                add(nameLine,
                    seen == 0
                        ? QStringLiteral("\"%1\" is the name of a system tag").arg(record.name)
                        : QStringLiteral("\"%1\" is already used on line %2")
                              .arg(record.name)
                              .arg(seen));
            }
            checkRecord(record, index, nameLine);
            // Only fresh names count toward the capacity, and only the first overflow is reported.
            // With the 2 system tags, created passes CapacitaTag at the distinct variable name
            // number CapacitaTag-1, and that record is the one named.
            if (fresh && ++created > CapacitaTag && !capacityTold) {
                capacityTold = true;
                add(nameLine,
                    QStringLiteral("more than %1 tags with the system tags: \"%2\" and "
                                   "the variables after it get no item")
                        .arg(CapacitaTag)
                        .arg(record.name),
                    true);
            }
        }
        return done();
    }

private:
    static QString describe(Conversion status) {
        return status == Conversion::Overflow ? QStringLiteral("out of range")
                                              : QStringLiteral("not a number");
    }

    // When the key is already present, returns the stored line and false; otherwise stores the key
    // with the given line and returns that line and true.
    static std::pair<std::uint64_t, bool> tryInsert(QHash<QString, std::uint64_t>& names,
                                                    const QString& key, std::uint64_t line) {
        const auto found = names.constFind(key);
        if (found != names.constEnd()) {
            return {*found, false};
        }
        names.insert(key, line);
        return {line, true};
    }

    template <typename Int>
    void checkNumber(const NumberField<Int>& field, const QString& section, const QString& stem,
                     int index, std::uint64_t nameLine, bool required) {
        // A field the reader converted needs no report. A key that has a line is reported there,
        // with its text. An absent key is reported only when the field is required, at the name's
        // line, since it has no line of its own.
        if (field.status == Conversion::Ok) {
            return;
        }
        const auto line = lines_.of(section, stem, index);
        if (!line) {
            if (required) {
                add(nameLine,
                    QStringLiteral("missing key %1%2 in [%3]").arg(stem).arg(index).arg(section));
            }
            return;
        }
        add(*line, QStringLiteral("%1%2 is %3: \"%4\"")
                       .arg(stem)
                       .arg(index)
                       .arg(describe(field.status), lines_.text(section, stem, index)));
    }

    void checkRecord(const ProjectRecord& record, int index, std::uint64_t nameLine) {
        // A missing type key refuses the file, because the load stops there. A type that is
        // present but not a valid number goes through checkNumber. A numeric code that typeName
        // does not know is reported without refusing.
        const auto typeLine = lines_.of(kSectionTypes, kKeyTypeStem, index);
        if (!typeLine) {
            add(nameLine,
                QStringLiteral("missing key %1%2 in [%3]: the load stops there")
                    .arg(kKeyTypeStem)
                    .arg(index)
                    .arg(kSectionTypes),
                true);
        } else if (record.type.status != Conversion::Ok) {
            checkNumber(record.type, kSectionTypes, kKeyTypeStem, index, nameLine, true);
        } else if (typeName(record.type.value).isEmpty()) {
            add(*typeLine, QStringLiteral("unknown type code %1 for \"%2\"")
                               .arg(record.type.value)
                               .arg(record.name));
        }
        // Element count and offset are checked only when the reader read them, which is for array
        // types or for a type that is not a number.
        if (record.arrayFields) {
            checkNumber(record.highest, kSectionTypes, kKeyElementsStem, index, nameLine, false);
            // A highest index equal to the int16 maximum, 32767, is reported as out of range even
            // though it converted.
            if (record.highest.status == Conversion::Ok &&
                record.highest.value == std::numeric_limits<std::int16_t>::max()) {
                add(lines_.of(kSectionTypes, kKeyElementsStem, index).value_or(nameLine),
                    QStringLiteral("%1%2 is out of range: %3")
                        .arg(kKeyElementsStem)
                        .arg(index)
                        .arg(record.highest.value));
            }
            checkNumber(record.offset, kSectionTypes, kKeyOffsetStem, index, nameLine, false);
        }
        checkNumber(record.rights, kSectionRights, kKeyRightsStem, index, nameLine, true);
        checkNumber(record.group, kSectionGroups, kKeyGroupStem, index, nameLine, true);
        checkNumber(record.ppp, kSectionPpp, kKeyPppStem, index, nameLine, false);
        // This check is skipped when no AddressCheck was given. Results are cached per address
        // string, so an address shared by many records is checked once; an empty result means the
        // address is fine.
        if (!record.address.isEmpty() && checkAddress_) {
            auto found = addresses_.constFind(record.address);
            if (found == addresses_.constEnd()) {
                found = addresses_.insert(record.address, checkAddress_(record.address));
            }
            if (!found->isEmpty()) {
                add(lines_.of(kSectionAddresses, kKeyAddressStem, index).value_or(nameLine),
                    QStringLiteral("bad device address \"%1\": %2").arg(record.address, *found));
            }
        }
    }

    void add(std::uint64_t line, QString text, bool refuses = false) {
        problems_.push_back(ProjectProblem{line, std::move(text), refuses});
    }

    std::vector<ProjectProblem> done() {
        std::stable_sort(
            problems_.begin(), problems_.end(),
            [](const ProjectProblem& a, const ProjectProblem& b) { return a.line < b.line; });
        return std::move(problems_);
    }

    Lines lines_;
    // The AddressCheck is held by reference, so the Checker must not outlive it. Both entry points
    // use the Checker only within the call.
    const AddressCheck& checkAddress_;
    QHash<QString, QString> addresses_;
    std::vector<ProjectProblem> problems_;
};

} // namespace

std::vector<ProjectProblem> checkProjectBytes(std::string_view bytes,
                                              const AddressCheck& checkAddress) {
    return Checker(bytes, checkAddress).run(parseProjectFile(bytes));
}

std::vector<ProjectProblem> checkProjectFile(const QString& path,
                                             const AddressCheck& checkAddress) {
    // A missing file is a refusing problem here, even though the reader reads a missing file as an
    // empty project.
    if (!QFileInfo::exists(path)) {
        return {ProjectProblem{0, QStringLiteral("no such file"), true}};
    }
    QByteArray bytes;
    // The checker looks for lines in the same bytes the reader parsed. When the reader refuses
    // before reading anything, bytes stays empty and every line falls back to 0.
    const ProjectFile file = readProjectFile(path, &bytes);
    return Checker(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                   checkAddress)
        .run(file);
}

} // namespace opckvrn
