/*
 * Wraps a QSystemTrayIcon so that the icon and the owner must be set before add shows it. add
 * checks the set flags and the notification area, then pushes the icon and tip to the tray. Before
 * that, setIcon and setToolTipText only store their values; while the icon is shown, they also
 * update the tray at once. Clicks come back from the tray's activated signal and are re-emitted as
 * mouseEvent with ST_ message numbers.
 */
#include "toolbox/SysTrayIcon.h"

#include "toolbox/InitDLL.h"
#include "toolbox/MessageBoxes.h"

#include <QWidget>

#include <cmath>

namespace toolbox {

namespace {

// The platform's tip field holds 64 characters with the terminating NUL.
constexpr qsizetype kTipField = 64;

void warn(const QString& title, const char* text) {
    showMessageBox({MessageIcon::Warning, title, QString::fromUtf8(text)});
}

} // namespace

SysTrayIcon::SysTrayIcon(QObject* parent) : QObject(parent) {
    connect(&tray_, &QSystemTrayIcon::activated, this, &SysTrayIcon::onActivated);
}

SysTrayIcon::~SysTrayIcon() {
    remove();
}

// std::lround rounds halves away from zero, so 514.6 gives 515 and 513.5 gives 514.
int SysTrayIcon::getMouseEvent(double X) {
    return static_cast<int>(std::lround(X));
}

void SysTrayIcon::setOwnerControl(QWidget* owner) {
    // The owner can be changed only while the icon is not shown.
    if (shown_) {
        warn({}, "Impossibile cambiare il controllo quando l'icona è gia attiva.");
        return;
    }
    owner_ = owner;
    ownerSet_ = true;
}

void SysTrayIcon::setToolTipText(const QString& text) {
    // "Backup" is stored as " Backup ". A 70-character text becomes a blank followed by its first
    // 62 characters. An empty text stores an empty tip with no blanks.
    tip_ = text.isEmpty()
               ? QString()
               : (QLatin1Char(' ') + text.left(kTipField) + QLatin1Char(' ')).left(kTipField - 1);
    if (shown_) {
        tray_.setToolTip(tip_);
    }
}

void SysTrayIcon::setIcon(const QIcon& icon) {
    icon_ = icon;
    iconSet_ = true;
    if (shown_) {
        tray_.setIcon(icon_);
    }
}

bool SysTrayIcon::add() {
    if (shown_) {
        warn(libraryText(kTextError), "Icona già visualizzata nella TrayArea.");
        return false;
    }
    if (!iconSet_) {
        warn({}, "Impossibile procedere prima di impostare un'icona da visualizzare (proprietà "
                 "Icon).");
        return false;
    }
    if (!ownerSet_) {
        warn({}, "Impossibile visualizzare l'icona prima di impostare un controllo (proprietà "
                 "OwnerControl).");
        return false;
    }
    // The icon's own visibility only echoes show(): whether it can appear is the desktop's.
    if (!trayAvailable || !trayAvailable()) {
        // An empty trayAvailable function counts as a desktop without a notification area.
        return false;
    }
    tray_.setIcon(icon_);
    tray_.setToolTip(tip_);
    tray_.show();
    // shown_ follows the tray's own visibility, so add reports false if show() did not take
    // effect.
    shown_ = tray_.isVisible();
    return shown_;
}

// The destructor relies on this, and calling it when nothing is shown does nothing.
bool SysTrayIcon::remove() {
    if (shown_) {
        tray_.hide();
        shown_ = false;
    }
    return true;
}

// Only button-up and left double-click messages are produced. Unknown emits nothing.
void SysTrayIcon::onActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit mouseEvent(ST_LBUTTONUP);
        break;
    case QSystemTrayIcon::DoubleClick:
        emit mouseEvent(ST_LBUTTONDBLCLK);
        break;
    case QSystemTrayIcon::Context:
        emit mouseEvent(ST_RBUTTONUP);
        break;
    case QSystemTrayIcon::MiddleClick:
        emit mouseEvent(ST_MBUTTONUP);
        break;
    case QSystemTrayIcon::Unknown:
        break;
    }
}

} // namespace toolbox
