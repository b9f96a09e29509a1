/*
 * Exercises the server's subscription service end to end through an in-process client that encodes
 * raw requests and decodes the replies. Tests create items on the Server, open a subscription, add
 * monitored items, then drive Publish; parsePublish flattens each response into a PublishOut. The
 * fixture template takes a config-building function, so one set of helpers serves both a setup
 * that accepts clear passwords and one that caps data changes per message. SetUp records which
 * items the server asks for and releases, so tests can check how interest is counted. Helpers need
 * a channel and session first, then a subscription, then monitored items, then Publish.
 */
#include "ServerHarness.h"
#include "opcua/Server.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace opcua;
using namespace uatest;

namespace {

// One data change from a DataChangeNotification: the client handle given when the item was
// monitored, with the DataValue reported for it.
struct Notification {
    uint32_t clientHandle;
    DataValue value;
};

// Flattened Publish response. Every field after serviceResult keeps its default when the service
// result is bad.
struct PublishOut {
    StatusCode serviceResult = Status::Good;
    uint32_t subscriptionId = 0;
    std::vector<uint32_t> available;
    bool more = false;
    uint32_t sequenceNumber = 0;
    std::vector<Notification> notifications;
    // Set only when a StatusChangeNotification is in the message, as when an expired subscription
    // reports BadTimeout.
    std::optional<StatusCode> statusChange;
    // One result for each acknowledgement carried by the Publish request.
    std::vector<StatusCode> ackResults;
    bool keepAlive = false;
};

// Reads fields in wire order: subscription id, available sequence numbers, the more flag, then the
// notification message (sequence number, publish time, extension objects), then acknowledgement
// results. Data changes from several extension objects are joined into one list, and other object
// types are ignored. The reader is checked at the end, so a short body fails the test but still
// returns what was read.
PublishOut parsePublish(const Response& r) {
    PublishOut out;
    out.serviceResult = r.serviceResult;
    // A bad service result means no body is decoded, so keepAlive stays false and publishData
    // hands such a reply back at once.
    if (isBad(r.serviceResult)) {
        return out;
    }
    BinaryReader reader(r.rest);
    out.subscriptionId = reader.readUInt32();
    out.available = reader.readArray<uint32_t>([&] { return reader.readUInt32(); });
    out.more = reader.readBoolean();
    out.sequenceNumber = reader.readUInt32();
    // Publish time is read only to move the reader past it.
    reader.readDateTime();
    auto data = reader.readArray<ExtensionObject>([&] { return reader.readExtensionObject(); });
    // An empty data array marks a keep-alive. A message that holds only a status change is
    // therefore not a keep-alive.
    out.keepAlive = data.empty();
    for (const auto& e : data) {
        // Each object's body gets its own reader, so a malformed body cannot shift the outer
        // reader.
        BinaryReader body(e.body);
        if (e.typeId == NodeId(0, EncodingId::DataChangeNotification)) {
            auto items = body.readArray<Notification>([&] {
                Notification n;
                n.clientHandle = body.readUInt32();
                n.value = body.readDataValue();
                return n;
            });
            out.notifications.insert(out.notifications.end(), items.begin(), items.end());
        } else if (e.typeId == NodeId(0, EncodingId::StatusChangeNotification)) {
            out.statusChange = body.readStatusCode();
        }
    }
    // Acknowledgement results follow the notification message.
    out.ackResults = reader.readArray<StatusCode>([&] { return reader.readStatusCode(); });
    EXPECT_TRUE(reader.ok());
    return out;
}

// Lets username tokens with clear passwords be accepted over the unencrypted channel the harness
// opens; the user access level test activates sessions this way.
ServerConfig clearPasswordsAllowed() {
    ServerConfig config;
    config.allowPasswordWithoutEncryption = true; // user sessions over the None channel
    return config;
}

// Caps a message at three data changes, so the split test sees how one cycle of ten changes is
// spread.
ServerConfig smallMessages() {
    ServerConfig config;
    config.maxNotificationsPerMessage = 3;
    return config;
}

// The config function is a template argument, so each alias is its own fixture type. The server is
// declared before the client because the client is built on it.
template <ServerConfig (*makeConfig)()> struct SubscriptionFixture : ::testing::Test {
    Server server{makeConfig()};
    ServerClient client{server};
    // One "path|name" entry per ask; "Dev.Temp" arrives as "Dev|Temp".
    std::vector<std::string> asked;
    std::vector<ItemHandle> released;

    // Handlers go in before the channel opens, so no ask or release is missed.
    void SetUp() override {
        server.setItemAskedHandler([this](const std::string& path, const std::string& name) {
            asked.push_back(path + "|" + name);
        });
        server.setItemReleasedHandler([this](ItemHandle h) { released.push_back(h); });
        client.openChannel();
        client.createSession();
    }

    // Requests a 50 ms publishing interval, the given lifetime and keep-alive counts, and a
    // per-publish notification cap (0 leaves it to the server), with publishing enabled and
    // priority 0. Only the subscription id is read from the reply; the revised values after it are
    // skipped. The expiry test relies on these counts being multiples of the interval.
    uint32_t createSubscription(uint32_t lifetime = 1000, uint32_t keepAlive = 3,
                                uint32_t maxNotificationsPerPublish = 0) {
        Response r = client.call(EncodingId::CreateSubscriptionRequest, [&](BinaryWriter& w) {
            w.writeDouble(50);
            w.writeUInt32(lifetime);
            w.writeUInt32(keepAlive);
            w.writeUInt32(maxNotificationsPerPublish);
            w.writeBoolean(true);
            w.writeByte(0);
        });
        EXPECT_EQ(r.serviceResult, Status::Good);
        BinaryReader reader(r.rest);
        return reader.readUInt32();
    }

    // Creates one monitored item and returns its status code and monitored item id. The service
    // result must be Good even when the item fails, as for an unknown node.
    std::pair<StatusCode, uint32_t> monitor(uint32_t sub, const NodeId& node, uint32_t handle,
                                            uint32_t queueSize = 1,
                                            const ExtensionObject& filter = {},
                                            uint32_t attributeId = AttributeId::Value,
                                            bool discardOldest = true) {
        Response r = client.call(EncodingId::CreateMonitoredItemsRequest, [&](BinaryWriter& w) {
            w.writeUInt32(sub);
            // Timestamps to return 0: the resize test relies on these items getting source
            // timestamps only.
            w.writeInt32(0);
            // Array of exactly one item, which is why one result is read back.
            w.writeInt32(1);
            w.writeNodeId(node);
            w.writeUInt32(attributeId);
            w.writeNullString();
            w.writeQualifiedName({});
            // Monitoring mode 2 (Reporting), so values are queued and published.
            w.writeInt32(2);
            w.writeUInt32(handle);
            // A negative sampling interval asks for the publishing interval.
            w.writeDouble(-1);
            w.writeExtensionObject(filter);
            w.writeUInt32(queueSize);
            w.writeBoolean(discardOldest);
        });
        EXPECT_EQ(r.serviceResult, Status::Good);
        BinaryReader reader(r.rest);
        // The result count is skipped; the single item's result follows.
        reader.readInt32();
        StatusCode status = reader.readStatusCode();
        return {status, reader.readUInt32()};
    }

    // Each pair is (subscription id, sequence number) to acknowledge. If no reply matches the
    // request id, the expectation fails and a default PublishOut comes back.
    PublishOut publish(std::vector<std::pair<uint32_t, uint32_t>> acks = {}) {
        uint32_t id = client.send(EncodingId::PublishRequest, [&](BinaryWriter& w) {
            w.writeInt32(static_cast<int32_t>(acks.size()));
            for (auto [sub, seq] : acks) {
                w.writeUInt32(sub);
                w.writeUInt32(seq);
            }
        });
        auto r = client.response(id);
        EXPECT_TRUE(r.has_value());
        return r ? parsePublish(*r) : PublishOut{};
    }

    // Publishes until a message with data arrives (keep-alives in between are skipped).
    PublishOut publishData() {
        // Twenty tries bound the wait. If no data comes, the empty default makes the caller's size
        // assertions fail instead of looping.
        for (int i = 0; i < 20; ++i) {
            PublishOut out = publish();
            if (!out.keepAlive || isBad(out.serviceResult)) {
                return out;
            }
        }
        return {};
    }

    // A zero sub leaves out the leading subscription id, so DeleteSubscriptions and
    // DeleteMonitoredItems share this helper. The result is the service result when that is bad or
    // there are no results, else the first per-id result; deleting a deleted item gives
    // BadMonitoredItemIdInvalid.
    StatusCode callWithIds(uint32_t encodingId, uint32_t sub, std::vector<uint32_t> ids) {
        Response r = client.call(encodingId, [&](BinaryWriter& w) {
            if (sub) {
                w.writeUInt32(sub);
            }
            w.writeArray(ids, [&](uint32_t i) { w.writeUInt32(i); });
        });
        BinaryReader reader(r.rest);
        auto results = reader.readArray<StatusCode>([&] { return reader.readStatusCode(); });
        return isBad(r.serviceResult) || results.empty() ? r.serviceResult : results[0];
    }
};

using SubscriptionTest = SubscriptionFixture<clearPasswordsAllowed>;
using SmallMessageSubscriptionTest = SubscriptionFixture<smallMessages>;

// Token body: policy id "username", user name, password bytes, then a null encryption algorithm.
ExtensionObject userNameToken(const std::string& user, const std::string& password) {
    BinaryWriter w;
    w.writeString("username");
    w.writeString(user);
    w.writeByteString(ByteString(password));
    w.writeNullString(); // in the clear
    return {NodeId(0, EncodingId::UserNameIdentityToken), ExtensionObject::Encoding::Binary,
            w.take()};
}

// DataChangeFilter body: trigger 1 (StatusValue), deadband type 1 (Absolute), then the deadband
// value.
ExtensionObject absoluteDeadband(double value) {
    BinaryWriter w;
    w.writeInt32(1);
    w.writeInt32(1);
    w.writeDouble(value);
    return {NodeId(0, EncodingId::DataChangeFilter), ExtensionObject::Encoding::Binary, w.take()};
}

} // namespace

