/*
 * Registers the opcua log category and renders status codes as zero-padded hex.
 */
#include "opcua/Logging.h"

namespace opcua {

Q_LOGGING_CATEGORY(lcUa, "opckvrn.opcua", QtWarningMsg)

QByteArray statusText(uint32_t code) {
    return "0x" + QByteArray::number(code, 16).rightJustified(8, '0');
}

} // namespace opcua
