/*
 * These tests drive an opcua::Server through the ServerClient harness: session checks, Read,
 * Write, Browse with continuation points, TranslateBrowsePaths, diagnostics counters and the
 * per-session response size limit. The ServerServices fixture records every write, every lookup of
 * an unknown item and every released item through the server's handlers, then opens a channel and
 * an activated session before each test. Local helpers encode Browse requests and decode Browse
 * and status-list results from a response's rest bytes. Quality mapping is also tested, and two
 * more tests use a real loopback socket to check the listening path and what happens when the
 * server is destroyed.
 */
#include "opcua/Server.h"

#include "ServerHarness.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace opcua;
using namespace uatest;

namespace {

// Decodes a StatusCode array such as the per-item results of a Write.
std::vector<StatusCode> readStatusList(const Response& r) {
    BinaryReader reader(r.rest);
    return reader.readArray<StatusCode>([&] { return reader.readStatusCode(); });
}

// Holds only the reference fields the tests check; the display name and the type definition are
// read and then dropped.
struct BrowseEntry {
    NodeId referenceType;
    bool forward;
    NodeId target;
    QualifiedName browseName;
    int32_t nodeClass;
};

struct BrowseOut {
    StatusCode status;
    ByteString continuation;
    std::vector<BrowseEntry> refs;
};

// Every field of each reference is read in order, including the ones that are thrown away, so the
// reader stays aligned for the entries that follow.
std::vector<BrowseOut> readBrowseResults(const Response& r) {
    BinaryReader reader(r.rest);
    return reader.readArray<BrowseOut>([&] {
        BrowseOut out;
        out.status = reader.readStatusCode();
        out.continuation = reader.readByteString();
        out.refs = reader.readArray<BrowseEntry>([&] {
            BrowseEntry e;
            e.referenceType = reader.readNodeId();
            e.forward = reader.readBoolean();
            // Only the NodeId part of the expanded id is kept.
            e.target = reader.readExpandedNodeId().nodeId;
            e.browseName = reader.readQualifiedName();
            reader.readLocalizedText();
            e.nodeClass = reader.readInt32();
            reader.readExpandedNodeId();
            return e;
        });
        return out;
    });
}

void writeBrowse(BinaryWriter& w, const NodeId& node, uint32_t maxRefs, int32_t direction = 0,
                 const NodeId& refType = NodeId(0, Ns0::HierarchicalReferences)) {
    // The view description is null: a null view id, a null timestamp and version 0.
    w.writeNodeId({});
    w.writeDateTime({});
    w.writeUInt32(0);
    // maxRefs caps the references returned per node; the tests pass 0 to ask for no limit.
    w.writeUInt32(maxRefs);
    w.writeInt32(1);
    w.writeNodeId(node);
    // The direction is 0 for forward references or 1 for inverse ones, as the inverse browse
    // further down uses.
    w.writeInt32(direction);
    w.writeNodeId(refType);
    w.writeBoolean(true);
    w.writeUInt32(0);
    // A node class mask of 0 selects every node class, and a result mask of 63 sets the six low
    // bits, which asks for all of the fields readBrowseResults decodes.
    w.writeUInt32(63);
}

// Linear search by target NodeId; the order of the references does not matter.
bool hasTarget(const BrowseOut& b, const NodeId& id) {
    for (const auto& e : b.refs) {
        if (e.target == id) {
            return true;
        }
    }
    return false;
}

struct ServerServices : ::testing::Test {
    // server is declared before client, so client is built after it and destroyed before it; the
    // client's destructor calls closeConnection on a server that still exists.
    Server server;
    ServerClient client{server};
    std::vector<std::pair<ItemHandle, Variant>> writes;
    std::vector<std::string> asked;
    std::vector<ItemHandle> released;

    void SetUp() override {
        // The handlers are installed before the session is created, so any callback that fires
        // during a test is recorded.
        server.setWriteHandler(
            [this](ItemHandle h, const Variant& v) { writes.emplace_back(h, v); });
        server.setItemAskedHandler([this](const std::string& path, const std::string& name) {
            asked.push_back(path + "|" + name);
        });
        server.setItemReleasedHandler([this](ItemHandle h) { released.push_back(h); });
        client.openChannel();
        client.createSession();
    }

