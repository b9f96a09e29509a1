/*
 * Builds and runs the server's main window: a fixed-width tree on the left of an MDI area and one
 * right-hand panel (variable list, diagnostics or parameters) beside it, with the menus and one
 * status line. Each menu command is made by addCommand and recorded in captions_, so
 * applyMenuTexts can re-caption everything after a change of language; the edit-mode item takes
 * its caption from mpResource_, which toggleEditMode switches. Tree clicks go through
 * showNodePanel to selectPanel, which hides the list and diagnostics windows but destroys and
 * rebuilds the parameters window. Closing goes through the close protocol once, then emits closed.
 */
#include "server/ui/MainWindow.h"

#include "server/app/EditMode.h"
#include "server/app/ServerRegistration.h"
#include "server/app/Startup.h"
#include "server/app/TimingParameters.h"
#include "server/comm/DeviceEngine.h"
#include "server/config/ProjectCommands.h"
#include "server/core/OPCTags.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "server/dialogs/ConfigDialogs.h"
#include "server/resources/Resources.h"
#include "server/ui/AboutDialog.h"
#include "server/ui/DiagnosticsPanel.h"
#include "server/ui/GroupTimesDialog.h"
#include "server/ui/Help.h"
#include "server/ui/ParametersPanel.h"
#include "server/ui/QtTranslations.h"
#include "server/ui/ServerTree.h"
#include "server/ui/VariableListView.h"
#include "server/ui/VariablePropertiesDialog.h"

#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

