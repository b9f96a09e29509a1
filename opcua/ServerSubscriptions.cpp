// Subscription and monitored-item services of opcua::Server.
#include "opcua/Logging.h"
#include "opcua/ServerImpl.h"

#include <algorithm>
#include <cmath>

namespace opcua {

namespace {

constexpr StatusCode kOverflowBits = 0x0480; // Overflow with InfoType DataValue

// Returns true at once when the two values differ in type, element count or array flag. Otherwise,
// for numeric elements it compares each pair as doubles and reports a change only when some
// absolute difference is strictly greater than the deadband. For example, with a deadband of 0.5,
// 10.0 against 10.5 counts as unchanged and 10.0 against 10.6 counts as changed. Non-numeric
// elements fall back to full equality, and an empty value never counts as a change.
bool numericDeadbandExceeded(const Variant& a, const Variant& b, double deadband) {
    if (a.type() != b.type() || a.size() != b.size() || a.isArray != b.isArray) {
        return true;
    }
    bool exceeded = false;
    std::visit(
        [&](const auto& va) {
            using V = std::decay_t<decltype(va)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return;
            } else {
                using E = typename V::value_type;
                if constexpr (std::is_arithmetic_v<E>) {
                    // Relies on the type check above to mean that b holds the same alternative V,
                    // and on the size check to keep vb[i] in range.
                    const auto& vb = std::get<V>(b.data);
                    for (size_t i = 0; i < va.size(); ++i) {
                        double da = static_cast<double>(va[i]);
                        double db = static_cast<double>(vb[i]);
                        if (std::fabs(da - db) > deadband) {
                            exceeded = true;
                            return;
                        }
                    }
                } else {
                    exceeded = !(a == b);
                }
            }
        },
        a.data);
    return exceeded;
}

// Relies on the enum order: every type from SByte through Double, inclusive, counts as numeric.
// This range decides both where an absolute deadband may be used and when it is applied.
bool isNumericType(BuiltinType t) {
    return t >= BuiltinType::SByte && t <= BuiltinType::Double;
}

// Writes the sequence number and the current time. Data messages, keep-alives and status-change
// messages all use this as their first fields.
void writeNotificationMessageHeader(BinaryWriter& w, uint32_t sequenceNumber) {
    w.writeUInt32(sequenceNumber);
    w.writeDateTime(DateTime::now());
}

// The context to answer a queued Publish in.
RequestContext contextOf(const PendingPublish& p) {
    RequestContext ctx;
    ctx.connection = p.connection;
    ctx.requestId = p.requestId;
    ctx.header.requestHandle = p.requestHandle;
    return ctx;
}

} // namespace

// slots_ is a ring with head_ at the oldest value and count_ values stored. While there is room,
// the new value goes at (head_ + count_) % size. For example, with 4 slots, head_ 2 and count_ 3,
// it lands in slot 1. The reference returned lets callers adjust timestamps on the stored copy.
DataValue& ValueQueue::push_back(const DataValue& value) {
    // An empty slots_ also lands here, since 0 == 0, so the modulo below never divides by zero.
    // Rotating first keeps the oldest value at index 0 before the vector grows.
    if (count_ == slots_.size()) {
        // Full: the ring becomes a straight row again and grows by one slot.
        std::rotate(slots_.begin(), slots_.begin() + head_, slots_.end());
        head_ = 0;
        slots_.push_back(value);
        ++count_;
        return slots_.back();
    }
    DataValue& slot = slots_[(head_ + count_) % slots_.size()];
    slot = value;
    ++count_;
    return slot;
}

// Returns null once the owning session has left the sessions map. Callers use this to skip
// counting and sampling for orphaned subscriptions.
Session* Server::Impl::sessionOf(const Subscription& sub) {
    auto it = sessions.find(sub.sessionKey);
    return it == sessions.end() ? nullptr : it->second.get();
}

// Keeps three counters in step by a signed delta: the subscription's reportingQueued (only while
// the item is Reporting), the session's held count, and the server-wide held count. Because the
// Reporting check reads the current mode, callers that change the mode must move reportingQueued
// themselves, as serviceSetMonitoringMode does.
void Server::Impl::countHeld(Session& s, MonitoredItem& m, int64_t delta) {
    if (m.mode == MonitoringMode::Reporting) {
        m.subscription->reportingQueued =
            static_cast<size_t>(static_cast<int64_t>(m.subscription->reportingQueued) + delta);
    }
    s.heldNotifications = static_cast<size_t>(static_cast<int64_t>(s.heldNotifications) + delta);
    heldNotifications = static_cast<size_t>(static_cast<int64_t>(heldNotifications) + delta);
}

// Also returns null when the id exists but belongs to another session, so other sessions'
// subscription ids read as invalid.
Subscription* Server::Impl::findSubscription(Session& s, uint32_t id) {
    auto it = subscriptions.find(id);
    if (it == subscriptions.end() || it->second->sessionKey != s.key) {
        return nullptr;
    }
    return it->second.get();
}

// The interval is raised to the configured minimum and capped at 3600000 ms. The keep-alive count
// is held to 1..10000. The lifetime is held to at least three keep-alives and at most 100000. The
// bounds stay ordered, since 3 * 10000 is below 100000. Example: a request for keep-alive 0 and
// lifetime 2 gives 1 and 3.
void Server::Impl::reviseSubscription(Subscription& sub, const SubscriptionParameters& requested) {
    double interval = requested.requestedPublishingInterval;
    if (!(interval >= config.minPublishingIntervalMs)) { // also catches NaN
        interval = config.minPublishingIntervalMs;
    }
    sub.interval = std::min(interval, 3600000.0);
    sub.maxKeepAliveCount = std::clamp<uint32_t>(requested.requestedMaxKeepAliveCount, 1, 10000);
    // The lifetime is at least three keep-alive periods.
    sub.lifetimeCount =
        std::clamp<uint32_t>(requested.requestedLifetimeCount, 3 * sub.maxKeepAliveCount, 100000);
    // Taken as sent; publishFrom reads 0 as no per-subscription limit.
    sub.maxNotificationsPerPublish = requested.maxNotificationsPerPublish;
    if (sub.timer) {
        // Restarts the timer with the new period. The int cast truncates, so 250.7 ms runs as 250
        // ms.
        sub.timer->start(static_cast<int>(sub.interval));
    }
}

