#include "server/dialogs/DeviceUploadDialog.h"

#include "server/config/LeggiCatalogo.h"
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

constexpr int kTimeoutMin = 10000;
constexpr int kTimeoutMax = 60000;
// The texts of the manual definition's address check.
constexpr char kInvalidAddress[] = "Indirizzo IP non valido";
constexpr char kInvalidAddressTitle[] = "Errore imissione";

QLabel* panel(QStatusBar* bar) {
    auto* label = new QLabel(bar);
    label->setMinimumWidth(10);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bar->addWidget(label, 1);
    return label;
}

} // namespace

QString& DeviceUploadDialog::LastAddress() {
    static QString last = QStringLiteral("192.168.1.100");
    return last;
}

QString DeviceUploadDialog::TimeoutOnLeave(const QString& text) {
    // The text always becomes a plain whole number: the upload reads it as one, and "15000.5"
    // or "1e4" would otherwise reach it as 0.
    const double value = toolbox::Val(text);
    if (!(value >= kTimeoutMin)) {
        return QString::number(kTimeoutMin);
    }
    if (value > kTimeoutMax) {
        return QString::number(kTimeoutMax);
    }
    return QString::number(static_cast<int>(value));
}

bool DeviceUploadDialog::AddressAccepted() {
    if (DeviceUpload::IsValidAddress(Text2->text())) {
        return true;
    }
    CurrentState().op().messageBox(QString::fromUtf8(kInvalidAddress),
                                   QString::fromUtf8(kInvalidAddressTitle), MessageIcon::Warning,
                                   MessageButtons::Ok);
    Text2->setFocus();
    Text2->selectAll();
    return false;
}

DeviceUploadDialog::DeviceUploadDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AggiungiDispositivo"));
    CurrentState().ComunicazioneAttiva = false;

    Frame1 = new QGroupBox(this);
    auto* form = new QFormLayout(Frame1);
    const auto field = [&](QLabel*& label, QLineEdit*& edit, const char* labelName,
                           const char* editName) {
        label = new QLabel(Frame1);
        label->setObjectName(QLatin1String(labelName));
        edit = new QLineEdit(Frame1);
        edit->setObjectName(QLatin1String(editName));
        edit->setMinimumWidth(220);
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    field(Label1, Text1, "Label1", "Text1");
    field(Label2, Text2, "Label2", "Text2");
    field(Label5, Text4, "Label5", "Text4");
    field(Label4, Text5, "Label4", "Text5");
    field(Label3, Text3, "Label3", "Text3");
    Text5->setEchoMode(QLineEdit::Password);

    OKButton = new QPushButton(QStringLiteral("&Upload"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);

    auto* row = new QHBoxLayout;
    row->addWidget(Frame1, 1);
    row->addLayout(buttons);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    Panel1 = panel(StatusBar1);
    Panel2 = panel(StatusBar1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(StatusBar1);

    const FtpSettings ftp = ReadFtpSettings();
    Text1->setText(QStringLiteral("Dispositivo"));
    Text2->setText(LastAddress());
    Text4->setText(ftp.user);
    Text5->setText(ftp.password);
    Text3->setText(QString::number(kTimeoutMin));

    connect(Text2, &QLineEdit::editingFinished, this, [this] {
        // Only an address the upload can use is remembered; a wrong one is told at once and
        // refused by "&Upload".
        if (DeviceUpload::IsValidAddress(Text2->text())) {
            LastAddress() = Text2->text();
        } else {
            Panel2->setText(QString::fromUtf8(kInvalidAddress));
        }
    });
    connect(Text3, &QLineEdit::editingFinished, this,
            [this] { Text3->setText(TimeoutOnLeave(Text3->text())); });
    connect(OKButton, &QPushButton::clicked, this, &DeviceUploadDialog::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &DeviceUploadDialog::CancelButtonClick);
    connect(&Upload, &DeviceUpload::StatusPanel, this, [this](int panel, const QString& text) {
        (panel == 1 ? Panel1 : Panel2)->setText(text);
    });
    connect(&Upload, &DeviceUpload::Finished, this, &DeviceUploadDialog::Uploaded);
    ApplyTexts();
    Panel1->setText(Testo(646));
}

DeviceUploadDialog::~DeviceUploadDialog() = default;

void DeviceUploadDialog::ApplyTexts() {
    setWindowTitle(Testo(638));
    Frame1->setTitle(Testo(663));
    Label1->setText(Testo(639));
    Label2->setText(Testo(640));
    Label5->setText(Testo(641));
    Label4->setText(Testo(642));
    Label3->setText(Testo(643));
    CancelButton->setText(Testo(645));
}

void DeviceUploadDialog::showEvent(QShowEvent* event) {
    ApplyTexts();
    QDialog::showEvent(event);
}

void DeviceUploadDialog::OKButtonClick() {
    if (Upload.IsRunning()) {
        return;
    }
    if (!AddressAccepted()) {
        return;
    }
    const QString address = Text2->text();
    const QString existing = DeviceUpload::ExistingDeviceName(address, Text1->text());
    if (!existing.isEmpty()) {
        CurrentState().op().messageBox(Testo(528) + QStringLiteral("\n\n") + existing, Testo(529),
                                       MessageIcon::Warning, MessageButtons::Ok);
        Text1->setText(existing);
        return;
    }
    setEnabled(false);
    OKButton->setEnabled(false);
    CancelButton->setEnabled(false);
    Panel2->setText(QStringLiteral("..."));
    Panel1->setText(Testo(647));
    Text3->setText(TimeoutOnLeave(Text3->text()));
    pending_ = {DeviceUpload::TemporaryCatalogue(address), address, Text1->text()};
    Upload.LeggiConVar(Text3->text().toInt(), address, Text5->text(), Text4->text(), pending_.file);
}

void DeviceUploadDialog::Uploaded(bool downloaded) {
    Scaricato = downloaded;
    if (downloaded) {
        downloaded_ = pending_;
    }
    OKButton->setEnabled(true);
    CancelButton->setEnabled(true);
    setEnabled(true);
    Panel1->setText(Testo(648));
}

void DeviceUploadDialog::CancelButtonClick() {
    if (Upload.IsRunning() || closing_) {
        return;
    }
    ServerState& state = CurrentState();
    if (Scaricato) {
        LeggiCatalogo(downloaded_.file, downloaded_.address, downloaded_.name);
        SaveAndReload();
        Scaricato = false;
    }
    state.RiavvioRichiesto = true;
    closing_ = true;
    done(QDialog::Accepted);
}

void DeviceUploadDialog::reject() {
    CancelButtonClick();
}

void DeviceUploadDialog::closeEvent(QCloseEvent* event) {
    // The close box imports nothing; the communication still restarts.
    if (!closing_) {
        closing_ = true;
        CurrentState().RiavvioRichiesto = true;
        QDialog::done(QDialog::Rejected);
    }
    event->accept();
}

} // namespace opckvrn
