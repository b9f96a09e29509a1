/*
 * Saves and loads the project file of tags and reads the application settings that go with it.
 * saveProjectFile builds the whole project as one INI text, with one numbered key per field and
 * tag, and commits it through an IniBatch. On success it calls readParameters, which makes the
 * saved file the current project. loadProjectFile reads the file with readProjectFile and refuses
 * a bad file before touching the running tags. It then removes every server tag, recreates the
 * system tags and lets applyRecords create one tag per record, while reportLeftOut gives one
 * notice for the tags beyond capacity. Both entry points hold a ProjectFileScope for their whole
 * run and switch the menus off, switching them back on at every return.
 */
#include "server/config/SetupFile.h"

#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/core/SystemTags.h"
#include "server/core/TagServer.h"
#include "toolbox/IniBatch.h"
#include "toolbox/IniText.h"
#include "toolbox/Windows1252.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>

namespace opckvrn {

namespace {

// When set, every save hands this function to its batch in place of the batch's own write; an
// empty function leaves the batch's write as it is.
toolbox::IniBatch::WriteFunction projectWriteForTesting;

// A warning box with a single OK button; both texts are looked up through Testo.
void warn(Text text, Text title) {
    currentState().op().messageBox(Testo(text), Testo(title), MessageIcon::Warning,
                                   MessageButtons::Ok);
}

} // namespace

// Raises projectFileWork for as long as the scope lives, and the destructor lowers it again, so
// the counter is restored on every way out of the function that holds the scope.
ProjectFileScope::ProjectFileScope() : state_(currentState()), input_(state_.view()) {
    ++state_.projectFileWork;
}

ProjectFileScope::~ProjectFileScope() {
    --state_.projectFileWork;
}

void setProjectWriteForTesting(std::function<ssize_t(int, const void*, std::size_t)> write) {
    projectWriteForTesting = std::move(write);
}

void enableMenus(bool abilita) {
    currentState().view().setMenusEnabled(abilita);
}

// activeProject is taken from the settings first. If Minimised cannot be read, the function warns
// and returns at once, so the recent list and the timers keep their old values.
void readParameters(const QString& path) {
    ServerState& state = currentState();
    Settings settings(state.applicationFolder());
    state.activeProject = settings.path(Setting::CurrentProject);

    const std::optional<long long> minimised = settings.readInteger(Setting::Minimised);
    if (!minimised) {
        warn(Text::SettingsFileError, Text::ServerErrorTitle);
        return;
    }
    state.view().setMinimisedSetting(static_cast<int>(*minimised));
    // The tray icon is shown only outside a save and only for the value 1.
    if (!state.saving && *minimised == 1) {
        state.view().showTrayIcon();
    }

    for (int k = 0; k < 4; ++k) {
        state.recentProjects[k] = settings.path(recentProject(k));
    }
    // A path other than the stored current project goes to the front of the list and the oldest
    // entry drops off: A,B,C,D with path P gives P,A,B,C. The entries are shifted without
    // searching them for P.
    if (path != state.activeProject) {
        settings.writePath(Setting::CurrentProject, path);
        for (int k = 3; k > 0; --k) {
            state.recentProjects[k] = state.recentProjects[k - 1];
        }
        state.recentProjects[0] = path;
        state.activeProject = path;
        for (int k = 0; k < 4; ++k) {
            settings.writePath(recentProject(k), state.recentProjects[k]);
        }
    }

    // The first entry gets the "&1 " accelerator. Later entries are numbered from 2 in order,
    // skipping empty ones: A,"",C,D shows "&1 A", "2 C", "3 D". Slots left empty keep a default
    // RecentEntry.
    std::array<RecentEntry, 4> menu;
    if (!state.recentProjects[0].isEmpty()) {
        menu[0] = {QStringLiteral("&1 ") + state.recentProjects[0], true};
    }
    int counter = 2;
    for (int k = 1; k < 4; ++k) {
        if (!state.recentProjects[k].isEmpty()) {
            menu[k] = {QString::number(counter) + QLatin1Char(' ') + state.recentProjects[k], true};
            ++counter;
        }
    }
    state.view().showRecentProjects(menu);
    state.view().setStatusText(QStringLiteral("Progetto  ") + state.activeProject);

    // The first value that is no number stops the reading: the fields after it keep theirs.
    ServerParameters& p = state.parameters;
    // Returns whether the setting held a number, so the && chain below stops at the first one that
    // did not. The cast narrows the long long to the field's type without a range check.
    const auto read = [&settings](Setting setting, auto& field) {
        const std::optional<long long> value = settings.readInteger(setting);
        if (value) {
            field = static_cast<std::remove_reference_t<decltype(field)>>(*value);
        }
        return value.has_value();
    };
    const bool ok =
        read(Setting::SystemTimer, p.systemTimerMs) && read(Setting::PacketSize, p.packetSize) &&
        read(Setting::Group1Timer, p.group1TimerMs) &&
        read(Setting::Group2Timer, p.group2TimerMs) &&
        read(Setting::Group3Timer, p.group3TimerMs) &&
        read(Setting::WriteTimer, p.writePassTimerMs) &&
        read(Setting::ReadTimeout, p.readTimeoutMs) &&
        read(Setting::WriteTimeout, p.writeTimeoutMs) &&
        read(Setting::SingleRetries, p.singleRetries) && read(Setting::ReadRetries, p.readRetries);
    if (!ok) {
        warn(Text::SettingsFileError, Text::ServerErrorTitle);
    }
    // Newer settings: a bad value is warned about on its own and the default applies.
    p.parallelDevices = static_cast<std::int32_t>(settings.integer(Setting::ParallelDevices));
    p.demoteAfter = static_cast<std::int32_t>(settings.integer(Setting::DemoteAfter));
    p.demoteForMs = static_cast<std::int32_t>(settings.integer(Setting::DemoteForMs));
}

// The count written is tagCount minus 2, which matches the keys written only when tagCount
// includes the two tags the loop skips. Keys are numbered by i from 0 with no gaps, so the loader
// can walk them as 0..count-1.
bool saveProjectFile(int tagCount, const QString& path) {
    ServerState& state = currentState();
    const ProjectFileScope scope;
    enableMenus(false);

    Settings settings(state.applicationFolder());
    settings.writePath(Setting::ProjectFolder, state.projectFolderPath);
    settings.writePath(Setting::MemoryFolder, state.memoryFolderPath);

    // The whole file is built aside and replaces the old one in one step, so a failure half-way
    // leaves the previous project intact. The new project file is written over, not anew.
    toolbox::IniBatch batch(path, path == state.newProjectPath() ? toolbox::IniBatch::Start::Current
                                                                 : toolbox::IniBatch::Start::Empty);
    // A test write function, when set, replaces the file write of this one batch.
    if (projectWriteForTesting) {
        batch.setWriteFunction(projectWriteForTesting);
    }
    // Built as one text: the batch applies it key by key only over an existing file's content.
    toolbox::IniText project;
    const auto section = [&project](const QString& name) {
        return project.section(toolbox::Windows1252::encode(name));
    };
    // A numbered key: its section and its name without the number, encoded once.
    struct Field {
        toolbox::IniText::SectionId section;
        std::string stem;
        // The text last written, held so that its buffer stays as it is, and its bytes; devices
        // and addresses repeat on every tag, mostly as one shared text.
        QString lastText;
        // Cache for putRepeatedText: lastBytes is the encoding of lastText.
        std::string lastBytes;
    };
    // Each Field starts with an empty cache, so its first repeated text is always encoded.
    const auto field = [&](const QString& sectionName, const QString& stemText) {
        return Field{section(sectionName), toolbox::Windows1252::encode(stemText), QString(), {}};
    };
    std::string key;
    // Every key is built in the same buffer, so the reference returned is valid only until the
    // next call. A stem S with n 12 gives "S12"; 16 characters hold any int.
    const auto keyOf = [&key](const Field& f, int n) -> const std::string& {
        key.assign(f.stem);
        char digits[16];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), n).ptr;
        key.append(digits, end);
        return key;
    };
    std::string value;
    const auto putText = [&](const Field& f, int n, const QString& text) {
        toolbox::Windows1252::encodeInto(text, value);
        project.add(f.section, keyOf(f, n), value);
    };
    // The test compares the string's buffer and length, not its characters. Tags that share one
    // QString are therefore encoded once, while equal text in separate buffers is simply encoded
    // again with the same bytes.
    const auto putRepeatedText = [&](Field& f, int n, const QString& text) {
        if (text.constData() != f.lastText.constData() || text.size() != f.lastText.size()) {
            toolbox::Windows1252::encodeInto(text, f.lastBytes);
            f.lastText = text;
        }
        project.add(f.section, keyOf(f, n), f.lastBytes);
    };
    // 24 characters hold any long long, sign included.
    const auto putNumber = [&](const Field& f, int n, long long number) {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        project.add(f.section, keyOf(f, n),
                    std::string_view(digits, static_cast<std::size_t>(end - digits)));
    };
    project.add(section(kSectionTagCount), toolbox::Windows1252::encode(kKeyTagCount),
                std::to_string(tagCount - 2));
    const Field names = field(kSectionNames, kKeyNameStem);
    const Field types = field(kSectionTypes, kKeyTypeStem);
    const Field elements = field(kSectionTypes, kKeyElementsStem);
    const Field offsets = field(kSectionTypes, kKeyOffsetStem);
    const Field rights = field(kSectionRights, kKeyRightsStem);
    Field addresses = field(kSectionAddresses, kKeyAddressStem);
    const Field variables = field(kSectionVariables, kKeyVariableStem);
    const Field groups = field(kSectionGroups, kKeyGroupStem);
    Field deviceNames = field(kSectionDeviceNames, kKeyDeviceNameStem);
    const Field ppp = field(kSectionPpp, kKeyPppStem);
    // i counts only the tags written, so the skipped tags leave no holes in the numbering.
    int i = 0;
    const QString saving = Testo(Text::WritingConfiguration);
    for (const TagPtr& tag : state.allTags().all()) {
        state.view().setStatusText(saving);
        // These two tags are not stored. The status text is set before the skip, but events run
        // only for stored tags.
        if (tag->ID() == kTagComputerUser || tag->ID() == kTagCPU) {
            continue;
        }
        state.view().processEvents();
        putText(names, i, tag->ID());
        const toolbox::Variant& tagValue = tag->value;
        // An array value whose element type is I2, I4 or R4 is stored under the matching array
        // type code. Any other value keeps the tag's own dataType.
        std::int32_t storedType = tag->dataType;
        if (tagValue.isArray()) {
            switch (tagValue.type()) {
            case toolbox::VarType::I2:
                storedType = TypeCode::ArrayInt;
                break;
            case toolbox::VarType::I4:
                storedType = TypeCode::ArrayLong;
                break;
            case toolbox::VarType::R4:
                storedType = TypeCode::ArrayFloat;
                break;
            default:
                break;
            }
        }
        putNumber(types, i, storedType);
        // The upper bound is stored, not the size, and the loader adds 1: upper bound 9 is saved,
        // and 10 elements are created on load.
        if (tagValue.isArray() && isArrayType(storedType)) {
            putNumber(elements, i, tagValue.upperBound());
            putNumber(offsets, i, tag->arrayOffset);
        }
        putNumber(rights, i, tag->accessRights);
        putRepeatedText(addresses, i, tag->deviceAddress);
        putText(variables, i, tag->deviceVariable);
        putNumber(groups, i, tag->group);
        putRepeatedText(deviceNames, i, tag->deviceName);
        putNumber(ppp, i, tag->ppp);
        ++i;
    }
    // A batch that is not active fails like a failed commit. The cause is errno, or EIO when errno
    // is 0.
    if (!batch.isActive() || !batch.commit(project)) {
        const int number = errno != 0 ? errno : EIO;
        qCWarning(lcConfig) << "project not saved:" << path << std::strerror(number);
        // As the operator's other messages: a title, the cause and the file; the record names
        // the save, not the load, and its cause.
        const QString cause = QString::fromLocal8Bit(std::strerror(number));
        state.op().messageBox(cause + QStringLiteral("\n\n") + path,
                              Testo(Text::SaveConfigurationTitle), MessageIcon::Warning,
                              MessageButtons::Ok);
        writeEventLog(
            QStringLiteral("Errore nr 1032 contattare fornitore Funzione Scrivi Setup: ") + cause,
            kLogError);
        enableMenus(true);
        return false;
    }
    qCDebug(lcConfig) << "project saved:" << path << i << "variables";
    // On success only, so a failed save leaves the current project and the recent list unchanged.
    readParameters(path);
    state.view().setStatusText(Testo(Text::ConfigurationWritten));
    enableMenus(true);
    return true;
}

