#include "server/core/OPCTags.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

namespace opckvrn {

TagPtr OPCTags::Add(const QString& Nome, std::int32_t TipoDati, std::int16_t DimArray,
                    std::int32_t Handle, const QString& Descrizione, std::int32_t DirittiAccesso,
                    const QString& Address, const QString& Nome1, std::int16_t Gruppo1,
                    const QString& NomeDis, std::int16_t OffsetArray, std::int16_t PPP) {
    if (Nome.isEmpty()) {
        CurrentState().op().messageBox(Testo(Text::InvalidName), Testo(Text::Error),
                                       MessageIcon::Warning, MessageButtons::Ok);
        return nullptr;
    }
    auto tag = std::make_shared<OPCTag>();
    tag->setID(Nome);
    tag->Handle = Handle;
    tag->TipoDati = TipoDati;
    tag->Descrizione = Descrizione;
    tag->DirittiAccesso = DirittiAccesso;
    tag->Valore = ValoreIniziale(TipoDati, DimArray);
    tag->Dispositivo = Address;
    tag->NomeVar = Nome1;
    tag->Gruppo = Gruppo1;
    tag->NomeDispositivo = NomeDis;
    tag->OffsetArray = OffsetArray;
    tag->PPP = PPP;
    if (!tags_.add(Nome, tag)) {
        ScriviLog(QStringLiteral("Nome Tag già utilizzato"), kLogError);
        return nullptr;
    }
    return tag;
}

TagPtr OPCTags::Item(const QString& name) {
    TagPtr tag = tags_.find(name);
    if (!tag) {
        ScriviLog(QStringLiteral("Sottoscritta una variabile non presente nel Server"), kLogError);
    }
    return tag;
}

TagPtr OPCTags::Item(long long position) {
    TagPtr tag = tags_.at(position);
    if (!tag) {
        ScriviLog(QStringLiteral("Errore nr 1006 contattare fornitore Function Item OPCtags"),
                  kLogError);
    }
    return tag;
}

TagPtr OPCTags::ItemByHandle(std::int32_t handle) const {
    return tags_.findIf([handle](const OPCTag& tag) { return tag.Handle == handle; });
}

} // namespace opckvrn
