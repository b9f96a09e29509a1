/*
 * A dialog that loads memory blocks from a chosen file and imports them into the project.
 * chooseFile opens a file chooser in the remembered memory folder, loads the chosen file into
 * loadedBlocks and shows how many there are. OK passes those blocks and the file name to
 * importMemoryBlocks. The dialog is accepted only when the import reports Saved; Cancel rejects
 * it.
 */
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
    setObjectName(QStringLiteral("importMemoryDialog"));
    fileCaption_ = new QLabel(this);
    fileCaption_->setObjectName(QStringLiteral("fileCaption"));
    fileEdit_ = new QLineEdit(this);
    fileEdit_->setObjectName(QStringLiteral("fileEdit"));
    fileEdit_->setMinimumWidth(360);
    browseButton_ = new QPushButton(QStringLiteral("....."), this);
    browseButton_->setObjectName(QStringLiteral("Command1"));
    // Not auto-default, so Enter keeps going to OK rather than to the browse button.
    browseButton_->setAutoDefault(false);
    blockCountCaption_ = new QLabel(this);
    blockCountCaption_->setObjectName(QStringLiteral("blockCountCaption"));
    // Read-only; shows "...." until a file yields blocks.
    blockCountEdit_ = new QLineEdit(QStringLiteral("...."), this);
    blockCountEdit_->setObjectName(QStringLiteral("blockCountEdit"));
    blockCountEdit_->setReadOnly(true);
    blockCountEdit_->setAlignment(Qt::AlignCenter);
    blockCountEdit_->setMaximumWidth(80);
    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setObjectName(QStringLiteral("OKButton"));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setObjectName(QStringLiteral("CancelButton"));

    auto* grid = new QGridLayout;
    grid->addWidget(fileCaption_, 0, 0, 1, 2);
    grid->addWidget(fileEdit_, 1, 0);
    grid->addWidget(browseButton_, 1, 1);
    auto* count = new QHBoxLayout;
    count->addWidget(blockCountCaption_);
    count->addWidget(blockCountEdit_);
    count->addStretch(1);
    grid->addLayout(count, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(browseButton_, &QPushButton::clicked, this, &ImportMemoryDialog::chooseFile);
    connect(okButton_, &QPushButton::clicked, this, &ImportMemoryDialog::importBlocks);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    applyTexts();
}

void ImportMemoryDialog::applyTexts() {
    setWindowTitle(Testo(Text::ImportVariablesTitle));
    fileCaption_->setText(Testo(Text::ChooseImportFileCaption));
    blockCountCaption_->setText(Testo(Text::DeviceCountCaption));
    cancelButton_->setText(Testo(Text::CancelButton));
}

void ImportMemoryDialog::showEvent(QShowEvent* event) {
    applyTexts();
    QDialog::showEvent(event);
}

void ImportMemoryDialog::enableButtons(bool enable) {
    okButton_->setEnabled(enable);
    cancelButton_->setEnabled(enable);
    browseButton_->setEnabled(enable);
}

void ImportMemoryDialog::chooseFile() {
    ServerState& state = currentState();
    const std::optional<QString> chosen =
        state.op().chooseFileToOpen(Testo(Text::ChooseVariablesFileTitle), state.memoryFolderPath,
                                    Testo(Text::MemoryFileFilter));
    // A cancelled choice or an empty path leaves the field, the folder and the loaded blocks as
    // they were.
    if (!chosen || chosen->isEmpty()) {
        return;
    }
    fileEdit_->setText(*chosen);
    // Remembered so the next file chooser opens in the same folder.
    state.memoryFolderPath = QFileInfo(*chosen).absolutePath();
    // Replaces any earlier blocks. A file that yields none leaves loadedBlocks empty, so OK then
    // does nothing, while the count field keeps its earlier text.
    loadedBlocks = loadMemoryFile(fileEdit_->text());
    if (!loadedBlocks.empty()) {
        blockCountEdit_->setText(QString::number(loadedBlocks.size()));
    }
}

void ImportMemoryDialog::importBlocks() {
    // Nothing loaded yet: nothing to do.
    if (loadedBlocks.empty()) {
        return;
    }
    // The buttons stay disabled during the import, so OK, Cancel or browse cannot be pressed again
    // until it returns.
    enableButtons(false);
    const MemoryImport outcome = importMemoryBlocks(loadedBlocks, fileEdit_->text());
    enableButtons(true);
    // Any outcome other than Saved leaves the dialog open with the same blocks, so OK can be
    // pressed again.
    if (outcome == MemoryImport::Saved) {
        accept();
    }
}

} // namespace opckvrn
