// The variable list: sorting by header clicks, the mark of rows whose quality is not good, and
// value updates reaching the view once per event-loop turn.
#include "UiFixture.h"
#include "server/ui/DiagnosticsPanel.h"
#include "server/ui/ServerTree.h"

#include <QSignalSpy>
#include <QTableView>

using namespace opckvrn;

// SetUp adds the three tags out of order, so any sorted order shows the sort at work.
class ListTest : public UiFixture {
protected:
    void SetUp() override {
        for (const char* name : {"Dev.B", "Dev.C", "Dev.A"}) {
            addTag(QLatin1String(name));
        }
    }
    // Collects the display text of column c in the model's current row order.
    QStringList column(int c) {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r) {
            out << model().index(r, c).data().toString();
        }
        return out;
    }
};

TEST_F(ListTest, HeaderClicksSortAlternatingDirection) {
    const QStringList ascending{"Dev.A", "Dev.B", "Dev.C"};
    const QStringList descending{"Dev.C", "Dev.B", "Dev.A"};
    // The first click sorts ascending and each further click reverses the direction.
    for (const QStringList& expected : {ascending, descending, ascending}) {
        window->list().headerClicked(VariableListModel::kVariableColumn);
        EXPECT_EQ(column(VariableListModel::kVariableColumn), expected);
    }
    // Keys follow the rows: an update lands on the right one.
    allTags().item(QStringLiteral("Dev.C"))->value = Variant(std::int16_t{42});
    refreshView(QStringLiteral("Dev.C"), QStringLiteral("v"));
    EXPECT_EQ(model().index(model().rowOf(QStringLiteral("Dev.C")), 1).data().toString(),
              QStringLiteral("42"));
    // After the third click the order is ascending again, so Dev.C is on the last of the three
    // rows.
    EXPECT_EQ(model().rowOf(QStringLiteral("Dev.C")), 2);
}

TEST_F(ListTest, RowsOfTagsWithoutGoodQualityAreMarked) {
    const TagPtr tag = allTags().item(QStringLiteral("Dev.A"));
    const int row = model().rowOf(tag->ID());
    struct Case {
        std::int32_t quality;
        bool marked;
    };
    // Both LastKnown and Bad count as not good; a marked cell must be bold and have a background,
    // an unmarked one neither.
    for (const Case c :
         {Case{kQualityLastKnown, true}, Case{kQualityGood, false}, Case{kQualityBad, true}}) {
        SCOPED_TRACE(c.quality);
        tag->quality = c.quality;
        refreshView(tag->ID(), QStringLiteral("v"));
        const QModelIndex index = model().index(row, VariableListModel::kValueColumn);
        EXPECT_EQ(index.data(VariableListModel::kMarkedRole).toBool(), c.marked);
        EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().bold(), c.marked);
        EXPECT_EQ(index.data(Qt::BackgroundRole).isValid(), c.marked);
    }
}

TEST_F(ListTest, StateIconFollowsTheClientConnection) {
    const TagPtr tag = allTags().item(QStringLiteral("Dev.B"));
    // The icon key is "verde" while the tag's link is active and "rosso" otherwise.
    for (const bool connected : {true, false}) {
        tag->linkActive = connected;
        refreshView(tag->ID(), QStringLiteral("v"));
        EXPECT_EQ(model().index(model().rowOf(tag->ID()), 0).data(VariableListModel::kIconKeyRole),
                  connected ? QStringLiteral("verde") : QStringLiteral("rosso"));
    }
}

