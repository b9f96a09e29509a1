/*
 * Builds the log window: a toolbar of five actions, a flat two-column list and a status bar,
 * stacked vertically. Each action's key is both its caption and its object name, which is how
 * button finds it again. Only Elimina, which empties the list, and Esci, which hides the window,
 * are connected here. closeEvent turns a close by the user into a hide. It closes for real only
 * after unload, or while the application is shutting down.
 */
#include "toolbox/LogWindow.h"

#include "toolbox/TbLV.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace toolbox {

namespace {

// 3000 twips.
constexpr int kMinimumSide = 200;

} // namespace

LogWindow::LogWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      toolbar_(new QToolBar(this)), list_(new QTreeWidget(this)), statusBar_(new QStatusBar(this)) {
    setWindowTitle(QStringLiteral("Finestra di Log"));
    setMinimumSize(kMinimumSide, kMinimumSide);
    resize(480, 320);

    // Nuovo has an empty tooltip.
    const struct {
        const char* key;
        const char* tip;
    } buttons[] = {{"Salva", "Salva configurazione"},
                   {"Elimina", "Elimina l'oggetto selezionato"},
                   {"Nuovo", ""},
                   {"Proprietà", "Proprietà dell'oggetto selezionato"},
                   {"Esci", "Chiude l'applicazione"}};
    for (const auto& button : buttons) {
        QAction* action = toolbar_->addAction(QString::fromUtf8(button.key));
        // button looks actions up by this object name through findChild.
        action->setObjectName(QString::fromUtf8(button.key));
        action->setToolTip(QString::fromUtf8(button.tip));
    }
    // Elimina removes every entry of the list at once.
    connect(button(QStringLiteral("Elimina")), &QAction::triggered, list_, &QTreeWidget::clear);
    connect(button(QStringLiteral("Esci")), &QAction::triggered, this, &QWidget::hide);

    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Data"), QStringLiteral("Log")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    // The Data column starts 140 pixels wide.
    list_->header()->resizeSection(0, 140);
    TbLV::flatHeaders(list_);
    TbLV::setHeaderFontStyle(list_, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(2);
    layout->addWidget(toolbar_);
    layout->addWidget(list_, 1);
    layout->addWidget(statusBar_);
}

QAction* LogWindow::button(const QString& key) const {
    return toolbar_->findChild<QAction*>(key);
}

void LogWindow::unload() {
    // This flag must be set before close, so that closeEvent accepts the close instead of hiding.
    unloading_ = true;
    close();
}

void LogWindow::closeEvent(QCloseEvent* event) {
    // Whoever closes it by hand only hides it: the log goes on and showLogWindow shows it again.
    if (unloading_ || QCoreApplication::closingDown()) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window and its entries alive; it is only hidden.
    event->ignore();
    hide();
}

} // namespace toolbox
