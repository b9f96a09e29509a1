/*
 * A modal dialog for editing the three group periods, the write timer, the two time-outs and the
 * packet size. The constructor builds a grid of caption and field rows and fills it from
 * TimingParameters::current(). It pairs each time field with its minimum in times_. Time fields
 * are corrected when they lose focus, through the event filter, and the packet field on every text
 * change. store() corrects the times again, then converts all seven values. It warns and stops at
 * the first value that does not convert; otherwise it hands all seven values to timings_.apply and
 * accepts. F1 opens the "grouptimes" help page, and the captions are re-read on each show.
 */
#include "server/ui/GroupTimesDialog.h"

#include "server/app/TimingParameters.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/resources/Resources.h"
#include "server/ui/Help.h"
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

// The group periods share one minimum; the write timer and both time-outs share the other.
constexpr int kMinGroupMs = TimingParameters::kMinGroupMs;
constexpr int kMinTimeMs = TimingParameters::kMinTimeMs;
// "Not a whole number": shown when OK finds a field that no correction could make a number.

QLineEdit* Field(QWidget* parent) {
    // Centred, at most 12 characters, and fixed to the width of seven digits plus a margin.
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(12);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 24);
    return edit;
}

} // namespace

GroupTimesDialog::GroupTimesDialog(TimingParameters& timings, QWidget* parent)
    : QDialog(parent), timings_(timings) {
    setWindowIcon(resourceIcon(QStringLiteral("app")));
    setModal(true);

    timesBox_ = new QGroupBox(this);
    auto* grid = new QGridLayout(timesBox_);
    grid->setHorizontalSpacing(16);
    int row = 0;
    // The caption is the field's buddy, so the caption's mnemonic moves focus to the field.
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
    // Only the caption column stretches; the fields keep their fixed width.
    grid->setColumnStretch(0, 1);
    // Room for the caption in the title bar as well.
    timesBox_->setMinimumWidth(320);

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    // As the default button, OK is clicked by Enter in any field, which is why store() corrects
    // the fields itself.
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    cancelButton_ = new QPushButton(this);
    // Cancel never becomes the default when focused, so Enter keeps reaching OK.
    cancelButton_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(timesBox_);
    layout->addLayout(buttons);
    // The dialog takes the layout's size and cannot be resized by hand; longer captions from
    // refresh() resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The order here is the order of times[0] to times[5] in store(). The packet size is left out
    // because it has its own correction and a 16-bit type.
    times_ = {{{group1Edit_, group1Caption_, kMinGroupMs},
               {group2Edit_, group2Caption_, kMinGroupMs},
               {group3Edit_, group3Caption_, kMinGroupMs},
               {writeTimerEdit_, writeTimerCaption_, kMinTimeMs},
               {readTimeoutEdit_, readTimeoutCaption_, kMinTimeMs},
               {writeTimeoutEdit_, writeTimeoutCaption_, kMinTimeMs}}};

    // The fields are filled before the textChanged connection, so the initial packet value is not
    // corrected here.
    const Timings current = TimingParameters::current();
    group1Edit_->setText(QString::number(current.group1Ms));
    group2Edit_->setText(QString::number(current.group2Ms));
    group3Edit_->setText(QString::number(current.group3Ms));
    writeTimerEdit_->setText(QString::number(current.writePassMs));
    readTimeoutEdit_->setText(QString::number(current.readTimeoutMs));
    writeTimeoutEdit_->setText(QString::number(current.writeTimeoutMs));
    packetSizeEdit_->setText(QString::number(current.packetSize));

    // FocusOut correction covers only these six fields; the packet field is corrected through
    // textChanged instead.
    for (const TimeField& field : times_) {
        field.edit->installEventFilter(this);
    }
    // correctPacket's own setText fires textChanged again, so the correction runs once more on the
    // corrected text.
    connect(packetSizeEdit_, &QLineEdit::textChanged, this, &GroupTimesDialog::correctPacket);
    connect(okButton_, &QPushButton::clicked, this, &GroupTimesDialog::store);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
    installEventFilter(this);

    refresh();
}

void GroupTimesDialog::refresh() {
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

// The text changes only when timeCorrection returns a replacement; otherwise it stays as typed,
// including any characters after the number.
void GroupTimesDialog::correctTime(QLineEdit& edit, int minimum) {
    if (const std::optional<int> limit =
            TimingParameters::timeCorrection(toolbox::val(edit.text()), minimum)) {
        edit.setText(QString::number(*limit));
    }
}

void GroupTimesDialog::correctPacket() {
    if (const std::optional<int> limit =
            TimingParameters::packetSizeCorrection(toolbox::val(packetSizeEdit_->text()))) {
        packetSizeEdit_->setText(QString::number(*limit));
    }
}

bool GroupTimesDialog::store() {
    // Enter on a field reaches OK without the field being left: correct as leaving it would.
    for (const TimeField& field : times_) {
        // Corrections only replace a whole field with a number, so text they leave alone still
        // reaches the conversion below.
        correctTime(*field.edit, field.minimum);
    }

    // Converted as the settings will hold them; a field the corrections left with text after
    // its number ("1000x") stops here, before anything is stored.
    std::array<std::int32_t, 6> times{};
    // Shows a warning naming the field's caption and its current text, then selects the field for
    // retyping; returning false leaves the dialog open.
    auto refuse = [](QLineEdit* edit, QLabel* caption) {
        currentState().op().messageBox(Testo(Text::NotAWholeNumber) + QStringLiteral("\n\n") +
                                           caption->text() + QStringLiteral(": ") + edit->text(),
                                       Testo(Text::ConfigurationErrorTitle), MessageIcon::Warning,
                                       MessageButtons::Ok);
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    // Stops at the first field that fails, in times_ order, so at most one warning appears; the
    // packet size is checked only after all six pass.
    for (std::size_t i = 0; i < times_.size(); ++i) {
        const std::optional<std::int32_t> value = toolbox::Variant(times_[i].edit->text()).toI4();
        if (!value) {
            return refuse(times_[i].edit, times_[i].caption);
        }
        times[i] = *value;
    }
    // The packet size must convert to a 16-bit integer; if it does not, nothing is stored.
    const std::optional<std::int16_t> packet = toolbox::Variant(packetSizeEdit_->text()).toI2();
    if (!packet) {
        return refuse(packetSizeEdit_, packetSizeCaption_);
    }

    // Nothing is applied until all seven values have converted, and then all seven go together.
    timings_.apply({.group1Ms = times[0],
                    .group2Ms = times[1],
                    .group3Ms = times[2],
                    .writePassMs = times[3],
                    .readTimeoutMs = times[4],
                    .writeTimeoutMs = times[5],
                    .packetSize = *packet});
    // Closes only after apply has returned.
    accept();
    return true;
}

void GroupTimesDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Captions are re-read on every show, so a language change between showings appears.
    refresh();
}

bool GroupTimesDialog::eventFilter(QObject* watched, QEvent* event) {
    // The event is not consumed, so the field still loses focus normally after its correction.
    if (event->type() == QEvent::FocusOut) {
        for (const TimeField& field : times_) {
            if (watched == field.edit) {
                correctTime(*field.edit, field.minimum);
            }
        }
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        // F1 is consumed here and the help opens with this dialog as its owner.
        openHelp(QStringLiteral("grouptimes"), this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace opckvrn