namespace opckvrn {

namespace {

// 3510 twips at 15 twips a pixel.
constexpr int kTreeWidth = 234;

// Wraps a widget in a frameless MDI child. With delete-on-close off, closing or hiding the child
// keeps it alive, so the list and diagnostics windows can be hidden and shown again. Rubber-band
// resizing is off because placeWindows sets the geometry.
QMdiSubWindow* addFramelessChild(QMdiArea* area, QWidget* widget) {
    QMdiSubWindow* sub = area->addSubWindow(widget, Qt::FramelessWindowHint);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setOption(QMdiSubWindow::RubberBandResize, false);
    return sub;
}

} // namespace

MainWindow::MainWindow(DeviceEngine& engine, CloseProtocol& closeProtocol, QWidget* parent)
    : QMainWindow(parent), engine_(engine), closeProtocol_(closeProtocol),
      timings_(new TimingParameters(engine, this)), mdi_(new QMdiArea(this)), tree_(new ServerTree),
      list_(new VariableListView), diagnostics_(new DiagnosticsPanel),
      statusLine_(new QLabel(this)) {
    // Default check for a notification area; changeEvent calls it before hiding the window on
    // minimise.
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    setWindowIcon(resourceIcon(QStringLiteral("app")));
    setWindowTitle(kTitle);
    resize(1000, 640);

    setCentralWidget(mdi_);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resizes of the MDI area come back through eventFilter, which re-places the child windows.
    mdi_->installEventFilter(this);
    treeWindow_ = addFramelessChild(mdi_, tree_);
    listWindow_ = addFramelessChild(mdi_, list_);
    diagWindow_ = addFramelessChild(mdi_, diagnostics_);
    // Only the tree is visible at first; showPanel(0) at the end of the constructor turns
    // Panel::None into Panel::List and shows the list window.
    listWindow_->hide();
    diagWindow_->hide();

    statusLine_->setMinimumWidth(1);
    statusBar()->addWidget(statusLine_, 1);

    projectsMenu_ = menuBar()->addMenu(QString());
    newProjectAction_ = addCommand(projectsMenu_, QStringLiteral("Nc"), Text::MenuNewConfiguration);
    openProjectAction_ =
        addCommand(projectsMenu_, QStringLiteral("Configurazione"), Text::MenuOpenConfiguration);
    saveAction_ = addCommand(projectsMenu_, QStringLiteral("Sc"), Text::MenuSaveConfiguration);
    saveAsAction_ =
        addCommand(projectsMenu_, QStringLiteral("Salva"), Text::MenuSaveConfigurationAs);
    projectsMenu_->addSeparator();
    // Four recent-project slots. They stay hidden and uncaptioned until setRecentProjects fills
    // them, and each one passes its own index k to openRecentProject.
    for (int k = 0; k < 4; ++k) {
        QAction* recent = projectsMenu_->addAction(QString());
        recent->setObjectName(QStringLiteral("st%1").arg(k + 1));
        recentProjectActions_[static_cast<std::size_t>(k)] = recent;
        recent->setVisible(false);
        connect(recent, &QAction::triggered, this, [k] { openRecentProject(k); });
    }
    projectsMenu_->addSeparator();
    exitAction_ = addCommand(projectsMenu_, QStringLiteral("Uscita"), Text::MenuExit);

    menuConf_ = menuBar()->addMenu(QString());
    addDeviceAction_ = addCommand(menuConf_, QStringLiteral("AgDisp"), Text::MenuAddDevice);
    groupTimesAction_ = addCommand(menuConf_, QStringLiteral("TimGr"), Text::MenuGroupTimes);
    importMemoryAction_ = addCommand(menuConf_, QStringLiteral("IVM"), Text::MenuImportVariables);
    addManualVariableAction_ = addCommand(menuConf_, QStringLiteral("AVM"), Text::MenuAddVariable);

    menuDebug_ = menuBar()->addMenu(QString());
    debugOnAction_ = addCommand(menuDebug_, QStringLiteral("DebugOn"), Text::MenuDebugOn);
    debugOffAction_ = addCommand(menuDebug_, QStringLiteral("Debugoff"), Text::MenuDebugOff);
    // Debug off starts disabled; the debugModeChanged handler below keeps the two debug items
    // opposite to each other.
    debugOffAction_->setEnabled(false);

    variablesMenu_ = menuBar()->addMenu(QString());
    editModeAction_ =
        addCommand(variablesMenu_, QStringLiteral("mp"), Text::MenuEnableParametersEdit);
    propertiesAction_ =
        addCommand(variablesMenu_, QStringLiteral("ModProp"), Text::MenuEditProperties);
    propertiesAction_->setEnabled(false);
    deleteVariableAction_ =
        addCommand(variablesMenu_, QStringLiteral("Can"), Text::MenuDeleteVariable);
    deleteVariableAction_->setEnabled(false);

    languageMenu_ = menuBar()->addMenu(QString());
    italianAction_ = addCommand(languageMenu_, QStringLiteral("It"), Text::MenuItalian);
    italianAction_->setCheckable(true);
    englishAction_ = addCommand(languageMenu_, QStringLiteral("Ing"), Text::MenuEnglish);
    englishAction_->setCheckable(true);

    menuHelp_ = menuBar()->addMenu(QString());
    helpContentsAction_ =
        addCommand(menuHelp_, QStringLiteral("Contenuto"), Text::MenuHelpContents);
    helpContentsAction_->setShortcut(QKeySequence::HelpContents);
    aboutAction_ = addCommand(menuHelp_, QStringLiteral("Ab"), Text::MenuAbout);

    // The top-level menus' own actions join captions_ after the commands, so the same
    // applyMenuTexts pass captions the menu titles.
    const std::pair<QMenu*, Text> menus[] = {
        {projectsMenu_, Text::MenuProjects}, {menuConf_, Text::MenuConfiguration},
        {menuDebug_, Text::MenuDebug},       {variablesMenu_, Text::MenuVariables},
        {languageMenu_, Text::MenuLanguage}, {menuHelp_, Text::MenuHelp}};
    for (const auto& [menu, resource] : menus) {
        captions_.emplace_back(menu->menuAction(), resource);
    }
    applyMenuTexts();

    connect(newProjectAction_, &QAction::triggered, this, [] { newConfiguration(); });
    connect(openProjectAction_, &QAction::triggered, this, [] { openConfiguration(); });
    connect(saveAction_, &QAction::triggered, this, [] { saveConfiguration(); });
    connect(saveAsAction_, &QAction::triggered, this, [] { saveConfigurationAs(); });
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);
    connect(addDeviceAction_, &QAction::triggered, this, &MainWindow::addDevice);
    connect(groupTimesAction_, &QAction::triggered, this, [this] {
        GroupTimesDialog dialog(*timings_, this);
        dialog.exec();
    });
    connect(importMemoryAction_, &QAction::triggered, this, [this] { openMemoryImport(this); });
    connect(addManualVariableAction_, &QAction::triggered, this,
            [this] { openManualVariable(this); });
    connect(debugOnAction_, &QAction::triggered, diagnostics_, &DiagnosticsPanel::debugOn);
    connect(debugOffAction_, &QAction::triggered, diagnostics_, &DiagnosticsPanel::debugOff);
    connect(editModeAction_, &QAction::triggered, this, &MainWindow::toggleEditMode);
    connect(propertiesAction_, &QAction::triggered, this, &MainWindow::editSelectedProperties);
    connect(deleteVariableAction_, &QAction::triggered, this, &MainWindow::deleteSelectedVariable);
    connect(italianAction_, &QAction::triggered, this, [this] { selectLanguage(0); });
    connect(englishAction_, &QAction::triggered, this, [this] { selectLanguage(1105); });
    connect(helpContentsAction_, &QAction::triggered, this,
            [this] { openHelp(helpTopic(), this); });
    installHelpKey();
    connect(aboutAction_, &QAction::triggered, this, [this] {
        AboutDialog about(this);
        about.exec();
    });

