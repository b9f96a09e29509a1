// Request checks the services of opcua::Server share, and the response that carries only
// per-operation results.
#include "opcua/ServerImpl.h"

namespace opcua {

// Callers decode the whole request first and then call this once, so a read that failed anywhere
// in the decode faults the request with BadDecodingError.
bool Server::Impl::requireDecoded(const RequestContext& ctx, const BinaryReader& r) {
    if (!r.ok()) {
        fault(ctx, Status::BadDecodingError);
        return false;
    }
    return true;
}

bool Server::Impl::requireOperations(const RequestContext& ctx, size_t count, size_t max) {
    // The empty case is tested first, so a count of 0 gets BadNothingToDo even when max is 0; with
    // max 1000, a count of 1001 gets BadTooManyOperations.
    if (count == 0) {
        fault(ctx, Status::BadNothingToDo);
        return false;
    }
    if (count > max) {
        fault(ctx, Status::BadTooManyOperations);
        return false;
    }
    return true;
}

bool Server::Impl::requireTimestampsToReturn(const RequestContext& ctx, int32_t timestamps) {
    // 0 Source, 1 Server, 2 Both, 3 Neither.
    if (timestamps < 0 || timestamps > 3) {
        fault(ctx, Status::BadTimestampsToReturnInvalid);
        return false;
    }
    return true;
}

Subscription* Server::Impl::requireSubscription(const RequestContext& ctx, uint32_t id) {
    // The look-up goes through the request's session, which is dereferenced here and so must be
    // set before this is called.
    Subscription* sub = findSubscription(*ctx.session, id);
    if (!sub) {
        fault(ctx, Status::BadSubscriptionIdInvalid);
    }
    return sub;
}

void Server::Impl::respondWithResults(const RequestContext& ctx, uint32_t encodingId,
                                      const std::vector<StatusCode>& results) {
    auto w = beginResponse(encodingId, ctx);
    w.writeArray(results, [&](StatusCode c) { w.writeStatusCode(c); });
    w.writeInt32(0);
    respond(ctx, w.take());
}

// An empty encoding name always passes; a named one needs the Value attribute, and only "Default
// Binary" is accepted, so "Default XML" on Value gives BadDataEncodingUnsupported but on another
// attribute BadDataEncodingInvalid.
StatusCode dataEncodingStatus(const ReadValueId& item) {
    if (item.dataEncoding.name.empty()) {
        return Status::Good;
    }
    if (item.attributeId != AttributeId::Value) {
        return Status::BadDataEncodingInvalid;
    }
    return item.dataEncoding.name == "Default Binary" ? Status::Good
                                                      : Status::BadDataEncodingUnsupported;
}

} // namespace opcua
