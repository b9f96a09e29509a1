/*
 * Edits the group, write and timeout intervals in milliseconds and the packet size, starting from
 * ServerState's ParametriServer. The six time fields are clamped when they lose focus and again on
 * OK; the packet field is clamped on every edit. Store converts all seven fields first and stops
 * with a warning at the first that is not a whole number. Only then does it write the settings
 * file, ParametriServer and the DeviceEngine intervals, refresh any Form6 windows and close. The
 * ComunicazioneAttiva flag stays false for the whole of that update.
 */
#include "server/ui/Dialog2.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "server/resources/Resources.h"
#include "server/ui/Form6.h"
#include "server/ui/Help.h"
#include "toolbox/Ini.h"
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

// This is the upper bound for every time field; the group fields start at 500 ms and the other
// three at 50 ms.
constexpr int kMaxTimeMs = 60000;
constexpr int kMinGroupMs = 500;
constexpr int kMinTimeMs = 50;
// The packet size is kept within 1..70.
constexpr int kMinPacket = 1;
constexpr int kMaxPacket = 70;
// "Not a whole number": shown when OK finds a field that no correction could make a number.
constexpr int kTextNotANumber = 1995;

// A field holds twelve characters at most and is wide enough for seven digits plus padding.
QLineEdit* Field(QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setAlignment(Qt::AlignCenter);
    edit->setMaxLength(12);
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 24);
    return edit;
}

} // namespace

Dialog2::Dialog2(DeviceEngine& comunica, QWidget* parent) : QDialog(parent), comunica_(comunica) {
    setWindowIcon(ResourceIcon(QStringLiteral("app")));
    setModal(true);

    Frame3 = new QGroupBox(this);
    auto* grid = new QGridLayout(Frame3);
    grid->setHorizontalSpacing(16);
    int row = 0;
    // Each call takes the next grid row; the buddy lets the caption's mnemonic focus its field.
    auto addRow = [&](QLabel*& caption, QLineEdit*& edit) {
        caption = new QLabel(Frame3);
        edit = Field(Frame3);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        ++row;
    };
    addRow(Label4, Text2);
    addRow(Label5, Text3);
    addRow(Label6, Text4);
    addRow(Label10, Text5);
    addRow(Label14, Text6);
    addRow(Label2, Text7);
    addRow(Label1, Text1);
    grid->setColumnStretch(0, 1);
    // Room for the caption in the title bar as well.
    Frame3->setMinimumWidth(320);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    CancelButton = new QPushButton(this);
    CancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame3);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The order matters: index i here is index i of the keys and of the ParametriServer fields in
    // Store. Text1, the packet size, is not in this list and is clamped on every edit instead.
    times_ = {{{Text2, Label4, kMinGroupMs},
               {Text3, Label5, kMinGroupMs},
               {Text4, Label6, kMinGroupMs},
               {Text5, Label10, kMinTimeMs},
               {Text6, Label14, kMinTimeMs},
               {Text7, Label2, kMinTimeMs}}};

    const ParametriServerT& p = CurrentState().ParametriServer;
    Text2->setText(QString::number(p.timergruppo1));
    Text3->setText(QString::number(p.timergruppo2));
    Text4->setText(QString::number(p.timergruppo3));
    Text5->setText(QString::number(p.timerscrittura));
    Text6->setText(QString::number(p.timeoutlettura));
    Text7->setText(QString::number(p.timeoutscrittura));
    Text1->setText(QString::number(p.DimPacchetto));

    // Only the time fields get the focus-out correction.
    for (const TimeField& field : times_) {
        field.edit->installEventFilter(this);
    }
    // This runs on every keystroke. A setText it calls fires it again with a value in range, which
    // then changes nothing.
    connect(Text1, &QLineEdit::textChanged, this, &Dialog2::correctPacket);
    connect(OKButton, &QPushButton::clicked, this, &Dialog2::Store);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The filter on the dialog itself handles F1.
    installEventFilter(this);

    // Captions are set now so the layout sizes them; showEvent sets them again.
    Form_Activate();
}

