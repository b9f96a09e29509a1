/*
 * Hands web addresses, read leniently as user input, and mailto links to the desktop's default
 * handlers.
 */
#include "toolbox/EMail.h"

#include <QDesktopServices>
#include <QUrl>

namespace toolbox {

void EMail::gotoWeb(const QString& Web) {
    QDesktopServices::openUrl(QUrl::fromUserInput(Web));
}

void EMail::sendEmail(const QString& EMail) {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + EMail));
}

} // namespace toolbox
