#pragma once

#include "server/core/OPCTags.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace opckvrn {

class DeviceEngine;

// One tag's properties as the properties dialog changes them. The tag is the one named at the
// opening, whatever a window shows meanwhile. In edit mode each change acts on the tag at once;
// keep() counts them, revert() puts back what the opening found.
class TagProperties {
public:
    explicit TagProperties(DeviceEngine& engine);

    // Takes the tag of that name; false, and nothing taken, when there is none, or when it is a
    // server tag and edit mode is on (refused, the operator told).
    bool open(const QString& id);
    // The name taken at the opening ("" before), and its tag as the project has it now.
    const QString& id() const { return id_; }
    TagPtr tag() const;

    void setRights(int rights);
    // Group 0 (not read) to 3.
    void setGroup(int group);
    // False for a type the tag cannot be given here (text, date, arrays): the status line says
    // so and the tag keeps its type.
    bool setType(int code);
    // A property of the device: every tag of the tag's device takes it.
    void setPpp(bool enabled);
    // An empty name is ignored.
    void setVariableName(const QString& name);

    // OK: in edit mode the name still being typed counts too, the row is refreshed and the
    // change counted.
    void keep(const QString& variableName);
    // Any other way out: in edit mode the tag, and the PPP flag of every tag of its device, get
    // back what they held at the opening. The type put back when it had changed, for the list.
    std::optional<int> revert();
    // After either: the next read is hurried and the tag's row refreshed.
    void close();

private:
    // What the tag, and the PPP flag of every tag of its device, held at the opening.
    struct Opened {
        TagPtr tag;
        std::int32_t rights = 0;
        std::int16_t group = 0;
        std::int32_t type = 0;
        QString variable;
        std::vector<std::pair<TagPtr, std::int16_t>> ppp;
    };

    DeviceEngine& engine_;
    QString id_;
    Opened opened_;
};

} // namespace opckvrn
