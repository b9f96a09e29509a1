/*
 * Runs the server's main window. An MDI area holds the tree on the left and one right-hand panel:
 * the list, diagnostics or parameters. Menu items are actions registered by name, and their
 * captions, help texts and icons come from string resources that are reapplied whenever the
 * language changes. The "mp" item switches edit mode, and mpResource_ holds both its caption
 * resource and the current mode. Closing asks Chiusura's QueryUnload only when no close has been
 * decided yet, and emits closed once.
 */
#include "server/ui/frmMain.h"

#include "server/app/Avvio.h"
#include "server/app/Inizializzazione.h"
#include "server/comm/DeviceEngine.h"
#include "server/config/ProjectCommands.h"
#include "server/config/SetupFile.h"
#include "server/core/OPCTags.h"
#include "server/core/ServerState.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "server/dialogs/ConfigDialogs.h"
#include "server/resources/Resources.h"
#include "server/ui/Dialog1.h"
#include "server/ui/Dialog2.h"
#include "server/ui/Form2.h"
#include "server/ui/Form4.h"
#include "server/ui/Form5.h"
#include "server/ui/Form6.h"
#include "server/ui/Help.h"
#include "server/ui/QtTranslations.h"
#include "server/ui/frmAbout.h"
#include "toolbox/Ini.h"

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

// Sub-windows survive closing so panels can be hidden and shown again, and placeWindows alone sets
// their geometry, so rubber-band resizing is off.
QMdiSubWindow* addFramelessChild(QMdiArea* area, QWidget* widget) {
    QMdiSubWindow* sub = area->addSubWindow(widget, Qt::FramelessWindowHint);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setOption(QMdiSubWindow::RubberBandResize, false);
    return sub;
}

} // namespace

