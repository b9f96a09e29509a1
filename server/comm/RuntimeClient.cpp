#include "server/comm/RuntimeClient.h"

namespace opckvrn {

std::unique_ptr<RuntimeClient> CreaPclient() {
    return nullptr;
}

} // namespace opckvrn
