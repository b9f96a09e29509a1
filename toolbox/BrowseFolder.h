#pragma once

#include <QString>

class QWidget;

namespace toolbox {

class BrowseFolder {
public:
    // The folder picker, owned by hWndOwner, titled sPrompt: the full path of the folder
    // picked, or an empty text when cancelled.
    static QString browseForFolder(QWidget* hWndOwner, const QString& sPrompt);
};

} // namespace toolbox
