#pragma once

// Defining one variable by hand: the checks and corrections of the dialog's fields and the
// creation of the variable.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace opckvrn {

// The access-rights code of the "R/W" field: "R" 0, "R/W" 1, anything else 0.
std::int32_t rightsCode(const QString& text);
// A KVRN memory address: "Z" followed by a decimal digit.
bool isArrayKvrn(const QString& address);

// The dialog's fixed type list, and the code of each entry.
const QStringList& manualTypeNames();
std::optional<std::int32_t> manualTypeCode(const QString& typeName);
bool isManualArrayType(const QString& typeName);
// Bytes per element: 4 for "Array Long" and "Array Float", 2 for the rest.
int manualElementSize(const QString& typeName);

// The device addresses offered: the default first, then each distinct address of the project.
QStringList manualAddressList(const QString& defaultAddress);

// Corrections of the element count while it is typed, and when it is left (keepFocus: the
// field keeps the focus).
QString elementCountWhileTyping(const QString& text);
struct FieldCorrection {
    QString text;
    bool keepFocus = false;
};
FieldCorrection elementCountOnLeave(const QString& text);
// The offset when it is left: 0 unless within 0 to 4 times the element count.
QString offsetOnLeave(const QString& offset, const QString& elements);
// "Numero Byte" and the array's size in bytes.
QString byteCountText(const QString& typeName, const QString& elements);

// The fields of the dialog, as typed.
struct ManualDefinition {
    QString name;     // variable name (only required to be filled in)
    QString address;  // the variable's name inside the device
    QString type;     // one of manualTypeNames()
    QString ip;       // device address
    QString rights;   // "R" or "R/W"
    QString group;    // "0" to "3"
    QString elements; // arrays: number of elements
    QString offset;   // arrays: offset in bytes
};
// The name the variable gets inside the device: arrays at KVRN memory addresses carry their
// length in bytes plus the offset ("Z5A14").
QString manualDeviceVariable(const ManualDefinition& fields);

// The dialog's OK: checks the fields, asks for the device name of a new address, creates the
// variable, saves and reloads the project. True when the variable was made (the dialog
// closes); false when something was refused and reported (the dialog stays, fields unchanged).
bool defineManualVariable(const ManualDefinition& fields);

} // namespace opckvrn
