#include "toolbox/Variant.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace toolbox {
namespace {

// OLE dates cover years 100 to 9999.
constexpr double kOleDateLowerLimit = -657435.0; // exclusive: 0099-12-31
constexpr double kOleDateUpperLimit = 2958466.0; // exclusive: 10000-01-01
constexpr std::int64_t kMsecsPerDay = 86400000;
// Far beyond any double exponent, small enough to never overflow while adding digits.
constexpr long kExponentClamp = 1000000;

QDate oleEpoch() {
    return QDate(1899, 12, 30);
}

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Characters that are not hex digits give -1, and so do digits at or above the radix: '8' fails in
// octal.
int radixDigitValue(QChar c, int radix) {
    const char16_t u = c.unicode();
    int value = -1;
    if (u >= u'0' && u <= u'9') {
        value = u - u'0';
    } else if (u >= u'a' && u <= u'f') {
        value = u - u'a' + 10;
    } else if (u >= u'A' && u <= u'F') {
        value = u - u'A' + 10;
    }
    return value < radix ? value : -1;
}

void addExponentDigit(long& exponent, QChar c) {
    // The clamp stops the exponent from overflowing however many digits follow, while still taking
    // any double out of range.
    exponent = std::min(exponent * 10 + (c.unicode() - u'0'), kExponentClamp);
}

// A &H / &O number typed by size: what fits 16 bits is a 16-bit integer (so
// &HFFFF is -1), what fits 32 bits a 32-bit one; beyond that it overflows.
std::optional<double> radixValue(std::uint64_t magnitude) {
    // Example: 0xFFFF becomes -1, 0x8000 becomes -32768, 0x10000 becomes the 32-bit 65536, and
    // 0xFFFFFFFF becomes -1.
    if (magnitude <= 0xFFFFu) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(magnitude));
    }
    if (magnitude <= 0xFFFFFFFFu) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    }
    return std::nullopt;
}