// The forms are created without a parent; addSubWindow reparents them. Every action() lookup in
// the connects below relies on addCommand having registered that name first, or it gets null.
frmMain::frmMain(DeviceEngine& comunica, Chiusura& chiusura, QWidget* parent)
    : QMainWindow(parent), comunica_(comunica), chiusura_(chiusura), mdi_(new QMdiArea(this)),
      form2_(new Form2), form4_(new Form4), form5_(new Form5), status1_(new QLabel(this)) {
    // Kept as a callable so changeEvent asks about the tray at the moment of minimising.
    trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    setWindowIcon(ResourceIcon(QStringLiteral("app")));
    setWindowTitle(kTitolo);
    resize(1000, 640);

    setCentralWidget(mdi_);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets eventFilter re-place the panes when the area is resized.
    mdi_->installEventFilter(this);
    treeWindow_ = addFramelessChild(mdi_, form2_);
    listWindow_ = addFramelessChild(mdi_, form4_);
    diagWindow_ = addFramelessChild(mdi_, form5_);
    listWindow_->hide();
    diagWindow_->hide();

    status1_->setMinimumWidth(1);
    statusBar()->addWidget(status1_, 1);

    // Menus start untitled; applyMenuTexts fills in every title and item together.
    menuProgetti_ = menuBar()->addMenu(QString());
    addCommand(menuProgetti_, QStringLiteral("Nc"), 103);
    addCommand(menuProgetti_, QStringLiteral("Configurazione"), 104);
    addCommand(menuProgetti_, QStringLiteral("Sc"), 105);
    addCommand(menuProgetti_, QStringLiteral("Salva"), 106);
    menuProgetti_->addSeparator();
    // Four recent-project slots named st1 to st4 stay hidden until setRecentProjects shows them.
    for (int k = 0; k < 4; ++k) {
        QAction* recent = menuProgetti_->addAction(QString());
        recent->setObjectName(QStringLiteral("st%1").arg(k + 1));
        actions_.insert(recent->objectName(), recent);
        recent->setVisible(false);
        // k is captured by value, so each item opens its own slot.
        connect(recent, &QAction::triggered, this, [k] { ApriProgettoRecente(k); });
    }
    menuProgetti_->addSeparator();
    addCommand(menuProgetti_, QStringLiteral("Uscita"), 107);

    menuConf_ = menuBar()->addMenu(QString());
    addCommand(menuConf_, QStringLiteral("AgDisp"), 109);
    addCommand(menuConf_, QStringLiteral("TimGr"), 110);
    addCommand(menuConf_, QStringLiteral("IVM"), 111);
    addCommand(menuConf_, QStringLiteral("AVM"), 112);

    menuDebug_ = menuBar()->addMenu(QString());
    addCommand(menuDebug_, QStringLiteral("DebugOn"), 114);
    // Only one debug item is enabled at a time; debugModeChanged swaps them.
    addCommand(menuDebug_, QStringLiteral("Debugoff"), 115)->setEnabled(false);

    menuVariabili_ = menuBar()->addMenu(QString());
    addCommand(menuVariabili_, QStringLiteral("mp"), 117);
    // These two are enabled only on entering edit mode or from the context menu.
    addCommand(menuVariabili_, QStringLiteral("ModProp"), 118)->setEnabled(false);
    addCommand(menuVariabili_, QStringLiteral("Can"), 119)->setEnabled(false);

    menuLingua_ = menuBar()->addMenu(QString());
    addCommand(menuLingua_, QStringLiteral("It"), 121)->setCheckable(true);
    addCommand(menuLingua_, QStringLiteral("Ing"), 122)->setCheckable(true);

    menuHelp_ = menuBar()->addMenu(QString());
    addCommand(menuHelp_, QStringLiteral("Contenuto"), 124)
        ->setShortcut(QKeySequence::HelpContents);
    addCommand(menuHelp_, QStringLiteral("Ab"), 125);

    // Top-level menu titles join captions_, so a change of language renames them too.
    const std::pair<QMenu*, int> menus[] = {{menuProgetti_, 102}, {menuConf_, 108},
                                            {menuDebug_, 113},    {menuVariabili_, 116},
                                            {menuLingua_, 120},   {menuHelp_, 123}};
    for (const auto& [menu, resource] : menus) {
        captions_.emplace_back(menu->menuAction(), resource);
    }
    applyMenuTexts();

    connect(action(QStringLiteral("Nc")), &QAction::triggered, this, [] { NuovaConfigurazione(); });
    connect(action(QStringLiteral("Configurazione")), &QAction::triggered, this,
            [] { ApriConfigurazione(); });
    connect(action(QStringLiteral("Sc")), &QAction::triggered, this, [] { SalvaConfigurazione(); });
    connect(action(QStringLiteral("Salva")), &QAction::triggered, this,
            [] { SalvaConfigurazioneConNome(); });
    // Goes through closeEvent and its QueryUnload check.
    connect(action(QStringLiteral("Uscita")), &QAction::triggered, this, &QWidget::close);
    connect(action(QStringLiteral("AgDisp")), &QAction::triggered, this,
            &frmMain::AggiungiDispositivoClick);
    connect(action(QStringLiteral("TimGr")), &QAction::triggered, this, [this] {
        Dialog2 dialog(comunica_, this);
        dialog.exec();
    });
    connect(action(QStringLiteral("IVM")), &QAction::triggered, this,
            [this] { ApriImportaMemoria(this); });
    connect(action(QStringLiteral("AVM")), &QAction::triggered, this,
            [this] { ApriVariabileManuale(this); });
    connect(action(QStringLiteral("DebugOn")), &QAction::triggered, form5_, &Form5::DebugOn);
    connect(action(QStringLiteral("Debugoff")), &QAction::triggered, form5_, &Form5::DebugOff);
    connect(action(QStringLiteral("mp")), &QAction::triggered, this,
            &frmMain::ModificaParametriClick);
    connect(action(QStringLiteral("ModProp")), &QAction::triggered, this, &frmMain::ProprietaClick);
    connect(action(QStringLiteral("Can")), &QAction::triggered, this, &frmMain::CancellaClick);
    connect(action(QStringLiteral("It")), &QAction::triggered, this,
            [this] { SelezionaLingua(0); });
    connect(action(QStringLiteral("Ing")), &QAction::triggered, this,
            [this] { SelezionaLingua(1105); });
    connect(action(QStringLiteral("Contenuto")), &QAction::triggered, this,
            [this] { ApriAiuto(helpTopic(), this); });
    InstallHelpKey();
    connect(action(QStringLiteral("Ab")), &QAction::triggered, this, [this] {
        frmAbout about(this);
        about.exec();
    });

    connect(form2_, &Form2::nodeClicked, this, &frmMain::NodeClick);
    connect(form2_, &Form2::tabPressed, this, &frmMain::focusPanel);
    connect(form4_, &Form4::tabPressed, this, [this] { form2_->tree().setFocus(); });
    // An empty selection, or a tag that Carica refuses, opens nothing.
    connect(form4_, &Form4::propertiesRequested, this, [this] {
        const QString id = form4_->selectedId();
        if (id.isEmpty()) {
            return;
        }
        Dialog1 dialog(comunica_, *form4_, this);
        if (dialog.Carica(id)) {
            dialog.exec();
        }
    });
    connect(form4_, &Form4::contextMenuRequested, this, &frmMain::openContextMenu);
    connect(form4_, &Form4::deleteKeyPressed, this, &frmMain::deleteKey);
    // Each item is enabled opposite to the mode, and the tree's diagnostics node follows it.
    connect(form5_, &Form5::debugModeChanged, this, [this](bool on) {
        action(QStringLiteral("DebugOn"))->setEnabled(!on);
        action(QStringLiteral("Debugoff"))->setEnabled(on);
        form2_->setDiagnState(on);
    });
    connect(form5_, &Form5::showRequested, this, [this] { SelezionaPannello(Panel::Diagnostics); });
    connect(form5_, &Form5::treeFocusRequested, this, [this] { form2_->tree().setFocus(); });
    // The timer's full refresh: the list takes it from the tags itself, the rows on screen at
    // once and the others when shown, instead of a row built for every tag.
    connect(form5_, &Form5::listRefreshRequested, this, [this] {
        ServerState& state = CurrentState();
        // Nothing is refreshed while closing, while minimised or with no tags.
        if (state.InChiusura || state.view().isMinimised() || state.Tags().Count() == 0) {
            return;
        }
        if (state.view().showsList()) {
            form4_->model().refreshFromTags();
        }
        state.view().setClientsNodeState(state.ClientConnessi > 0);
    });
    // closeDecided_ is set first so closeEvent closes without asking QueryUnload again.
    connect(&chiusura_, &Chiusura::chiusa, this, [this] {
        closeDecided_ = true;
        close();
    });
    treeWindow_->show();
    // With no panel yet, MostraPannello picks the list.
    MostraPannello(0);
}

