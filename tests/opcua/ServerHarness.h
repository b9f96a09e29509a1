/*
 * ServerClient stands in for one client connection to an opcua::Server without a socket. It passes
 * bytes to the server with receive, and the server hands its output back through the
 * openConnection callback. collect then splits that output into chunks: MSG bodies are joined into
 * whole responses keyed by request id, and every other chunk type is kept in other. openChannel
 * has to run before any request, and createSession before any service that needs a session.
 * response pumps the Qt event loop, so replies the server sends later from its own timers still
 * arrive.
 */
#pragma once

// Drives an opcua::Server through its socket-less connection entry point: one harness is one
// client connection with its channel and (optionally) a session.
#include "UaTestClient.h"
#include "opcua/Server.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace uatest {

// Writes the Read request body: a zero max age and the timestamps choice, then the entry count,
// then one entry per node. Each entry carries the same index range and an empty data-encoding
// name.
inline void writeReadRequest(opcua::BinaryWriter& w,
                             const std::vector<std::pair<opcua::NodeId, uint32_t>>& nodes,
                             const std::string& indexRange = {}) {
    w.writeDouble(0);
    w.writeInt32(2); // both timestamps
    w.writeInt32(static_cast<int32_t>(nodes.size()));
    for (const auto& [id, attribute] : nodes) {
        w.writeNodeId(id);
        w.writeUInt32(attribute);
        w.writeString(indexRange);
        w.writeQualifiedName({});
    }
}

// Decodes the DataValue result array that follows the response header in rest.
inline std::vector<opcua::DataValue> readValues(const Response& r) {
    opcua::BinaryReader reader(r.rest);
    return reader.readArray<opcua::DataValue>([&] { return reader.readDataValue(); });
}

class ServerClient {
public:
    // peer: the client's address, for the per-address limits.
    explicit ServerClient(opcua::Server& server, std::string peer = {}) : server_(server) {
        // Both callbacks capture this, so a ServerClient must stay at one address for as long as
        // the connection is open. Server output is appended to output_ and closing sets closed.
        id_ = server_.openConnection([this](std::string b) { output_ += b; },
                                     [this] { closed = true; }, std::move(peer));
    }
    ~ServerClient() {
        // When the server has already closed the connection, the id is not closed a second time.
        if (!closed) {
            server_.closeConnection(id_);
        }
    }

    void feed(const std::string& bytes) {
        server_.receive(id_, bytes);
        collect();
    }

    void collect() {
        // A response may arrive in several MSG chunks; bodies gather in partial_ until the chunk
        // marked 'F', then the whole body is stored under that chunk's request id. Because
        // partial_ is a single buffer, only one message is assembled at a time.
        for (auto& c : takeChunks(output_)) {
            if (c.type == "MSG") {
                partial_ += c.body;
                if (c.chunkType == 'F') {
                    responses_[c.requestId] = std::move(partial_);
                    partial_.clear();
                }
            } else {
                other.push_back(std::move(c));
            }
        }
    }

    void openChannel() {
        feed(codec.hello());
        feed(codec.open());
        // The hello and the open each produce one reply chunk (ACK, then OPN), so at least two
        // must be present, and the last one must be an OPN that the codec accepts.
        ASSERT_GE(other.size(), 2u);
        ASSERT_TRUE(codec.acceptOpen(other.back()));
    }

    uint32_t send(uint32_t encodingId, const std::function<void(opcua::BinaryWriter&)>& body) {
        // The codec writes the id it assigned to this request through the pointer, and the caller
        // uses it to find the matching response.
        uint32_t requestId = 0;
        feed(codec.request(encodingId, body, &requestId));
        return requestId;
    }

    // The response to requestId, waiting on the event loop for a late one (Publish).
    std::optional<Response> response(uint32_t requestId, int timeoutMs = 10000) {
        (void)QTest::qWaitFor(
            [&] {
                // Collecting inside the wait predicate picks up bytes the server sent after feed
                // returned, such as a delayed Publish reply.
                collect();
                // Stops waiting early once the server closes the connection, because no reply can
                // come after that.
                return responses_.count(requestId) != 0 || closed;
            },
            timeoutMs);
        auto it = responses_.find(requestId);
        if (it == responses_.end()) {
            return std::nullopt;
        }
        Response r = parseResponse(it->second);
        // Removing the entry means a second call for the same id yields nullopt.
        responses_.erase(it);
        return r;
    }

    Response call(uint32_t encodingId, const std::function<void(opcua::BinaryWriter&)>& body) {
        auto r = response(send(encodingId, body));
        // A missing response becomes a default Response, so callers fail on its fields instead of
        // dereferencing an empty optional.
        return r ? *r : Response{};
    }

    void createSession(const std::string& url = "opc.tcp://localhost:4840",
                       double timeoutMs = 60000, uint32_t maxResponseSize = 0) {
        Response created =
            call(opcua::EncodingId::CreateSessionRequest, [&](opcua::BinaryWriter& w) {
                uatest::writeCreateSessionRequest(w, url, timeoutMs, maxResponseSize);
            });
        // The session id and the authentication token follow the response header in that order.
        ASSERT_EQ(created.serviceResult, opcua::Status::Good);
        opcua::BinaryReader r(created.rest);
        sessionId = r.readNodeId();
        // Storing the token in the codec makes every later request on this channel carry it.
        codec.authenticationToken = r.readNodeId();
        ASSERT_TRUE(r.ok());
        // The session is activated straight after creation, so callers get a session that is ready
        // to use.
        ASSERT_EQ(activate().serviceResult, opcua::Status::Good);
    }

    Response activate(const opcua::ExtensionObject& identity = {}) {
        return call(opcua::EncodingId::ActivateSessionRequest, [&](opcua::BinaryWriter& w) {
            uatest::writeActivateSessionRequest(w, identity);
        });
    }

    ClientCodec codec;
    opcua::NodeId sessionId;
    bool closed = false;
    std::vector<Chunk> other; // ACK, OPN, ERR chunks

private:
    opcua::Server& server_;
    opcua::Server::ConnectionId id_ = 0;
    std::string output_;
    std::string partial_;
    std::map<uint32_t, std::string> responses_;
};

} // namespace uatest
