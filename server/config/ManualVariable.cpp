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

std::optional<double> numberOf(const QString& text) {
    return toolbox::Variant(text).toDouble();
}

// The whole number a count or offset field stands for, rounded as the tag takes it (halves to
// even); 0 for a text that is no 16-bit number. The name, the byte count and the tag all use it.
std::int16_t int16Of(const QString& text) {
    std::int16_t out = 0;
    ConvertInteger(text, out);
    return out;
}

void warn(const QString& text, const QString& title) {
    CurrentState().op().messageBox(text, title, MessageIcon::Warning, MessageButtons::Ok);
}

} // namespace

std::int32_t Diritto(const QString& text) {
    return text == QLatin1String("R/W") ? 1 : 0;
}

bool IsArrayKvrn(const QString& address) {
    return address.size() >= 2 && address[0] == QLatin1Char('Z') &&
           address[1] >= QLatin1Char('0') && address[1] <= QLatin1Char('9');
}

const QStringList& ManualTypeNames() {
    static const QStringList names = [] {
        QStringList out;
        for (const TypeEntry& t : kTypes) {
            out << QString::fromLatin1(t.name);
        }
        return out;
    }();
    return names;
}

std::optional<std::int32_t> ManualTypeCode(const QString& typeName) {
    for (const TypeEntry& t : kTypes) {
        if (typeName == QLatin1String(t.name)) {
            return t.code;
        }
    }
    return std::nullopt;
}

bool IsManualArrayType(const QString& typeName) {
    const std::optional<std::int32_t> code = ManualTypeCode(typeName);
    return code && IsArrayType(*code);
}

int ManualElementSize(const QString& typeName) {
    return typeName == QLatin1String("Array Long") || typeName == QLatin1String("Array Float") ? 4
                                                                                               : 2;
}

QStringList ManualAddressList(const QString& defaultAddress) {
    QStringList out{defaultAddress};
    Tags().forEach([&](const OPCTag& tag) {
        if (!tag.Dispositivo.isEmpty() && !out.contains(tag.Dispositivo)) {
            out << tag.Dispositivo;
        }
    });
    return out;
}

QString ElementCountWhileTyping(const QString& text) {
    const std::optional<double> n = numberOf(text);
    if (!n) {
        return QStringLiteral("0");
    }
    return *n > 1000 ? QStringLiteral("1000") : text;
}

FieldCorrection ElementCountOnLeave(const QString& text) {
    const std::optional<double> n = numberOf(text);
    if (n && *n > 1000) {
        return {QStringLiteral("1000"), false};
    }
    if (n && *n <= 0) {
        return {QStringLiteral("1"), false};
    }
    std::int16_t value = 0;
    if (ConvertInteger(text, value) != Conversion::Ok) {
        return {QStringLiteral("2"), true};
    }
    // "1.7" shows as the 2 elements the variable will have.
    return {QString::number(value), false};
}

QString OffsetOnLeave(const QString& offset, const QString& elements) {
    const std::optional<double> n = numberOf(offset);
    const double limit = 4.0 * numberOf(elements).value_or(0);
    if (!n || *n < 0 || *n > limit) {
        return QStringLiteral("0");
    }
    return QString::number(int16Of(offset));
}

QString ByteCountText(const QString& typeName, const QString& elements) {
    return Testo(Text::ByteCountCaption) + QLatin1Char(' ') +
           QString::number(int{int16Of(elements)} * ManualElementSize(typeName));
}

QString ManualDeviceVariable(const ManualDefinition& fields) {
    const std::optional<std::int32_t> code = ManualTypeCode(fields.type);
    if (!code || !IsArrayType(*code) || !IsArrayKvrn(fields.address)) {
        return fields.address;
    }
    const int count = int16Of(fields.elements);
    const int words = *code == TypeCode::ArrayInt ? count : 2 * count;
    return fields.address + QLatin1Char('A') + QString::number(words * 2 + int16Of(fields.offset));
}

bool DefineManualVariable(const ManualDefinition& fields) {
    ServerState& state = CurrentState();
    if (fields.address.isEmpty() || fields.name.isEmpty()) {
        warn(Testo(Text::VariableNameOrAddressMissing), Testo(Text::ConfigurationErrorTitle));
        return false;
    }
    const std::optional<std::int32_t> code = ManualTypeCode(fields.type);
    if (!code || fields.ip.isEmpty()) {
        warn(Testo(Text::TypeOrDeviceAddressMissing), Testo(Text::ConfigurationErrorTitle));
        return false;
    }
    QString deviceName;
    bool known = false;
    for (const TagPtr& tag : state.Tags().all()) {
        if (tag->Dispositivo == fields.ip) {
            deviceName = tag->NomeDispositivo;
            known = true;
            break;
        }
    }
    if (!known) {
        const std::optional<QString> answer = state.op().inputBox(
            Testo(Text::NewDeviceNamePrompt), Testo(Text::NewDeviceNameTitle), QString());
        if (!answer || answer->isEmpty()) {
            return false;
        }
        deviceName = *answer;
    }
    if (fields.ip == QLatin1String("   .   .   .   ")) {
        warn(QStringLiteral("Indirizzo IP non valido"), QStringLiteral("Errore imissione"));
        return false;
    }
    // Built from the fields each time, never written back: pressing OK again after a refusal
    // gives the same name, not one with a second length suffix.
    const QString variable = ManualDeviceVariable(fields);
    const QString id = deviceName + QLatin1Char('.') + variable;
    if (state.Tags().Check(id)) {
        warn(Testo(Text::VariableAlreadyDefined), Testo(Text::ConfigurationErrorTitle));
        return false;
    }
    const std::int16_t group = int16Of(fields.group);
    const TagPtr tag = state.Tags().Add({
        .name = id,
        .type = *code,
        .elements = int16Of(fields.elements),
        .description = Testo(Text::CreatedByUser),
        .accessRights = Diritto(fields.rights),
        .address = fields.ip,
        .variable = variable,
        .group = group,
        .deviceName = deviceName,
        .arrayOffset = int16Of(fields.offset),
    });
    CreaTagServer(tag);
    AggiornaVista(id, QString());
    qCDebug(lcConfig) << "variable defined by hand:" << id;
    state.ComunicazioneAttiva = false;
    SaveAndReload();
    state.RiavvioRichiesto = true;
    state.ComunicazioneAttiva = true;
    return true;
}

} // namespace opckvrn
