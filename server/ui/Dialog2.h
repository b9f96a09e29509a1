#pragma once

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace opckvrn {

class DeviceEngine;

// "Modifica Tempo Gruppi": edits the group periods, the write timer, the two time-outs and the
// packet size; OK stores them in the settings file and applies them to the running timers.
class Dialog2 : public QDialog {
    Q_OBJECT
public:
    explicit Dialog2(DeviceEngine& comunica, QWidget* parent = nullptr);

    // Captions in the current language.
    void Form_Activate();
    // The OK button: checks, stores, applies and closes; false (dialog left open) when a field
    // holds no number, and then nothing is stored.
    bool Store();

    // The controls, named as the operator's manual names them; tests look at them.
    QGroupBox* Frame3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Text2 = nullptr; // "timergruppo1"
    QLabel* Label5 = nullptr;
    QLineEdit* Text3 = nullptr; // "timergruppo2"
    QLabel* Label6 = nullptr;
    QLineEdit* Text4 = nullptr; // "timergruppo3"
    QLabel* Label10 = nullptr;
    QLineEdit* Text5 = nullptr; // "timerscrittura"
    QLabel* Label14 = nullptr;
    QLineEdit* Text6 = nullptr; // "timeoutlettura"
    QLabel* Label2 = nullptr;
    QLineEdit* Text7 = nullptr; // "timeoutscrittura"
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr; // "DimPacchetto"
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;

signals:
    // The new values are in effect. A parameters window inside the dialog's owner window is
    // refreshed by the dialog itself.
    void parametersApplied();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct TimeField {
        QLineEdit* edit;
        QLabel* caption;
        int minimum;
    };

    // Out-of-range values replaced in place; silent.
    static void CorrectTime(QLineEdit& edit, int minimum);
    void correctPacket();

    DeviceEngine& comunica_;
    std::array<TimeField, 6> times_{};
};

} // namespace opckvrn
