/*
 * Shows the server's timing parameters, the start-minimised option and the runtime connection
 * state as one column of caption and value pairs. refresh reads the values from the current server
 * state and the captions from the string table, so the same call serves a change of timings, a
 * change of language and the first display. Only the minimised checkbox is the operator's: a click
 * writes the setting and tells the main window. Tab anywhere in the panel asks for focus to go
 * back to the tree.
 */
#include "server/ui/ParametersPanel.h"

#include "server/app/TimingParameters.h"
#include "server/comm/DeviceEngine.h"
#include "server/core/ServerState.h"
#include "server/core/Settings.h"
#include "server/core/StringTable.h"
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

// A sunken, read-only value box whose text the operator can select and copy with the mouse but not
// edit.
QLabel* valueLabel(QWidget* parent) {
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

ParametersPanel::ParametersPanel(DeviceEngine& engine, TimingParameters& timings, QWidget* parent)
    : QWidget(parent), engine_(engine) {
    setObjectName(QStringLiteral("parametersPanel"));
    setWindowTitle(QStringLiteral("Form6"));

    timesBox_ = new QGroupBox(this);
    auto* grid = new QGridLayout(timesBox_);
    grid->setHorizontalSpacing(16);
    int row = 0;
    // Captures the grid and the row counter by reference. Each call puts a caption in column 0 and
    // a value in column 1 of the next row.
    auto addRow = [&](QLabel*& caption, QLabel*& value) {
        caption = new QLabel(timesBox_);
        value = valueLabel(timesBox_);
        grid->addWidget(caption, row, 0);
        grid->addWidget(value, row, 1);
        ++row;
    };
    addRow(serverUpdateCaption_, serverUpdateValue_);
    addRow(group1Caption_, group1Value_);
    addRow(group2Caption_, group2Value_);
    addRow(group3Caption_, group3Value_);
    addRow(writeTimerCaption_, writeTimerValue_);
    addRow(readTimeoutCaption_, readTimeoutValue_);
    addRow(writeTimeoutCaption_, writeTimeoutValue_);
    addRow(parallelDevicesCaption_, parallelDevicesValue_);
    addRow(demoteAfterCaption_, demoteAfterValue_);
    addRow(demoteForCaption_, demoteForValue_);

    minimisedCaption_ = new QLabel(timesBox_);
    minimisedCheck_ = new QCheckBox(timesBox_);
    minimisedCaption_->setBuddy(minimisedCheck_);
    grid->addWidget(minimisedCaption_, row, 0);
    // Captions start empty; refresh fills them.
    grid->addWidget(minimisedCheck_, row, 1, Qt::AlignCenter);
    ++row;

    // The program sets it, never the operator.
    runtimeCaption_ = new QLabel(timesBox_);
    runtimeCheck_ = new QCheckBox(timesBox_);
    runtimeCheck_->setEnabled(false);
    grid->addWidget(runtimeCaption_, row, 0);
    grid->addWidget(runtimeCheck_, row, 1, Qt::AlignCenter);
    ++row;

    runtimeNote_ = new QLineEdit(timesBox_);
    runtimeNote_->setEnabled(false);
    // The runtime note spans both columns under the rows.
    grid->addWidget(runtimeNote_, row, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    timesBox_->setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(timesBox_, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);

    const ServerState& state = currentState();
    if (!state.closing) {
        // No signal goes out while the stored setting is loaded. The box is checked only when the
        // leading number of the stored text is exactly 1.
        const QSignalBlocker quiet(minimisedCheck_);
        // The leading number of the text, as the panel has always read it.
        minimisedCheck_->setChecked(
            toolbox::val(Settings(state.applicationFolder()).text(Setting::Minimised)) == 1);
    }
    // A click is the operator's; a check set by a refresh writes nothing.
    connect(minimisedCheck_, &QCheckBox::clicked, this, &ParametersPanel::writeMinimised);
    connect(&engine_, &DeviceEngine::runtimeCheckChanged, runtimeCheck_, &QCheckBox::setChecked);
    connect(&timings, &TimingParameters::applied, this, &ParametersPanel::refresh);

    // The filter covers the panel and every child that exists at this point; widgets added later
    // do not get it.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    refresh();
}

void ParametersPanel::refresh() {
    const ServerState& state = currentState();
    // Nothing is read while the program is closing.
    if (state.closing) {
        return;
    }
    const ServerParameters& p = state.parameters;
    serverUpdateValue_->setText(QString::number(state.serverTime));
    group1Value_->setText(QString::number(p.group1TimerMs));
    group2Value_->setText(QString::number(p.group2TimerMs));
    group3Value_->setText(QString::number(p.group3TimerMs));
    writeTimerValue_->setText(QString::number(p.writePassTimerMs));
    readTimeoutValue_->setText(QString::number(p.readTimeoutMs));
    writeTimeoutValue_->setText(QString::number(p.writeTimeoutMs));
    parallelDevicesValue_->setText(QString::number(p.parallelDevices));
    demoteAfterValue_->setText(QString::number(p.demoteAfter));
    demoteForValue_->setText(QString::number(p.demoteForMs));

    // The engine keeps its check in step with the runtime connection, "PPPenable" with it.
    runtimeCheck_->setChecked(engine_.runtimeCheck());
    runtimeNote_->setText(
        Testo(engine_.runtimeInstalled() ? Text::RuntimeInstalled : Text::RuntimeRequired));
    runtimeNote_->setCursorPosition(0);
    // A line edit does not size itself to its text; the whole message must show.
    runtimeNote_->setMinimumWidth(
        runtimeNote_->fontMetrics().horizontalAdvance(runtimeNote_->text()) + 24);

    timesBox_->setTitle(Testo(Text::ServerParametersTitle));
    serverUpdateCaption_->setText(Testo(Text::ServerUpdateTimeCaption));
    group1Caption_->setText(Testo(Text::Group1TimeCaption));
    group2Caption_->setText(Testo(Text::Group2TimeCaption));
    group3Caption_->setText(Testo(Text::Group3TimeCaption));
    writeTimerCaption_->setText(Testo(Text::WriteTimeCaption));
    readTimeoutCaption_->setText(Testo(Text::ReadTimeoutCaption));
    writeTimeoutCaption_->setText(Testo(Text::WriteTimeoutCaption));
    parallelDevicesCaption_->setText(Testo(Text::ParallelDevicesCaption));
    demoteAfterCaption_->setText(Testo(Text::DemoteAfterCaption));
    demoteForCaption_->setText(Testo(Text::DemoteForCaption));
    minimisedCaption_->setText(Testo(Text::StartMinimisedCaption));
    runtimeCaption_->setText(Testo(Text::RuntimeConnectionCaption));
}

void ParametersPanel::setMinimised(int value) {
    minimisedCheck_->setChecked(value == 1);
}

void ParametersPanel::writeMinimised(bool checked) {
    // The setting is stored as 1 or 0, and the same value goes to the main window through
    // minimisedChanged.
    Settings(currentState().applicationFolder()).writeInteger(Setting::Minimised, checked ? 1 : 0);
    emit minimisedChanged(checked ? 1 : 0);
}

void ParametersPanel::showProject() {
    const ServerState& state = currentState();
    if (!state.closing) {
        currentState().view().setStatusText(Testo(Text::ProjectPrefix) + state.activeProject);
    }
}

void ParametersPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Resizes of the hidden panel leave the status line alone; showEvent writes it when the panel
    // appears.
    if (isVisible()) {
        showProject();
    }
}

void ParametersPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showProject();
}

bool ParametersPanel::eventFilter(QObject* watched, QEvent* event) {
    // Tab is taken only when someone listens for treeFocusRequested; without a listener it moves
    // focus inside the panel as usual. When taken, the event is consumed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab &&
        isSignalConnected(QMetaMethod::fromSignal(&ParametersPanel::treeFocusRequested))) {
        emit treeFocusRequested();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace opckvrn
