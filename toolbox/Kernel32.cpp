/*
 * Pauses the calling thread; zero or negative durations return at once.
 */
#include "toolbox/Kernel32.h"

#include <QThread>

namespace toolbox {

void Kernel32::sleep(int milliseconds) {
    if (milliseconds > 0) {
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    }
}

} // namespace toolbox
