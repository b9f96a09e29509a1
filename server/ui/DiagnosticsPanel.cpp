/*
 * Shows device traffic rows in a three-column list together with the client, write and read
 * counters, and drives the periodic refresh of the variable list. addDiagnostic is the entry for
 * traffic: it updates the read counter, drops rows whose kind is unticked or that arrive while
 * debug mode is off, and appends the rest to DiagnosticsModel, a flat vector behind the tree view.
 * debugOn and debugOff change the shared ServerState flag, the status text and the panel's look,
 * then report through signals. A QTimer calls refreshTick every kRefreshIntervalMs, started only
 * if the constructor finds the server not closing. refreshTick and addDiagnostic do nothing while
 * ServerState reports closing.
 */
#include "server/ui/DiagnosticsPanel.h"

#include "server/core/OPCTags.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "server/resources/Resources.h"
#include "server/ui/Help.h"

#include <QCheckBox>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace opckvrn {

namespace {

// Turns the twip offsets in placeMessageBox into pixels by integer division: 100 twips give 6
// pixels and 500 give 33.
constexpr int kTwipsPerPixel = 15;
// The third header stays this fixed text in every language; applyTexts passes it on unchanged.
const QString kRetryHeader = QStringLiteral("Retry");

// The picture of the debug button: a green triangle while debug is off, a red square while on.
// Drawn here when the icon set has none.
QIcon debugPicture(bool debugOn) {
    // An icon from the resources wins; the painted shapes below are used only when that lookup
    // comes back null.
    QIcon icon = resourceIcon(debugOn ? QStringLiteral("Stop") : QStringLiteral("Start"));
    if (!icon.isNull()) {
        return icon;
    }
    // The pixmap is 32 by 32 to match the icon size the debug button asks for, and transparent so
    // only the shape shows.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 1.5));
    if (debugOn) {
        painter.setBrush(QColor(210, 30, 30));
        painter.drawRect(QRectF(7, 7, 18, 18));
    } else {
        painter.setBrush(QColor(30, 170, 50));
        const QPointF triangle[] = {{9, 5}, {27, 16}, {9, 27}};
        painter.drawPolygon(triangle, 3);
    }
    return QIcon(pixmap);
}

// A menu caption's text without the mnemonic.
QString menuText(Text id) {
    // Strips every ampersand, so the tooltip shows the plain caption of the Debug menu item.
    return caption(id).text.remove(QLatin1Char('&'));
}

// Builds a counter field: sunken, at least 90 pixels wide, starting at "0", and hidden until
// showMode turns the debug display on.
QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(90);
    label->setBackgroundRole(QPalette::Base);
    label->setAutoFillBackground(true);
    label->setText(QStringLiteral("0"));
    label->setVisible(false);
    return label;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// DiagnosticsModel

int DiagnosticsModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows, so the view never draws children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DiagnosticsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant DiagnosticsModel::data(const QModelIndex& index, int role) const {
    // Only display text is served, and a row at or past rowCount yields an empty value instead of
    // indexing the vector.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
    case 0:
        return r.time;
    case 1:
        return r.text;
    case 2:
        return r.retry;
    default:
        return {};
    }
}

QVariant DiagnosticsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles give nothing; sections outside 0..2 are refused before the
    // three-element array is indexed.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) {
        return {};
    }
    return headers_[section];
}

