/*
 * Reads a template file of device blocks and imports each block's variables as tags.
 * parseMemoryFile decodes the bytes line by line and splits the text at tab characters into
 * MemoryBlock objects. Each block answers key lookups through an index built on first use for
 * numbered keys, and through a line scan for other keys. importMemoryBlocks first checks the file
 * field and every block's PPP value. It then, for each block whose device address is not already
 * in the project, asks for a missing device name and calls importDevice, which creates the tags
 * through addImportedTag. Capacity losses are reported once, and the project is saved according to
 * the outcome.
 */
#include "server/config/MemoryImport.h"

#include "server/config/CatalogueImport.h"
#include "server/config/ProjectCommands.h"
#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "toolbox/LineBreaks.h"
#include "toolbox/Windows1252.h"

#include <QFile>

namespace opckvrn {

namespace {

// The longest run of index digits taken after a stem, used both when the index is built and when
// lookUp accepts a key.
constexpr int kMaxIndexDigits = 6;

// The numbered keys that lookUp answers from an index; any other key is found by scanning the
// lines.
const QStringList& numberedStems() {
    static const QStringList stems = {
        QStringLiteral("Variable"), QStringLiteral("NomeVar"), QStringLiteral("DataLength"),
        QStringLiteral("Gruppo"),   QStringLiteral("Offset"),  QStringLiteral("DataType"),
    };
    return stems;
}

QString valueOf(const QString& line) {
    const qsizetype at = line.indexOf(QLatin1Char('='));
    return at < 0 ? line : line.mid(at + 1);
}

// Accepts only ASCII digits; an empty text is not all digits.
bool allDigits(QStringView text) {
    if (text.isEmpty()) {
        return false;
    }
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
    }
    return true;
}

} // namespace

// Splits at CR LF, which parseMemoryFile appends after every line.
MemoryBlock::MemoryBlock(const QString& text) : lines_(text.split(QStringLiteral("\r\n"))) {}

// Returns the value of the first line that contains the key anywhere, or nullopt when no line
// does.
std::optional<QString> MemoryBlock::scan(const QString& param) const {
    for (const QString& line : lines_) {
        if (line.contains(param)) {
            return valueOf(line);
        }
    }
    return std::nullopt;
}

const QHash<QString, int>& MemoryBlock::indexOf(const QString& stem) const {
    auto found = index_.constFind(stem);
    if (found != index_.constEnd()) {
        return *found;
    }
    QHash<QString, int> index;
    for (int li = 0; li < lines_.size(); ++li) {
        const QString& line = lines_[li];
        for (qsizetype p = line.indexOf(stem); p >= 0; p = line.indexOf(stem, p + 1)) {
            const qsizetype q = p + stem.size();
            qsizetype run = 0;
            while (run < kMaxIndexDigits && q + run < line.size() && line[q + run].isDigit() &&
                   line[q + run].unicode() < 128) {
                ++run;
            }
            for (qsizetype k = 1; k <= run; ++k) {
                const QString digits = line.mid(q, k);
                if (!index.contains(digits)) { // an earlier line keeps it
                    index.insert(digits, li);
                }
            }
        }
    }
    return *index_.insert(stem, std::move(index));
}

// A key such as "DataLength7" goes to the index, while "PPP", "Dispositivo" or "Variables" (a stem
// followed by no digits) are scanned.
std::optional<QString> MemoryBlock::lookUp(const QString& param) const {
    for (const QString& stem : numberedStems()) {
        if (param.size() > stem.size() && param.size() - stem.size() <= kMaxIndexDigits &&
            param.startsWith(stem) && allDigits(QStringView(param).mid(stem.size()))) {
            const QHash<QString, int>& index = indexOf(stem);
            const auto line = index.constFind(param.mid(stem.size()));
            if (line == index.constEnd()) {
                return std::nullopt;
            }
            return valueOf(lines_[*line]);
        }
    }
    return scan(param);
}

