/*
 * Handles three toolkit notifications about tags: a client write, a request for an item the
 * toolkit does not know, and an item's release. Server-group tags take writes directly. Other
 * writes are converted to the device's form and queued in CodaScritture, keyed by device address
 * plus variable name, so only one pending write per variable is kept. Unknown items and releases
 * resume or suspend the tag's updates and refresh the view.
 */
#include "server/core/Notifiche.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/TagServer.h"

#include <cmath>

namespace opckvrn {

namespace {

void logError(const QString& description) {
    ScriviLog(QStringLiteral("91 - ") + description, kLogError);
}

} // namespace

void NotificaScrittura(std::int32_t handle, const Variant& value) {
    ServerState& state = CurrentState();
    const TagPtr tag = state.Tags().ItemByHandle(handle);
    if (!tag) {
        logError(QStringLiteral("Variabile oggetto o variabile del blocco With non impostata"));
        return;
    }
    if (tag->Gruppo == kGroupServer) {
        tag->UpdateOPC(value, kQualityGood);
        AggiornaVista(tag->ID(), QString());
        return;
    }
    Variant queued = value;
    if (tag->TipoDati == TypeCode::ISAfloat) {
        if (const std::optional<float> single = value.toR4()) {
            // Floats are queued as their bit pattern in an integer; a value that cannot become a
            // single float is logged and queued unchanged.
            queued = Variant(toolbox::floatBitsToInt(*single));
        } else {
            ScriviLog(QStringLiteral("13 - Tipo non corrispondente"), kLogError);
        }
    }
    if (tag->TipoDati == TypeCode::Bool && tag->NomeVar.left(6) == QLatin1String("Z0HREG")) {
        // True is -1, so 255 x value is -255 or 0.
        if (const std::optional<double> number = value.toDouble()) {
            // fabs turns -255 into 255, which fits 16 bits and is queued as an integer; a value of
            // 0.5 would give 127.5 and stay a double.
            const double scaled = std::fabs(255.0 * *number);
            queued = scaled <= 32767.0 && scaled == std::floor(scaled)
                         ? Variant(static_cast<std::int16_t>(scaled))
                         : Variant(scaled);
        } else {
            ScriviLog(QStringLiteral("13 - Tipo non corrispondente"), kLogError);
        }
    }
    const QString key = tag->Dispositivo + tag->NomeVar;
    // A later write to the same variable replaces the value (the failed add is logged).
    QueuedWritePtr write = state.CodaScritture.add(QueuedWrite{
        .key = key,
        .address = tag->Dispositivo,
        .variable = tag->NomeVar,
        .value = queued,
    });
    // add fails when the key is already queued; the queued write then takes the new value in
    // place.
    if (!write) {
        write = state.CodaScritture.find(key);
        if (write) {
            write->value = queued;
        }
    }
    // Array bound and type are set even when the write was found rather than added, so they follow
    // the latest value.
    if (write && IsArrayType(tag->TipoDati)) {
        write->arrayUpperBound =
            static_cast<std::int16_t>(queued.isArray() ? queued.upperBound() : 0);
        write->arrayType = static_cast<std::int16_t>(tag->TipoDati);
    }
}

void NotificaItemSconosciuto(const QByteArray& path, const QByteArray& name) {
    const QString pathText = TextOfBytes(path);
    const QString nameText = TextOfBytes(name);
    const QString id = pathText.isEmpty() ? nameText : pathText + QLatin1Char('.') + nameText;
    const TagPtr tag = Tags().Item(id);
    if (!tag) {
        return;
    }
    tag->RiprendiUpdate();
    tag->UpdateOPC(tag->Valore, tag->Qualita);
    tag->ConnessioneAttiva = true;
    AggiornaVista(tag->ID(), QString());
}

void NotificaRimozione(std::int32_t handle) {
    ServerState& state = CurrentState();
    const TagPtr tag = state.Tags().ItemByHandle(handle);
    if (!tag) {
        return;
    }
    tag->UpdateOPC(tag->Valore, tag->Qualita);
    tag->ConnessioneAttiva = false;
    if (!state.InChiusura) {
        AggiornaVista(tag->ID(), QStringLiteral("v"));
    }
    tag->SospendiUpdate();
}

} // namespace opckvrn
