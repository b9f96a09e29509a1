#pragma once

#include "toolbox/Clock.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <memory>

class QTreeWidget;

namespace toolbox {

class LogWindow;

// A running log of time-stamped entries in a text file, in a list, or both. The list is the
// library's own log window or a tree widget of the caller (two columns: date, text). An entry
// may span several lines (separated by CR LF).
class TbLog {
public:
    explicit TbLog(const Clock& clock = Clock::systemClock());
    ~TbLog();
    TbLog(const TbLog&) = delete;
    TbLog& operator=(const TbLog&) = delete;

    // Configures the log; true when configured. maxEntries is brought into 1 to 10000
    // (0 or less means 1000). A further call with showWindowAtStart makes a further window.
    bool openLog(const QString& File = {}, bool showWindowAtStart = true, int maxEntries = 1000,
                 bool newestFirst = true, QTreeWidget* LV_Esterno = nullptr);
    void addText(const QString& Testo);
    // Hide and show the log window; nothing without a list.
    void hideLogWindow();
    void showLogWindow();

    int maxEntries() const { return maxEntries_; }
    LogWindow* logWindow() const { return window_.get(); }
    QTreeWidget* listWidget() const;

    // The date and time as the log writes them: the locale's short date with a four-digit
    // year and its time with seconds.
    static QString generalDate(const QDateTime& when, const QLocale& locale = QLocale());
    // The file lines of an entry (without line ends), as written at `when`.
    static QStringList fileLines(const QString& Testo, const QString& date);

private:
    bool appendToFile(const QStringList& lines);
    void addToList(const QStringList& lines, const QString& date);

    const Clock& clock_;
    QString file_;
    bool toFile_ = false;
    bool toList_ = false;
    QPointer<QTreeWidget> list_;
    std::unique_ptr<LogWindow> window_;
    int maxEntries_ = 0;
    bool ordinamInv_ = false;
};

} // namespace toolbox
