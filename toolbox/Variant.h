#pragma once

// The program's value type: a variant that keeps its type code (the numbering clients and the
// project file use) and the conversion rules that project files and devices rely on (banker's
// rounding, overflow checks, regional decimal separator, the lenient leading-number reader Val).

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace toolbox {

enum class VarType : std::uint16_t {
    Empty = 0,
    Null = 1,
    I2 = 2,
    I4 = 3,
    R4 = 4,
    R8 = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Error = 10,
    Bool = 11,
    Variant = 12,
    UI1 = 17,
};

constexpr std::uint16_t kArrayFlag = 0x2000;

// Why a conversion failed: the read path treats an overflow differently from other errors.
enum class ConversionError { TypeMismatch, Overflow };

// Whether values of this type can be stored as a scalar (Variant itself is only an array element
// type) and as an array element.
bool isScalarType(VarType type);
bool isArrayElementType(VarType type);

class Variant {
public:
    Variant() = default;
    Variant(std::int16_t value);
    Variant(std::int32_t value);
    Variant(float value);
    Variant(double value);
    Variant(bool value);
    Variant(std::uint8_t value);
    Variant(const QString& value);
    Variant(const char* utf8);

    // These would otherwise pick a surprising overload (a pointer becomes Bool, a char I4).
    Variant(char) = delete;
    Variant(long) = delete;
    Variant(unsigned int) = delete;
    Variant(unsigned long) = delete;
    Variant(long long) = delete;
    Variant(unsigned long long) = delete;
    Variant(std::nullptr_t) = delete;
    template <typename T> Variant(T*) = delete;

    static Variant null();
    static Variant currency(std::int64_t scaledBy10000);
    static Variant date(double oleDate);
    // An invalid date-time, or one outside years 100 to 9999, gives Null.
    static Variant fromDateTime(const QDateTime& dateTime);
    static Variant error(std::int32_t code);

    // Zero-filled array with indexes 0 to count - 1 (empty texts, Empty for Variant elements).
    // An element type that arrays cannot hold gives Empty; a negative count gives no elements.
    static Variant array(VarType element, int count);
    // Each value converted to the element type; nullopt when one does not convert.
    static std::optional<Variant> arrayOf(VarType element, std::vector<Variant> values,
                                          const QLocale& locale = QLocale());

    // Element type for arrays.
    VarType type() const { return type_; }
    bool isArray() const { return elements_ != nullptr; }
    std::uint16_t vtCode() const;
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNull() const { return type_ == VarType::Null; }

    // Arrays: element count and highest index (-1 when empty). Scalars: 0 and -1.
    int size() const;
    int upperBound() const { return size() - 1; }
    // Copy of an element; Empty when out of range or not an array.
    Variant at(int index) const;
    const std::vector<Variant>& elements() const;
    // Stores value converted to the element type; false when out of range, not an array, or
    // the value does not convert.
    bool setAt(int index, const Variant& value, const QLocale& locale = QLocale());

    // Raw stored values; 0, false or an empty text when the type differs.
    std::int16_t i2() const;
    std::int32_t i4() const;
    float r4() const;
    double r8() const;
    std::int64_t currencyScaled() const;
    double oleDate() const;
    bool boolean() const;
    std::uint8_t ui1() const;
    std::int32_t errorCode() const;
    const QString& text() const;

    // Conversions; nullopt on overflow or type mismatch (Null, Error, arrays, text that is not a
    // number). Text is read with the locale's decimal and group separators.
    std::optional<std::int16_t> toI2(const QLocale& locale = QLocale()) const;
    std::optional<std::int32_t> toI4(const QLocale& locale = QLocale()) const;
    std::optional<float> toR4(const QLocale& locale = QLocale()) const;
    std::optional<double> toDouble(const QLocale& locale = QLocale()) const;
    std::optional<std::int64_t> toCurrencyScaled(const QLocale& locale = QLocale()) const;
    std::optional<bool> toBool(const QLocale& locale = QLocale()) const;
    std::optional<std::uint8_t> toByte(const QLocale& locale = QLocale()) const;
    std::optional<QString> toText(const QLocale& locale = QLocale()) const;
    // Date values and numbers as OLE dates.
    std::optional<QDateTime> toDateTime(const QLocale& locale = QLocale()) const;
    // The value as a scalar of another type (arrays: element-wise into an array of that type).
    // Anything converts to Empty; only a Null converts to Null and only an Error to Error.
    std::optional<Variant> convertTo(VarType target, const QLocale& locale = QLocale()) const;

    // nullopt when convertTo(target) succeeds, otherwise why it does not.
    std::optional<ConversionError> conversionError(VarType target,
                                                   const QLocale& locale = QLocale()) const;

    // As the variable list shows values: arrays as "(" + elements joined by "," + ")", Null as
    // an empty text, everything else as toText.
    QString display(const QLocale& locale = QLocale()) const;

    // Same type code and same value (NaN equals NaN, so an unchanged reading compares equal).
    friend bool operator==(const Variant& a, const Variant& b);

private:
    union Scalar {
        std::int16_t i2;
        std::int32_t i4;
        float r4;
        double r8;
        std::int64_t cy;
        bool b;
        std::uint8_t ui1;
    };

    VarType type_ = VarType::Empty;
    Scalar scalar_{.r8 = 0.0};
    QString text_;
    std::shared_ptr<std::vector<Variant>> elements_;
};

// Leading number of a text: blanks, tabs and line feeds are skipped anywhere; an optional sign,
// digits with "." as the only decimal separator, an optional exponent (E or D), or a &H / &O
// prefixed integer (values up to &HFFFF read as 16-bit signed, up to &HFFFFFFFF as 32-bit
// signed, so &HFFFF is -1). Stops at the first character that does not fit; 0 when nothing
// numeric leads.
double val(QStringView text);
// As Val, but nullopt where a checked conversion overflows (out of double range, or an
// &H / &O value beyond 32 bits); Val gives 0 then.
std::optional<double> valChecked(QStringView text);

// Nearest integer, exact halves to the even neighbour; NaN and infinities unchanged.
double roundHalfEven(double value);

// OLE dates: days since 1899-12-30, the fraction is the time of day. Before that day the
// integer part counts backwards while the fraction still runs forward (-1.25 is 1899-12-29 6:00).
// Valid range: years 100 to 9999.
std::optional<QDateTime> oleDateToDateTime(double oleDate, Qt::TimeSpec timeSpec = Qt::LocalTime);
std::optional<double> dateTimeToOleDate(const QDateTime& dateTime);

// ISA float: the integer with the same 32 bits as the single, and back.
std::int32_t floatBitsToInt(float value);
float intBitsToFloat(std::int32_t bits);

} // namespace toolbox
