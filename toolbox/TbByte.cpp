#include "toolbox/TbByte.h"

#include "toolbox/InitDLL.h"
#include "toolbox/MessageBoxes.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace toolbox {

std::int16_t TbByte::loWordSingle(float s) {
    return static_cast<std::int16_t>(std::bit_cast<std::uint32_t>(s) & 0xFFFFu);
}

std::int16_t TbByte::hiWordSingle(float s) {
    return static_cast<std::int16_t>(std::bit_cast<std::uint32_t>(s) >> 16);
}

std::int16_t TbByte::loWordLong(std::int32_t l) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(l) & 0xFFFFu);
}

std::int16_t TbByte::hiWordLong(std::int32_t l) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(l) >> 16);
}

std::uint8_t TbByte::loByte(std::int16_t i) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(i) & 0xFFu);
}

std::uint8_t TbByte::hiByte(std::int16_t i) {
    return static_cast<std::uint8_t>(static_cast<std::uint16_t>(i) >> 8);
}

std::int32_t TbByte::makeUInteger(std::uint8_t loByt, std::uint8_t hiByt) {
    return hiByt * 256 + loByt;
}

std::int16_t TbByte::makeInteger(std::uint8_t loByt, std::uint8_t hiByt) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(hiByt << 8 | loByt));
}

std::int32_t TbByte::makeLong(std::int16_t loWord, std::int16_t hiWord) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(hiWord))
                                         << 16 |
                                     static_cast<std::uint16_t>(loWord));
}

float TbByte::makeSingle(std::int16_t loWord, std::int16_t hiWord) {
    return std::bit_cast<float>(makeLong(loWord, hiWord));
}

double TbByte::makeDouble(std::int32_t loDWord, std::int32_t hiDWord) {
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(hiDWord))
                                   << 32 |
                               static_cast<std::uint32_t>(loDWord);
    return std::bit_cast<double>(bits);
}

double TbByte::byteToDouble(std::uint8_t byt1, std::uint8_t byt2, std::uint8_t byt3,
                            std::uint8_t byt4, std::uint8_t byt5, std::uint8_t byt6,
                            std::uint8_t byt7, std::uint8_t byt8) {
    const std::uint8_t bytes[8] = {byt1, byt2, byt3, byt4, byt5, byt6, byt7, byt8};
    std::uint64_t bits = 0;
    for (int k = 7; k >= 0; --k) {
        bits = bits << 8 | bytes[k];
    }
    return std::bit_cast<double>(bits);
}

double TbByte::byteArrayToDouble(std::span<const std::uint8_t> bytArray, std::int16_t indice,
                                 int lowerBound) {
    // Wide arithmetic: an index near the 16-bit limit is simply out of range.
    const long long first = static_cast<long long>(indice) - lowerBound;
    if (first < 0 || first + 7 >= static_cast<long long>(bytArray.size())) {
        showMessageBox(
            {MessageIcon::Warning, libraryText(kTextError), QStringLiteral("Wrong Array size")});
        return 0.0;
    }
    const auto at = bytArray.subspan(static_cast<std::size_t>(first), 8);
    return byteToDouble(at[0], at[1], at[2], at[3], at[4], at[5], at[6], at[7]);
}

bool TbByte::doubleToByteArray(std::span<std::uint8_t> bytArray, int indice, double dbl) {
    if (indice < 0 || static_cast<std::size_t>(indice) + 8 > bytArray.size()) {
        return false;
    }
    std::uint64_t bits = std::bit_cast<std::uint64_t>(dbl);
    for (int k = 0; k < 8; ++k) {
        bytArray[static_cast<std::size_t>(indice + k)] = static_cast<std::uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
    return true;
}

namespace {

// Adds one to a string of decimal digits.
void increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

} // namespace

double TbByte::roundUp(double value, std::int16_t cifreDopoVirgola) {
    if (!std::isfinite(value)) {
        return value;
    }
    if (value == 0.0) {
        return 0.0;
    }
    // p * Valore in binary carries an error of some units in the last place; above about a
    // thousand steps that error alone exceeds the 1e-13 tolerance and would push a value that
    // sits on a step up by one. Working on the shortest decimal that reads back as Valore keeps
    // such values where they are.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                         std::chars_format::scientific);
    if (ec != std::errc()) {
        return value;
    }
    const std::string text(buffer, end);
    const auto e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            digits += text[i];
        }
    }
    // |Valore| = digits * 10^exponent; shifted by the decimals: digits * 10^shift.
    const int exponent = std::atoi(text.c_str() + e + 1) - static_cast<int>(digits.size() - 1);
    const int shift = exponent + cifreDopoVirgola;
    if (shift >= 0) {
        return value; // already a whole number of steps
    }
    const int integerDigits = static_cast<int>(digits.size()) + shift;
    std::string integerPart =
        integerDigits > 0 ? digits.substr(0, static_cast<std::size_t>(integerDigits)) : "0";
    if (value > 0) {
        // The fraction counts from 1e-13 of a step on: a non-zero digit among its first 13.
        const std::string fraction =
            std::string(integerDigits < 0 ? -integerDigits : 0, '0') +
            digits.substr(static_cast<std::size_t>(std::max(integerDigits, 0)));
        if (fraction.substr(0, 13).find_first_not_of('0') != std::string::npos) {
            increment(integerPart);
        }
    }
    const std::string result = (value < 0 ? "-" : "") + integerPart + "e" +
                               std::to_string(-static_cast<int>(cifreDopoVirgola));
    const double rounded = std::strtod(result.c_str(), nullptr);
    return rounded == 0.0 ? 0.0 : rounded;
}

} // namespace toolbox
