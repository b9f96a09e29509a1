#pragma once

#include "server/config/MemoryImport.h"

#include <QDialog>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace opckvrn {

// "Importa variabili da file": picks a memory-variable file, shows its device-block count and
// on OK creates the variables of every block, saves and reloads.
class ImportMemoryDialog : public QDialog {
    Q_OBJECT
public:
    explicit ImportMemoryDialog(QWidget* parent = nullptr);

    // The fields and buttons by their role, for tests.
    QLineEdit* fileEdit() const { return fileEdit_; }             // path of the chosen file
    QLineEdit* blockCountEdit() const { return blockCountEdit_; } // number of device blocks
    QPushButton* browseButton() const { return browseButton_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    // The browse button: picks a file and counts its device blocks.
    void chooseFile();
    // OK: creates the variables of every block, saves and reloads.
    void importBlocks();

    // The device blocks of the loaded file.
    std::vector<MemoryBlock> loadedBlocks;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyTexts();
    void enableButtons(bool enable);

    QLabel* fileCaption_;
    QLineEdit* fileEdit_;
    QPushButton* browseButton_;
    QLabel* blockCountCaption_;
    QLineEdit* blockCountEdit_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

} // namespace opckvrn
