/*
 * Turns the HTTP bodies that devices send back for read requests into values, without touching
 * tags. For a simple read, the variable names are recovered from the request text. Each name is
 * then found as a NAME# block with a tab, a status line and a value line, in request order. For an
 * array read, the name comes from the request text, the middle of the answer is Base64-decoded,
 * and its bytes are split into 16-bit or 32-bit elements by data type. Every entry point checks
 * kMaxAnswerBytes, and failures come back as flags, statuses or empty optionals.
 */
#include "server/comm/DeviceAnswer.h"

#include "toolbox/Base64.h"

#include <bit>

namespace comm {

namespace {

constexpr qsizetype kFirstSearched = 3; // the first three characters are never searched
constexpr int kMaxElements = 32767;     // `ReadCommand::arrayWords` is a 16-bit count

// First occurrence of name followed by "#" at or after from, or -1.
qsizetype findBlock(QByteArrayView answer, QByteArrayView name, qsizetype from) {
    // A match not followed by '#' is skipped, and the search resumes one character further.
    // Searching "AI" in "xAIX#..AI#" rejects the match at 1 (followed by 'X') and returns 7. Only
    // the character after the name is checked, so the name may also be the tail of a longer one.
    for (qsizetype at = answer.indexOf(name, from); at >= 0; at = answer.indexOf(name, at + 1)) {
        const qsizetype hash = at + name.size();
        if (hash < answer.size() && answer[hash] == '#') {
            return at;
        }
    }
    return -1;
}

// Goes through unsigned char first, so a byte such as 0xF0 becomes 240 and not a negative value.
std::uint32_t byteAt(QByteArrayView bytes, qsizetype i) {
    return static_cast<unsigned char>(bytes[i]);
}

// Keeps a count within 0..32767, so a negative or very large arrayWords cannot size an output
// vector beyond a 16-bit count.
int clampCount(int count) {
    return count < 0 ? 0 : (count > kMaxElements ? kMaxElements : count);
}

// Decodes count 4-byte elements with word(b0..b3), which returns the element's bit pattern.
template <typename T, typename Word>
std::optional<std::vector<T>> decodeQuads(QByteArrayView bytes, int count, Word word) {
    // out is sized and zero-filled first, so elements without bytes stay 0. With count 3 and 9
    // bytes, elements 0 and 1 decode; at offset 8 a single byte is left, the loop breaks, and
    // element 2 stays 0. With 10 bytes, two bytes are left there and the whole result is empty.
    std::vector<T> out(static_cast<std::size_t>(clampCount(count)), T{});
    for (std::size_t i = 0; i < out.size(); ++i) {
        const qsizetype at = static_cast<qsizetype>(i) * 4;
        const qsizetype available = bytes.size() - at;
        if (available >= 4) {
            out[i] = std::bit_cast<T>(word(byteAt(bytes, at), byteAt(bytes, at + 1),
                                           byteAt(bytes, at + 2), byteAt(bytes, at + 3)));
        } else {
            if (available >= 2) {
                return std::nullopt;
            }
            break;
        }
    }
    return out;
}

} // namespace

// Oversized answers and too many names are abandoned before any search, with no values at all.
SimpleAnswerView findSimpleValues(QByteArrayView answer, const QList<QByteArray>& names) {
    SimpleAnswerView result;
    if (answer.size() > kMaxAnswerBytes || names.size() > kMaxSimpleNames) {
        result.abandoned = true;
        return result;
    }
    result.values.reserve(static_cast<std::size_t>(names.size()));
    // searchFrom moves only past a block whose status was "0". After a failed status, the next
    // name is searched from the same place. With the answer "xyzA#\t0\n12\n" and the name "A", the
    // block is at 3, the tab at 5, the status end at 7 and the value end at 10. The status is "0",
    // the value is "12", and the next search starts at 11.
    qsizetype searchFrom = kFirstSearched;
    for (const QByteArray& name : names) {
        const qsizetype block = findBlock(answer, name, searchFrom);
        // The tab and the first line feed are both searched from the block start, and the value
        // end is the next line feed after that.
        const qsizetype tab = block < 0 ? -1 : answer.indexOf('\t', block);
        const qsizetype statusEnd = block < 0 ? -1 : answer.indexOf('\n', block);
        const qsizetype valueEnd = statusEnd < 0 ? -1 : answer.indexOf('\n', statusEnd + 1);
        // A tab after the line feed gives the status field a negative length.
        if (tab < 0 || statusEnd < 0 || valueEnd < 0 || tab + 1 > statusEnd) {
            result.abandoned = true;
            return result;
        }
        const QByteArrayView status = answer.sliced(tab + 1, statusEnd - tab - 1);
        // Only the exact status text "0" carries a value; any other text, even "00", records
        // kFailedValue.
        if (status == QByteArrayView("0")) {
            result.values.push_back(answer.sliced(statusEnd + 1, valueEnd - statusEnd - 1));
            searchFrom = valueEnd + 1;
        } else {
            result.values.emplace_back(kFailedValue);
        }
    }
    return result;
}

// Copies each view into its own QByteArray, so the result stays valid after answer is gone.
SimpleAnswer parseSimpleAnswer(QByteArrayView answer, const QList<QByteArray>& names) {
    const SimpleAnswerView found = findSimpleValues(answer, names);
    SimpleAnswer result;
    result.abandoned = found.abandoned;
    result.values.reserve(found.values.size());
    for (const QByteArrayView value : found.values) {
        result.values.push_back(value.toByteArray());
    }
    return result;
}

// Cuts "&var1=A&var2=B" with count 2 as follows. The first '=' is at 5 and the next "var" at 8, so
// the cut ends at 7 and gives "A". The next '=' is at 12 and no "var" follows it, so the cut runs
// to the end and gives "B". A name that itself contains "var" is cut there.
std::optional<QList<QByteArray>> namesFromCommandText(QByteArrayView commandText, int count) {
    if (count < 0 || count > kMaxSimpleNames || commandText.size() > kMaxAnswerBytes) {
        return std::nullopt;
    }
    QList<QByteArray> names;
    names.reserve(count);
    qsizetype from = 0;
    for (int k = 0; k < count; ++k) {
        const qsizetype equals = commandText.indexOf('=', from);
        if (equals < 0) {
            return std::nullopt;
        }
        const qsizetype begin = equals + 1;
        const qsizetype var = commandText.indexOf(QByteArrayView("var"), begin);
        // The cut drops the character before "var", normally the "&" of the next pair.
        const qsizetype end = var < 0 ? commandText.size() : var - 1;
        if (end < begin) {
            return std::nullopt;
        }
        names.append(commandText.sliced(begin, end - begin).toByteArray());
        // The next '=' is searched from the cut point, which is the "&" before the next pair.
        from = end;
    }
    return names;
}

// The slice starts at the first line feed and includes it. For "AI#x\nQUJD\r\n" (11 bytes), the
// first line feed is at 4 and the slice is "\nQUJD", 5 bytes.
std::optional<QByteArrayView> arrayPayload(QByteArrayView answer) {
    const qsizetype first = answer.indexOf('\n');
    if (first < 0 || answer.indexOf('\n', first + 1) < 0) {
        return std::nullopt;
    }
    // Two line feeds guarantee at least two characters from the first one on.
    return answer.sliced(first, answer.size() - 2 - first);
}

// Little-endian 16-bit values: the bytes 0x34 0x12 give 0x1234. Only whole pairs are decoded; an
// odd last byte, and elements with no bytes at all, are left as 0.
std::vector<std::int16_t> decodeArrayInt(QByteArrayView bytes, int count) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(clampCount(count)), 0);
    const std::size_t complete = static_cast<std::size_t>(bytes.size() / 2);
    for (std::size_t i = 0; i < out.size() && i < complete; ++i) {
        const qsizetype at = static_cast<qsizetype>(i) * 2;
        out[i] = static_cast<std::int16_t>(byteAt(bytes, at) | (byteAt(bytes, at + 1) << 8));
    }
    return out;
}