    std::vector<DataValue> read(const std::vector<std::pair<NodeId, uint32_t>>& nodes,
                                const std::string& indexRange = {}) {
        Response r = client.call(EncodingId::ReadRequest,
                                 [&](BinaryWriter& w) { writeReadRequest(w, nodes, indexRange); });
        // Every Read issued through this helper is expected to succeed at the service level;
        // per-item failures show up in each DataValue's status.
        EXPECT_EQ(r.serviceResult, Status::Good);
        return readValues(r);
    }

    StatusCode write(const NodeId& id, const Variant& value) {
        Response r = client.call(EncodingId::WriteRequest, [&](BinaryWriter& w) {
            // One WriteValue with the Value attribute and a null index range.
            w.writeInt32(1);
            w.writeNodeId(id);
            w.writeUInt32(AttributeId::Value);
            w.writeNullString();
            w.writeDataValue(DataValue(value));
        });
        auto results = readStatusList(r);
        // When the results array does not hold exactly one entry, as with a service-level fault,
        // the service result is returned instead.
        return results.size() == 1 ? results[0] : r.serviceResult;
    }
};

} // namespace

TEST_F(ServerServices, SessionServicesAndChecks) {
    // The fixture's activated session counts as one connected client.
    EXPECT_EQ(server.connectedClientCount(), 1);
    // GetEndpoints with an endpoint URL and empty locale and profile arrays; one endpoint comes
    // back, echoing that URL.
    Response endpoints = client.call(EncodingId::GetEndpointsRequest, [](BinaryWriter& w) {
        w.writeString("opc.tcp://MyHost:4841/path");
        w.writeInt32(0);
        w.writeInt32(0);
    });
    ASSERT_EQ(endpoints.typeId, NodeId(0, EncodingId::GetEndpointsResponse));
    BinaryReader r(endpoints.rest);
    EXPECT_EQ(r.readInt32(), 1);
    EXPECT_EQ(r.readString(), "opc.tcp://MyHost:4841/path");

    EXPECT_EQ(client.call(9999, nullptr).serviceResult, Status::BadServiceUnsupported);
    EXPECT_EQ(client.call(712, nullptr).serviceResult, Status::BadServiceUnsupported);

    // A second client on its own channel: no session token, then not activated.
    ServerClient other(server);
    // This second harness gets a channel but no session, so its token is still the default one.
    other.openChannel();
    EXPECT_EQ(other
                  .call(EncodingId::ReadRequest,
                        [](BinaryWriter& w) {
                            writeReadRequest(w, {{NodeId(0, Ns0::ServerStatusState), 13}});
                        })
                  .serviceResult,
              Status::BadSessionIdInvalid);
    // Someone else's session token on this channel is refused.
    other.codec.authenticationToken = client.codec.authenticationToken;
    EXPECT_EQ(other
                  .call(EncodingId::ReadRequest,
                        [](BinaryWriter& w) {
                            writeReadRequest(w, {{NodeId(0, Ns0::ServerStatusState), 13}});
                        })
                  .serviceResult,
              Status::BadSecureChannelIdInvalid);
    // ...until it re-activates the session there (reconnection after a lost channel).
    EXPECT_EQ(other.activate().serviceResult, Status::Good);
    EXPECT_EQ(other
                  .call(EncodingId::ReadRequest,
                        [](BinaryWriter& w) {
                            writeReadRequest(w, {{NodeId(0, Ns0::ServerStatusState), 13}});
                        })
                  .serviceResult,
              Status::Good);
    // A user-name identity is not offered.
    ExtensionObject userName{NodeId(0, EncodingId::UserNameIdentityToken),
                             ExtensionObject::Encoding::Binary, std::string(12, '\0')};
    // Refusing this identity leaves the session that other activated just before still usable,
    // since CloseSession below succeeds.
    EXPECT_EQ(other.activate(userName).serviceResult, Status::BadIdentityTokenInvalid);

    EXPECT_EQ(
        other.call(EncodingId::CloseSessionRequest, [](BinaryWriter& w) { w.writeBoolean(true); })
            .serviceResult,
        Status::Good);
    // Both harnesses used the one session that other just closed, so no connected client remains
    // counted.
    EXPECT_EQ(server.connectedClientCount(), 0);
}