TEST_F(SubscriptionTest, PublishesInitialValueChangesAndKeepAlives) {
    // With no subscription yet, Publish itself is refused.
    EXPECT_EQ(publish().serviceResult, Status::BadNoSubscription);
    ItemHandle h = server.createItem("Dev.Temp", Variant::scalar(20.0), 192, ItemAccess::ReadOnly);
    uint32_t sub = createSubscription();
    auto [status, monId] = monitor(sub, NodeId(2, "Dev.Temp"), 7);
    ASSERT_EQ(status, Status::Good);
    EXPECT_EQ(asked, std::vector<std::string>{"Dev|Temp"}); // interest went from 0 to 1

    PublishOut first = publishData();
    EXPECT_EQ(first.subscriptionId, sub);
    ASSERT_EQ(first.notifications.size(), 1u);
    EXPECT_EQ(first.notifications[0].clientHandle, 7u);
    EXPECT_EQ(*first.notifications[0].value.value.scalar<double>(), 20.0);
    // The first message takes sequence number 1 and stays listed as available until acknowledged.
    EXPECT_EQ(first.sequenceNumber, 1u);
    EXPECT_EQ(first.available, std::vector<uint32_t>{1});

    // Nothing changes: a keep-alive carries the next sequence number without using it.
    PublishOut keepAlive = publish({{sub, 1}});
    EXPECT_TRUE(keepAlive.keepAlive);
    EXPECT_EQ(keepAlive.sequenceNumber, 2u);
    // The acknowledgement of message 1 succeeds, which removes it from republish.
    EXPECT_EQ(keepAlive.ackResults, std::vector<StatusCode>{Status::Good});

    server.updateItem(h, Variant::scalar<int32_t>(25), 8); // converted to Double
    PublishOut change = publishData();
    ASSERT_EQ(change.notifications.size(), 1u);
    EXPECT_EQ(*change.notifications[0].value.value.scalar<double>(), 25.0);
    // The 8 passed to updateItem is expected back as BadNotConnected.
    EXPECT_EQ(change.notifications[0].value.status, Status::BadNotConnected);
    // The change takes number 2, the number the keep-alive only announced.
    EXPECT_EQ(change.sequenceNumber, 2u);

    // Republish of an unacknowledged message, and of an acknowledged one.
    Response again = client.call(EncodingId::RepublishRequest, [&](BinaryWriter& w) {
        // Message 2 is not yet acknowledged, so it can be republished.
        w.writeUInt32(sub);
        w.writeUInt32(2);
    });
    EXPECT_EQ(again.serviceResult, Status::Good);
    Response gone = client.call(EncodingId::RepublishRequest, [&](BinaryWriter& w) {
        w.writeUInt32(sub);
        // Message 1 was acknowledged with the keep-alive publish.
        w.writeUInt32(1);
    });
    EXPECT_EQ(gone.serviceResult, Status::BadMessageNotAvailable);

    // Suspended items keep their latest value but report nothing; resume reports it.
    server.suspendItem(h, true);
    server.updateItem(h, Variant::scalar(30.0), 192);
    // This publish also acknowledges message 2.
    EXPECT_TRUE(publish({{sub, 2}}).keepAlive);
    server.suspendItem(h, false);
    PublishOut resumed = publishData();
    ASSERT_EQ(resumed.notifications.size(), 1u);
    EXPECT_EQ(*resumed.notifications[0].value.value.scalar<double>(), 30.0);

    // Deleting the only monitored item on the item drops interest to zero, which fires the release
    // handler.
    EXPECT_EQ(callWithIds(EncodingId::DeleteMonitoredItemsRequest, sub, {monId}), Status::Good);
    EXPECT_EQ(released, std::vector<ItemHandle>{h});
    EXPECT_EQ(callWithIds(EncodingId::DeleteMonitoredItemsRequest, sub, {monId}),
              Status::BadMonitoredItemIdInvalid);
    EXPECT_EQ(callWithIds(EncodingId::DeleteSubscriptionsRequest, 0, {sub}), Status::Good);
    EXPECT_EQ(callWithIds(EncodingId::DeleteSubscriptionsRequest, 0, {sub}),
              Status::BadSubscriptionIdInvalid);
}

