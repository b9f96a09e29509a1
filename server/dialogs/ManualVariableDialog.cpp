/*
 * Builds a form for defining one variable by hand: name, address, type, device, rights and read
 * group, plus element count, byte offset and a byte-size line that are shown only for array types.
 * Editing signals pass the text through small correction helpers, and showByteCount keeps the size
 * line in step with the type and the count. Captions come from the string table in applyTexts,
 * which runs at construction and again on every show. OK gathers the fields through Fields and
 * hands them to defineManualVariable, and the dialog closes only when that returns true.
 */
#include "server/dialogs/ManualVariableDialog.h"

#include "server/config/ManualVariable.h"
#include "server/core/StringTable.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace opckvrn {

// A function-local static, so the address lasts across dialog instances for the life of the
// process. The constructor reads it and the editingFinished handler writes it.
QString& ManualVariableDialog::lastAddress() {
    static QString last;
    return last;
}

ManualVariableDialog::ManualVariableDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("manualVariableDialog"));
    auto* form = new QFormLayout;
    // Each helper makes the dialog the widget's parent, so Qt deletes the widget with the dialog.
    // It also sets the object name that tests use to find the widget.
    const auto label = [&](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    const auto edit = [&](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    const auto combo = [&](const char* name, const QStringList& items, bool editable) {
        auto* c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->addItems(items);
        c->setEditable(editable);
        return c;
    };
    nameCaption_ = label("nameCaption");
    nameEdit_ = edit("nameEdit");
    addressCaption_ = label("addressCaption");
    addressEdit_ = edit("addressEdit");
    typeCaption_ = label("typeCaption");
    typeCombo_ = combo("typeCombo", manualTypeNames(), false);
    // Index -1 makes the dialog open with no type selected, rather than with the first type in the
    // list.
    typeCombo_->setCurrentIndex(-1);
    deviceCaption_ = label("deviceCaption");
    // The device combo is editable, so any address can be typed in. Its list comes from
    // manualAddressList seeded with defaultAddress, but the edit text is cleared so no entry is
    // preselected.
    deviceCombo_ = combo("deviceCombo", manualAddressList(defaultAddress()), true);
    deviceCombo_->setCurrentIndex(-1);
    deviceCombo_->setEditText(QString());
    rightsCaption_ = label("rightsCaption");
    rightsCombo_ = combo("rightsCombo", {QStringLiteral("R"), QStringLiteral("R/W")}, false);
    rightsCombo_->setCurrentText(QStringLiteral("R/W"));
    groupCaption_ = label("groupCaption");
    groupCombo_ =
        combo("groupCombo",
              {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
              false);
    groupCombo_->setCurrentText(QStringLiteral("1"));
    elementsCaption_ = label("elementsCaption");
    elementsEdit_ = edit("elementsEdit");
    elementsEdit_->setText(QStringLiteral("2"));
    offsetCaption_ = label("offsetCaption");
    // Set here and not in applyTexts, so this caption is the same in every language.
    offsetCaption_->setText(QStringLiteral("Offset Array (Byte)"));
    offsetEdit_ = edit("offsetEdit");
    offsetEdit_->setText(QStringLiteral("0"));
    byteCountLabel_ = label("byteCountLabel");
    nameEdit_->setMinimumWidth(220);

    form->addRow(nameCaption_, nameEdit_);
    form->addRow(addressCaption_, addressEdit_);
    form->addRow(typeCaption_, typeCombo_);
    form->addRow(deviceCaption_, deviceCombo_);
    form->addRow(rightsCaption_, rightsCombo_);
    form->addRow(groupCaption_, groupCombo_);
    form->addRow(elementsCaption_, elementsEdit_);
    form->addRow(offsetCaption_, offsetEdit_);
    // A row with a single widget spans both columns, so the byte count appears as a line under the
    // array fields.
    form->addRow(byteCountLabel_);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("OKButton"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    // Pre-fills the address that was last confirmed in any instance of this dialog, by Return or
    // by leaving the field.
    addressEdit_->setText(lastAddress());
    connect(addressEdit_, &QLineEdit::editingFinished, this,
            [this] { lastAddress() = addressEdit_->text(); });
    connect(typeCombo_, &QComboBox::currentTextChanged, this, &ManualVariableDialog::typeChosen);
    connect(elementsEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The loop ends only because corrections settle: the corrected text set below raises
        // textChanged again, and it must then come back from elementCountWhileTyping unchanged.
        const QString corrected = elementCountWhileTyping(text);
        if (corrected != text) {
            elementsEdit_->setText(corrected);
            return; // the change signal of the corrected text shows the size
        }
        showByteCount();
    });
    connect(elementsEdit_, &QLineEdit::editingFinished, this, [this] {
        // On leaving the field the count is normalised once more. When keepFocus is set, focus
        // goes back to the count field instead of moving on.
        const FieldCorrection corrected = elementCountOnLeave(elementsEdit_->text());
        elementsEdit_->setText(corrected.text);
        if (corrected.keepFocus) {
            elementsEdit_->setFocus();
        }
    });
    connect(offsetEdit_, &QLineEdit::editingFinished, this, [this] {
        // The offset is checked against the element count only when the offset field is left.
        // Changing the count afterwards does not check again an offset already entered.
        offsetEdit_->setText(offsetOnLeave(offsetEdit_->text(), elementsEdit_->text()));
    });
    connect(okButton_, &QPushButton::clicked, this, &ManualVariableDialog::createVariable);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    // These run last, once every widget exists, because both write the byte-count label and
    // typeChosen resizes the dialog to the rows that are visible.
    applyTexts();
    typeChosen();
}

void ManualVariableDialog::applyTexts() {
    setWindowTitle(Testo(Text::ManualVariableTitle));
    nameCaption_->setText(Testo(Text::VariableNameCaption));
    addressCaption_->setText(Testo(Text::VariableAddressCaption));
    typeCaption_->setText(Testo(Text::TypeCaption));
    deviceCaption_->setText(Testo(Text::DeviceIpAddressCaption));
    rightsCaption_->setText(Testo(Text::AccessRightsCaption));
    groupCaption_->setText(Testo(Text::ReadGroupCaption));
    elementsCaption_->setText(Testo(Text::ArrayElementsCaption));
    cancelButton_->setText(Testo(Text::CancelButton));
    showByteCount();
}

// Texts are set again on every show, so the captions follow the string table's current texts even
// when the dialog is reused.
void ManualVariableDialog::showEvent(QShowEvent* event) {
    applyTexts();
    QDialog::showEvent(event);
}

// All array rows are shown or hidden together. The byte count is refreshed because it depends on
// the type, and adjustSize fits the dialog to the rows that remain.
void ManualVariableDialog::typeChosen() {
    const bool array = isManualArrayType(typeCombo_->currentText());
    for (QWidget* w :
         {static_cast<QWidget*>(elementsCaption_), static_cast<QWidget*>(elementsEdit_),
          static_cast<QWidget*>(offsetCaption_), static_cast<QWidget*>(offsetEdit_),
          static_cast<QWidget*>(byteCountLabel_)}) {
        w->setVisible(array);
    }
    showByteCount();
    adjustSize();
}

void ManualVariableDialog::showByteCount() {
    byteCountLabel_->setText(byteCountText(typeCombo_->currentText(), elementsEdit_->text()));
}

// The braces fill ManualDefinition by position, so this order must match the order of its members.
// The editable device combo gives whatever text was typed.
ManualDefinition ManualVariableDialog::Fields() const {
    return {nameEdit_->text(),           addressEdit_->text(),        typeCombo_->currentText(),
            deviceCombo_->currentText(), rightsCombo_->currentText(), groupCombo_->currentText(),
            elementsEdit_->text(),       offsetEdit_->text()};
}

// On false the dialog stays open with its fields as entered, so they can be corrected.
void ManualVariableDialog::createVariable() {
    if (defineManualVariable(Fields())) {
        accept();
    }
}

} // namespace opckvrn
