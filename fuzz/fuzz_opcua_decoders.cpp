// Feeds bytes to every service request decoder and to the built-in type decoders. Values that
// decode must encode again, and decoding that encoding must give the same bytes once more.
#include "opcua/BinaryReader.h"
#include "opcua/BinaryWriter.h"
#include "opcua/MessageHeaders.h"
#include "opcua/ServiceRequests.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

using namespace opcua;

namespace {

// Decodes with read; if the reader fails, the input is simply rejected. Otherwise the value is
// written, that encoding is read back, and the result is written again. The check is against the
// first encoding, not the input, because the input may carry trailing bytes or non-canonical
// forms.
template <typename Read, typename Write>
void roundTrip(std::string_view input, Read read, Write write) {
    BinaryReader r(input);
    auto value = read(r);
    if (!r.ok()) {
        return;
    }
    BinaryWriter first;
    write(first, value);
    BinaryReader again(first.data());
    auto second = read(again);
    // The second read must succeed and use up every byte, so the writer never emits bytes its own
    // reader leaves behind.
    if (!again.ok() || !again.atEnd()) {
        std::abort();
    }
    BinaryWriter w2;
    write(w2, second);
    // The check compares bytes rather than values, so the decoded types need no operator==.
    if (w2.data() != first.data()) {
        std::abort();
    }
}

// Reads a request header first, because the decoder then reads from where the header ends.
// DataChangeFilter gets this header read too. The result is thrown away: only crashes and
// out-of-bounds reads count here.
template <typename T> void decodeOnly(std::string_view input) {
    BinaryReader r(input);
    readRequestHeader(r);
    T::decode(r);
    (void)r.ok();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    // The size check above guarantees data[0] exists. That byte picks the decoder, and the decoder
    // gets every byte after it.
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    using Decoder = std::function<void(std::string_view)>;
    // Static, so the table is built once. Five round-trip entries for built-in types come first,
    // followed by 23 service decoders that only decode.
    static const Decoder decoders[] = {
        [](std::string_view in) {
            roundTrip(
                in, [](BinaryReader& r) { return r.readVariant(); },
                [](BinaryWriter& w, const Variant& v) { w.writeVariant(v); });
        },
        [](std::string_view in) {
            roundTrip(
                in, [](BinaryReader& r) { return r.readDataValue(); },
                [](BinaryWriter& w, const DataValue& v) { w.writeDataValue(v); });
        },
        [](std::string_view in) {
            roundTrip(
                in, [](BinaryReader& r) { return r.readExpandedNodeId(); },
                [](BinaryWriter& w, const ExpandedNodeId& v) { w.writeExpandedNodeId(v); });
        },
        [](std::string_view in) {
            roundTrip(
                in, [](BinaryReader& r) { return r.readDiagnosticInfo(); },
                [](BinaryWriter& w, const DiagnosticInfo& v) { w.writeDiagnosticInfo(v); });
        },
        [](std::string_view in) {
            roundTrip(
                in, [](BinaryReader& r) { return r.readExtensionObject(); },
                [](BinaryWriter& w, const ExtensionObject& v) { w.writeExtensionObject(v); });
        },
        [](std::string_view in) { decodeOnly<GetEndpointsRequest>(in); },
        [](std::string_view in) { decodeOnly<FindServersRequest>(in); },
        [](std::string_view in) { decodeOnly<CreateSessionRequest>(in); },
        [](std::string_view in) { decodeOnly<ActivateSessionRequest>(in); },
        [](std::string_view in) { decodeOnly<CloseSessionRequest>(in); },
        [](std::string_view in) { decodeOnly<CancelRequest>(in); },
        [](std::string_view in) { decodeOnly<BrowseRequest>(in); },
        [](std::string_view in) { decodeOnly<BrowseNextRequest>(in); },
        [](std::string_view in) { decodeOnly<TranslateBrowsePathsRequest>(in); },
        [](std::string_view in) { decodeOnly<NodeIdListRequest>(in); },
        [](std::string_view in) { decodeOnly<ReadRequest>(in); },
        [](std::string_view in) { decodeOnly<WriteRequest>(in); },
        [](std::string_view in) { decodeOnly<CreateSubscriptionRequest>(in); },
        [](std::string_view in) { decodeOnly<ModifySubscriptionRequest>(in); },
        [](std::string_view in) { decodeOnly<SetPublishingModeRequest>(in); },
        [](std::string_view in) { decodeOnly<IdListRequest>(in); },
        [](std::string_view in) { decodeOnly<PublishRequest>(in); },
        [](std::string_view in) { decodeOnly<RepublishRequest>(in); },
        [](std::string_view in) { decodeOnly<CreateMonitoredItemsRequest>(in); },
        [](std::string_view in) { decodeOnly<ModifyMonitoredItemsRequest>(in); },
        [](std::string_view in) { decodeOnly<SetMonitoringModeRequest>(in); },
        [](std::string_view in) { decodeOnly<DeleteMonitoredItemsRequest>(in); },
        [](std::string_view in) { decodeOnly<DataChangeFilter>(in); },
    };
    // The count comes from the table itself, so a new entry widens the range with no other change.
    // With 28 entries, a first byte of 30 gives 30 % 28 = 2, which is the ExpandedNodeId round
    // trip.
    constexpr size_t count = sizeof(decoders) / sizeof(decoders[0]);
    decoders[data[0] % count](input);
    return 0;
}
