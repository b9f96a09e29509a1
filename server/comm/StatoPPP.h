#pragma once

#include "server/core/KeyedCollection.h"

#include <QString>

#include <cstdint>

namespace opckvrn {

// One PPP station as the runtime reports it.
class StatoPPP {
public:
    QString NomeVRN;
    std::int32_t StatoStazione = 0; // 2 and 5: the station can be read

    bool Leggibile() const { return StatoStazione == 2 || StatoStazione == 5; }
};

// Keyed by station name without regard to letter case.
using StazioniPPPT = KeyedCollection<StatoPPP>;

} // namespace opckvrn