// Checks both the per-session and the server-wide limit before anything is allocated. The id comes
// from a running counter.
void Server::Impl::serviceCreateSubscription(RequestContext& ctx, BinaryReader& r) {
    auto q = CreateSubscriptionRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Session& s = *ctx.session;
    if (s.subscriptions.size() >= config.maxSubscriptionsPerSession ||
        subscriptions.size() >= config.maxSubscriptions) {
        qCInfo(lcUa) << "subscription refused: too many subscriptions, peer" << s.peer.c_str();
        fault(ctx, Status::BadTooManySubscriptions);
        return;
    }
    auto sub = std::make_unique<Subscription>();
    sub->id = nextSubscriptionId++;
    sub->sessionKey = s.key;
    sub->publishingEnabled = q.publishingEnabled;
    sub->priority = q.priority;
    uint32_t id = sub->id;
    sub->timer = std::make_unique<QTimer>();
    // The lambda captures the id rather than the pointer. A timeout that fires after deletion is
    // then found missing in onPublishTimer and ignored.
    QObject::connect(sub->timer.get(), &QTimer::timeout, [this, id] { onPublishTimer(id); });
    // The timer already exists at this point, so this call also starts it.
    reviseSubscription(*sub, q.parameters);
    auto w = beginResponse(EncodingId::CreateSubscriptionResponse, ctx);
    w.writeUInt32(id);
    w.writeDouble(sub->interval);
    w.writeUInt32(sub->lifetimeCount);
    w.writeUInt32(sub->maxKeepAliveCount);
    s.subscriptions.push_back(id);
    subscriptions.emplace(id, std::move(sub));
    ++diagnostics.cumulatedSubscriptions;
    respond(ctx, w.take());
}

// Resets the lifetime counter and revises the subscription. The response carries the revised
// values, not the requested ones.
void Server::Impl::serviceModifySubscription(RequestContext& ctx, BinaryReader& r) {
    auto q = ModifySubscriptionRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Subscription* sub = requireSubscription(ctx, q.subscriptionId);
    if (!sub) {
        return;
    }
    sub->priority = q.priority;
    sub->lifetimeCounter = 0;
    reviseSubscription(*sub, q.parameters);
    auto w = beginResponse(EncodingId::ModifySubscriptionResponse, ctx);
    w.writeDouble(sub->interval);
    w.writeUInt32(sub->lifetimeCount);
    w.writeUInt32(sub->maxKeepAliveCount);
    respond(ctx, w.take());
}

// Each id gets its own result; ids that are unknown or owned by another session give
// BadSubscriptionIdInvalid. A disabled subscription keeps queueing values. onPublishTimer only
// sends it keep-alives, because its data check requires publishingEnabled.
void Server::Impl::serviceSetPublishingMode(RequestContext& ctx, BinaryReader& r) {
    auto q = SetPublishingModeRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.subscriptionIds.size(), config.maxOperationsPerCall)) {
        return;
    }
    std::vector<StatusCode> results;
    for (uint32_t id : q.subscriptionIds) {
        Subscription* sub = findSubscription(*ctx.session, id);
        if (sub) {
            sub->publishingEnabled = q.publishingEnabled;
            sub->lifetimeCounter = 0;
        }
        results.push_back(sub ? Status::Good : Status::BadSubscriptionIdInvalid);
    }
    respondWithResults(ctx, EncodingId::SetPublishingModeResponse, results);
}

// Deletes each found id and reports per-id results.
void Server::Impl::serviceDeleteSubscriptions(RequestContext& ctx, BinaryReader& r) {
    auto q = IdListRequest::decode(r);
    if (!requireDecoded(ctx, r) ||
        !requireOperations(ctx, q.ids.size(), config.maxOperationsPerCall)) {
        return;
    }
    Session& s = *ctx.session;
    std::vector<StatusCode> results;
    for (uint32_t id : q.ids) {
        bool found = findSubscription(s, id) != nullptr;
        if (found) {
            deleteSubscription(id);
        }
        results.push_back(found ? Status::Good : Status::BadSubscriptionIdInvalid);
    }
    respondWithResults(ctx, EncodingId::DeleteSubscriptionsResponse, results);
    // Runs after the response is sent. With no subscriptions and no pending status changes,
    // nothing could ever answer the queued Publish requests, so they are faulted now.
    if (s.subscriptions.empty() && s.statusChanges.empty()) {
        answerPublishQueue(s, Status::BadNoSubscription);
    }
}

// Moves the subscription out of the map first, so any lookup by id during the cleanup below
// already finds nothing. It removes the id from the owning session's list if that session still
// exists. It does not touch the session's Publish queue or status changes.
void Server::Impl::deleteSubscription(uint32_t id) {
    auto it = subscriptions.find(id);
    if (it == subscriptions.end()) {
        return;
    }
    std::unique_ptr<Subscription> sub = std::move(it->second);
    subscriptions.erase(it);
    if (auto sit = sessions.find(sub->sessionKey); sit != sessions.end()) {
        auto& list = sit->second->subscriptions;
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
    }
    // The timer may be the one whose signal is running now.
    sub->timer->stop();
    sub->timer.release()->deleteLater();
    // Ids are copied first because deleteMonitoredItem erases from sub.items, which would break a
    // loop over that container.
    std::vector<uint32_t> itemIds;
    for (const auto& [mid, m] : sub->items) {
        itemIds.push_back(mid);
    }
    for (uint32_t mid : itemIds) {
        deleteMonitoredItem(*sub, mid);
    }
}