// Every failure clears the blocks and returns error number 7 with a text.
MemoryFile parseMemoryFile(std::string_view bytes) {
    MemoryFile out;
    const auto fail = [&](int number, QString text) {
        out.blocks.clear();
        out.errorNumber = number;
        out.errorText = std::move(text);
        return std::move(out);
    };
    if (static_cast<qint64>(bytes.size()) > MemoryFile::kMaxSize) {
        return fail(7, QStringLiteral("File oltre %1 byte").arg(MemoryFile::kMaxSize));
    }
    // Line by line, each line then followed by CR LF, as the blocks are searched.
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size() + bytes.size() / 8));
    int tabs = 0;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t end = toolbox::findLineBreak(bytes, pos);
        const std::size_t lineEnd = end == std::string_view::npos ? bytes.size() : end;
        const std::string_view line = bytes.substr(pos, lineEnd - pos);
        if (line.size() > static_cast<std::size_t>(MemoryFile::kMaxLine)) {
            return fail(7, QStringLiteral("Riga oltre %1 caratteri").arg(MemoryFile::kMaxLine));
        }
        for (const char c : line) {
            // Tabs are counted over all lines so far, and every tab starts a new block, so failing
            // at kMaxBlocks tabs keeps the block count at most kMaxBlocks.
            tabs += c == '\t' ? 1 : 0;
        }
        if (tabs >= MemoryFile::kMaxBlocks) {
            return fail(7, QStringLiteral("Oltre %1 dispositivi").arg(MemoryFile::kMaxBlocks));
        }
        text += toolbox::Windows1252::decode(line);
        text += QStringLiteral("\r\n");
        // The last line, without a line break, still received its CR LF above.
        if (end == std::string_view::npos) {
            break;
        }
        pos =
            end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    // A tab anywhere, even in the middle of a line, starts the next block; empty input gives one
    // empty block.
    for (const QString& block : text.split(QLatin1Char('\t'))) {
        out.blocks.emplace_back(block);
    }
    return out;
}

