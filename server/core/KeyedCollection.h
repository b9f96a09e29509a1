#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace opckvrn {

// Keys are compared and hashed as their case-folded forms. Plain ASCII, the usual case, is
// lowered on the fly; only keys with other characters go through the Unicode tables.
namespace keys {

inline bool isAscii(QStringView key) {
    return std::all_of(key.begin(), key.end(), [](QChar c) { return c.unicode() < 0x80; });
}

inline char16_t lowerAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Four UTF-16 units below 0x80 in one word, A to Z lowered.
inline std::uint64_t lowerAsciiBlock(std::uint64_t block) {
    constexpr std::uint64_t kLanes = 0x0001000100010001u;
    const std::uint64_t fromA = block + (0x80 - 'A') * kLanes;     // bit 7 of a lane: at least 'A'
    const std::uint64_t pastZ = block + (0x80 - 'Z' - 1) * kLanes; // bit 7: beyond 'Z'
    return block | ((fromA & ~pastZ & (0x80 * kLanes)) >> 2);
}

// The hash of UTF-16 units, four at a time; `lower` lowers A to Z (plain ASCII only).
inline std::uint32_t hashUnits(const void* units, qsizetype size, bool lower) {
    const auto* bytes = static_cast<const unsigned char*>(units);
    std::uint64_t hash = 0x9E3779B97F4A7C15u ^ static_cast<std::uint64_t>(size);
    const auto mix = [&hash, lower](std::uint64_t block) {
        hash = (hash ^ (lower ? lowerAsciiBlock(block) : block)) * 0xBF58476D1CE4E5B9u;
        hash ^= hash >> 31;
    };
    qsizetype i = 0;
    for (; i + 4 <= size; i += 4) {
        std::uint64_t block = 0;
        std::memcpy(&block, bytes + i * 2, sizeof block);
        mix(block);
    }
    if (i < size) {
        std::uint64_t block = 0;
        std::memcpy(&block, bytes + i * 2, static_cast<std::size_t>(size - i) * 2);
        mix(block);
    }
    hash *= 0x94D049BB133111EBu;
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Equal for keys whose case-folded forms are equal.
inline std::uint32_t hash(QStringView key) {
    if (isAscii(key)) {
        return hashUnits(key.utf16(), key.size(), true);
    }
    const QString folded = key.toString().toCaseFolded();
    return hashUnits(folded.utf16(), folded.size(), false);
}

// Whether the case-folded forms are equal.
inline bool same(QStringView a, QStringView b) {
    const auto unicode = [&] { return a.toString().toCaseFolded() == b.toString().toCaseFolded(); };
    if (a.size() != b.size()) {
        return !(isAscii(a) && isAscii(b)) && unicode();
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if ((x | y) >= 0x80) {
            return unicode();
        }
        if (lowerAscii(x) != lowerAscii(y)) {
            return false;
        }
    }
    return true;
}

} // namespace keys

// An ordered collection keyed by text compared without regard to letter case, reachable by key
// or by 1-based position. Removal leaves a hole that is compacted lazily, so removing every item
// one by one in order stays linear and a walk over a snapshot sees every survivor once.
template <typename T> class KeyedCollection {
public:
    using Pointer = std::shared_ptr<T>;

    // False when the key exists already; the collection is then unchanged.
    bool add(const QString& key, Pointer item) {
        const std::uint32_t hash = keys::hash(key);
        if (lookup(key, hash) != kNone) {
            return false;
        }
        // Holes left by removals without a walk by position go before they outnumber the items.
        if (holes_ > count_ && holes_ > 16) {
            compact();
        }
        if ((count_ + 1) * 2 > table_.size()) {
            rebuildTable(std::max<std::size_t>(16, table_.size() * 2));
        }
        place(hash, static_cast<std::uint32_t>(slots_.size()));
        slots_.push_back(Slot{key, hash, std::move(item)});
        ++count_;
        return true;
    }

    Pointer find(const QString& key) const {
        const std::size_t at = lookup(key, keys::hash(key));
        return at == kNone ? nullptr : slots_[table_[at].slot - 1].item;
    }

    bool contains(const QString& key) const { return lookup(key, keys::hash(key)) != kNone; }

    // position is 1-based; nullptr when out of range.
    Pointer at(long long position) {
        if (position < 1 || position > static_cast<long long>(count_)) {
            return nullptr;
        }
        compact();
        return slots_[static_cast<std::size_t>(position - 1)].item;
    }

    bool remove(const QString& key) {
        const std::size_t at = lookup(key, keys::hash(key));
        if (at == kNone) {
            return false;
        }
        slots_[table_[at].slot - 1].item.reset();
        unplace(at);
        --count_;
        ++holes_;
        if (count_ == 0) {
            clear();
        }
        return true;
    }

    bool removeAt(long long position) {
        const Pointer item = at(position);
        return item && remove(slots_[static_cast<std::size_t>(position - 1)].key);
    }

    void clear() {
        slots_.clear();
        std::fill(table_.begin(), table_.end(), Entry{});
        count_ = 0;
        holes_ = 0;
    }

    std::size_t size() const { return count_; }

    // Items in collection order; a copy, so callers may remove items while walking it.
    std::vector<Pointer> items() const {
        std::vector<Pointer> out;
        out.reserve(count_);
        for (const Slot& slot : slots_) {
            if (slot.item) {
                out.push_back(slot.item);
            }
        }
        return out;
    }

    // The first item, in order, that satisfies pred; nullptr when none does.
    template <typename Pred> Pointer findIf(Pred&& pred) const {
        for (const Slot& slot : slots_) {
            if (slot.item && pred(*slot.item)) {
                return slot.item;
            }
        }
        return nullptr;
    }

    // Visits items in order without copying; the visitor must not change the collection.
    template <typename F> void forEach(F&& visit) const {
        for (const Slot& slot : slots_) {
            if (slot.item) {
                visit(*slot.item);
            }
        }
    }

private:
    struct Slot {
        QString key; // as added
        std::uint32_t hash = 0;
        Pointer item; // null: removed
    };
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The hash beside the slot spares a visit to the slot for every other key on the way.
    struct Entry {
        std::uint32_t hash = 0;
        std::uint32_t slot = 0; // index + 1; 0: free
    };

    // Open addressing with linear probing, at most half full.
    std::size_t lookup(const QString& key, std::uint32_t hash) const {
        if (table_.empty()) {
            return kNone;
        }
        const std::size_t mask = table_.size() - 1;
        for (std::size_t i = hash & mask; table_[i].slot != 0; i = (i + 1) & mask) {
            if (table_[i].hash == hash && keys::same(slots_[table_[i].slot - 1].key, key)) {
                return i;
            }
        }
        return kNone;
    }

    void place(std::uint32_t hash, std::uint32_t slot) {
        const std::size_t mask = table_.size() - 1;
        std::size_t i = hash & mask;
        while (table_[i].slot != 0) {
            i = (i + 1) & mask;
        }
        table_[i] = Entry{hash, slot + 1};
    }

    // Frees a table entry, moving later entries of the probe run back so lookups still reach
    // them.
    void unplace(std::size_t hole) {
        const std::size_t mask = table_.size() - 1;
        for (std::size_t j = (hole + 1) & mask; table_[j].slot != 0; j = (j + 1) & mask) {
            const std::size_t home = table_[j].hash & mask;
            // The entry may move back unless its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (!stays) {
                table_[hole] = table_[j];
                hole = j;
            }
        }
        table_[hole] = Entry{};
    }

    void rebuildTable(std::size_t size) {
        table_.assign(size, Entry{});
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].item) {
                place(slots_[i].hash, static_cast<std::uint32_t>(i));
            }
        }
    }

    void compact() {
        if (holes_ == 0) {
            return;
        }
        std::size_t out = 0;
        for (std::size_t in = 0; in < slots_.size(); ++in) {
            if (slots_[in].item) {
                if (out != in) {
                    slots_[out] = std::move(slots_[in]);
                }
                ++out;
            }
        }
        slots_.resize(out);
        holes_ = 0;
        rebuildTable(table_.size());
    }

    std::vector<Slot> slots_;
    std::vector<Entry> table_;
    std::size_t count_ = 0;
    std::size_t holes_ = 0;
};

} // namespace opckvrn