TEST_F(SubscriptionTest, MonitoredItemsFollowTheItemNameAcrossRemoval) {
    ItemHandle h =
        server.createItem("Dev.X", Variant::scalar<int32_t>(1), 192, ItemAccess::ReadOnly);
    uint32_t sub = createSubscription();
    monitor(sub, NodeId(2, "Dev.X"), 1);
    publishData();
    // Cleared so the check below sees only the ask for the re-created item.
    asked.clear();

    // The monitored item keeps its name, so removal is reported as a bad status instead of ending
    // it.
    server.removeItem(h);
    PublishOut removed = publishData();
    ASSERT_EQ(removed.notifications.size(), 1u);
    EXPECT_EQ(removed.notifications[0].value.status, Status::BadNodeIdUnknown);
    EXPECT_TRUE(released.empty()); // the client still holds the name

    ItemHandle again =
        server.createItem("Dev.X", Variant::scalar<int32_t>(5), 192, ItemAccess::ReadOnly);
    // The creator gets the handle before the program is asked for the item.
    EXPECT_TRUE(asked.empty());
    // The ask is delivered through the event loop, after createItem has returned.
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, std::vector<std::string>{"Dev|X"});
    PublishOut back = publishData();
    ASSERT_EQ(back.notifications.size(), 1u);
    EXPECT_EQ(*back.notifications[0].value.value.scalar<int32_t>(), 5);

    // Closing the session releases the item.
    client.call(EncodingId::CloseSessionRequest, [](BinaryWriter& w) { w.writeBoolean(true); });
    // Only the re-created item's handle is released; the removed one's handle is not reported.
    EXPECT_EQ(released, std::vector<ItemHandle>{again});
}

