#pragma once

#include <QDialog>

#include <array>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace opckvrn {

class TimingParameters;

// "Modifica Tempo Gruppi": edits the group periods, the write timer, the two time-outs and the
// packet size; OK hands them to TimingParameters, which stores and applies them.
class GroupTimesDialog : public QDialog {
    Q_OBJECT
public:
    explicit GroupTimesDialog(TimingParameters& timings, QWidget* parent = nullptr);

    // Captions in the current language.
    void refresh();
    // The OK button: checks, has the values stored and applied, and closes; false (dialog left
    // open) when a field holds no number, and then nothing is stored.
    bool store();

    // The fields and buttons by their role, for tests.
    QLineEdit* group1Edit() const { return group1Edit_; }             // "timergruppo1"
    QLineEdit* group2Edit() const { return group2Edit_; }             // "timergruppo2"
    QLineEdit* group3Edit() const { return group3Edit_; }             // "timergruppo3"
    QLineEdit* writeTimerEdit() const { return writeTimerEdit_; }     // "timerscrittura"
    QLineEdit* readTimeoutEdit() const { return readTimeoutEdit_; }   // "timeoutlettura"
    QLineEdit* writeTimeoutEdit() const { return writeTimeoutEdit_; } // "timeoutscrittura"
    QLineEdit* packetSizeEdit() const { return packetSizeEdit_; }     // "DimPacchetto"
    QLabel* readTimeoutCaption() const { return readTimeoutCaption_; }
    QLabel* writeTimeoutCaption() const { return writeTimeoutCaption_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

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
    static void correctTime(QLineEdit& edit, int minimum);
    void correctPacket();

    TimingParameters& timings_;
    // "Parametri Server": one caption and one field per setting.
    QGroupBox* timesBox_ = nullptr;
    QLabel* group1Caption_ = nullptr;
    QLineEdit* group1Edit_ = nullptr;
    QLabel* group2Caption_ = nullptr;
    QLineEdit* group2Edit_ = nullptr;
    QLabel* group3Caption_ = nullptr;
    QLineEdit* group3Edit_ = nullptr;
    QLabel* writeTimerCaption_ = nullptr;
    QLineEdit* writeTimerEdit_ = nullptr;
    QLabel* readTimeoutCaption_ = nullptr;
    QLineEdit* readTimeoutEdit_ = nullptr;
    QLabel* writeTimeoutCaption_ = nullptr;
    QLineEdit* writeTimeoutEdit_ = nullptr;
    QLabel* packetSizeCaption_ = nullptr;
    QLineEdit* packetSizeEdit_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    std::array<TimeField, 6> times_{};
};

} // namespace opckvrn