TEST_F(ServerServices, ReadsAttributesOfStandardNodesAndItems) {
    // Quality 192 maps to Good and 8 to BadNotConnected, as the MapsDaQualities cases show;
    // values[2] and values[5] carry those statuses.
    ItemHandle temp =
        server.createItem("Dev1.Temp", Variant::scalar<int16_t>(21), 192, ItemAccess::ReadWrite);
    ItemHandle arr = server.createItem("Dev1.Arr", Variant::array(std::vector<float>{1, 2, 3, 4}),
                                       8, ItemAccess::ReadOnly);
    ASSERT_NE(temp, 0);
    ASSERT_NE(arr, 0);
    // Eleven reads in one request; the results come back in the same order as the request.
    auto values = read({{NodeId(0, Ns0::NamespaceArray), AttributeId::Value},
                        {NodeId(0, Ns0::ServerStatusState), AttributeId::Value},
                        {NodeId(2, "Dev1.Temp"), AttributeId::Value},
                        {NodeId(2, "Dev1.Temp"), AttributeId::DataType},
                        {NodeId(2, "Dev1.Temp"), AttributeId::AccessLevel},
                        {NodeId(2, "Dev1.Arr"), AttributeId::Value},
                        {NodeId(2, "Dev1.Arr"), AttributeId::ValueRank},
                        {NodeId(2, "Dev1"), AttributeId::Value},
                        {NodeId(2, "Nope"), AttributeId::Value},
                        {NodeId(0, Ns0::ServerStatus), AttributeId::Value},
                        {NodeId(0, Ns0::Int16), AttributeId::BrowseName}});
    ASSERT_EQ(values.size(), 11u);
    ASSERT_NE(values[0].value.array<std::string>(), nullptr);
    EXPECT_EQ(values[0].value.array<std::string>()->at(0), "http://opcfoundation.org/UA/");
    // The namespace array holds three entries, starting with the standard OPC UA namespace.
    EXPECT_EQ(values[0].value.array<std::string>()->size(), 3u);
    EXPECT_EQ(*values[1].value.scalar<int32_t>(), 0);
    EXPECT_EQ(*values[2].value.scalar<int16_t>(), 21);
    EXPECT_EQ(values[2].status, Status::Good);
    EXPECT_NE(values[2].sourceTimestamp.ticks, 0);
    EXPECT_NE(values[2].serverTimestamp.ticks, 0);
    EXPECT_EQ(*values[3].value.scalar<NodeId>(), NodeId(0, Ns0::Int16));
    // An AccessLevel of 3 combines the read bit and the write bit for a ReadWrite item.
    EXPECT_EQ(*values[4].value.scalar<uint8_t>(), 3);
    EXPECT_EQ(values[5].status, Status::BadNotConnected); // value travels with a bad quality
    EXPECT_EQ(values[5].value.array<float>()->size(), 4u);
    // A ValueRank of 1 marks a one-dimensional array.
    EXPECT_EQ(*values[6].value.scalar<int32_t>(), 1);
    EXPECT_EQ(values[7].status, Status::BadAttributeIdInvalid); // a folder has no value
    EXPECT_EQ(values[8].status, Status::BadNodeIdUnknown);
    ASSERT_NE(values[9].value.scalar<ExtensionObject>(), nullptr);
    EXPECT_EQ(values[9].value.scalar<ExtensionObject>()->typeId,
              NodeId(0, EncodingId::ServerStatusDataType));
    EXPECT_EQ(values[10].value.scalar<QualifiedName>()->name, "Int16");
    // Only Nope reaches the asked handler, with an empty path because its id has no dot; Dev1
    // exists as a folder, so it is never asked for.
    EXPECT_EQ(asked, std::vector<std::string>{"|Nope"});

    // The index range "1:2" is inclusive, so elements 1 and 2 of {1,2,3,4} give {2,3}; "9" lies
    // past the fourth element, and "2:1" is reversed.
    auto slice = read({{NodeId(2, "Dev1.Arr"), AttributeId::Value}}, "1:2");
    EXPECT_EQ(*slice[0].value.array<float>(), (std::vector<float>{2, 3}));
    EXPECT_EQ(read({{NodeId(2, "Dev1.Arr"), AttributeId::Value}}, "9")[0].status,
              Status::BadIndexRangeNoData);
    EXPECT_EQ(read({{NodeId(2, "Dev1.Arr"), AttributeId::Value}}, "2:1")[0].status,
              Status::BadIndexRangeInvalid);
}

