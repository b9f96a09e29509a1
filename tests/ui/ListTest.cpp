// The variable list: sorting by header clicks, the mark of rows whose quality is not good, and
// value updates reaching the view once per event-loop turn.
#include "UiFixture.h"

#include <QSignalSpy>
#include <QTableView>

using namespace opckvrn;

class ListTest : public UiFixture {
protected:
    void SetUp() override {
        for (const char* name : {"Dev.B", "Dev.C", "Dev.A"}) {
            addTag(QLatin1String(name));
        }
    }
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
    for (const QStringList& expected : {ascending, descending, ascending}) {
        window->list().headerClicked(VariableListModel::kVar);
        EXPECT_EQ(column(VariableListModel::kVar), expected);
    }
    // Keys follow the rows: an update lands on the right one.
    Tags().Item(QStringLiteral("Dev.C"))->Valore = Variant(std::int16_t{42});
    AggiornaVista(QStringLiteral("Dev.C"), QStringLiteral("v"));
    EXPECT_EQ(model().index(model().rowOf(QStringLiteral("Dev.C")), 1).data().toString(),
              QStringLiteral("42"));
    EXPECT_EQ(model().rowOf(QStringLiteral("Dev.C")), 2);
}

TEST_F(ListTest, RowsOfTagsWithoutGoodQualityAreMarked) {
    const TagPtr tag = Tags().Item(QStringLiteral("Dev.A"));
    const int row = model().rowOf(tag->ID());
    struct Case {
        std::int32_t quality;
        bool marked;
    };
    for (const Case c :
         {Case{kQualityLastKnown, true}, Case{kQualityGood, false}, Case{kQualityBad, true}}) {
        SCOPED_TRACE(c.quality);
        tag->Qualita = c.quality;
        AggiornaVista(tag->ID(), QStringLiteral("v"));
        const QModelIndex index = model().index(row, VariableListModel::kValore);
        EXPECT_EQ(index.data(VariableListModel::kMarkedRole).toBool(), c.marked);
        EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().bold(), c.marked);
        EXPECT_EQ(index.data(Qt::BackgroundRole).isValid(), c.marked);
    }
}

TEST_F(ListTest, StateIconFollowsTheClientConnection) {
    const TagPtr tag = Tags().Item(QStringLiteral("Dev.B"));
    for (const bool connected : {true, false}) {
        tag->ConnessioneAttiva = connected;
        AggiornaVista(tag->ID(), QStringLiteral("v"));
        EXPECT_EQ(model().index(model().rowOf(tag->ID()), 0).data(VariableListModel::kIconKeyRole),
                  connected ? QStringLiteral("verde") : QStringLiteral("rosso"));
    }
}

TEST_F(ListTest, ABurstOfUpdatesIsOneChangeOfTheView) {
    QSignalSpy changes(&model(), &QAbstractItemModel::dataChanged);
    for (int i = 0; i < 100; ++i) {
        for (const char* name : {"Dev.A", "Dev.B", "Dev.C"}) {
            Tags().Item(QLatin1String(name))->Valore = Variant(static_cast<std::int16_t>(i));
            AggiornaVista(QLatin1String(name), QStringLiteral("v"));
        }
    }
    EXPECT_EQ(changes.count(), 0);
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 0);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 2);
    EXPECT_EQ(column(VariableListModel::kValore), (QStringList{"99", "99", "99"}));
}

TEST_F(ListTest, MinimisedWindowKeepsValuesButSkipsFullRefreshes) {
    const TagPtr tag = Tags().Item(QStringLiteral("Dev.A"));
    window->showMinimized();
    tag->Valore = Variant(std::int16_t{7});
    tag->Gruppo = 3;
    AggiornaVista(tag->ID(), QString());
    const int row = model().rowOf(tag->ID());
    EXPECT_EQ(model().index(row, VariableListModel::kGruppo).data().toString(),
              QStringLiteral("1"));
    AggiornaVista(tag->ID(), QStringLiteral("v"));
    EXPECT_EQ(model().index(row, VariableListModel::kValore).data().toString(),
              QStringLiteral("7"));
}

TEST_F(ListTest, ProjectLoadRebuildsTheRowsWhileTheListIsHidden) {
    window->list().setListVisible(false);
    RimuoviTagServer(Tags().Item(QStringLiteral("Dev.B")));
    model().clear();
    addTag(QStringLiteral("Dev.D"));
    window->list().setListVisible(true);
    EXPECT_EQ(column(VariableListModel::kVar), QStringList{QStringLiteral("Dev.D")});
    EXPECT_EQ(model().rowOf(QStringLiteral("Dev.D")), 0);
}
