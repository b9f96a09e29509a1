/*
 * Answers the operator's questions with nobody present. Message boxes are printed to standard
 * error and answered with cancelAnswer's choice. Input boxes and both file choices return nullopt,
 * the same result as a cancelled dialog.
 */
#include "server/core/Operator.h"

#include <cstdio>

namespace opckvrn {

MessageAnswer cancelAnswer(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::OkCancel:
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Cancel;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    }
    // Reached only for a value outside the four enumerators.
    return MessageAnswer::Cancel;
}

MessageAnswer HeadlessOperator::messageBox(const QString& text, const QString& title, MessageIcon,
                                           MessageButtons buttons) {
    // With a title the line reads "title: text"; an empty title prints the text alone.
    const QByteArray line = (title.isEmpty() ? text : title + QStringLiteral(": ") + text).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
    // Flushed so that each message shows at once, even when standard error is buffered.
    std::fflush(stderr);
    return cancelAnswer(buttons);
}

std::optional<QString> HeadlessOperator::inputBox(const QString&, const QString&, const QString&) {
    return std::nullopt;
}

std::optional<QString> HeadlessOperator::chooseFileToOpen(const QString&, const QString&,
                                                          const QString&) {
    return std::nullopt;
}

std::optional<QString> HeadlessOperator::chooseFileToSave(const QString&, const QString&,
                                                          const QString&, const QString&) {
    return std::nullopt;
}

} // namespace opckvrn