frmMain::~frmMain() = default;

// Each command is registered both by name and for captioning; hovering shows its help text only
// while it is enabled, and clears the status line otherwise.
QAction* frmMain::addCommand(QMenu* menu, const QString& name, int resource) {
    QAction* command = menu->addAction(QString());
    command->setObjectName(name);
    actions_.insert(name, command);
    captions_.emplace_back(command, resource);
    connect(command, &QAction::hovered, this, [this, command] {
        status1_->setText(command->isEnabled() ? command->property("help").toString() : QString());
    });
    return command;
}

// Null unless the parameters panel is open, since SelezionaPannello clears form6_ on leaving it.
Form6* frmMain::parameters() const {
    return form6_.data();
}

// Unknown names give null.
QAction* frmMain::action(const QString& name) const {
    return actions_.value(name);
}

// "text|@help|#icon": the menu shows the text and the icon, the help goes to the status line.
void frmMain::applyCaption(QAction* command, int resource) {
    // For example "Open|@Opens a file|#open" gives text "Open", help "Opens a file" and icon
    // "open". Other fields are ignored, and a later @ or # field replaces an earlier one.
    const QStringList fields = Testo(resource).split(QLatin1Char('|'));
    command->setText(fields.value(0));
    QString help;
    QString icon;
    for (qsizetype i = 1; i < fields.size(); ++i) {
        if (fields[i].startsWith(QLatin1Char('@'))) {
            help = fields[i].mid(1);
        } else if (fields[i].startsWith(QLatin1Char('#'))) {
            icon = fields[i].mid(1);
        }
    }
    command->setProperty("help", help);
    command->setProperty("resource", resource);
    command->setIcon(icon.isEmpty() ? QIcon() : ResourceIcon(icon));
}

void frmMain::applyMenuTexts() {
    // The mp item takes mpResource_ rather than its registered 117, so after a language change it
    // keeps the caption of the current mode.
    for (const auto& [command, resource] : captions_) {
        applyCaption(command,
                     command->objectName() == QLatin1String("mp") ? mpResource_ : resource);
    }
}

