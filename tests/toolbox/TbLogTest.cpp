/*
 * Checks the log writer: the text layout of each file entry, writing to a file, to a caller's
 * QTreeWidget or to the log's own LogWindow, the row limit, and error reporting. LogTest sets the
 * default locale to Italian and gives every log a ManualClock set to 13/12/2026 09:05:07, so the
 * dates in the file and the list are known in advance. Advancing the clock moves later entries
 * forward. Each test writes its log file into its own temporary directory.
 */
#include "toolbox/TbLog.h"

#include "tests/toolbox/ManualClock.h"
#include "tests/toolbox/MessageRecorder.h"
#include "toolbox/LogWindow.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using toolbox::TbLog;

const QLocale kItalian(QLocale::Italian, QLocale::Italy);

class LogTest : public ::testing::Test {
protected:
    LogTest() {
        QLocale::setDefault(kItalian);
        clock_.now = QDateTime(QDate(2026, 12, 13), QTime(9, 5, 7)).toMSecsSinceEpoch();
    }
    // The default locale is process-wide, so it goes back to C for tests outside this fixture.
    ~LogTest() override { QLocale::setDefault(QLocale::c()); }

    // Joins the date and text columns of each top-level row with "|", so a row with an empty date
    // column starts with "|".
    static std::vector<std::string> rows(const QTreeWidget* list) {
        std::vector<std::string> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back((item->text(0) + "|" + item->text(1)).toStdString());
        }
        return rows;
    }
    QByteArray fileBytes() const {
        QFile file(path_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ManualClock clock_;
    QTemporaryDir dir_;
    // path_ is built from dir_, which works only because dir_ is declared first and therefore
    // constructed first.
    QString path_ = dir_.filePath("log.txt");
};

TEST_F(LogTest, GeneralDateInTheLocale) {
    const QDateTime when(QDate(2026, 2, 3), QTime(4, 5, 6));
    EXPECT_EQ(TbLog::generalDate(when, kItalian), "03/02/2026 04:05:06");
    EXPECT_EQ(TbLog::generalDate(when, QLocale(QLocale::English, QLocale::UnitedStates)),
              "2/3/2026 4:05:06 AM");
}

TEST_F(LogTest, FileLinesStartTheTextAtColumn22) {
    // A ":" follows the date, and blanks pad the line so the text starts at column 22. The
    // 19-character Italian date plus ":" needs one blank, and the 16-character date needs four. A
    // 20-character date leaves no room for a blank. A longer one moves the text to its own line,
    // indented by 21 blanks.
    const QString indent(21, ' ');
    const struct {
        const char* text;
        const char* date;
        QStringList lines;
    } cases[] = {
        {"uno", "13/12/2026 09:05:07", {"13/12/2026 09:05:07: uno"}},
        {"a", "1/2/2026 1:02:03", {"1/2/2026 1:02:03:    a"}},
        {"x", "2/13/2026 10:05:07 P", {"2/13/2026 10:05:07 P:x"}}, // ":" in column 21
        {"x", "12/13/2026 10:05:07 P", {"12/13/2026 10:05:07 P:", indent + "x"}},
        {"x", "12/13/2026 10:05:07 PM", {"12/13/2026 10:05:07 PM:", indent + "x"}},
        {"uno\r\ndue\r\n",
         "13/12/2026 09:05:07",
         {"13/12/2026 09:05:07: uno", indent + "due", indent}},
        {"solo\nLF", "13/12/2026 09:05:07", {"13/12/2026 09:05:07: solo\nLF"}},
        {"", "13/12/2026 09:05:07", {""}},
    };
    // A CRLF splits the text, and each further line is indented by 21 blanks, so a closing CRLF
    // leaves a line of blanks alone. A bare LF stays inside the line, and an empty text gives one
    // empty line with no date.
    for (const auto& c : cases) {
        EXPECT_EQ(TbLog::fileLines(c.text, c.date), c.lines) << c.text << " at " << c.date;
    }
}

TEST_F(LogTest, FileOnlyWritesTheFileAndShowsNothing) {
    TbLog log(clock_);
    ASSERT_TRUE(log.openLog(path_, false));
    log.addText(QString::fromUtf8("perché\r\nseconda"));
    clock_.advance(1000);
    log.addText("");
    log.addText("terza");
    EXPECT_EQ(log.logWindow(), nullptr);
    EXPECT_EQ(log.listWidget(), nullptr);
    // Lines end in CRLF, and é is written as the single byte 0xE9, as in Latin-1. The empty entry
    // becomes a bare empty line, and the entry after it carries the clock advanced by one second.
    EXPECT_EQ(fileBytes(), QByteArray("13/12/2026 09:05:07: perch\xE9\r\n"
                                      "                     seconda\r\n"
                                      "\r\n"
                                      "13/12/2026 09:05:08: terza\r\n"));
}

TEST_F(LogTest, CallersListOnlyShowsEntriesAndWritesNoFile) {
    QTreeWidget list;
    list.setColumnCount(2);
    TbLog log(clock_);
    // An empty path writes no file. The list puts the newest entry first, yet the lines of one
    // entry keep their order and only the first line carries the date. An empty text adds no row.
    ASSERT_TRUE(log.openLog({}, false, 1000, true, &list));
    log.addText("uno");
    clock_.advance(1000);
    log.addText("due\r\ntre\r\nquattro");
    log.addText("");
    EXPECT_EQ(rows(&list), (std::vector<std::string>{"13/12/2026 09:05:08|due", "|tre", "|quattro",
                                                     "13/12/2026 09:05:07|uno"}));
    EXPECT_FALSE(QFile::exists(path_));
    EXPECT_EQ(log.logWindow(), nullptr);
}

TEST_F(LogTest, RowLimitKeepsTheNewestInEitherOrder) {
    const struct {
        bool newestFirst;
        std::vector<std::string> rows;
    } cases[] = {
        {true, {"|10", "|9", "|8", "|7"}},
        // Oldest first the list used to drop each new entry as soon as it was full.
        {false, {"|7", "|8", "|9", "|10"}},
    };
    for (const auto& c : cases) {
        QTreeWidget list;
        TbLog log(clock_);
        // With a limit of 5 and ten one-line entries, the list ends with the four newest, in
        // whichever order was asked for.
        log.openLog({}, false, 5, c.newestFirst, &list);
        for (int i = 1; i <= 10; ++i) {
            log.addText(QString::number(i));
        }
        std::vector<std::string> texts;
        for (const std::string& row : rows(&list)) {
            texts.push_back(row.substr(row.find('|')));
        }
        EXPECT_EQ(texts, c.rows) << "newest first " << c.newestFirst;
    }
}

TEST_F(LogTest, RowLimitIsBroughtIntoRange) {
    const struct {
        int given;
        int stored;
    } cases[] = {{0, 1000}, {-3, 1000}, {1, 1}, {10000, 10000}, {10001, 10000}, {32767, 10000}};
    for (const auto& c : cases) {
        TbLog log(clock_);
        QTreeWidget list;
        EXPECT_TRUE(log.openLog({}, false, c.given, true, &list));
        EXPECT_EQ(log.maxEntries(), c.stored) << c.given;
    }
}

TEST_F(LogTest, FileErrorIsReportedAndTheListLeftAlone) {
    MessageRecorder recorder;
    QTreeWidget list;
    TbLog log(clock_);
    // openLog succeeds even though the directory does not exist. The failure shows on the first
    // addText as a single box, and that entry is not added to the list either.
    ASSERT_TRUE(log.openLog(dir_.filePath("missing/log.txt"), false, 1000, true, &list));
    EXPECT_EQ(list.topLevelItemCount(), 0);
    log.addText("uno");
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_TRUE(
        recorder.boxes[0].text.startsWith("Error in AddDataTesto Procedure\r\n\r\nError Number: "));
    EXPECT_TRUE(recorder.boxes[0].text.contains("\r\nDescription: "));
    EXPECT_EQ(list.topLevelItemCount(), 0);
}

TEST_F(LogTest, LogWindow) {
    TbLog log(clock_);
    // With the default arguments, openLog builds a LogWindow whose Italian title ends with the
    // file path.
    ASSERT_TRUE(log.openLog(path_));
    toolbox::LogWindow* window = log.logWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Finestra di Log - " + path_);
    EXPECT_TRUE(window->list()->header()->font().bold());
    EXPECT_FALSE(window->list()->header()->sectionsClickable());
    for (const char* key : {"Salva", "Elimina", "Nuovo", "Proprietà", "Esci"}) {
        EXPECT_NE(window->button(QString::fromUtf8(key)), nullptr) << key;
    }
    EXPECT_EQ(window->button("Elimina")->toolTip(), "Elimina l'oggetto selezionato");
    EXPECT_GE(window->minimumWidth(), 200);

    log.addText("uno\r\ndue\r\ntre");
    log.showLogWindow();
    EXPECT_TRUE(window->isVisible());
    window->close(); // the close box only hides it
    EXPECT_FALSE(window->isVisible());
    // After closing, the log still hands out the same window, and showing it again brings back the
    // rows added earlier.
    EXPECT_EQ(log.logWindow(), window);
    log.showLogWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(rows(window->list()),
              (std::vector<std::string>{"13/12/2026 09:05:07|uno", "|due", "|tre"}));
    window->button("Esci")->trigger();
    EXPECT_FALSE(window->isVisible());
    // Elimina empties only the list. The file still holds the three lines of the single entry.
    window->button("Elimina")->trigger();
    EXPECT_EQ(window->list()->topLevelItemCount(), 0);
    log.showLogWindow();
    log.hideLogWindow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(fileBytes().count('\n'), 3);
}

} // namespace
