#include "toolbox/EMail.h"

#include <QDesktopServices>
#include <QUrl>

namespace toolbox {

void EMail::GotoWeb(const QString& Web) {
    QDesktopServices::openUrl(QUrl::fromUserInput(Web));
}

void EMail::SendEmail(const QString& EMail) {
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + EMail));
}

} // namespace toolbox
