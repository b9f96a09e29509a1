/*
 * Drives DiagnosticsPanel against the shared state, toolkit and view of ServerFixture, checking
 * the rows it adds, its filters, its counters, its refresh timer, its debug switch and its
 * captions. The fixture turns debug on before each panel is built, so addDiagnostic adds rows
 * unless a test switches debug off or sets state.closing. Each test builds its own panel and reads
 * rows through rowsModel, where column 0 holds the time, column 1 the message and column 2 the
 * retry count.
 */
#include "server/ui/DiagnosticsPanel.h"

#include "server/core/DataTypes.h"
#include "server/core/OPCTags.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTime>
#include <QToolButton>
#include <QTreeView>

#include <optional>

using namespace opckvrn;

namespace {

// A position with no row gives an invalid index, whose data converts to an empty string.
QString cell(const DiagnosticsPanel& form, int row, int column) {
    return form.rowsModel()->index(row, column).data().toString();
}

} // namespace

class DiagnosticsPanelTest : public ServerFixture {
protected:
    // With debug on, rows are added by default.
    DiagnosticsPanelTest() { state.debugActive = 1; }
};

TEST_F(DiagnosticsPanelTest, KindsPassOnlyWithTheirBoxChecked) {
    struct Case {
        const char* kind;
        int unchecked; // 0: none, else the reads, writes or configuration box
        bool shown;
        const char* retryColumn;
    };
    // The reads filter hides L and LR, the writes filter hides S and the configuration filter
    // hides C. Other kinds such as X or the empty one pass whatever is unchecked, and only L shows
    // the retry count 3 in column 2.
    const Case cases[] = {
        {"L", 0, true, "3"}, {"LR", 0, true, ""},  {"S", 0, true, ""},  {"C", 0, true, ""},
        {"L", 1, false, ""}, {"LR", 1, false, ""}, {"S", 2, false, ""}, {"C", 3, false, ""},
        {"S", 1, true, ""},  {"C", 2, true, ""},   {"L", 3, true, "3"}, {"X", 1, true, ""},
        {"X", 2, true, ""},  {"", 3, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " with box " + std::to_string(c.unchecked) + " off");
        // A fresh panel per case keeps a box unchecked by an earlier case from carrying over.
        DiagnosticsPanel form;
        QCheckBox* boxes[] = {form.readsFilter(), form.writesFilter(), form.configurationFilter()};
        if (c.unchecked > 0) {
            // unchecked values 1 to 3 map to indexes 0 to 2 of boxes.
            boxes[c.unchecked - 1]->setChecked(false);
        }
        form.addDiagnostic(QStringLiteral("10.0.0.5 msg"), QString::fromLatin1(c.kind), 3);
        ASSERT_EQ(form.rowsModel()->rowCount(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(cell(form, 0, 1), QStringLiteral("10.0.0.5 msg"));
            EXPECT_EQ(cell(form, 0, 2), QString::fromLatin1(c.retryColumn));
        }
    }
}

TEST_F(DiagnosticsPanelTest, DebugOffAddsNothingButTheReadsCounter) {
    DiagnosticsPanel form;
    // With debug off, no row is added, yet each call still copies state.readCount into the reads
    // label. The writes label changes only on a timer tick.
    form.debugOff();
    state.readCount = 41;
    state.writeCount = 7;
    form.addDiagnostic(QStringLiteral("a"), QStringLiteral("L"), 0);
    EXPECT_EQ(form.rowsModel()->rowCount(), 0);
    EXPECT_EQ(form.readsCount()->text(), QStringLiteral("41"));
    EXPECT_EQ(form.writesCount()->text(), QStringLiteral("0")); // writes wait for the timer

    // Filtered out or not: the reads counter follows every call.
    form.readsFilter()->setChecked(false);
    state.readCount = 42;
    form.addDiagnostic(QStringLiteral("a"), QStringLiteral("LR"), 0);
    EXPECT_EQ(form.readsCount()->text(), QStringLiteral("42"));
}

TEST_F(DiagnosticsPanelTest, TheRowAfterTheLastAllowedEmptiesTheList) {
    DiagnosticsPanel form;
    // Fills exactly kMaxRows rows. The next call empties the list instead of dropping the oldest
    // row, and that call's own row is not kept either; the call after it starts again at one row.
    for (int i = 0; i < DiagnosticsPanel::kMaxRows; ++i) {
        form.addDiagnostic(QString::number(i), QStringLiteral("C"), 0);
    }
    ASSERT_EQ(form.rowsModel()->rowCount(), DiagnosticsPanel::kMaxRows);
    EXPECT_EQ(cell(form, DiagnosticsPanel::kMaxRows - 1, 1),
              QString::number(DiagnosticsPanel::kMaxRows - 1));
    form.addDiagnostic(QStringLiteral("one too many"), QStringLiteral("C"), 0);
    EXPECT_EQ(form.rowsModel()->rowCount(), 0);
    form.addDiagnostic(QStringLiteral("again"), QStringLiteral("C"), 0);
    EXPECT_EQ(form.rowsModel()->rowCount(), 1);
}

TEST_F(DiagnosticsPanelTest, RowsCarryTheTimeOfDayWithMilliseconds) {
    DiagnosticsPanel form;
    form.addDiagnostic(QStringLiteral("a"), QStringLiteral("S"), 0);
    // Hours 00 to 23, then minutes, seconds and three millisecond digits, all joined by dots.
    const QRegularExpression format(
        QStringLiteral("^([01]\\d|2[0-3])\\.[0-5]\\d\\.[0-5]\\d\\.\\d{3}$"));
    EXPECT_TRUE(format.match(cell(form, 0, 0)).hasMatch()) << cell(form, 0, 0).toStdString();
    EXPECT_TRUE(format.match(DiagnosticsPanel::timeStamp()).hasMatch());

    // The local time of day, between two readings of the clock.
    const QString pattern = QStringLiteral("HH.mm.ss.zzz");
    const QTime before = QTime::currentTime();
    const QString stamp = DiagnosticsPanel::timeStamp();
    const QTime after = QTime::currentTime();
    // Zero-padded fixed-width text compares in time order, so the stamp must lie between the two
    // readings as strings. A pair read across midnight is skipped because there before exceeds
    // after.
    if (before <= after) { // not across midnight
        EXPECT_LE(before.toString(pattern), stamp);
        EXPECT_GE(after.toString(pattern), stamp);
    }
}

TEST_F(DiagnosticsPanelTest, ClosingServerChangesNothing) {
    // With the server closing, the constructor does not start the timer, and neither addDiagnostic
    // nor refreshTick touches the rows, the reads label or connectedClients, even though the
    // toolkit reports 3 clients and readCount is 9.
    state.closing = true;
    toolkit.setClientCount(3);
    state.readCount = 9;
    DiagnosticsPanel form;
    EXPECT_FALSE(form.refreshTimer().isActive());
    form.addDiagnostic(QStringLiteral("a"), QStringLiteral("C"), 0);
    form.refreshTick();
    EXPECT_EQ(form.rowsModel()->rowCount(), 0);
    EXPECT_EQ(form.readsCount()->text(), QStringLiteral("0"));
    EXPECT_EQ(state.connectedClients, 0);
}

TEST_F(DiagnosticsPanelTest, TimerCountsClientsAndWritesAndRefreshesEveryRow) {
    const TagPtr tag = allTags().add({.name = QStringLiteral("Dev.T"),
                                      .type = TypeCode::I4,
                                      .description = QStringLiteral("d"),
                                      .accessRights = 1,
                                      .address = QStringLiteral("10.0.0.5"),
                                      .variable = QStringLiteral("V1"),
                                      .group = 1,
                                      .deviceName = QStringLiteral("Dev")});
    ASSERT_TRUE(tag);
    createServerTags(tag);
    ASSERT_NE(view.row(QStringLiteral("Dev.T")), nullptr);
    // The value goes to the tag; the tick must carry it into the tag's list row, shown as 17.
    tag->update(Variant(std::int32_t{17}), 20);
    // Blanks the first list row's value, so that when this is Dev.T's row, the 17 checked below
    // can only come from the tick.
    view.rows.front().value.clear();

    DiagnosticsPanel form;
    // The timer runs from construction at a 5000 ms interval; refreshTick is called directly
    // instead of waiting for it.
    EXPECT_TRUE(form.refreshTimer().isActive());
    EXPECT_EQ(form.refreshTimer().interval(), 5000);
    toolkit.setClientCount(2);
    state.writeCount = 12;
    // One tick copies the toolkit's client count into state and into the label, shows
    // state.writeCount, rewrites and marks the list rows, and sets view.clientsConnected.
    form.refreshTick();
    EXPECT_EQ(state.connectedClients, 2);
    EXPECT_EQ(form.connectedCount()->text(), QStringLiteral("2"));
    EXPECT_EQ(form.writesCount()->text(), QStringLiteral("12"));
    const ListRow* row = view.row(QStringLiteral("Dev.T"));
    EXPECT_EQ(row->value, QStringLiteral("17"));
    EXPECT_TRUE(row->marked);
    EXPECT_TRUE(view.clientsConnected);
}

TEST_F(DiagnosticsPanelTest, DebugModeSwitchesStatusLabelsAndTellsTheMainWindow) {
    state.debugActive = 0;
    DiagnosticsPanel form;
    QSignalSpy changed(&form, &DiagnosticsPanel::debugModeChanged);
    QSignalSpy show(&form, &DiagnosticsPanel::showRequested);

    // Turning debug on sets state.debugActive, posts the Italian status text, shows the counters,
    // emits debugModeChanged(true) and asks the main window to show the panel.
    form.debugButton()->click();
    EXPECT_EQ(state.debugActive, 1);
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Debug Attivo"));
    EXPECT_TRUE(form.connectedCount()->isVisibleTo(&form));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_TRUE(changed.at(0).at(0).toBool());
    EXPECT_EQ(show.size(), 1);
    form.addDiagnostic(QStringLiteral("kept"), QStringLiteral("C"), 0);

    // Offset 10000 picks the English texts, so the status text of the second click is in English.
    state.languageOffset = 10000;
    form.debugButton()->click();
    EXPECT_EQ(state.debugActive, 0);
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Debug not activated"));
    EXPECT_FALSE(form.readsCount()->isVisibleTo(&form));
    EXPECT_FALSE(changed.at(1).at(0).toBool());
    // showRequested is emitted only when debug turns on.
    EXPECT_EQ(show.size(), 1);
    EXPECT_EQ(form.rowsModel()->rowCount(), 1); // rows stay
}

TEST_F(DiagnosticsPanelTest, ClickedRowShowsTheWholeMessageUntilAKey) {
    DiagnosticsPanel form;
    form.resize(800, 500);
    form.show();
    form.addDiagnostic(QStringLiteral("first"), QStringLiteral("C"), 0);
    form.addDiagnostic(QStringLiteral("second message"), QStringLiteral("C"), 0);
    // The rectangle of row 1, column 1 locates the second message on the shown viewport. The click
    // opens the message view with a newline before the text, and any key closes it.
    const QRect second = form.rowsView()->visualRect(form.rowsModel()->index(1, 1));
    QTest::mouseClick(form.rowsView()->viewport(), Qt::LeftButton, {}, second.center());
    ASSERT_TRUE(form.messageView()->isVisible());
    EXPECT_EQ(form.messageView()->toPlainText(), QStringLiteral("\nsecond message"));
    EXPECT_EQ(form.messageView()->toolTip(), QStringLiteral("Doppio click per chiudere finestra"));
    QTest::keyClick(form.messageView(), Qt::Key_A);
    EXPECT_FALSE(form.messageView()->isVisible());
}

TEST_F(DiagnosticsPanelTest, CaptionsFollowTheLanguageOnActivation) {
    DiagnosticsPanel form;
    EXPECT_EQ(form.clientsBox()->title(), QStringLiteral("Informazioni OPC Client"));
    EXPECT_EQ(form.rowsModel()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Dispositivo      Messaggio"));
    state.languageOffset = 10000;
    // Captions follow languageOffset only when refresh runs; before it they are Italian for offset
    // 0. The status text reads Debug activated because the fixture leaves debug on.
    form.refresh();
    EXPECT_EQ(form.clientsBox()->title(), QStringLiteral("OPC Clients Information"));
    EXPECT_EQ(form.configurationFilter()->text(), QStringLiteral("Configuration"));
    EXPECT_EQ(form.rowsModel()->headerData(1, Qt::Horizontal).toString(),
              QStringLiteral("Device       Message"));
    EXPECT_EQ(form.rowsModel()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Retry"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Form5"));
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Debug activated"));
}

TEST_F(DiagnosticsPanelTest, TabGoesBackToTheTree) {
    DiagnosticsPanel form;
    QSignalSpy tree(&form, &DiagnosticsPanel::treeFocusRequested);
    // Tab from the rows view and Tab from the writes filter each emit treeFocusRequested once.
    QTest::keyClick(form.rowsView(), Qt::Key_Tab);
    QTest::keyClick(form.writesFilter(), Qt::Key_Tab);
    EXPECT_EQ(tree.size(), 2);
}
