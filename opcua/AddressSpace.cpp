/*
 * Keeps the node graph in a hash map by NodeId and records each reference on both ends, so
 * removing a node can delete its back references. A ReferenceList keeps insertion order, turns
 * removals into holes that walks jump over, compacts when holes are at least as many as live
 * entries, and indexes long lists by target for removal. Program items map dotted names onto a
 * folder tree: addItem creates missing ancestors and removeItem prunes those left empty.
 */
#include "opcua/AddressSpace.h"

#include <algorithm>

namespace opcua {

namespace {

// Lists shorter than this are searched; longer ones keep an index.
constexpr size_t kIndexedFrom = 32;

} // namespace

// Index positions stay correct until compaction shifts entries, which is why compactIfHoley
// rebuilds the index.
void ReferenceList::push_back(Reference ref) {
    entries_.push_back(Entry{std::move(ref), true, 0});
    if (byTarget_) {
        byTarget_->emplace(NodeIdHash()(entries_.back().ref.target),
                           static_cast<uint32_t>(entries_.size() - 1));
    }
}

bool ReferenceList::removeOne(const NodeId& target, const NodeId& typeId, bool isForward) {
    const auto matches = [&](const Reference& r) {
        return r.isForward == isForward && r.target == target && r.typeId == typeId;
    };
    // Built lazily by the first removal on a list of 32 or more slots, holes included; shorter
    // lists are scanned.
    if (!byTarget_ && entries_.size() >= kIndexedFrom) {
        buildIndex();
    }
    size_t found = entries_.size();
    if (byTarget_) {
        // The earliest match, as a search in order would find it.
        const auto [from, to] = byTarget_->equal_range(NodeIdHash()(target));
        for (auto it = from; it != to; ++it) {
            const Entry& entry = entries_[it->second];
            // Other targets may share the hash, so each candidate is compared in full, and the
            // smallest position wins.
            if (entry.live && it->second < found && matches(entry.ref)) {
                found = it->second;
            }
        }
    } else {
        for (size_t i = nextLive(0); i < entries_.size(); i = nextLive(i + 1)) {
            if (matches(entries_[i].ref)) {
                found = i;
                break;
            }
        }
    }
    if (found == entries_.size()) {
        return false;
    }
    drop(found);
    compactIfHoley();
    return true;
}

// Only the index entry holding this position is erased; others with the same hash belong to other
// slots.
void ReferenceList::drop(size_t at) {
    Entry& entry = entries_[at];
    if (byTarget_) {
        const auto [from, to] = byTarget_->equal_range(NodeIdHash()(entry.ref.target));
        for (auto it = from; it != to; ++it) {
            if (it->second == at) {
                byTarget_->erase(it);
                break;
            }
        }
    }
    entry.live = false;
    entry.ref = Reference{};
    // A new hole links to the next slot; nextLive later stretches the link over whole runs. Links
    // only point forward, so walks end.
    entry.skip = static_cast<uint32_t>(at + 1);
    ++holes_;
}

// Example: slots 2, 3 and 4 are holes with skips 3, 4 and 5 and slot 5 is live; nextLive(2)
// follows 2, 3, 4 to return 5, then sets all three skips to 5 so the next walk from 2 takes one
// jump.
size_t ReferenceList::nextLive(size_t at) const {
    size_t live = at;
    while (live < entries_.size() && !entries_[live].live) {
        live = entries_[live].skip;
    }
    // Every hole on the way now jumps straight there.
    while (at < live) {
        const size_t next = entries_[at].skip;
        entries_[at].skip = static_cast<uint32_t>(live);
        at = next;
    }
    return live;
}

void ReferenceList::compactIfHoley() {
    // Compacts with at least 16 holes and no fewer holes than live entries: 20 holes beside 20
    // live entries compact, 9 beside 1 do not. A compaction then costs at most twice the holes it
    // clears.
    if (holes_ < 16 || holes_ < size()) {
        return;
    }
    // Every hole is erased and live entries move down, so no skip link survives and positions
    // change.
    std::erase_if(entries_, [](const Entry& entry) { return !entry.live; });
    holes_ = 0;
    // Only an existing index is rebuilt; removeOne builds one later if the list is still long
    // enough.
    if (byTarget_) {
        buildIndex();
    }
}

void ReferenceList::buildIndex() {
    if (!byTarget_) {
        byTarget_ = std::make_unique<std::unordered_multimap<size_t, uint32_t>>();
    }
    byTarget_->clear();
    byTarget_->reserve(entries_.size());
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].live) {
            byTarget_->emplace(NodeIdHash()(entries_[i].ref.target), static_cast<uint32_t>(i));
        }
    }
}