    connect(tree_, &ServerTree::nodeClicked, this, &MainWindow::showNodePanel);
    connect(tree_, &ServerTree::tabPressed, this, &MainWindow::focusPanel);
    connect(list_, &VariableListView::tabPressed, this, [this] { tree_->tree().setFocus(); });
    connect(list_, &VariableListView::propertiesRequested, this, [this] {
        const QString id = list_->selectedId();
        // No selected row means no dialog; the dialog is shown only when it loads the selected id.
        if (id.isEmpty()) {
            return;
        }
        VariablePropertiesDialog dialog(engine_, *list_, this);
        if (dialog.load(id)) {
            dialog.exec();
        }
    });
    connect(list_, &VariableListView::contextMenuRequested, this, &MainWindow::openContextMenu);
    connect(list_, &VariableListView::deleteKeyPressed, this, &MainWindow::deleteKey);
    connect(diagnostics_, &DiagnosticsPanel::debugModeChanged, this, [this](bool on) {
        debugOnAction_->setEnabled(!on);
        debugOffAction_->setEnabled(on);
        tree_->setDiagnState(on);
    });
    connect(diagnostics_, &DiagnosticsPanel::showRequested, this,
            [this] { selectPanel(Panel::Diagnostics); });
    connect(diagnostics_, &DiagnosticsPanel::treeFocusRequested, this,
            [this] { tree_->tree().setFocus(); });
    // The timer's full refresh: the list takes it from the tags itself, the rows on screen at
    // once and the others when shown, instead of a row built for every tag.
    connect(diagnostics_, &DiagnosticsPanel::listRefreshRequested, this, [this] {
        ServerState& state = currentState();
        // Skipped while closing, while minimised or with no tags at all; the clients node state is
        // updated only when the refresh goes ahead.
        if (state.closing || state.view().isMinimised() || state.allTags().count() == 0) {
            return;
        }
        if (state.view().showsList()) {
            list_->model().refreshFromTags();
        }
        state.view().setClientsNodeState(state.connectedClients > 0);
    });
    connect(&closeProtocol_, &CloseProtocol::closed, this, [this] {
        // Set before close() so closeEvent accepts without asking the close protocol again.
        closeDecided_ = true;
        close();
    });
    treeWindow_->show();
    showPanel(0);
}

