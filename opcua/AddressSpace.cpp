#include "opcua/AddressSpace.h"

#include <algorithm>

namespace opcua {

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
    auto [it, inserted] = nodes_.insert_or_assign(id, std::move(node));
    (void)inserted;
    return it->second;
}

void AddressSpace::addReference(const NodeId& source, uint32_t referenceType,
                                const NodeId& target) {
    Node* from = find(source);
    Node* to = find(target);
    if (!from || !to) {
        return;
    }
    from->references.push_back({NodeId(0, referenceType), target, true});
    to->references.push_back({NodeId(0, referenceType), source, false});
}

void AddressSpace::remove(const NodeId& id) {
    Node* node = find(id);
    if (!node) {
        return;
    }
    for (const auto& ref : node->references) {
        if (Node* other = find(ref.target)) {
            auto& refs = other->references;
            refs.erase(std::remove_if(refs.begin(), refs.end(),
                                      [&](const Reference& r) {
                                          return r.target == id && r.typeId == ref.typeId &&
                                                 r.isForward != ref.isForward;
                                      }),
                       refs.end());
        }
    }
    nodes_.erase(id);
}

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
        if (ref.isForward == inverse) {
            continue;
        }
        if (!referenceType.isNull() && !(includeSubtypes ? isSubtypeOf(ref.typeId, referenceType)
                                                         : ref.typeId == referenceType)) {
            continue;
        }
        const Node* target = find(ref.target);
        if (target && target->browseName == name) {
            out.push_back(ref.target);
        }
    }
    return out;
}

void AddressSpace::setTypeDefinition(Node& node, uint32_t typeId) {
    for (const auto& ref : node.references) {
        if (ref.isForward && ref.typeId == NodeId(0, Ns0::HasTypeDefinition)) {
            NodeId oldType = ref.target;
            NodeId self = node.nodeId;
            if (Node* type = find(oldType)) {
                auto& refs = type->references;
                refs.erase(std::remove_if(refs.begin(), refs.end(),
                                          [&](const Reference& r) {
                                              return !r.isForward && r.target == self &&
                                                     r.typeId == NodeId(0, Ns0::HasTypeDefinition);
                                          }),
                           refs.end());
            }
            break;
        }
    }
    auto& refs = node.references;
    refs.erase(std::remove_if(refs.begin(), refs.end(),
                              [](const Reference& r) {
                                  return r.isForward &&
                                         r.typeId == NodeId(0, Ns0::HasTypeDefinition);
                              }),
               refs.end());
    addReference(node.nodeId, Ns0::HasTypeDefinition, NodeId(0, typeId));
}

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
    node->arrayDimensions = valueRank == 1 ? std::vector<uint32_t>{0} : std::vector<uint32_t>{};
    node->accessLevel = accessLevel;
    node->itemHandle = handle;
    setTypeDefinition(*node, Ns0::BaseDataVariableType);
    return find(id);
}

bool AddressSpace::hasHierarchicalChildren(const Node& node) const {
    for (const auto& ref : node.references) {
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
    if (hasHierarchicalChildren(*node)) {
        node->nodeClass = NodeClass::Object;
        node->itemHandle = 0;
        node->value = {};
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
