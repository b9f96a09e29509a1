#pragma once

#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <vector>

namespace opckvrn {

// Writes the case-folded form of `key` into `out`; plain ASCII, the usual case, is lowered
// without the Unicode tables and without a new allocation when `out` has room.
inline void FoldKeyInto(const QString& key, QString& out) {
    const QChar* in = key.constData();
    const qsizetype size = key.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (in[i].unicode() >= 0x80) {
            out = key.toCaseFolded();
            return;
        }
    }
    out.resize(size);
    QChar* folded = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i].unicode();
        folded[i] = QChar(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    }
}

// An ordered collection keyed by text compared without regard to letter case, reachable by key
// or by 1-based position. Removal leaves a hole that is compacted lazily, so removing every item
// one by one in order stays linear and a walk over a snapshot sees every survivor once.
template <typename T> class KeyedCollection {
public:
    using Pointer = std::shared_ptr<T>;

    // False when the key exists already; the collection is then unchanged.
    bool add(const QString& key, Pointer item) {
        QString folded;
        FoldKeyInto(key, folded);
        if (index_.contains(folded)) {
            return false;
        }
        index_.insert(folded, slots_.size());
        slots_.push_back(Slot{folded, std::move(item)});
        ++count_;
        return true;
    }

    Pointer find(const QString& key) const {
        const auto it = index_.constFind(probe(key));
        return it == index_.constEnd() ? nullptr : slots_[*it].item;
    }

    bool contains(const QString& key) const { return index_.contains(probe(key)); }

    // position is 1-based; nullptr when out of range.
    Pointer at(long long position) {
        if (position < 1 || position > static_cast<long long>(count_)) {
            return nullptr;
        }
        compact();
        return slots_[static_cast<std::size_t>(position - 1)].item;
    }

    bool remove(const QString& key) {
        const auto it = index_.find(probe(key));
        if (it == index_.end()) {
            return false;
        }
        slots_[*it].item.reset();
        index_.erase(it);
        --count_;
        ++holes_;
        if (count_ == 0) {
            slots_.clear();
            holes_ = 0;
        }
        return true;
    }

    bool removeAt(long long position) {
        const Pointer item = at(position);
        return item && remove(slots_[static_cast<std::size_t>(position - 1)].key);
    }

    void clear() {
        slots_.clear();
        index_.clear();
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
        QString key; // case-folded
        Pointer item;
    };

    // The folded key in a buffer kept for lookups (one thread, never handed out).
    const QString& probe(const QString& key) const {
        FoldKeyInto(key, probe_);
        return probe_;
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
                index_[slots_[out].key] = out;
                ++out;
            }
        }
        slots_.resize(out);
        holes_ = 0;
    }

    std::vector<Slot> slots_;
    QHash<QString, std::size_t> index_;
    std::size_t count_ = 0;
    std::size_t holes_ = 0;
    mutable QString probe_;
};

} // namespace opckvrn