// Decimal digits to double through from_chars, which ignores the C library's locale and
// rounds correctly. nullopt on overflow; an underflow gives 0.
std::optional<double> decimalToDouble(bool negative, std::string intDigits,
                                      std::string_view fracDigits, long exponent) {
    // Leading zeros are stripped so that intDigits.size() gives the magnitude used below. An
    // all-zero number returns 0 before from_chars and without its sign, so "-0" gives +0.
    const auto firstNonZero = intDigits.find_first_not_of('0');
    intDigits.erase(0, std::min(firstNonZero, intDigits.size()));
    const auto fracNonZero = fracDigits.find_first_not_of('0');
    if (intDigits.empty() && fracNonZero == std::string_view::npos) {
        return 0.0;
    }
    std::string text = intDigits.empty() ? std::string("0") : intDigits;
    if (!fracDigits.empty()) {
        text += '.';
        text += fracDigits;
    }
    text += 'e';
    // The digits are joined into C-locale text such as "12.5e3", the form from_chars reads.
    text += std::to_string(exponent);

    double value = 0.0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars reports both overflow and underflow as out of range. The decimal exponent of
        // the leading nonzero digit tells them apart. Example: "5e400" gives 400, an overflow, so
        // nullopt; fraction "0001" with exponent -400 gives -400 - 3 - 1 = -404, an underflow, so
        // 0.
        const long magnitude = intDigits.empty()
                                   ? exponent - static_cast<long>(fracNonZero) - 1
                                   : exponent + static_cast<long>(intDigits.size()) - 1;
        if (magnitude > 0) {
            return std::nullopt;
        }
        return 0.0;
    }
    if (result.ec != std::errc() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

bool startsWithAt(QStringView text, qsizetype pos, QStringView prefix) {
    // An empty prefix never matches. An empty separator would otherwise match at every position
    // without advancing.
    return !prefix.isEmpty() && text.sliced(pos).startsWith(prefix);
}

// Regional text to number, as CDbl/CLng read it: surrounding white space, a leading
// sign, the locale's decimal separator, group separators between digits of the integer part
// (so "1,5" reads 15 where the comma groups), an exponent, or a &H / &O integer.
// `overflow` tells a number out of range from text that is no number.
std::optional<double> parseRegionalNumber(QStringView input, const QLocale& locale,
                                          bool* overflow = nullptr) {
    // Sets the caller's flag only for well-formed numbers that do not fit.
    auto overflowed = [overflow]() -> std::optional<double> {
        if (overflow != nullptr) {
            *overflow = true;
        }
        return std::nullopt;
    };
    const QStringView text = input.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype n = text.size();
    qsizetype pos = 0;

    // &H and &O integers take no sign, group separator or exponent. "&H" with no digits is shorter
    // than three characters and is no number.
    if (text[0] == u'&') {
        if (n < 3) {
            return std::nullopt;
        }
        const char16_t prefix = text[1].toUpper().unicode();
        const int radix = prefix == u'H' ? 16 : prefix == u'O' ? 8 : 0;
        if (radix == 0) {
            return std::nullopt;
        }
        std::uint64_t magnitude = 0;
        for (pos = 2; pos < n; ++pos) {
            const int digit = radixDigitValue(text[pos], radix);
            if (digit < 0) {
                return std::nullopt;
            }
            magnitude = magnitude * radix + digit;
            // Checking after each digit keeps the magnitude below 2^36, far from wrapping 64 bits.
            if (magnitude > 0xFFFFFFFFu) {
                // Still a number: the rest must be digits too.
                for (++pos; pos < n; ++pos) {
                    if (radixDigitValue(text[pos], radix) < 0) {
                        return std::nullopt;
                    }
                }
                return overflowed();
            }
        }
        return radixValue(magnitude);
    }

    bool negative = false;
    const QString negativeSign = locale.negativeSign();
    const QString positiveSign = locale.positiveSign();
    // The ASCII signs are tried first, then the locale's own signs, which may be longer than one
    // character.
    if (text[0] == u'-' || text[0] == u'+') {
        negative = text[0] == u'-';
        pos = 1;
    } else if (startsWithAt(text, 0, negativeSign)) {
        negative = true;
        pos = negativeSign.size();
    } else if (startsWithAt(text, 0, positiveSign)) {
        pos = positiveSign.size();
    }

    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    std::string intDigits;
    std::string fracDigits;
    while (pos < n) {
        if (isAsciiDigit(text[pos])) {
            intDigits += static_cast<char>(text[pos].unicode());
            ++pos;
        } else if (!intDigits.empty() && startsWithAt(text, pos, group) && pos + group.size() < n &&
                   isAsciiDigit(text[pos + group.size()])) {
            pos += group.size();
        } else {
            break;
        }
    }
    if (startsWithAt(text, pos, decimal)) {
        pos += decimal.size();
        while (pos < n && isAsciiDigit(text[pos])) {
            fracDigits += static_cast<char>(text[pos].unicode());
            ++pos;
        }
    }
    // Either part alone is enough: "5." and ".5" are numbers, while a lone separator is not.
    if (intDigits.empty() && fracDigits.empty()) {
        return std::nullopt;
    }
    long exponent = 0;
    // D marks an exponent just as E does. The marker must be followed by digits, so "1E" and "1E+"
    // are no numbers.
    if (pos < n && QStringView(u"eEdD").contains(text[pos])) {
        ++pos;
        bool exponentNegative = false;
        if (pos < n && (text[pos] == u'-' || text[pos] == u'+')) {
            exponentNegative = text[pos] == u'-';
            ++pos;
        }
        if (pos >= n || !isAsciiDigit(text[pos])) {
            return std::nullopt;
        }
        while (pos < n && isAsciiDigit(text[pos])) {
            addExponentDigit(exponent, text[pos]);
            ++pos;
        }
        if (exponentNegative) {
            exponent = -exponent;
        }
    }
    // Anything left over, such as a currency sign or a second separator, makes the whole text no
    // number.
    if (pos != n) {
        return std::nullopt;
    }
    const auto value = decimalToDouble(negative, std::move(intDigits), fracDigits, exponent);
    return value ? value : overflowed();
}

template <typename Int> std::optional<Int> roundedToInt(double value) {
    // Example: 2.5 rounds to 2 and 3.5 to 4. 32767.5 rounds to 32768, which fails for a 16-bit
    // target.
    const double rounded = roundHalfEven(value);
    // The comparison also rejects NaN, whose cast would be undefined.
    if (!(rounded >= static_cast<double>(std::numeric_limits<Int>::min()) &&
          rounded <= static_cast<double>(std::numeric_limits<Int>::max()))) {
        return std::nullopt;
    }
    return static_cast<Int>(rounded);
}

template <typename Int> std::optional<Int> checkedInt(std::int64_t value) {
    if (value < std::numeric_limits<Int>::min() || value > std::numeric_limits<Int>::max()) {
        return std::nullopt;
    }
    return static_cast<Int>(value);
}

// Currency to an integer: divide by 10000, halves to even, in integers to keep every digit.
std::int64_t currencyToInteger(std::int64_t scaled) {
    // Division truncates toward zero, so the remainder keeps the sign of scaled. Example: 25000
    // gives 2, 35000 gives 4, -25000 gives -2, and -35000 gives -4.
    std::int64_t quotient = scaled / 10000;
    const std::int64_t remainder = scaled % 10000;
    const std::int64_t absRemainder = remainder < 0 ? -remainder : remainder;
    if (absRemainder > 5000 || (absRemainder == 5000 && quotient % 2 != 0)) {
        quotient += remainder < 0 ? -1 : 1;
    }
    return quotient;
}

// The integer conversions differ only in the target's range: integers and currency must fit it,
// everything else goes through a double rounded half to even.
template <typename Int> std::optional<Int> toInteger(const Variant& v, const QLocale& locale) {
    // An array never converts to a single integer.
    if (v.isArray()) {
        return std::nullopt;
    }
    switch (v.type()) {
    case VarType::I2:
        return checkedInt<Int>(v.i2());
    case VarType::I4:
        return checkedInt<Int>(v.i4());
    case VarType::UI1:
        return checkedInt<Int>(v.ui1());
    case VarType::Bool:
        // True is all bits set: -1, which a byte holds as 255.
        return static_cast<Int>(v.boolean() ? -1 : 0);
    case VarType::Currency:
        return checkedInt<Int>(currencyToInteger(v.currencyScaled()));
    default:
        break;
    }
    const auto value = v.toDouble(locale);
    return value ? roundedToInt<Int>(*value) : std::nullopt;
}

std::optional<std::int64_t> doubleToCurrency(double value) {
    // Rounds to ten-thousandths, halves to even. Example: 1.23456 gives a scaled 12346.
    const double scaled = roundHalfEven(value * 10000.0);
    // 2^63 is exact as a double; anything at or above it does not fit.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(scaled);
}

// Float text as CStr writes it: up to `digits` significant digits, no trailing
// zeros, exponent form ("1.5E+20", "1E-05") below 0.0001 and from 10^digits on.
template <typename Float> QString formatFloating(Float value, int digits, const QLocale& locale) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    if (value == 0) {
        return QStringLiteral("0");
    }
    char buffer[64];
    // Scientific form with digits - 1 fraction digits gives digits significant digits, correctly
    // rounded. Example: 0.1 with 15 digits gives "1.00000000000000e-01".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::scientific, digits - 1);
    const std::string_view scientific(buffer, result.ptr);
    const auto ePos = scientific.find('e');
    std::string mantissa;
    // Only the mantissa's digits are kept, without its sign or point. The sign is added again from
    // value.
    for (char c : scientific.substr(0, ePos)) {
        if (c >= '0' && c <= '9') {
            mantissa += c;
        }
    }
    while (mantissa.size() > 1 && mantissa.back() == '0') {
        mantissa.pop_back();
    }
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(ePos + 1);
    const char* exponentBegin = exponentText.data() + (exponentText.front() == '+' ? 1 : 0);
    std::from_chars(exponentBegin, exponentText.data() + exponentText.size(), exponent);

    const QString decimal = locale.decimalPoint();
    QString out;
    if (value < 0) {
        out += u'-';
    }
    const auto digitCount = static_cast<int>(mantissa.size());
    // Example with 15 digits: 1.5e20 has exponent 20 >= 15 and gives "1.5E+20". 0.00001 has
    // exponent -5 < -4 and gives "1E-05". 1234.5 has exponent 3 and gives "1234", the separator
    // and "5".
    if (exponent < -4 || exponent >= digits) {
        out += QLatin1Char(mantissa[0]);
        if (digitCount > 1) {
            out += decimal;
            out += QLatin1String(mantissa.data() + 1, digitCount - 1);
        }
        out += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
        out += QStringLiteral("%1").arg(std::abs(exponent), 2, 10, QLatin1Char('0'));
    } else if (exponent >= 0) {
        const int intCount = exponent + 1;
        out += QLatin1String(mantissa.data(), std::min(intCount, digitCount));
        // Trailing zeros were stripped, so 1.2e5 (mantissa "12", exponent 5) is padded back out to
        // "120000".
        if (digitCount < intCount) {
            out += QString(intCount - digitCount, u'0');
        } else if (digitCount > intCount) {
            out += decimal;
            out += QLatin1String(mantissa.data() + intCount, digitCount - intCount);
        }
    } else {
        // Example: 0.0025 has mantissa "25" and exponent -3, giving "0", the separator, two zeros
        // and "25".
        out += u'0';
        out += decimal;
        out += QString(-exponent - 1, u'0');
        out += QLatin1String(mantissa.data(), digitCount);
    }
    return out;
}