TEST_F(SubscriptionTest, QueueOverflowAndDeadband) {
    ItemHandle h = server.createItem("Q", Variant::scalar(0.0), 192, ItemAccess::ReadOnly);
    uint32_t sub = createSubscription();
    // Item 1 queues three values and discards the oldest. Item 2 queues one value behind a
    // deadband of 5.
    monitor(sub, NodeId(2, "Q"), 1, 3);
    monitor(sub, NodeId(2, "Q"), 2, 1, absoluteDeadband(5));
    publishData();
    // Item 1 keeps 3, 4 and 10 after dropping 1 and 2. Against the last reported 0, item 2 drops 1
    // to 4 (each within 5) and reports 10.
    for (double v : {1.0, 2.0, 3.0, 4.0, 10.0}) {
        server.updateItem(h, Variant::scalar(v), 192);
    }
    PublishOut out = publishData();
    std::vector<double> queued;
    std::vector<double> deadbanded;
    for (const auto& n : out.notifications) {
        (n.clientHandle == 1 ? queued : deadbanded).push_back(*n.value.value.scalar<double>());
    }
    EXPECT_EQ(queued, (std::vector<double>{3.0, 4.0, 10.0}));
    EXPECT_EQ(deadbanded, std::vector<double>{10.0});
    ASSERT_FALSE(out.notifications.empty());
    // Relies on item 1's values coming first, so entry 0 is the 3.0 where the dropped values were.
    EXPECT_EQ(out.notifications[0].value.status & 0x0480u, 0x0480u); // overflow next to the gap

    // A ServerStatus State node holds an Int32, so an absolute deadband is accepted.
    auto [status, id] = monitor(sub, NodeId(0, Ns0::ServerStatusState), 3, 1, absoluteDeadband(1));
    (void)id;
    EXPECT_EQ(status, Status::Good); // Int32 is numeric
    EXPECT_EQ(monitor(sub, NodeId(0, Ns0::NamespaceArray), 4, 1, absoluteDeadband(1)).first,
              Status::BadFilterNotAllowed);
    // An unknown name fails the item with BadNodeIdUnknown while the service call succeeds.
    EXPECT_EQ(monitor(sub, NodeId(2, "Unknown"), 5).first, Status::BadNodeIdUnknown);
}

