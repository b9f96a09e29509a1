#pragma once

#include "server/core/KeyedCollection.h"
#include "server/core/OPCTag.h"

#include <QVariant>

#include <memory>
#include <vector>

namespace opckvrn {

using TagPtr = std::shared_ptr<OPCTag>;

// The process-wide tag collection, keyed by item name without regard to letter case, in
// insertion order.
class OPCTags {
public:
    TagPtr Add(const QString& Nome, std::int32_t TipoDati, std::int16_t DimArray,
               std::int32_t Handle, const QString& Descrizione, std::int32_t DirittiAccesso,
               const QString& Address, const QString& Nome1, std::int16_t Gruppo1,
               const QString& NomeDis, std::int16_t OffsetArray, std::int16_t PPP);
    // By name; logs when the name is unknown.
    TagPtr Item(const QString& name);
    // By 1-based position; logs when out of range.
    TagPtr Item(long long position);
    TagPtr ItemByHandle(std::int32_t handle) const;
    bool Check(const QString& name) const { return tags_.contains(name); }
    // False when nothing has that key or position: the caller decides what that means.
    bool Delete(const QString& name) { return tags_.remove(name); }
    bool Delete(long long position) { return tags_.removeAt(position); }
    long long Count() const { return static_cast<long long>(tags_.size()); }
    // Every tag in collection order; a snapshot, so tags may be removed while walking it.
    std::vector<TagPtr> all() const { return tags_.items(); }
    template <typename F> void forEach(F&& visit) const { tags_.forEach(std::forward<F>(visit)); }

private:
    KeyedCollection<OPCTag> tags_;
};

} // namespace opckvrn
