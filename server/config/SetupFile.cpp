#include "server/config/SetupFile.h"

#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/core/SystemTags.h"
#include "server/core/TagServer.h"
#include "toolbox/Ini.h"
#include "toolbox/IniBatch.h"
#include "toolbox/IniText.h"
#include "toolbox/Windows1252.h"

#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>

namespace opckvrn {

namespace {

toolbox::IniBatch::WriteFunction projectWriteForTesting;

void warn(int textNumber, int titleNumber) {
    CurrentState().op().messageBox(Testo(textNumber), Testo(titleNumber), MessageIcon::Warning,
                                   MessageButtons::Ok);
}

bool IsUtf8WithNonAscii(const QByteArray& bytes) {
    const bool nonAscii =
        std::any_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) != 0; });
    if (!nonAscii) {
        return false;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString decoded = utf8(bytes);
    return !utf8.hasError();
}

} // namespace

QByteArray PathToSetting(const QString& path) {
    const std::string code = toolbox::Windows1252::Encode(path);
    const QByteArray bytes(code.data(), static_cast<qsizetype>(code.size()));
    if (toolbox::Windows1252::Decode(code) == path && !IsUtf8WithNonAscii(bytes)) {
        return bytes;
    }
    return path.toUtf8();
}

QString PathFromSetting(const QByteArray& bytes) {
    if (IsUtf8WithNonAscii(bytes)) {
        return QString::fromUtf8(bytes);
    }
    return toolbox::Windows1252::Decode(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

namespace {

QString readPath(const toolbox::Ini& ini, const QString& key, const QString& fallback) {
    const std::optional<QByteArray> stored = ini.ReadBytes(key);
    return stored ? PathFromSetting(*stored) : fallback;
}

void writePath(toolbox::Ini& ini, const QString& key, const QString& path) {
    if (ini.WriteBytes(key, PathToSetting(path)) == 0) {
        qCWarning(lcConfig) << "settings: cannot store" << key << "=" << path << "in" << ini.File();
    }
}

} // namespace

ProjectFileScope::ProjectFileScope() : state_(CurrentState()), input_(state_.view()) {
    ++state_.ProjectFileWork;
}

ProjectFileScope::~ProjectFileScope() {
    --state_.ProjectFileWork;
}

void setProjectWriteForTesting(std::function<ssize_t(int, const void*, std::size_t)> write) {
    projectWriteForTesting = std::move(write);
}

void AbilitaMenu(bool abilita) {
    CurrentState().view().setMenusEnabled(abilita);
}

void LeggiParametri(const QString& percorso) {
    ServerState& state = CurrentState();
    toolbox::Ini ini;
    ini.setFile(state.settingsFile());
    ini.setSezione(kSectionProjects);
    state.ProgettoAttivo = readPath(ini, kKeyCurrentProject, QString());

    std::int16_t minimised = 0;
    if (ConvertInteger(ini.LeggiChiave(kKeyMinimised, QStringLiteral("0")), minimised) !=
        Conversion::Ok) {
        qCWarning(lcConfig) << "settings:" << kKeyMinimised << "is not a number";
        warn(513, 510);
        return;
    }
    state.view().setMinimisedSetting(minimised);
    if (!state.SalvataggioInCorso && minimised == 1) {
        state.view().showTrayIcon();
    }

    for (int k = 0; k < 4; ++k) {
        state.ProgettiRecenti[k] = readPath(ini, kKeyRecentStem + QString::number(k), QString());
    }
    if (percorso != state.ProgettoAttivo) {
        writePath(ini, kKeyCurrentProject, percorso);
        for (int k = 3; k > 0; --k) {
            state.ProgettiRecenti[k] = state.ProgettiRecenti[k - 1];
        }
        state.ProgettiRecenti[0] = percorso;
        state.ProgettoAttivo = percorso;
        for (int k = 0; k < 4; ++k) {
            writePath(ini, kKeyRecentStem + QString::number(k), state.ProgettiRecenti[k]);
        }
    }

    std::array<RecentEntry, 4> menu;
    if (!state.ProgettiRecenti[0].isEmpty()) {
        menu[0] = {QStringLiteral("&1 ") + state.ProgettiRecenti[0], true};
    }
    int counter = 2;
    for (int k = 1; k < 4; ++k) {
        if (!state.ProgettiRecenti[k].isEmpty()) {
            menu[k] = {QString::number(counter) + QLatin1Char(' ') + state.ProgettiRecenti[k],
                       true};
            ++counter;
        }
    }
    state.view().showRecentProjects(menu);
    state.view().setStatusText(QStringLiteral("Progetto  ") + state.ProgettoAttivo);

    ini.setSezione(kSectionTimers);
    ParametriServerT& p = state.ParametriServer;
    const auto read = [&](const QString& key, const char* fallback, auto& field) {
        if (ConvertInteger(ini.LeggiChiave(key, QLatin1String(fallback)), field) ==
            Conversion::Ok) {
            return true;
        }
        qCWarning(lcConfig) << "settings:" << key << "is not a number";
        return false;
    };
    const bool ok = read(kKeyTimerSistema, "1000", p.timersistema) &&
                    read(kKeyDimPacchetto, "5", p.DimPacchetto) &&
                    read(kKeyTimerGruppo1, "1000", p.timergruppo1) &&
                    read(kKeyTimerGruppo2, "1000", p.timergruppo2) &&
                    read(kKeyTimerGruppo3, "1000", p.timergruppo3) &&
                    read(kKeyTimerScrittura, "1000", p.timerscrittura) &&
                    read(kKeyTimeoutLettura, "1000", p.timeoutlettura) &&
                    read(kKeyTimeoutScrittura, "1000", p.timeoutscrittura) &&
                    read(kKeyRetrySingolo, "3", p.RetrySingolo) &&
                    read(kKeyRetryLettura, "3", p.RetryLettura);
    if (!ok) {
        warn(513, 510);
    }
}

bool ScriviSetup(int numero, const QString& percorso) {
    ServerState& state = CurrentState();
    const ProjectFileScope scope;
    AbilitaMenu(false);

    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSectionProjects);
    writePath(settings, kKeyProjectFolder, state.DirProgetto);
    writePath(settings, kKeyMemoryFolder, state.DirOPCini);

    // The whole file is built aside and replaces the old one in one step, so a failure half-way
    // leaves the previous project intact. The new project file is written over, not anew.
    toolbox::IniBatch batch(percorso, percorso == state.newProjectPath()
                                          ? toolbox::IniBatch::Start::Current
                                          : toolbox::IniBatch::Start::Empty);
    if (projectWriteForTesting) {
        batch.SetWriteFunction(projectWriteForTesting);
    }
    // Built as one text: the batch applies it key by key only over an existing file's content.
    toolbox::IniText project;
    const auto section = [&project](const QString& name) {
        return project.Section(toolbox::Windows1252::Encode(name));
    };
    // A numbered key: its section and its name without the number, encoded once.
    struct Field {
        toolbox::IniText::SectionId section;
        std::string stem;
        // The text last written, held so that its buffer stays as it is, and its bytes; devices
        // and addresses repeat on every tag, mostly as one shared text.
        QString lastText;
        std::string lastBytes;
    };
    const auto field = [&](const QString& sectionName, const QString& stemText) {
        return Field{section(sectionName), toolbox::Windows1252::Encode(stemText), QString(), {}};
    };
    std::string key;
    const auto keyOf = [&key](const Field& f, int n) -> const std::string& {
        key.assign(f.stem);
        char digits[16];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), n).ptr;
        key.append(digits, end);
        return key;
    };
    std::string value;
    const auto putText = [&](const Field& f, int n, const QString& text) {
        toolbox::Windows1252::EncodeInto(text, value);
        project.Add(f.section, keyOf(f, n), value);
    };
    const auto putRepeatedText = [&](Field& f, int n, const QString& text) {
        if (text.constData() != f.lastText.constData() || text.size() != f.lastText.size()) {
            toolbox::Windows1252::EncodeInto(text, f.lastBytes);
            f.lastText = text;
        }
        project.Add(f.section, keyOf(f, n), f.lastBytes);
    };
    const auto putNumber = [&](const Field& f, int n, long long number) {
        char digits[24];
        const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
        project.Add(f.section, keyOf(f, n),
                    std::string_view(digits, static_cast<std::size_t>(end - digits)));
    };
    project.Add(section(kSectionTagCount), toolbox::Windows1252::Encode(kKeyTagCount),
                std::to_string(numero - 2));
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
    int i = 0;
    const QString saving = Testo(806);
    for (const TagPtr& tag : state.Tags().all()) {
        state.view().setStatusText(saving);
        if (tag->ID() == kTagComputerUtente || tag->ID() == kTagCPU) {
            continue;
        }
        state.view().processEvents();
        putText(names, i, tag->ID());
        const toolbox::Variant& tagValue = tag->Valore;
        std::int32_t storedType = tag->TipoDati;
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
        if (tagValue.isArray() && IsArrayType(storedType)) {
            putNumber(elements, i, tagValue.upperBound());
            putNumber(offsets, i, tag->OffsetArray);
        }
        putNumber(rights, i, tag->DirittiAccesso);
        putRepeatedText(addresses, i, tag->Dispositivo);
        putText(variables, i, tag->NomeVar);
        putNumber(groups, i, tag->Gruppo);
        putRepeatedText(deviceNames, i, tag->NomeDispositivo);
        putNumber(ppp, i, tag->PPP);
        ++i;
    }
    if (!batch.IsActive() || !batch.Commit(project)) {
        const int number = errno != 0 ? errno : EIO;
        qCWarning(lcConfig) << "project not saved:" << percorso << std::strerror(number);
        // As the operator's other messages: a title, the cause and the file; the record names
        // the save, not the load, and its cause.
        const QString cause = QString::fromLocal8Bit(std::strerror(number));
        state.op().messageBox(cause + QStringLiteral("\n\n") + percorso,
                              Testo(Text::SaveConfigurationTitle), MessageIcon::Warning,
                              MessageButtons::Ok);
        ScriviLog(QStringLiteral("Errore nr 1032 contattare fornitore Funzione Scrivi Setup: ") +
                      cause,
                  kLogError);
        AbilitaMenu(true);
        return false;
    }
    qCDebug(lcConfig) << "project saved:" << percorso << i << "variables";
    LeggiParametri(percorso);
    state.view().setStatusText(Testo(807));
    AbilitaMenu(true);
    return true;
}