TEST_F(ServerServices, AskedItemCreatedInsideTheCallbackIsRead) {
    // The handler creates the missing item during the callback, and the same Read then returns
    // that item's value instead of BadNodeIdUnknown.
    server.setItemAskedHandler([this](const std::string& path, const std::string& name) {
        asked.push_back(path + "|" + name);
        server.createItem(path + "." + name, Variant::scalar(2.5), 192, ItemAccess::ReadOnly);
    });
    auto values = read({{NodeId(2, "A.B.C"), AttributeId::Value}});
    // The id "A.B.C" is split at its last dot into the path "A.B" and the name "C".
    EXPECT_EQ(asked, std::vector<std::string>{"A.B|C"});
    EXPECT_EQ(*values[0].value.scalar<double>(), 2.5);
}

TEST_F(ServerServices, WritesAreCheckedAndHandedToTheProgram) {
    ItemHandle rw =
        server.createItem("W.Int16", Variant::scalar<int16_t>(0), 192, ItemAccess::ReadWrite);
    ItemHandle ro =
        server.createItem("W.Ro", Variant::scalar<int32_t>(0), 192, ItemAccess::ReadOnly);
    ItemHandle text = server.createItem("W.Text", Variant::string(""), 192, ItemAccess::ReadWrite);
    (void)ro;
    struct Case {
        NodeId node;
        Variant value;
        StatusCode expected;
    };
    // An int32 300 fits in int16 and is converted, while 70000.0 does not fit. 1.5 has a
    // fractional part, a string is never parsed, and an array cannot go to a scalar item. A
    // standard namespace-0 node cannot be written.
    const Case cases[] = {
        {NodeId(2, "W.Int16"), Variant::scalar<int32_t>(300), Status::Good},
        {NodeId(2, "W.Int16"), Variant::scalar(70000.0), Status::BadOutOfRange},
        {NodeId(2, "W.Int16"), Variant::scalar(1.5), Status::BadTypeMismatch},
        {NodeId(2, "W.Int16"), Variant::string("1"), Status::BadTypeMismatch},
        {NodeId(2, "W.Int16"), Variant::array(std::vector<int16_t>{1}), Status::BadTypeMismatch},
        {NodeId(2, "W.Ro"), Variant::scalar<int32_t>(1), Status::BadNotWritable},
        {NodeId(2, "W.Text"), Variant::string("hello"), Status::Good},
        {NodeId(0, Ns0::ServiceLevel), Variant::scalar<uint8_t>(1), Status::BadNotWritable},
        {NodeId(2, "W.Missing"), Variant::scalar<int32_t>(1), Status::BadNodeIdUnknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(write(c.node, c.value), c.expected) << c.node.toString();
    }
    // Only the two writes that returned Good reach the write handler.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].first, rw);
    EXPECT_EQ(writes[0].second, Variant::scalar<int16_t>(300)); // converted to the item type
    EXPECT_EQ(writes[1].first, text);
    // The server does not store written values itself.
    EXPECT_EQ(*read({{NodeId(2, "W.Int16"), AttributeId::Value}})[0].value.scalar<int16_t>(), 0);
}

TEST_F(ServerServices, BrowsesFoldersWithContinuationPoints) {
    // Dotted names create folder nodes (Dev1, Dev2, Dev2.Sub) above the items; Solo sits directly
    // under Objects.
    for (const char* name : {"Dev1.A", "Dev1.B", "Dev1.C", "Solo", "Dev2.Sub.X"}) {
        ASSERT_NE(server.createItem(name, Variant::scalar(true), 192, ItemAccess::ReadOnly), 0);
    }
    Response objects = client.call(EncodingId::BrowseRequest, [](BinaryWriter& w) {
        writeBrowse(w, NodeId(0, Ns0::ObjectsFolder), 0);
    });
    auto results = readBrowseResults(objects);
    ASSERT_EQ(results.size(), 1u);
    for (const auto& id :
         {NodeId(0, Ns0::Server), NodeId(2, "Dev1"), NodeId(2, "Solo"), NodeId(2, "Dev2")}) {
        EXPECT_TRUE(hasTarget(results[0], id)) << id.toString();
    }

    Response first = client.call(EncodingId::BrowseRequest,
                                 [](BinaryWriter& w) { writeBrowse(w, NodeId(2, "Dev1"), 2); });
    auto page1 = readBrowseResults(first).at(0);
    EXPECT_EQ(page1.refs.size(), 2u);
    ASSERT_FALSE(page1.continuation.isNull);
    EXPECT_EQ(page1.refs[0].browseName, (QualifiedName{2, "A"}));
    // Node class 2 is Variable, so the items are variables rather than folders.
    EXPECT_EQ(page1.refs[0].nodeClass, 2);
    // The BrowseNext body is the release flag followed by an array holding one continuation point.
    auto browseNext = [&](bool release, const ByteString& cp) {
        return readBrowseResults(client.call(EncodingId::BrowseNextRequest,
                                             [&](BinaryWriter& w) {
                                                 w.writeBoolean(release);
                                                 w.writeInt32(1);
                                                 w.writeByteString(cp);
                                             }))
            .at(0);
    };
    auto page2 = browseNext(false, page1.continuation);
    EXPECT_EQ(page2.status, Status::Good);
    ASSERT_EQ(page2.refs.size(), 1u);
    EXPECT_EQ(page2.refs[0].target, NodeId(2, "Dev1.C"));
    // A continuation point can be used only once; using the same one again after it returned its
    // page is refused.
    EXPECT_EQ(browseNext(false, page1.continuation).status, Status::BadContinuationPointInvalid);

    // Inverse browsing finds the parent folder.
    Response inverse = client.call(EncodingId::BrowseRequest, [](BinaryWriter& w) {
        // Direction 1 browses inverse references, so the item's parent folder shows up among the
        // targets.
        writeBrowse(w, NodeId(2, "Dev2.Sub.X"), 0, 1);
    });
    EXPECT_TRUE(hasTarget(readBrowseResults(inverse).at(0), NodeId(2, "Dev2.Sub")));

    // Removing the last item of a folder drops the empty folders above it.
    server.removeItem(5);
    auto values = read({{NodeId(2, "Dev2.Sub"), AttributeId::NodeId},
                        {NodeId(2, "Dev2"), AttributeId::NodeId},
                        {NodeId(2, "Dev1"), AttributeId::NodeId}});
    EXPECT_EQ(values[0].status, Status::BadNodeIdUnknown);
    EXPECT_EQ(values[1].status, Status::BadNodeIdUnknown);
    EXPECT_EQ(values[2].status, Status::Good);
}

// Every page of a continued Browse keeps the limit the client asked for in the Browse.
TEST_F(ServerServices, BrowseNextPagesKeepTheBrowseLimit) {
    // Eleven items read with a limit of 3 should split into pages of 3, 3, 3 and 2.
    for (int i = 0; i < 11; ++i) {
        ASSERT_NE(server.createItem("Big.I" + std::to_string(i), Variant::scalar(true), 192,
                                    ItemAccess::ReadOnly),
                  0);
    }
    auto page = readBrowseResults(client.call(EncodingId::BrowseRequest, [](BinaryWriter& w) {
                    writeBrowse(w, NodeId(2, "Big"), 3);
                })).at(0);
    std::vector<size_t> sizes{page.refs.size()};
    // The ten-page cap stops the loop if a continuation point never comes back null.
    while (!page.continuation.isNull && sizes.size() < 10) {
        page = readBrowseResults(client.call(EncodingId::BrowseNextRequest, [&](BinaryWriter& w) {
                   w.writeBoolean(false);
                   w.writeInt32(1);
                   w.writeByteString(page.continuation);
               })).at(0);
        EXPECT_EQ(page.status, Status::Good);
        sizes.push_back(page.refs.size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{3, 3, 3, 2}));
}

// Refused identities and requests without a valid session count as refusals for security.
TEST_F(ServerServices, DiagnosticsSummaryCountsRefusals) {
    const ExtensionObject userName{NodeId(0, EncodingId::UserNameIdentityToken),
                                   ExtensionObject::Encoding::Binary, std::string(16, '\0')};
    // The refused identity on the fixture's session and the stranger's Read without a session are
    // the two refused requests counted below.
    EXPECT_EQ(client.activate(userName).serviceResult, Status::BadIdentityTokenInvalid);
    ServerClient stranger{server};
    stranger.openChannel();
    EXPECT_EQ(
        stranger
            .call(EncodingId::ReadRequest,
                  [](BinaryWriter& w) {
                      writeReadRequest(w, {{NodeId(0, Ns0::ServerStatus), AttributeId::Value}});
                  })
            .serviceResult,
        Status::BadSessionIdInvalid);

    // The current session count stays 1 because the refused activation does not drop the session
    // from SetUp.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {Ns0::SummaryCurrentSessionCount, 1},   {Ns0::SummaryCumulatedSessionCount, 1},
        {Ns0::SummaryRejectedSessionCount, 1},  {Ns0::SummarySecurityRejectedSessionCount, 1},
        {Ns0::SummaryRejectedRequestsCount, 2}, {Ns0::SummarySecurityRejectedRequestsCount, 1},
        {Ns0::SummarySessionTimeoutCount, 0},
    };
    std::vector<std::pair<NodeId, uint32_t>> nodes;
    for (const auto& [id, count] : expected) {
        nodes.emplace_back(NodeId(0, id), AttributeId::Value);
    }
    auto values = read(nodes);
    ASSERT_EQ(values.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // scalar returns nullptr when the value is not a UInt32, so the assert stops before the
        // dereference.
        const uint32_t* value = values[i].value.scalar<uint32_t>();
        ASSERT_NE(value, nullptr) << expected[i].first;
        EXPECT_EQ(*value, expected[i].second) << expected[i].first;
    }
}

