// Arbitrary request targets against the simulator's protocol logic; each input runs on a fresh
// device so that a crash reproduces from its input alone. Inputs may hold several targets, one
// a line, so that writes are followed by reads.
#include "server/comm/DeviceAnswer.h"
#include "tools/kvrnsim/SimulatedDevice.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr char kCatalogue[] = "Variables=6\n"
                              "Variable0=B\nDataLength0=1\nDataType0=Bit\n"
                              "Variable1=S\nDataLength1=2\nDataType1=Signed\n"
                              "Variable2=F\nDataLength2=4\nDataType2=ISaFLOAT\n"
                              "Variable3=W\nDataLength3=10\nDataType3=ArrayInt\n"
                              "Variable4=L\nDataLength4=9\nDataType4=ArrayLong\n"
                              "Variable5=R\nDataLength5=8\nDataType5=ArrayFloat\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<kvrnsim::CatalogueEntry> entries =
        *kvrnsim::parseCatalogue(kCatalogue, nullptr);
    kvrnsim::SimulatedDevice device(entries, {true, 7, {"F"}, {"S"}});
    QByteArrayView input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray body;
    qint64 now = 0;
    while (!input.isEmpty()) {
        const qsizetype end = input.indexOf('\n');
        const QByteArrayView target = end < 0 ? input : input.first(end);
        input = end < 0 ? QByteArrayView() : input.sliced(end + 1);
        const int status = device.handle(target, now += 13, body);
        if (status != 200 && status != 400 && status != 404 &&
            status != kvrnsim::SimulatedDevice::kNoAnswer) {
            std::abort();
        }
        if (status == 200) {
            // The server's parsers read whatever the simulator said.
            comm::parseSimpleAnswer(body, {"B", "S", "F", "W"});
            comm::parseArrayAnswer(body, "W", 31, 4);
        }
    }
    return 0;
}
