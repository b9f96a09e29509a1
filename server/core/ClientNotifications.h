#pragma once

#include "toolbox/Variant.h"

#include <QByteArray>

#include <cstdint>

namespace opckvrn {

// A client wrote an item: group-10 tags take the value at once, others queue a device write.
void onClientWrite(std::int32_t handle, const toolbox::Variant& value);
// A client asked for an item by name (NUL-terminated 8-bit path and name).
void onUnknownItem(const QByteArray& path, const QByteArray& name);
// A client released an item.
void onItemRemoved(std::int32_t handle);

} // namespace opckvrn
