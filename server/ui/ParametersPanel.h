#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace opckvrn {

class DeviceEngine;
class TimingParameters;

// The server-parameters window: the timing settings read-only, "Avvia ridotto ad icona", the
// state of the RTU runtime client. It refreshes itself when new timings are applied.
class ParametersPanel : public QWidget {
    Q_OBJECT
public:
    ParametersPanel(DeviceEngine& engine, TimingParameters& timings, QWidget* parent = nullptr);

    // Captions in the current language, rows 1 to 7 and the runtime box from the current
    // values; only shows, never writes.
    void refresh();
    // Shows the value "minimizzato" read from the settings; only the operator's own click on
    // the box writes it.
    void setMinimised(int value);

    // The controls by their role, for tests.
    QGroupBox* timesBox() const { return timesBox_; }
    QLabel* serverUpdateValue() const { return serverUpdateValue_; }
    QLabel* group1Value() const { return group1Value_; }
    QLabel* group2Value() const { return group2Value_; }
    QLabel* group3Value() const { return group3Value_; }
    QLabel* writeTimerValue() const { return writeTimerValue_; }
    QLabel* readTimeoutCaption() const { return readTimeoutCaption_; }
    QLabel* readTimeoutValue() const { return readTimeoutValue_; }
    QLabel* writeTimeoutCaption() const { return writeTimeoutCaption_; }
    QLabel* writeTimeoutValue() const { return writeTimeoutValue_; }
    QLabel* parallelDevicesCaption() const { return parallelDevicesCaption_; }
    QLabel* parallelDevicesValue() const { return parallelDevicesValue_; }
    QLabel* demoteAfterCaption() const { return demoteAfterCaption_; }
    QLabel* demoteAfterValue() const { return demoteAfterValue_; }
    QLabel* demoteForCaption() const { return demoteForCaption_; }
    QLabel* demoteForValue() const { return demoteForValue_; }
    QCheckBox* minimisedCheck() const { return minimisedCheck_; }
    QCheckBox* runtimeCheck() const { return runtimeCheck_; }
    QLineEdit* runtimeNote() const { return runtimeNote_; }

signals:
    // "Avvia ridotto ad icona" changed and was written: 0 or 1.
    void minimisedChanged(int value);
    // Tab pressed anywhere in the window: the focus goes back to the variable tree.
    void treeFocusRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showProject();
    void writeMinimised(bool checked);

    DeviceEngine& engine_;
    // "Parametri Server": one caption and one value per timing setting.
    QGroupBox* timesBox_ = nullptr;
    QLabel* serverUpdateCaption_ = nullptr;
    QLabel* serverUpdateValue_ = nullptr;
    QLabel* group1Caption_ = nullptr;
    QLabel* group1Value_ = nullptr;
    QLabel* group2Caption_ = nullptr;
    QLabel* group2Value_ = nullptr;
    QLabel* group3Caption_ = nullptr;
    QLabel* group3Value_ = nullptr;
    QLabel* writeTimerCaption_ = nullptr;
    QLabel* writeTimerValue_ = nullptr;
    QLabel* readTimeoutCaption_ = nullptr;
    QLabel* readTimeoutValue_ = nullptr;
    QLabel* writeTimeoutCaption_ = nullptr;
    QLabel* writeTimeoutValue_ = nullptr;
    // Section "Polling" of the settings: devices read at once, demotion of failing devices.
    QLabel* parallelDevicesCaption_ = nullptr;
    QLabel* parallelDevicesValue_ = nullptr;
    QLabel* demoteAfterCaption_ = nullptr;
    QLabel* demoteAfterValue_ = nullptr;
    QLabel* demoteForCaption_ = nullptr;
    QLabel* demoteForValue_ = nullptr;
    // "Avvia ridotto ad icona", written to the settings on the operator's click.
    QLabel* minimisedCaption_ = nullptr;
    QCheckBox* minimisedCheck_ = nullptr;
    // The RTU runtime connection: set by the program, never by the operator.
    QLabel* runtimeCaption_ = nullptr;
    QCheckBox* runtimeCheck_ = nullptr;
    // Whether the runtime is installed.
    QLineEdit* runtimeNote_ = nullptr;
};

} // namespace opckvrn
