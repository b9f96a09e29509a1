/*
 * Supplies the runtime client factory, which here yields no client.
 */
#include "server/comm/RuntimeClient.h"

namespace opckvrn {

std::unique_ptr<RuntimeClient> createRuntimeClient() {
    return nullptr;
}

} // namespace opckvrn