// Cycles after an overflow reuse the queue's places: each keeps its order, and an Overflow bit
// stays on the value it was set on.
TEST_F(SubscriptionTest, QueuesKeepOrderAndOverflowOverCycles) {
    struct Case {
        bool discardOldest;
        std::vector<std::vector<int32_t>> kept; // negative: carries the Overflow bit
    };
    const std::vector<std::vector<int32_t>> updates = {{1, 2, 3, 4, 5}, {6, 7}, {8, 9, 10, 11}};
    // Queue of three. Discarding the oldest, 1 to 5 keeps 3, 4, 5 with the bit on 3; 8 to 11 keeps
    // 9, 10, 11 with it on 9. Discarding the newest, the last place is overwritten, giving 1, 2, 5
    // and 8, 9, 11 with the bit on 5 and 11. Two values in between fit and set nothing.
    const Case cases[] = {
        {true, {{-3, 4, 5}, {6, 7}, {-9, 10, 11}}},
        {false, {{1, 2, -5}, {6, 7}, {8, 9, -11}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.discardOldest ? "discard oldest" : "discard newest");
        // Both cases share one server, so each gets its own item name and its own subscription.
        const std::string name = c.discardOldest ? "Ring.Oldest" : "Ring.Newest";
        ItemHandle h =
            server.createItem(name, Variant::scalar<int32_t>(0), 192, ItemAccess::ReadOnly);
        uint32_t sub = createSubscription();
        monitor(sub, NodeId(2, name), 1, 3, {}, AttributeId::Value, c.discardOldest);
        publishData();
        for (size_t round = 0; round < updates.size(); ++round) {
            for (int32_t v : updates[round]) {
                server.updateItem(h, Variant::scalar(v), 192);
            }
            std::vector<int32_t> got;
            for (const auto& n : publishData().notifications) {
                // Both Overflow bits must be set; the sign in kept encodes this.
                const bool overflow = (n.value.status & 0x0480u) == 0x0480u;
                got.push_back(overflow ? -*n.value.value.scalar<int32_t>()
                                       : *n.value.value.scalar<int32_t>());
            }
            EXPECT_EQ(got, c.kept[round]) << "round " << round;
        }
    }
}

// A client that resizes a queue keeps the values waiting in it (the newest when it shrinks),
// each with the timestamps asked for when it was queued.
TEST_F(SubscriptionTest, ResizedQueuesKeepTheirWaitingValues) {
    ItemHandle h =
        server.createItem("Resize", Variant::scalar<int32_t>(0), 192, ItemAccess::ReadOnly);
    uint32_t sub = createSubscription();
    const auto [status, created] = monitor(sub, NodeId(2, "Resize"), 1);
    ASSERT_EQ(status, Status::Good);
    const uint32_t monId = created; // clang 14 cannot capture a structured binding
    publishData();
    // Changes only the queue size of the item, keeping client handle 1, the publishing interval,
    // no filter and discard-oldest. It asks for both timestamps, so values queued after it carry a
    // server timestamp.
    const auto resize = [&](uint32_t queueSize) {
        Response r = client.call(EncodingId::ModifyMonitoredItemsRequest, [&](BinaryWriter& w) {
            w.writeUInt32(sub);
            w.writeInt32(2); // both timestamps
            w.writeInt32(1);
            w.writeUInt32(monId);
            w.writeUInt32(1);
            w.writeDouble(-1);
            w.writeExtensionObject({});
            w.writeUInt32(queueSize);
            w.writeBoolean(true);
        });
        EXPECT_EQ(r.serviceResult, Status::Good);
    };
    std::vector<bool> serverStamped;
    // Publishes once and returns the values in order. It also records whether each one carries a
    // server timestamp.
    const auto waiting = [&] {
        std::vector<int32_t> values;
        serverStamped.clear();
        for (const auto& n : publishData().notifications) {
            values.push_back(*n.value.value.scalar<int32_t>());
            serverStamped.push_back(n.value.serverTimestamp.ticks != 0);
        }
        return values;
    };
    server.updateItem(h, Variant::scalar<int32_t>(1), 192); // queued for the source timestamp
    resize(3);
    server.updateItem(h, Variant::scalar<int32_t>(2), 192);
    server.updateItem(h, Variant::scalar<int32_t>(3), 192);
    EXPECT_EQ(waiting(), (std::vector<int32_t>{1, 2, 3}));
    // Value 1 was queued under the source-only setting, so only 2 and 3 have a server timestamp.
    EXPECT_EQ(serverStamped, (std::vector<bool>{false, true, true}));
    for (int32_t v : {4, 5, 6}) {
        server.updateItem(h, Variant::scalar(v), 192);
    }
    // Queue of three holds 4, 5, 6; shrinking to two keeps the newest, 5 and 6.
    resize(2);
    EXPECT_EQ(waiting(), (std::vector<int32_t>{5, 6}));
    for (int32_t v : {7, 8, 9}) {
        server.updateItem(h, Variant::scalar(v), 192);
    }
    // Queue of two holds 8 and 9 after 7 is discarded; shrinking to one keeps 9.
    resize(1);
    server.updateItem(h, Variant::scalar<int32_t>(10), 192); // replaces the 9 left waiting
    EXPECT_EQ(waiting(), std::vector<int32_t>{10});
}

TEST_F(SubscriptionTest, ACycleLargerThanOneMessageUsesEveryQueuedPublish) {
    std::vector<ItemHandle> items;
    // At most two notifications per publish, with five items each queuing one value.
    uint32_t sub = createSubscription(1000, 3, 2);
    for (uint32_t i = 0; i < 5; ++i) {
        const std::string name = "M" + std::to_string(i);
        items.push_back(server.createItem(name, Variant::scalar(0.0), 192, ItemAccess::ReadOnly));
        monitor(sub, NodeId(2, name), i);
    }
    // The five initial values need three messages at two per message (2, 2, 1).
    for (int i = 0; i < 3; ++i) {
        publishData();
    }
    std::vector<uint32_t> requests;
    // Three requests wait before the updates, so the whole cycle of five can go out at once as 2,
    // 2 and 1.
    for (int i = 0; i < 3; ++i) {
        requests.push_back(
            client.send(EncodingId::PublishRequest, [](BinaryWriter& w) { w.writeInt32(0); }));
    }
    for (ItemHandle h : items) {
        server.updateItem(h, Variant::scalar(1.0), 192);
    }
    // The whole cycle goes out at once; values arriving later must not replace its unsent
    // part (queues of one).
    std::vector<PublishOut> out;
    out.push_back(parsePublish(*client.response(requests[0])));
    for (ItemHandle h : items) {
        // These arrive while the second and third parts of the cycle are still waiting; all five
        // 1.0 values must still appear.
        server.updateItem(h, Variant::scalar(2.0), 192);
    }
    out.push_back(parsePublish(*client.response(requests[1])));
    out.push_back(parsePublish(*client.response(requests[2])));
    std::vector<uint32_t> ones;
    for (const PublishOut& o : out) {
        for (const Notification& n : o.notifications) {
            if (*n.value.value.scalar<double>() == 1.0) {
                ones.push_back(n.clientHandle);
            }
        }
    }
    EXPECT_EQ(ones, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    // More stays set until the part of the cycle in the last message.
    EXPECT_TRUE(out[0].more);
    EXPECT_TRUE(out[1].more);
    EXPECT_FALSE(out[2].more);
}

TEST_F(SubscriptionTest, SubscriptionWithoutPublishRequestsExpires) {
    ItemHandle h = server.createItem("E", Variant::scalar(true), 192, ItemAccess::ReadOnly);
    // With no Publish request, the subscription expires after its lifetime count of 50 ms
    // intervals.
    uint32_t sub = createSubscription(3, 1); // 3 intervals of 50 ms without a Publish
    monitor(sub, NodeId(2, "E"), 1);
    // The release proves the expired subscription dropped its monitored item's interest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !released.empty(); }, 10000));
    EXPECT_EQ(released, std::vector<ItemHandle>{h});
    // The next Publish still gets the expired subscription's BadTimeout status change. After that
    // it is gone, and the following Publish gets BadNoSubscription.
    PublishOut status = publish();
    EXPECT_EQ(status.subscriptionId, sub);
    ASSERT_TRUE(status.statusChange.has_value());
    EXPECT_EQ(*status.statusChange, Status::BadTimeout);
    EXPECT_EQ(publish().serviceResult, Status::BadNoSubscription);
}

TEST(SessionTimeout, ClosesTheSessionAndReleasesItsItems) {
    ServerConfig config;
    // The session below asks for a 100 ms timeout; this minimum lets the server keep it that
    // short.
    config.minSessionTimeoutMs = 100;
    Server server(config);
    std::vector<ItemHandle> released;
    server.setItemReleasedHandler([&](ItemHandle h) { released.push_back(h); });
    ItemHandle h = server.createItem("T", Variant::scalar(1.0), 192, ItemAccess::ReadOnly);
    ServerClient client(server);
    client.openChannel();
    client.createSession("opc.tcp://localhost:4840", 100);
    // Registering the node makes the session hold interest in T, so its release shows the
    // timed-out session's items were freed.
    Response registered = client.call(EncodingId::RegisterNodesRequest, [](BinaryWriter& w) {
        w.writeInt32(1);
        w.writeNodeId(NodeId(2, "T"));
    });
    EXPECT_EQ(registered.serviceResult, Status::Good);
    EXPECT_EQ(server.connectedClientCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !released.empty(); }, 10000));
    EXPECT_EQ(released, std::vector<ItemHandle>{h});
    EXPECT_EQ(server.connectedClientCount(), 0);
    // Requests on the timed-out session are refused.
    EXPECT_EQ(client.call(EncodingId::ReadRequest, nullptr).serviceResult,
              Status::BadSessionIdInvalid);
}