// Takes the item's queued values out of the held counters, but only while the session exists. The
// server-wide item count is lowered in every case, and bulkChanges is bumped.
void Server::Impl::deleteMonitoredItem(Subscription& sub, uint32_t itemId) {
    auto it = sub.items.find(itemId);
    if (it == sub.items.end()) {
        return;
    }
    if (Session* s = sessionOf(sub)) {
        countHeld(*s, it->second, -static_cast<int64_t>(it->second.queued()));
        --s->monitoredItems;
    }
    --monitoredItemCount;
    ++bulkChanges;
    // Items not monitored by name have no watcher or interest entry. Only the subscription's poll
    // count goes down.
    if (!it->second.byName) {
        --sub.serverNodeItems;
        sub.items.erase(it);
        return;
    }
    // Detaches before erasing, since the watcher lists hold the item's address.
    detachWatcher(it->second);
    // The name is moved out before erase destroys the item. dropInterest is then called once the
    // item is gone.
    const std::string name = std::move(it->second.nodeId.text);
    sub.items.erase(it);
    dropInterest(name);
}

// Stores the item's address, so the item must stay at the same address in sub.items until
// detachWatcher. When no item has this name yet, the watcher waits in waitingWatchers under the
// name.
void Server::Impl::attachWatcher(MonitoredItem& m) {
    const std::string& name = m.nodeId.text;
    if (Item* item = itemNamed(name)) {
        item->watchers.push_back(&m);
    } else {
        waitingWatchers[name].push_back(&m);
    }
}

// Searches the live item's watcher list first, then the waiting list for the name. Nothing happens
// when neither exists. An emptied waiting entry is removed from the map.
void Server::Impl::detachWatcher(MonitoredItem& m) {
    const std::string& name = m.nodeId.text;
    std::vector<MonitoredItem*>* list = nullptr;
    auto wit = waitingWatchers.find(name);
    if (Item* item = itemNamed(name)) {
        list = &item->watchers;
    } else if (wit != waitingWatchers.end()) {
        list = &wit->second;
    }
    if (!list) {
        return;
    }
    list->erase(std::remove(list->begin(), list->end(), &m), list->end());
    if (list->empty() && wit != waitingWatchers.end()) {
        waitingWatchers.erase(wit);
    }
}

// ---------------------------------------------------------------------------------------------
// Monitored items

void Server::Impl::enqueue(Session& s, MonitoredItem& m, DateTime received) {
    // Disabled items queue nothing. Their counters were already cleared when they were disabled.
    if (m.mode == MonitoringMode::Disabled) {
        return;
    }
    // 0 Source, 1 Server, 2 Both, 3 Neither.
    const bool withoutSource = m.timestamps == 1 || m.timestamps == 3;
    const bool withServer = m.timestamps == 1 || m.timestamps == 2;
    // A queue of one stores no copy. lastQueued marks lastReported itself as waiting, and the
    // timestamp choices are saved beside it for publishFrom. The counters first drop whatever
    // queued() held, then count exactly one.
    if (m.queueSize == 1) {
        // The newest value replaces the one waiting (a queue left by a larger size included).
        countHeld(s, m, -static_cast<int64_t>(m.queued()));
        m.queue.clear();
        m.lastQueued = true;
        m.queuedWithoutSource = withoutSource;
        m.queuedServerTime =
            withServer ? (received.ticks != 0 ? received : DateTime::now()) : DateTime{};
        countHeld(s, m, 1);
        return;
    }
    // The value to queue is lastReported, so callers must set it first, as sampleInto and
    // sampleItemValue do.
    const DataValue& value = *m.lastReported;
    bool overflowed = false; // the new value itself carries the Overflow bit
    const bool heldFull = s.heldNotifications >= config.maxHeldNotificationsPerSession ||
                          heldNotifications >= config.maxHeldNotifications;
    // The queue is at its size. Example with size 3 holding A, B, C and new value D: discardOldest
    // gives B (flagged Overflow), C, D. Otherwise it gives A, B, D, with D flagged.
    if (m.queue.size() >= m.queueSize) {
        if (m.discardOldest) {
            m.queue.pop_front();
            m.queue.front().status |= kOverflowBits;
            m.queue.front().hasStatus = true;
        } else {
            m.queue.pop_back();
            overflowed = true;
        }
        // Balances the count added at the end, so a full queue's total stays the same.
        countHeld(s, m, -1);
    } else if (heldFull && !m.queue.empty()) {
        // A client that does not publish: its items keep only their newest values, so what it
        // holds stays within the limit plus one value per item.
        m.queue.pop_front();
        // The only queued value was dropped, so the incoming value carries the Overflow bit
        // instead.
        if (m.queue.empty()) {
            overflowed = true;
        } else {
            m.queue.front().status |= kOverflowBits;
            m.queue.front().hasStatus = true;
        }
        countHeld(s, m, -1);
    }
    // The copy is stored first; the timestamp edits below change only the queued copy, never
    // lastReported.
    DataValue& queued = m.queue.push_back(value);
    if (withoutSource) {
        queued.sourceTimestamp = {};
    }
    if (withServer) {
        // A receive time of 0 ticks means none was given, so the current time is used.
        queued.serverTimestamp = received.ticks != 0 ? received : DateTime::now();
    } else {
        queued.serverTimestamp = {};
    }
    if (overflowed) {
        queued.status |= kOverflowBits;
        queued.hasStatus = true;
    }
    countHeld(s, m, 1);
}

namespace {

// Whether a sample differs from the last value reported as the item's filter counts it.
bool changedFrom(const MonitoredItem& m, const Variant& value, StatusCode status,
                 DateTime sourceTimestamp) {
    // The first sample of an item always counts as a change.
    if (!m.lastReported) {
        return true;
    }
    const DataValue& last = *m.lastReported;
    // A status change counts under every trigger. Trigger 1 and above also compare the value, and
    // trigger 2 also compares the source timestamp.
    bool changed = last.status != status;
    if (!changed && m.filter.trigger >= 1) {
        // deadbandType 1 uses the deadband only for numeric types. Other types, and deadband type
        // 0, compare by equality.
        if (m.filter.deadbandType == 1 && isNumericType(value.type())) {
            changed = numericDeadbandExceeded(value, last.value, m.filter.deadbandValue);
        } else {
            changed = !(value == last.value);
        }
    }
    if (!changed && m.filter.trigger == 2) {
        changed = !(sourceTimestamp == last.sourceTimestamp);
    }
    return changed;
}

} // namespace