QString formatCurrency(std::int64_t scaled, const QLocale& locale) {
    const bool negative = scaled < 0;
    // The negation is done in unsigned arithmetic, so the smallest int64 also gets a magnitude.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
    QString out = negative ? QStringLiteral("-") : QString();
    out += QString::number(magnitude / 10000);
    QString fraction = QStringLiteral("%1").arg(magnitude % 10000, 4, 10, QLatin1Char('0'));
    // Example: 12500 gives "1" and the fraction "2500" trimmed to "25", so "1.25" with the
    // locale's separator. 30000 gives just "3".
    while (fraction.endsWith(u'0')) {
        fraction.chop(1);
    }
    if (!fraction.isEmpty()) {
        out += locale.decimalPoint() + fraction;
    }
    return out;
}

struct OleParts {
    std::int64_t days = 0;
    std::int64_t msecs = 0;
};

// Splits an OLE date into a day offset and the time of day, rounded to `unitMsecs`.
std::optional<OleParts> splitOleDate(double oleDate, std::int64_t unitMsecs) {
    // The negated comparison also rejects NaN.
    if (!(oleDate > kOleDateLowerLimit && oleDate < kOleDateUpperLimit)) {
        return std::nullopt;
    }
    const double whole = std::trunc(oleDate);
    // The fraction is the time of day even for negative dates. Example: -1.25 is day -1 at 06:00,
    // not 18:00 of day -2.
    const double fraction = std::fabs(oleDate - whole);
    OleParts parts;
    parts.days = static_cast<std::int64_t>(whole);
    // Example with a unit of 1000: a fraction of 0.9999999 of a day rounds to 86400000 ms, which
    // the step below turns into midnight of the next day.
    parts.msecs = std::llround(fraction * kMsecsPerDay / unitMsecs) * unitMsecs;
    // The time of day runs forward even before the epoch, so a rounded-up midnight is always
    // the next day.
    if (parts.msecs >= kMsecsPerDay) {
        parts.msecs -= kMsecsPerDay;
        parts.days += 1;
    }
    return parts;
}

