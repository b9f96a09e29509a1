/*
 * Reads a device's variable catalogue into records and creates a tag for each entry the project
 * lacks. parseCatalogue walks the lines as a small state machine: it waits for the count line,
 * then cycles through the variable, length and type keys of the current entry index. readCatalogue
 * feeds it the file's bytes. importCatalogue maps each record's type name to a type code and
 * element count, and adds the tag through addImportedTag, which counts entries left out at
 * capacity so that reportCapacity shows them in one message. It then reports the overall status to
 * the view, the operator or the event log.
 */
#include "server/config/CatalogueImport.h"

#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "toolbox/LineBreaks.h"
#include "toolbox/Variant.h"
#include "toolbox/Windows1252.h"

#include <QFile>

#include <limits>
#include <string>

namespace opckvrn {

namespace {

QString decode(std::string_view bytes) {
    return toolbox::Windows1252::decode(bytes);
}

// The value of a key line: everything after the first "=", unchanged; the whole line without one.
std::string_view valueOf(std::string_view line) {
    const std::size_t at = line.find('=');
    return at == std::string_view::npos ? line : line.substr(at + 1);
}

// Called only with a failed conversion; every failure other than Overflow is reported as a type
// mismatch.
QString conversionProblem(Conversion status) {
    return status == Conversion::Overflow ? QStringLiteral("Overflow")
                                          : QStringLiteral("Tipo non corrispondente");
}

} // namespace

// Input over kMaxSize is refused before any line is read, which is how the extra byte read by
// readCatalogue turns into Error.
Catalogue parseCatalogue(std::string_view bytes) {
    Catalogue out;
    if (static_cast<qint64>(bytes.size()) > Catalogue::kMaxSize) {
        out.status = Catalogue::Status::Error;
        out.problem = QStringLiteral("File oltre %1 byte").arg(Catalogue::kMaxSize);
        return out;
    }
    enum class Awaited { CountLine, VariableLine, LengthLine, TypeLine };
    Awaited state = Awaited::CountLine;
    // Counts the completed entries and is also the index whose keys are awaited; at the end it is
    // compared with the declared count.
    int i = 0;
    std::string variableKey;
    std::string lengthKey;
    std::string typeKey;
    // Builds the three keys of one entry index, for example 3 gives "Variable3", "DataLength3" and
    // "DataType3"; lines match them as substrings anywhere in the line.
    const auto keysFor = [&](int index) {
        const std::string n = std::to_string(index);
        variableKey = "Variable" + n;
        lengthKey = "DataLength" + n;
        typeKey = "DataType" + n;
    };
    keysFor(0);
    CatalogueRecord current;
    // Marks the catalogue as Error and returns it with the records completed so far, so a caller
    // still sees what was read.
    const auto fail = [&](QString problem) {
        out.status = Catalogue::Status::Error;
        out.problem = std::move(problem);
        return out;
    };

    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // CR LF, LF or CR end a line.
        std::size_t end = toolbox::findLineBreak(bytes, pos);
        // A last line with no line break runs to the end of the bytes.
        const std::size_t lineEnd = end == std::string_view::npos ? bytes.size() : end;
        const std::string_view line = bytes.substr(pos, lineEnd - pos);
        if (end == std::string_view::npos) {
            pos = bytes.size();
        } else {
            // CR LF is stepped over as a single break, so it does not yield an extra empty line; a
            // lone CR or LF advances by one byte.
            pos = end +
                  (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
        }
        // The length limit applies to every line, including those skipped while a key is awaited.
        if (line.size() > static_cast<std::size_t>(Catalogue::kMaxLine)) {
            return fail(QStringLiteral("Riga oltre %1 caratteri").arg(Catalogue::kMaxLine));
        }
        switch (state) {
        case Awaited::CountLine: {
            // Lines before the count line are ignored; the key may appear anywhere in the line.
            if (line.find("Variables=") == std::string_view::npos) {
                break;
            }
            // The number starts at the 11th character, as if the line began with the key.
            const std::string_view rest = line.size() > 10 ? line.substr(10) : std::string_view();
            // Only the first six characters are tested for being numeric; a failed test ends
            // parsing at once with no records.
            const QString six = decode(rest.substr(0, 6));
            if (!toolbox::Variant(six).toDouble()) {
                out.status = Catalogue::Status::CountNotNumeric;
                return out;
            }
            // The whole rest of the line is converted to a 16-bit count, and an overflow or
            // mismatch becomes Error.
            const Conversion status = convertInteger(decode(rest), out.declared);
            if (status != Conversion::Ok) {
                return fail(conversionProblem(status));
            }
            state = Awaited::VariableLine;
            break;
        }
        case Awaited::VariableLine:
            // Lines that lack the awaited key are skipped, so unrelated lines may sit between an
            // entry's three lines.
            if (line.find(variableKey) != std::string_view::npos) {
                current.name = decode(valueOf(line));
                state = Awaited::LengthLine;
            }
            break;
        case Awaited::LengthLine:
            if (line.find(lengthKey) != std::string_view::npos) {
                // A length that is no 16-bit integer ends parsing with the records completed so
                // far.
                const Conversion status = convertInteger(decode(valueOf(line)), current.length);
                if (status != Conversion::Ok) {
                    return fail(conversionProblem(status));
                }
                state = Awaited::TypeLine;
            }
            break;
        case Awaited::TypeLine:
            if (line.find(typeKey) != std::string_view::npos) {
                current.typeName = decode(valueOf(line));
                // A record is kept only after its type line, so an entry cut off before its type
                // line is dropped.
                out.records.push_back(std::move(current));
                current = CatalogueRecord();
                // The entry index is a 16-bit count.
                if (i == std::numeric_limits<std::int16_t>::max()) {
                    // The record just pushed stays in records, so the error comes with 32768
                    // entries read.
                    return fail(QStringLiteral("Overflow"));
                }
                keysFor(++i);
                state = Awaited::VariableLine;
            }
            break;
        }
    }
    // A file without a count line ends Complete with no records, because both the declared count
    // and i stay 0.
    if (out.declared != i) {
        out.status = Catalogue::Status::CountMismatch;
    }
    return out;
}

// Missing is only for a path with no file; a file that exists but cannot be opened gives Error
// with Qt's error text.
Catalogue readCatalogue(const QString& path) {
    Catalogue out;
    QFile file(path);
    if (!file.exists()) {
        out.status = Catalogue::Status::Missing;
        return out;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        out.status = Catalogue::Status::Error;
        out.problem = file.errorString();
        return out;
    }
    // One byte more than allowed tells a file that is too large.
    const QByteArray bytes = file.read(Catalogue::kMaxSize + 1);
    return parseCatalogue(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Names match exactly, letter case included; "BCD", "Signed" and "Unsigned" all give I2, while
// "Array" and "ArrayInt" give ArrayInt.
std::int32_t catalogueTypeCode(const QString& typeName) {
    struct Name {
        const char* name;
        std::int32_t code;
    };
    static constexpr Name kNames[] = {
        {"BCD", TypeCode::I2},
        {"Signed", TypeCode::I2},
        {"Unsigned", TypeCode::I2},
        {"Long", TypeCode::I4},
        {"Float", TypeCode::R4},
        {"ISaFLOAT", TypeCode::ISAfloat},
        {"ISaGRAF", TypeCode::I4},
        {"Bit", TypeCode::Bool},
        {"Array", TypeCode::ArrayInt},
        {"ArrayInt", TypeCode::ArrayInt},
        {"ArrayLong", TypeCode::ArrayLong},
        {"ArrayFloat", TypeCode::ArrayFloat},
    };
    for (const Name& n : kNames) {
        if (typeName == QLatin1String(n.name)) {
            return n.code;
        }
    }
    // An unknown name is logged to the debug log and the event log, and is then taken as I4.
    qCDebug(lcConfig) << "catalogue: unknown type name" << typeName << "taken as Long";
    writeEventLog(QStringLiteral("Errore 12307"), kLogError);
    return TypeCode::I4;
}

// Divides the byte length by the element size and rounds halves to even: ArrayLong with 10 bytes
// gives 2.5, which becomes 2, while 14 bytes gives 3.5, which becomes 4.
std::optional<std::int16_t> catalogueElements(const QString& typeName, std::int16_t length) {
    int size = 0;
    if (typeName == QLatin1String("Array") || typeName == QLatin1String("ArrayInt")) {
        size = 2;
    } else if (typeName == QLatin1String("ArrayLong") || typeName == QLatin1String("ArrayFloat")) {
        size = 4;
    } else {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(toolbox::roundHalfEven(static_cast<double>(length) / size));
}

namespace {

// Keeping Full apart from Refused lets callers count only the entries lost to capacity.
enum class Added { Yes, Full, Refused };

Added addTag(const QString& id, std::int32_t code, std::int16_t elements,
             const QString& description, std::int32_t rights, const QString& address,
             const QString& variable, std::int16_t group, const QString& deviceName,
             std::int16_t offset, std::int16_t ppp) {
    OPCTags& tags = allTags();
    // Capacity is checked before adding, so a full collection is never asked to add.
    if (tags.count() >= CapacitaTag) {
        return Added::Full;
    }
    const TagPtr tag = tags.add({
        .name = id,
        .type = code,
        .elements = elements,
        .description = description,
        .accessRights = rights,
        .address = address,
        .variable = variable,
        .group = group,
        .deviceName = deviceName,
        .arrayOffset = offset,
        .ppp = ppp,
    });
    // A null tag means the collection refused it; server tags are created only for a tag that was
    // added.
    if (!tag) {
        return Added::Refused;
    }
    createServerTags(tag);
    return Added::Yes;
}

} // namespace

bool addImportedTag(const QString& id, std::int32_t code, std::int16_t elements,
                    const QString& description, std::int32_t rights, const QString& address,
                    const QString& variable, std::int16_t group, const QString& deviceName,
                    std::int16_t offset, std::int16_t ppp, long long& leftOut) {
    // Only Full increments leftOut; a caller tells a refusal apart by seeing false with leftOut
    // unchanged.
    switch (addTag(id, code, elements, description, rights, address, variable, group, deviceName,
                   offset, ppp)) {
    case Added::Yes:
        return true;
    case Added::Full:
        ++leftOut;
        return false;
    case Added::Refused:
        return false;
    }
    return false;
}

// Does nothing at zero; otherwise shows one warning box and writes one event-log line, each with
// the count appended, for example " (5)".
void reportCapacity(long long leftOut) {
    if (leftOut == 0) {
        return;
    }
    qCWarning(lcConfig) << "import beyond capacity:" << leftOut << "variables not created";
    currentState().op().messageBox(
        Testo(Text::VariableCapacityReached) + QStringLiteral(" (%1)").arg(leftOut),
        Testo(Text::ServerErrorTitle), MessageIcon::Warning, MessageButtons::Ok);
    writeEventLog(fixedText(Text::VariableCapacityReached) + QStringLiteral(" (%1)").arg(leftOut),
                  kLogError);
}

std::int16_t importCatalogue(const QString& path, const QString& address, const QString& deviceName,
                             CatalogueImportCount* count) {
    ServerState& state = currentState();
    const auto message = [&](Text text) {
        state.op().messageBox(Testo(text), QString(), MessageIcon::None, MessageButtons::Ok);
    };
    const Catalogue catalogue = readCatalogue(path);
    // A missing file is reported and the function returns before any tag is touched; count then
    // carries Missing alone.
    if (catalogue.status == Catalogue::Status::Missing) {
        qCDebug(lcConfig) << "catalogue missing:" << path;
        message(Text::ChooseImportFileOrCancel);
        if (count) {
            *count = {.status = catalogue.status};
        }
        return 0;
    }
    OPCTags& tags = state.allTags();
    int created = 0;
    long long leftOut = 0;
    // The status and problem start from the parse, and the records read before a parse error or
    // count mismatch are still imported.
    QString problem = catalogue.problem;
    Catalogue::Status status = catalogue.status;
    for (const CatalogueRecord& record : catalogue.records) {
        // Tag ids are the device name, a dot and the catalogue name, for example "PLC1.Temp".
        const QString id = deviceName + QLatin1Char('.') + record.name;
        // Entries already in the project are not created again, but they are still refreshed
        // below.
        if (!tags.check(id)) {
            const std::int32_t code = catalogueTypeCode(record.typeName);
            const std::int16_t elements =
                catalogueElements(record.typeName, record.length).value_or(0);
            // A false result with leftOut unchanged means the collection refused the name, which
            // stops the import with Error naming the id.
            const long long fullBefore = leftOut;
            // The device address doubles as the description, with rights 1, group 1, offset 0 and
            // no PPP.
            if (addImportedTag(id, code, elements, address, 1, address, record.name, 1, deviceName,
                               0, 0, leftOut)) {
                ++created;
            } else if (leftOut == fullBefore) {
                status = Catalogue::Status::Error;
                problem = QStringLiteral("Nome Tag non valido: ") + id;
                break;
            }
        }
        // Runs for both newly created and already present tags, so the view shows every catalogue
        // entry in the project.
        if (tags.check(id)) {
            refreshView(id, QString());
        }
    }
    // One capacity message after the loop, instead of one for each entry.
    reportCapacity(leftOut);
    if (count) {
        *count = {.status = status, .created = created, .leftOut = leftOut};
    }
    qCDebug(lcConfig) << "catalogue" << path << "for" << deviceName << address << ":" << created
                      << "variables created of" << catalogue.records.size();
    // Complete puts the count of created tags in the status bar; count problems show a message
    // box; errors go to the debug log and the event log with the problem text.
    switch (status) {
    case Catalogue::Status::Complete:
        state.view().setStatusText(Testo(Text::CreatedVariablesCount) + QString::number(created));
        break;
    case Catalogue::Status::CountNotNumeric:
        message(Text::ConfigurationFileError);
        break;
    case Catalogue::Status::CountMismatch:
        message(Text::VariableCountMismatch);
        break;
    case Catalogue::Status::Error:
    case Catalogue::Status::Missing:
        qCWarning(lcConfig) << "catalogue" << path << "not read whole:" << problem;
        writeEventLog(QStringLiteral("Errore 12307") + problem, kLogError);
        break;
    }
    return 0;
}

} // namespace opckvrn
