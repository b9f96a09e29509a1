/*
 * Handles three toolkit callbacks about client items. Each looks up the tag by handle or by item
 * ID and ignores unknown ones; only onClientWrite logs that case. A write to a tag of the server
 * group updates the tag at once. Any other write is converted to the form the device expects and
 * put in the shared write queue, keyed by device address and variable, for a later write pass.
 * Item requests and releases switch a tag's updates and linkActive on and off and refresh its row
 * in the view.
 */
#include "server/core/ClientNotifications.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/ServerState.h"
#include "server/core/TagServer.h"

#include <cmath>

namespace opckvrn {

namespace {

void logError(const QString& description) {
    // Messages through this helper carry the number 91 and the error category.
    writeEventLog(QStringLiteral("91 - ") + description, kLogError);
}

} // namespace

void onClientWrite(std::int32_t handle, const Variant& value) {
    ServerState& state = currentState();
    const TagPtr tag = state.allTags().itemByHandle(handle);
    if (!tag) {
        logError(QStringLiteral("Variabile oggetto o variabile del blocco With non impostata"));
        return;
    }
    if (tag->group == kGroupServer) {
        tag->update(value, kQualityGood);
        refreshView(tag->ID(), QString());
        return;
    }
    Variant queued = value;
    // An ISAfloat goes to the device as the integer that holds the float's bit pattern; a value
    // with no float form is logged and queued unchanged.
    if (tag->dataType == TypeCode::ISAfloat) {
        if (const std::optional<float> single = value.toR4()) {
            queued = Variant(toolbox::floatBitsToInt(*single));
        } else {
            writeEventLog(QStringLiteral("13 - Tipo non corrispondente"), kLogError);
        }
    }
    if (tag->dataType == TypeCode::Bool && tag->deviceVariable.left(6) == QLatin1String("Z0HREG")) {
        // True is -1, so 255 x value is -255 or 0.
        if (const std::optional<double> number = value.toDouble()) {
            // fabs turns a true (-1) into 255. A whole result up to 32767 is queued as I2, and
            // anything else (0.5 gives 127.5) is queued as a double.
            const double scaled = std::fabs(255.0 * *number);
            queued = scaled <= 32767.0 && scaled == std::floor(scaled)
                         ? Variant(static_cast<std::int16_t>(scaled))
                         : Variant(scaled);
        } else {
            writeEventLog(QStringLiteral("13 - Tipo non corrispondente"), kLogError);
        }
    }
    const QString key = tag->deviceAddress + tag->deviceVariable;
    // A later write to the same variable replaces the value (the failed add is logged).
    QueuedWritePtr write = state.writeQueue.add(QueuedWrite{
        .key = key,
        .address = tag->deviceAddress,
        .variable = tag->deviceVariable,
        .value = queued,
    });
    // add fails when the key is already queued; the queued write then takes the new value, so only
    // the latest one reaches the device.
    if (!write) {
        write = state.writeQueue.find(key);
        if (write) {
            write->value = queued;
        }
    }
    // Array writes also record the upper bound (0 for a value that is no array) and the tag's type
    // code.
    if (write && isArrayType(tag->dataType)) {
        write->arrayUpperBound =
            static_cast<std::int16_t>(queued.isArray() ? queued.upperBound() : 0);
        write->arrayType = static_cast<std::int16_t>(tag->dataType);
    }
}

void onUnknownItem(const QByteArray& path, const QByteArray& name) {
    const QString pathText = textOfBytes(path);
    const QString nameText = textOfBytes(name);
    // The item ID is path.name, or the bare name when the path is empty: path "Dev" and name "T1"
    // give "Dev.T1".
    const QString id = pathText.isEmpty() ? nameText : pathText + QLatin1Char('.') + nameText;
    const TagPtr tag = allTags().item(id);
    if (!tag) {
        return;
    }
    // Order: updates resume first, then the stored value and quality are pushed again and the link
    // is marked active.
    tag->resumeUpdates();
    tag->update(tag->value, tag->quality);
    tag->linkActive = true;
    refreshView(tag->ID(), QString());
}

void onItemRemoved(std::int32_t handle) {
    ServerState& state = currentState();
    const TagPtr tag = state.allTags().itemByHandle(handle);
    if (!tag) {
        return;
    }
    // The last value is pushed before updates are suspended at the end; the view is not refreshed
    // during the final close.
    tag->update(tag->value, tag->quality);
    tag->linkActive = false;
    if (!state.closing) {
        refreshView(tag->ID(), QStringLiteral("v"));
    }
    tag->suspendUpdates();
}

} // namespace opckvrn
