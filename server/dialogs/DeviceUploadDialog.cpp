/*
 * A dialog that fetches a device catalogue and imports it into the project on close. The
 * constructor stops communication and fills the fields from the FTP settings and the remembered
 * address. It also wires DeviceUpload's status and finished signals to the two panels and to
 * uploaded. startUpload checks the address and the name, disables the dialog and starts the fetch,
 * keeping its target in pending_; uploaded copies that target into downloaded_ only on success.
 * closeAndImport, also reached by Esc, imports downloaded_, saves, reloads and requests a restart;
 * the close box requests the restart without importing.
 */
#include "server/dialogs/DeviceUploadDialog.h"

#include "server/config/CatalogueImport.h"
#include "server/config/ProjectCommands.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "toolbox/Variant.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

// Bounds of the time-out field; timeoutOnLeave clamps its text into this range.
constexpr int kTimeoutMin = 10000;
constexpr int kTimeoutMax = 60000;
// The texts of the manual definition's address check.
constexpr char kInvalidAddress[] = "Indirizzo IP non valido";
constexpr char kInvalidAddressTitle[] = "Errore imissione";

// Adds a sunken label with stretch 1, so the two panels share the status line evenly.
QLabel* panel(QStatusBar* bar) {
    auto* label = new QLabel(bar);
    label->setMinimumWidth(10);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(label, 1);
    return label;
}

} // namespace

QString& DeviceUploadDialog::lastAddress() {
    // A function-local static: it starts from this default and keeps its value across dialogs for
    // the life of the process.
    static QString last = QStringLiteral("192.168.1.100");
    return last;
}

QString DeviceUploadDialog::timeoutOnLeave(const QString& text) {
    // The text always becomes a plain whole number: the upload reads it as one, and "15000.5"
    // or "1e4" would otherwise reach it as 0.
    const double value = toolbox::val(text);
    // The comparison is negated so that a NaN also falls to the minimum. Examples: "5000" gives
    // "10000", "70000" gives "60000", "15000.5" gives "15000".
    if (!(value >= kTimeoutMin)) {
        return QString::number(kTimeoutMin);
    }
    if (value > kTimeoutMax) {
        return QString::number(kTimeoutMax);
    }
    return QString::number(static_cast<int>(value));
}

bool DeviceUploadDialog::addressAccepted() {
    if (DeviceUpload::isValidAddress(addressEdit_->text())) {
        return true;
    }
    // The refusal goes to a message box; focus and selection then return to the field so the
    // address can be retyped.
    currentState().op().messageBox(QString::fromUtf8(kInvalidAddress),
                                   QString::fromUtf8(kInvalidAddressTitle), MessageIcon::Warning,
                                   MessageButtons::Ok);
    addressEdit_->setFocus();
    addressEdit_->selectAll();
    return false;
}

