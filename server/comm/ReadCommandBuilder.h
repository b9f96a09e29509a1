#pragma once

#include "server/core/CommandRecords.h"

#include <QString>

namespace opckvrn {

// Rebuilds the read commands from the tag table: per device, packets of at most `DimPacchetto`
// simple variables of each read group, then one command per array tag. Errors inside the
// packet or array step of one device and group are logged and only end that step. An array tag
// that cannot be read (unknown array type, no array value, no elements) is left out with a log
// line; every other tag still gets its command.
void buildReadCommands(ReadCommands& commands);

} // namespace opckvrn