// Only codes 0 and 1105 change OffsetLingua; any other code leaves it but is still saved and the
// texts are still reapplied.
void frmMain::ImpostaLingua(int code) {
    ServerState& state = CurrentState();
    if (code == 0) {
        state.OffsetLingua = 0;
    } else if (code == 1105) {
        state.OffsetLingua = 10000;
    }
    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSectionProjects);
    settings.ScriviChiave(kKeyLanguage, QString::number(code));
    ApplyQtTranslations(state.OffsetLingua == 0);
    setWindowTitle(Testo(101) + QStringLiteral(" KVRN [") + state.ProgettoAttivo +
                   QLatin1Char(']'));
    // The edit item keeps the caption of the mode it is in: edit mode and its pending changes
    // outlive a change of language.
    applyMenuTexts();
}

// Qt translations are applied first because codes other than 0 and 1105 skip ImpostaLingua.
void frmMain::ApplicaLinguaIniziale() {
    const int code = CurrentState().CodiceLingua;
    // Any other code keeps the Italian texts; Qt's own follow them.
    ApplyQtTranslations(CurrentState().OffsetLingua == 0);
    if (code == 0 || code == 1105) {
        action(QStringLiteral("It"))->setChecked(code == 0);
        action(QStringLiteral("Ing"))->setChecked(code == 1105);
        ImpostaLingua(code);
    }
    form2_->TestiAlbero();
    form4_->Form_Activate();
}

void frmMain::SelezionaLingua(int code) {
    CurrentState().CodiceLingua = static_cast<std::int16_t>(code);
    ImpostaLingua(code);
    action(QStringLiteral("It"))->setChecked(code == 0);
    action(QStringLiteral("Ing"))->setChecked(code == 1105);
    form2_->TestiAlbero();
    // The list's headers follow even while it is not shown.
    form4_->Form_Activate();
    // Beyond the tree and the list, only the panel on screen is refreshed; form6_ may already be
    // null.
    if (panel_ == Panel::Diagnostics) {
        form5_->Form_Activate();
    } else if (panel_ == Panel::Parameters && form6_) {
        form6_->Form_Activate();
    }
}

QWidget* frmMain::panelWidget(Panel panel) const {
    switch (panel) {
    case Panel::List:
        return form4_;
    case Panel::Diagnostics:
        return form5_;
    case Panel::Parameters:
        return form6_;
    case Panel::None:
        break;
    }
    return nullptr;
}

