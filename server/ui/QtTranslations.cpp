/*
 * Switches Qt's own texts between English and Italian by installing or removing one
 * application-wide translator loaded from Qt's translation folder.
 */
#include "server/ui/QtTranslations.h"

#include "server/core/Logging.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace opckvrn {

namespace {

QTranslator* italianCatalogue() {
    // Built once, on the first call, and parented to the application object; if loading fails, the
    // empty translator is kept anyway and the warning is logged only that once.
    static QTranslator* catalogue = [] {
        auto* translator = new QTranslator(QCoreApplication::instance());
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!translator->load(QStringLiteral("qtbase_it"), folder)) {
            qCWarning(lcApp) << "Qt's Italian texts not found in" << folder
                             << "(Debian: qt6-translations-l10n); Qt's own texts stay English";
        }
        return translator;
    }();
    return catalogue;
}

} // namespace

bool applyQtTranslations(bool italian) {
    // Without an application object there is nowhere to install a translator.
    if (QCoreApplication::instance() == nullptr) {
        return false;
    }
    QTranslator* catalogue = italianCatalogue();
    // Installed once at most: each install or removal sends the language change to every
    // widget.
    static bool installed = false;
    if (!italian) {
        if (installed) {
            QCoreApplication::removeTranslator(catalogue);
            installed = false;
        }
        return true;
    }
    // An empty catalogue is never installed, so after a failed load every Italian request returns
    // false.
    if (!installed && !catalogue->isEmpty()) {
        installed = QCoreApplication::installTranslator(catalogue);
    }
    return installed;
}

} // namespace opckvrn