MainWindow::~MainWindow() = default;

QAction* MainWindow::addCommand(QMenu* menu, const QString& name, Text resource) {
    QAction* command = menu->addAction(QString());
    command->setObjectName(name);
    captions_.emplace_back(command, resource);
    // On hover the status line shows the "help" property that applyCaption stores, or goes blank
    // for a disabled command. Before the first applyMenuTexts the property is unset and the line
    // stays empty.
    connect(command, &QAction::hovered, this, [this, command] {
        statusLine_->setText(command->isEnabled() ? command->property("help").toString()
                                                  : QString());
    });
    return command;
}

ParametersPanel* MainWindow::parameters() const {
    return parameters_.data();
}

// The menu shows the caption's text and icon, its help goes to the status line.
void MainWindow::applyCaption(QAction* command, Text id) {
    const Caption parts = caption(id);
    command->setText(parts.text);
    command->setProperty("help", parts.help);
    // The text id also goes on the action as the int property "resource".
    command->setProperty("resource", static_cast<int>(id));
    command->setIcon(parts.icon.isEmpty() ? QIcon() : resourceIcon(parts.icon));
}

void MainWindow::applyMenuTexts() {
    for (const auto& [command, resource] : captions_) {
        // The edit-mode item is captioned from mpResource_ rather than its recorded id, so it
        // reads as the mode it is currently in.
        applyCaption(command, command == editModeAction_ ? mpResource_ : resource);
    }
}

void MainWindow::applyLanguage(int code) {
    ServerState& state = currentState();
    // Only 0 and 1105 change the offset (0 or 10000). Any other code leaves the current offset in
    // place but is still written to the settings.
    if (code == 0) {
        state.languageOffset = 0;
    } else if (code == 1105) {
        state.languageOffset = 10000;
    }
    Settings(state.applicationFolder()).writeInteger(Setting::Language, code);
    applyQtTranslations(state.languageOffset == 0);
    // The title becomes the translated server name, " KVRN [", the active project and "]".
    setWindowTitle(Testo(Text::OpcServer) + QStringLiteral(" KVRN [") + state.activeProject +
                   QLatin1Char(']'));
    // The edit item keeps the caption of the mode it is in: edit mode and its pending changes
    // outlive a change of language.
    applyMenuTexts();
}

void MainWindow::applyInitialLanguage() {
    const int code = currentState().languageCode;
    // Any other code keeps the Italian texts; Qt's own follow them.
    applyQtTranslations(currentState().languageOffset == 0);
    // For any other code the language items stay unchecked and applyLanguage is not called. The
    // tree and list texts are still refreshed.
    if (code == 0 || code == 1105) {
        italianAction_->setChecked(code == 0);
        englishAction_->setChecked(code == 1105);
        applyLanguage(code);
    }
    tree_->applyTreeTexts();
    list_->refresh();
}

void MainWindow::selectLanguage(int code) {
    // The code is stored in the state as a 16-bit integer before it is applied.
    currentState().languageCode = static_cast<std::int16_t>(code);
    applyLanguage(code);
    italianAction_->setChecked(code == 0);
    englishAction_->setChecked(code == 1105);
    tree_->applyTreeTexts();
    // The list's headers follow even while it is not shown.
    list_->refresh();
    // Only the panel that is visible is refreshed now. The parameters panel is checked for null
    // because it exists only while selected, and a hidden diagnostics panel gets its refresh when
    // selectPanel shows it.
    if (panel_ == Panel::Diagnostics) {
        diagnostics_->refresh();
    } else if (panel_ == Panel::Parameters && parameters_) {
        parameters_->refresh();
    }
}

