/*
 * Checks and corrects the fields of the dialog that defines one variable by hand, and then creates
 * that variable. The field helpers map the fixed type list to type codes, clamp element counts and
 * offsets, and compute byte counts for the dialog. defineManualVariable validates the fields and
 * takes the device name from the first tag already on the same address, or else asks the operator
 * for it. It then builds the device-side name with manualDeviceVariable, adds and publishes the
 * tag, and saves and reloads the project while communication is paused.
 */
#include "server/config/ManualVariable.h"

#include "server/config/ProjectCommands.h"
#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "toolbox/Variant.h"

namespace opckvrn {

namespace {

struct TypeEntry {
    const char* name;
    std::int32_t code;
};

// The order of this table is the order of the dialog's type list; the names are the exact texts
// the dialog shows.
constexpr TypeEntry kTypes[] = {
    {"Bool", TypeCode::Bool},
    {"I4", TypeCode::I4},
    {"R4", TypeCode::R4},
    {"Data", TypeCode::Date},
    {"Stringa", TypeCode::String},
    {"Array Int", TypeCode::ArrayInt},
    {"Array Long", TypeCode::ArrayLong},
    {"ISAfloat", TypeCode::ISAfloat},
    {"Array Float", TypeCode::ArrayFloat},
};

// nullopt when the text is not a number.
std::optional<double> numberOf(const QString& text) {
    return toolbox::Variant(text).toDouble();
}

// The whole number a count or offset field stands for, rounded as the tag takes it (halves to
// even); 0 for a text that is no 16-bit number. The name, the byte count and the tag all use it.
std::int16_t int16Of(const QString& text) {
    std::int16_t out = 0;
    convertInteger(text, out);
    return out;
}

void warn(const QString& text, const QString& title) {
    currentState().op().messageBox(text, title, MessageIcon::Warning, MessageButtons::Ok);
}

} // namespace

// Exact, case-sensitive match, so "r/w" gives 0.
std::int32_t rightsCode(const QString& text) {
    return text == QLatin1String("R/W") ? 1 : 0;
}

// For example, "Z5" and "Z12" are true, while "Z", "ZA" and "z5" are false.
bool isArrayKvrn(const QString& address) {
    return address.size() >= 2 && address[0] == QLatin1Char('Z') &&
           address[1] >= QLatin1Char('0') && address[1] <= QLatin1Char('9');
}

// Built once on the first call, in table order.
const QStringList& manualTypeNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const TypeEntry& t : kTypes) {
            out << QString::fromLatin1(t.name);
        }
        return out;
    }();
    return names;
}

std::optional<std::int32_t> manualTypeCode(const QString& typeName) {
    for (const TypeEntry& t : kTypes) {
        if (typeName == QLatin1String(t.name)) {
            return t.code;
        }
    }
    return std::nullopt;
}

// An unknown type name is not an array type.
bool isManualArrayType(const QString& typeName) {
    const std::optional<std::int32_t> code = manualTypeCode(typeName);
    return code && isArrayType(*code);
}

int manualElementSize(const QString& typeName) {
    return typeName == QLatin1String("Array Long") || typeName == QLatin1String("Array Float") ? 4
                                                                                               : 2;
}

// The default comes first even when it is empty or also used in the project; empty addresses and
// repeated ones are skipped, in project order.
QStringList manualAddressList(const QString& defaultAddress) {
    QStringList out{defaultAddress};
    allTags().forEach([&](const OPCTag& tag) {
        if (!tag.deviceAddress.isEmpty() && !out.contains(tag.deviceAddress)) {
            out << tag.deviceAddress;
        }
    });
    return out;
}

// A non-numeric text becomes "0" and anything above 1000 becomes "1000"; other texts, fractional
// or negative ones included, stay as typed until the field is left.
QString elementCountWhileTyping(const QString& text) {
    const std::optional<double> n = numberOf(text);
    if (!n) {
        return QStringLiteral("0");
    }
    return *n > 1000 ? QStringLiteral("1000") : text;
}

// Checked in order: above 1000 gives "1000", zero or below gives "1", and a text that is no 16-bit
// integer, such as "abc", gives "2" with the focus kept.
FieldCorrection elementCountOnLeave(const QString& text) {
    const std::optional<double> n = numberOf(text);
    if (n && *n > 1000) {
        return {QStringLiteral("1000"), false};
    }
    if (n && *n <= 0) {
        return {QStringLiteral("1"), false};
    }
    std::int16_t value = 0;
    if (convertInteger(text, value) != Conversion::Ok) {
        return {QStringLiteral("2"), true};
    }
    // "1.7" shows as the 2 elements the variable will have.
    return {QString::number(value), false};
}