std::optional<std::vector<std::int32_t>> decodeArrayLong(QByteArrayView bytes, int count) {
    // Two little-endian 16-bit words, the high word first.
    return decodeQuads<std::int32_t>(
        bytes, count, [](std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3) {
            // The bytes 0x02 0x01 0x04 0x03 give 0x01020304.
            return (c1 << 24) | (c0 << 16) | (c3 << 8) | c2;
        });
}

std::optional<std::vector<float>> decodeArrayFloat(QByteArrayView bytes, int count) {
    // Little-endian IEEE-754 single: the opposite word order from "Array Long".
    return decodeQuads<float>(
        bytes, count, [](std::uint32_t c0, std::uint32_t c1, std::uint32_t c2, std::uint32_t c3) {
            // The bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
            return (c3 << 24) | (c2 << 16) | (c1 << 8) | c0;
        });
}

// "&var=AI&offs=0&size=10" gives "AI". Because the last "&offs=" is used, a name containing
// "&offs=" stays whole. When the marker directly follows "&var=", the name is empty.
std::optional<QByteArrayView> arrayNameFromCommandText(QByteArrayView commandText) {
    constexpr QByteArrayView kVariableColumn("&var=");
    constexpr QByteArrayView kOffs("&offs=");
    if (commandText.size() > kMaxAnswerBytes || !commandText.startsWith(kVariableColumn)) {
        return std::nullopt;
    }
    const qsizetype offs = commandText.lastIndexOf(kOffs);
    // Also catches a missing marker, for which lastIndexOf gives -1. Because the text starts with
    // "&var=", the marker cannot lie inside those first five characters.
    if (offs < kVariableColumn.size()) {
        return std::nullopt;
    }
    return commandText.sliced(kVariableColumn.size(), offs - kVariableColumn.size());
}

