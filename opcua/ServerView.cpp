// View services (Browse, BrowseNext, TranslateBrowsePathsToNodeIds) of opcua::Server.
#include "opcua/ServerImpl.h"

#include <unordered_set>

namespace opcua {

namespace {

void WriteReference(BinaryWriter& w, const ReferenceDescription& d) {
    w.writeNodeId(d.referenceTypeId);
    w.writeBoolean(d.isForward);
    w.writeExpandedNodeId({d.nodeId, {}, 0});
    w.writeQualifiedName(d.browseName);
    w.writeLocalizedText(d.displayName);
    w.writeInt32(d.nodeClass);
    w.writeExpandedNodeId({d.typeDefinition, {}, 0});
}

} // namespace

void Server::Impl::writeBrowseResult(BinaryWriter& w, Session& s, StatusCode status,
                                     std::vector<ReferenceDescription> refs, uint32_t maxRefs) {
    std::vector<ReferenceDescription> rest;
    if (maxRefs != 0 && refs.size() > maxRefs) {
        rest.assign(refs.begin() + maxRefs, refs.end());
        refs.resize(maxRefs);
    }
    ByteString continuation;
    if (!rest.empty()) {
        if (s.continuationPoints.size() >= config.maxBrowseContinuationPoints) {
            w.writeStatusCode(Status::BadNoContinuationPoints);
            w.writeByteString({});
            w.writeInt32(0);
            return;
        }
        continuation = ByteString(RandomBytes(16));
        s.continuationPoints[continuation.bytes] = {std::move(rest), maxRefs};
    }
    w.writeStatusCode(status);
    w.writeByteString(continuation);
    if (IsBad(status)) {
        w.writeInt32(0);
        return;
    }
    w.writeArray(refs, [&](const ReferenceDescription& d) { WriteReference(w, d); });
}

void Server::Impl::serviceBrowse(RequestContext& ctx, BinaryReader& r) {
    auto q = BrowseRequest::Decode(r);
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
    uint32_t maxRefs = config.maxReferencesPerBrowse;
    if (q.requestedMaxReferencesPerNode != 0 && q.requestedMaxReferencesPerNode < maxRefs) {
        maxRefs = q.requestedMaxReferencesPerNode;
    }
    auto w = beginResponse(EncodingId::BrowseResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.nodesToBrowse.size()));
    for (const auto& d : q.nodesToBrowse) {
        std::vector<ReferenceDescription> refs;
        const Node* node = resolve(d.nodeId);
        StatusCode status = Status::Good;
        const Node* refType = d.referenceTypeId.isNull() ? nullptr : space.find(d.referenceTypeId);
        if (!node) {
            status = Status::BadNodeIdUnknown;
        } else if (d.browseDirection < 0 || d.browseDirection > 2) {
            status = Status::BadBrowseDirectionInvalid;
        } else if (!d.referenceTypeId.isNull() &&
                   (!refType || refType->nodeClass != NodeClass::ReferenceType)) {
            status = Status::BadReferenceTypeIdInvalid;
        } else {
            for (const auto& ref : node->references) {
                if ((d.browseDirection == 0 && !ref.isForward) ||
                    (d.browseDirection == 1 && ref.isForward)) {
                    continue;
                }
                if (!d.referenceTypeId.isNull() &&
                    !(d.includeSubtypes ? space.isSubtypeOf(ref.typeId, d.referenceTypeId)
                                        : ref.typeId == d.referenceTypeId)) {
                    continue;
                }
                const Node* target = space.find(ref.target);
                if (!target) {
                    continue;
                }
                auto nodeClass = static_cast<uint32_t>(target->nodeClass);
                if (d.nodeClassMask != 0 && !(d.nodeClassMask & nodeClass)) {
                    continue;
                }
                ReferenceDescription rd;
                rd.nodeId = target->nodeId;
                if (d.resultMask & 0x01) {
                    rd.referenceTypeId = ref.typeId;
                }
                if (d.resultMask & 0x02) {
                    rd.isForward = ref.isForward;
                }
                if (d.resultMask & 0x04) {
                    rd.nodeClass = static_cast<int32_t>(nodeClass);
                }
                if (d.resultMask & 0x08) {
                    rd.browseName = target->browseName;
                }
                if (d.resultMask & 0x10) {
                    rd.displayName = target->displayName;
                }
                if ((d.resultMask & 0x20) && (target->nodeClass == NodeClass::Object ||
                                              target->nodeClass == NodeClass::Variable)) {
                    rd.typeDefinition = space.typeDefinitionOf(*target);
                }
                refs.push_back(std::move(rd));
            }
        }
        writeBrowseResult(w, *ctx.session, status, std::move(refs), maxRefs);
    }
    w.writeInt32(0);
    respond(ctx, w.take());
}

void Server::Impl::serviceBrowseNext(RequestContext& ctx, BinaryReader& r) {
    auto q = BrowseNextRequest::Decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.continuationPoints.size(), config.maxOperationsPerCall)) {
        return;
    }
    Session& s = *ctx.session;
    auto w = beginResponse(EncodingId::BrowseNextResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.continuationPoints.size()));
    for (const auto& cp : q.continuationPoints) {
        auto it = s.continuationPoints.find(cp.bytes);
        if (it == s.continuationPoints.end()) {
            writeBrowseResult(w, s, Status::BadContinuationPointInvalid, {}, 0);
            continue;
        }
        BrowseContinuation continuation = std::move(it->second);
        s.continuationPoints.erase(it);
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
    auto q = TranslateBrowsePathsRequest::Decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.browsePaths.size(), config.maxOperationsPerCall)) {
        return;
    }
    auto w = beginResponse(EncodingId::TranslateBrowsePathsResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.browsePaths.size()));
    for (const auto& path : q.browsePaths) {
        StatusCode status = Status::Good;
        std::vector<NodeId> current;
        if (path.elements.empty()) {
            status = Status::BadNothingToDo;
        } else if (!resolve(path.startingNode)) {
            status = Status::BadNodeIdUnknown;
        } else {
            current.push_back(path.startingNode);
            for (const auto& e : path.elements) {
                if (e.targetName.name.empty()) {
                    status = Status::BadBrowseNameInvalid;
                    break;
                }
                std::vector<NodeId> next;
                std::unordered_set<NodeId, NodeIdHash> seen; // paths that meet again count once
                for (const auto& from : current) {
                    for (auto& id : space.childrenByName(from, e.referenceTypeId, e.includeSubtypes,
                                                         e.isInverse, e.targetName)) {
                        if (seen.insert(id).second) {
                            next.push_back(std::move(id));
                        }
                    }
                }
                if (next.empty()) {
                    status = Status::BadNoMatch;
                    break;
                }
                current = std::move(next);
            }
        }
        w.writeStatusCode(status);
        if (IsBad(status)) {
            w.writeInt32(0);
            continue;
        }
        w.writeArray(current, [&](const NodeId& id) {
            w.writeExpandedNodeId({id, {}, 0});
            w.writeUInt32(0xFFFFFFFFu);
        });
    }
    w.writeInt32(0);
    respond(ctx, w.take());
}

} // namespace opcua