TEST_F(ServerServices, TranslatesBrowsePaths) {
    server.createItem("Dev1.Temp", Variant::scalar(1.0), 192, ItemAccess::ReadOnly);
    auto translate = [&](std::vector<std::string> names) {
        // One browse path starting at Objects; each element follows hierarchical references
        // forward with subtypes included.
        Response r = client.call(EncodingId::TranslateBrowsePathsRequest, [&](BinaryWriter& w) {
            w.writeInt32(1);
            w.writeNodeId(NodeId(0, Ns0::ObjectsFolder));
            w.writeInt32(static_cast<int32_t>(names.size()));
            for (const auto& n : names) {
                w.writeNodeId(NodeId(0, Ns0::HierarchicalReferences));
                w.writeBoolean(false);
                w.writeBoolean(true);
                // The standard Server node's name is in namespace 0, while item and folder names
                // are in namespace 2.
                w.writeQualifiedName({static_cast<uint16_t>(n == "Server" ? 0 : 2), n});
            }
        });
        BinaryReader reader(r.rest);
        // The count of the results array is skipped, since the request held exactly one path.
        reader.readInt32();
        StatusCode status = reader.readStatusCode();
        auto targets = reader.readArray<NodeId>([&] {
            NodeId id = reader.readExpandedNodeId().nodeId;
            // Each target's remaining path index is read and discarded.
            reader.readUInt32();
            return id;
        });
        return std::make_pair(status, targets);
    };
    auto found = translate({"Dev1", "Temp"});
    EXPECT_EQ(found.first, Status::Good);
    EXPECT_EQ(found.second, std::vector<NodeId>{NodeId(2, "Dev1.Temp")});
    EXPECT_EQ(translate({"Server"}).second, std::vector<NodeId>{NodeId(0, Ns0::Server)});
    EXPECT_EQ(translate({"Dev1", "Nope"}).first, Status::BadNoMatch);
    // An empty relative path is refused as having nothing to translate.
    EXPECT_EQ(translate({}).first, Status::BadNothingToDo);
}