// Rows are always added at the end, so the view is told of exactly one new row, at the index
// rowCount had before the push.
void DiagnosticsModel::append(Row row) {
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

// A reset instead of row removals: views drop every row and any selection in one notification.
void DiagnosticsModel::clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void DiagnosticsModel::setHeaders(const QString& time, const QString& message,
                                  const QString& retry) {
    headers_[0] = time;
    headers_[1] = message;
    headers_[2] = retry;
    // All three sections are announced at once, so the header repaints after a language change.
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

// ---------------------------------------------------------------------------------------------
// DiagnosticsPanel

DiagnosticsPanel::DiagnosticsPanel(QWidget* parent) : QWidget(parent) {
    // The tree tells the right-hand windows apart by their captions.
    setWindowTitle(QStringLiteral("Form5"));
    setObjectName(QStringLiteral("diagnosticsPanel"));

    // The counters sit in a three-row grid, with the caption in column 0 and its value in column
    // 1.
    clientsBox_ = new QGroupBox(this);
    connectedCaption_ = new QLabel(clientsBox_);
    writesCaption_ = new QLabel(clientsBox_);
    readsCaption_ = new QLabel(clientsBox_);
    connectedCount_ = valueLabel(clientsBox_);
    writesCount_ = valueLabel(clientsBox_);
    readsCount_ = valueLabel(clientsBox_);
    auto* counters = new QGridLayout(clientsBox_);
    counters->addWidget(connectedCaption_, 0, 0);
    counters->addWidget(connectedCount_, 0, 1);
    counters->addWidget(writesCaption_, 1, 0);
    counters->addWidget(writesCount_, 1, 1);
    counters->addWidget(readsCaption_, 2, 0);
    counters->addWidget(readsCount_, 2, 1);
    counters->setColumnStretch(0, 1);
    // The value column keeps its width while the values are hidden: the frame does not jump.
    counters->setColumnMinimumWidth(1, 90);

    filtersBox_ = new QGroupBox(this);
    readsFilter_ = new QCheckBox(filtersBox_);
    writesFilter_ = new QCheckBox(filtersBox_);
    configurationFilter_ = new QCheckBox(filtersBox_);
    // Every kind is listed until the operator unticks it.
    for (QCheckBox* box : {readsFilter_, writesFilter_, configurationFilter_}) {
        box->setChecked(true);
    }
    auto* filters = new QVBoxLayout(filtersBox_);
    filters->addWidget(readsFilter_);
    filters->addWidget(writesFilter_);
    filters->addWidget(configurationFilter_);

    debugButton_ = new QToolButton(this);
    debugButton_->setIconSize(QSize(32, 32));
    debugButton_->setAutoRaise(false);
    clearButton_ = new QPushButton(this);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(debugButton_, 0, Qt::AlignLeft);
    buttons->addStretch(1);
    buttons->addWidget(clearButton_);

    auto* top = new QHBoxLayout;
    top->addWidget(clientsBox_);
    top->addWidget(filtersBox_);
    top->addLayout(buttons);
    top->addStretch(1);

    // The panel, not the view, is the model's parent, so the clear button connects to the model
    // directly.
    rowsModel_ = new DiagnosticsModel(this);
    rowsView_ = new QTreeView(this);
    rowsView_->setModel(rowsModel_);
    rowsView_->setRootIsDecorated(false);
    rowsView_->setUniformRowHeights(true);
    rowsView_->setItemsExpandable(false);
    rowsView_->setAllColumnsShowFocus(true);
    rowsView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    rowsView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rowsView_->setTextElideMode(Qt::ElideRight);
    rowsView_->setAutoFillBackground(true);
    // Without a stretching last section, the first two columns keep the widths set in eventFilter
    // and the retry column keeps the default 60 pixels.
    rowsView_->header()->setStretchLastSection(false);
    rowsView_->header()->setSectionsMovable(false);
    rowsView_->header()->setDefaultSectionSize(60);
    // A click opens that row's whole message in the yellow box over the list.
    connect(rowsView_, &QTreeView::clicked, this, &DiagnosticsPanel::showMessage);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(rowsView_, 1);

    // The box is never added to a layout, so it floats over the list at the place placeMessageBox
    // computes.
    messageView_ = new QPlainTextEdit(this);
    messageView_->setReadOnly(true);
    messageView_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #ffff80; color: black; "
                       "border: 1px solid #9a9a50; }"));
    QFont bold = messageView_->font();
    bold.setBold(true);
    messageView_->setFont(bold);
    messageView_->hide();
    // The close hint is set only once the box has text; applyTexts repeats it after a language
    // change.
    connect(messageView_, &QPlainTextEdit::textChanged, this,
            [this] { messageView_->setToolTip(Testo(Text::DoubleClickToClose)); });

    connect(clearButton_, &QPushButton::clicked, rowsModel_, &DiagnosticsModel::clear);
    // The direction of the toggle comes from the shared flag, not from any state of the button, so
    // a change made elsewhere is followed.
    connect(debugButton_, &QToolButton::clicked, this, [this] {
        if (currentState().debugActive == 1) {
            debugOff();
        } else {
            debugOn();
        }
    });

    // Keys reach the window before its controls.
    installEventFilter(this);
    // findChildren is recursive, so every widget that exists at this point, nested ones included,
    // routes its events through eventFilter; widgets created later would not.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    messageView_->viewport()->installEventFilter(this);

    // The look follows the mode already held in ServerState, since the panel may be built while
    // debug is on.
    showMode(currentState().debugActive == 1);
    applyTexts();

    connect(&refreshTimer_, &QTimer::timeout, this, &DiagnosticsPanel::refreshTick);
    // While the server is closing, neither the timer nor the first refresh is started.
    if (!currentState().closing) {
        refreshTimer_.setInterval(kRefreshIntervalMs);
        refreshTimer_.start();
        // One full refresh runs right away instead of after the first 5-second period.
        refreshAllRows();
    }
}

