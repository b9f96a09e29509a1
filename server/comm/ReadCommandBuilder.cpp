/*
 * Rebuilds the read commands from the tag table. Existing commands are removed and the PPP
 * variables are created. One pass over the tags then groups them by device address, in order of
 * first appearance, and per device into groups 1 to 3, split into simple and array lists. Simple
 * lists become packets of up to the configured packet size. Each array tag becomes a command of
 * its own, with the word count its elements need.
 */
#include "server/comm/ReadCommandBuilder.h"

#include "server/core/DataTypes.h"
#include "server/core/EventLog.h"
#include "server/core/Logging.h"
#include "server/core/ServerState.h"
#include "server/core/TagServer.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace opckvrn {

namespace {

// A 16-bit field cannot hold the word count of larger arrays.
constexpr int kMaxWords = 32767;

// Holds the tags of one device, group and kind; ppp is set when any of them has ppp equal to 1.
struct TagList {
    std::vector<TagPtr> tags;
    bool ppp = false;
};

// Indexes 0 to 2 of simple and arrays stand for groups 1 to 3.
struct Device {
    QString address;
    QString name;
    std::array<TagList, 3> simple;
    std::array<TagList, 3> arrays;
};

void logStepError(int number, const char* description) {
    writeEventLog(QString::number(number) + QStringLiteral(" - ") + QString::fromUtf8(description),
                  QStringLiteral("Errore"));
}

// Why an array tag cannot be read, or empty when it can. Such a tag would stop the rebuild, or
// be sent as a simple packet of no variables and never updated.
QString unreadableArray(const OPCTag& tag) {
    // Only these three codes have an element size that buildArrays knows: one word for Array Int,
    // two for the others.
    if (tag.dataType != TypeCode::ArrayInt && tag.dataType != TypeCode::ArrayLong &&
        tag.dataType != TypeCode::ArrayFloat) {
        return QStringLiteral("tipo array ") + QString::number(tag.dataType) +
               QStringLiteral(" sconosciuto");
    }
    if (!tag.value.isArray()) {
        return QStringLiteral("valore non array");
    }
    if (tag.value.size() == 0) {
        return QStringLiteral("array senza elementi");
    }
    return {};
}

void buildPackets(ReadCommands& commands, const Device& device, int group, const TagList& list,
                  int packetSize) {
    const QString groupText = QString::number(group);
    QString text;
    // Position 0 is never used; positions above the packet's count may hold older IDs.
    QStringList ids(packetSize + 1);
    int packet = 1;
    int position = 1;
    // For example, packet size 3 and 7 tags give packets of 3, 3 and 1 variables. For group 1 they
    // are keyed address+"1_1", "1_2" and "1_3", each text like "&var1=A&var2=B&var3=C".
    for (std::size_t j = 0; j < list.tags.size(); ++j) {
        const OPCTag& tag = *list.tags[j];
        text += QStringLiteral("&var") + QString::number(position) + QLatin1Char('=') +
                tag.deviceVariable;
        ids[position] = tag.ID();
        // A packet is sent when it is full or the last tag is in; otherwise the next tag takes the
        // next position.
        if (position < packetSize && j + 1 < list.tags.size()) {
            ++position;
            continue;
        }
        commands.add(ReadCommand{
            .key = device.address + groupText + QLatin1Char('_') + QString::number(packet),
            .requestText = text,
            .address = device.address,
            .group = group,
            .variableCount = static_cast<std::int16_t>(position),
            .deviceName = device.name,
            .itemIds = ids,
            .ppp = list.ppp,
        });
        // ids is not cleared, so the next packet overwrites only the positions it uses.
        text.clear();
        position = 1;
        ++packet;
    }
}

void buildArrays(ReadCommands& commands, const Device& device, int group, const TagList& list) {
    const QString groupText = QString::number(group);
    const int count = static_cast<int>(list.tags.size());
    for (int i = 0; i < count; ++i) {
        const OPCTag& tag = *list.tags[static_cast<std::size_t>(i)];
        // The word count is elements times 16-bit words per element. An Array Float with upper
        // bound 9 has 10 elements and 20 words, so it is requested as size=40 bytes.
        int words = tag.value.upperBound() + 1;
        if (tag.dataType != TypeCode::ArrayInt) {
            words *= 2;
        }
        // Too many words logs error 6 and leaves this list, so the later arrays of the same device
        // and group get no command.
        if (words > kMaxWords) {
            logStepError(6, "Overflow");
            return;
        }
        const QString text = QStringLiteral("&var=") + tag.deviceVariable +
                             QStringLiteral("&offs=") + QString::number(tag.arrayOffset) +
                             QStringLiteral("&size=") + QString::number(2 * words);
        // Each array gets one command keyed address+group+"A"+index from 1. Its variableCount is
        // the number of arrays in the list, not 1.
        commands.add(ReadCommand{
            .key = device.address + groupText + QLatin1Char('A') + QString::number(i + 1),
            .requestText = text,
            .address = device.address,
            .group = group,
            .variableCount = static_cast<std::int16_t>(count),
            .deviceName = device.name,
            .arrayWords = static_cast<std::int16_t>(words),
            .arrayTagId = tag.ID(),
            .ppp = list.ppp,
        });
    }
}

} // namespace

void buildReadCommands(ReadCommands& commands) {
    ServerState& state = currentState();
    // Every existing command is removed, so only commands built from the current tag table remain.
    for (const ReadCommandPtr& command : commands.all()) {
        commands.remove(command->key);
    }
    createPppVariables();

    // One walk instead of one per device; devices keep the order of first appearance.
    std::vector<Device> devices;
    QHash<QString, std::size_t> byAddress;
    for (const TagPtr& tag : state.allTags().all()) {
        if (tag->deviceAddress.isEmpty()) {
            continue;
        }
        auto found = byAddress.constFind(tag->deviceAddress);
        if (found == byAddress.constEnd()) {
            found = byAddress.insert(tag->deviceAddress, devices.size());
            devices.push_back(Device{tag->deviceAddress, {}, {}, {}});
        }
        Device& device = devices[*found];
        // The device takes the name of the last tag seen at its address. Tags outside groups 1 to
        // 3 still set the name and still list the device.
        device.name = tag->deviceName;
        // Such tags are never read, and a device whose tags all fall here gets no command.
        if (tag->group < 1 || tag->group > 3) {
            continue;
        }
        const bool isArray = isArrayType(tag->dataType);
        if (isArray) {
            if (const QString why = unreadableArray(*tag); !why.isEmpty()) {
                qCWarning(lcComm) << "tag" << tag->ID() << "not read:" << why;
                writeEventLog(QStringLiteral("Variabile ") + tag->ID() +
                                  QStringLiteral(" esclusa dalla lettura: ") + why,
                              QStringLiteral("Errore"));
                continue;
            }
        }
        // The check above keeps group - 1 within 0 to 2.
        TagList& list = (isArray ? device.arrays : device.simple)[tag->group - 1];
        list.tags.push_back(tag);
        list.ppp = list.ppp || tag->ppp == 1;
    }

    // A packet size below 1 has no meaning; one variable a request is the closest sound reading.
    const int packetSize = std::max<int>(1, state.parameters.packetSize);
    for (const Device& device : devices) {
        for (int g = 0; g < 3; ++g) {
            if (!device.simple[g].tags.empty()) {
                buildPackets(commands, device, g + 1, device.simple[g], packetSize);
            }
        }
        for (int g = 0; g < 3; ++g) {
            if (!device.arrays[g].tags.empty()) {
                buildArrays(commands, device, g + 1, device.arrays[g]);
            }
        }
    }
}

} // namespace opckvrn
