#pragma once

#include <cstdint>
#include <span>

namespace toolbox {

// Splits 16-, 32- and 64-bit values into words and bytes and joins them back, by reinterpreting
// bit patterns (NaN payloads, infinities and denormals pass unchanged). Byte 0 is the least
// significant. No state: every operation is a static function.
class TbByte {
public:
    static std::int16_t LoWordSingle(float s);
    static std::int16_t HiWordSingle(float s);
    static std::int16_t LoWordLong(std::int32_t l);
    static std::int16_t HiWordLong(std::int32_t l);
    static std::uint8_t LoByte(std::int16_t i);
    static std::uint8_t HiByte(std::int16_t i);

    static std::int32_t MakeUInteger(std::uint8_t loByt, std::uint8_t hiByt);
    static std::int16_t MakeInteger(std::uint8_t loByt, std::uint8_t hiByt);
    static std::int32_t MakeLong(std::int16_t loWord, std::int16_t hiWord);
    static float MakeSingle(std::int16_t loWord, std::int16_t hiWord);
    static double MakeDouble(std::int32_t loDWord, std::int32_t hiDWord);
    static double ByteToDouble(std::uint8_t byt1, std::uint8_t byt2, std::uint8_t byt3,
                               std::uint8_t byt4, std::uint8_t byt5, std::uint8_t byt6,
                               std::uint8_t byt7, std::uint8_t byt8);

    // The double whose byte k is element Indice + k of an array whose first element has the
    // index lowerBound. When the eight elements are not all inside the array: the box
    // "Wrong Array size" (title "Errore!" / "Error!") and 0.
    static double ByteArrayToDouble(std::span<const std::uint8_t> bytArray, std::int16_t Indice,
                                    int lowerBound = 0);

    // Writes the eight bytes of dbl, byte 0 first, to bytArray[Indice ...]. Writes nothing and
    // returns false when they do not fit.
    static bool DoubleToByteArray(std::span<std::uint8_t> bytArray, int Indice, double dbl);

    // Rounds up to CifreDopoVirgola decimals (negative counts round to tens, hundreds, ...); a
    // positive value that exceeds a step by less than 1e-13 of a step stays on it; negative
    // values are cut toward zero. The value is taken as the decimal it was written as, so a
    // value already on a step never moves, however large.
    static double ArrotondaEccesso(double Valore, std::int16_t CifreDopoVirgola);
};

} // namespace toolbox