QWidget* MainWindow::panelWidget(Panel panel) const {
    switch (panel) {
    case Panel::List:
        return list_;
    case Panel::Diagnostics:
        return diagnostics_;
    case Panel::Parameters:
        // Null whenever the parameters panel is not the selected one; panelWindow is the same for
        // paramWindow_.
        return parameters_;
    case Panel::None:
        break;
    }
    return nullptr;
}

QMdiSubWindow* MainWindow::panelWindow(Panel panel) const {
    switch (panel) {
    case Panel::List:
        return listWindow_;
    case Panel::Diagnostics:
        return diagWindow_;
    case Panel::Parameters:
        return paramWindow_;
    case Panel::None:
        break;
    }
    return nullptr;
}

void MainWindow::placeWindows() {
    // The tree always takes the left kTreeWidth pixels and the full height, and the selected panel
    // fills the rest. For example, a 1000x600 viewport puts the panel at x 234, 766 wide. A
    // viewport narrower than 234 gives the panel width 0 instead of a negative width.
    const QSize inner = mdi_->viewport()->size();
    treeWindow_->setGeometry(0, 0, kTreeWidth, inner.height());
    if (QMdiSubWindow* right = panelWindow(panel_)) {
        right->setGeometry(kTreeWidth, 0, std::max(inner.width() - kTreeWidth, 0), inner.height());
    }
}

// Any mode other than -1 also shows the panel's sub-window and its widget. With -1 the window is
// only placed.
void MainWindow::showPanel(int mode) {
    if (panel_ == Panel::None) {
        panel_ = Panel::List;
    }
    placeWindows();
    if (mode != -1) {
        if (QMdiSubWindow* right = panelWindow(panel_)) {
            right->show();
            right->widget()->show();
        }
    }
}

void MainWindow::selectPanel(Panel panel) {
    // Reselecting the current list or diagnostics panel only re-places and re-shows it.
    // Reselecting Parameters goes on through the code below, which destroys the parameters panel
    // and builds a new one.
    if (panel_ == panel && panel != Panel::Parameters) {
        showPanel(0);
        return;
    }
    if (panel_ == Panel::Parameters) {
        // The parameters window is unloaded, the other two only hidden.
        if (paramWindow_) {
            // The sub-window leaves the MDI area at once but is deleted later, so a signal being
            // handled from it is not cut off. The QPointers are cleared by hand because
            // deleteLater has not run yet.
            mdi_->removeSubWindow(paramWindow_);
            paramWindow_->deleteLater();
            if (parameters_) {
                parameters_->deleteLater();
            }
        }
        paramWindow_ = nullptr;
        parameters_ = nullptr;
    } else if (QMdiSubWindow* old = panelWindow(panel_)) {
        old->hide();
    }
    panel_ = panel;
    if (panel == Panel::Parameters) {
        // A fresh panel for every selection. Its minimised checkbox reports to
        // setMinimisedSetting, and its Tab key sends focus back to the tree.
        parameters_ = new ParametersPanel(engine_, *timings_);
        connect(parameters_, &ParametersPanel::treeFocusRequested, this,
                [this] { tree_->tree().setFocus(); });
        connect(parameters_, &ParametersPanel::minimisedChanged, this,
                &MainWindow::setMinimisedSetting);
        paramWindow_ = addFramelessChild(mdi_, parameters_);
    }
    showPanel(0);
    // Refreshed after showing, so the panel loads its current texts and values as it appears.
    if (panel == Panel::Diagnostics) {
        diagnostics_->refresh();
    } else if (panel == Panel::Parameters) {
        parameters_->refresh();
    }
}

void MainWindow::showNodePanel(int node) {
    switch (node) {
    case ServerTree::kRoot:
        selectPanel(Panel::Parameters);
        break;
    case ServerTree::kDiagn:
        selectPanel(Panel::Diagnostics);
        break;
    case ServerTree::kVarAg:
        selectPanel(Panel::List);
        break;
    default:
        // Any node other than the three panel nodes changes nothing, and focus is not moved.
        return;
    }
    // Focus goes back to the tree so the operator can keep moving through its nodes with the
    // keyboard.
    tree_->tree().setFocus();
}