Node* AddressSpace::find(const NodeId& id) {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

const Node* AddressSpace::find(const NodeId& id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

Node& AddressSpace::add(Node node) {
    NodeId id = node.nodeId;
    // An existing node with the same id is replaced whole, its references included.
    auto [it, inserted] = nodes_.insert_or_assign(id, std::move(node));
    (void)inserted;
    return it->second;
}

void AddressSpace::addReference(const NodeId& source, uint32_t referenceType,
                                const NodeId& target) {
    Node* from = find(source);
    Node* to = find(target);
    // Nothing is recorded unless both ends exist, and no duplicate check is made: adding the same
    // reference twice stores two pairs.
    if (!from || !to) {
        return;
    }
    from->references.push_back({referenceType, target, true});
    to->references.push_back({referenceType, source, false});
}

void AddressSpace::remove(const NodeId& id) {
    Node* node = find(id);
    if (!node) {
        return;
    }
    // A copy: a node may refer to itself, and removals may close the holes of its list.
    const std::vector<Reference> refs(node->references.begin(), node->references.end());
    for (const auto& ref : refs) {
        if (Node* other = find(ref.target)) {
            // Every matching back reference goes, as one reference may have been added twice.
            while (other->references.removeOne(id, ref.typeId, !ref.isForward)) {
            }
        }
    }
    nodes_.erase(id);
}

// Follows only the first inverse HasSubtype of each node; a missing node or a type without one
// ends the walk with false, and equality is tested first, so a type equal to base is true.
bool AddressSpace::isSubtypeOf(const NodeId& type, const NodeId& base) const {
    NodeId current = type;
    // The type hierarchies are shallow; the bound only guards against a malformed loop.
    for (int depth = 0; depth < 32; ++depth) {
        if (current == base) {
            return true;
        }
        const Node* node = find(current);
        if (!node) {
            return false;
        }
        const Reference* super = nullptr;
        for (const auto& ref : node->references) {
            if (!ref.isForward && ref.typeId == NodeId(0, Ns0::HasSubtype)) {
                super = &ref;
                break;
            }
        }
        if (!super) {
            return false;
        }
        current = super->target;
    }
    return false;
}

NodeId AddressSpace::typeDefinitionOf(const Node& node) const {
    for (const auto& ref : node.references) {
        if (ref.isForward && ref.typeId == NodeId(0, Ns0::HasTypeDefinition)) {
            return ref.target;
        }
    }
    return {};
}

std::vector<NodeId> AddressSpace::childrenByName(const NodeId& parent, const NodeId& referenceType,
                                                 bool includeSubtypes, bool inverse,
                                                 const QualifiedName& name) const {
    std::vector<NodeId> out;
    const Node* node = find(parent);
    if (!node) {
        return out;
    }
    for (const auto& ref : node->references) {
        // With inverse false only forward references are kept, with inverse true only inverse
        // ones.
        if (ref.isForward == inverse) {
            continue;
        }
        // A null referenceType accepts every type; otherwise the reference type must equal it or,
        // with includeSubtypes, derive from it.
        if (!referenceType.isNull() && !(includeSubtypes ? isSubtypeOf(ref.typeId, referenceType)
                                                         : ref.typeId == referenceType)) {
            continue;
        }
        // Targets missing from the space are skipped; every child with the name is returned, not
        // just the first.
        const Node* target = find(ref.target);
        if (target && target->browseName == name) {
            out.push_back(ref.target);
        }
    }
    return out;
}

void AddressSpace::setTypeDefinition(Node& node, uint32_t typeId) {
    // The old type's back reference goes first, while the forward reference still names that type.
    for (const auto& ref : node.references) {
        if (ref.isForward && ref.typeId == NodeId(0, Ns0::HasTypeDefinition)) {
            NodeId oldType = ref.target;
            NodeId self = node.nodeId;
            if (Node* type = find(oldType)) {
                const NodeId hasTypeDefinition(0, Ns0::HasTypeDefinition);
                while (type->references.removeOne(self, hasTypeDefinition, false)) {
                }
            }
            break;
        }
    }
    // Every forward HasTypeDefinition of the node goes, leaving exactly one after addReference, or
    // none when no node typeId exists.
    node.references.removeIf([](const Reference& r) {
        return r.isForward && r.typeId == NodeId(0, Ns0::HasTypeDefinition);
    });
    addReference(node.nodeId, Ns0::HasTypeDefinition, NodeId(0, typeId));
}

// Example: ensureFolder("A.B") first ensures "A", whose parent is ObjectsFolder, then adds "A.B"
// named B under it. Any existing node of the id is returned as is, variables included.
NodeId AddressSpace::ensureFolder(const std::string& path) {
    NodeId id(kItemNamespace, path);
    if (find(id)) {
        return id;
    }
    size_t dot = path.rfind('.');
    NodeId parent = dot == std::string::npos ? NodeId(0, Ns0::ObjectsFolder)
                                             : ensureFolder(path.substr(0, dot));
    std::string shortName = dot == std::string::npos ? path : path.substr(dot + 1);
    Node folder;
    folder.nodeId = id;
    folder.nodeClass = NodeClass::Object;
    folder.browseName = {kItemNamespace, shortName};
    folder.displayName = {"", shortName};
    add(std::move(folder));
    addReference(id, Ns0::HasTypeDefinition, NodeId(0, Ns0::FolderType));
    // A prefix that is itself an item holds its children as components.
    const Node* parentNode = find(parent);
    uint32_t refType = parentNode && parentNode->nodeClass == NodeClass::Variable
                           ? Ns0::HasComponent
                           : Ns0::Organizes;
    addReference(parent, refType, id);
    return id;
}

Node* AddressSpace::addItem(const std::string& name, int32_t handle, const NodeId& dataType,
                            int32_t valueRank, uint8_t accessLevel) {
    NodeId id(kItemNamespace, name);
    size_t dot = name.rfind('.');
    std::string shortName = dot == std::string::npos ? name : name.substr(dot + 1);
    Node* node = find(id);
    if (node && node->nodeClass == NodeClass::Variable) {
        return nullptr; // an item of that name exists
    }
    if (!node) {
        NodeId parent = dot == std::string::npos ? NodeId(0, Ns0::ObjectsFolder)
                                                 : ensureFolder(name.substr(0, dot));
        Node fresh;
        fresh.nodeId = id;
        fresh.browseName = {kItemNamespace, shortName};
        fresh.displayName = {"", shortName};
        add(std::move(fresh));
        const Node* parentNode = find(parent);
        uint32_t refType = parentNode && parentNode->nodeClass == NodeClass::Variable
                               ? Ns0::HasComponent
                               : Ns0::Organizes;
        addReference(parent, refType, id);
        node = find(id);
    }
    // A folder of that name (the prefix of other items) becomes the item and keeps its children.
    node->nodeClass = NodeClass::Variable;
    node->dataType = dataType;
    node->valueRank = valueRank;
    // A rank-1 item gets one dimension of length 0; any other rank gets no dimensions.
    node->arrayDimensions = valueRank == 1 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{};
    node->accessLevel = accessLevel;
    node->itemHandle = handle;
    setTypeDefinition(*node, Ns0::BaseDataVariableType);
    return find(id);
}

bool AddressSpace::hasHierarchicalChildren(const Node& node) const {
    for (const auto& ref : node.references) {
        // Any forward reference other than HasTypeDefinition counts as a child, whatever its type;
        // inverse references, such as the one to the parent, do not.
        if (ref.isForward && ref.typeId != NodeId(0, Ns0::HasTypeDefinition)) {
            return true;
        }
    }
    return false;
}

void AddressSpace::removeItem(const std::string& name) {
    NodeId id(kItemNamespace, name);
    Node* node = find(id);
    if (!node || node->nodeClass != NodeClass::Variable) {
        return;
    }
    // An item that is also a prefix of other items becomes a plain folder, keeping its children
    // and its parent link.
    if (hasHierarchicalChildren(*node)) {
        node->nodeClass = NodeClass::Object;
        node->itemHandle = 0;
        node->extras.reset();
        setTypeDefinition(*node, Ns0::FolderType);
        return;
    }
    remove(id);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        dropIfEmptyFolder(NodeId(kItemNamespace, name.substr(0, dot)));
    }
}

void AddressSpace::dropIfEmptyFolder(const NodeId& id) {
    Node* node = find(id);
    // Pruning stops at the first ancestor that is missing, not an Object, or still has children; a
    // name without a dot ends the recursion, so ObjectsFolder is never reached.
    if (!node || node->nodeClass != NodeClass::Object || hasHierarchicalChildren(*node)) {
        return;
    }
    std::string path = id.text;
    remove(id);
    size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        dropIfEmptyFolder(NodeId(kItemNamespace, path.substr(0, dot)));
    }
}

} // namespace opcua
