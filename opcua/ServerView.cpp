// View services (Browse, BrowseNext, TranslateBrowsePathsToNodeIds) of opcua::Server.
#include "opcua/ServerImpl.h"

#include <unordered_set>

namespace opcua {

namespace {

// Encodes one reference in field order; both node ids go out as ExpandedNodeIds with no namespace
// URI and server index 0. Fields that describe left unset are still written, with their default
// values.
void writeReference(BinaryWriter& w, const ReferenceDescription& d) {
    w.writeNodeId(d.referenceTypeId);
    w.writeBoolean(d.isForward);
    w.writeExpandedNodeId({d.nodeId, {}, 0});
    w.writeQualifiedName(d.browseName);
    w.writeLocalizedText(d.displayName);
    w.writeInt32(d.nodeClass);
    w.writeExpandedNodeId({d.typeDefinition, {}, 0});
}

// References per node in one answer: the client's wish within the server's own limit.
uint32_t pageSize(uint32_t requested, uint32_t serverMax) {
    // A request of 0 means no wish, so the server limit applies. With a limit of 100, a request of
    // 50 gives 50 and a request of 200 gives 100. A limit of 0 with any request gives 0, which
    // writeBrowseResult treats as no paging.
    return requested != 0 && requested < serverMax ? requested : serverMax;
}

// Good, or why the direction or the reference type of a browse description is refused.
StatusCode checkDescription(const AddressSpace& space, const BrowseDescription& d) {
    // Only the three direction values 0, 1 and 2 are accepted.
    if (d.browseDirection < 0 || d.browseDirection > 2) {
        return Status::BadBrowseDirectionInvalid;
    }
    // A null reference type selects every type. Otherwise it must name an existing node of class
    // ReferenceType.
    if (!d.referenceTypeId.isNull()) {
        const Node* refType = space.find(d.referenceTypeId);
        if (!refType || refType->nodeClass != NodeClass::ReferenceType) {
            return Status::BadReferenceTypeIdInvalid;
        }
    }
    return Status::Good;
}

bool followsReference(const AddressSpace& space, const BrowseDescription& d, const Reference& ref) {
    // The cast relies on checkDescription having kept the direction within 0..2. Any direction
    // other than Forward or Inverse lets references of both directions through.
    const auto direction = static_cast<BrowseDirection>(d.browseDirection);
    if ((direction == BrowseDirection::Forward && !ref.isForward) ||
        (direction == BrowseDirection::Inverse && ref.isForward)) {
        return false;
    }
    if (d.referenceTypeId.isNull()) {
        return true;
    }
    // With includeSubtypes the test is left to AddressSpace::isSubtypeOf. Without it only an exact
    // type match passes.
    return d.includeSubtypes ? space.isSubtypeOf(ref.typeId, d.referenceTypeId)
                             : ref.typeId == d.referenceTypeId;
}

// The reference with the fields the client asked for.
ReferenceDescription describe(const AddressSpace& space, const BrowseDescription& d,
                              const Reference& ref, const Node& target) {
    // nodeId is set whatever the result mask asks for. Every other field keeps its default unless
    // its mask bit is set.
    ReferenceDescription rd;
    rd.nodeId = target.nodeId;
    if (d.wants(BrowseResultMask::ReferenceTypeId)) {
        rd.referenceTypeId = ref.typeId;
    }
    if (d.wants(BrowseResultMask::IsForward)) {
        rd.isForward = ref.isForward;
    }
    if (d.wants(BrowseResultMask::NodeClass)) {
        rd.nodeClass = static_cast<int32_t>(target.nodeClass);
    }
    if (d.wants(BrowseResultMask::BrowseName)) {
        rd.browseName = target.browseName;
    }
    if (d.wants(BrowseResultMask::DisplayName)) {
        rd.displayName = target.displayName;
    }
    // A type definition is looked up only for Object and Variable targets. Any other class leaves
    // it at its default even when it was asked for.
    if (d.wants(BrowseResultMask::TypeDefinition) &&
        (target.nodeClass == NodeClass::Object || target.nodeClass == NodeClass::Variable)) {
        rd.typeDefinition = space.typeDefinitionOf(target);
    }
    return rd;
}

// Every reference of node that the (checked) description selects, in the node's order.
std::vector<ReferenceDescription> browseReferences(const AddressSpace& space, const Node& node,
                                                   const BrowseDescription& d) {
    std::vector<ReferenceDescription> refs;
    for (const auto& ref : node.references) {
        if (!followsReference(space, d, ref)) {
            continue;
        }
        // A reference whose target is not in the address space is left out of the result.
        const Node* target = space.find(ref.target);
        if (!target) {
            continue;
        }
        // A mask of 0 accepts every class. Otherwise the target's node class value is tested as a
        // bit of the mask.
        if (d.nodeClassMask != 0 && !(d.nodeClassMask & static_cast<uint32_t>(target->nodeClass))) {
            continue;
        }
        refs.push_back(describe(space, d, ref, *target));
    }
    return refs;
}

} // namespace

// Splits refs into one page and a stored rest. With 250 refs and maxRefs 100, 100 are written and
// 150 are kept under a new continuation point. A maxRefs of 0 writes everything and creates no
// point.
void Server::Impl::writeBrowseResult(BinaryWriter& w, Session& s, StatusCode status,
                                     std::vector<ReferenceDescription> refs, uint32_t maxRefs) {
    std::vector<ReferenceDescription> rest;
    if (maxRefs != 0 && refs.size() > maxRefs) {
        rest.assign(refs.begin() + maxRefs, refs.end());
        refs.resize(maxRefs);
    }
    ByteString continuation;
    if (!rest.empty()) {
        // When the session already holds its limit of points, the whole result becomes
        // BadNoContinuationPoints with no references. The split-off references are dropped.
        if (s.continuationPoints.size() >= config.maxBrowseContinuationPoints) {
            w.writeStatusCode(Status::BadNoContinuationPoints);
            w.writeByteString({});
            w.writeInt32(0);
            return;
        }
        // The key is 16 random bytes. maxRefs is stored along with the rest so that BrowseNext
        // pages with the same size.
        continuation = ByteString(randomBytes(16));
        s.continuationPoints[continuation.bytes] = {std::move(rest), maxRefs};
    }
    w.writeStatusCode(status);
    w.writeByteString(continuation);
    // A bad status is followed by an empty reference array.
    if (isBad(status)) {
        w.writeInt32(0);
        return;
    }
    w.writeArray(refs, [&](const ReferenceDescription& d) { writeReference(w, d); });
}

// The request is refused as a whole when it is undecodable, names a view, or has too many
// operations. Otherwise one result is written per description, in request order.
void Server::Impl::serviceBrowse(RequestContext& ctx, BinaryReader& r) {
    auto q = BrowseRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    if (!q.viewId.isNull()) {
        fault(ctx, Status::BadViewIdUnknown);
        return;
    }
    if (!requireOperations(ctx, q.nodesToBrowse.size(), config.maxOperationsPerCall)) {
        return;
    }
    const uint32_t maxRefs =
        pageSize(q.requestedMaxReferencesPerNode, config.maxReferencesPerBrowse);
    auto w = beginResponse(EncodingId::BrowseResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.nodesToBrowse.size()));
    for (const auto& d : q.nodesToBrowse) {
        const Node* node = resolve(d.nodeId);
        // An unknown node takes precedence over any fault in the description itself.
        const StatusCode status = node ? checkDescription(space, d) : Status::BadNodeIdUnknown;
        std::vector<ReferenceDescription> refs;
        if (!isBad(status)) {
            refs = browseReferences(space, *node, d);
        }
        writeBrowseResult(w, *ctx.session, status, std::move(refs), maxRefs);
    }
    // Empty diagnostic-info array closing the response.
    w.writeInt32(0);
    respond(ctx, w.take());
}

