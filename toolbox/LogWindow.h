#pragma once

#include <QWidget>

class QAction;
class QStatusBar;
class QToolBar;
class QTreeWidget;

namespace toolbox {

// The library's log window: a tool window with a toolbar, the list of entries ("Data", "Log")
// and a status bar. Closing it by hand only hides it; Unload closes it for good.
class LogWindow : public QWidget {
    Q_OBJECT

public:
    explicit LogWindow(QWidget* parent = nullptr);

    QTreeWidget* list() const { return list_; }
    // The toolbar button with that key ("Salva", "Elimina", "Nuovo", "Proprietà", "Esci").
    QAction* button(const QString& key) const;
    void unload();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QToolBar* toolbar_;
    QTreeWidget* list_;
    QStatusBar* statusBar_;
    bool unloading_ = false;
};

} // namespace toolbox