TEST(ServerLimits, ResponseAboveTheSessionLimitBecomesAFault) {
    Server server;
    ServerClient client(server);
    client.openChannel();
    // The session is created with a 300-byte limit on response size.
    client.createSession("opc.tcp://localhost:4840", 60000, 300);
    auto readNamespaces = [&](size_t n) {
        std::vector<std::pair<NodeId, uint32_t>> nodes(n, {NodeId(0, Ns0::NamespaceArray), 13});
        return client.call(EncodingId::ReadRequest,
                           [&](BinaryWriter& w) { writeReadRequest(w, nodes); });
    };
    EXPECT_EQ(readNamespaces(1).serviceResult, Status::Good);
    // Ten copies of the three-string namespace array exceed 300 bytes, since the first string
    // alone is 28 characters, so the whole response becomes a BadResponseTooLarge fault.
    EXPECT_EQ(readNamespaces(10).serviceResult, Status::BadResponseTooLarge);
}

TEST(ServerQuality, MapsDaQualities) {
    struct Case {
        int quality;
        StatusCode expected;
    };
    // Beyond the plain 192, 64 and 0, the cases cover sub-status values and bytes whose top two
    // bits are 11, 01 or 10, which map to Good, Uncertain and Bad.
    for (auto c :
         {Case{192, Status::Good}, Case{64, Status::Uncertain}, Case{20, Status::BadOutOfService},
          Case{0, Status::Bad}, Case{8, Status::BadNotConnected},
          Case{24, Status::BadNoCommunication}, Case{0xC1, Status::Good | 0x0500},
          Case{0xF0, Status::Good}, Case{0x7C, Status::Uncertain}, Case{0x9C, Status::Bad}}) {
        EXPECT_EQ(Server::statusFromQuality(c.quality), c.expected) << c.quality;
    }
}