namespace {

enum class Applied { Complete, Stopped };

// Creates the tags of the records, reporting the fields that do not convert as they come; a
// field that fails keeps the value of the previous entry.
Applied applyRecords(const ProjectFile& file, int n, long long& leftOut) {
    // Creates at most n tags, adding to leftOut those created beyond CapacitaTag. Each Stopped
    // return has already put the menus and the list back on.
    ServerState& state = currentState();
    View& view = state.view();
    const auto stop = [&] {
        enableMenus(true);
        view.setListVisible(true);
        return Applied::Stopped;
    };
    // Only reported: the load goes on and the field keeps its previous value.
    const auto notANumber = [] {
        warn(Text::FileNameError, Text::ServerErrorTitle);
        writeEventLog(QStringLiteral("Nome file errato Funzione Leggi Setup"), kLogError);
    };
    // Logged and fatal to the rest of the load. Tags created so far stay.
    const auto otherError = [&] {
        writeEventLog(QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
                      kLogError);
        return stop();
    };
    // Assigns the field; false when the load must stop.
    const auto take = [&](const auto& field, auto& target) {
        switch (field.status) {
        case Conversion::Ok:
            target = field.value;
            return true;
        case Conversion::NotANumber:
            notANumber();
            return true;
        case Conversion::Overflow:
            return false;
        }
        return true;
    };

    // These persist across records. A field that fails keeps the value from the earlier record, or
    // 0 for the first record. A record without array fields also passes on elements and offset
    // from the last array record.
    std::int16_t elements = 0;
    std::int16_t offset = 0;
    std::int32_t rights = 0;
    std::int16_t group = 0;
    std::int16_t ppp = 0;
    const QString loading = Testo(Text::ReadingConfiguration);
    const QString description = Testo(Text::CreatedByConfiguration);
    for (int i = 0; i < n; ++i) {
        view.setStatusText(loading);
        view.processEvents();
        // n comes from the count, and records may be fewer. A missing record is treated like a
        // nameless one and ends the load.
        const bool present = static_cast<std::size_t>(i) < file.records.size();
        if (!present || file.records[i].name.isEmpty()) {
            qCWarning(lcConfig) << "project file corrupt: no name for variable" << i;
            warn(Text::ProjectFileCorrupted, Text::ServerErrorTitle);
            writeEventLog(QStringLiteral("Il file di configurazione è corrotto"), kLogError);
            return stop();
        }
        const ProjectRecord& record = file.records[i];
        const Conversion typeStatus = record.type.status;
        // An overflowing type ends the load before any other field is looked at.
        if (typeStatus == Conversion::Overflow) {
            return otherError();
        }
        // Text that is no number fails the array test and is then read as an array.
        if (typeStatus == Conversion::NotANumber) {
            notANumber();
        }
        if (record.arrayFields) {
            switch (record.highest.status) {
            case Conversion::Ok:
                // Adding 1 to the largest int16 would overflow, so that value stops the load.
                // Highest 9 gives 10 elements.
                if (record.highest.value == std::numeric_limits<std::int16_t>::max()) {
                    return otherError();
                }
                elements = static_cast<std::int16_t>(record.highest.value + 1);
                break;
            case Conversion::NotANumber:
                notANumber();
                break;
            case Conversion::Overflow:
                return otherError();
            }
            if (!take(record.offset, offset)) {
                return otherError();
            }
        }
        // Checked in this order, and the first overflow stops the load without looking at the
        // rest.
        if (!take(record.rights, rights) || !take(record.group, group) || !take(record.ppp, ppp)) {
            return otherError();
        }
        // An unreadable type is reported a second time here, after its other fields, and then ends
        // the load.
        if (typeStatus == Conversion::NotANumber) {
            notANumber();
            warn(Text::ConfigurationFileError, Text::ServerErrorTitle);
            return stop();
        }
        // A type of -1 ends the load.
        if (record.type.value == -1) {
            warn(Text::ConfigurationFileError, Text::ServerErrorTitle);
            return stop();
        }
        // The list stays hidden while tags are added, unless the program is closing.
        if (!state.closing) {
            view.setListVisible(false);
        }
        const TagPtr tag = state.allTags().add({
            .name = record.name,
            .type = record.type.value,
            .elements = elements,
            .description = description,
            .accessRights = rights,
            .address = record.address,
            .variable = record.variable,
            .group = group,
            .deviceName = record.device,
            .arrayOffset = offset,
            .ppp = ppp,
        });
        // Past the capacity createServerTags would refuse each tag with a message of its own; the
        // load reports them once at the end instead.
        if (tag && state.allTags().count() > CapacitaTag) {
            // The tag stays in allTags; only its server tags are not created. The count includes
            // system tags, so they use up capacity too.
            ++leftOut;
        } else {
            createServerTags(tag);
        }
    }
    return Applied::Complete;
}

// Silent for zero. Otherwise the operator gets a message with the count in Testo's text, and the
// event log gets the same message in fixedText's text.
void reportLeftOut(long long leftOut) {
    if (leftOut == 0) {
        return;
    }
    const QString text =
        Testo(Text::VariableCapacityReached) + QStringLiteral(" (%1)").arg(leftOut);
    qCWarning(lcConfig) << "project beyond capacity:" << leftOut << "variables not created";
    currentState().op().messageBox(text, Testo(Text::ServerErrorTitle), MessageIcon::Warning,
                                   MessageButtons::Ok);
    writeEventLog(fixedText(Text::VariableCapacityReached) + QStringLiteral(" (%1)").arg(leftOut),
                  kLogError);
}

} // namespace

