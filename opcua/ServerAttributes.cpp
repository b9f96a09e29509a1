// Attribute services (Read, Write) and node registration of opcua::Server.
#include "opcua/ServerImpl.h"

#include <algorithm>
#include <charconv>

namespace opcua {

namespace {

// An attribute applies to a node class when its id is in the range shared by every class or in the
// class's own set; any other class answers false, so Read and Write reject the attribute with
// BadAttributeIdInvalid.
bool hasAttribute(NodeClass c, uint32_t attributeId) {
    namespace A = AttributeId;
    // NodeId through UserWriteMask is one contiguous run of attribute ids, so a single range test
    // covers the attributes every node class has.
    if (attributeId >= A::NodeId && attributeId <= A::UserWriteMask) {
        return true;
    }
    switch (c) {
    case NodeClass::Object:
        return attributeId == A::EventNotifier;
    case NodeClass::Variable:
        // Value through Historizing is again a contiguous run; AccessLevelEx lies outside it and
        // is added on its own.
        return (attributeId >= A::Value && attributeId <= A::Historizing) ||
               attributeId == A::AccessLevelEx;
    case NodeClass::VariableType:
        return (attributeId >= A::Value && attributeId <= A::ArrayDimensions) ||
               attributeId == A::IsAbstract;
    case NodeClass::ObjectType:
    case NodeClass::DataType:
        return attributeId == A::IsAbstract;
    case NodeClass::ReferenceType:
        return attributeId == A::IsAbstract || attributeId == A::Symmetric ||
               attributeId == A::InverseName;
    case NodeClass::View:
        return attributeId == A::ContainsNoLoops || attributeId == A::EventNotifier;
    case NodeClass::Method:
        return attributeId == A::Executable || attributeId == A::UserExecutable;
    default:
        return false;
    }
}

// "i" or "i:j" on a one-dimensional array.
bool parseIndexRange(const std::string& text, uint32_t& first, uint32_t& last) {
    // The whole text must be digits. An empty part, a sign, spaces, trailing characters or a
    // number above the uint32_t range makes from_chars fail or stop early, and the range is
    // refused.
    auto parse = [](std::string_view s, uint32_t& out) {
        if (s.empty()) {
            return false;
        }
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return ec == std::errc() && ptr == s.data() + s.size();
    };
    std::string_view s(text);
    size_t colon = s.find(':');
    if (colon == std::string_view::npos) {
        if (!parse(s, first)) {
            return false;
        }
        last = first;
        return true;
    }
    // "3" gives first = last = 3 and "2:5" gives 2 and 5, but "5:5" and "5:2" are refused because
    // a pair must have first strictly below last.
    return parse(s.substr(0, colon), first) && parse(s.substr(colon + 1), last) && first < last;
}

// Copies elements first through last inclusive, clipped at the array's end: on 4 elements "2:9"
// gives end = min(4, 10) = 4 and keeps elements 2 and 3. The caller must ensure first is below the
// size, and last + 1 is computed in size_t so a last of UINT32_MAX does not wrap.
Variant sliceArray(const Variant& v, uint32_t first, uint32_t last) {
    Variant out;
    out.isArray = true;
    std::visit(
        [&](const auto& vec) {
            using V = std::decay_t<decltype(vec)>;
            if constexpr (!std::is_same_v<V, std::monostate>) {
                size_t end = std::min<size_t>(vec.size(), size_t(last) + 1);
                out.data = V(vec.begin() + first, vec.begin() + end);
            }
        },
        v.data);
    return out;
}

} // namespace

// Checks run in order: the attribute must exist for the class, then an index range is allowed only
// on Value. Every other attribute is answered from the node's own fields in the switch, and only
// Value falls through to the item or the stored value below.
DataValue Server::Impl::readAttribute(const Node& node, uint32_t attributeId,
                                      const std::string& indexRange, int32_t timestamps,
                                      bool readOnlyUser) {
    if (!hasAttribute(node.nodeClass, attributeId)) {
        return DataValue::fromStatus(Status::BadAttributeIdInvalid);
    }
    // An index range on any attribute but Value gives BadIndexRangeNoData before its text is
    // parsed, so even a malformed range reports NoData here.
    if (!indexRange.empty() && attributeId != AttributeId::Value) {
        return DataValue::fromStatus(Status::BadIndexRangeNoData);
    }
    namespace A = AttributeId;
    switch (attributeId) {
    case A::NodeId:
        return DataValue(Variant::scalar(node.nodeId));
    case A::NodeClass:
        return DataValue(Variant::scalar<int32_t>(static_cast<int32_t>(node.nodeClass)));
    case A::BrowseName:
        return DataValue(Variant::scalar(node.browseName));
    case A::DisplayName:
        return DataValue(Variant::scalar(node.displayName));
    case A::Description:
        return DataValue(Variant::scalar(LocalizedText{}));
    case A::WriteMask:
    case A::UserWriteMask:
        return DataValue(Variant::scalar<uint32_t>(0));
    case A::IsAbstract:
        return DataValue(Variant::scalar(node.isAbstract));
    case A::Symmetric:
        return DataValue(Variant::scalar(node.symmetric));
    case A::InverseName:
        // Nodes without extras have no stored inverse name and answer an empty LocalizedText.
        return DataValue(Variant::scalar(node.extras ? node.extras->inverseName : LocalizedText{}));
    case A::ContainsNoLoops:
        return DataValue(Variant::scalar(false));
    case A::EventNotifier:
        return DataValue(Variant::scalar(node.eventNotifier));
    case A::DataType:
        return DataValue(Variant::scalar(node.dataType));
    case A::ValueRank:
        return DataValue(Variant::scalar(node.valueRank));
    case A::ArrayDimensions:
        // Array dimensions are reported only for a value rank of 1 or more; scalars and the other
        // ranks get an empty Variant.
        if (node.valueRank < 1) {
            return DataValue(Variant());
        }
        return DataValue(Variant::array(node.arrayDimensions));
    case A::AccessLevel:
        return DataValue(Variant::scalar(node.accessLevel));
    case A::UserAccessLevel:
        // A read-only user may not write what the item would allow.
        return DataValue(Variant::scalar(
            static_cast<uint8_t>(readOnlyUser ? node.accessLevel & ~0x02 : node.accessLevel)));
    case A::AccessLevelEx:
        // The same bits as AccessLevel, widened to the 32-bit type this attribute uses.
        return DataValue(Variant::scalar<uint32_t>(node.accessLevel));
    case A::MinimumSamplingInterval:
        return DataValue(Variant::scalar(node.minimumSamplingInterval));
    case A::Historizing:
    case A::Executable:
    case A::UserExecutable:
        return DataValue(Variant::scalar(false));
    default:
        break;
    }
    // The Value attribute.
    DataValue dv;
    // A nonzero handle means the node shows a program item, whose entry may already be gone; other
    // nodes take a value computed on each read, else the stored one, else an empty Variant,
    // stamped with the server's start time.
    if (node.itemHandle != 0) {
        auto it = items.find(node.itemHandle);
        if (it == items.end()) {
            return DataValue::fromStatus(Status::BadNodeIdUnknown);
        }
        dv = itemDataValue(it->second);
    } else {
        const NodeExtras* extras = node.extras.get();
        dv = DataValue(!extras               ? Variant()
                       : extras->valueSource ? extras->valueSource()
                                             : extras->value);
        dv.sourceTimestamp = startTime;
    }
    if (!indexRange.empty()) {
        uint32_t first = 0;
        uint32_t last = 0;
        if (!parseIndexRange(indexRange, first, last)) {
            return DataValue::fromStatus(Status::BadIndexRangeInvalid);
        }
        // A start past the end, or a scalar value, gives NoData; an end past the last element is
        // only clipped by sliceArray.
        if (!dv.value.isArray || first >= dv.value.size()) {
            return DataValue::fromStatus(Status::BadIndexRangeNoData);
        }
        dv.value = sliceArray(dv.value, first, last);
    }
    // 0 Source, 1 Server, 2 Both, 3 Neither.
    if (timestamps == 1 || timestamps == 3) {
        dv.sourceTimestamp = {};
    }
    if (timestamps == 1 || timestamps == 2) {
        // Server and Both stamp the moment of this read; Source leaves whatever server timestamp
        // the value already carried.
        dv.serverTimestamp = DateTime::now();
    }
    return dv;
}

// Faults on the whole request come first (decoding, a negative maxAge, timestamps, operation
// count); after that each node gets its own DataValue, so an unknown node fails only its own
// entry. maxAge is only checked for its sign.
void Server::Impl::serviceRead(RequestContext& ctx, BinaryReader& r) {
    auto q = ReadRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    if (q.maxAge < 0) {
        fault(ctx, Status::BadMaxAgeInvalid);
        return;
    }
    if (!requireTimestampsToReturn(ctx, q.timestampsToReturn) ||
        !requireOperations(ctx, q.nodesToRead.size(), config.maxOperationsPerCall)) {
        return;
    }
    auto w = beginResponse(EncodingId::ReadResponse, ctx);
    // The count is followed by one DataValue per requested node, in request order.
    w.writeInt32(static_cast<int32_t>(q.nodesToRead.size()));
    for (const auto& item : q.nodesToRead) {
        DataValue dv;
        const Node* node = resolve(item.nodeId);
        // The data encoding status is worked out for every entry, but an unknown node is reported
        // before it.
        const StatusCode encoding = dataEncodingStatus(item);
        if (!node) {
            dv = DataValue::fromStatus(Status::BadNodeIdUnknown);
        } else if (isBad(encoding)) {
            dv = DataValue::fromStatus(encoding);
        } else {
            dv = readAttribute(*node, item.attributeId, item.indexRange, q.timestampsToReturn,
                               ctx.session->readOnly);
        }
        w.writeDataValue(dv);
    }
    // The zero length is the empty DiagnosticInfos array that follows the results.
    w.writeInt32(0);
    respond(ctx, w.take());
}

// Each entry is checked in turn: node, session rights, attribute, writability, index range,
// presence of a value, then conversion to the item's type. Good means only that the value passed
// these checks and was handed on, not that the item changed.
void Server::Impl::serviceWrite(RequestContext& ctx, BinaryReader& r) {
    auto q = WriteRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.nodesToWrite.size(), config.maxOperationsPerCall)) {
        return;
    }
    std::vector<StatusCode> results;
    results.reserve(q.nodesToWrite.size());
    for (const auto& wv : q.nodesToWrite) {
        const Node* node = resolve(wv.nodeId);
        StatusCode result = Status::Good;
        if (!node) {
            result = Status::BadNodeIdUnknown;
        } else if (ctx.session->readOnly) {
            result = Status::BadUserAccessDenied;
        } else if (!hasAttribute(node->nodeClass, wv.attributeId)) {
            result = Status::BadAttributeIdInvalid;
        } else if (wv.attributeId != AttributeId::Value || !(node->accessLevel & 0x02) ||
                   node->itemHandle == 0) {
            result = Status::BadNotWritable;
        } else if (!wv.indexRange.empty()) {
            result = Status::BadWriteNotSupported;
        } else if (!wv.value.hasValue) {
            result = Status::BadTypeMismatch;
        } else {
            ItemHandle handle = node->itemHandle;
            auto item = items.find(handle);
            std::optional<Variant> converted;
            if (item == items.end()) {
                result = Status::BadNodeIdUnknown;
            } else {
                // converted stays empty when the item is gone; otherwise convertVariant decides it
                // and can set result through the pointer.
                converted = convertVariant(wv.value.value, item->second.type, item->second.isArray,
                                           &result);
            }
            // The value goes to the program; it decides and updates the item if it takes it.
            if (converted && writeHandler) {
                writeHandler(handle, *converted);
            }
        }
        results.push_back(result);
    }
    respondWithResults(ctx, EncodingId::WriteResponse, results);
}