namespace {

enum class Applied { Complete, Stopped };

// Creates the tags of the records, reporting the fields that do not convert as they come; a
// field that fails keeps the value of the previous entry.
Applied ApplyRecords(const ProjectFile& file, int n, long long& leftOut) {
    ServerState& state = CurrentState();
    View& view = state.view();
    const auto stop = [&] {
        AbilitaMenu(true);
        view.setListVisible(true);
        return Applied::Stopped;
    };
    const auto notANumber = [] {
        warn(511, 510);
        ScriviLog(QStringLiteral("Nome file errato Funzione Leggi Setup"), kLogError);
    };
    const auto otherError = [&] {
        ScriviLog(QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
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

    std::int16_t elements = 0;
    std::int16_t offset = 0;
    std::int32_t rights = 0;
    std::int16_t group = 0;
    std::int16_t ppp = 0;
    const QString loading = Testo(804);
    const QString description = Testo(615);
    for (int i = 0; i < n; ++i) {
        view.setStatusText(loading);
        view.processEvents();
        const bool present = static_cast<std::size_t>(i) < file.records.size();
        if (!present || file.records[i].name.isEmpty()) {
            qCWarning(lcConfig) << "project file corrupt: no name for variable" << i;
            warn(509, 510);
            ScriviLog(QStringLiteral("Il file di configurazione è corrotto"), kLogError);
            return stop();
        }
        const ProjectRecord& record = file.records[i];
        const Conversion typeStatus = record.type.status;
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
        if (!take(record.rights, rights) || !take(record.group, group) || !take(record.ppp, ppp)) {
            return otherError();
        }
        if (typeStatus == Conversion::NotANumber) {
            notANumber();
            warn(502, 510);
            return stop();
        }
        if (record.type.value == -1) {
            warn(502, 510);
            return stop();
        }
        if (!state.InChiusura) {
            view.setListVisible(false);
        }
        const TagPtr tag = state.Tags().Add({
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
        // Past the capacity CreaTagServer would refuse each tag with a message of its own; the
        // load reports them once at the end instead.
        if (tag && state.Tags().Count() > CapacitaTag) {
            ++leftOut;
        } else {
            CreaTagServer(tag);
        }
    }
    return Applied::Complete;
}

void ReportLeftOut(long long leftOut) {
    if (leftOut == 0) {
        return;
    }
    const QString text = Testo(1990) + QStringLiteral(" (%1)").arg(leftOut);
    qCWarning(lcConfig) << "project beyond capacity:" << leftOut << "variables not created";
    CurrentState().op().messageBox(text, Testo(Text::ServerErrorTitle), MessageIcon::Warning,
                                   MessageButtons::Ok);
    ScriviLog(FixedText(1990) + QStringLiteral(" (%1)").arg(leftOut), kLogError);
}

} // namespace

bool LeggiSetup(QString& percorso) {
    ServerState& state = CurrentState();
    const ProjectFileScope scope;
    View& view = state.view();
    AbilitaMenu(false);
    view.setListVisible(false);
    const auto stop = [&] {
        AbilitaMenu(true);
        view.setListVisible(true);
        return false;
    };

    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSectionProjects);
    state.DirProgetto = readPath(settings, kKeyProjectFolder, state.projectsFolder());
    state.DirOPCini = readPath(settings, kKeyMemoryFolder, state.memoryFolder());

    ProjectFile file;
    const bool last = percorso == QLatin1String("*****");
    if (last) {
        percorso = readPath(settings, kKeyCurrentProject, QString());
    }
    if (!last && percorso == state.newProjectFile()) {
        percorso = state.newProjectPath();
        state.ProgettoAttivo = QStringLiteral("NuovoProgetto");
    } else {
        file = ReadProjectFile(percorso);
    }
    // Refused before anything is removed: the project that runs stays as it is.
    if (file.Refused()) {
        qCWarning(lcConfig) << "project file refused:" << percorso << file.problem;
        state.op().messageBox(Testo(Text::ProjectFileCorrupted) + QStringLiteral(": ") + percorso +
                                  QStringLiteral(" (") + file.problem + QLatin1Char(')'),
                              Testo(Text::ServerErrorTitle), MessageIcon::Warning,
                              MessageButtons::Ok);
        ScriviLog(FixedText(509) + QStringLiteral(": ") + percorso + QStringLiteral(" (") +
                      file.problem + QLatin1Char(')'),
                  kLogError);
        return stop();
    }
    switch (file.count.status) {
    case Conversion::Ok:
        break;
    case Conversion::NotANumber:
        warn(511, 510);
        ScriviLog(QStringLiteral("Nome file errato Funzione Leggi Setup"), kLogError);
        break;
    case Conversion::Overflow:
        ScriviLog(QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
                  kLogError);
        return stop();
    }
    const int n = file.count.status == Conversion::Ok ? file.count.value : 0;

    for (const TagPtr& tag : state.Tags().all()) {
        if (!RimuoviTagServer(tag)) {
            ScriviLog(QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
                      kLogError);
            return stop();
        }
    }
    view.clearListRows();
    state.systemTags().CreaTagSistema();

    long long leftOut = 0;
    const Applied applied = ApplyRecords(file, n, leftOut);
    ReportLeftOut(leftOut);
    if (applied == Applied::Stopped) {
        return false;
    }
    CreaVariabiliPPP();
    LeggiParametri(percorso);
    view.setListVisible(true);
    view.setStatusText(Testo(805));
    AbilitaMenu(true);
    qCDebug(lcConfig) << "project loaded:" << percorso << state.Tags().Count() << "tags";
    return true;
}

} // namespace opckvrn