void MainWindow::focusPanel() {
    if (panel_ == Panel::List) {
        // The list's focus goes to its inner view, not to the wrapper widget.
        list_->list().setFocus();
    } else if (QWidget* right = panelWidget(panel_)) {
        right->setFocus();
    }
}

void MainWindow::toggleEditMode() {
    // The list is shown first so the operator sees the variables whose edit state changes.
    selectPanel(Panel::List);
    switch (opckvrn::toggleEditMode()) {
    // Entering edit mode swaps the item's caption and enables delete and properties. Leaving swaps
    // the caption back and disables them. mpResource_ is also what deleteKey checks and what
    // applyMenuTexts keeps across a change of language.
    case EditModeResult::Entered:
        mpResource_ = Text::MenuActivateParametersEdit;
        applyCaption(editModeAction_, mpResource_);
        editModeAction_->setVisible(true);
        deleteVariableAction_->setEnabled(true);
        propertiesAction_->setEnabled(true);
        break;
    case EditModeResult::Left:
        mpResource_ = Text::MenuEnableParametersEdit;
        applyCaption(editModeAction_, mpResource_);
        deleteVariableAction_->setEnabled(false);
        propertiesAction_->setEnabled(false);
        break;
    // A refusal or a failed save leaves the caption and the menu items unchanged.
    case EditModeResult::RefusedClientsConnected:
    case EditModeResult::SaveFailed:
        break;
    }
}

void MainWindow::deleteSelectedVariable() {
    ServerState& state = currentState();
    selectPanel(Panel::List);
    const QString id = list_->selectedId();
    if (id.isEmpty()) {
        return;
    }
    // The id may no longer match a tag; then nothing happens.
    const TagPtr tag = state.allTags().item(id);
    if (!tag) {
        return;
    }
    // Tags of the server group cannot be deleted; the operator only gets a warning.
    if (tag->group == kGroupServer) {
        state.op().messageBox(Testo(Text::SystemVariablesNotEditable), Testo(Text::DeleteError),
                              MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    // Anything other than OK, including closing the box, cancels the delete.
    if (state.op().messageBox(Testo(Text::ConfirmDelete) + QStringLiteral("  ") + tag->ID(),
                              Testo(Text::DeleteOperationTitle), MessageIcon::None,
                              MessageButtons::OkCancel) != MessageAnswer::Ok) {
        return;
    }
    removeServerTags(tag);
    // The read commands are rebuilt once the tag is gone, and the change counter goes up by one.
    engine_.rebuildReadCommands();
    ++state.changeCount;
}

void MainWindow::editSelectedProperties() {
    selectPanel(Panel::List);
    // Emitting the list's own signal runs the same handler as a double click: the selected-id
    // check and the properties dialog.
    emit list_->propertiesRequested();
}

void MainWindow::addDevice() {
    ServerState& state = currentState();
    // Device upload is refused while variables are being edited.
    if (state.editMode) {
        state.op().messageBox(Testo(Text::NotDuringVariableEdit), Testo(Text::DeviceReadTitle),
                              MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    selectPanel(Panel::List);
    openDeviceUpload(this);
}

void MainWindow::openContextMenu(const QPoint& globalPos, bool onSelectedRow) {
    // Not while a project is saved or loaded: its items would start another change.
    if (currentState().projectFileWork > 0) {
        return;
    }
    // Outside edit mode the menu pops up anywhere in the list, with the edit-mode item shown. In
    // edit mode it needs a selected row and enables delete and properties.
    if (!currentState().editMode) {
        editModeAction_->setVisible(true);
        variablesMenu_->popup(globalPos);
        return;
    }
    if (!onSelectedRow) {
        return;
    }
    deleteVariableAction_->setEnabled(true);
    propertiesAction_->setEnabled(true);
    variablesMenu_->popup(globalPos);
}

void MainWindow::deleteKey(int row) {
    // Rows 0 and 1 in the current order are left alone (unsorted: the system tags).
    if (mpResource_ == Text::MenuActivateParametersEdit && row > 1) {
        deleteSelectedVariable();
    }
}

void MainWindow::enableMenus(bool enabled) {
    // Only the top-level menus are disabled, which closes off every command in them; the tree is
    // disabled too.
    for (QMenu* menu :
         {projectsMenu_, menuConf_, menuDebug_, variablesMenu_, languageMenu_, menuHelp_}) {
        menu->menuAction()->setEnabled(enabled);
    }
    tree_->setEnabled(enabled);
}

void MainWindow::setStatusText(const QString& text) {
    // Setting the text only when it differs saves a relabel and repaint on the frequent repeated
    // updates.
    if (statusLine_->text() != text) {
        statusLine_->setText(text);
    }
}

QString MainWindow::statusText() const {
    return statusLine_->text();
}

void MainWindow::setRecentProjects(const std::array<QString, 4>& captions,
                                   const std::array<bool, 4>& visible) {
    for (int k = 0; k < 4; ++k) {
        QAction* recent = recentProjectActions_[static_cast<std::size_t>(k)];
        recent->setText(captions[static_cast<std::size_t>(k)]);
        recent->setVisible(visible[static_cast<std::size_t>(k)]);
    }
}

void MainWindow::setRootNodeState(bool good) {
    tree_->setRootState(good);
}

void MainWindow::setClientsNodeState(bool connected) {
    tree_->setClientsState(connected);
}

void MainWindow::showTrayIcon() {
    // The tray icon is made once, on first use; later calls only show it again. A double click is
    // the only activation that restores the window.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(kTitle);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) {
                        restoreFromTray();
                    }
                });
    }
    tray_->show();
}