// The checks run in this order: size, line feeds, data type, name, then payload size. An answer
// without two line feeds is therefore Malformed even when the type is not an array type.
ArrayAnswer parseArrayAnswer(QByteArrayView answer, QByteArrayView name, int dataType,
                             int arrayWords) {
    ArrayAnswer result;
    if (answer.size() > kMaxAnswerBytes) {
        result.status = ArrayAnswerStatus::Abandoned;
        return result;
    }
    const std::optional<QByteArrayView> payload = arrayPayload(answer);
    if (!payload) {
        result.status = ArrayAnswerStatus::Malformed;
        return result;
    }
    // A data type of 0, which the engine passes when it has no tag, ends here as NotAnArray.
    if (dataType != kArrayIntType && dataType != kArrayLongType && dataType != kArrayFloatType) {
        result.status = ArrayAnswerStatus::NotAnArray;
        return result;
    }
    // The block head: an answer for another variable ("XAI#" to a read of "AI") is no value of
    // this one, whatever its size.
    if (!answer.startsWith(name) || answer.size() <= name.size() || answer[name.size()] != '#') {
        result.status = ArrayAnswerStatus::OtherName;
        return result;
    }
    const QByteArray bytes = toolbox::base64Decode(*payload);
    const qsizetype elementBytes = dataType == kArrayIntType ? 2 : 4;
    // The expected byte count comes from arrayWords. Array Int with 10 words expects 20 bytes.
    // Array Long or Float with 10 words expects 5 elements of 4 bytes, also 20 bytes. With 11
    // words, Long or Float still expects 5 elements, because the odd word is dropped by the
    // division.
    const int elements = dataType == kArrayIntType ? arrayWords : arrayWords / 2;
    if (bytes.size() != clampCount(elements) * elementBytes) {
        result.status = ArrayAnswerStatus::WrongSize;
        return result;
    }
    result.status = ArrayAnswerStatus::Ok;
    if (dataType == kArrayIntType) {
        // decodeArrayInt is given arrayWords itself and clamps it; the size check above has
        // already made the byte count match.
        result.elements = decodeArrayInt(bytes, arrayWords);
        return result;
    }
    // `ReadCommand::arrayWords` counts 16-bit words; these types take two words an element.
    const int count = arrayWords / 2;
    if (dataType == kArrayLongType) {
        if (auto elements = decodeArrayLong(bytes, count)) {
            result.elements = std::move(*elements);
            return result;
        }
    } else if (auto elements = decodeArrayFloat(bytes, count)) {
        result.elements = std::move(*elements);
        return result;
    }
    result.status = ArrayAnswerStatus::WrongSize;
    return result;
}

} // namespace comm