QString timeFormatWithSeconds(const QLocale& locale) {
    // The long format carries seconds; its time-zone field is not part of a date value.
    QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    // Quoted literal text is copied whole, quotes included. Only the unquoted 't' letters are left
    // out.
    for (QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
        }
        if (quoted || c != u't') {
            out += c;
        }
    }
    return out.trimmed();
}

std::optional<QString> formatDate(double oleDate, const QLocale& locale) {
    const auto parts = splitOleDate(oleDate, 1000);
    if (!parts) {
        return std::nullopt;
    }
    const QDate date = oleEpoch().addDays(parts->days);
    const QTime time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts->msecs));
    const QString dateText = locale.toString(date, locale.dateFormat(QLocale::ShortFormat));
    const QString timeText = locale.toString(time, timeFormatWithSeconds(locale));
    // Day 0 is printed as a time alone and midnight as a date alone, so OLE date 0 prints only its
    // time.
    if (parts->days == 0) {
        return timeText;
    }
    if (parts->msecs == 0) {
        return dateText;
    }
    return dateText + u' ' + timeText;
}

// Array elements start at these values. An array of Variant elements starts with every element
// Empty.
Variant zeroOf(VarType type) {
    switch (type) {
    case VarType::I2:
        return Variant(std::int16_t{0});
    case VarType::I4:
        return Variant(std::int32_t{0});
    case VarType::R4:
        return Variant(0.0f);
    case VarType::R8:
        return Variant(0.0);
    case VarType::Currency:
        return Variant::currency(0);
    case VarType::Date:
        return Variant::date(0.0);
    case VarType::String:
        return Variant(QString());
    case VarType::Error:
        return Variant::error(0);
    case VarType::Bool:
        return Variant(false);
    case VarType::UI1:
        return Variant(std::uint8_t{0});
    default:
        return Variant();
    }
}

bool sameFloating(double a, double b) {
    // NaN counts as equal to NaN here, so a variant holding NaN equals its copy. +0 and -0 are
    // equal as well.
    return a == b || (std::isnan(a) && std::isnan(b));
}

const std::vector<Variant>& noElements() {
    // Returned for scalars, so elements() has a vector to refer to in every case.
    static const std::vector<Variant> empty;
    return empty;
}

} // namespace

// Every VarType but Variant is a scalar. Variant appears here only as the element type of an
// array.
bool isScalarType(VarType type) {
    switch (type) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::I2:
    case VarType::I4:
    case VarType::R4:
    case VarType::R8:
    case VarType::Currency:
    case VarType::Date:
    case VarType::String:
    case VarType::Error:
    case VarType::Bool:
    case VarType::UI1:
        return true;
    case VarType::Variant:
        return false;
    }
    return false;
}

bool isArrayElementType(VarType type) {
    // Arrays may hold any scalar type except Empty and Null, or mixed elements under Variant.
    return type == VarType::Variant ||
           (isScalarType(type) && type != VarType::Empty && type != VarType::Null);
}

Variant::Variant(std::int16_t value) : type_(VarType::I2) {
    scalar_.i2 = value;
}
Variant::Variant(std::int32_t value) : type_(VarType::I4) {
    scalar_.i4 = value;
}
Variant::Variant(float value) : type_(VarType::R4) {
    scalar_.r4 = value;
}
Variant::Variant(double value) : type_(VarType::R8) {
    scalar_.r8 = value;
}
Variant::Variant(bool value) : type_(VarType::Bool) {
    scalar_.b = value;
}
Variant::Variant(std::uint8_t value) : type_(VarType::UI1) {
    scalar_.ui1 = value;
}
Variant::Variant(const QString& value) : type_(VarType::String), text_(value) {}
Variant::Variant(const char* utf8) : type_(VarType::String), text_(QString::fromUtf8(utf8)) {}

Variant Variant::null() {
    Variant v;
    v.type_ = VarType::Null;
    return v;
}

