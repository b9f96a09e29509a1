/*
 * Each call logs its question before an answer is taken, so a test sees every question asked even
 * after the script runs out. Message boxes take answers from one queue; input boxes and both file
 * choosers share the texts queue, in the order they are asked.
 */
#include "tests/support/ScriptedOperator.h"

namespace opckvrn {

MessageAnswer ScriptedOperator::messageBox(const QString& text, const QString& title,
                                           MessageIcon icon, MessageButtons buttons) {
    questions.push_back({QStringLiteral("message"), text, title, icon, buttons, {}});
    if (answers.empty()) {
        // When no answer is scripted, the answer comes from cancelAnswer for the buttons that were
        // shown.
        return cancelAnswer(buttons);
    }
    const MessageAnswer answer = answers.front();
    answers.pop_front();
    return answer;
}

namespace {

// Returns nullopt both when the queue is empty and when the front entry is nullopt, which scripts
// a cancel. The entry is removed either way.
std::optional<QString> takeText(std::deque<std::optional<QString>>& texts) {
    if (texts.empty()) {
        return std::nullopt;
    }
    const bool given = texts.front().has_value();
    const QString text = given ? *texts.front() : QString();
    texts.pop_front();
    return given ? std::optional<QString>(text) : std::nullopt;
}

} // namespace

std::optional<QString> ScriptedOperator::inputBox(const QString& prompt, const QString& title,
                                                  const QString&) {
    questions.push_back({QStringLiteral("input"), prompt, title, {}, {}, {}});
    return takeText(texts);
}

std::optional<QString> ScriptedOperator::chooseFileToOpen(const QString& title,
                                                          const QString& folder, const QString&) {
    questions.push_back({QStringLiteral("open"), {}, title, {}, {}, folder});
    return takeText(texts);
}

std::optional<QString> ScriptedOperator::chooseFileToSave(const QString& title,
                                                          const QString& folder,
                                                          const QString& proposedName,
                                                          const QString&) {
    // The proposed file name is stored in the text field of the question.
    questions.push_back({QStringLiteral("save"), proposedName, title, {}, {}, folder});
    return takeText(texts);
}

// Only message-box texts are returned, in the order they were asked.
QStringList ScriptedOperator::messageTexts() const {
    QStringList out;
    for (const Question& q : questions) {
        if (q.kind == QLatin1String("message")) {
            out.append(q.text);
        }
    }
    return out;
}

} // namespace opckvrn
