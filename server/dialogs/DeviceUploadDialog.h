#pragma once

#include "server/comm/DeviceUpload.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace opckvrn {

// "Lettura Variabili Dispositivo": fetches a device's catalogue over FTP ("&Upload") and, on
// "Chiudi", imports it into the project, saves and reloads. Communication stops while it is open.
class DeviceUploadDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeviceUploadDialog(QWidget* parent = nullptr);
    ~DeviceUploadDialog() override;

    // Result of the last upload: true when its transfer ran to its end.
    bool Scaricato = false;

    QLineEdit* Text1; // device name
    QLineEdit* Text2; // device address
    QLineEdit* Text3; // time-out
    QLineEdit* Text4; // FTP user name
    QLineEdit* Text5; // FTP password
    QPushButton* OKButton;
    QPushButton* CancelButton;
    QLabel* Panel1;
    QLabel* Panel2;
    DeviceUpload Upload;

    void OKButtonClick();
    void CancelButtonClick();

    // The time-out field when it is left: a whole number of 10000 to 60000.
    static QString TimeoutOnLeave(const QString& text);
    // The address entered last during this run.
    static QString& LastAddress();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Esc is "Chiudi"

private:
    void ApplyTexts();
    void Uploaded(bool downloaded);
    // False, after telling the operator, when the address field holds no usable address.
    bool AddressAccepted();

    // The catalogue of the last successful upload, with the address and name it was fetched
    // for: "Chiudi" imports exactly that, whatever the fields say by then.
    struct Download {
        QString file;
        QString address;
        QString name;
    };
    Download pending_;
    Download downloaded_;
    bool closing_ = false;

    QGroupBox* Frame1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QStatusBar* StatusBar1;
};

} // namespace opckvrn