Variant Variant::currency(std::int64_t scaledBy10000) {
    Variant v;
    v.type_ = VarType::Currency;
    v.scalar_.cy = scaledBy10000;
    return v;
}

Variant Variant::date(double oleDate) {
    Variant v;
    v.type_ = VarType::Date;
    v.scalar_.r8 = oleDate;
    return v;
}

Variant Variant::fromDateTime(const QDateTime& dateTime) {
    const auto oleDate = dateTimeToOleDate(dateTime);
    return oleDate ? date(*oleDate) : null();
}

Variant Variant::error(std::int32_t code) {
    Variant v;
    v.type_ = VarType::Error;
    v.scalar_.i4 = code;
    return v;
}

Variant Variant::array(VarType element, int count) {
    if (!isArrayElementType(element)) {
        // An element type that arrays do not allow gives Empty rather than an array.
        return Variant();
    }
    Variant v;
    v.type_ = element;
    // A negative count gives an empty array. Each element starts at the zero of the element type.
    v.elements_ = std::make_shared<std::vector<Variant>>(std::max(count, 0), zeroOf(element));
    return v;
}

std::optional<Variant> Variant::arrayOf(VarType element, std::vector<Variant> values,
                                        const QLocale& locale) {
    if (!isArrayElementType(element)) {
        return std::nullopt;
    }
    // The values are converted one by one to element, and any array value or failed conversion
    // rejects the whole list. Example: the string "12" in an I2 array becomes 12.
    for (Variant& value : values) {
        if (value.isArray()) {
            return std::nullopt;
        }
        if (element == VarType::Variant) {
            continue;
        }
        auto converted = value.convertTo(element, locale);
        if (!converted) {
            return std::nullopt;
        }
        value = std::move(*converted);
    }
    Variant v;
    v.type_ = element;
    v.elements_ = std::make_shared<std::vector<Variant>>(std::move(values));
    return v;
}

std::uint16_t Variant::vtCode() const {
    const auto code = static_cast<std::uint16_t>(type_);
    // For arrays, kArrayFlag is or-ed onto the element type's code.
    return isArray() ? static_cast<std::uint16_t>(code | kArrayFlag) : code;
}

int Variant::size() const {
    return isArray() ? static_cast<int>(elements_->size()) : 0;
}

Variant Variant::at(int index) const {
    if (index < 0 || index >= size()) {
        return Variant();
    }
    // An index out of range gives Empty. The element is returned by value.
    return (*elements_)[static_cast<std::size_t>(index)];
}

const std::vector<Variant>& Variant::elements() const {
    return isArray() ? *elements_ : noElements();
}

bool Variant::setAt(int index, const Variant& value, const QLocale& locale) {
    if (index < 0 || index >= size() || value.isArray()) {
        return false;
    }
    Variant stored = value;
    // The value is first converted to the array's element type. A failed conversion leaves the
    // array unchanged.
    if (type_ != VarType::Variant) {
        auto converted = value.convertTo(type_, locale);
        if (!converted) {
            return false;
        }
        stored = std::move(*converted);
    }
    // Copies share their elements until one of them writes.
    if (elements_.use_count() > 1) {
        elements_ = std::make_shared<std::vector<Variant>>(*elements_);
    }
    (*elements_)[static_cast<std::size_t>(index)] = std::move(stored);
    return true;
}

std::int16_t Variant::i2() const {
    // Each accessor gives its type's zero when the variant is an array or holds another type. It
    // never converts.
    return !isArray() && type_ == VarType::I2 ? scalar_.i2 : 0;
}
std::int32_t Variant::i4() const {
    return !isArray() && type_ == VarType::I4 ? scalar_.i4 : 0;
}
float Variant::r4() const {
    return !isArray() && type_ == VarType::R4 ? scalar_.r4 : 0.0f;
}
double Variant::r8() const {
    return !isArray() && type_ == VarType::R8 ? scalar_.r8 : 0.0;
}
std::int64_t Variant::currencyScaled() const {
    return !isArray() && type_ == VarType::Currency ? scalar_.cy : 0;
}
double Variant::oleDate() const {
    return !isArray() && type_ == VarType::Date ? scalar_.r8 : 0.0;
}
bool Variant::boolean() const {
    return !isArray() && type_ == VarType::Bool && scalar_.b;
}
std::uint8_t Variant::ui1() const {
    return !isArray() && type_ == VarType::UI1 ? scalar_.ui1 : std::uint8_t{0};
}
std::int32_t Variant::errorCode() const {
    return !isArray() && type_ == VarType::Error ? scalar_.i4 : 0;
}
const QString& Variant::text() const {
    // Only the string constructors set text_, so every other type gives empty text.
    return text_;
}

