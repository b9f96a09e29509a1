#include "server/config/SetupFile.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/SystemTags.h"
#include "server/core/TagServer.h"
#include "toolbox/Ini.h"
#include "toolbox/IniBatch.h"
#include "toolbox/IniSnapshot.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <optional>

namespace opckvrn {

namespace {

const QString kErrore = QStringLiteral("Errore");
const QString kSezioneProgetti = QStringLiteral("Gestione Progetti");
const QString kSezioneTimer = QStringLiteral("timerOPC");

// Project file layout: section, key stem.
const QString kSezNumero = QStringLiteral("Sezione1 NumeroTag");
const QString kSezNome = QStringLiteral("Sezione1 Tag Create");
const QString kSezTipo = QStringLiteral("Sezione1 Tag Tipo");
const QString kSezDiritti = QStringLiteral("Sezione1 DirittiAccesso");
const QString kSezDispositivo = QStringLiteral("Dispositivo");
const QString kSezNomeVar = QStringLiteral("NomeVar");
const QString kSezGruppo = QStringLiteral("Gruppo");
const QString kSezNomeDispositivo = QStringLiteral("NomeDispositivo");
const QString kSezPPP = QStringLiteral("PPP");

toolbox::IniBatch::WriteFunction projectWriteForTesting;

enum class Conversion { Ok, NotANumber, Overflow };

// Text to integer as the settings and project files expect: the regional number format,
// halves to even; a number that does not fit is told apart from text that is no number.
template <typename Int> Conversion convertInteger(const QString& text, Int& out) {
    // Plain decimal integers, as the program writes them, read the same in every regional
    // format; only other texts need the full conversion.
    if (!text.isEmpty() && text.size() < 12) {
        char digits[12];
        bool plain = true;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            plain = plain && ((c >= u'0' && c <= u'9') || (i == 0 && c == u'-'));
            digits[i] = static_cast<char>(c);
        }
        long long parsed = 0;
        const char* end = digits + text.size();
        if (plain) {
            const auto [stop, error] = std::from_chars(digits, end, parsed);
            if (error == std::errc() && stop == end) {
                if (parsed < std::numeric_limits<Int>::min() ||
                    parsed > std::numeric_limits<Int>::max()) {
                    return Conversion::Overflow;
                }
                out = static_cast<Int>(parsed);
                return Conversion::Ok;
            }
        }
    }
    const toolbox::Variant value(text);
    const std::optional<double> number = value.toDouble();
    if (!number) {
        return Conversion::NotANumber;
    }
    if constexpr (sizeof(Int) == 2) {
        const std::optional<std::int16_t> converted = value.toI2();
        if (!converted) {
            return Conversion::Overflow;
        }
        out = *converted;
    } else {
        const std::optional<std::int32_t> converted = value.toI4();
        if (!converted) {
            return Conversion::Overflow;
        }
        out = *converted;
    }
    return Conversion::Ok;
}

void warn(int textNumber, int titleNumber) {
    Stato().op().messageBox(Testo(textNumber), Testo(titleNumber), MessageIcon::Warning,
                            MessageButtons::Ok);
}

} // namespace

void setProjectWriteForTesting(std::function<ssize_t(int, const void*, std::size_t)> write) {
    projectWriteForTesting = std::move(write);
}

void AbilitaMenu(bool abilita) {
    Stato().view().setMenusEnabled(abilita);
}

