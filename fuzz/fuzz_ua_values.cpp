// Arbitrary UA Binary variants as client writes into items of every program type, and raw
// doubles and tick counts through the date conversions: nothing may crash, and what converts
// must convert back, unchanged unless it passed through a double.
#include "opcua/BinaryReader.h"
#include "server/core/OleDate.h"
#include "server/uatoolkit/UaValues.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::uint16_t kItemTypes[] = {0,  2,  3,  4,  5,      6,      7,      8,
                                        10, 11, 12, 17, 0x2002, 0x2003, 0x2004, 0x200C};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace opckvrn;
    using namespace opckvrn::uavalues;
    if (size >= 8) {
        double date = 0;
        std::int64_t ticks = 0;
        std::memcpy(&date, data, 8);
        std::memcpy(&ticks, data, 8);
        (void)oleDateToTicks(date);
        (void)ticksToOleDate(ticks);
    }
    opcua::DecodeLimits limits;
    opcua::BinaryReader reader(std::string_view(reinterpret_cast<const char*>(data), size), limits);
    const opcua::Variant written = reader.readVariant();
    if (!reader.ok()) {
        return 0;
    }
    for (std::uint16_t type : kItemTypes) {
        const auto value = fromUa(written, type);
        if (!value) {
            continue;
        }
        const opcua::Variant out = toUa(*value);
        const auto again = fromUa(out, value->vtCode());
        check(again.has_value());
        // Dates and large currency amounts pass through doubles and may move by a rounding.
        const bool exact = value->type() != toolbox::VarType::Date &&
                           value->type() != toolbox::VarType::Currency &&
                           written.type() != opcua::BuiltinType::Variant;
        check(!exact || *again == *value);
    }
    return 0;
}
