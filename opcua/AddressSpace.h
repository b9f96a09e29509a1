#pragma once

#include "opcua/Ids.h"
#include "opcua/Types.h"

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <vector>

namespace opcua {

// A reference type, all of namespace 0, kept as its number: references are much of the memory
// of a large address space (each item has them in both directions).
struct ReferenceTypeId {
    uint32_t id = 0;
    ReferenceTypeId() = default;
    ReferenceTypeId(uint32_t number) : id(number) {}
    operator NodeId() const { return NodeId(0, id); }
    bool operator==(const NodeId& o) const {
        return o.namespaceIndex == 0 && o.kind == NodeId::Kind::Numeric && o.numeric == id;
    }
    bool operator==(const ReferenceTypeId&) const = default;
};

struct Reference {
    ReferenceTypeId typeId;
    NodeId target;
    bool isForward = true;
};

// A node's references in the order they were added. A removal leaves a hole that is closed
// later and long lists find a reference through an index of its target, so emptying a folder
// of thousands of items, or the instance list of their type, stays linear.
class ReferenceList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Reference;
        using difference_type = std::ptrdiff_t;
        using pointer = const Reference*;
        using reference = const Reference&;

        const_iterator() = default;
        const_iterator(const ReferenceList* list, size_t at)
            : list_(list), at_(list->nextLive(at)) {}
        const Reference& operator*() const { return list_->entries_[at_].ref; }
        const Reference* operator->() const { return &list_->entries_[at_].ref; }
        const_iterator& operator++() {
            at_ = list_->nextLive(at_ + 1);
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const ReferenceList* list_ = nullptr;
        size_t at_ = 0;
    };

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries_.size()}; }
    size_t size() const { return entries_.size() - holes_; }
    bool empty() const { return size() == 0; }

    void push_back(Reference ref);
    // Removes the first reference to target of that type and direction; false when none.
    bool removeOne(const NodeId& target, const NodeId& typeId, bool isForward);
    // Removes every reference for which pred is true.
    template <class Pred> void removeIf(Pred pred) {
        for (size_t i = nextLive(0); i < entries_.size(); i = nextLive(i + 1)) {
            if (pred(entries_[i].ref)) {
                drop(i);
            }
        }
        compactIfHoley();
    }

private:
    struct Entry {
        Reference ref;
        bool live = true;
        // For a hole: where the next live entry may be, at the latest (the entries between are
        // holes too), so that walks jump over runs of holes.
        mutable uint32_t skip = 0;
    };
    // The first live entry at or after `at`, or the end.
    size_t nextLive(size_t at) const;
    void drop(size_t at);
    void compactIfHoley();
    void buildIndex();

    std::vector<Entry> entries_;
    size_t holes_ = 0;
    // Positions by target hash; made only for long lists (most nodes have a few references).
    std::unique_ptr<std::unordered_multimap<size_t, uint32_t>> byTarget_;
};

// What only namespace 0 nodes hold, kept apart so that the many item nodes stay small.
struct NodeExtras {
    Variant value;
    std::function<Variant()> valueSource; // computed values (server status, clock)
    LocalizedText inverseName;            // reference types
};

// Nodes have no Description: it reads as empty.
struct Node {
    NodeId nodeId;
    NodeClass nodeClass = NodeClass::Object;
    QualifiedName browseName;
    LocalizedText displayName;
    ReferenceList references;
    std::unique_ptr<NodeExtras> extras;
    NodeExtras& extra() {
        if (!extras) {
            extras = std::make_unique<NodeExtras>();
        }
        return *extras;
    }

    // Variables and VariableTypes.
    NodeId dataType;
    int32_t valueRank = -1;
    std::vector<uint32_t> arrayDimensions;
    uint8_t accessLevel = 1;
    double minimumSamplingInterval = 0;
    int32_t itemHandle = 0; // items of the program: their value lives in the item table

    // Types.
    bool isAbstract = false;
    bool symmetric = false;
    // Objects.
    uint8_t eventNotifier = 0;
};

// The node store: nodes by NodeId with references kept in both directions.
class AddressSpace {
public:
    Node* find(const NodeId& id);
    const Node* find(const NodeId& id) const;
    Node& add(Node node);
    void addReference(const NodeId& source, uint32_t referenceType, const NodeId& target);
    void remove(const NodeId& id);
    size_t size() const { return nodes_.size(); }

    // True when type equals base or derives from it over HasSubtype.
    bool isSubtypeOf(const NodeId& type, const NodeId& base) const;
    NodeId typeDefinitionOf(const Node& node) const;
    // The target of a forward hierarchical reference from parent with the given BrowseName.
    std::vector<NodeId> childrenByName(const NodeId& parent, const NodeId& referenceType,
                                       bool includeSubtypes, bool inverse,
                                       const QualifiedName& name) const;

    // Program items in namespace 2: "A.B.C" is Variable ns=2;s=A.B.C named C under the folder
    // ns=2;s=A.B, which is under ns=2;s=A, which Objects organizes.
    Node* addItem(const std::string& name, int32_t handle, const NodeId& dataType,
                  int32_t valueRank, uint8_t accessLevel);
    void removeItem(const std::string& name);

private:
    NodeId ensureFolder(const std::string& path);
    void dropIfEmptyFolder(const NodeId& id);
    bool hasHierarchicalChildren(const Node& node) const;
    void setTypeDefinition(Node& node, uint32_t typeId);

    std::unordered_map<NodeId, Node, NodeIdHash> nodes_;
};

// Identity and limits shown in the standard Server object.
struct ServerDescription {
    std::string applicationUri;
    std::string productUri;
    std::string applicationName;
    std::string manufacturerName;
    std::string productName;
    std::string softwareVersion;
    std::string buildNumber;
    std::vector<std::string> namespaces;
    uint32_t maxOperationsPerCall = 10000;
    uint16_t maxBrowseContinuationPoints = 10;
    uint32_t maxArrayLength = 100000;
    uint32_t maxStringLength = 1 << 20;
    uint32_t maxByteStringLength = 1 << 24;
    uint32_t maxSessions = 100;
    uint32_t maxSubscriptions = 1000;
    uint32_t maxSubscriptionsPerSession = 100;
    uint32_t maxMonitoredItems = 100000;
    uint32_t maxMonitoredItemsPerSubscription = 20000;
    uint32_t maxMonitoredItemsQueueSize = 100;
};

// The variables of ServerDiagnosticsSummary, in the order of the structure's fields.
struct SummaryField {
    uint32_t id;
    const char* name;
};
extern const std::array<SummaryField, 12> kSummaryFields;

// The namespace 0 subset clients expect: folders, type hierarchies and the Server object.
void addNamespaceZero(AddressSpace& space, const ServerDescription& description);

} // namespace opcua
