#pragma once

// Parsing of device answers to read requests. Pure functions: no tags, no I/O, no exceptions;
// every input is outside input and is read within bounds.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace comm {

// Answers longer than this are abandoned unread; real ones are a few hundred bytes.
inline constexpr qsizetype kMaxAnswerBytes = 1024 * 1024;
// More names than this in one simple command are refused (packets hold at most 70).
inline constexpr qsizetype kMaxSimpleNames = 1000;
// Data-type codes of the array tags.
inline constexpr int kArrayIntType = 30;
inline constexpr int kArrayLongType = 31;
inline constexpr int kArrayFloatType = 32;

// The value recorded for a variable whose status is not "0".
inline constexpr char kFailedValue[] = "####";

struct SimpleAnswer {
    // One entry per name in request order, up to the first failed search: the value text
    // (without the line feed that opens the value field) or kFailedValue.
    std::vector<QByteArray> values;
    // A search failed for the name at values.size(): the answer is abandoned and no tag of the
    // packet may be updated; the values before it were recorded (and shown) already.
    bool abandoned = false;
};

// The same as views: each value a view into the answer, kFailedValue a view of that constant.
struct SimpleAnswerView {
    std::vector<QByteArrayView> values;
    bool abandoned = false;
};

// Finds the blocks NAME "#" ... TAB status LF value LF in request order; the first three
// characters are never searched and the search position only moves past accepted blocks.
SimpleAnswerView findSimpleValues(QByteArrayView answer, const QList<QByteArray>& names);
// The same, each value copied out of the answer.
SimpleAnswer parseSimpleAnswer(QByteArrayView answer, const QList<QByteArray>& names);

// The device variable names of a simple command text ("&var1=A&var2=B..."), each cut before the
// character that precedes the next lowercase "var". Empty when a cut fails (a missing "=", a
// name that would have a negative length) or count is out of range.
std::optional<QList<QByteArray>> namesFromCommandText(QByteArrayView commandText, int count);

// The part of an array answer handed to the Base64 decoder: from the first line feed up to the
// end minus the last two characters, as a view into answer. Empty when the answer holds fewer than
// two line feeds.
std::optional<QByteArrayView> arrayPayload(QByteArrayView answer);

// Element decodings of the array payload bytes. count is the number of elements; those for
// which no bytes arrived stay 0. For the 4-byte types, two or three bytes of an incomplete
// element abandon the answer (empty result); a single left-over byte is ignored.
std::vector<std::int16_t> decodeArrayInt(QByteArrayView bytes, int count);
std::optional<std::vector<std::int32_t>> decodeArrayLong(QByteArrayView bytes, int count);
std::optional<std::vector<float>> decodeArrayFloat(QByteArrayView bytes, int count);

enum class ArrayAnswerStatus {
    Ok,         // elements hold the new value of the array tag
    Malformed,  // fewer than two line feeds: "Lettura non corretta", the tag is degraded
    WrongSize,  // the payload is not the size asked for (short, long, an incomplete element)
    Abandoned,  // longer than kMaxAnswerBytes: not read at all
    NotAnArray, // the data type is not an array type: only the diagnostics row
    OtherName,  // the first line does not name the variable asked for: no value of it
};

struct ArrayAnswer {
    ArrayAnswerStatus status = ArrayAnswerStatus::Malformed;
    std::variant<std::monostate, std::vector<std::int16_t>, std::vector<std::int32_t>,
                 std::vector<float>>
        elements;
};

// The device variable of an array command text ("&var=NAME&offs=...&size=..."): the text
// between "&var=" and the last "&offs=". Empty when the text has no such pair.
std::optional<QByteArrayView> arrayNameFromCommandText(QByteArrayView commandText);

// name is the device variable asked for; the answer's first line must open with it and "#"
// (OtherName otherwise). arrayWords is the command's `arrayWords`, the array length in 16-bit
// words: elements for "Array Int", half of it for "Array Long" and "Array Float". Counts are
// capped at 32767. The request asks for exactly the bytes of those elements, so any other
// payload size is WrongSize: a device that answers for another variable or size must not pass
// for a value.
ArrayAnswer parseArrayAnswer(QByteArrayView answer, QByteArrayView name, int dataType,
                             int arrayWords);

} // namespace comm