// A burst of reads reaches the view once, after the turn of the event loop, as the value cells
// that changed on screen; rows out of sight cost nothing and show their value when scrolled to.
TEST_F(ListTest, ABurstOfUpdatesReachesTheViewOncePerTurnAndOnlyOnScreen) {
    // Two hundred more rows push Far.V199 out of sight.
    for (int i = 0; i < 200; ++i) {
        addTag(QStringLiteral("Far.V%1").arg(i));
    }
    // Events posted by the adds are flushed first, so the spy sees only the updates.
    QCoreApplication::sendPostedEvents();
    QSignalSpy changes(&model(), &QAbstractItemModel::dataChanged);
    const QStringList names{"Dev.A", "Dev.B", "Dev.C", "Far.V199"};
    // 100 rounds over 4 tags make 400 refreshes in the same turn of the event loop.
    for (int i = 1; i <= 100; ++i) {
        for (const QString& name : names) {
            allTags().item(name)->value = Variant(static_cast<std::int16_t>(i));
            refreshView(name, QStringLiteral("v"));
        }
    }
    EXPECT_EQ(changes.count(), 0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(changes.count(), 3);
    for (const QList<QVariant>& change : changes) {
        EXPECT_EQ(change[0].value<QModelIndex>(), change[1].value<QModelIndex>());
        EXPECT_EQ(change[0].value<QModelIndex>().column(), VariableListModel::kValueColumn);
    }
    const int far = model().rowOf(QStringLiteral("Far.V199"));
    EXPECT_EQ(model().index(far, VariableListModel::kValueColumn).data().toString(),
              QStringLiteral("100"));
}

// The diagnostics timer's refresh of every row: rows on screen are repainted at once, rows out
// of sight show the tag's state when read; sorting and later value updates see it too.
TEST_F(ListTest, TimerRefreshShowsEveryRowAsItsTagIs) {
    for (int i = 0; i < 200; ++i) {
        addTag(QStringLiteral("Far.V%1").arg(i));
    }
    const TagPtr near = allTags().item(QStringLiteral("Dev.A"));
    const TagPtr far = allTags().item(QStringLiteral("Far.V199"));
    far->value = Variant(std::int16_t{5});
    refreshView(far->ID(), QStringLiteral("v"));
    QCoreApplication::sendPostedEvents();
    // Group, device and value change without refreshView, so only the timer's refresh can show
    // them.
    for (const TagPtr& tag : {near, far}) {
        tag->group = 3;
        tag->deviceAddress = QStringLiteral("Other");
        tag->value = Variant(std::int16_t{9});
    }
    toolkit.setClientCount(1);
    QSignalSpy changes(&model(), &QAbstractItemModel::dataChanged);
    window->diagnostics().refreshTick();
    QCoreApplication::sendPostedEvents();
    const int nearRow = model().rowOf(near->ID());
    // Only the visible row is signalled, from column 0; the far row changes silently.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>(), model().index(nearRow, 0));
    EXPECT_EQ(window->tree().imageOf(ServerTree::kVarAg), QStringLiteral("verde"));
    for (const TagPtr& tag : {near, far}) {
        SCOPED_TRACE(tag->ID().toStdString());
        const int row = model().rowOf(tag->ID());
        EXPECT_EQ(model().index(row, VariableListModel::kGroupColumn).data().toString(),
                  QStringLiteral("3"));
        EXPECT_EQ(model().index(row, VariableListModel::kDeviceColumn).data().toString(),
                  QStringLiteral("Other"));
        EXPECT_EQ(model().index(row, VariableListModel::kValueColumn).data().toString(),
                  QStringLiteral("9"));
    }

    // Another refresh, then a sort by group: rows not yet read sort by their refreshed group.
    allTags().item(QStringLiteral("Far.V100"))->group = 2;
    window->diagnostics().refreshTick();
    // Of 203 rows, Far.V100 (group 2) must sort to row 200 and the two group-3 rows fill rows 201
    // and 202 in either order.
    window->list().headerClicked(VariableListModel::kGroupColumn);
    const QStringList ids = [&] {
        QStringList out;
        for (int r = 0; r < model().rowCount(); ++r) {
            // rowAt reads each row's key directly, without going through data().
            out << model().rowAt(r).id;
        }
        return out;
    }();
    EXPECT_EQ(ids.indexOf(QStringLiteral("Far.V100")), model().rowCount() - 3);
    EXPECT_GE(ids.indexOf(QStringLiteral("Far.V199")), model().rowCount() - 2);
    // A value update after the rows moved lands on the tag's new row.
    far->value = Variant(std::int16_t{11});
    // The row of far moved with the sort, so rowOf must follow it for the update to land.
    refreshView(far->ID(), QStringLiteral("v"));
    EXPECT_EQ(
        model().index(model().rowOf(far->ID()), VariableListModel::kValueColumn).data().toString(),
        QStringLiteral("11"));
}

TEST_F(ListTest, MinimisedWindowKeepsValuesButSkipsFullRefreshes) {
    const TagPtr tag = allTags().item(QStringLiteral("Dev.A"));
    window->showMinimized();
    tag->value = Variant(std::int16_t{7});
    tag->group = 3;
    // An empty second argument asks for a full refresh, which a minimised window skips, so the
    // group still reads "1".
    refreshView(tag->ID(), QString());
    const int row = model().rowOf(tag->ID());
    EXPECT_EQ(model().index(row, VariableListModel::kGroupColumn).data().toString(),
              QStringLiteral("1"));
    // A value refresh still applies while minimised.
    refreshView(tag->ID(), QStringLiteral("v"));
    EXPECT_EQ(model().index(row, VariableListModel::kValueColumn).data().toString(),
              QStringLiteral("7"));
}

TEST_F(ListTest, ProjectLoadRebuildsTheRowsWhileTheListIsHidden) {
    // While hidden, the list is rebuilt: Dev.B is removed, the model emptied and Dev.D added, so
    // on showing again Dev.D must be the only row, at row 0.
    window->list().setListVisible(false);
    removeServerTags(allTags().item(QStringLiteral("Dev.B")));
    model().clear();
    addTag(QStringLiteral("Dev.D"));
    window->list().setListVisible(true);
    EXPECT_EQ(column(VariableListModel::kVariableColumn), QStringList{QStringLiteral("Dev.D")});
    EXPECT_EQ(model().rowOf(QStringLiteral("Dev.D")), 0);
}
