/*
 * Routes everything the server wants to show to the main window held in window_, a QPointer, so
 * each call does nothing, or returns false, while no window is set or after it is destroyed. List
 * rows go to the variable list's model, diagnostics go to the diagnostics panel, and the rest go
 * to MainWindow methods. blockUserInput installs an application-wide InputFilter that swallows
 * user input while blocks are held. It counts nested calls, so only the outermost pair installs
 * and removes the filter together with the wait cursor.
 */
#include "server/ui/QtView.h"

#include "server/core/ServerState.h"
#include "server/ui/DiagnosticsPanel.h"
#include "server/ui/MainWindow.h"
#include "server/ui/VariableListView.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace opckvrn {

namespace {

// True for keyboard, shortcut, mouse, wheel, touch, tablet, input-method, drag-and-drop and
// context-menu events: the kinds the block drops.
bool isUserInput(const QEvent& event) {
    switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    case QEvent::Close:
        return event.spontaneous(); // the close box, not a close the program asks for
    default:
        return false;
    }
}

// The application-wide filter of a user-input block.
class InputFilter : public QObject {
public:
    // Records the modal widget already active when the block begins, so a modal that was open
    // before the block is blocked like any other window, while one opened later is let through.
    InputFilter() : modalAtStart_(QApplication::activeModalWidget()) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!isUserInput(*event)) {
            return false;
        }
        // Window-system input reaches a window first and is passed on to its widgets, which
        // are filtered on their own.
        if (watched->isWindowType()) {
            return false;
        }
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) {
            return true; // shortcuts of actions, and anything else not on screen
        }
        // A question asked during the block (a message box over everything) takes its answer.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != modalAtStart_.data()) {
            // Its own widgets, and its popups, are children of it across windows.
            for (const QWidget* w = widget; w; w = w->parentWidget()) {
                if (w == modal) {
                    return false;
                }
            }
        }
        // Everything else is swallowed: returning true stops delivery to the widget.
        return true;
    }

private:
    // A QPointer, so a modal closed during the block reads as null and then never matches a live
    // modal.
    QPointer<QWidget> modalAtStart_;
};

} // namespace

QtView::QtView() = default;

QtView::~QtView() = default;

void QtView::setWindow(MainWindow* window) {
    window_ = window;
}

void QtView::setStatusText(const QString& text) {
    if (window_) {
        window_->setStatusText(text);
    }
}

bool QtView::isMinimised() const {
    // False while no window is set.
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
        window_->diagnostics().addDiagnostic(text, kind, retry);
    }
}

bool QtView::showsDiagnostics() const {
    const ServerState* state = ServerState::current();
    // True only with a window, a current server state, and debugActive exactly 1; a missing state
    // gives false.
    return window_ && state && state->debugActive == 1;
}

bool QtView::showsList() const {
    return window_ != nullptr;
}

void QtView::setMenusEnabled(bool enabled) {
    if (window_) {
        window_->enableMenus(enabled);
    }
}

// The four entries are split index by index into two arrays, captions and visibility, which is the
// form the window takes.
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
        window_->selectPanel(MainWindow::Panel::List);
    }
}

void QtView::processEvents() {
    QCoreApplication::processEvents();
}

void QtView::blockUserInput(bool block) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (block) {
        // Only the first of nested blocks installs the filter and the wait cursor; later ones just
        // raise the count. Without a QApplication the count still rises but nothing is installed.
        if (inputBlocks_++ == 0 && app) {
            inputFilter_ = std::make_unique<InputFilter>();
            app->installEventFilter(inputFilter_.get());
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        return;
    }
    // An unblock with no block held is ignored, so the count never goes negative; e.g. block,
    // block, unblock, unblock counts 1, 2, 1, 0, and only the last call removes the filter and
    // restores the cursor.
    if (inputBlocks_ > 0 && --inputBlocks_ == 0 && inputFilter_) {
        if (app) {
            app->removeEventFilter(inputFilter_.get());
            QApplication::restoreOverrideCursor();
        }
        inputFilter_.reset();
    }
}

} // namespace opckvrn
