#pragma once

#include "toolbox/Variant.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace opckvrn {

using toolbox::Variant;

// OPC quality codes pushed to the toolkit.
inline constexpr std::int32_t kQualityGood = 192;
inline constexpr std::int32_t kQualityUncertain = 64;
inline constexpr std::int32_t kQualityLastKnown = 20;
inline constexpr std::int32_t kQualityBad = 0;
inline constexpr std::int32_t kQualityNotConnected = 8;
// The device sent a value the item's type cannot hold: a configuration fault, not a dead link.
inline constexpr std::int32_t kQualityConfigError = 4;

// Read group of the tags the server makes itself: never polled, written directly by clients.
inline constexpr std::int16_t kGroupServer = 10;

// One published variable: the item clients see and the device variable behind it.
class OPCTag {
public:
    QString NomeVar;
    std::int32_t Handle = 0;
    Variant Valore;
    std::int32_t TipoDati = 0;
    std::int32_t DirittiAccesso = 0;
    std::int16_t PPP = 0;
    std::int16_t OffsetArray = 0;
    QString Descrizione;
    QString Dispositivo;
    std::int16_t Gruppo = 0;
    QString NomeDispositivo;
    bool ConnessioneAttiva = false;
    int Retry = 0;
    std::int32_t Qualita = 0;

    const QString& ID() const { return id_; }
    // The first assignment sticks; later ones are ignored.
    void setID(const QString& id);

    std::int32_t CreateTagF(const QByteArray& name, const Variant& initial,
                            std::int32_t initialQuality, std::int32_t rights);
    // Stores the value and quality and publishes them, in one step.
    bool UpdateOPC(const Variant& newValue, std::int32_t newQuality);
    std::int32_t SospendiUpdate();
    std::int32_t RiprendiUpdate();
    bool Rimuovi();

private:
    QString id_;
    bool idSet_ = false;
};

} // namespace opckvrn