QString DiagnosticsPanel::timeStamp() {
    // The C library looks at the time-zone file on every local-time conversion; the offset
    // is taken once a minute instead (changes of it fall on whole minutes).
    static qint64 offsetMs = 0;
    static qint64 offsetValidUntil = std::numeric_limits<qint64>::min();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The offset is refreshed once the cached minute has ended, or when the clock has gone back
    // more than a minute before that end. The cache is static, so it is shared by every panel. On
    // the first call the first test is already true, so the subtraction never runs on the minimum
    // value.
    if (now >= offsetValidUntil || now < offsetValidUntil - 60000) {
        offsetMs = qint64{QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()} * 1000;
        // The offset stays valid until the next whole minute: now = 125000 gives (2 + 1) * 60000 =
        // 180000.
        offsetValidUntil = (now / 60000 + 1) * 60000;
    }
    constexpr qint64 kDayMs = 86400000;
    // The double modulo keeps a negative local time inside one day: -1000 gives 86399000, shown as
    // 23.59.59.000.
    const qint64 ms = ((now + offsetMs) % kDayMs + kDayMs) % kDayMs;
    char text[13];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return QString::fromLatin1(text, 12);
}

void DiagnosticsPanel::addDiagnostic(const QString& text, const QString& kind, int retry) {
    const ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    // The read counter is updated on every call, before the filters are checked, so it moves even
    // for rows that are not listed.
    readsCount_->setText(QString::number(state.readCount));

    const QCheckBox* filter = nullptr;
    // L and LR go with the reads filter, S with writes and C with configuration; any other kind
    // has no filter and is listed whenever debug is on.
    if (kind == QLatin1String("L") || kind == QLatin1String("LR")) {
        filter = readsFilter_;
    } else if (kind == QLatin1String("S")) {
        filter = writesFilter_;
    } else if (kind == QLatin1String("C")) {
        filter = configurationFilter_;
    }
    if ((filter && !filter->isChecked()) || state.debugActive != 1) {
        return;
    }

    const QScrollBar* bar = rowsView_->verticalScrollBar();
    // The newest row stays in sight only for an operator who is watching the end of the list.
    const bool following = rowsView_->isVisible() && bar->value() == bar->maximum();
    // The retry count is shown only for kind L; LR and every other kind get an empty cell.
    rowsModel_->append(
        {timeStamp(), text, kind == QLatin1String("L") ? QString::number(retry) : QString()});
    // With kMaxRows at 2000, appending row 2001 empties the list, that new row included.
    if (rowsModel_->rowCount() > kMaxRows) {
        // Emptied in one step rather than trimmed: one reset instead of a removal per row.
        rowsModel_->clear();
    } else if (following && !scrollPending_) {
        // One scroll per turn of the event loop, however many rows arrived in it.
        scrollPending_ = true;
        // The call is queued, so it runs after the current burst of appends. The flag is cleared
        // before scrolling so that a later row can queue the next scroll.
        QMetaObject::invokeMethod(
            this,
            [this] {
                scrollPending_ = false;
                rowsView_->scrollToBottom();
            },
            Qt::QueuedConnection);
    }
}

// The shared flag is set before showMode and the signals, so receivers reading ServerState already
// see the new mode. Only switching on asks for the window to be shown.
void DiagnosticsPanel::debugOn() {
    ServerState& state = currentState();
    state.view().setStatusText(Testo(Text::DebugActive));
    state.debugActive = 1;
    showMode(true);
    emit debugModeChanged(true);
    emit showRequested();
}

// Rows already listed stay; addDiagnostic simply stops adding new ones once the flag is 0.
void DiagnosticsPanel::debugOff() {
    ServerState& state = currentState();
    state.view().setStatusText(Testo(Text::DebugInactive));
    state.debugActive = 0;
    showMode(false);
    emit debugModeChanged(false);
}

void DiagnosticsPanel::refreshTick() {
    ServerState& state = currentState();
    if (state.closing) {
        return;
    }
    // The connection count is stored back into ServerState as well as shown.
    state.connectedClients = state.toolkit().numbrClientConnections();
    connectedCount_->setText(QString::number(state.connectedClients));
    writesCount_->setText(QString::number(state.writeCount));
    refreshAllRows();
}

void DiagnosticsPanel::refreshAllRows() {
    // A connected receiver takes over the whole refresh, and the per-tag loop below does not run.
    if (isSignalConnected(QMetaMethod::fromSignal(&DiagnosticsPanel::listRefreshRequested))) {
        emit listRefreshRequested();
        return;
    }
    // The ids are taken first: a refresh must not run inside the collection's own iteration.
    QStringList ids;
    QStringList qualities;
    currentState().allTags().forEach([&](const OPCTag& tag) {
        ids.append(tag.ID());
        // Qualities are captured as text alongside the ids, so index i of both lists belongs to
        // the same tag.
        qualities.append(QString::number(tag.quality));
    });
    for (qsizetype i = 0; i < ids.size(); ++i) {
        refreshView(ids[i], qualities[i]);
    }
}