// The limit is 4 times the element count: with "3" elements an offset of "12" stays and "13"
// becomes "0"; if the element count is not numeric, only 0 is allowed.
QString offsetOnLeave(const QString& offset, const QString& elements) {
    const std::optional<double> n = numberOf(offset);
    const double limit = 4.0 * numberOf(elements).value_or(0);
    if (!n || *n < 0 || *n > limit) {
        return QStringLiteral("0");
    }
    return QString::number(int16Of(offset));
}

// Computed in int, so 1000 elements of 4 bytes fit; "Array Long" with "3" elements gives 12.
QString byteCountText(const QString& typeName, const QString& elements) {
    return Testo(Text::ByteCountCaption) + QLatin1Char(' ') +
           QString::number(int{int16Of(elements)} * manualElementSize(typeName));
}

// Array Int takes one word per element, while Array Long and Array Float take two; "Z5" with 3
// Array Int elements and offset 8 gives 6 bytes plus 8, which is "Z5A14".
QString manualDeviceVariable(const ManualDefinition& fields) {
    const std::optional<std::int32_t> code = manualTypeCode(fields.type);
    if (!code || !isArrayType(*code) || !isArrayKvrn(fields.address)) {
        return fields.address;
    }
    const int count = int16Of(fields.elements);
    const int words = *code == TypeCode::ArrayInt ? count : 2 * count;
    return fields.address + QLatin1Char('A') + QString::number(words * 2 + int16Of(fields.offset));
}

bool defineManualVariable(const ManualDefinition& fields) {
    ServerState& state = currentState();
    // The name and the variable address are checked first, then the type and the device address.
    if (fields.address.isEmpty() || fields.name.isEmpty()) {
        warn(Testo(Text::VariableNameOrAddressMissing), Testo(Text::ConfigurationErrorTitle));
        return false;
    }
    const std::optional<std::int32_t> code = manualTypeCode(fields.type);
    if (!code || fields.ip.isEmpty()) {
        warn(Testo(Text::TypeOrDeviceAddressMissing), Testo(Text::ConfigurationErrorTitle));
        return false;
    }
    QString deviceName;
    bool known = false;
    // The first tag on the same device address gives the device name, so a known address is never
    // asked for a name.
    for (const TagPtr& tag : state.allTags().all()) {
        if (tag->deviceAddress == fields.ip) {
            deviceName = tag->deviceName;
            known = true;
            break;
        }
    }
    if (!known) {
        // A cancelled or empty answer returns false without a message.
        const std::optional<QString> answer = state.op().inputBox(
            Testo(Text::NewDeviceNamePrompt), Testo(Text::NewDeviceNameTitle), QString());
        if (!answer || answer->isEmpty()) {
            return false;
        }
        deviceName = *answer;
    }
    // This check comes after the name prompt, so an address field holding only separators and
    // spaces is refused after a new device name was asked for.
    if (fields.ip == QLatin1String("   .   .   .   ")) {
        warn(QStringLiteral("Indirizzo IP non valido"), QStringLiteral("Errore imissione"));
        return false;
    }
    // Built from the fields each time, never written back: pressing OK again after a refusal
    // gives the same name, not one with a second length suffix.
    const QString variable = manualDeviceVariable(fields);
    const QString id = deviceName + QLatin1Char('.') + variable;
    // A name already in the project is refused before anything is added.
    if (state.allTags().check(id)) {
        warn(Testo(Text::VariableAlreadyDefined), Testo(Text::ConfigurationErrorTitle));
        return false;
    }
    const std::int16_t group = int16Of(fields.group);
    const TagPtr tag = state.allTags().add({
        .name = id,
        .type = *code,
        .elements = int16Of(fields.elements),
        .description = Testo(Text::CreatedByUser),
        .accessRights = rightsCode(fields.rights),
        .address = fields.ip,
        .variable = variable,
        .group = group,
        .deviceName = deviceName,
        .arrayOffset = int16Of(fields.offset),
    });
    createServerTags(tag);
    refreshView(id, QString());
    qCDebug(lcConfig) << "variable defined by hand:" << id;
    // Communication is paused while the project is saved and reloaded, then a restart is requested
    // and communication resumes.
    state.communicationActive = false;
    saveAndReload();
    state.restartRequested = true;
    state.communicationActive = true;
    return true;
}

} // namespace opckvrn
