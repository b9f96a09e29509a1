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

QString& ManualVariableDialog::LastAddress() {
    static QString last;
    return last;
}

ManualVariableDialog::ManualVariableDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Dialog3"));
    auto* form = new QFormLayout;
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
    Label9 = label("Label9");
    Text4 = edit("Text4");
    Label1 = label("Label1");
    Text1 = edit("Text1");
    Label5 = label("Label5");
    Combo4 = combo("Combo4", ManualTypeNames(), false);
    Combo4->setCurrentIndex(-1);
    Label2 = label("Label2");
    Combo3 = combo("Combo3", ManualAddressList(DefaultAddress()), true);
    Combo3->setCurrentIndex(-1);
    Combo3->setEditText(QString());
    Label3 = label("Label3");
    Combo1 = combo("Combo1", {QStringLiteral("R"), QStringLiteral("R/W")}, false);
    Combo1->setCurrentText(QStringLiteral("R/W"));
    Label4 = label("Label4");
    Combo2 =
        combo("Combo2",
              {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
              false);
    Combo2->setCurrentText(QStringLiteral("1"));
    Label6 = label("Label6");
    Text2 = edit("Text2");
    Text2->setText(QStringLiteral("2"));
    Label8 = label("Label8");
    Label8->setText(QStringLiteral("Offset Array (Byte)"));
    Text3 = edit("Text3");
    Text3->setText(QStringLiteral("0"));
    Label7 = label("Label7");
    Text4->setMinimumWidth(220);

    form->addRow(Label9, Text4);
    form->addRow(Label1, Text1);
    form->addRow(Label5, Combo4);
    form->addRow(Label2, Combo3);
    form->addRow(Label3, Combo1);
    form->addRow(Label4, Combo2);
    form->addRow(Label6, Text2);
    form->addRow(Label8, Text3);
    form->addRow(Label7);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    Text1->setText(LastAddress());
    connect(Text1, &QLineEdit::editingFinished, this, [this] { LastAddress() = Text1->text(); });
    connect(Combo4, &QComboBox::currentTextChanged, this, &ManualVariableDialog::TypeChosen);
    connect(Text2, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString corrected = ElementCountWhileTyping(text);
        if (corrected != text) {
            Text2->setText(corrected);
            return; // the change signal of the corrected text shows the size
        }
        ShowByteCount();
    });
    connect(Text2, &QLineEdit::editingFinished, this, [this] {
        const FieldCorrection corrected = ElementCountOnLeave(Text2->text());
        Text2->setText(corrected.text);
        if (corrected.keepFocus) {
            Text2->setFocus();
        }
    });
    connect(Text3, &QLineEdit::editingFinished, this,
            [this] { Text3->setText(OffsetOnLeave(Text3->text(), Text2->text())); });
    connect(OKButton, &QPushButton::clicked, this, &ManualVariableDialog::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ApplyTexts();
    TypeChosen();
}

void ManualVariableDialog::ApplyTexts() {
    setWindowTitle(Testo(657));
    Label9->setText(Testo(695));
    Label1->setText(Testo(603));
    Label5->setText(Testo(605));
    Label2->setText(Testo(800));
    Label3->setText(Testo(661));
    Label4->setText(Testo(662));
    Label6->setText(Testo(696));
    CancelButton->setText(Testo(651));
    ShowByteCount();
}

void ManualVariableDialog::showEvent(QShowEvent* event) {
    ApplyTexts();
    QDialog::showEvent(event);
}

void ManualVariableDialog::TypeChosen() {
    const bool array = IsManualArrayType(Combo4->currentText());
    for (QWidget* w : {static_cast<QWidget*>(Label6), static_cast<QWidget*>(Text2),
                       static_cast<QWidget*>(Label8), static_cast<QWidget*>(Text3),
                       static_cast<QWidget*>(Label7)}) {
        w->setVisible(array);
    }
    ShowByteCount();
    adjustSize();
}

void ManualVariableDialog::ShowByteCount() {
    Label7->setText(ByteCountText(Combo4->currentText(), Text2->text()));
}

ManualDefinition ManualVariableDialog::Fields() const {
    return {Text4->text(),         Text1->text(),         Combo4->currentText(),
            Combo3->currentText(), Combo1->currentText(), Combo2->currentText(),
            Text2->text(),         Text3->text()};
}

void ManualVariableDialog::OKButtonClick() {
    if (DefineManualVariable(Fields())) {
        accept();
    }
}

} // namespace opckvrn