// Drops samples the filter counts as unchanged. Otherwise the sample becomes lastReported before
// enqueue, which reads it from there.
void Server::Impl::sampleInto(Session& s, MonitoredItem& m, DataValue value) {
    if (!changedFrom(m, value.value, value.status, value.sourceTimestamp)) {
        return;
    }
    m.lastReported = std::move(value);
    enqueue(s, m);
}

// Same filter as sampleInto, but it reads straight from the item, with no DataValue built for
// unchanged samples.
void Server::Impl::sampleItemValue(Session& s, MonitoredItem& m, const Item& item,
                                   DateTime received) {
    if (!changedFrom(m, item.value, item.status, item.sourceTimestamp)) {
        return;
    }
    // Assigned field by field: a value of the type held before reuses its storage.
    DataValue& last = m.lastReported ? *m.lastReported : m.lastReported.emplace();
    last.value = item.value;
    last.hasValue = true;
    last.status = item.status;
    // The status lives in the status field, but hasStatus stays false.
    last.hasStatus = false;
    last.sourceTimestamp = item.sourceTimestamp;
    last.sourcePicoseconds = 0;
    last.serverTimestamp = {};
    last.serverPicoseconds = 0;
    enqueue(s, m, received);
}

// One receive time is taken for all watchers, so every item sampled from this change shares the
// same server timestamp. Watchers whose session is gone are skipped.
void Server::Impl::notifyItemChanged(const Item& item, DateTime received) {
    if (item.watchers.empty()) {
        return;
    }
    if (received.ticks == 0) {
        received = DateTime::now();
    }
    for (MonitoredItem* m : item.watchers) {
        Session* s = sessionOf(*m->subscription);
        if (!s) {
            continue;
        }
        // Only the whole Value attribute takes the direct path. Other attributes, and index
        // ranges, go through readAttribute with the session's read-only flag.
        if (m->attributeId == AttributeId::Value && m->indexRange.empty()) {
            sampleItemValue(*s, *m, item, received);
        } else {
            sampleInto(*s, *m,
                       readAttribute(*item.node, m->attributeId, m->indexRange, 0, s->readOnly));
        }
    }
}

// Only watchers in the waiting list for the name are told. Each gets a BadNodeIdUnknown sample.
// changedFrom suppresses repeats, since the status stays the same.
void Server::Impl::notifyItemGone(const std::string& name) {
    auto wit = waitingWatchers.find(name);
    if (wit == waitingWatchers.end()) {
        return;
    }
    for (MonitoredItem* m : wit->second) {
        if (Session* s = sessionOf(*m->subscription)) {
            sampleInto(*s, *m, DataValue::fromStatus(Status::BadNodeIdUnknown));
        }
    }
}

namespace {

// status is Good with a default filter when the client sent no filter.
struct ParameterCheck {
    StatusCode status = Status::Good;
    DataChangeFilter filter;
};

// The checks run in order: filter type, then binary encoding, then decoded fields, then attribute,
// then deadband kind. The first failure decides the status. Example: an absolute deadband on a
// String value decodes fine but gives BadFilterNotAllowed.
ParameterCheck checkFilter(const ExtensionObject& filter, uint32_t attributeId,
                           BuiltinType valueType, const DecodeLimits& limits) {
    ParameterCheck out;
    if (filter.isNull()) {
        return out;
    }
    if (filter.typeId != NodeId(0, EncodingId::DataChangeFilter)) {
        out.status = Status::BadMonitoredItemFilterUnsupported;
        return out;
    }
    if (filter.encoding != ExtensionObject::Encoding::Binary) {
        out.status = Status::BadMonitoredItemFilterInvalid;
        return out;
    }
    BinaryReader r(filter.body, limits);
    out.filter = DataChangeFilter::decode(r);
    if (!r.ok() || out.filter.trigger < 0 || out.filter.trigger > 2 ||
        out.filter.deadbandType < 0 || out.filter.deadbandType > 2 ||
        !(out.filter.deadbandValue >= 0)) {
        out.status = Status::BadMonitoredItemFilterInvalid;
    } else if (attributeId != AttributeId::Value) {
        out.status = Status::BadFilterNotAllowed;
    } else if (out.filter.deadbandType == 2) {
        // Percent deadband needs an EURange, which items do not have.
        out.status = Status::BadMonitoredItemFilterUnsupported;
    } else if (out.filter.deadbandType == 1 && !isNumericType(valueType)) {
        out.status = Status::BadFilterNotAllowed;
    }
    return out;
}

// What a client sets on a monitored item, at creation and again on every modification.
void applyParameters(MonitoredItem& m, const MonitoringParameters& p,
                     const DataChangeFilter& filter, double subscriptionInterval,
                     uint32_t maxQueueSize) {
    m.clientHandle = p.clientHandle;
    // A negative sampling interval means the subscription's interval is used.
    m.samplingInterval = p.samplingInterval < 0 ? subscriptionInterval : p.samplingInterval;
    // A queue size of 0 becomes 1, and sizes above the configured maximum are cut to it.
    m.queueSize = std::clamp<uint32_t>(p.queueSize, 1, maxQueueSize);
    m.discardOldest = p.discardOldest;
    m.filter = filter;
}

// The revised sampling interval and queue size of an item's result; no filter result.
void writeRevisedParameters(BinaryWriter& w, double samplingInterval, uint32_t queueSize) {
    w.writeDouble(samplingInterval);
    w.writeUInt32(queueSize);
    w.writeExtensionObject({});
}

} // namespace

