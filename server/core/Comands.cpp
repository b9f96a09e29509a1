/*
 * Builds and looks up the commands of a Comands collection. Both Add methods make a new shared
 * Comando, fill it and store it under its name. A name that is already present is logged as error
 * 457 and gives nullptr, and the new command is dropped. Item, by key or by position, logs error 5
 * or 9 when nothing is found, while find does the same lookup without logging.
 */
#include "server/core/Comands.h"

#include "server/core/EventLog.h"

namespace opckvrn {

namespace {

// The error number and description the collection's failures are logged with.
void logFailure(int number, const char* description) {
    ScriviLog(QString::number(number) + QStringLiteral(" - ") + QString::fromUtf8(description),
              QStringLiteral("Errore"));
}

} // namespace

// The ID can be set only once; later calls keep the first one, so a stored command keeps the key
// it was filed under.
void Comando::setID(const QString& id) {
    if (!idSet_) {
        id_ = id;
        idSet_ = true;
    }
}

ComandoPtr Comands::Add(const QString& Nome, const Variant& Gruppo1, const QString& IP1,
                        const Variant& Comando1, std::int32_t NumVar, const QString& Disp1,
                        std::int32_t CArray, const QString& OPCvar,
                        std::optional<QStringList> NomeSim, bool PPP) {
    auto command = std::make_shared<Comando>();
    // The ID is the same name used as the collection key, so ID() and the lookup key match.
    command->setID(Nome);
    command->Gruppo = Gruppo1;
    command->IP = IP1;
    command->Comando_ = Comando1;
    // NumVar and CArray are narrowed to 16 bits by a plain cast.
    command->NumeroVariabili = static_cast<std::int16_t>(NumVar);
    command->NomeDispositivo = Disp1;
    command->ArrayCom = static_cast<std::int16_t>(CArray);
    command->VarOPC = OPCvar;
    command->NomeSimbolico = std::move(NomeSim);
    command->PPP = PPP;
    // The command is filled before the insert; when the key is taken, the caller gets nullptr and
    // not the command already stored.
    if (!commands_.add(Nome, command)) {
        logFailure(457, "Questa chiave è già associata a un elemento dell'insieme");
        return nullptr;
    }
    return command;
}

// A script command carries only its name and text, and every other field keeps its default.
ComandoPtr Comands::AddScr(const QString& Nome, const QString& Comando1) {
    auto command = std::make_shared<Comando>();
    command->setID(Nome);
    command->Comando_ = Variant(Comando1);
    if (!commands_.add(Nome, command)) {
        logFailure(457, "Questa chiave è già associata a un elemento dell'insieme");
        return nullptr;
    }
    return command;
}

ComandoPtr Comands::Item(const QString& key) const {
    ComandoPtr command = commands_.find(key);
    if (!command) {
        logFailure(5, "Chiamata di routine o argomento non valido");
    }
    return command;
}

ComandoPtr Comands::Item(long long position) const {
    ComandoPtr command = commands_.at(position);
    if (!command) {
        logFailure(9, "Indice non compreso nell'intervallo");
    }
    return command;
}

} // namespace opckvrn