DeviceUploadDialog::DeviceUploadDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AggiungiDispositivo"));
    // Communication is switched off as soon as the dialog is built; the restart requested on close
    // is what follows it.
    currentState().communicationActive = false;

    deviceBox_ = new QGroupBox(this);
    auto* form = new QFormLayout(deviceBox_);
    // Each caption is the buddy of its field, so its mnemonic moves focus there, and the pair
    // becomes one form row.
    const auto field = [&](QLabel*& label, QLineEdit*& edit, const char* labelName,
                           const char* editName) {
        label = new QLabel(deviceBox_);
        label->setObjectName(QLatin1String(labelName));
        edit = new QLineEdit(deviceBox_);
        edit->setObjectName(QLatin1String(editName));
        edit->setMinimumWidth(220);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    field(nameCaption_, nameEdit_, "nameCaption", "nameEdit");
    field(addressCaption_, addressEdit_, "addressCaption", "addressEdit");
    field(userCaption_, userEdit_, "userCaption", "userEdit");
    field(passwordCaption_, passwordEdit_, "passwordCaption", "passwordEdit");
    field(timeoutCaption_, timeoutEdit_, "timeoutCaption", "timeoutEdit");
    passwordEdit_->setEchoMode(QLineEdit::Password);

    uploadButton_ = new QPushButton(QStringLiteral("&Upload"), this);
    uploadButton_->setObjectName(QStringLiteral("OKButton"));
    // Default button, so Enter in any field starts the upload.
    uploadButton_->setDefault(true);
    closeButton_ = new QPushButton(this);
    closeButton_->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(uploadButton_);
    buttons->addWidget(closeButton_);
    buttons->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addWidget(deviceBox_, 1);
    row->addLayout(buttons);

    statusLine_ = new QStatusBar(this);
    statusLine_->setObjectName(QStringLiteral("StatusBar1"));
    statusLine_->setSizeGripEnabled(false);
    statePanel_ = panel(statusLine_);
    messagePanel_ = panel(statusLine_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(statusLine_);

    const FtpSettings ftp = readFtpSettings();
    nameEdit_->setText(QStringLiteral("Dispositivo"));
    addressEdit_->setText(lastAddress());
    userEdit_->setText(ftp.user);
    passwordEdit_->setText(ftp.password);
    timeoutEdit_->setText(QString::number(kTimeoutMin));

    connect(addressEdit_, &QLineEdit::editingFinished, this, [this] {
        // Only an address the upload can use is remembered; a wrong one is told at once and
        // refused by "&Upload".
        if (DeviceUpload::isValidAddress(addressEdit_->text())) {
            lastAddress() = addressEdit_->text();
        } else {
            messagePanel_->setText(QString::fromUtf8(kInvalidAddress));
        }
    });
    connect(timeoutEdit_, &QLineEdit::editingFinished, this,
            [this] { timeoutEdit_->setText(timeoutOnLeave(timeoutEdit_->text())); });
    connect(uploadButton_, &QPushButton::clicked, this, &DeviceUploadDialog::startUpload);
    connect(closeButton_, &QPushButton::clicked, this, &DeviceUploadDialog::closeAndImport);
    // Panel 1 is the state panel; any other number writes to the message panel.
    connect(&upload, &DeviceUpload::statusPanel, this, [this](int panel, const QString& text) {
        (panel == 1 ? statePanel_ : messagePanel_)->setText(text);
    });
    connect(&upload, &DeviceUpload::finished, this, &DeviceUploadDialog::uploaded);
    // Texts are set now and again in showEvent, so they follow the language in force when the
    // dialog is shown.
    applyTexts();
    statePanel_->setText(Testo(Text::DeviceReadStarted));
}

DeviceUploadDialog::~DeviceUploadDialog() = default;

void DeviceUploadDialog::applyTexts() {
    setWindowTitle(Testo(Text::ReadDeviceVariablesTitle));
    deviceBox_->setTitle(Testo(Text::DeviceDataTitle));
    nameCaption_->setText(Testo(Text::DeviceNameCaption));
    addressCaption_->setText(Testo(Text::DeviceAddressCaption));
    userCaption_->setText(Testo(Text::UserNameCaption));
    passwordCaption_->setText(Testo(Text::PasswordCaption));
    timeoutCaption_->setText(Testo(Text::TimeoutCaption));
    closeButton_->setText(Testo(Text::CloseButton));
}

void DeviceUploadDialog::showEvent(QShowEvent* event) {
    applyTexts();
    QDialog::showEvent(event);
}

void DeviceUploadDialog::startUpload() {
    // A click while a transfer runs is ignored.
    if (upload.isRunning()) {
        return;
    }
    if (!addressAccepted()) {
        return;
    }
    const QString address = addressEdit_->text();
    const QString existing = DeviceUpload::existingDeviceName(address, nameEdit_->text());
    // A non-empty result is a device name already in use; it replaces the name field and the
    // upload is not started.
    if (!existing.isEmpty()) {
        currentState().op().messageBox(
            Testo(Text::DeviceAlreadyDefined) + QStringLiteral("\n\n") + existing,
            Testo(Text::DeviceNameError), MessageIcon::Warning, MessageButtons::Ok);
        nameEdit_->setText(existing);
        return;
    }
    // The whole dialog stays disabled during the transfer; uploaded enables it again.
    setEnabled(false);
    uploadButton_->setEnabled(false);
    closeButton_->setEnabled(false);
    messagePanel_->setText(QStringLiteral("..."));
    statePanel_->setText(Testo(Text::DeviceReading));
    // Normalised here as well, since editingFinished may not have run before the click, and toInt
    // gives 0 for a text with a fraction.
    timeoutEdit_->setText(timeoutOnLeave(timeoutEdit_->text()));
    // The target is taken now, so edits to the fields after this cannot change what is imported.
    pending_ = {DeviceUpload::temporaryCatalogue(address), address, nameEdit_->text()};
    upload.fetchCatalogue(timeoutEdit_->text().toInt(), address, passwordEdit_->text(),
                          userEdit_->text(), pending_.file);
}

void DeviceUploadDialog::uploaded(bool succeeded) {
    // A failed upload clears downloaded, so nothing is imported on close even though downloaded_
    // still holds an earlier catalogue.
    downloaded = succeeded;
    if (succeeded) {
        downloaded_ = pending_;
    }
    uploadButton_->setEnabled(true);
    closeButton_->setEnabled(true);
    setEnabled(true);
    statePanel_->setText(Testo(Text::OperationFinished));
}

void DeviceUploadDialog::closeAndImport() {
    // Closing is ignored while a transfer runs and once the dialog has begun closing.
    if (upload.isRunning() || closing_) {
        return;
    }
    ServerState& state = currentState();
    if (downloaded) {
        importCatalogue(downloaded_.file, downloaded_.address, downloaded_.name);
        saveAndReload();
        downloaded = false;
    }
    // The restart is requested whether or not anything was imported.
    state.restartRequested = true;
    // Set before done(), so a closeEvent that follows skips its own handling.
    closing_ = true;
    done(QDialog::Accepted);
}

void DeviceUploadDialog::reject() {
    closeAndImport();
}

void DeviceUploadDialog::closeEvent(QCloseEvent* event) {
    // The close box imports nothing; the communication still restarts.
    if (!closing_) {
        closing_ = true;
        currentState().restartRequested = true;
        // QDialog::done is called directly, so the reject override, and with it the import, is
        // bypassed.
        QDialog::done(QDialog::Rejected);
    }
    event->accept();
}

} // namespace opckvrn