// Each requested item gets a status, an id (0 on failure) and revised parameters, in request
// order. Failures do not stop the loop.
void Server::Impl::serviceCreateMonitoredItems(RequestContext& ctx, BinaryReader& r) {
    auto q = CreateMonitoredItemsRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Subscription* sub = requireSubscription(ctx, q.subscriptionId);
    if (!sub || !requireTimestampsToReturn(ctx, q.timestampsToReturn) ||
        !requireOperations(ctx, q.itemsToCreate.size(), config.maxOperationsPerCall)) {
        return;
    }
    const uint32_t subId = sub->id;
    // Taken now: a callback below may close the session.
    const bool readOnlyUser = ctx.session->readOnly;
    auto w = beginResponse(EncodingId::CreateMonitoredItemsResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.itemsToCreate.size()));
    size_t refused = 0;
    for (const auto& c : q.itemsToCreate) {
        const auto& target = c.itemToMonitor;
        StatusCode status = Status::Good;
        // The session may be gone if a callback closed it; checked again below.
        auto before = subscriptions.find(subId);
        Session* owner = before == subscriptions.end() ? nullptr : sessionOf(*before->second);
        // Checked against the session as it is now. Each refusal is only counted here and is
        // logged once after the loop.
        if (owner && (owner->monitoredItems >= config.maxMonitoredItemsPerSession ||
                      monitoredItemCount >= config.maxMonitoredItems)) {
            // Refused before the program is asked for the item.
            ++refused;
            w.writeStatusCode(Status::BadTooManyMonitoredItems);
            w.writeUInt32(0);
            writeRevisedParameters(w, 0, 0);
            continue;
        }
        const Node* node = resolve(target.nodeId);
        // Node, mode and encoding are checked before the initial read, so readAttribute runs only
        // for a valid request.
        const StatusCode encoding = dataEncodingStatus(target);
        DataValue initial;
        ParameterCheck check;
        if (!node) {
            status = Status::BadNodeIdUnknown;
        } else if (!monitoringModeFrom(c.monitoringMode)) {
            status = Status::BadMonitoringModeInvalid;
        } else if (isBad(encoding)) {
            status = encoding;
        } else {
            initial = readAttribute(*node, target.attributeId, target.indexRange, 0, readOnlyUser);
            // Only these two read errors refuse the item. Other bad statuses become the item's
            // first value.
            if (initial.status == Status::BadAttributeIdInvalid ||
                initial.status == Status::BadIndexRangeInvalid) {
                status = initial.status;
            } else {
                // The filter is checked against the type of the initial value, so an empty or
                // non-numeric value refuses an absolute deadband.
                check = checkFilter(c.parameters.filter, target.attributeId, initial.value.type(),
                                    decodeLimits);
                status = check.status;
            }
        }
        // The subscription may be gone if a callback closed the session; check again.
        auto sit = subscriptions.find(subId);
        Session* session = sit == subscriptions.end() ? nullptr : sessionOf(*sit->second);
        if (!session) {
            status = Status::BadSubscriptionIdInvalid;
        }
        if (isBad(status)) {
            w.writeStatusCode(status);
            w.writeUInt32(0);
            writeRevisedParameters(w, 0, 0);
            continue;
        }
        // The subscription found after the re-lookup is used, because sub may no longer be valid.
        Subscription& s = *sit->second;
        MonitoredItem m;
        m.id = nextMonitoredItemId++;
        m.nodeId = target.nodeId;
        m.attributeId = target.attributeId;
        m.indexRange = target.indexRange;
        m.mode = *monitoringModeFrom(c.monitoringMode);
        applyParameters(m, c.parameters, check.filter, s.interval,
                        config.maxMonitoredItemQueueSize);
        m.timestamps = q.timestampsToReturn;
        m.subscription = &s;
        m.byName = isItemNodeId(target.nodeId);
        const uint32_t monId = m.id;
        w.writeStatusCode(Status::Good);
        w.writeUInt32(monId);
        writeRevisedParameters(w, m.samplingInterval, m.queueSize);
        // The first notification carries the current value.
        sampleInto(*session, m, initial);
        ++session->monitoredItems;
        ++monitoredItemCount;
        ++bulkChanges;
        // The watcher is attached to the stored item, not the local one, because attachWatcher
        // keeps its address.
        MonitoredItem& stored = s.items.emplace(monId, std::move(m)).first->second;
        if (stored.byName) {
            attachWatcher(stored);
            addInterest(stored.nodeId.text);
        } else {
            ++s.serverNodeItems;
        }
    }
    // An empty diagnostic info array.
    w.writeInt32(0);
    if (refused) {
        qCInfo(lcUa) << refused << "monitored items refused: too many monitored items, peer"
                     << peerOf(ctx.connection).c_str();
    }
    respond(ctx, w.take());
}

// Results have no item id, only a status and revised parameters per requested item, in order.
void Server::Impl::serviceModifyMonitoredItems(RequestContext& ctx, BinaryReader& r) {
    auto q = ModifyMonitoredItemsRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Subscription* sub = requireSubscription(ctx, q.subscriptionId);
    if (!sub || !requireTimestampsToReturn(ctx, q.timestampsToReturn) ||
        !requireOperations(ctx, q.itemsToModify.size(), config.maxOperationsPerCall)) {
        return;
    }
    auto w = beginResponse(EncodingId::ModifyMonitoredItemsResponse, ctx);
    w.writeInt32(static_cast<int32_t>(q.itemsToModify.size()));
    for (const auto& mod : q.itemsToModify) {
        auto it = sub->items.find(mod.monitoredItemId);
        StatusCode status = Status::Good;
        ParameterCheck check;
        if (it == sub->items.end()) {
            status = Status::BadMonitoredItemIdInvalid;
        } else {
            // With no reported value yet, the type is Null, so an absolute deadband is refused
            // until a numeric value has been seen.
            BuiltinType type =
                it->second.lastReported ? it->second.lastReported->value.type() : BuiltinType::Null;
            check = checkFilter(mod.parameters.filter, it->second.attributeId, type, decodeLimits);
            status = check.status;
        }
        if (isBad(status)) {
            w.writeStatusCode(status);
            writeRevisedParameters(w, 0, 0);
            continue;
        }
        MonitoredItem& m = it->second;
        applyParameters(m, mod.parameters, check.filter, sub->interval,
                        config.maxMonitoredItemQueueSize);
        // A value held by a queue of one (lastQueued) moves into the real queue when the size
        // grows. Its timestamps are set as they were when queued. The held count is unchanged,
        // since that value was already counted as one.
        if (m.lastQueued && m.queueSize > 1) {
            // The value waiting in a queue of one becomes the first of the larger queue.
            DataValue& first = m.queue.push_back(*m.lastReported);
            first.sourceTimestamp = m.queuedWithoutSource ? DateTime{} : first.sourceTimestamp;
            first.serverTimestamp = m.queuedServerTime;
            m.lastQueued = false;
        }
        m.timestamps = q.timestampsToReturn;
        // A smaller size drops the oldest values and lowers the counters for each one. This runs
        // after the move above, so the moved value can be dropped too.
        while (m.queue.size() > m.queueSize) {
            m.queue.pop_front();
            countHeld(*ctx.session, m, -1);
        }
        w.writeStatusCode(Status::Good);
        writeRevisedParameters(w, m.samplingInterval, m.queueSize);
    }
    w.writeInt32(0);
    respond(ctx, w.take());
}