std::optional<double> Variant::toDouble(const QLocale& locale) const {
    if (isArray()) {
        return std::nullopt;
    }
    switch (type_) {
    case VarType::Empty:
        return 0.0;
    case VarType::I2:
        return scalar_.i2;
    case VarType::I4:
        return scalar_.i4;
    case VarType::R4:
        return scalar_.r4;
    case VarType::R8:
    case VarType::Date:
        return scalar_.r8;
    case VarType::Currency:
        // Example: a scaled 12345 gives 1.2345.
        return static_cast<double>(scalar_.cy) / 10000.0;
    case VarType::Bool:
        // True reads as -1.
        return scalar_.b ? -1.0 : 0.0;
    case VarType::UI1:
        return scalar_.ui1;
    case VarType::String:
        // Strings are read with the locale's signs and separators. Unlike Empty, which gives 0,
        // empty or blank text is no number.
        return parseRegionalNumber(text_, locale);
    case VarType::Null:
    case VarType::Error:
    case VarType::Variant:
        break;
    }
    return std::nullopt;
}

std::optional<std::int16_t> Variant::toI2(const QLocale& locale) const {
    return toInteger<std::int16_t>(*this, locale);
}

std::optional<std::int32_t> Variant::toI4(const QLocale& locale) const {
    return toInteger<std::int32_t>(*this, locale);
}

std::optional<std::uint8_t> Variant::toByte(const QLocale& locale) const {
    return toInteger<std::uint8_t>(*this, locale);
}

std::optional<float> Variant::toR4(const QLocale& locale) const {
    // An R4 is returned as it is. Every other type goes through a double.
    if (!isArray() && type_ == VarType::R4) {
        return scalar_.r4;
    }
    const auto value = toDouble(locale);
    if (!value) {
        return std::nullopt;
    }
    // A finite double beyond the float range has no float; casting it would be undefined.
    if (std::isfinite(*value) && std::fabs(*value) > std::numeric_limits<float>::max()) {
        return std::nullopt;
    }
    return static_cast<float>(*value);
}

std::optional<std::int64_t> Variant::toCurrencyScaled(const QLocale& locale) const {
    if (isArray()) {
        return std::nullopt;
    }
    switch (type_) {
    case VarType::Currency:
        return scalar_.cy;
    case VarType::I2:
    case VarType::I4:
    case VarType::UI1:
    case VarType::Bool:
        // Each of these types fits 32 bits, so *toI4 always has a value here, and the product in
        // 64 bits cannot overflow.
        return static_cast<std::int64_t>(*toI4(locale)) * 10000;
    default:
        break;
    }
    const auto value = toDouble(locale);
    return value ? doubleToCurrency(*value) : std::nullopt;
}

std::optional<bool> Variant::toBool(const QLocale& locale) const {
    if (isArray()) {
        return std::nullopt;
    }
    switch (type_) {
    case VarType::Bool:
        return scalar_.b;
    case VarType::Currency:
        // Currency tests its scaled value, so 0.0001 (scaled 1) is true.
        return scalar_.cy != 0;
    case VarType::String: {
        const QStringView trimmed = QStringView(text_).trimmed();
        // Only "True" or "False" are taken as words, in any case and with blanks around. Any other
        // text must be a number, and nonzero is true.
        if (trimmed.compare(u"True", Qt::CaseInsensitive) == 0) {
            return true;
        }
        if (trimmed.compare(u"False", Qt::CaseInsensitive) == 0) {
            return false;
        }
        break;
    }
    default:
        break;
    }
    const auto value = toDouble(locale);
    return value ? std::optional<bool>(*value != 0.0) : std::nullopt;
}

std::optional<QString> Variant::toText(const QLocale& locale) const {
    if (isArray()) {
        return std::nullopt;
    }
    switch (type_) {
    case VarType::Empty:
        return QString();
    case VarType::I2:
        return QString::number(scalar_.i2);
    case VarType::I4:
        return QString::number(scalar_.i4);
    case VarType::UI1:
        return QString::number(scalar_.ui1);
    case VarType::R4:
        // R4 prints up to 7 significant digits and R8 up to 15.
        return formatFloating(scalar_.r4, 7, locale);
    case VarType::R8:
        return formatFloating(scalar_.r8, 15, locale);
    case VarType::Currency:
        return formatCurrency(scalar_.cy, locale);
    case VarType::Date:
        // A date outside years 100 to 9999 gives nullopt.
        return formatDate(scalar_.r8, locale);
    case VarType::String:
        return text_;
    case VarType::Bool:
        return scalar_.b ? QStringLiteral("True") : QStringLiteral("False");
    case VarType::Error:
        // Example: code 5 gives "Error 5".
        return QStringLiteral("Error %1").arg(scalar_.i4);
    case VarType::Null:
    case VarType::Variant:
        break;
    }
    return std::nullopt;
}

std::optional<QDateTime> Variant::toDateTime(const QLocale& locale) const {
    // Strings are never read as dates, while numbers and dates are.
    if (!isArray() && type_ == VarType::String) {
        return std::nullopt;
    }
    const auto value = toDouble(locale);
    return value ? oleDateToDateTime(*value) : std::nullopt;
}