// A read-only user sees CurrentWrite cleared from UserAccessLevel however the attribute reaches
// it: read, or watched by a monitored item.
TEST_F(SubscriptionTest, UserAccessLevelOfAMonitoredItemFollowsTheUsersRole) {
    // Only "ro" is read-only; the password is not checked.
    server.setUserCheck([](const std::string& user, const std::string&) {
        return user == "ro" ? UserRole::ReadOnly : UserRole::Operator;
    });
    server.createItem("Dev.Setpoint", Variant::scalar(1.0), 192, ItemAccess::ReadWrite);
    struct Case {
        const char* user;
        uint8_t level;
    };
    // Expected UserAccessLevel: 1 for the read-only user, 3 for the operator.
    for (const Case& c : {Case{"ro", 1}, Case{"op", 3}}) {
        SCOPED_TRACE(c.user);
        // Each activation switches the same session to the case's user.
        ASSERT_EQ(client.activate(userNameToken(c.user, "pw")).serviceResult, Status::Good);
        Response read = client.call(EncodingId::ReadRequest, [](BinaryWriter& w) {
            writeReadRequest(w, {{NodeId(2, "Dev.Setpoint"), AttributeId::UserAccessLevel}});
        });
        auto values = readValues(read);
        ASSERT_EQ(values.size(), 1u);
        ASSERT_NE(values[0].value.scalar<uint8_t>(), nullptr);
        EXPECT_EQ(*values[0].value.scalar<uint8_t>(), c.level);

        // Each user gets a fresh subscription, deleted at the end of the loop so the next case
        // starts with none.
        const uint32_t sub = createSubscription();
        auto [status, monId] =
            monitor(sub, NodeId(2, "Dev.Setpoint"), 9, 1, {}, AttributeId::UserAccessLevel);
        ASSERT_EQ(status, Status::Good);
        PublishOut first = publishData();
        ASSERT_EQ(first.notifications.size(), 1u);
        ASSERT_NE(first.notifications[0].value.value.scalar<uint8_t>(), nullptr);
        EXPECT_EQ(*first.notifications[0].value.value.scalar<uint8_t>(), c.level);
        EXPECT_EQ(callWithIds(EncodingId::DeleteSubscriptionsRequest, 0, {sub}), Status::Good);
    }
}