// The mode is checked once for the whole request, before the operation count, and each id then
// gets its own result.
void Server::Impl::serviceSetMonitoringMode(RequestContext& ctx, BinaryReader& r) {
    auto q = SetMonitoringModeRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Subscription* sub = requireSubscription(ctx, q.subscriptionId);
    if (!sub) {
        return;
    }
    const auto mode = monitoringModeFrom(q.monitoringMode);
    if (!mode) {
        fault(ctx, Status::BadMonitoringModeInvalid);
        return;
    }
    if (!requireOperations(ctx, q.monitoredItemIds.size(), config.maxOperationsPerCall)) {
        return;
    }
    std::vector<StatusCode> results;
    for (uint32_t id : q.monitoredItemIds) {
        auto it = sub->items.find(id);
        if (it == sub->items.end()) {
            results.push_back(Status::BadMonitoredItemIdInvalid);
            continue;
        }
        MonitoredItem& m = it->second;
        const MonitoringMode before = m.mode;
        const bool reportingBefore = before == MonitoringMode::Reporting;
        // reportingQueued is moved here because countHeld only touches it while the item is
        // Reporting. Example: 3 queued values going from Sampling to Reporting add 3.
        if (reportingBefore != (*mode == MonitoringMode::Reporting)) {
            if (reportingBefore) {
                sub->reportingQueued -= m.queued();
            } else {
                sub->reportingQueued += m.queued();
            }
        }
        m.mode = *mode;
        if (m.mode == MonitoringMode::Disabled) {
            // The mode is already Disabled here, so countHeld skips reportingQueued, which was
            // already lowered above if the item was Reporting.
            countHeld(*ctx.session, m, -static_cast<int64_t>(m.queued()));
            m.queue.clear();
            m.lastQueued = false;
        } else if (before == MonitoringMode::Disabled) {
            // Leaving Disabled reports the current value again.
            m.lastReported.reset();
            if (const Node* node = space.find(m.nodeId)) {
                sampleInto(
                    *ctx.session, m,
                    readAttribute(*node, m.attributeId, m.indexRange, 0, ctx.session->readOnly));
            } else {
                sampleInto(*ctx.session, m, DataValue::fromStatus(Status::BadNodeIdUnknown));
            }
        }
        results.push_back(Status::Good);
    }
    respondWithResults(ctx, EncodingId::SetMonitoringModeResponse, results);
}

// Unknown ids give BadMonitoredItemIdInvalid. Known ones go through deleteMonitoredItem, which
// also updates the counters.
void Server::Impl::serviceDeleteMonitoredItems(RequestContext& ctx, BinaryReader& r) {
    auto q = DeleteMonitoredItemsRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Subscription* sub = requireSubscription(ctx, q.subscriptionId);
    if (!sub || !requireOperations(ctx, q.monitoredItemIds.size(), config.maxOperationsPerCall)) {
        return;
    }
    std::vector<StatusCode> results;
    for (uint32_t id : q.monitoredItemIds) {
        bool found = sub->items.count(id) != 0;
        if (found) {
            deleteMonitoredItem(*sub, id);
        }
        results.push_back(found ? Status::Good : Status::BadMonitoredItemIdInvalid);
    }
    respondWithResults(ctx, EncodingId::DeleteMonitoredItemsResponse, results);
}

// ---------------------------------------------------------------------------------------------
// Publishing

bool Server::Impl::hasNotifications(const Subscription& sub) const {
    // Only values of Reporting items are counted, so Sampling items never start a data message.
    return sub.reportingQueued != 0;
}

// Faults every queued Publish, oldest first. The context is copied before pop_front destroys the
// request.
void Server::Impl::answerPublishQueue(Session& s, StatusCode code) {
    while (!s.publishQueue.empty()) {
        const RequestContext ctx = contextOf(s.publishQueue.front());
        s.publishQueue.pop_front();
        respond(ctx, encodeServiceFault(ctx.header.requestHandle, code));
    }
}

// A timeoutHint of 0 means no timeout. Otherwise the wait is measured in monotonic milliseconds.
// Example: received at 1000, hint 500, checked at 1600: the request gets BadTimeout.
void Server::Impl::dropExpiredPublishRequests(Session& s) {
    int64_t now = monotonicMs();
    for (auto it = s.publishQueue.begin(); it != s.publishQueue.end();) {
        if (it->timeoutHint != 0 && now - it->receivedMs > it->timeoutHint) {
            const RequestContext ctx = contextOf(*it);
            respond(ctx, encodeServiceFault(ctx.header.requestHandle, Status::BadTimeout));
            it = s.publishQueue.erase(it);
        } else {
            ++it;
        }
    }
}

namespace {
// How far a cycle spread over the Publish requests at hand may grow a message past the cap.
constexpr size_t kMaxMessageSpread = 4;
// A client handle and a scalar number with both timestamps, for the first guess of a size.
constexpr size_t kTypicalNotificationBytes = 32;
} // namespace

