/*
 * Writes time-stamped log entries to a text file, to a tree widget, or to both, as set up by
 * openLog. addText stamps each entry with clock_ through generalDate. It then appends the lines
 * from fileLines, each encoded by Windows1252::encode and ended with CR LF, and adds rows to the
 * list through addToList, which trims the list to maxEntries_. The list is held by a QPointer, so
 * output to a caller's widget stops once that widget is destroyed. A window made by openLog is
 * owned by window_ and is unloaded when it is replaced or when the log is destroyed.
 */
#include "toolbox/TbLog.h"

#include "toolbox/LogWindow.h"
#include "toolbox/MessageBoxes.h"
#include "toolbox/Windows1252.h"

#include <QFile>
#include <QTreeWidget>

namespace toolbox {

namespace {

// The text of an entry starts at print column 22.
constexpr int kTextColumn = 22;

// Only CR LF separates lines, so a lone LF stays inside a line. Empty text gives one empty line.
QStringList splitLines(const QString& text) {
    return text.split(QStringLiteral("\r\n"));
}

} // namespace

TbLog::TbLog(const Clock& clock) : clock_(clock) {}

TbLog::~TbLog() {
    if (window_) {
        window_->unload();
    }
}

QString TbLog::generalDate(const QDateTime& when, const QLocale& locale) {
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // A short format with a two-digit year is widened, so "dd/MM/yy" becomes "dd/MM/yyyy".
    if (!dateFormat.contains(QStringLiteral("yyyy"))) {
        dateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    // The long time format is used for its seconds. Removing each 't' drops its time-zone field.
    timeFormat.remove(QLatin1Char('t'));
    timeFormat = timeFormat.trimmed();
    return locale.toString(when.date(), dateFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeFormat);
}

QStringList TbLog::fileLines(const QString& Testo, const QString& date) {
    // An empty entry still writes one empty line to the file.
    if (Testo.isEmpty()) {
        return {QString()};
    }
    const QString indent(kTextColumn - 1, QLatin1Char(' '));
    const QStringList lines = splitLines(Testo);
    QStringList out;
    QString head = date + QLatin1Char(':');
    // The date and its colon fill columns 1 to 21, padded with blanks. Example: a 20-character
    // head is padded to 21, so the text starts at column 22. A head of 22 characters or more gets
    // a line of its own, and the text starts on the next line after the indent.
    if (head.size() >= kTextColumn) {
        out << head;
        head = indent;
    } else {
        head = head.leftJustified(kTextColumn - 1, QLatin1Char(' '));
    }
    out << head + lines.front();
    for (qsizetype k = 1; k < lines.size(); ++k) {
        out << indent + lines[k];
    }
    return out;
}

bool TbLog::openLog(const QString& File, bool showWindowAtStart, int maxEntries, bool newestFirst,
                    QTreeWidget* LV_Esterno) {
    // An empty File keeps the earlier file setting, so file output stays on once it has been
    // turned on.
    if (!File.isEmpty()) {
        file_ = File;
        toFile_ = true;
    }
    if (showWindowAtStart) {
        toList_ = true;
        // The earlier window is unloaded before it is replaced, and list_ then points into the new
        // window.
        if (window_) {
            window_->unload();
        }
        window_ = std::make_unique<LogWindow>();
        if (!File.isEmpty()) {
            window_->setWindowTitle(window_->windowTitle() + QStringLiteral(" - ") + File);
        }
        list_ = window_->list();
    } else if (LV_Esterno != nullptr) {
        toList_ = true;
        list_ = LV_Esterno;
        // The caller's widget needs a date column and a text column.
        if (list_->columnCount() < 2) {
            list_->setColumnCount(2);
        }
    }
    // Example: 0 gives 1000, and 50000 gives 10000.
    if (maxEntries <= 0) {
        maxEntries = 1000;
    } else if (maxEntries > 10000) {
        maxEntries = 10000;
    }
    maxEntries_ = maxEntries;
    ordinamInv_ = newestFirst;
    return true;
}

bool TbLog::appendToFile(const QStringList& lines) {
    QFile file(file_);
    std::string bytes;
    for (const QString& line : lines) {
        bytes += Windows1252::encode(line);
        bytes += "\r\n";
    }
    // When the open fails or the write is short, the file's error number and text are shown and
    // false is returned, so addText skips the list for this entry.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size())) {
        showMessageBox({MessageIcon::None, QString(),
                        QStringLiteral("Error in AddDataTesto Procedure\r\n\r\nError Number: ") +
                            QString::number(static_cast<int>(file.error())) +
                            QStringLiteral("\r\nDescription: ") + file.errorString()});
        return false;
    }
    return true;
}

void TbLog::addToList(const QStringList& lines, const QString& date) {
    QTreeWidget* list = list_;
    // The first row goes to the top only in newest-first order with rows already present. In an
    // empty list it is simply added.
    const bool newestFirst = ordinamInv_ && list->topLevelItemCount() > 0;
    auto* first = new QTreeWidgetItem({date, lines.front()});
    if (newestFirst) {
        list->insertTopLevelItem(0, first);
    } else {
        list->addTopLevelItem(first);
    }
    for (qsizetype k = 1; k < lines.size(); ++k) {
        auto* row = new QTreeWidgetItem({QString(), lines[k]});
        // In newest-first order, the continuation lines go to indexes 1, 2 and so on, right under
        // the first row, so the entry still reads from top to bottom.
        if (ordinamInv_) {
            list->insertTopLevelItem(static_cast<int>(k), row);
        } else {
            list->addTopLevelItem(row);
        }
    }
    // The list keeps fewer than maxEntries rows; the oldest rows go, which in oldest-first
    // order are those at the top.
    const int excess = list->topLevelItemCount() - maxEntries_ + 1;
    // Example: maxEntries_ 1000 with 1002 rows gives an excess of 3 and leaves 999. In
    // newest-first order the rows are taken from the bottom.
    for (int i = 0; i < excess; ++i) {
        delete list->takeTopLevelItem(ordinamInv_ ? list->topLevelItemCount() - 1 : 0);
    }
}

void TbLog::addText(const QString& Testo) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock_.nowMSecs(), Qt::LocalTime);
    const QString date = generalDate(now);
    const QStringList lines = splitLines(Testo);
    // A failed file write drops the whole entry, so the list gets nothing for it.
    if (toFile_ && !appendToFile(fileLines(Testo, date))) {
        return;
    }
    // Empty entries go only to the file. The list output also stops once its widget has been
    // destroyed.
    if (Testo.isEmpty() || !toList_ || list_.isNull()) {
        return;
    }
    addToList(lines, date);
}

QTreeWidget* TbLog::listWidget() const {
    return list_.data();
}

void TbLog::hideLogWindow() {
    if (toList_ && window_) {
        window_->hide();
    }
}

void TbLog::showLogWindow() {
    if (toList_ && window_) {
        window_->show();
    }
}

} // namespace toolbox
