#include "server/ui/QtView.h"

#include "server/core/ServerState.h"
#include "server/ui/Form4.h"
#include "server/ui/Form5.h"
#include "server/ui/frmMain.h"

#include <QCoreApplication>

namespace opckvrn {

void QtView::setWindow(frmMain* window) {
    window_ = window;
}

void QtView::setStatusText(const QString& text) {
    if (window_) {
        window_->setStatusText(text);
    }
}

bool QtView::isMinimised() const {
    return window_ && window_->isMinimisedOrInTray();
}

void QtView::addListRow(const ListRow& row) {
    if (window_) {
        window_->list().model().addRow(row);
    }
}

bool QtView::removeListRow(const QString& id) {
    return window_ && window_->list().model().removeRow(id);
}

void QtView::clearListRows() {
    if (window_) {
        window_->list().model().clear();
    }
}

void QtView::setListVisible(bool visible) {
    if (window_) {
        window_->list().setListVisible(visible);
    }
}

void QtView::updateListRow(const ListRow& row, bool valueOnly) {
    if (window_) {
        window_->list().model().updateRow(row, valueOnly);
    }
}

void QtView::updateListValue(const OPCTag& tag) {
    if (window_) {
        window_->list().model().updateValue(tag);
    }
}

void QtView::addDiagnostic(const QString& text, const QString& kind, int retry) {
    if (window_) {
        window_->diagnostics().AggiungiDiagnostica(text, kind, retry);
    }
}

bool QtView::showsDiagnostics() const {
    const ServerState* state = ServerState::current();
    return window_ && state && state->DebugAttivo == 1;
}

bool QtView::showsList() const {
    return window_ != nullptr;
}

void QtView::setMenusEnabled(bool enabled) {
    if (window_) {
        window_->AbilitaMenu(enabled);
    }
}

void QtView::showRecentProjects(const std::array<RecentEntry, 4>& entries) {
    if (!window_) {
        return;
    }
    std::array<QString, 4> captions;
    std::array<bool, 4> visible{};
    for (std::size_t k = 0; k < 4; ++k) {
        captions[k] = entries[k].caption;
        visible[k] = entries[k].visible;
    }
    window_->setRecentProjects(captions, visible);
}

void QtView::setMinimisedSetting(int value) {
    if (window_) {
        window_->setMinimisedSetting(value);
    }
}

void QtView::showTrayIcon() {
    if (window_) {
        window_->showTrayIcon();
    }
}

void QtView::setRootNodeState(bool good) {
    if (window_) {
        window_->setRootNodeState(good);
    }
}

void QtView::setClientsNodeState(bool connected) {
    if (window_) {
        window_->setClientsNodeState(connected);
    }
}

void QtView::setCaption(const QString& caption) {
    if (window_) {
        window_->setWindowTitle(caption);
    }
}

void QtView::bringListToFront() {
    if (window_) {
        window_->SelezionaPannello(frmMain::Panel::List);
    }
}

void QtView::processEvents() {
    QCoreApplication::processEvents();
}

} // namespace opckvrn
