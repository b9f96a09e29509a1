#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace opckvrn {

class DeviceEngine;

// The server-parameters window: the timing settings read-only, "Avvia ridotto ad icona", the
// state of the RTU runtime client.
class Form6 : public QWidget {
    Q_OBJECT
public:
    explicit Form6(DeviceEngine& comunica, QWidget* parent = nullptr);

    // Captions in the current language and rows 1 to 7 from the current values.
    void Form_Activate();
    // The value "minimizzato" read from the settings; a change is written back as a click is.
    void SetMinimised(int value);

    // The controls, named as the operator's manual names them; tests look at them.
    QGroupBox* Frame3 = nullptr;
    QLabel* Label1 = nullptr; // row 1: server update time
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr; // row 2: group 1
    QLabel* Label7 = nullptr;
    QLabel* Label5 = nullptr; // row 3: group 2
    QLabel* Label8 = nullptr;
    QLabel* Label6 = nullptr; // row 4: group 3
    QLabel* Label9 = nullptr;
    QLabel* Label17 = nullptr; // row 5: write timer
    QLabel* Label22 = nullptr;
    QLabel* Label13 = nullptr; // row 6: read time-out
    QLabel* Label14 = nullptr;
    QLabel* Label10 = nullptr; // row 7: write time-out
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr; // row 8: start reduced to an icon
    QCheckBox* Check1 = nullptr;
    QLabel* Label15 = nullptr; // row 9: runtime connection
    QCheckBox* Check2 = nullptr;
    QLineEdit* Text1 = nullptr; // row 10: runtime installed or not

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

    DeviceEngine& comunica_;
};

} // namespace opckvrn
