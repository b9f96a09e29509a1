#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>

namespace opckvrn {

// The diagnostics window: device traffic while debug mode is on, kind filters, the counters of
// clients, writes and reads; its timer also refreshes every row of the variable list.
class Form5 : public QWidget {
    Q_OBJECT
public:
    explicit Form5(QWidget* parent = nullptr);

    // One row of device traffic; kinds "L", "LR", "S", "C".
    void AggiungiDiagnostica(const QString& testo, const QString& tipo, int retry);
    void DebugOn();
    void DebugOff();
    // Counters, and the full refresh of every row of the variable list.
    void Timer1Tick();
    // Texts in the current language and the status line.
    void Form_Activate();

    QTimer Timer1;

signals:
    // The main window follows: Debug menu items, the image of the tree node "Diagn".
    void debugModeChanged(bool on);
    // Debug mode went on: this window becomes the right-hand window.
    void showRequested();
};

} // namespace opckvrn