std::optional<Variant> Variant::convertTo(VarType target, const QLocale& locale) const {
    if (isArray()) {
        // An array converts element by element into a new array of the target type.
        if (!isArrayElementType(target)) {
            return std::nullopt;
        }
        return arrayOf(target, *elements_, locale);
    }
    auto wrap = [](const auto& value) -> std::optional<Variant> {
        return value ? std::optional<Variant>(Variant(*value)) : std::nullopt;
    };
    switch (target) {
    case VarType::Variant:
        return *this;
    case VarType::Empty:
        return Variant();
    case VarType::Null:
        // Null and Error convert only to themselves.
        return type_ == VarType::Null ? std::optional<Variant>(*this) : std::nullopt;
    case VarType::Error:
        return type_ == VarType::Error ? std::optional<Variant>(*this) : std::nullopt;
    case VarType::I2:
        return wrap(toI2(locale));
    case VarType::I4:
        return wrap(toI4(locale));
    case VarType::R4:
        return wrap(toR4(locale));
    case VarType::R8:
        return wrap(toDouble(locale));
    case VarType::Bool:
        return wrap(toBool(locale));
    case VarType::UI1:
        return wrap(toByte(locale));
    case VarType::String:
        return wrap(toText(locale));
    case VarType::Currency: {
        const auto scaled = toCurrencyScaled(locale);
        return scaled ? std::optional<Variant>(currency(*scaled)) : std::nullopt;
    }
    case VarType::Date: {
        if (type_ == VarType::Date) {
            return *this;
        }
        if (type_ == VarType::String) {
            return std::nullopt;
        }
        const auto value = toDouble(locale);
        // The number must lie within the OLE date range, years 100 to 9999.
        if (!value || !splitOleDate(*value, 1)) {
            return std::nullopt;
        }
        return date(*value);
    }
    }
    return std::nullopt;
}

std::optional<ConversionError> Variant::conversionError(VarType target,
                                                        const QLocale& locale) const {
    // A conversion that succeeds has no error. Otherwise the cause depends on the source type.
    if (convertTo(target, locale)) {
        return std::nullopt;
    }
    if (isArray() || target == VarType::Null || target == VarType::Error) {
        return ConversionError::TypeMismatch;
    }
    switch (type_) {
    case VarType::String: {
        if (target == VarType::Date) {
            return ConversionError::TypeMismatch;
        }
        bool overflow = false;
        const auto number = parseRegionalNumber(text_, locale, &overflow);
        // Text that reads as a number, or that was a well-formed number too large for a double, is
        // an overflow: "70000" to I2 or "1E400" to R8. Text that is no number at all is a type
        // mismatch.
        return number || overflow ? ConversionError::Overflow : ConversionError::TypeMismatch;
    }
    case VarType::Empty:
    case VarType::Null:
    case VarType::Error:
    case VarType::Variant:
        return ConversionError::TypeMismatch;
    default:
        // A number that did not convert is out of the target's range.
        return ConversionError::Overflow;
    }
}

QString Variant::display(const QLocale& locale) const {
    if (!isArray()) {
        // Null and other values without text display as empty text. An array of 1 and 2 displays
        // as "(1,2)".
        return toText(locale).value_or(QString());
    }
    QString out = QStringLiteral("(");
    for (std::size_t i = 0; i < elements_->size(); ++i) {
        if (i > 0) {
            out += u',';
        }
        out += (*elements_)[i].display(locale);
    }
    out += u')';
    return out;
}

bool operator==(const Variant& a, const Variant& b) {
    if (a.type_ != b.type_ || a.isArray() != b.isArray()) {
        return false;
    }
    if (a.isArray()) {
        // Arrays sharing their elements are equal at once. Otherwise the vectors are compared
        // element by element through this same operator.
        return a.elements_ == b.elements_ || *a.elements_ == *b.elements_;
    }
    switch (a.type_) {
    case VarType::Empty:
    case VarType::Null:
    case VarType::Variant:
        // The type check above already told Empty, Null and Variant apart, so two of the same kind
        // are equal.
        return true;
    case VarType::I2:
        return a.scalar_.i2 == b.scalar_.i2;
    case VarType::I4:
    case VarType::Error:
        return a.scalar_.i4 == b.scalar_.i4;
    case VarType::R4:
        return sameFloating(a.scalar_.r4, b.scalar_.r4);
    case VarType::R8:
    case VarType::Date:
        return sameFloating(a.scalar_.r8, b.scalar_.r8);
    case VarType::Currency:
        return a.scalar_.cy == b.scalar_.cy;
    case VarType::Bool:
        return a.scalar_.b == b.scalar_.b;
    case VarType::UI1:
        return a.scalar_.ui1 == b.scalar_.ui1;
    case VarType::String:
        return a.text_ == b.text_;
    }
    return false;
}

