// Texts typed or logged by operators: log entries become bounded file lines, path shortening
// stays inside the text, and the key and number checks accept any character.
#include "toolbox/MessageBoxes.h"
#include "toolbox/TbFile.h"
#include "toolbox/TbLog.h"
#include "toolbox/TextValidation.h"

#include <QLocale>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        toolbox::setMessageBoxHandler([](const toolbox::MessageBoxRequest&) {});
        return true;
    }();
    (void)quiet;
    // An input needs one control byte and at least one byte of text.
    if (size < 2) {
        return 0;
    }
    // The first byte, read as signed, gives maxLen from -128 to 127, so zero and negative limits
    // also reach shortPath; the same byte modulo 5 later picks the first argument of
    // checkCharacter.
    const int maxLen = static_cast<std::int8_t>(data[0]);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1),
                                           static_cast<qsizetype>(size - 1));

    const QStringList lines =
        toolbox::TbLog::fileLines(text, QStringLiteral("13/12/2026 09:05:07"));
    // There must be at least one line, and at most two more than the "\r\n" pairs: a text with 2
    // pairs may give up to 4 lines.
    if (lines.isEmpty() || lines.size() > text.count(QStringLiteral("\r\n")) + 2) {
        std::abort();
    }

    const QString shortened = toolbox::TbFile::shortPath(text, maxLen);
    // A text that fits must come back unchanged; a longer one must still end with its part after
    // the last '/' or after the last '\\'.
    if (text.size() <= maxLen ? shortened != text
                              : !shortened.endsWith(text.section(QLatin1Char('/'), -1)) &&
                                    !shortened.endsWith(text.section(QLatin1Char('\\'), -1))) {
        std::abort();
    }

    for (const QLocale& locale : {QLocale(QLocale::Italian, QLocale::Italy), QLocale::c()}) {
        (void)toolbox::TextValidation::textIsDouble(text, locale);
        // Only the first 64 characters are tried, under both locales.
        for (const QChar c : text.left(64)) {
            int key = c.unicode();
            const int kept = toolbox::TextValidation::checkCharacter(data[0] % 5, key, locale);
            // A character check either drops the key, returning 0, or keeps it as key now holds
            // it; any other result aborts.
            if (kept != 0 && kept != key) {
                std::abort();
            }
        }
    }
    return 0;
}