void LeggiParametri(const QString& percorso) {
    ServerState& state = Stato();
    toolbox::Ini ini;
    ini.setFile(state.settingsFile());
    ini.setSezione(kSezioneProgetti);
    state.ProgettoAttivo = ini.LeggiChiave(QStringLiteral("progatt"), QString());

    std::int16_t minimised = 0;
    if (convertInteger(ini.LeggiChiave(QStringLiteral("minimizzato"), QStringLiteral("0")),
                       minimised) != Conversion::Ok) {
        warn(513, 510);
        return;
    }
    state.view().setMinimisedSetting(minimised);
    if (!state.SalvataggioInCorso && minimised == 1) {
        state.view().showTrayIcon();
    }

    for (int k = 0; k < 4; ++k) {
        state.ProgettiRecenti[k] = ini.LeggiChiave(QStringLiteral("prog%1").arg(k), QString());
    }
    if (percorso != state.ProgettoAttivo) {
        ini.ScriviChiave(QStringLiteral("progatt"), percorso);
        for (int k = 3; k > 0; --k) {
            state.ProgettiRecenti[k] = state.ProgettiRecenti[k - 1];
        }
        state.ProgettiRecenti[0] = percorso;
        state.ProgettoAttivo = percorso;
        for (int k = 0; k < 4; ++k) {
            ini.ScriviChiave(QStringLiteral("prog%1").arg(k), state.ProgettiRecenti[k]);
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

    ini.setSezione(kSezioneTimer);
    ParametriServerT& p = state.ParametriServer;
    const auto read = [&](const char* key, const char* fallback, auto& field) {
        return convertInteger(ini.LeggiChiave(QLatin1String(key), QLatin1String(fallback)),
                              field) == Conversion::Ok;
    };
    const bool ok =
        read("timersistema", "1000", p.timersistema) && read("DimPacchetto", "5", p.DimPacchetto) &&
        read("timergruppo1", "1000", p.timergruppo1) &&
        read("timergruppo2", "1000", p.timergruppo2) &&
        read("timergruppo3", "1000", p.timergruppo3) &&
        read("timerscrittura", "1000", p.timerscrittura) &&
        read("timeoutlettura", "1000", p.timeoutlettura) &&
        read("timeoutscrittura", "1000", p.timeoutscrittura) &&
        read("RetrySingolo", "3", p.RetrySingolo) && read("RetryLettura", "3", p.RetryLettura);
    if (!ok) {
        warn(513, 510);
    }
}

void ScriviSetup(int numero, const QString& percorso) {
    ServerState& state = Stato();
    AbilitaMenu(false);

    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSezioneProgetti);
    settings.ScriviChiave(QStringLiteral("DirProgetto"), state.DirProgetto);
    settings.ScriviChiave(QStringLiteral("DirOPCini"), state.DirOPCini);

    // The whole file is built aside and replaces the old one in one step, so a failure half-way
    // leaves the previous project intact. The new project file is written over, not anew.
    toolbox::IniBatch batch(percorso, percorso == state.newProjectPath()
                                          ? toolbox::IniBatch::Start::Current
                                          : toolbox::IniBatch::Start::Empty);
    if (projectWriteForTesting) {
        batch.SetWriteFunction(projectWriteForTesting);
    }
    toolbox::Ini project;
    project.setFile(percorso);
    project.setSezione(kSezNumero);
    project.ScriviChiave(QStringLiteral("NumeroTag"), QString::number(numero - 2));
    int i = 0;
    for (const TagPtr& tag : state.Tags().all()) {
        state.view().setStatusText(Testo(806));
        if (tag->ID() == kTagComputerUtente || tag->ID() == kTagCPU) {
            continue;
        }
        state.view().processEvents();
        const QString n = QString::number(i);
        project.setSezione(kSezNome);
        project.ScriviChiave(QStringLiteral("Nome") + n, tag->ID());
        project.setSezione(kSezTipo);
        const toolbox::Variant& value = tag->Valore;
        std::int32_t storedType = tag->TipoDati;
        if (value.isArray()) {
            switch (value.type()) {
            case toolbox::VarType::I2:
                storedType = TipoDato::ArrayInt;
                break;
            case toolbox::VarType::I4:
                storedType = TipoDato::ArrayLong;
                break;
            case toolbox::VarType::R4:
                storedType = TipoDato::ArrayFloat;
                break;
            default:
                break;
            }
        }
        project.ScriviChiave(QStringLiteral("Tipo") + n, QString::number(storedType));
        if (value.isArray() && IsArrayType(storedType)) {
            project.ScriviChiave(QStringLiteral("NumEl") + n, QString::number(value.upperBound()));
            project.ScriviChiave(QStringLiteral("Offset") + n, QString::number(tag->OffsetArray));
        }
        project.setSezione(kSezDiritti);
        project.ScriviChiave(QStringLiteral("DA") + n, QString::number(tag->DirittiAccesso));
        project.setSezione(kSezDispositivo);
        project.ScriviChiave(QStringLiteral("Dis") + n, tag->Dispositivo);
        project.setSezione(kSezNomeVar);
        project.ScriviChiave(QStringLiteral("NV") + n, tag->NomeVar);
        project.setSezione(kSezGruppo);
        project.ScriviChiave(QStringLiteral("GR") + n, QString::number(tag->Gruppo));
        project.setSezione(kSezNomeDispositivo);
        project.ScriviChiave(QStringLiteral("ND") + n, tag->NomeDispositivo);
        project.setSezione(kSezPPP);
        project.ScriviChiave(QStringLiteral("PPP") + n, QString::number(tag->PPP));
        ++i;
    }
    if (!batch.IsActive() || !batch.Commit()) {
        const int number = errno != 0 ? errno : EIO;
        state.op().messageBox(QString::fromLocal8Bit(std::strerror(number)) +
                                  QString::number(number),
                              QString(), MessageIcon::None, MessageButtons::Ok);
        ScriviLog(QStringLiteral("Errore nr 1032 contattare fornitore Funzione Leggi Setup"),
                  kErrore);
        AbilitaMenu(true);
        return;
    }
    LeggiParametri(percorso);
    state.view().setStatusText(Testo(807));
    AbilitaMenu(true);
}

void LeggiSetup(QString& percorso) {
    ServerState& state = Stato();
    View& view = state.view();
    AbilitaMenu(false);
    view.setListVisible(false);
    const auto stop = [&] {
        AbilitaMenu(true);
        view.setListVisible(true);
    };
    // A value that is not a number is reported and skipped; the load goes on.
    const auto notANumber = [&] {
        warn(511, 510);
        ScriviLog(QStringLiteral("Nome file errato Funzione Leggi Setup"), kErrore);
    };
    const auto otherError = [&] {
        ScriviLog(QStringLiteral("Errore nr 1010 contattare fornitore Funzione Leggi Setup"),
                  kErrore);
        stop();
    };
    // Converts into field; false when the load must stop.
    const auto convert = [&](const QString& text, auto& field) {
        switch (convertInteger(text, field)) {
        case Conversion::Ok:
            return true;
        case Conversion::NotANumber:
            notANumber();
            return true;
        case Conversion::Overflow:
            otherError();
            return false;
        }
        return true;
    };

    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSezioneProgetti);
    state.DirProgetto = settings.LeggiChiave(QStringLiteral("DirProgetto"), state.projectsFolder());
    state.DirOPCini = settings.LeggiChiave(QStringLiteral("DirOPCini"), state.memoryFolder());

    toolbox::Ini project;
    std::optional<toolbox::IniSnapshot> snapshot;
    std::int16_t n = 0;
    if (percorso == QLatin1String("*****")) {
        percorso = settings.LeggiChiave(QStringLiteral("progatt"), QString());
        // One consistent version of the file for the whole load, read from memory.
        snapshot.emplace(percorso);
        project.setFile(percorso);
        project.setSezione(kSezNumero);
        if (!convert(project.LeggiChiave(QStringLiteral("NumeroTag"), QStringLiteral("0")), n)) {
            return;
        }
    } else if (percorso == state.newProjectFile()) {
        percorso = state.newProjectPath();
        state.ProgettoAttivo = QStringLiteral("NuovoProgetto");
    } else {
        snapshot.emplace(percorso);
        project.setFile(percorso);
        project.setSezione(kSezNumero);
        if (!convert(project.LeggiChiave(QStringLiteral("NumeroTag"), QStringLiteral("0")), n)) {
            return;
        }
    }

    for (const TagPtr& tag : state.Tags().all()) {
        if (!RimuoviTagServer(tag)) {
            otherError();
            return;
        }
    }
    view.clearListRows();
    state.systemTags().CreaTagSistema();

    // A field that fails to convert keeps the value of the previous entry.
    std::int16_t elements = 0;
    std::int16_t offset = 0;
    std::int32_t rights = 0;
    std::int16_t group = 0;
    std::int16_t ppp = 0;
    for (int i = 0; i < n; ++i) {
        view.setStatusText(Testo(804));
        view.processEvents();
        const QString index = QString::number(i);
        project.setSezione(kSezNome);
        const QString name = project.LeggiChiave(QStringLiteral("Nome") + index, QString());
        if (name.isEmpty()) {
            warn(509, 510);
            ScriviLog(QStringLiteral("Il file di configurazione è corrotto"), kErrore);
            stop();
            return;
        }
        project.setSezione(kSezTipo);
        const QString typeText =
            project.LeggiChiave(QStringLiteral("Tipo") + index, QStringLiteral("-1"));
        std::int32_t type = 0;
        const Conversion typeConversion = convertInteger(typeText, type);
        if (typeConversion == Conversion::Overflow) {
            otherError();
            return;
        }
        // Text that is no number fails the array test and is then read as an array.
        if (typeConversion == Conversion::NotANumber) {
            notANumber();
        }
        if (typeConversion == Conversion::NotANumber || type > kUltimoTipoSemplice) {
            std::int16_t highest = 0;
            const QString numEl =
                project.LeggiChiave(QStringLiteral("NumEl") + index, QStringLiteral("0"));
            switch (convertInteger(numEl, highest)) {
            case Conversion::Ok:
                if (highest == std::numeric_limits<std::int16_t>::max()) {
                    otherError();
                    return;
                }
                elements = static_cast<std::int16_t>(highest + 1);
                break;
            case Conversion::NotANumber:
                notANumber();
                break;
            case Conversion::Overflow:
                otherError();
                return;
            }
            if (!convert(project.LeggiChiave(QStringLiteral("Offset") + index, QStringLiteral("0")),
                         offset)) {
                return;
            }
        }
        project.setSezione(kSezDiritti);
        if (!convert(project.LeggiChiave(QStringLiteral("DA") + index, QString()), rights)) {
            return;
        }
        project.setSezione(kSezDispositivo);
        const QString address = project.LeggiChiave(QStringLiteral("Dis") + index, QString());
        project.setSezione(kSezNomeVar);
        const QString variable = project.LeggiChiave(QStringLiteral("NV") + index, QString());
        project.setSezione(kSezGruppo);
        if (!convert(project.LeggiChiave(QStringLiteral("GR") + index, QString()), group)) {
            return;
        }
        project.setSezione(kSezNomeDispositivo);
        const QString device = project.LeggiChiave(QStringLiteral("ND") + index, QString());
        project.setSezione(kSezPPP);
        if (!convert(project.LeggiChiave(QStringLiteral("PPP") + index, QStringLiteral("0")),
                     ppp)) {
            return;
        }
        if (typeConversion == Conversion::NotANumber) {
            notANumber();
            warn(502, 510);
            stop();
            return;
        }
        if (type == -1) {
            warn(502, 510);
            stop();
            return;
        }
        if (!state.InChiusura) {
            view.setListVisible(false);
        }
        const TagPtr tag = state.Tags().Add(name, type, elements, 0, Testo(615), rights, address,
                                            variable, group, device, offset, ppp);
        CreaTagServer(tag);
    }
    CreaVariabiliPPP();
    LeggiParametri(percorso);
    view.setListVisible(true);
    view.setStatusText(Testo(805));
    AbilitaMenu(true);
}

} // namespace opckvrn
