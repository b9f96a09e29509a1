// Names and comments of SMB directory entries come from the network: whatever they hold, an
// entry becomes at most one node with bounded texts, and a share's short name is its own name.
#include "toolbox/NetResource.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const unsigned type = data[0] % 8;
    const std::size_t split = size > 2 ? 2 + data[1] % (size - 2) : 2;
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data + 2),
                                           static_cast<qsizetype>(split - 2));
    const QString comment = QString::fromUtf8(reinterpret_cast<const char*>(data + split),
                                              static_cast<qsizetype>(size - split));
    toolbox::NetResourceRecord server;
    server.displayType = toolbox::Server;
    server.remoteName = QStringLiteral("\\\\host:4455");
    const auto entry = toolbox::smbEntryToNetEntry(server, type, name, comment);
    if (!entry) {
        return 0;
    }
    if (entry->record.remoteName.size() > toolbox::kNetTextLimit ||
        entry->record.comment.size() > toolbox::kNetTextLimit) {
        std::abort();
    }
    toolbox::NetResource node(std::shared_ptr<toolbox::NetBrowser>(), *entry);
    if (node.resourceTypeName().isEmpty() || node.shortName().contains(QLatin1Char('\\'))) {
        std::abort();
    }
    return 0;
}
