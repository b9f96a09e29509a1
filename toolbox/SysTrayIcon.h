#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QWidget;

namespace toolbox {

// Mouse messages of the notification icon.
enum TrayMouseEvent {
    ST_MOUSEMOVE = 512,
    ST_LBUTTONDOWN = 513,
    ST_LBUTTONUP = 514,
    ST_LBUTTONDBLCLK = 515,
    ST_RBUTTONDOWN = 516,
    ST_RBUTTONUP = 517,
    ST_RBUTTONDBLCLK = 518,
    ST_MBUTTONDOWN = 519,
    ST_MBUTTONUP = 520,
    ST_MBUTTONDBLCLK = 521,
};

// An icon in the desktop's notification area. Icon and owner must be set before Add; while the
// icon is shown its owner cannot change. Mouse actions on the icon arrive as mouseEvent with
// the message number (a left double click is ST_LBUTTONDBLCLK).
class SysTrayIcon : public QObject {
    Q_OBJECT

public:
    explicit SysTrayIcon(QObject* parent = nullptr);
    ~SysTrayIcon() override;

    // The message number carried by a mouse coordinate (pixels): its nearest integer.
    static int getMouseEvent(double X);

    QWidget* ownerControl() const { return owner_; }
    void setOwnerControl(QWidget* owner);
    // The tip as stored: a blank, the text's first 64 characters, a blank, cut to 63 characters.
    QString toolTipText() const { return tip_; }
    void setToolTipText(const QString& text);
    QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon);

    // true when the icon is shown; false with a warning when it already is, or when the icon
    // or the owner is missing; false, silently, on a desktop without a notification area.
    bool add();
    // Takes the icon away when it is shown; always true.
    bool remove();
    bool shown() const { return shown_; }

    QSystemTrayIcon& trayIcon() { return tray_; }
    // Whether the desktop has a notification area (replaceable for tests).
    std::function<bool()> trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

signals:
    void mouseEvent(int message);

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon tray_;
    QPointer<QWidget> owner_;
    QString tip_;
    QIcon icon_;
    bool shown_ = false;
    bool ownerSet_ = false;
    bool iconSet_ = false;
};

} // namespace toolbox
