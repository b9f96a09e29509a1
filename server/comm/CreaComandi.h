#pragma once

#include "server/core/Comands.h"

#include <QString>

namespace opckvrn {

// Rebuilds the read commands from the tag table: per device, packets of at most `DimPacchetto`
// simple variables of each read group, then one command per array tag. Errors inside the
// packet or array step of one device and group are logged and only end that step. An error
// that the caller has to log (an array tag whose value is not an array) ends the rebuild with
// the commands made so far; the result is then false and error holds its description.
bool CreaComandi(Comands& ComandiLettura, QString* error = nullptr);

} // namespace opckvrn
