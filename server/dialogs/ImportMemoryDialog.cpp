#include "server/dialogs/ImportMemoryDialog.h"

#include "server/core/ServerState.h"
#include "server/core/StringTable.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace opckvrn {

ImportMemoryDialog::ImportMemoryDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Dialog5"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setMinimumWidth(360);
    Command1 = new QPushButton(QStringLiteral("....."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setAutoDefault(false);
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Text2 = new QLineEdit(QStringLiteral("...."), this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    Text2->setAlignment(Qt::AlignCenter);
    Text2->setMaximumWidth(80);
    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));

    auto* grid = new QGridLayout;
    grid->addWidget(Label1, 0, 0, 1, 2);
    grid->addWidget(Text1, 1, 0);
    grid->addWidget(Command1, 1, 1);
    auto* count = new QHBoxLayout;
    count->addWidget(Label2);
    count->addWidget(Text2);
    count->addStretch(1);
    grid->addLayout(count, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(Command1, &QPushButton::clicked, this, &ImportMemoryDialog::Command1Click);
    connect(OKButton, &QPushButton::clicked, this, &ImportMemoryDialog::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    ApplyTexts();
}

void ImportMemoryDialog::ApplyTexts() {
    setWindowTitle(Testo(659));
    Label1->setText(Testo(654));
    Label2->setText(Testo(653));
    CancelButton->setText(Testo(651));
}

void ImportMemoryDialog::showEvent(QShowEvent* event) {
    ApplyTexts();
    QDialog::showEvent(event);
}

void ImportMemoryDialog::EnableButtons(bool enable) {
    OKButton->setEnabled(enable);
    CancelButton->setEnabled(enable);
    Command1->setEnabled(enable);
}

void ImportMemoryDialog::Command1Click() {
    ServerState& state = CurrentState();
    const std::optional<QString> chosen =
        state.op().chooseFileToOpen(Testo(656), state.DirOPCini, Testo(676));
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    Text1->setText(*chosen);
    state.DirOPCini = QFileInfo(*chosen).absolutePath();
    Blocchi = CaricaFile(Text1->text());
    if (!Blocchi.empty()) {
        Text2->setText(QString::number(Blocchi.size()));
    }
}

void ImportMemoryDialog::OKButtonClick() {
    // Nothing loaded yet: nothing to do.
    if (Blocchi.empty()) {
        return;
    }
    EnableButtons(false);
    const MemoryImport outcome = ImportaBlocchi(Blocchi, Text1->text());
    EnableButtons(true);
    if (outcome == MemoryImport::Saved) {
        accept();
    }
}

} // namespace opckvrn
