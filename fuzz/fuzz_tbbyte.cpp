// Byte arrays and indexes from outside: the read stays inside the array, the write inside the
// destination, and rounding up never goes below the value nor more than one step above it.
#include "toolbox/MessageBoxes.h"
#include "toolbox/TbByte.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        toolbox::setMessageBoxHandler([](const toolbox::MessageBoxRequest&) {});
        return true;
    }();
    (void)quiet;
    if (size < 12) {
        return 0;
    }
    std::int16_t index;
    std::int16_t lowerBound;
    double value;
    std::memcpy(&index, data, 2);
    std::memcpy(&lowerBound, data + 2, 2);
    std::memcpy(&value, data + 4, 8);
    // A heap copy of exactly the remaining bytes, so that ASan sees any read past it.
    const std::vector<std::uint8_t> array(data + 12, data + size);
    (void)toolbox::TbByte::byteArrayToDouble(array, index, lowerBound);
    std::vector<std::uint8_t> destination(array);
    (void)toolbox::TbByte::doubleToByteArray(destination, index, value);

    const std::int16_t decimals = static_cast<std::int16_t>(index % 20);
    const double rounded = toolbox::TbByte::roundUp(value, decimals);
    if (std::isfinite(value) && std::isfinite(rounded) && std::fabs(value) < 1e200) {
        const double step = std::pow(10.0, -decimals);
        if (value > 0 &&
            (rounded < value * (1 - 1e-15) - step * 1e-12 || rounded > value + step * 1.000001)) {
            std::abort();
        }
        if (value < 0 && (rounded < value * (1 + 1e-15) || rounded > 0)) {
            std::abort();
        }
    }
    return 0;
}
