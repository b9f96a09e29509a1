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
    bool downloaded = false;

    // The fields, buttons and status panels by their role, for tests.
    QLineEdit* nameEdit() const { return nameEdit_; }           // device name
    QLineEdit* addressEdit() const { return addressEdit_; }     // device address
    QLineEdit* timeoutEdit() const { return timeoutEdit_; }     // time-out
    QLineEdit* userEdit() const { return userEdit_; }           // FTP user name
    QLineEdit* passwordEdit() const { return passwordEdit_; }   // FTP password
    QPushButton* uploadButton() const { return uploadButton_; } // "&Upload"
    QPushButton* closeButton() const { return closeButton_; }   // "Chiudi"
    QLabel* statePanel() const { return statePanel_; }          // where the upload stands
    QLabel* messagePanel() const { return messagePanel_; }      // its outcome or a refusal
    DeviceUpload upload;

    // "&Upload": fetches the catalogue of the device in the fields.
    void startUpload();
    // "Chiudi": imports the last catalogue fetched, saves and reloads.
    void closeAndImport();

    // The time-out field when it is left: a whole number of 10000 to 60000.
    static QString timeoutOnLeave(const QString& text);
    // The address entered last during this run.
    static QString& lastAddress();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override; // Esc is "Chiudi"

private:
    void applyTexts();
    void uploaded(bool succeeded);
    // False, after telling the operator, when the address field holds no usable address.
    bool addressAccepted();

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

    QGroupBox* deviceBox_;
    QLabel* nameCaption_;
    QLineEdit* nameEdit_;
    QLabel* addressCaption_;
    QLineEdit* addressEdit_;
    QLabel* userCaption_;
    QLineEdit* userEdit_;
    QLabel* passwordCaption_;
    QLineEdit* passwordEdit_;
    QLabel* timeoutCaption_;
    QLineEdit* timeoutEdit_;
    QPushButton* uploadButton_;
    QPushButton* closeButton_;
    QStatusBar* statusLine_;
    QLabel* statePanel_;
    QLabel* messagePanel_;
};

} // namespace opckvrn