// Item ids add the item's name to the session's list and count as interest in it; the ids are
// returned unchanged, so clients go on using the same ids. Registering a name twice adds two
// entries and two interests.
void Server::Impl::serviceRegisterNodes(RequestContext& ctx, BinaryReader& r) {
    auto q = NodeIdListRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.nodes.size(), config.maxOperationsPerCall)) {
        return;
    }
    Session& s = *ctx.session;
    for (const auto& id : q.nodes) {
        if (isItemNodeId(id)) {
            s.registeredItems.push_back(id.text);
            addInterest(id.text);
        }
    }
    auto w = beginResponse(EncodingId::RegisterNodesResponse, ctx);
    w.writeArray(q.nodes, [&](const opcua::NodeId& id) { w.writeNodeId(id); });
    respond(ctx, w.take());
}

void Server::Impl::serviceUnregisterNodes(RequestContext& ctx, BinaryReader& r) {
    auto q = NodeIdListRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.nodes.size(), config.maxOperationsPerCall)) {
        return;
    }
    Session& s = *ctx.session;
    for (const auto& id : q.nodes) {
        // Only namespace 2 string ids can be in the session's list, so any other id is skipped
        // without effect.
        if (id.namespaceIndex != 2 || id.kind != NodeId::Kind::String) {
            continue;
        }
        // One entry is removed per id, matching one addInterest, so a name registered twice needs
        // two unregisters; names not in the list are ignored.
        auto it = std::find(s.registeredItems.begin(), s.registeredItems.end(), id.text);
        if (it != s.registeredItems.end()) {
            s.registeredItems.erase(it);
            dropInterest(id.text);
        }
    }
    // The response carries nothing beyond its header.
    respond(ctx, beginResponse(EncodingId::UnregisterNodesResponse, ctx).take());
}

} // namespace opcua
