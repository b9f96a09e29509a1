#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace opckvrn {

struct ManualDefinition;

// "Definizione Manuale Variabili": one variable defined by hand; on OK it is created, the
// project saved and reloaded.
class ManualVariableDialog : public QDialog {
    Q_OBJECT
public:
    explicit ManualVariableDialog(QWidget* parent = nullptr);

    QLineEdit* Text4;  // variable name
    QLineEdit* Text1;  // variable address
    QComboBox* Combo4; // type
    QComboBox* Combo3; // device IP address
    QComboBox* Combo1; // rights
    QComboBox* Combo2; // read group
    QLineEdit* Text2;  // array elements
    QLineEdit* Text3;  // array offset
    QLabel* Label7;    // array size in bytes
    QPushButton* OKButton;
    QPushButton* CancelButton;

    void OKButtonClick();

    // The address entered last during this run.
    static QString& LastAddress();
    // The first entry of the address list.
    static QString DefaultAddress() { return QStringLiteral("192.168.1.100"); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyTexts();
    void TypeChosen();
    void ShowByteCount();
    ManualDefinition Fields() const;

    QLabel* Label9;
    QLabel* Label1;
    QLabel* Label5;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label6;
    QLabel* Label8;
};

} // namespace opckvrn