QMdiSubWindow* frmMain::panelWindow(Panel panel) const {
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

// The tree keeps a fixed 234-pixel width and the right panel takes the rest; a 1000-pixel viewport
// gives the panel x=234 and width 766, while a 200-pixel one gives width 0 rather than a negative
// width.
void frmMain::placeWindows() {
    const QSize inner = mdi_->viewport()->size();
    treeWindow_->setGeometry(0, 0, kTreeWidth, inner.height());
    if (QMdiSubWindow* right = panelWindow(panel_)) {
        right->setGeometry(kTreeWidth, 0, std::max(inner.width() - kTreeWidth, 0), inner.height());
    }
}

// Mode -1 only re-places the windows without showing the panel.
void frmMain::MostraPannello(int mode) {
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

// Picking the current list or diagnostics panel again only re-shows it, but choosing parameters
// always builds a new Form6.
void frmMain::SelezionaPannello(Panel panel) {
    if (panel_ == panel && panel != Panel::Parameters) {
        MostraPannello(0);
        return;
    }
    if (panel_ == Panel::Parameters) {
        // The parameters window is unloaded, the other two only hidden.
        if (paramWindow_) {
            // The window is removed from the area before its deferred deletion.
            mdi_->removeSubWindow(paramWindow_);
            paramWindow_->deleteLater();
            if (form6_) {
                form6_->deleteLater();
            }
        }
        paramWindow_ = nullptr;
        form6_ = nullptr;
    } else if (QMdiSubWindow* old = panelWindow(panel_)) {
        old->hide();
    }
    panel_ = panel;
    if (panel == Panel::Parameters) {
        form6_ = new Form6(comunica_);
        connect(form6_, &Form6::treeFocusRequested, this, [this] { form2_->tree().setFocus(); });
        connect(form6_, &Form6::minimisedChanged, this, &frmMain::setMinimisedSetting);
        paramWindow_ = addFramelessChild(mdi_, form6_);
    }
    // The panel is shown before it is activated.
    MostraPannello(0);
    if (panel == Panel::Diagnostics) {
        form5_->Form_Activate();
    } else if (panel == Panel::Parameters) {
        form6_->Form_Activate();
    }
}

// Other nodes return at once, without moving the focus back to the tree.
void frmMain::NodeClick(int node) {
    switch (node) {
    case Form2::kRoot:
        SelezionaPannello(Panel::Parameters);
        break;
    case Form2::kDiagn:
        SelezionaPannello(Panel::Diagnostics);
        break;
    case Form2::kVarAg:
        SelezionaPannello(Panel::List);
        break;
    default:
        return;
    }
    form2_->tree().setFocus();
}

// For the list panel the focus goes to its table rather than to the form.
void frmMain::focusPanel() {
    if (panel_ == Panel::List) {
        form4_->list().setFocus();
    } else if (QWidget* right = panelWidget(panel_)) {
        right->setFocus();
    }
}

// mpResource_ 117 means edit mode is off and 130 means it is on; this click leaves the mode when
// it is on and enters it when it is off.
void frmMain::ModificaParametriClick() {
    ServerState& state = CurrentState();
    SelezionaPannello(Panel::List);
    QAction* mp = action(QStringLiteral("mp"));
    if (mpResource_ != 117) {
        // Leaving does not wait for clients: they keep their subscriptions across the reload,
        // and polling must not stay stopped for a session that connected meanwhile.
        if (state.NumeroModifiche > 0) {
            const ProjectFileScope scope;
            // The flag brackets both the save and the reload, and is also cleared when the save
            // fails.
            state.SalvataggioInCorso = true;
            // A failed save has been reported; the changes stay in memory, and edit mode with
            // them, rather than the old file coming back.
            if (!ScriviSetup(static_cast<int>(state.Tags().Count()), state.ProgettoAttivo)) {
                state.SalvataggioInCorso = false;
                return;
            }
            QString last = QStringLiteral("*****");
            LeggiSetup(last);
            state.SalvataggioInCorso = false;
        }
        // Leaving restores the root node and menu state and zeroes the change count, then requests
        // a restart through RiavvioRichiesto.
        form2_->setRootState(true);
        state.ModificaParametri = false;
        state.NumeroModifiche = 0;
        mpResource_ = 117;
        applyCaption(mp, mpResource_);
        action(QStringLiteral("Can"))->setEnabled(false);
        action(QStringLiteral("ModProp"))->setEnabled(false);
        state.RiavvioRichiesto = true;
        return;
    }
    // Edit mode cannot start while any client is connected.
    if (state.toolkit().NumbrClientConnections() > 0) {
        state.op().messageBox(Testo(524), Testo(525), MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    state.NumeroModifiche = 0;
    // Communication is stopped for as long as editing lasts.
    state.ComunicazioneAttiva = false;
    form2_->setRootState(false);
    mpResource_ = 130;
    applyCaption(mp, mpResource_);
    mp->setVisible(true);
    action(QStringLiteral("Can"))->setEnabled(true);
    state.ModificaParametri = true;
    action(QStringLiteral("ModProp"))->setEnabled(true);
}

// Switches to the list first. An empty selection or an unknown id returns silently, server-group
// tags are refused with a message, and deletion needs the operator's OK.
void frmMain::CancellaClick() {
    ServerState& state = CurrentState();
    SelezionaPannello(Panel::List);
    const QString id = form4_->selectedId();
    if (id.isEmpty()) {
        return;
    }
    const TagPtr tag = state.Tags().Item(id);
    if (!tag) {
        return;
    }
    if (tag->Gruppo == kGroupServer) {
        state.op().messageBox(Testo(507), Testo(508), MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    if (state.op().messageBox(Testo(518) + QStringLiteral("  ") + tag->ID(), Testo(519),
                              MessageIcon::None, MessageButtons::OkCancel) != MessageAnswer::Ok) {
        return;
    }
    RimuoviTagServer(tag);
    // Read commands are rebuilt only after the tag has been removed, and each removal counts as
    // one change.
    comunica_.rebuildReadCommands();
    ++state.NumeroModifiche;
}

void frmMain::ProprietaClick() {
    SelezionaPannello(Panel::List);
    // Reuses the properties handler connected to the list in the constructor.
    emit form4_->propertiesRequested();
}

void frmMain::AggiungiDispositivoClick() {
    ServerState& state = CurrentState();
    // No device can be added while edit mode is on.
    if (state.ModificaParametri) {
        state.op().messageBox(Testo(516), Testo(517), MessageIcon::Warning, MessageButtons::Ok);
        return;
    }
    SelezionaPannello(Panel::List);
    ApriAggiungiDispositivo(this);
}

void frmMain::openContextMenu(const QPoint& globalPos, bool onSelectedRow) {
    // Not while a project is saved or loaded: its items would start another change.
    if (CurrentState().ProjectFileWork > 0) {
        return;
    }
    // Outside edit mode the menu opens anywhere with mp shown; in edit mode it opens only over a
    // selected row, with delete and properties enabled.
    if (!CurrentState().ModificaParametri) {
        action(QStringLiteral("mp"))->setVisible(true);
        menuVariabili_->popup(globalPos);
        return;
    }
    if (!onSelectedRow) {
        return;
    }
    action(QStringLiteral("Can"))->setEnabled(true);
    action(QStringLiteral("ModProp"))->setEnabled(true);
    menuVariabili_->popup(globalPos);
}

void frmMain::deleteKey(int row) {
    // Rows 0 and 1 in the current order are left alone (unsorted: the system tags).
    if (mpResource_ == 130 && row > 1) {
        CancellaClick();
    }
}

// Disables the top-level menus and the tree together.
void frmMain::AbilitaMenu(bool enabled) {
    for (QMenu* menu :
         {menuProgetti_, menuConf_, menuDebug_, menuVariabili_, menuLingua_, menuHelp_}) {
        menu->menuAction()->setEnabled(enabled);
    }
    form2_->setEnabled(enabled);
}

void frmMain::setStatusText(const QString& text) {
    // Sets the label only when the text actually differs.
    if (status1_->text() != text) {
        status1_->setText(text);
    }
}

QString frmMain::statusText() const {
    return status1_->text();
}

void frmMain::setRecentProjects(const std::array<QString, 4>& captions,
                                const std::array<bool, 4>& visible) {
    for (int k = 0; k < 4; ++k) {
        QAction* recent = action(QStringLiteral("st%1").arg(k + 1));
        recent->setText(captions[static_cast<std::size_t>(k)]);
        recent->setVisible(visible[static_cast<std::size_t>(k)]);
    }
}

void frmMain::setRootNodeState(bool good) {
    form2_->setRootState(good);
}

void frmMain::setClientsNodeState(bool connected) {
    form2_->setClientsState(connected);
}

void frmMain::showTrayIcon() {
    // The icon is created once and reused; double-clicking it restores the window.
    if (!tray_) {
        tray_ = new QSystemTrayIcon(windowIcon(), this);
        tray_->setToolTip(kTitolo);
        connect(tray_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) {
                        restoreFromTray();
                    }
                });
    }
    tray_->show();
}

void frmMain::restoreFromTray() {
    showNormal();
    raise();
    activateWindow();
}

bool frmMain::isMinimisedOrInTray() const {
    return isMinimized();
}

// Each panel has its own help topic, and with no panel the topic is "main".
QString frmMain::helpTopic() const {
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
    return QStringLiteral("main");
}

void frmMain::closeEvent(QCloseEvent* event) {
    // QueryUnload is asked only until a close has been decided; a refusal ignores the event and
    // keeps the window open.
    if (!closeDecided_) {
        if (!chiusura_.QueryUnload()) {
            event->ignore();
            return;
        }
        closeDecided_ = true;
    }
    event->accept();
    // closed is emitted once even if close is called again.
    if (!closedEmitted_) {
        closedEmitted_ = true;
        emit closed();
    }
}

void frmMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Nothing is done while the server is closing; otherwise every window-state change re-places
    // the panes.
    if (event->type() != QEvent::WindowStateChange || CurrentState().InChiusura) {
        return;
    }
    placeWindows();
    // Hidden only where a tray icon is there to bring the window back.
    if (isMinimized() && tray_ && tray_->isVisible() && trayAvailable && trayAvailable()) {
        // Hiding is queued until minimising has finished, and isMinimized is checked again in case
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

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mdi_ && event->type() == QEvent::Resize && !CurrentState().InChiusura) {
        // Queued so placement reads the viewport after the resize has been handled; the event
        // itself is still passed on.
        QMetaObject::invokeMethod(
            this, [this] { placeWindows(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace opckvrn
