#pragma once

#include <QString>

namespace opckvrn {

// Appends one entry to the event log: a section per second, the category as key.
void ScriviLog(const QString& testo, const QString& categoria);

} // namespace opckvrn