// Any failure is shown to the operator as one message with its number and text, and gives no
// blocks.
std::vector<MemoryBlock> loadMemoryFile(const QString& filename) {
    MemoryFile file;
    QFile in(filename);
    if (!in.exists()) {
        file.errorNumber = 53;
        file.errorText = QStringLiteral("File non trovato");
    } else if (!in.open(QIODevice::ReadOnly)) {
        file.errorNumber = 75;
        file.errorText = in.errorString();
    } else {
        // Reading one byte beyond the limit lets parseMemoryFile refuse a file that is too large.
        const QByteArray bytes = in.read(MemoryFile::kMaxSize + 1);
        file = parseMemoryFile(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    if (file.errorNumber != 0) {
        qCDebug(lcConfig) << "memory file" << filename << "not read:" << file.errorText;
        currentState().op().messageBox(QStringLiteral("Errore nel file modello:") +
                                           QString::number(file.errorNumber) + QLatin1Char(':') +
                                           file.errorText,
                                       QString(), MessageIcon::None, MessageButtons::Ok);
        return {};
    }
    return std::move(file.blocks);
}

// Always returns 0. It stops at the first required key that is missing or empty, which shows a
// message, or at the first bad number, which writes the event log. Tags created before the stop
// stay in the project.
std::int16_t importDevice(const MemoryBlock& block, const QString& address,
                          const QString& deviceName, std::int16_t ppp, long long& leftOut) {
    ServerState& state = currentState();
    // A required key absent or empty.
    const auto missing = [&] {
        state.op().messageBox(Testo(Text::ConfigurationFileError), QString(), MessageIcon::None,
                              MessageButtons::Ok);
        return std::int16_t{0};
    };
    const auto otherError = [&](Conversion status) {
        writeEventLog(QStringLiteral("Errore 12312") +
                          (status == Conversion::Overflow
                               ? QStringLiteral("Overflow")
                               : QStringLiteral("Tipo non corrispondente")),
                      kLogError);
        return std::int16_t{0};
    };
    // A key present with an empty value counts as absent.
    const auto value = [&](const QString& key) -> std::optional<QString> {
        std::optional<QString> found = block.lookUp(key);
        if (found && found->isEmpty()) {
            return std::nullopt;
        }
        return found;
    };
    // For optional keys: when absent, the fallback is returned with status Ok, so a missing
    // "Gruppo3" gives group 1.
    const auto number = [&](const QString& key, std::int16_t fallback, Conversion& status) {
        std::int16_t out = fallback;
        status = Conversion::Ok;
        if (const std::optional<QString> text = value(key)) {
            status = convertInteger(*text, out);
        }
        return out;
    };

    const std::optional<QString> countText = value(QStringLiteral("Variables"));
    if (!countText) {
        return missing();
    }
    std::int16_t count = 0;
    if (const Conversion status = convertInteger(*countText, count); status != Conversion::Ok) {
        return otherError(status);
    }
    OPCTags& tags = state.allTags();
    for (int i = 0; i < count; ++i) {
        // Lets events run on each entry; importMemoryBlocks blocks user input meanwhile.
        state.view().processEvents();
        const QString n = QString::number(i);
        const std::optional<QString> name = value(QStringLiteral("Variable") + n);
        if (!name) {
            return missing();
        }
        QString id = deviceName + QLatin1Char('.') + *name;
        // A "NomeVar<i>" value replaces the name in the tag id, while the device variable stays
        // the "Variable<i>" value.
        if (const std::optional<QString> symbolic = value(QStringLiteral("NomeVar") + n)) {
            id = deviceName + QLatin1Char('.') + *symbolic;
        }
        const std::optional<QString> lengthText = value(QStringLiteral("DataLength") + n);
        if (!lengthText) {
            return missing();
        }
        std::int16_t length = 0;
        if (const Conversion status = convertInteger(*lengthText, length);
            status != Conversion::Ok) {
            return otherError(status);
        }
        Conversion status = Conversion::Ok;
        const std::int16_t group = number(QStringLiteral("Gruppo") + n, 1, status);
        if (status != Conversion::Ok) {
            return otherError(status);
        }
        const std::int16_t offset = number(QStringLiteral("Offset") + n, 0, status);
        if (status != Conversion::Ok) {
            return otherError(status);
        }
        const std::optional<QString> typeName = value(QStringLiteral("DataType") + n);
        if (!typeName) {
            return missing();
        }
        if (!tags.check(id)) {
            // Only array types keep their offset; all other types get 0.
            const std::optional<std::int16_t> elements = catalogueElements(*typeName, length);
            const std::int32_t code = catalogueTypeCode(*typeName);
            // A refused tag is left out silently here, and it is then not refreshed because check
            // fails.
            addImportedTag(id, code, elements.value_or(0), Testo(Text::CreatedByUser), 1, address,
                           *name, group, deviceName, elements ? offset : std::int16_t{0}, ppp,
                           leftOut);
        }
        if (tags.check(id)) {
            refreshView(id, QString());
        }
    }
    return 0;
}

MemoryImport importMemoryBlocks(const std::vector<MemoryBlock>& blocks, const QString& fileField,
                                bool wholeOrNothing) {
    ServerState& state = currentState();
    // What can refuse the import is checked before anything is imported, so that no way out
    // leaves variables published to clients but missing from the project file.
    if (fileField.isEmpty()) {
        state.op().messageBox(Testo(Text::ChooseImportFileOrCancel), Testo(Text::SelectedFileError),
                              MessageIcon::Warning, MessageButtons::Ok);
        return MemoryImport::NotSaved;
    }
    std::vector<std::int16_t> ppps;
    ppps.reserve(blocks.size());
    for (const MemoryBlock& block : blocks) {
        std::int16_t ppp = 0;
        // A block without PPP gets 0; a PPP value that is no 16-bit integer stops the import
        // before any tag is created.
        if (const std::optional<QString> pppText = block.lookUp(QStringLiteral("PPP"))) {
            if (convertInteger(*pppText, ppp) != Conversion::Ok) {
                qCDebug(lcConfig) << "memory import stopped: PPP value" << *pppText;
                return MemoryImport::Stopped;
            }
        }
        ppps.push_back(ppp);
    }
    // The key searches let events run; the dialog must not be closed or pressed again meanwhile.
    const UserInputBlock input(state.view());
    long long leftOut = 0;
    bool imported = false;
    MemoryImport outcome = MemoryImport::Saved;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const MemoryBlock& block = blocks[b];
        QString name = block.lookUp(QStringLiteral("Dispositivo")).value_or(QString());
        const QString address = block.lookUp(QStringLiteral("IndirizzoIP")).value_or(QString());
        // A device already in the project is not imported again from the file.
        if (!address.isEmpty()) {
            bool known = false;
            state.allTags().forEach(
                [&](const OPCTag& tag) { known = known || tag.deviceAddress == address; });
            if (known) {
                continue;
            }
        }
        if (name.isEmpty()) {
            const std::optional<QString> answer = state.op().inputBox(
                Testo(Text::NewDeviceNamePrompt), Testo(Text::NewDeviceNameTitle), QString());
            // Cancelling stops the loop, and tags from earlier blocks stay.
            if (!answer || answer->isEmpty()) {
                outcome = MemoryImport::Stopped;
                break;
            }
            name = *answer;
        }
        // Communication stays paused from the first imported block until the end.
        state.communicationActive = false;
        importDevice(block, address, name, ppps[b], leftOut);
        imported = true;
    }
    reportCapacity(leftOut);
    if (wholeOrNothing) {
        // Whole-or-nothing saves only when every block was processed, nothing was left out and
        // saveAndReload succeeds; otherwise it returns Unsaved.
        return outcome == MemoryImport::Saved && leftOut == 0 && saveAndReload()
                   ? MemoryImport::Saved
                   : MemoryImport::Unsaved;
    }
    // The blocks imported before the operator stopped stay, and are saved like the others.
    if (outcome == MemoryImport::Saved || imported) {
        saveAndReload();
    }
    state.restartRequested = true;
    state.communicationActive = true;
    return outcome;
}

} // namespace opckvrn
