/*
 * Wraps a Qt system-tray icon behind property-style setters and Add/Remove. Icon, tooltip and
 * owner are stored first and only pushed to the tray once Add succeeds. After that, SetIcon and
 * SetToolTipText update the tray live. Activations come back as the MouseEvent signal with ST_
 * codes.
 */
#include "toolbox/clsSysTray.h"

#include "toolbox/InitDLL.h"
#include "toolbox/MessageBoxes.h"

#include <QWidget>

#include <cmath>

namespace toolbox {

namespace {

// The platform's tip field holds 64 characters with the terminating NUL.
constexpr qsizetype kTipField = 64;

void Warn(const QString& title, const char* text) {
    ShowMessageBox({MessageIcon::Warning, title, QString::fromUtf8(text)});
}

} // namespace

clsSysTray::clsSysTray(QObject* parent) : QObject(parent) {
    connect(&tray_, &QSystemTrayIcon::activated, this, &clsSysTray::OnActivated);
}

clsSysTray::~clsSysTray() {
    Remove();
}

// Rounds to the nearest integer, halves away from zero: 2.5 gives 3.
int clsSysTray::GetMouseEvent(double X) {
    return static_cast<int>(std::lround(X));
}

void clsSysTray::SetOwnerControl(QWidget* owner) {
    if (shown_) {
        Warn({}, "Impossibile cambiare il controllo quando l'icona è gia attiva.");
        return;
    }
    owner_ = owner;
    // Only the call is recorded, so even a null owner lets Add proceed.
    ownerSet_ = true;
}

void clsSysTray::SetToolTipText(const QString& text) {
    // Pads with one blank on each side and keeps 63 characters: "Pump" becomes " Pump ", while a
    // 70-character text keeps the leading blank and its first 62 characters.
    tip_ = text.isEmpty()
               ? QString()
               : (QLatin1Char(' ') + text.left(kTipField) + QLatin1Char(' ')).left(kTipField - 1);
    if (shown_) {
        tray_.setToolTip(tip_);
    }
}

void clsSysTray::SetIcon(const QIcon& icon) {
    icon_ = icon;
    iconSet_ = true;
    if (shown_) {
        tray_.setIcon(icon_);
    }
}

bool clsSysTray::Add() {
    if (shown_) {
        Warn(LibraryText(kTextError), "Icona già visualizzata nella TrayArea.");
        return false;
    }
    // Checks run already-shown, icon, owner, then tray; each failing one stops Add, and all but
    // the tray check warn first.
    if (!iconSet_) {
        Warn({}, "Impossibile procedere prima di impostare un'icona da visualizzare (proprietà "
                 "Icon).");
        return false;
    }
    if (!ownerSet_) {
        Warn({}, "Impossibile visualizzare l'icona prima di impostare un controllo (proprietà "
                 "OwnerControl).");
        return false;
    }
    // The icon's own visibility only echoes show(): whether it can appear is the desktop's.
    if (!trayAvailable || !trayAvailable()) {
        // A missing trayAvailable check, or one reporting no tray, fails without a message.
        return false;
    }
    tray_.setIcon(icon_);
    tray_.setToolTip(tip_);
    tray_.show();
    // shown_ mirrors the tray's real state, so the setters only touch the tray while it is
    // showing.
    shown_ = tray_.isVisible();
    return shown_;
}

bool clsSysTray::Remove() {
    if (shown_) {
        tray_.hide();
        shown_ = false;
    }
    // Always succeeds, also when nothing was shown, so the destructor can call it unconditionally.
    return true;
}

void clsSysTray::OnActivated(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit MouseEvent(ST_LBUTTONUP);
        break;
    case QSystemTrayIcon::DoubleClick:
        emit MouseEvent(ST_LBUTTONDBLCLK);
        break;
    case QSystemTrayIcon::Context:
        emit MouseEvent(ST_RBUTTONUP);
        break;
    case QSystemTrayIcon::MiddleClick:
        emit MouseEvent(ST_MBUTTONUP);
        break;
    // Unknown activations emit nothing.
    case QSystemTrayIcon::Unknown:
        break;
    }
}

} // namespace toolbox