// Answers the oldest queued Publish for this subscription and returns false when none is waiting.
// A keep-alive uses the next sequence number without consuming it and carries no notifications.
bool Server::Impl::publishFrom(Session& s, Subscription& sub, bool keepAliveOnly) {
    if (s.publishQueue.empty()) {
        return false;
    }
    PendingPublish p = std::move(s.publishQueue.front());
    s.publishQueue.pop_front();
    const RequestContext ctx = contextOf(p);

    BinaryWriter message;
    bool more = false;
    if (keepAliveOnly) {
        writeNotificationMessageHeader(message, sub.nextSequenceNumber);
        message.writeInt32(0);
    } else {
        uint32_t limit = config.maxNotificationsPerMessage;
        // Past the server's own cap, the cycle is spread over the Publish requests at hand (up
        // to a few times the cap): a part left for requests the client sends later is replaced
        // by the next values (queues of one) when the client is slow to send them.
        const size_t pending = sub.reportingQueued;
        const size_t requests = s.publishQueue.size() + 1; // this one included
        // The queued values are split over the waiting requests, rounded up, then held between the
        // cap and four times the cap. Example: cap 1000, 5000 pending and 2 requests give a spread
        // of 2500, so the limit is 2500. With 100 pending the limit stays 1000.
        const size_t spread = (pending + requests - 1) / requests;
        limit = static_cast<uint32_t>(
            std::clamp<size_t>(spread, limit, size_t{limit} * kMaxMessageSpread));
        if (sub.maxNotificationsPerPublish != 0) {
            limit = std::min(limit, sub.maxNotificationsPerPublish);
        }
        BinaryWriter body;
        body.reserve(std::min<size_t>(pending, limit) * kTypicalNotificationBytes + 16);
        body.writeInt32(0); // patched with the count
        uint32_t count = 0;
        // Items are drained in sub.items order, so when the limit cuts a cycle short, later items
        // wait for the next message.
        for (auto& [id, m] : sub.items) {
            if (count >= limit || sub.reportingQueued == 0) {
                break;
            }
            if (m.mode != MonitoringMode::Reporting) {
                continue;
            }
            while (!m.queue.empty() && count < limit) {
                body.writeUInt32(m.clientHandle);
                body.writeDataValue(m.queue.front());
                m.queue.pop_front();
                countHeld(s, m, -1);
                ++count;
            }
            // The lastReported timestamps are swapped out only while the value is written. They
            // are put back so later trigger-2 comparisons in changedFrom see the real source
            // timestamp.
            if (m.lastQueued && count < limit) {
                // Sent with the timestamps it was queued with, then kept as it was.
                DataValue& last = *m.lastReported;
                const DateTime source = last.sourceTimestamp;
                const DateTime server = last.serverTimestamp;
                if (m.queuedWithoutSource) {
                    last.sourceTimestamp = {};
                }
                last.serverTimestamp = m.queuedServerTime;
                body.writeUInt32(m.clientHandle);
                body.writeDataValue(last);
                last.sourceTimestamp = source;
                last.serverTimestamp = server;
                m.lastQueued = false;
                countHeld(s, m, -1);
                ++count;
            }
        }
        more = sub.reportingQueued != 0;
        body.patchUInt32(0, count);
        body.writeInt32(0); // diagnostic infos
        uint32_t sequence = sub.nextSequenceNumber;
        // Sequence numbers skip 0 when they wrap.
        sub.nextSequenceNumber = sequence == 0xFFFFFFFFu ? 1 : sequence + 1;
        writeNotificationMessageHeader(message, sequence);
        message.writeInt32(1);
        message.writeExtensionObject({NodeId(0, EncodingId::DataChangeNotification),
                                      ExtensionObject::Encoding::Binary, body.take()});
        // The message is kept for Republish. The map is then trimmed to the configured size by
        // erasing from its start.
        sub.retransmission[sequence] = message.data();
        while (sub.retransmission.size() > config.retransmissionQueueSize) {
            sub.retransmission.erase(sub.retransmission.begin());
        }
    }
    auto w = beginResponse(EncodingId::PublishResponse, ctx);
    w.writeUInt32(sub.id);
    // Lists every sequence number still held for retransmission, including the one just sent.
    w.writeInt32(static_cast<int32_t>(sub.retransmission.size()));
    for (const auto& [seq, msg] : sub.retransmission) {
        w.writeUInt32(seq);
    }
    w.writeBoolean(more);
    w.writeRaw(message.data());
    w.writeArray(p.ackResults, [&](StatusCode c) { w.writeStatusCode(c); });
    w.writeInt32(0);
    respond(ctx, w.take());
    // late stays set while values remain, so servePendingPublish keeps sending on the remaining
    // requests.
    sub.late = more;
    sub.messageSent = true;
    sub.keepAliveCounter = 0;
    return true;
}

// Pending status changes are answered first, one per request, with sequence number 0 and no
// retransmission list. Then the late subscription with the highest priority is served, the first
// one listed winning ties. This repeats until requests run out or none is late.
void Server::Impl::servePendingPublish(Session& s) {
    while (!s.publishQueue.empty()) {
        if (!s.statusChanges.empty()) {
            auto [subId, code] = s.statusChanges.front();
            s.statusChanges.pop_front();
            PendingPublish p = std::move(s.publishQueue.front());
            s.publishQueue.pop_front();
            const RequestContext ctx = contextOf(p);
            BinaryWriter body;
            body.writeStatusCode(code);
            body.writeByte(0);
            auto w = beginResponse(EncodingId::PublishResponse, ctx);
            w.writeUInt32(subId);
            w.writeInt32(0);
            w.writeBoolean(false);
            writeNotificationMessageHeader(w, 0);
            w.writeInt32(1);
            w.writeExtensionObject({NodeId(0, EncodingId::StatusChangeNotification),
                                    ExtensionObject::Encoding::Binary, body.take()});
            w.writeArray(p.ackResults, [&](StatusCode c) { w.writeStatusCode(c); });
            w.writeInt32(0);
            respond(ctx, w.take());
            continue;
        }
        Subscription* late = nullptr;
        for (uint32_t id : s.subscriptions) {
            Subscription* sub = subscriptions.at(id).get();
            if (sub->late && (!late || sub->priority > late->priority)) {
                late = sub;
            }
        }
        if (!late) {
            break;
        }
        bool data = late->publishingEnabled && hasNotifications(*late);
        // A late subscription with nothing to send gets a keep-alive. publishFrom then clears
        // late, so the loop always moves on.
        publishFrom(s, *late, !data);
    }
}

