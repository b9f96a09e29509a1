#pragma once

#include "server/core/StringTable.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QSystemTrayIcon;

namespace opckvrn {

class CloseProtocol;
class DeviceEngine;
class ServerTree;
class VariableListView;
class DiagnosticsPanel;
class ParametersPanel;
class TimingParameters;

// The main window: the tree on the left, one of three windows on the right (variable list,
// diagnostics, server parameters), the menus and the single status line.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum class Panel { None, List, Diagnostics, Parameters };

    MainWindow(DeviceEngine& engine, CloseProtocol& closeProtocol, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Menu captions, caption and the "lingua" setting for code 0 (Italian) or 1105 (English).
    void applyLanguage(int code);
    // The language of the settings as start-up applies it: the menu item checked and its texts.
    void applyInitialLanguage();
    // The language commands: every open window takes the texts at once.
    void selectLanguage(int code);

    // Places the right-hand window and shows it unless mode is -1.
    void showPanel(int mode);
    void selectPanel(Panel panel);
    Panel rightPanel() const { return panel_; }
    // A click on tree node 1, 2 or 3 shows its panel.
    void showNodePanel(int node);

    // Menu commands.
    void toggleEditMode();         // enters edit mode, or leaves it saving the changes
    void deleteSelectedVariable(); // after the operator's confirmation
    void editSelectedProperties(); // also the list's double click
    void addDevice();

    void enableMenus(bool enabled);
    void setStatusText(const QString& text);
    QString statusText() const;
    void setRecentProjects(const std::array<QString, 4>& captions,
                           const std::array<bool, 4>& visible);
    void setRootNodeState(bool good);
    void setClientsNodeState(bool connected);

    // Tray: the setting "minimizzato" and the icon it asks for.
    void setMinimisedSetting(int value) { minimisedSetting_ = value; }
    void showTrayIcon();
    QSystemTrayIcon* trayIcon() const { return tray_; }
    // The tray's left double click.
    void restoreFromTray();
    // Hidden behind the tray icon, or minimised.
    bool isMinimisedOrInTray() const;
    // Whether the desktop has a notification area (replaceable for tests).
    std::function<bool()> trayAvailable;

    // The menu commands; their object names ("Nc", "st1", "mp", ...) are kept for Qt's tools.
    QAction* newProjectAction() const { return newProjectAction_; }
    QAction* openProjectAction() const { return openProjectAction_; }
    QAction* saveAction() const { return saveAction_; }
    QAction* saveAsAction() const { return saveAsAction_; }
    // Recent project 0 to 3, shown as 1 to 4.
    QAction* recentProjectAction(int index) const {
        return recentProjectActions_.at(static_cast<std::size_t>(index));
    }
    QAction* exitAction() const { return exitAction_; }
    QAction* addDeviceAction() const { return addDeviceAction_; }
    QAction* groupTimesAction() const { return groupTimesAction_; }
    QAction* importMemoryAction() const { return importMemoryAction_; }
    QAction* addManualVariableAction() const { return addManualVariableAction_; }
    QAction* debugOnAction() const { return debugOnAction_; }
    QAction* debugOffAction() const { return debugOffAction_; }
    QAction* editModeAction() const { return editModeAction_; }
    QAction* propertiesAction() const { return propertiesAction_; }
    QAction* deleteVariableAction() const { return deleteVariableAction_; }
    QAction* italianAction() const { return italianAction_; }
    QAction* englishAction() const { return englishAction_; }
    QAction* helpContentsAction() const { return helpContentsAction_; }
    QAction* aboutAction() const { return aboutAction_; }
    QMenu* variablesMenu() const { return variablesMenu_; }
    ServerTree& tree() { return *tree_; }
    VariableListView& list() { return *list_; }
    DiagnosticsPanel& diagnostics() { return *diagnostics_; }
    ParametersPanel* parameters() const;
    // The timings the group-times dialog applies and the parameters window shows.
    TimingParameters& timings() { return *timings_; }
    // The help topic of the window the operator works in.
    QString helpTopic() const;

signals:
    // The close protocol let the window go: the program ends.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addCommand(QMenu* menu, const QString& name, Text resource);
    void applyCaption(QAction* action, Text id);
    void applyMenuTexts();
    void placeWindows();
    QWidget* panelWidget(Panel panel) const;
    QMdiSubWindow* panelWindow(Panel panel) const;
    void focusPanel();
    void openContextMenu(const QPoint& globalPos, bool onSelectedRow);
    void deleteKey(int row);

    DeviceEngine& engine_;
    CloseProtocol& closeProtocol_;
    TimingParameters* timings_;
    QMdiArea* mdi_;
    ServerTree* tree_;
    VariableListView* list_;
    DiagnosticsPanel* diagnostics_;
    QPointer<ParametersPanel> parameters_;
    QMdiSubWindow* treeWindow_;
    QMdiSubWindow* listWindow_;
    QMdiSubWindow* diagWindow_;
    QPointer<QMdiSubWindow> paramWindow_;
    Panel panel_ = Panel::None;
    QLabel* statusLine_;
    QMenu* projectsMenu_;
    QMenu* menuConf_;
    QMenu* menuDebug_;
    QMenu* variablesMenu_;
    QMenu* languageMenu_;
    QMenu* menuHelp_;
    std::vector<std::pair<QAction*, Text>> captions_;
    Text mpResource_ = Text::MenuEnableParametersEdit;
    QSystemTrayIcon* tray_ = nullptr;
    int minimisedSetting_ = 0;
    bool closeDecided_ = false;
    bool closedEmitted_ = false;
    QAction* newProjectAction_ = nullptr;
    QAction* openProjectAction_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* saveAsAction_ = nullptr;
    std::array<QAction*, 4> recentProjectActions_{};
    QAction* exitAction_ = nullptr;
    QAction* addDeviceAction_ = nullptr;
    QAction* groupTimesAction_ = nullptr;
    QAction* importMemoryAction_ = nullptr;
    QAction* addManualVariableAction_ = nullptr;
    QAction* debugOnAction_ = nullptr;
    QAction* debugOffAction_ = nullptr;
    QAction* editModeAction_ = nullptr;
    QAction* propertiesAction_ = nullptr;
    QAction* deleteVariableAction_ = nullptr;
    QAction* italianAction_ = nullptr;
    QAction* englishAction_ = nullptr;
    QAction* helpContentsAction_ = nullptr;
    QAction* aboutAction_ = nullptr;
};

} // namespace opckvrn
