#pragma once

// Values between the program's variant and the OPC UA variant. The program's type code of an
// item's initial value fixes its OPC UA DataType: I2 Int16, I4 Int32, R4 Float, R8 Double,
// currency Double, date DateTime, text String, Bool Boolean, byte Byte, error code Int32,
// empty and variant BaseDataType, arrays one-dimensional of the element's type.

#include "opcua/Types.h"
#include "server/core/DataTypes.h"
#include "toolbox/Variant.h"

#include <cstdint>
#include <optional>

namespace opckvrn::uavalues {

// The value as clients see it.
opcua::Variant toUa(const toolbox::Variant& value);

// The conversion to an item's program type lives with the data types (the read path uses it
// too); it is named here as well for the callers of this unit.
using opckvrn::toItemType;

// A value a client wrote, back in the item's program type; nullopt when that cannot hold it.
std::optional<toolbox::Variant> fromUa(const opcua::Variant& value, std::uint16_t itemVt);

} // namespace opckvrn::uavalues
