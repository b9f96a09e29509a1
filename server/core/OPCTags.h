#pragma once

#include "server/core/KeyedCollection.h"
#include "server/core/OPCTag.h"

#include <QVariant>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace opckvrn {

using TagPtr = std::shared_ptr<OPCTag>;

// What a new tag is made of; fields left out are empty or zero (each has an initialiser, so a
// designated initialiser may leave any out without a warning).
struct TagDefinition {
    QString name{};        // the item ID clients see, unique without regard to letter case
    std::int32_t type = 0; // TypeCode
    int elements = 0;      // array length; its initial value has this many elements
    std::int32_t handle = 0;
    QString description{};
    std::int32_t accessRights = 0;
    QString address{};  // the device's address; empty for a server or memory tag
    QString variable{}; // the device's name of the variable
    int group = 0;      // read group 1 to 3, or kGroupServer
    QString deviceName{};
    int arrayOffset = 0;
    int ppp = 0; // 1: read only while its PPP station may be read
};

// The process-wide tag collection, keyed by item name without regard to letter case, in
// insertion order.
class OPCTags {
public:
    OPCTags();

    // nullptr (with a message or a log line) when the name is empty or taken.
    TagPtr add(const TagDefinition& definition);
    // By name; logs when the name is unknown.
    TagPtr item(const QString& name);
    // By name, without logging: nullptr when unknown.
    TagPtr find(const QString& name) const { return tags_.find(name); }
    // By 1-based position; logs when out of range.
    TagPtr item(long long position);
    // The first tag in collection order with that toolkit handle, through an index of the
    // handles: client writes and releases find their tag without a walk over every tag.
    TagPtr itemByHandle(std::int32_t handle) const;
    // Tags whose handles changed (new toolkit items) are found again from now on.
    void handlesChanged() const;
    bool check(const QString& name) const { return tags_.contains(name); }
    // False when nothing has that key or position: the caller decides what that means.
    bool remove(const QString& name) { return changed(tags_.remove(name)); }
    bool remove(long long position) { return changed(tags_.removeAt(position)); }
    // Changes whenever a tag joins or leaves the collection, and differs between collections: a
    // tag found by name stays the one that name gives as long as this stays the same.
    std::uint64_t generation() const { return generation_; }
    long long count() const { return static_cast<long long>(tags_.size()); }
    // Every tag in collection order; a snapshot, so tags may be removed while walking it.
    std::vector<TagPtr> all() const { return tags_.items(); }
    template <typename F> void forEach(F&& visit) const { tags_.forEach(std::forward<F>(visit)); }

private:
    bool changed(bool removed);
    void indexHandles() const;

    KeyedCollection<OPCTag> tags_;
    std::uint64_t generation_;
    // Built on the first look-up after a change of the tags or of their items.
    mutable std::unordered_map<std::int32_t, TagPtr> byHandle_;
    mutable bool handlesIndexed_ = false;
};

} // namespace opckvrn
