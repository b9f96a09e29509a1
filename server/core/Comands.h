#pragma once

#include "server/core/KeyedCollection.h"
#include "toolbox/Variant.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace opckvrn {

using toolbox::Variant;

// One prepared device request: a read packet, an array read, a queued client write, or a
// write request ready to send.
class Comando {
public:
    Variant Comando_; // the request text (or the variable name of a queued write)
    QString IP;
    Variant Gruppo; // read group, or the value of a queued write
    std::int16_t NumeroVariabili = 0;
    QString NomeDispositivo;
    bool Ric = false;
    Variant Valore;
    std::int16_t ArrayCom = 0;
    std::int16_t SizeArray = 0;
    QString VarOPC;
    // Item IDs of a read packet, position K for the K-th variable (position 0 unused).
    std::optional<QStringList> NomeSimbolico;
    std::int32_t Ntimeout = 0;
    bool PPP = false;

    const QString& ID() const { return id_; }
    void setID(const QString& id);
    void SettaRic(bool val) { Ric = val; }

private:
    QString id_;
    bool idSet_ = false;
};

using ComandoPtr = std::shared_ptr<Comando>;

// Ordered collection of commands keyed without regard to letter case. Failures (duplicate
// key, missing key or position) are logged and give nullptr.
class Comands {
public:
    ComandoPtr Add(const QString& Nome, const Variant& Gruppo1, const QString& IP1,
                   const Variant& Comando1, std::int32_t NumVar, const QString& Disp1,
                   std::int32_t CArray, const QString& OPCvar, std::optional<QStringList> NomeSim,
                   bool PPP);
    ComandoPtr AddScr(const QString& Nome, const QString& Comando1);
    ComandoPtr Item(const QString& key) const;
    ComandoPtr Item(long long position) const;
    // Lookup that logs nothing.
    ComandoPtr find(const QString& key) const { return commands_.find(key); }
    bool Delete(const QString& key) { return commands_.remove(key); }
    bool Delete(long long position) { return commands_.removeAt(position); }
    long long Count() const { return static_cast<long long>(commands_.size()); }
    std::vector<ComandoPtr> all() const { return commands_.items(); }
    void clear() { commands_.clear(); }

private:
    // A walk by position compacts the holes left by removals; the commands stay the same.
    mutable KeyedCollection<Comando> commands_;
};

} // namespace opckvrn
