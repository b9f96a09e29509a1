/*
 * Builds the server-parameters window. The window is a grid of caption and value rows filled from
 * the current ServerState, plus a checkbox stored in the projects section of the settings file. A
 * disabled checkbox mirrors the engine's runtime check, and a message line says whether the
 * runtime is installed. Form_Activate refreshes the values and captions, and it forces the
 * engine's runtime check to the engine's connection state; the constructor calls it once. Showing
 * the window, or resizing it while visible, writes the active project into the status line. An
 * event filter on the window and its children turns Tab into treeFocusRequested whenever that
 * signal has a listener.
 */
#include "server/ui/Form6.h"

#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/SettingsKeys.h"
#include "server/core/StringTable.h"
#include "toolbox/Ini.h"
#include "toolbox/Variant.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace opckvrn {

namespace {

// A sunken, centred label on the base colour: the value reads like a read-only field and can still
// be selected and copied.
QLabel* ValueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(80);
    label->setBackgroundRole(QPalette::Base);
    label->setAutoFillBackground(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

Form6::Form6(DeviceEngine& comunica, QWidget* parent) : QWidget(parent), comunica_(comunica) {
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Form6"));

    Frame3 = new QGroupBox(this);
    auto* grid = new QGridLayout(Frame3);
    grid->setHorizontalSpacing(16);
    int row = 0;
    // Each call puts a caption in column 0 and its value in column 1 of the next row, then
    // advances row, so the order of the calls below is the order on screen.
    auto addRow = [&](QLabel*& caption, QLabel*& value) {
        caption = new QLabel(Frame3);
        value = ValueLabel(Frame3);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    addRow(Label1, Label3);
    addRow(Label4, Label7);
    addRow(Label5, Label8);
    addRow(Label6, Label9);
    addRow(Label17, Label22);
    addRow(Label13, Label14);
    addRow(Label10, Label11);

    // Added after the seven value rows, so it takes the next free row of the same grid.
    Label12 = new QLabel(Frame3);
    Check1 = new QCheckBox(Frame3);
    Label12->setBuddy(Check1);
    grid->addWidget(Label12, row, 0);
    grid->addWidget(Check1, row, 1, Qt::AlignCenter);
    ++row;

    // The program sets it, never the operator.
    Label15 = new QLabel(Frame3);
    Check2 = new QCheckBox(Frame3);
    Check2->setEnabled(false);
    grid->addWidget(Label15, row, 0);
    grid->addWidget(Check2, row, 1, Qt::AlignCenter);
    ++row;

    // Spans both columns and is disabled, so it only shows the runtime message.
    Text1 = new QLineEdit(Frame3);
    Text1->setEnabled(false);
    grid->addWidget(Text1, row, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    Frame3->setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame3, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    const ServerState& state = CurrentState();
    // While closing, the settings file is not read and Check1 stays unchecked.
    if (!state.InChiusura) {
        toolbox::Ini settings;
        settings.setFile(state.settingsFile());
        settings.setSezione(kSectionProjects);
        // A missing key falls back to "0"; only a value equal to 1 checks the box.
        const QSignalBlocker quiet(Check1);
        Check1->setChecked(toolbox::Val(settings.LeggiChiave(kKeyMinimised, QStringLiteral("0"))) ==
                           1);
    }
    // Connected only after the initial value is loaded, so loading never writes the file or emits
    // minimisedChanged; SetMinimised runs after this and does both.
    connect(Check1, &QCheckBox::toggled, this, &Form6::writeMinimised);
    // Check2 also follows changes the engine makes on its own, not only those made by
    // Form_Activate.
    connect(&comunica_, &DeviceEngine::runtimeCheckChanged, Check2, &QCheckBox::setChecked);

    // Only the window and the children that exist at this point get the filter; widgets created
    // later are not watched.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    Form_Activate();
}

void Form6::Form_Activate() {
    const ServerState& state = CurrentState();
    // While closing, nothing is refreshed and the labels keep their previous text.
    if (state.InChiusura) {
        return;
    }
    const ParametriServerT& p = state.ParametriServer;
    Label3->setText(QString::number(state.TempoServer));
    Label7->setText(QString::number(p.timergruppo1));
    Label8->setText(QString::number(p.timergruppo2));
    Label9->setText(QString::number(p.timergruppo3));
    Label22->setText(QString::number(p.timerscrittura));
    Label14->setText(QString::number(p.timeoutlettura));
    Label11->setText(QString::number(p.timeoutscrittura));

    // A change here runs the engine's handling: "PPPenable" and the PPP tags' quality.
    comunica_.setRuntimeCheck(comunica_.runtimeConnected());
    Check2->setChecked(comunica_.runtimeCheck());
    // Text 704 when the runtime is installed, 703 otherwise.
    Text1->setText(Testo(comunica_.runtimeInstalled() ? 704 : 703));
    // Keeps the start of the message in view.
    Text1->setCursorPosition(0);
    // A line edit does not size itself to its text; the whole message must show.
    Text1->setMinimumWidth(Text1->fontMetrics().horizontalAdvance(Text1->text()) + 24);

    Frame3->setTitle(Testo(616));
    Label1->setText(Testo(618));
    Label4->setText(Testo(619));
    Label5->setText(Testo(620));
    Label6->setText(Testo(621));
    Label17->setText(Testo(660));
    Label13->setText(Testo(623));
    Label10->setText(Testo(622));
    Label12->setText(Testo(624));
    Label15->setText(Testo(702));
}

// Goes through setChecked, so a real change fires toggled and writeMinimised stores and emits it;
// setting the value the box already has writes nothing.
void Form6::SetMinimised(int value) {
    Check1->setChecked(value == 1);
}

// Stores "1" or "0" in the projects section, then emits the same value as an int.
void Form6::writeMinimised(bool checked) {
    toolbox::Ini settings;
    settings.setFile(CurrentState().settingsFile());
    settings.setSezione(kSectionProjects);
    settings.ScriviChiave(kKeyMinimised, checked ? QStringLiteral("1") : QStringLiteral("0"));
    emit minimisedChanged(checked ? 1 : 0);
}

// The status line becomes text 612 followed by the active project name; it is left alone while
// closing.
void Form6::showProject() {
    const ServerState& state = CurrentState();
    if (!state.InChiusura) {
        CurrentState().view().setStatusText(Testo(612) + state.ProgettoAttivo);
    }
}

void Form6::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize while hidden leaves the status line alone.
    if (isVisible()) {
        showProject();
    }
}

void Form6::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showProject();
}

bool Form6::eventFilter(QObject* watched, QEvent* event) {
    // Tab is consumed only when treeFocusRequested has a receiver; with none, Tab moves focus as
    // usual. Shift+Tab arrives as Key_Backtab and is not caught.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        isSignalConnected(QMetaMethod::fromSignal(&Form6::treeFocusRequested))) {
        emit treeFocusRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace opckvrn
