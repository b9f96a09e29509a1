#pragma once

#include "server/config/ImportaDispositivo.h"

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

    QLineEdit* Text1; // path of the chosen file
    QLineEdit* Text2; // number of device blocks
    QPushButton* Command1;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    void Command1Click();
    void OKButtonClick();

    // The device blocks of the loaded file.
    std::vector<MemoryBlock> Blocchi;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyTexts();
    void EnableButtons(bool enable);

    QLabel* Label1;
    QLabel* Label2;
};

} // namespace opckvrn