// The server's own cap on a message's data changes gives way to the Publish requests at hand:
// the part of a cycle left for requests the client sends later would be replaced by the next
// values (queues of one) when the client is slow to send them.
TEST_F(SmallMessageSubscriptionTest, ACycleIsSpreadOverThePublishRequestsAtHand) {
    std::vector<ItemHandle> items;
    // Created with no per-publish cap, so only the server's cap of three applies.
    const uint32_t sub = createSubscription();
    for (uint32_t i = 0; i < 10; ++i) {
        const std::string name = "S" + std::to_string(i);
        items.push_back(server.createItem(name, Variant::scalar(0.0), 192, ItemAccess::ReadOnly));
        monitor(sub, NodeId(2, name), i);
    }
    // The ten initial values come out over several messages at three each, so this publishes until
    // more is clear.
    for (PublishOut initial = publishData(); initial.more;) {
        initial = publish();
    }
    // Two requests are at hand when the cycle starts, so the ten changes are split five and five,
    // above the server's cap of three.
    const uint32_t first =
        client.send(EncodingId::PublishRequest, [](BinaryWriter& w) { w.writeInt32(0); });
    const uint32_t second =
        client.send(EncodingId::PublishRequest, [](BinaryWriter& w) { w.writeInt32(0); });
    for (ItemHandle h : items) {
        server.updateItem(h, Variant::scalar(1.0), 192);
    }
    std::vector<PublishOut> out;
    out.push_back(parsePublish(*client.response(first)));
    out.push_back(parsePublish(*client.response(second)));
    // Queues of one would let these replace any part of the first cycle still waiting.
    for (ItemHandle h : items) {
        server.updateItem(h, Variant::scalar(2.0), 192);
    }
    std::vector<uint32_t> ones;
    for (const PublishOut& o : out) {
        EXPECT_EQ(o.notifications.size(), 5u);
        for (const Notification& n : o.notifications) {
            if (*n.value.value.scalar<double>() == 1.0) {
                ones.push_back(n.clientHandle);
            }
        }
    }
    EXPECT_EQ(ones, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // The second message holds the rest of the cycle, so more is clear.
    EXPECT_FALSE(out[1].more);
}
