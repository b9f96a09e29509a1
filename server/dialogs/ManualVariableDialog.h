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

    // The fields and buttons by their role, for tests.
    QLineEdit* nameEdit() const { return nameEdit_; }
    QLineEdit* addressEdit() const { return addressEdit_; }
    QComboBox* typeCombo() const { return typeCombo_; }
    QComboBox* deviceCombo() const { return deviceCombo_; } // device IP address
    QComboBox* rightsCombo() const { return rightsCombo_; }
    QComboBox* groupCombo() const { return groupCombo_; }      // read group
    QLineEdit* elementsEdit() const { return elementsEdit_; }  // array elements
    QLineEdit* offsetEdit() const { return offsetEdit_; }      // array offset
    QLabel* byteCountLabel() const { return byteCountLabel_; } // array size in bytes
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // OK: creates the variable, saves and reloads.
    void createVariable();

    // The address entered last during this run.
    static QString& lastAddress();
    // The first entry of the address list.
    static QString defaultAddress() { return QStringLiteral("192.168.1.100"); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyTexts();
    void typeChosen();
    void showByteCount();
    ManualDefinition Fields() const;

    QLabel* nameCaption_;
    QLineEdit* nameEdit_;
    QLabel* addressCaption_;
    QLineEdit* addressEdit_;
    QLabel* typeCaption_;
    QComboBox* typeCombo_;
    QLabel* deviceCaption_;
    QComboBox* deviceCombo_;
    QLabel* rightsCaption_;
    QComboBox* rightsCombo_;
    QLabel* groupCaption_;
    QComboBox* groupCombo_;
    QLabel* elementsCaption_;
    QLineEdit* elementsEdit_;
    QLabel* offsetCaption_;
    QLineEdit* offsetEdit_;
    QLabel* byteCountLabel_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

} // namespace opckvrn