std::optional<double> valChecked(QStringView text) {
    const qsizetype n = text.size();
    qsizetype pos = 0;
    // Blanks, tabs and line feeds do not count anywhere, even between digits.
    auto peek = [&]() -> char16_t {
        // Blanks, tabs and LFs are skipped before every read, so " - 1 2 . 5" reads -12.5.
        while (pos < n && (text[pos] == u' ' || text[pos] == u'\t' || text[pos] == u'\n')) {
            ++pos;
        }
        return pos < n ? text[pos].unicode() : u'\0';
    };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };

    // Unlike parseRegionalNumber, reading stops at the first character that does not fit and gives
    // what was read so far. The locale is never used, and "." is the only decimal point.
    if (peek() == u'&') {
        ++pos;
        const char16_t prefix = peek();
        const int radix = prefix == u'H' || prefix == u'h'   ? 16
                          : prefix == u'O' || prefix == u'o' ? 8
                                                             : 0;
        if (radix == 0) {
            // An "&" not followed by H or O reads as 0.
            return 0.0;
        }
        ++pos;
        std::uint64_t magnitude = 0;
        bool overflow = false;
        while (peek() != u'\0') {
            const int digit = radixDigitValue(text[pos], radix);
            if (digit < 0) {
                break;
            }
            magnitude = magnitude * radix + digit;
            // Past 32 bits the magnitude is pinned at 2^32, so later digits cannot wrap it, and
            // the overflow gives nullopt.
            if (magnitude > 0xFFFFFFFFu) {
                overflow = true;
                magnitude = 0xFFFFFFFFu + std::uint64_t{1};
            }
            ++pos;
        }
        return overflow ? std::nullopt : radixValue(magnitude);
    }

    bool negative = false;
    if (peek() == u'-' || peek() == u'+') {
        negative = text[pos] == u'-';
        ++pos;
    }
    std::string intDigits;
    std::string fracDigits;
    while (isDigit(peek())) {
        intDigits += static_cast<char>(text[pos].unicode());
        ++pos;
    }
    if (peek() == u'.') {
        ++pos;
        while (isDigit(peek())) {
            fracDigits += static_cast<char>(text[pos].unicode());
            ++pos;
        }
    }
    if (intDigits.empty() && fracDigits.empty()) {
        // Text without digits, such as empty text or "abc", reads as 0.
        return 0.0;
    }
    long exponent = 0;
    const char16_t marker = peek();
    if (marker == u'e' || marker == u'E' || marker == u'd' || marker == u'D') {
        ++pos;
        bool exponentNegative = false;
        if (peek() == u'-' || peek() == u'+') {
            exponentNegative = text[pos] == u'-';
            ++pos;
        }
        // A marker without digits leaves the exponent at 0, so "5E" reads 5.
        while (isDigit(peek())) {
            addExponentDigit(exponent, text[pos]);
            ++pos;
        }
        if (exponentNegative) {
            exponent = -exponent;
        }
    }
    // An overflowing value gives nullopt here too.
    return decimalToDouble(negative, std::move(intDigits), fracDigits, exponent);
}

double val(QStringView text) {
    // Overflowing text also gives 0.
    return valChecked(text).value_or(0.0);
}

double roundHalfEven(double value) {
    // NaN and infinities pass through unchanged.
    if (!std::isfinite(value)) {
        return value;
    }
    const double floor = std::floor(value);
    const double diff = value - floor; // exact for every finite double
    if (diff < 0.5) {
        return floor;
    }
    if (diff > 0.5) {
        return floor + 1.0;
    }
    // Exact halves go to the even neighbour: 2.5 gives 2, -2.5 gives -2, and 3.5 gives 4.
    return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

std::optional<QDateTime> oleDateToDateTime(double oleDate, Qt::TimeSpec timeSpec) {
    const auto parts = splitOleDate(oleDate, 1);
    if (!parts) {
        return std::nullopt;
    }
    // Milliseconds are kept, since the unit is 1, and the result takes the given time spec.
    return QDateTime(oleEpoch().addDays(parts->days),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(parts->msecs)), timeSpec);
}

std::optional<double> dateTimeToOleDate(const QDateTime& dateTime) {
    if (!dateTime.isValid()) {
        return std::nullopt;
    }
    const QDate date = dateTime.date();
    if (date.year() < 100 || date.year() > 9999) {
        return std::nullopt;
    }
    const auto days = static_cast<double>(oleEpoch().daysTo(date));
    const double time = static_cast<double>(dateTime.time().msecsSinceStartOfDay()) / kMsecsPerDay;
    // Before the epoch the time is subtracted, which mirrors splitOleDate: day -1 at 06:00 gives
    // -1.25.
    return days >= 0 ? days + time : days - time;
}

std::int32_t floatBitsToInt(float value) {
    // The 32 bits are copied unchanged, with no numeric conversion, and intBitsToFloat reverses
    // it.
    return std::bit_cast<std::int32_t>(value);
}

float intBitsToFloat(std::int32_t bits) {
    return std::bit_cast<float>(bits);
}

} // namespace toolbox
