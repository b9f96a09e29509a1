#pragma once

#include <cstdint>
#include <span>

namespace toolbox {

// Splits 16-, 32- and 64-bit values into words and bytes and joins them back, by reinterpreting
// bit patterns (NaN payloads, infinities and denormals pass unchanged). Byte 0 is the least
// significant. No state: every operation is a static function.
class TbByte {
public:
    static std::int16_t loWordSingle(float s);
    static std::int16_t hiWordSingle(float s);
    static std::int16_t loWordLong(std::int32_t l);
    static std::int16_t hiWordLong(std::int32_t l);
    static std::uint8_t loByte(std::int16_t i);
    static std::uint8_t hiByte(std::int16_t i);

    static std::int32_t makeUInteger(std::uint8_t loByt, std::uint8_t hiByt);
    static std::int16_t makeInteger(std::uint8_t loByt, std::uint8_t hiByt);
    static std::int32_t makeLong(std::int16_t loWord, std::int16_t hiWord);
    static float makeSingle(std::int16_t loWord, std::int16_t hiWord);
    static double makeDouble(std::int32_t loDWord, std::int32_t hiDWord);
    static double byteToDouble(std::uint8_t byt1, std::uint8_t byt2, std::uint8_t byt3,
                               std::uint8_t byt4, std::uint8_t byt5, std::uint8_t byt6,
                               std::uint8_t byt7, std::uint8_t byt8);

    // The double whose byte k is element Indice + k of an array whose first element has the
    // index lowerBound. When the eight elements are not all inside the array: the box
    // "Wrong Array size" (title "Errore!" / "Error!") and 0.
    static double byteArrayToDouble(std::span<const std::uint8_t> bytArray, std::int16_t indice,
                                    int lowerBound = 0);

    // Writes the eight bytes of dbl, byte 0 first, to bytArray[Indice ...]. Writes nothing and
    // returns false when they do not fit.
    static bool doubleToByteArray(std::span<std::uint8_t> bytArray, int indice, double dbl);

    // Rounds up to cifreDopoVirgola decimals (negative counts round to tens, hundreds, ...); a
    // positive value that exceeds a step by less than 1e-13 of a step stays on it; negative
    // values are cut toward zero. The value is taken as the decimal it was written as, so a
    // value already on a step never moves, however large.
    static double roundUp(double value, std::int16_t cifreDopoVirgola);
};

} // namespace toolbox