void MainWindow::restoreFromTray() {
    // Brings back a window that changeEvent hid, then raises and activates it.
    showNormal();
    raise();
    activateWindow();
}

bool MainWindow::isMinimisedOrInTray() const {
    return isMinimized();
}

QString MainWindow::helpTopic() const {
    switch (panel_) {
    case Panel::List:
        return QStringLiteral("variables");
    case Panel::Diagnostics:
        return QStringLiteral("diagnostics");
    case Panel::Parameters:
        return QStringLiteral("parameters");
    case Panel::None:
        break;
    }
    // The main topic is used when no panel is selected.
    return QStringLiteral("main");
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The close protocol is asked once. A refusal keeps the window open; after an acceptance, or
    // after the protocol's own closed signal, later close events are accepted without asking.
    if (!closeDecided_) {
        if (!closeProtocol_.queryUnload()) {
            event->ignore();
            return;
        }
        closeDecided_ = true;
    }
    event->accept();
    // closed is emitted at most once, even if several close events are accepted.
    if (!closedEmitted_) {
        closedEmitted_ = true;
        emit closed();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only window-state changes matter here, and none while the program is closing.
    if (event->type() != QEvent::WindowStateChange || currentState().closing) {
        return;
    }
    placeWindows();
    // Hidden only where a tray icon is there to bring the window back.
    if (isMinimized() && tray_ && tray_->isVisible() && trayAvailable && trayAvailable()) {
        // The hide is queued so it runs after the minimise has finished. It checks again in case
        // the window was restored in the meantime.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isMinimized()) {
                    hide();
                }
            },
            Qt::QueuedConnection);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mdi_ && event->type() == QEvent::Resize && !currentState().closing) {
        // Queued so the windows are placed after the resize has been handled rather than inside
        // it. The event still goes on to the base filter.
        QMetaObject::invokeMethod(
            this, [this] { placeWindows(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace opckvrn
