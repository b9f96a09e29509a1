#include "server/core/TagServer.h"

#include "server/core/DataTypes.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

#include <QDateTime>
#include <QLocale>

namespace opckvrn {

namespace {

ListRow rowOf(const OPCTag& tag, const QString& valueText) {
    ListRow row;
    row.id = tag.ID();
    row.icon = IconaConnessione(tag.ConnessioneAttiva);
    row.device = tag.Dispositivo;
    row.type = NomeTipo(tag.TipoDati);
    row.value = valueText;
    row.description = tag.Descrizione;
    row.rights = TestoDiritti(tag.DirittiAccesso);
    row.group = QString::number(tag.Gruppo);
    row.marked = tag.Qualita != kQualityGood;
    return row;
}

// The local date and time as a day count; the zone offset is looked up once a minute, as
// thousands of tags are created in one load.
double currentOleDate() {
    static qint64 offsetMinute = -1;
    static qint64 offsetSeconds = 0;
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    if (ms / 60000 != offsetMinute) {
        offsetMinute = ms / 60000;
        offsetSeconds = QDateTime::currentDateTime().offsetFromUtc();
    }
    constexpr double kUnixEpochOle = 25569.0; // 1970-01-01
    return kUnixEpochOle + static_cast<double>(ms + offsetSeconds * 1000) / 86400000.0;
}

} // namespace

QString IconaConnessione(bool connected) {
    return connected ? QStringLiteral("verde") : QStringLiteral("rosso");
}

QString ValueText(const Variant& value) {
    return value.display(QLocale::system());
}

void CreaTagServer(const TagPtr& tag) {
    if (!tag) {
        return;
    }
    ServerState& state = CurrentState();
    if (state.Tags().Count() > CapacitaTag) {
        state.op().messageBox(Testo(Text::VariableCapacityReached), Testo(Text::ServerErrorTitle),
                              MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    tag->Handle = -1;
    const QByteArray name = StringaInByte(tag->ID());
    std::uint64_t fileTime = 0;
    const double now = currentOleDate();
    state.EsitoServer = state.toolkit().ConvertVBDateToFileTime1(now, &fileTime);
    tag->CreateTagF(name, tag->Valore, kQualityUncertain, tag->DirittiAccesso);
    tag->SospendiUpdate();
    if (state.view().showsList()) {
        state.view().addListRow(rowOf(*tag, ValueText(tag->Valore)));
    }
}

bool RimuoviTagServer(const TagPtr& tag) {
    if (!tag) {
        return false;
    }
    ServerState& state = CurrentState();
    tag->UpdateOPC(tag->Valore, kQualityBad);
    // A tag past the capacity never got a row; it must still leave the toolkit and the
    // collection, or no project could be loaded after it.
    state.view().removeListRow(tag->ID());
    state.toolkit().RemoveTag(tag->Handle);
    return state.Tags().Delete(tag->ID());
}

void AggiornaVista(const QString& id, const QString& kind) {
    ServerState& state = CurrentState();
    if (state.InChiusura) {
        return;
    }
    const bool valueOnly = kind == QLatin1String("v");
    if (state.view().isMinimised() && !valueOnly) {
        return;
    }
    const TagPtr tag = state.Tags().Item(id);
    if (!tag) {
        return;
    }
    if (state.view().showsList()) {
        if (valueOnly) {
            state.view().updateListValue(*tag);
        } else {
            state.view().updateListRow(rowOf(*tag, ValueText(tag->Valore)), false);
        }
    }
    if (!valueOnly) {
        state.view().setClientsNodeState(state.ClientConnessi > 0);
    }
}

void CreaVariabiliPPP() {
    OPCTags& tags = Tags();
    for (const TagPtr& tag : tags.all()) {
        if (tag->ID().startsWith(QLatin1String("PPP_Enable"))) {
            RimuoviTagServer(tag);
        }
    }
    // Tags added by this loop are not visited.
    for (const TagPtr& tag : tags.all()) {
        if (tag->Dispositivo.isEmpty() || tag->PPP != 1) {
            continue;
        }
        const QString name = QStringLiteral("PPP_Enable_") + tag->NomeDispositivo;
        if (tags.Check(name)) {
            continue;
        }
        const TagPtr enable = tags.Add({
            .name = name,
            .type = TypeCode::Bool,
            .description = QStringLiteral("PPP VAR"),
            .accessRights = 1,
            .group = kGroupServer,
        });
        CreaTagServer(enable);
        if (enable) {
            enable->Qualita = kQualityGood;
        }
    }
}

} // namespace opckvrn