void Server::Impl::serviceBrowseNext(RequestContext& ctx, BinaryReader& r) {
    auto q = BrowseNextRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.continuationPoints.size(), config.maxOperationsPerCall)) {
        return;
    }
    Session& s = *ctx.session;
    auto w = beginResponse(EncodingId::BrowseNextResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.continuationPoints.size()));
    for (const auto& cp : q.continuationPoints) {
        // An unknown or already used point yields BadContinuationPointInvalid for that entry only.
        auto it = s.continuationPoints.find(cp.bytes);
        if (it == s.continuationPoints.end()) {
            writeBrowseResult(w, s, Status::BadContinuationPointInvalid, {}, 0);
            continue;
        }
        // The point is removed before the branch, so each point can be used once. A continued page
        // registers a fresh point if more than maxRefs references still remain.
        BrowseContinuation continuation = std::move(it->second);
        s.continuationPoints.erase(it);
        // Release mode answers Good with no references, and the stored rest is discarded.
        if (q.releaseContinuationPoints) {
            writeBrowseResult(w, s, Status::Good, {}, 0);
        } else {
            writeBrowseResult(w, s, Status::Good, std::move(continuation.rest),
                              continuation.maxRefs);
        }
    }
    w.writeInt32(0);
    respond(ctx, w.take());
}

void Server::Impl::serviceTranslateBrowsePaths(RequestContext& ctx, BinaryReader& r) {
    auto q = TranslateBrowsePathsRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.browsePaths.size(), config.maxOperationsPerCall)) {
        return;
    }
    auto w = beginResponse(EncodingId::TranslateBrowsePathsResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.browsePaths.size()));
    for (const auto& path : q.browsePaths) {
        StatusCode status = Status::Good;
        std::vector<NodeId> current;
        // An empty path is refused before the starting node is checked.
        if (path.elements.empty()) {
            status = Status::BadNothingToDo;
        } else if (!resolve(path.startingNode)) {
            status = Status::BadNodeIdUnknown;
        } else {
            // current holds every node matched so far. Each element replaces it with the matching
            // children of all of those nodes.
            current.push_back(path.startingNode);
            for (const auto& e : path.elements) {
                if (e.targetName.name.empty()) {
                    status = Status::BadBrowseNameInvalid;
                    break;
                }
                std::vector<NodeId> next;
                // For example, if A and B both lead to C under the same name, C is kept once.
                std::unordered_set<NodeId, NodeIdHash> seen; // paths that meet again count once
                for (const auto& from : current) {
                    for (auto& id : space.childrenByName(from, e.referenceTypeId, e.includeSubtypes,
                                                         e.isInverse, e.targetName)) {
                        if (seen.insert(id).second) {
                            next.push_back(std::move(id));
                        }
                    }
                }
                // The first element that matches nothing ends the walk with BadNoMatch. The later
                // elements are not examined.
                if (next.empty()) {
                    status = Status::BadNoMatch;
                    break;
                }
                current = std::move(next);
            }
        }
        w.writeStatusCode(status);
        if (isBad(status)) {
            w.writeInt32(0);
            continue;
        }
        w.writeArray(current, [&](const NodeId& id) {
            w.writeExpandedNodeId({id, {}, 0});
            // The maximum UInt32 is the OPC UA RemainingPathIndex for a target that the whole path
            // resolved to.
            w.writeUInt32(0xFFFFFFFFu);
        });
    }
    // Empty diagnostic-info array, as at the end of Browse.
    w.writeInt32(0);
    respond(ctx, w.take());
}

} // namespace opcua