TEST(ServerSocket, AnswersHelloAndGetEndpointsOverLoopback) {
    ServerConfig config;
    config.bindAddress = "127.0.0.1";
    // Port 0 lets the system pick a free port, and server.port() then reports the one that was
    // bound.
    config.port = 0;
    Server server(config);
    ASSERT_TRUE(server.listen()) << server.errorString();
    ASSERT_NE(server.port(), 0);

    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", server.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QTcpSocket::ConnectedState; }));
    std::string received;
    // Bytes are gathered from readyRead, and waitChunks takes whole chunks out of received until
    // at least n have arrived.
    QObject::connect(&socket, &QTcpSocket::readyRead,
                     [&] { received += socket.readAll().toStdString(); });
    ClientCodec codec;
    std::string url = "opc.tcp://127.0.0.1:" + std::to_string(server.port());
    std::string hello = helloChunk(65535, 65535, url);
    socket.write(hello.data(), static_cast<qint64>(hello.size()));
    std::vector<Chunk> chunks;
    auto waitChunks = [&](size_t n) {
        return QTest::qWaitFor([&] {
            auto more = takeChunks(received);
            chunks.insert(chunks.end(), more.begin(), more.end());
            return chunks.size() >= n;
        });
    };
    ASSERT_TRUE(waitChunks(1));
    EXPECT_EQ(chunks[0].type, "ACK");
    std::string open = codec.open();
    socket.write(open.data(), static_cast<qint64>(open.size()));
    ASSERT_TRUE(waitChunks(2));
    ASSERT_TRUE(codec.acceptOpen(chunks[1]));
    std::string request = codec.request(EncodingId::GetEndpointsRequest, [&](BinaryWriter& w) {
        w.writeNullString();
        w.writeInt32(0);
        w.writeInt32(0);
    });
    socket.write(request.data(), static_cast<qint64>(request.size()));
    // The GetEndpoints reply is the third chunk, after the ACK and the OPN.
    ASSERT_TRUE(waitChunks(3));
    Response r = parseResponse(chunks[2].body);
    EXPECT_EQ(r.typeId, NodeId(0, EncodingId::GetEndpointsResponse));
    BinaryReader reader(r.rest);
    EXPECT_EQ(reader.readInt32(), 1);
    EXPECT_EQ(reader.readString(), url); // the HEL URL when the request names none
    std::string close = codec.close();
    socket.write(close.data(), static_cast<qint64>(close.size()));
    // After the close message, the server drops the socket.
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QTcpSocket::UnconnectedState; }));
}

TEST(ServerSocket, ServerGoesAwayWithClientsConnected) {
    ServerConfig config;
    config.bindAddress = "127.0.0.1";
    config.port = 0;
    auto server = std::make_unique<Server>(config);
    ASSERT_TRUE(server->listen());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", server->port());
    std::string hello = helloChunk();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QTcpSocket::ConnectedState; }));
    socket.write(hello.data(), static_cast<qint64>(hello.size()));
    // Waiting for the ACK bytes makes sure the server has taken the connection before it is
    // destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }));
    // Destroying the server while a client is connected closes that client's socket.
    server.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QTcpSocket::UnconnectedState; }));
}
