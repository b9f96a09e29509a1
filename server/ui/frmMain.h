#pragma once

#include <QHash>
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

class Chiusura;
class DeviceEngine;
class Form2;
class Form4;
class Form5;
class Form6;

// The main window: the tree on the left, one of three windows on the right (variable list,
// diagnostics, server parameters), the menus and the single status line.
class frmMain : public QMainWindow {
    Q_OBJECT
public:
    enum class Panel { None, List, Diagnostics, Parameters };

    frmMain(DeviceEngine& comunica, Chiusura& chiusura, QWidget* parent = nullptr);
    ~frmMain() override;

    // Menu captions, caption and the "lingua" setting for code 0 (Italian) or 1105 (English).
    void ImpostaLingua(int code);
    // The language of the settings as start-up applies it: the menu item checked and its texts.
    void ApplicaLinguaIniziale();
    // The language commands: every open window takes the texts at once.
    void SelezionaLingua(int code);

    // Places the right-hand window and shows it unless mode is -1.
    void MostraPannello(int mode);
    void SelezionaPannello(Panel panel);
    Panel pannelloDestro() const { return panel_; }
    // A click on tree node 1, 2 or 3.
    void NodeClick(int node);

    // Menu commands.
    void ModificaParametriClick(); // mp
    void CancellaClick();          // Can
    void ProprietaClick();         // ModProp and the list's double click
    void AggiungiDispositivoClick();

    void AbilitaMenu(bool enabled);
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

    // The actions by their control names ("Nc", "st1", "mp", "Can", ...); nullptr if unknown.
    QAction* action(const QString& name) const;
    QMenu* variablesMenu() const { return menuVariabili_; }
    Form2& tree() { return *form2_; }
    Form4& list() { return *form4_; }
    Form5& diagnostics() { return *form5_; }
    Form6* parameters() const;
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
    QAction* addCommand(QMenu* menu, const QString& name, int resource);
    void applyCaption(QAction* action, int resource);
    void applyMenuTexts();
    void placeWindows();
    QWidget* panelWidget(Panel panel) const;
    QMdiSubWindow* panelWindow(Panel panel) const;
    void focusPanel();
    void openContextMenu(const QPoint& globalPos, bool onSelectedRow);
    void deleteKey(int row);

    DeviceEngine& comunica_;
    Chiusura& chiusura_;
    QMdiArea* mdi_;
    Form2* form2_;
    Form4* form4_;
    Form5* form5_;
    QPointer<Form6> form6_;
    QMdiSubWindow* treeWindow_;
    QMdiSubWindow* listWindow_;
    QMdiSubWindow* diagWindow_;
    QPointer<QMdiSubWindow> paramWindow_;
    Panel panel_ = Panel::None;
    QLabel* status1_;
    QMenu* menuProgetti_;
    QMenu* menuConf_;
    QMenu* menuDebug_;
    QMenu* menuVariabili_;
    QMenu* menuLingua_;
    QMenu* menuHelp_;
    std::vector<std::pair<QAction*, int>> captions_;
    int mpResource_ = 117;
    QSystemTrayIcon* tray_ = nullptr;
    int minimisedSetting_ = 0;
    bool closeDecided_ = false;
    bool closedEmitted_ = false;
    QHash<QString, QAction*> actions_;
};

} // namespace opckvrn
