#pragma once

#include <QString>

#include <functional>

namespace opckvrn {

class DeviceEngine;
class MainWindow;

// Opens each window in turn, in Italian and in English, and saves a PNG of it into folder
// (main window with the list, diagnostics with traffic, parameters, group times, properties,
// About box, help, the Variables menu). Calls done at the end.
void takeScreenshots(MainWindow& window, DeviceEngine& engine, const QString& folder,
                     std::function<void()> done);

} // namespace opckvrn
