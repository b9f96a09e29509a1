// Feeds arbitrary bytes to a server connection after HEL, OPN, CreateSession and
// ActivateSession. The first input byte picks the mode: raw bytes straight into the connection
// (framing, chunk assembly, secure channel), or service requests, each made of a length
// prefix, an encoding id and a body, sent in valid MSG chunks with the session's token so that
// every service decoder and handler is reached.
#include "opcua/Server.h"
#include "tests/opcua/UaTestClient.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace opcua;

namespace {

void run(Server& server, Server::ConnectionId id, std::string& out, const bool& closed,
         const uint8_t* data, size_t size) {
    uatest::ClientCodec codec;
    server.receive(id, codec.hello());
    server.receive(id, codec.open());
    auto chunks = uatest::takeChunks(out);
    out.clear();
    if (chunks.empty() || !codec.acceptOpen(chunks.back())) {
        return;
    }
    server.receive(id, codec.request(EncodingId::CreateSessionRequest, [](BinaryWriter& w) {
        w.writeNullString();
        w.writeNullString();
        w.writeLocalizedText({});
        w.writeInt32(1);
        for (int i = 0; i < 2; ++i) {
            w.writeNullString();
        }
        w.writeInt32(0);
        for (int i = 0; i < 3; ++i) {
            w.writeNullString();
        }
        w.writeByteString({});
        w.writeByteString({});
        w.writeDouble(60000);
        w.writeUInt32(0);
    }));
    auto messages = uatest::joinMessages(uatest::takeChunks(out));
    out.clear();
    if (messages.empty()) {
        return;
    }
    auto created = uatest::parseResponse(messages.back().second);
    BinaryReader r(created.rest);
    r.readNodeId();
    codec.authenticationToken = r.readNodeId();
    server.receive(id, codec.request(EncodingId::ActivateSessionRequest, [](BinaryWriter& w) {
        w.writeNullString();
        w.writeByteString({});
        w.writeInt32(0);
        w.writeInt32(0);
        w.writeExtensionObject({});
        w.writeNullString();
        w.writeByteString({});
    }));
    out.clear();

    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        server.receive(id, input);
        return;
    }
    // [UInt16 length][UInt16 encoding id][body] repeated.
    while (input.size() >= 4 && !closed) {
        size_t length = static_cast<uint8_t>(input[0]) | static_cast<uint8_t>(input[1]) << 8;
        uint32_t encodingId = static_cast<uint8_t>(input[2]) | static_cast<uint8_t>(input[3]) << 8;
        input.remove_prefix(4);
        std::string body(input.substr(0, length));
        input.remove_prefix(std::min(length, input.size()));
        server.receive(id, codec.request(encodingId, [&](BinaryWriter& w) { w.writeRaw(body); }));
        out.clear();
    }
}

} // namespace

// One server for all inputs (building it per input would dominate the run time); every input
// ends with a disconnect of all clients and the removal of items it made appear, so each input
// meets the same two items and no sessions.
Server* gServer = nullptr;
std::vector<ItemHandle> gAskedItems;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    static Server server;
    server.createItem("Dev.Temp", Variant::scalar(1.0), 192, ItemAccess::ReadWrite);
    server.createItem("Dev.Arr", Variant::array(std::vector<int16_t>{1, 2, 3}), 192,
                      ItemAccess::ReadOnly);
    server.setItemAskedHandler([](const std::string& path, const std::string& name) {
        ItemHandle h = gServer->createItem(path + "." + name, Variant::scalar<int32_t>(0), 192,
                                           ItemAccess::ReadWrite);
        if (h != 0) {
            gAskedItems.push_back(h);
        }
    });
    gServer = &server;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Server& server = *gServer;
    std::string out;
    bool closed = false;
    auto id = server.openConnection([&](std::string b) { out += b; }, [&] { closed = true; });
    run(server, id, out, closed, data, size);
    if (!closed) {
        server.closeConnection(id);
    }
    server.requestDisconnect();
    for (ItemHandle h : gAskedItems) {
        server.removeItem(h);
    }
    gAskedItems.clear();
    // Timers released with deleteLater go now, not at exit.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
