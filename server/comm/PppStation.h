#pragma once

#include "server/core/KeyedCollection.h"

#include <QString>

#include <cstdint>

namespace opckvrn {

// One PPP station as the runtime reports it.
class PppStation {
public:
    QString stationName;
    std::int32_t stationState = 0; // 2 and 5: the station can be read

    bool readable() const { return stationState == 2 || stationState == 5; }
};

// Keyed by station name without regard to letter case.
using PppStations = KeyedCollection<PppStation>;

} // namespace opckvrn
