// Device answers are outside input: the parsers must stay in bounds whatever arrives.
// The first byte picks the array type and the names of the simple answer come from the input.
#include "server/comm/DeviceAnswer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const int selector = data[0];
    const int words = data[1];
    const QByteArrayView answer(reinterpret_cast<const char*>(data + 2),
                                static_cast<qsizetype>(size - 2));

    // Names taken back out of the answer's own first line, as if it were a command text.
    const qsizetype lineEnd = answer.indexOf('\n');
    const QByteArrayView command = lineEnd < 0 ? answer : answer.first(lineEnd);
    const int count = selector % 8;
    const auto names = comm::namesFromCommandText(command, count);
    if (names && names->size() != count) {
        std::abort();
    }
    const comm::SimpleAnswerView simple =
        comm::findSimpleValues(answer, names.value_or(QList<QByteArray>{"A", "B", "V1"}));
    if (simple.values.size() > 8) {
        std::abort();
    }
    // Every value lies inside the answer, or is the failure mark.
    for (const QByteArrayView value : simple.values) {
        const bool inside = value.data() >= answer.data() &&
                            value.data() + value.size() <= answer.data() + answer.size();
        if (!inside && value != comm::kFailedValue) {
            std::abort();
        }
    }

    const std::optional<QByteArrayView> arrayName = comm::arrayNameFromCommandText(command);
    if (arrayName && arrayName->size() > command.size()) {
        std::abort();
    }
    const comm::ArrayAnswer array =
        comm::parseArrayAnswer(answer, arrayName.value_or("W"), 30 + selector % 4, words);
    if (array.status == comm::ArrayAnswerStatus::Ok && array.elements.index() == 0) {
        std::abort();
    }
    // Only an answer of the size asked for gives elements.
    if (array.status != comm::ArrayAnswerStatus::Ok && array.elements.index() != 0) {
        std::abort();
    }
    return 0;
}
