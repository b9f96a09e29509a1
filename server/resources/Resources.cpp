/*
 * Looks up key.svg under the :/icons resource folder and returns a null QIcon when that file is
 * absent.
 */
#include "server/resources/Resources.h"

#include <QFile>

namespace opckvrn {

QIcon resourceIcon(const QString& key) {
    const QString path = QStringLiteral(":/icons/") + key + QStringLiteral(".svg");
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace opckvrn
