#include "server/ui/GroupTimesDialog.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/StringTable.h"
#include "server/resources/Resources.h"
#include "server/ui/Help.h"
#include "server/ui/ParametersPanel.h"
#include "toolbox/Variant.h"

#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

constexpr int kMaxTimeMs = 60000;
constexpr int kMinGroupMs = 500;
constexpr int kMinTimeMs = 50;
constexpr int kMinPacket = 1;
constexpr int kMaxPacket = 70;
// "Not a whole number": shown when OK finds a field that no correction could make a number.

QLineEdit* Field(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(12);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 24);
    return edit;
}

} // namespace

GroupTimesDialog::GroupTimesDialog(DeviceEngine& comunica, QWidget* parent)
    : QDialog(parent), comunica_(comunica) {
    setWindowIcon(ResourceIcon(QStringLiteral("app")));
    setModal(true);

    timesBox_ = new QGroupBox(this);
    auto* grid = new QGridLayout(timesBox_);
    grid->setHorizontalSpacing(16);
    int row = 0;
    auto addRow = [&](QLabel*& caption, QLineEdit*& edit) {
        caption = new QLabel(timesBox_);
        edit = Field(timesBox_);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    };
    addRow(group1Caption_, group1Edit_);
    addRow(group2Caption_, group2Edit_);
    addRow(group3Caption_, group3Edit_);
    addRow(writeTimerCaption_, writeTimerEdit_);
    addRow(readTimeoutCaption_, readTimeoutEdit_);
    addRow(writeTimeoutCaption_, writeTimeoutEdit_);
    addRow(packetSizeCaption_, packetSizeEdit_);
    grid->setColumnStretch(0, 1);
    // Room for the caption in the title bar as well.
    timesBox_->setMinimumWidth(320);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    cancelButton_ = new QPushButton(this);
    cancelButton_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(timesBox_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    times_ = {{{group1Edit_, group1Caption_, kMinGroupMs},
               {group2Edit_, group2Caption_, kMinGroupMs},
               {group3Edit_, group3Caption_, kMinGroupMs},
               {writeTimerEdit_, writeTimerCaption_, kMinTimeMs},
               {readTimeoutEdit_, readTimeoutCaption_, kMinTimeMs},
               {writeTimeoutEdit_, writeTimeoutCaption_, kMinTimeMs}}};

    const ParametriServerT& p = CurrentState().ParametriServer;
    group1Edit_->setText(QString::number(p.timergruppo1));
    group2Edit_->setText(QString::number(p.timergruppo2));
    group3Edit_->setText(QString::number(p.timergruppo3));
    writeTimerEdit_->setText(QString::number(p.timerscrittura));
    readTimeoutEdit_->setText(QString::number(p.timeoutlettura));
    writeTimeoutEdit_->setText(QString::number(p.timeoutscrittura));
    packetSizeEdit_->setText(QString::number(p.DimPacchetto));

    for (const TimeField& field : times_) {
        field.edit->installEventFilter(this);
    }
    connect(packetSizeEdit_, &QLineEdit::textChanged, this, &GroupTimesDialog::correctPacket);
    connect(okButton_, &QPushButton::clicked, this, &GroupTimesDialog::Store);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    installEventFilter(this);

    Form_Activate();
}

void GroupTimesDialog::Form_Activate() {
    setWindowTitle(Testo(Text::GroupTimesTitle));
    timesBox_->setTitle(Testo(Text::ServerParametersTitle));
    group1Caption_->setText(Testo(Text::Group1TimeCaption));
    group2Caption_->setText(Testo(Text::Group2TimeCaption));
    group3Caption_->setText(Testo(Text::Group3TimeCaption));
    writeTimerCaption_->setText(Testo(Text::WriteTimeCaption));
    readTimeoutCaption_->setText(Testo(Text::ReadTimeoutEditCaption));
    writeTimeoutCaption_->setText(Testo(Text::WriteTimeoutCaption));
    packetSizeCaption_->setText(Testo(Text::PacketSizeCaption));
    cancelButton_->setText(Testo(Text::CancelButton));
}

void GroupTimesDialog::CorrectTime(QLineEdit& edit, int minimum) {
    const double value = toolbox::Val(edit.text());
    if (value < minimum) {
        edit.setText(QString::number(minimum));
    } else if (value > kMaxTimeMs) {
        edit.setText(QString::number(kMaxTimeMs));
    }
}

void GroupTimesDialog::correctPacket() {
    const double value = toolbox::Val(packetSizeEdit_->text());
    if (value < kMinPacket) {
        packetSizeEdit_->setText(QString::number(kMinPacket));
    } else if (value > kMaxPacket) {
        packetSizeEdit_->setText(QString::number(kMaxPacket));
    }
}

bool GroupTimesDialog::Store() {
    // Enter on a field reaches OK without the field being left: correct as leaving it would.
    for (const TimeField& field : times_) {
        CorrectTime(*field.edit, field.minimum);
    }

    // Converted as the settings will hold them; a field the corrections left with text after
    // its number ("1000x") stops here, before anything is stored.
    std::array<std::int32_t, 6> times{};
    auto refuse = [](QLineEdit* edit, QLabel* caption) {
        CurrentState().op().messageBox(Testo(Text::NotAWholeNumber) + QStringLiteral("\n\n") +
                                           caption->text() + QStringLiteral(": ") + edit->text(),
                                       Testo(Text::ConfigurationErrorTitle), MessageIcon::Warning,
                                       MessageButtons::Ok);
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    for (std::size_t i = 0; i < times_.size(); ++i) {
        const std::optional<std::int32_t> value = toolbox::Variant(times_[i].edit->text()).toI4();
        if (!value) {
            return refuse(times_[i].edit, times_[i].caption);
        }
        times[i] = *value;
    }
    const std::optional<std::int16_t> packet = toolbox::Variant(packetSizeEdit_->text()).toI2();
    if (!packet) {
        return refuse(packetSizeEdit_, packetSizeCaption_);
    }

    ServerState& state = CurrentState();
    state.ComunicazioneAttiva = false;

    const Setting keys[] = {Setting::Group1Timer, Setting::Group2Timer, Setting::Group3Timer,
                            Setting::WriteTimer,  Setting::ReadTimeout, Setting::WriteTimeout};
    Settings settings(state.applicationFolder());
    for (std::size_t i = 0; i < times.size(); ++i) {
        settings.writeInteger(keys[i], times[i]);
    }
    settings.writeInteger(Setting::PacketSize, *packet);

    ParametriServerT& p = state.ParametriServer;
    p.timergruppo1 = times[0];
    p.timergruppo2 = times[1];
    p.timergruppo3 = times[2];
    p.timerscrittura = times[3];
    p.timeoutlettura = times[4];
    p.timeoutscrittura = times[5];
    p.DimPacchetto = *packet;

    // A running timer starts its new period now; a stopped one keeps waiting for its chain.
    comunica_.setGroupInterval(1, p.timergruppo1);
    comunica_.setGroupInterval(2, p.timergruppo2);
    comunica_.setGroupInterval(3, p.timergruppo3);
    comunica_.setWritePassInterval(p.timerscrittura);

    emit parametersApplied();
    // The parameters window shown beside the tree, if any, without its owner having to ask.
    if (QWidget* owner = parentWidget()) {
        for (ParametersPanel* shown : owner->window()->findChildren<ParametersPanel*>()) {
            shown->Form_Activate();
        }
    }
    state.ComunicazioneAttiva = true;
    accept();
    return true;
}

void GroupTimesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Form_Activate();
}

bool GroupTimesDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        for (const TimeField& field : times_) {
            if (watched == field.edit) {
                CorrectTime(*field.edit, field.minimum);
            }
        }
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        ApriAiuto(QStringLiteral("grouptimes"), this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace opckvrn
