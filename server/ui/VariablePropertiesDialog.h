#pragma once

#include "server/app/TagProperties.h"

#include <QDialog>
#include <QString>

#include <array>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace opckvrn {

class DeviceEngine;
class VariableListView;

// Properties of one variable. In edit mode every control acts on the tag at once; OK keeps and
// counts the change, Cancel (or Escape, or the close box) puts back what the dialog opened
// with. Outside edit mode the dialog only shows the tag. Closing it, by any way, refreshes the
// row and hurries the next read. TagProperties does all of it on the tag the dialog opened.
class VariablePropertiesDialog : public QDialog {
    Q_OBJECT
public:
    VariablePropertiesDialog(DeviceEngine& engine, VariableListView& list,
                             QWidget* parent = nullptr);

    // Fills the dialog for a tag; false when it must not be shown (unknown tag, or a server
    // tag in edit mode, which is refused with a message).
    bool load(const QString& id);

    // Handlers of the controls.
    void rightsChosen(int rights);
    void groupChosen(int group);
    void typeChosen();
    void pppClicked();
    void variableNameEdited();
    void keepChanges();

    // The type code a name of the type list stands for; unknown names give 30.
    static int dialogTypeCode(const QString& name);

    QLabel& idLabel() { return *idLabel_; }
    QComboBox& typeCombo() { return *typeCombo_; }
    QLineEdit& variableEdit() { return *variableEdit_; }
    QRadioButton& rightsOption(int rights) { return *rights_[static_cast<std::size_t>(rights)]; }
    // Group 0 (not read) to 3.
    QRadioButton& groupOption(int group) { return *groups_[static_cast<std::size_t>(group)]; }
    QCheckBox& pppCheck() { return *pppCheck_; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& cancelButton() { return *cancel_; }
    QGroupBox& frame(int n); // 1 rights, 2 group, 3 PPP

    void done(int result) override;

private:
    void selectType(int code);

    VariableListView& list_;
    TagProperties properties_;
    QLabel* idLabel_;
    QComboBox* typeCombo_;
    QLineEdit* variableEdit_;
    QGroupBox* frames_[3];
    std::array<QRadioButton*, 2> rights_;
    std::array<QRadioButton*, 4> groups_;
    QCheckBox* pppCheck_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool closed_ = false;
};

} // namespace opckvrn
