#include "server/core/View.h"

#include <QCoreApplication>

namespace opckvrn {

void HeadlessView::processEvents() {
    if (QCoreApplication::instance()) {
        QCoreApplication::processEvents();
    }
}

} // namespace opckvrn
