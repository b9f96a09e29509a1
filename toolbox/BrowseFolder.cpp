/*
 * Shows Qt's folder-only directory picker from its default start folder and returns the chosen
 * path.
 */
#include "toolbox/BrowseFolder.h"

#include <QFileDialog>

namespace toolbox {

QString BrowseFolder::browseForFolder(QWidget* hWndOwner, const QString& sPrompt) {
    return QFileDialog::getExistingDirectory(hWndOwner, sPrompt, QString(),
                                             QFileDialog::ShowDirsOnly);
}

} // namespace toolbox