// Acknowledgements are applied before the no-subscription check, and each one's result goes back
// in this request's eventual response.
void Server::Impl::servicePublish(RequestContext& ctx, BinaryReader& r) {
    auto q = PublishRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Session& s = *ctx.session;
    PendingPublish p;
    p.connection = ctx.connection;
    p.requestId = ctx.requestId;
    p.requestHandle = ctx.header.requestHandle;
    p.receivedMs = monotonicMs();
    p.timeoutHint = ctx.header.timeoutHint;
    for (const auto& ack : q.acknowledgements) {
        Subscription* sub = findSubscription(s, ack.subscriptionId);
        if (!sub) {
            p.ackResults.push_back(Status::BadSubscriptionIdInvalid);
        } else if (sub->retransmission.erase(ack.sequenceNumber) == 0) {
            p.ackResults.push_back(Status::BadSequenceNumberUnknown);
        } else {
            p.ackResults.push_back(Status::Good);
        }
    }
    // Every Publish resets the lifetime counter of all the session's subscriptions.
    for (uint32_t id : s.subscriptions) {
        subscriptions.at(id)->lifetimeCounter = 0;
    }
    if (s.subscriptions.empty() && s.statusChanges.empty()) {
        fault(ctx, Status::BadNoSubscription);
        return;
    }
    s.publishQueue.push_back(std::move(p));
    // Past the per-session limit, the oldest request is faulted rather than the new one.
    if (s.publishQueue.size() > config.maxPublishRequestsPerSession) {
        const RequestContext oldest = contextOf(s.publishQueue.front());
        s.publishQueue.pop_front();
        fault(oldest, Status::BadTooManyPublishRequests);
    }
    servePendingPublish(s);
}

// Sends a stored message again, unchanged. The message stays stored until it is acknowledged or
// trimmed.
void Server::Impl::serviceRepublish(RequestContext& ctx, BinaryReader& r) {
    auto q = RepublishRequest::decode(r);
    if (!requireDecoded(ctx, r)) {
        return;
    }
    Subscription* sub = requireSubscription(ctx, q.subscriptionId);
    if (!sub) {
        return;
    }
    sub->lifetimeCounter = 0;
    auto it = sub->retransmission.find(q.retransmitSequenceNumber);
    if (it == sub->retransmission.end()) {
        fault(ctx, Status::BadMessageNotAvailable);
        return;
    }
    auto w = beginResponse(EncodingId::RepublishResponse, ctx);
    w.writeRaw(it->second);
    respond(ctx, w.take());
}

// Nodes that are not items (server status, clock) are sampled on the publishing cycle.
void Server::Impl::sampleServerNodes(Subscription& sub) {
    // Items not monitored by name get no change notice. They are polled each cycle through the
    // change filter, so unchanged values queue nothing.
    Session* s = sessionOf(sub);
    if (!s || sub.serverNodeItems == 0) {
        return;
    }
    for (auto& [id, m] : sub.items) {
        if (!m.byName && m.mode != MonitoringMode::Disabled) {
            if (const Node* node = space.find(m.nodeId)) {
                sampleInto(*s, m,
                           readAttribute(*node, m.attributeId, m.indexRange, 0, s->readOnly));
            }
        }
    }
}

// Gives each subscription one last sample and, where it has notifications, one data message. Each
// message uses a queued Publish; subscriptions past the last waiting request send nothing.
void Server::Impl::publishShutdownNotice() {
    for (auto& [key, s] : sessions) {
        for (uint32_t id : s->subscriptions) {
            Subscription& sub = *subscriptions.at(id);
            sampleServerNodes(sub);
            if (sub.publishingEnabled && hasNotifications(sub)) {
                publishFrom(*s, sub, false);
            }
        }
    }
}

// Runs once per publishing interval for one subscription. It drops expired requests and polls
// server nodes, then either answers a waiting Publish or records that one is owed.
void Server::Impl::onPublishTimer(uint32_t subscriptionId) {
    auto it = subscriptions.find(subscriptionId);
    if (it == subscriptions.end()) {
        return;
    }
    Subscription& sub = *it->second;
    auto sit = sessions.find(sub.sessionKey);
    if (sit == sessions.end()) {
        return;
    }
    Session& s = *sit->second;
    dropExpiredPublishRequests(s);
    sampleServerNodes(sub);
    const bool data = sub.publishingEnabled && hasNotifications(sub);
    if (!s.publishQueue.empty()) {
        sub.lifetimeCounter = 0;
        if (data) {
            publishFrom(s, sub, false);
            // A cycle larger than one message goes out on every Publish already queued, before
            // later values can replace its unsent part.
            servePendingPublish(s);
        } else if (!sub.messageSent || ++sub.keepAliveCounter >= sub.maxKeepAliveCount) {
            publishFrom(s, sub, true);
        }
        return;
    }
    // With no request waiting, late makes the next Publish answer at once. Data, a first message,
    // or a keep-alive that is due all count. Otherwise only the keep-alive counter advances.
    if (data || !sub.messageSent || sub.keepAliveCounter + 1 >= sub.maxKeepAliveCount) {
        sub.late = true;
    } else {
        ++sub.keepAliveCounter;
    }
    // Counts cycles without a waiting Publish. Example: lifetime 30 at 1000 ms means about 30 s. A
    // BadTimeout status change then waits for the next Publish, and the subscription is deleted
    // from inside its own timer signal.
    if (++sub.lifetimeCounter >= sub.lifetimeCount) {
        s.statusChanges.emplace_back(sub.id, Status::BadTimeout);
        deleteSubscription(subscriptionId);
    }
}

} // namespace opcua