// Runs on every show: the status line and all captions follow the current mode and language.
void DiagnosticsPanel::refresh() {
    currentState().view().setStatusText(
        Testo(currentState().debugActive == 1 ? Text::DebugActive : Text::DebugInactive));
    applyTexts();
}

void DiagnosticsPanel::applyTexts() {
    clientsBox_->setTitle(Testo(Text::ClientsInformationTitle));
    connectedCaption_->setText(Testo(Text::ConnectedCountCaption));
    writesCaption_->setText(Testo(Text::WritesCountCaption));
    readsCaption_->setText(Testo(Text::ReadsCountCaption));
    filtersBox_->setTitle(Testo(Text::DebugOptionsTitle));
    readsFilter_->setText(Testo(Text::ReadsFilter));
    writesFilter_->setText(Testo(Text::WritesFilter));
    configurationFilter_->setText(Testo(Text::ConfigurationFilter));
    clearButton_->setText(Testo(Text::ClearLogButton));
    // Some styles draw a push button's text almost on its border.
    clearButton_->setMinimumWidth(
        clearButton_->fontMetrics().horizontalAdvance(clearButton_->text()) + 32);
    // The tooltip is set here as well as in showMode, so a language change reaches it.
    debugButton_->setToolTip(
        menuText(currentState().debugActive == 1 ? Text::MenuDebugOff : Text::MenuDebugOn));
    rowsModel_->setHeaders(Testo(Text::TimeHeader), Testo(Text::DeviceMessageHeader), kRetryHeader);
    // Only a box that already has text carries the close hint.
    if (!messageView_->toPlainText().isEmpty()) {
        messageView_->setToolTip(Testo(Text::DoubleClickToClose));
    }
}

void DiagnosticsPanel::showMessage(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    // The leading newline leaves a blank line above the message.
    messageView_->setPlainText(QStringLiteral("\n") + rowsModel_->row(index.row()).text);
    placeMessageBox();
    messageView_->show();
    messageView_->raise();
}

void DiagnosticsPanel::placeMessageBox() {
    const QRect list = rowsView_->geometry();
    // Example: a list 400 by 300 at (10, 50) gives a box at (16, 83), 300 wide and max(75, 60) =
    // 75 high.
    messageView_->setGeometry(list.left() + 100 / kTwipsPerPixel, list.top() + 500 / kTwipsPerPixel,
                              list.width() * 3 / 4, std::max(list.height() / 4, 60));
}

void DiagnosticsPanel::showMode(bool debugOn) {
    debugButton_->setIcon(debugPicture(debugOn));
    debugButton_->setToolTip(menuText(debugOn ? Text::MenuDebugOff : Text::MenuDebugOn));
    // Rows stay readable with the mode off; the grey says no new ones arrive.
    rowsView_->setEnabled(true);
    QPalette colours = rowsView_->palette();
    // The list takes the base colour in debug mode and the window colour otherwise, both from the
    // panel's active palette. Both base roles get it, so alternate rows match.
    const QColor background = debugOn ? palette().color(QPalette::Active, QPalette::Base)
                                      : palette().color(QPalette::Active, QPalette::Window);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::AlternateBase, background);
    rowsView_->setPalette(colours);
    // The counters are visible only while debug is on.
    for (QLabel* value : {connectedCount_, writesCount_, readsCount_}) {
        value->setVisible(debugOn);
    }
}

void DiagnosticsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The box is repositioned on every resize, shown or not, so it always opens in the right
    // place.
    placeMessageBox();
}

void DiagnosticsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
}

bool DiagnosticsPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Example for a viewport 400 wide: column 0 gets max(60, time-stamp width + 16) and column 1
    // gets 300.
    if (watched == rowsView_->viewport() && type == QEvent::Resize) {
        // The third column keeps its width.
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        // A narrow pane still shows the whole time stamp.
        const int stamp =
            rowsView_->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00.000"));
        rowsView_->setColumnWidth(0, std::max(width * 6 / 40, stamp + 16));
        rowsView_->setColumnWidth(1, width * 30 / 40);
        placeMessageBox();
    }
    // A double click on the text closes the box and is consumed, so the edit never receives it.
    if (watched == messageView_->viewport() && type == QEvent::MouseButtonDblClick) {
        messageView_->hide();
        return true;
    }
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Any key pressed in the box closes it; the key itself still passes on unless it is a
        // redirected Tab.
        if (watched == messageView_) {
            messageView_->hide();
        }
        // Tab is taken only when something listens to treeFocusRequested; otherwise normal focus
        // movement applies.
        if (key == Qt::Key_Tab &&
            isSignalConnected(QMetaMethod::fromSignal(&DiagnosticsPanel::treeFocusRequested))) {
            emit treeFocusRequested();
            return true;
        }
    } else if (type == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        openHelp(QStringLiteral("diagnostics"), this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace opckvrn
