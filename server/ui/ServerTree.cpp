/*
 * Builds a three-node tree (a root with two children) and keeps a status icon on each node. The
 * icon key is stored in the item's data, so setting the same state again does not reload the icon.
 * Nodes are found by their position under the first top-level item. A click reports the clicked
 * node's Node value, and a Tab press on the tree is consumed and re-emitted as tabPressed.
 */
#include "server/ui/ServerTree.h"

#include "server/core/StringTable.h"
#include "server/resources/Resources.h"

#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

// Holds the icon key last applied to a node; setImage compares against it and imageOf reads it
// back.
constexpr int kImageRole = Qt::UserRole + 1;
// Holds the Node enum value, which the itemClicked handler sends out as nodeClicked.
constexpr int kNodeRole = Qt::UserRole + 2;

} // namespace

ServerTree::ServerTree(QWidget* parent) : QWidget(parent), tree_(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("Form2"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tree_);
    tree_->setHeaderHidden(true);
    tree_->setFrameShape(QFrame::Box);
    tree_->setIconSize(QSize(16, 16));
    tree_->installEventFilter(this);

    auto* root = new QTreeWidgetItem(tree_);
    root->setData(0, kNodeRole, kRoot);
    auto* diagn = new QTreeWidgetItem(root);
    diagn->setData(0, kNodeRole, kDiagn);
    auto* vars = new QTreeWidgetItem(root);
    vars->setData(0, kNodeRole, kVarAg);
    root->setExpanded(true);
    // On fresh items the stored key is empty, so each node gets the red icon here.
    for (Node n : {kRoot, kDiagn, kVarAg}) {
        setImage(n, QStringLiteral("rosso"));
    }
    // The root's text colour follows its icon; setRootState changes both together.
    root->setForeground(0, QColor(255, 0, 0));
    applyTreeTexts();
    connect(tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { emit nodeClicked(item->data(0, kNodeRole).toInt()); });
}

void ServerTree::applyTreeTexts() {
    node(kRoot)->setText(0, Testo(Text::OpcServer));
    node(kDiagn)->setText(0, Testo(Text::ServerDiagnostics));
    node(kVarAg)->setText(0, Testo(Text::Variables));
}

// Depends on the construction order: diagnostics is child 0 and variables child 1. Inserting
// another child ahead of them would make these lookups return the wrong items. A value outside the
// enum falls back to the root.
QTreeWidgetItem* ServerTree::node(Node n) const {
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    switch (n) {
    case kRoot:
        return root;
    case kDiagn:
        return root->child(0);
    case kVarAg:
        return root->child(1);
    }
    return root;
}

QString ServerTree::imageOf(Node n) const {
    return node(n)->data(0, kImageRole).toString();
}

void ServerTree::setImage(Node n, const QString& key) {
    QTreeWidgetItem* item = node(n);
    // The state setters may be called repeatedly with an unchanged state; returning here skips the
    // icon reload.
    if (item->data(0, kImageRole).toString() == key) {
        return;
    }
    item->setData(0, kImageRole, key);
    item->setIcon(0, resourceIcon(key));
}

void ServerTree::setRootState(bool good) {
    setImage(kRoot, good ? QStringLiteral("verde") : QStringLiteral("rosso"));
    node(kRoot)->setForeground(0, good ? QColor(0, 128, 0) : QColor(255, 0, 0));
}

void ServerTree::setDiagnState(bool on) {
    setImage(kDiagn, on ? QStringLiteral("verde") : QStringLiteral("rosso"));
}

void ServerTree::setClientsState(bool connected) {
    setImage(kVarAg, connected ? QStringLiteral("verde") : QStringLiteral("rosso"));
}

bool ServerTree::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tree_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab) {
        emit tabPressed();
        // Returning true stops the tree from handling Tab itself, so only the signal's receiver
        // decides where focus goes.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace opckvrn
