#include "server/ui/DiagnosticsPanel.h"

#include "server/core/OPCTags.h"
#include "server/core/ServerState.h"
#include "server/core/StringTable.h"
#include "server/core/TagServer.h"
#include "server/resources/Resources.h"
#include "server/ui/Help.h"

#include <QCheckBox>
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
#include <QDateTime>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace opckvrn {

namespace {

constexpr int kTwipsPerPixel = 15;
const QString kRetryHeader = QStringLiteral("Retry");

// The picture of the debug button: a green triangle while debug is off, a red square while on.
// Drawn here when the icon set has none.
QIcon DebugPicture(bool debugOn) {
    QIcon icon = ResourceIcon(debugOn ? QStringLiteral("Stop") : QStringLiteral("Start"));
    if (!icon.isNull()) {
        return icon;
    }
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

// First field of a menu caption ("&Debug On|@...|#..."), without the mnemonic.
QString MenuText(int number) {
    QString text = Testo(number).section(QLatin1Char('|'), 0, 0);
    return text.remove(QLatin1Char('&'));
}

QLabel* ValueLabel(QWidget* parent) {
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
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DiagnosticsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant DiagnosticsModel::data(const QModelIndex& index, int role) const {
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
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 2) {
        return {};
    }
    return headers_[section];
}

void DiagnosticsModel::append(Row row) {
    const int at = rowCount();
    beginInsertRows(QModelIndex(), at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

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
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

// ---------------------------------------------------------------------------------------------
// DiagnosticsPanel

DiagnosticsPanel::DiagnosticsPanel(QWidget* parent) : QWidget(parent) {
    // The tree tells the right-hand windows apart by their captions.
    setWindowTitle(QStringLiteral("Form5"));
    setObjectName(QStringLiteral("Form5"));

    Frame1 = new QGroupBox(this);
    Label1 = new QLabel(Frame1);
    Label3 = new QLabel(Frame1);
    Label5 = new QLabel(Frame1);
    Label2 = ValueLabel(Frame1);
    Label4 = ValueLabel(Frame1);
    Label6 = ValueLabel(Frame1);
    auto* counters = new QGridLayout(Frame1);
    counters->addWidget(Label1, 0, 0);
    counters->addWidget(Label2, 0, 1);
    counters->addWidget(Label3, 1, 0);
    counters->addWidget(Label4, 1, 1);
    counters->addWidget(Label5, 2, 0);
    counters->addWidget(Label6, 2, 1);
    counters->setColumnStretch(0, 1);
    // The value column keeps its width while the values are hidden: the frame does not jump.
    counters->setColumnMinimumWidth(1, 90);

    Frame2 = new QGroupBox(this);
    Check1 = new QCheckBox(Frame2);
    Check2 = new QCheckBox(Frame2);
    Check3 = new QCheckBox(Frame2);
    for (QCheckBox* box : {Check1, Check2, Check3}) {
        box->setChecked(true);
    }
    auto* filters = new QVBoxLayout(Frame2);
    filters->addWidget(Check1);
    filters->addWidget(Check2);
    filters->addWidget(Check3);

    Command2 = new QToolButton(this);
    Command2->setIconSize(QSize(32, 32));
    Command2->setAutoRaise(false);
    Command1 = new QPushButton(this);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(Command2, 0, Qt::AlignLeft);
    buttons->addStretch(1);
    buttons->addWidget(Command1);

    auto* top = new QHBoxLayout;
    top->addWidget(Frame1);
    top->addWidget(Frame2);
    top->addLayout(buttons);
    top->addStretch(1);

    Rows = new DiagnosticsModel(this);
    ListView1 = new QTreeView(this);
    ListView1->setModel(Rows);
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setItemsExpandable(false);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setTextElideMode(Qt::ElideRight);
    ListView1->setAutoFillBackground(true);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setDefaultSectionSize(60);
    connect(ListView1, &QTreeView::clicked, this, &DiagnosticsPanel::showMessage);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(ListView1, 1);

    Text1 = new QPlainTextEdit(this);
    Text1->setReadOnly(true);
    Text1->setStyleSheet(QStringLiteral("QPlainTextEdit { background: #ffff80; color: black; "
                                        "border: 1px solid #9a9a50; }"));
    QFont bold = Text1->font();
    bold.setBold(true);
    Text1->setFont(bold);
    Text1->hide();
    connect(Text1, &QPlainTextEdit::textChanged, this, [this] { Text1->setToolTip(Testo(801)); });

    connect(Command1, &QPushButton::clicked, Rows, &DiagnosticsModel::clear);
    connect(Command2, &QToolButton::clicked, this, [this] {
        if (CurrentState().DebugAttivo == 1) {
            DebugOff();
        } else {
            DebugOn();
        }
    });

    // Keys reach the window before its controls.
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    Text1->viewport()->installEventFilter(this);

    showMode(CurrentState().DebugAttivo == 1);
    applyTexts();

    connect(&Timer1, &QTimer::timeout, this, &DiagnosticsPanel::Timer1Tick);
    if (!CurrentState().InChiusura) {
        Timer1.setInterval(kTimer1Ms);
        Timer1.start();
        refreshAllRows();
    }
}

QString DiagnosticsPanel::TimeStamp() {
    // The C library looks at the time-zone file on every local-time conversion; the offset
    // is taken once a minute instead (changes of it fall on whole minutes).
    static qint64 offsetMs = 0;
    static qint64 offsetValidUntil = std::numeric_limits<qint64>::min();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now >= offsetValidUntil || now < offsetValidUntil - 60000) {
        offsetMs = qint64{QDateTime::fromMSecsSinceEpoch(now).offsetFromUtc()} * 1000;
        offsetValidUntil = (now / 60000 + 1) * 60000;
    }
    constexpr qint64 kDayMs = 86400000;
    const qint64 ms = ((now + offsetMs) % kDayMs + kDayMs) % kDayMs;
    char text[13];
    std::snprintf(text, sizeof text, "%02d.%02d.%02d.%03d", static_cast<int>(ms / 3600000),
                  static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                  static_cast<int>(ms % 1000));
    return QString::fromLatin1(text, 12);
}

void DiagnosticsPanel::AggiungiDiagnostica(const QString& testo, const QString& tipo, int retry) {
    const ServerState& state = CurrentState();
    if (state.InChiusura) {
        return;
    }
    Label6->setText(QString::number(state.NumeroLetture));

    const QCheckBox* filter = nullptr;
    if (tipo == QLatin1String("L") || tipo == QLatin1String("LR")) {
        filter = Check1;
    } else if (tipo == QLatin1String("S")) {
        filter = Check2;
    } else if (tipo == QLatin1String("C")) {
        filter = Check3;
    }
    if ((filter && !filter->isChecked()) || state.DebugAttivo != 1) {
        return;
    }

    const QScrollBar* bar = ListView1->verticalScrollBar();
    // The newest row stays in sight only for an operator who is watching the end of the list.
    const bool following = ListView1->isVisible() && bar->value() == bar->maximum();
    Rows->append(
        {TimeStamp(), testo, tipo == QLatin1String("L") ? QString::number(retry) : QString()});
    if (Rows->rowCount() > kMaxRows) {
        // Emptied in one step rather than trimmed: one reset instead of a removal per row.
        Rows->clear();
    } else if (following && !scrollPending_) {
        // One scroll per turn of the event loop, however many rows arrived in it.
        scrollPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                scrollPending_ = false;
                ListView1->scrollToBottom();
            },
            Qt::QueuedConnection);
    }
}

void DiagnosticsPanel::DebugOn() {
    ServerState& state = CurrentState();
    state.view().setStatusText(Testo(636));
    state.DebugAttivo = 1;
    showMode(true);
    emit debugModeChanged(true);
    emit showRequested();
}

void DiagnosticsPanel::DebugOff() {
    ServerState& state = CurrentState();
    state.view().setStatusText(Testo(637));
    state.DebugAttivo = 0;
    showMode(false);
    emit debugModeChanged(false);
}

void DiagnosticsPanel::Timer1Tick() {
    ServerState& state = CurrentState();
    if (state.InChiusura) {
        return;
    }
    state.ClientConnessi = state.toolkit().NumbrClientConnections();
    Label2->setText(QString::number(state.ClientConnessi));
    Label4->setText(QString::number(state.NumeroScritture));
    refreshAllRows();
}

void DiagnosticsPanel::refreshAllRows() {
    if (isSignalConnected(QMetaMethod::fromSignal(&DiagnosticsPanel::listRefreshRequested))) {
        emit listRefreshRequested();
        return;
    }
    // The ids are taken first: a refresh must not run inside the collection's own iteration.
    QStringList ids;
    QStringList qualities;
    CurrentState().Tags().forEach([&](const OPCTag& tag) {
        ids.append(tag.ID());
        qualities.append(QString::number(tag.Qualita));
    });
    for (qsizetype i = 0; i < ids.size(); ++i) {
        AggiornaVista(ids[i], qualities[i]);
    }
}

void DiagnosticsPanel::Form_Activate() {
    CurrentState().view().setStatusText(Testo(CurrentState().DebugAttivo == 1 ? 636 : 637));
    applyTexts();
}

void DiagnosticsPanel::applyTexts() {
    Frame1->setTitle(Testo(628));
    Label1->setText(Testo(629));
    Label3->setText(Testo(630));
    Label5->setText(Testo(631));
    Frame2->setTitle(Testo(687));
    Check1->setText(Testo(688));
    Check2->setText(Testo(689));
    Check3->setText(Testo(690));
    Command1->setText(Testo(698));
    // Some styles draw a push button's text almost on its border.
    Command1->setMinimumWidth(Command1->fontMetrics().horizontalAdvance(Command1->text()) + 32);
    Command2->setToolTip(MenuText(CurrentState().DebugAttivo == 1 ? 115 : 114));
    Rows->setHeaders(Testo(632), Testo(633), kRetryHeader);
    if (!Text1->toPlainText().isEmpty()) {
        Text1->setToolTip(Testo(801));
    }
}

void DiagnosticsPanel::showMessage(const QModelIndex& index) {
    if (!index.isValid()) {
        return;
    }
    Text1->setPlainText(QStringLiteral("\n") + Rows->row(index.row()).text);
    placeMessageBox();
    Text1->show();
    Text1->raise();
}

void DiagnosticsPanel::placeMessageBox() {
    const QRect list = ListView1->geometry();
    Text1->setGeometry(list.left() + 100 / kTwipsPerPixel, list.top() + 500 / kTwipsPerPixel,
                       list.width() * 3 / 4, std::max(list.height() / 4, 60));
}

void DiagnosticsPanel::showMode(bool debugOn) {
    Command2->setIcon(DebugPicture(debugOn));
    Command2->setToolTip(MenuText(debugOn ? 115 : 114));
    // Rows stay readable with the mode off; the grey says no new ones arrive.
    ListView1->setEnabled(true);
    QPalette colours = ListView1->palette();
    const QColor background = debugOn ? palette().color(QPalette::Active, QPalette::Base)
                                      : palette().color(QPalette::Active, QPalette::Window);
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::AlternateBase, background);
    ListView1->setPalette(colours);
    for (QLabel* value : {Label2, Label4, Label6}) {
        value->setVisible(debugOn);
    }
}

void DiagnosticsPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeMessageBox();
}

void DiagnosticsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form_Activate();
}

bool DiagnosticsPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == ListView1->viewport() && type == QEvent::Resize) {
        // The third column keeps its width.
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        // A narrow pane still shows the whole time stamp.
        const int stamp =
            ListView1->fontMetrics().horizontalAdvance(QStringLiteral("00.00.00.000"));
        ListView1->setColumnWidth(0, std::max(width * 6 / 40, stamp + 16));
        ListView1->setColumnWidth(1, width * 30 / 40);
        placeMessageBox();
    }
    if (watched == Text1->viewport() && type == QEvent::MouseButtonDblClick) {
        Text1->hide();
        return true;
    }
    if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == Text1) {
            Text1->hide();
        }
        if (key == Qt::Key_Tab &&
            isSignalConnected(QMetaMethod::fromSignal(&DiagnosticsPanel::treeFocusRequested))) {
            emit treeFocusRequested();
            return true;
        }
    } else if (type == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat() &&
               static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        ApriAiuto(QStringLiteral("diagnostics"), this);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace opckvrn