void Dialog2::Form_Activate() {
    setWindowTitle(Testo(650));
    Frame3->setTitle(Testo(616));
    Label4->setText(Testo(619));
    Label5->setText(Testo(620));
    Label6->setText(Testo(621));
    Label10->setText(Testo(660));
    Label14->setText(Testo(691));
    Label2->setText(Testo(622));
    Label1->setText(Testo(699));
    CancelButton->setText(Testo(651));
}

// Examples: "30" with minimum 50 becomes "50" and "70000" becomes "60000"; a value in range keeps
// its text as typed.
void Dialog2::CorrectTime(QLineEdit& edit, int minimum) {
    const double value = toolbox::Val(edit.text());
    if (value < minimum) {
        edit.setText(QString::number(minimum));
    } else if (value > kMaxTimeMs) {
        edit.setText(QString::number(kMaxTimeMs));
    }
}

// Typing "80" turns into "70" as the second digit lands.
void Dialog2::correctPacket() {
    const double value = toolbox::Val(Text1->text());
    if (value < kMinPacket) {
        Text1->setText(QString::number(kMinPacket));
    } else if (value > kMaxPacket) {
        Text1->setText(QString::number(kMaxPacket));
    }
}

bool Dialog2::Store() {
    // Enter on a field reaches OK without the field being left: correct as leaving it would.
    for (const TimeField& field : times_) {
        CorrectTime(*field.edit, field.minimum);
    }

    // Converted as the settings will hold them; a field the corrections left with text after
    // its number ("1000x") stops here, before anything is stored.
    std::array<std::int32_t, 6> times{};
    auto refuse = [](QLineEdit* edit, QLabel* caption) {
        CurrentState().op().messageBox(Testo(kTextNotANumber) + QStringLiteral("\n\n") +
                                           caption->text() + QStringLiteral(": ") + edit->text(),
                                       Testo(533), MessageIcon::Warning, MessageButtons::Ok);
        edit->setFocus();
        edit->selectAll();
        return false;
    };
    // The first field that fails ends Store with false; the dialog stays open and nothing has been
    // written yet.
    for (std::size_t i = 0; i < times_.size(); ++i) {
        const std::optional<std::int32_t> value = toolbox::Variant(times_[i].edit->text()).toI4();
        if (!value) {
            return refuse(times_[i].edit, times_[i].caption);
        }
        times[i] = *value;
    }
    const std::optional<std::int16_t> packet = toolbox::Variant(Text1->text()).toI2();
    if (!packet) {
        return refuse(Text1, Label1);
    }

    ServerState& state = CurrentState();
    // The flag is cleared before the first write and set again only after the engine and the
    // parameter windows are updated.
    state.ComunicazioneAttiva = false;

    const QString* const keys[] = {&kKeyTimerGruppo1,   &kKeyTimerGruppo2,   &kKeyTimerGruppo3,
                                   &kKeyTimerScrittura, &kKeyTimeoutLettura, &kKeyTimeoutScrittura};
    // Each key is written to the timers section of the current settings file.
    toolbox::Ini settings;
    settings.setFile(state.settingsFile());
    settings.setSezione(kSectionTimers);
    for (std::size_t i = 0; i < times.size(); ++i) {
        settings.ScriviChiave(*keys[i], QString::number(times[i]));
    }
    settings.ScriviChiave(kKeyDimPacchetto, QString::number(*packet));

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

    // The signal is emitted after ParametriServer holds the new values, so receivers can read them
    // there.
    emit parametersApplied();
    // The parameters window shown beside the tree, if any, without its owner having to ask.
    if (QWidget* owner = parentWidget()) {
        // The search covers the owner's whole top-level window, so any Form6 in it is refreshed.
        for (Form6* shown : owner->window()->findChildren<Form6*>()) {
            shown->Form_Activate();
        }
    }
    state.ComunicazioneAttiva = true;
    // OK closes the dialog only on success; the failure paths return false without accept.
    accept();
    return true;
}

void Dialog2::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Form_Activate();
}

bool Dialog2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Focus-out is not consumed, so the edit still handles it after the correction.
        for (const TimeField& field : times_) {
            if (watched == field.edit) {
                CorrectTime(*field.edit, field.minimum);
            }
        }
    } else if (event->type() == QEvent::KeyPress &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        // F1 is consumed on key press here; the filter sits on the dialog and the six time fields.
        ApriAiuto(QStringLiteral("grouptimes"), this);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace opckvrn
