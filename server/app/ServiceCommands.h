#pragma once

#include <QString>

#include <cstdio>

namespace opckvrn {

// The program's version, as --version tells it and the package carries it.
QString version();

// Why a device address cannot be reached as the engine builds its URLs; empty when it can.
QString checkDeviceAddress(const QString& address);

// --check-project: every problem of the file on `out`, one "FILE:LINE: text" per line, and a
// last line that sums up. Starts nothing. Returns the exit code: 0 only for a clean file.
int runProjectCheck(const QString& path, std::FILE* out);

} // namespace opckvrn