// path is in and out. "*****" means the current project from the settings, and the new-project
// file name is replaced by newProjectPath. Returns false whenever the load stopped.
bool loadProjectFile(QString& path) {
    ServerState& state = currentState();
    QElapsedTimer loadClock;
    loadClock.start();
    const ProjectFileScope scope;
    View& view = state.view();
    enableMenus(false);
    view.setListVisible(false);
    const auto stop = [&] {
        enableMenus(true);
        view.setListVisible(true);
        return false;
    };

    const Settings settings(state.applicationFolder());
    state.projectFolderPath = settings.path(Setting::ProjectFolder);
    state.memoryFolderPath = settings.path(Setting::MemoryFolder);

    ProjectFile file;
    // Only the literal "*****" selects the stored current project.
    const bool last = path == QLatin1String("*****");
    if (last) {
        path = settings.path(Setting::CurrentProject);
    }
    // The new project is not read. file stays Missing with a count of 0 Ok, so the running tags
    // are removed and only the system tags are created.
    if (!last && path == state.newProjectFile()) {
        path = state.newProjectPath();
        state.activeProject = QStringLiteral("NuovoProgetto");
    } else {
        file = readProjectFile(path);
    }
    // Refused before anything is removed: the project that runs stays as it is.
    if (file.refused()) {
        qCWarning(lcConfig) << "project file refused:" << path << file.problem;
        state.op().messageBox(Testo(Text::ProjectFileCorrupted) + QStringLiteral(": ") + path +
                                  QStringLiteral(" (") + file.problem + QLatin1Char(')'),
                              Testo(Text::ServerErrorTitle), MessageIcon::Warning,
                              MessageButtons::Ok);
        writeEventLog(fixedText(Text::ProjectFileCorrupted) + QStringLiteral(": ") + path +
                          QStringLiteral(" (") + file.problem + QLatin1Char(')'),
                      kLogError);
        return stop();
    }
    // An unreadable count is reported and loads no records (n 0). An overflowing count stops the
    // load before any tag is removed.
    switch (file.count.status) {
    case Conversion::Ok:
        break;
    case Conversion::NotANumber:
        warn(Text::FileNameError, Text::ServerErrorTitle);
        writeEventLog(QStringLiteral("Nome file errato Funzione Leggi Setup"), kLogError);
        break;
    case Conversion::Overflow:
        writeEventLog(QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
                      kLogError);
        return stop();
    }
    const int n = file.count.status == Conversion::Ok ? file.count.value : 0;

    // A failed removal stops the load, with the tags before it already removed.
    for (const TagPtr& tag : state.allTags().all()) {
        if (!removeServerTags(tag)) {
            writeEventLog(
                QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
                kLogError);
            return stop();
        }
    }
    view.clearListRows();
    // System tags come before the records, so they count toward CapacitaTag in applyRecords.
    state.systemTags().createSystemTags();

    long long leftOut = 0;
    const Applied applied = applyRecords(file, n, leftOut);
    // The count left out is reported even when applyRecords stopped part way.
    reportLeftOut(leftOut);
    if (applied == Applied::Stopped) {
        return false;
    }
    // Runs only once every record is applied. readParameters then makes path the current project
    // and puts it on the recent list.
    createPppVariables();
    readParameters(path);
    view.setListVisible(true);
    view.setStatusText(Testo(Text::ConfigurationRead));
    enableMenus(true);
    state.projectLoadedAt = QDateTime::currentDateTime();
    // Nanoseconds since the start of the call, in seconds: 1.5e9 ns gives 1.5.
    state.projectLoadSeconds = static_cast<double>(loadClock.nsecsElapsed()) / 1e9;
    qCDebug(lcConfig) << "project loaded:" << path << state.allTags().count() << "tags";
    return true;
}

} // namespace opckvrn
