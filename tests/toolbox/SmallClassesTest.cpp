/*
 * Tests several small library helpers. InitDLL sets a per-thread language that libraryText uses to
 * pick texts. TbLV works on list, tree and table views, and BrowseFolder returns an empty string
 * when cancelled. Kernel32::sleep is covered too, and HtmlHelp shows HTML pages from a folder or
 * from a single file in one reused viewer.
 */
#include "toolbox/BrowseFolder.h"
#include "toolbox/HtmlHelp.h"
#include "toolbox/InitDLL.h"
#include "toolbox/Kernel32.h"
#include "toolbox/TbLV.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(InitDLL, LanguagePicksTheTextsAndANewInstanceResetsIt) {
    // Creating an instance resets the calling thread's language to Italian, so the test starts
    // from a known state.
    toolbox::InitDLL reset;
    EXPECT_EQ(toolbox::InitDLL::language(), toolbox::Italian);
    const struct {
        int index;
        const char* italian;
        const char* english;
    } cases[] = {{0, " Informazioni su ", " About "},
                 {1, "Errore!", "Error!"},
                 {2, "Versione", "Version"},
                 {3, "", ""},
                 {-1, "", ""}};
    for (const auto& c : cases) {
        toolbox::InitDLL::setLanguage(toolbox::Italian);
        EXPECT_EQ(toolbox::libraryText(c.index), c.italian) << c.index;
        toolbox::InitDLL::setLanguage(toolbox::English);
        EXPECT_EQ(toolbox::libraryText(c.index), c.english) << c.index;
    }
    // A value outside the two known languages gives empty texts.
    toolbox::InitDLL::setLanguage(static_cast<toolbox::LibraryLanguage>(2));
    EXPECT_EQ(toolbox::libraryText(1), "");
    toolbox::InitDLL::setLanguage(toolbox::English);
    // Each thread has its own language.
    QString other;
    // The new thread never chose a language, so it sees the Italian default even though this
    // thread chose English.
    std::thread([&other] { other = toolbox::libraryText(1); }).join();
    EXPECT_EQ(other, "Errore!");
    toolbox::InitDLL again;
    EXPECT_EQ(toolbox::libraryText(1), "Errore!");
}

// The style flags are bold, italic, underline and strikeout, in that order; passing only false
// clears them. Widgets that are not views, and null, are accepted with no effect.
TEST(TbLV, HeaderFontAndLook) {
    QTreeWidget tree;
    tree.setColumnCount(2);
    tree.header()->setSectionsClickable(true);
    toolbox::TbLV::setHeaderFontStyle(&tree, true, true, false, true);
    QFont font = tree.header()->font();
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_TRUE(font.strikeOut());
    toolbox::TbLV::setHeaderFontStyle(&tree, false);
    font = tree.header()->font();
    EXPECT_EQ(font.weight(), QFont::Normal);
    EXPECT_FALSE(font.italic());
    toolbox::TbLV::flatHeaders(&tree);
    EXPECT_FALSE(tree.header()->sectionsClickable());
    QLabel label("not a list");
    toolbox::TbLV::setHeaderFontStyle(&label, true);
    toolbox::TbLV::flatHeaders(&label);
    EXPECT_EQ(toolbox::TbLV::visibleRows(&label), 0);
    toolbox::TbLV::setColumnWidth(&label, 50);
    toolbox::TbLV::setColumnWidth(nullptr, 50);
}

// The column defaults to 0. kFitHeader uses the header's size hint, and an out-of-range column is
// ignored. Icon-mode lists keep their grid, while a plain list takes the width as its grid width.
TEST(TbLV, ColumnWidthsByView) {
    QTreeWidget tree;
    tree.setHeaderLabels({"Data", "A much longer header text than the data"});
    tree.addTopLevelItem(new QTreeWidgetItem({"x", "y"}));
    toolbox::TbLV::setColumnWidth(&tree, 123);
    EXPECT_EQ(tree.columnWidth(0), 123);
    toolbox::TbLV::setColumnWidth(&tree, 77, 1);
    EXPECT_EQ(tree.columnWidth(1), 77);
    toolbox::TbLV::setColumnWidth(&tree, toolbox::TbLV::kFitHeader, 1);
    EXPECT_EQ(tree.columnWidth(1), tree.header()->sectionSizeHint(1));
    EXPECT_GT(tree.columnWidth(1), 77);
    toolbox::TbLV::setColumnWidth(&tree, 10, 5); // no such column
    EXPECT_EQ(tree.columnWidth(0), 123);

    QStandardItemModel model(2, 2);
    QTableView table;
    table.setModel(&model);
    toolbox::TbLV::setColumnWidth(&table, 60, 1);
    EXPECT_EQ(table.columnWidth(1), 60);

    QListWidget icons;
    icons.setViewMode(QListView::IconMode);
    const QSize grid = icons.gridSize();
    toolbox::TbLV::setColumnWidth(&icons, 150);
    EXPECT_EQ(icons.gridSize(), grid);
    QListWidget list;
    list.addItem("one");
    toolbox::TbLV::setColumnWidth(&list, 150);
    EXPECT_EQ(list.gridSize().width(), 150);
}

// Only whole rows count: the viewport height divided by one row's height, rounded down. show() is
// needed for real sizes.
TEST(TbLV, VisibleRowsCountsWholeRows) {
    QTreeWidget tree;
    for (int i = 0; i < 50; ++i) {
        tree.addTopLevelItem(new QTreeWidgetItem({QString::number(i)}));
    }
    tree.resize(200, 300);
    tree.show();
    const int rowHeight = tree.sizeHintForRow(0);
    ASSERT_GT(rowHeight, 0);
    EXPECT_EQ(toolbox::TbLV::visibleRows(&tree), tree.viewport()->height() / rowHeight);
    EXPECT_GT(toolbox::TbLV::visibleRows(&tree), 3);
}

TEST(BrowseFolder, CancelGivesAnEmptyText) {
    bool seen = false;
    // The single shot fires inside the dialog's own event loop, once browseForFolder is blocking.
    // Rejecting the dialog makes the call return an empty string, and the ASSERT only leaves the
    // lambda.
    QTimer::singleShot(0, [&seen] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Cartella del progetto");
        seen = true;
        dialog->reject();
    });
    EXPECT_EQ(toolbox::BrowseFolder::browseForFolder(nullptr, "Cartella del progetto"), "");
    EXPECT_TRUE(seen);
}

TEST(Kernel32, SleepPausesAtLeastThatLong) {
    QElapsedTimer elapsed;
    elapsed.start();
    toolbox::Kernel32::sleep(20);
    EXPECT_GE(elapsed.elapsed(), 20);
    // Zero and negative durations must return without fault.
    toolbox::Kernel32::sleep(0);
    toolbox::Kernel32::sleep(-5);
}

class HtmlHelpTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary folder holding an index page with a title and an anchor,
    // plus one topic page.
    HtmlHelpTest() {
        write("index.html", "<html><head><title>Guida</title></head><body><h1>Indice</h1>"
                            "<a name=\"Variabili\">Variabili</a></body></html>");
        write("avvio.html", "<html><body><p>Avvio del server</p></body></html>");
    }
    void write(const char* name, const char* html) {
        QFile file(dir_.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
    QTemporaryDir dir_;
};

// With no file set, and with a path that does not exist, every show call fails and no viewer is
// created; closeHelp with no viewer is still accepted.
TEST_F(HtmlHelpTest, MissingFileOpensNothing) {
    toolbox::HtmlHelp help;
    EXPECT_FALSE(help.showContents());
    help.setFile(dir_.filePath("OPC Server KVRN.chm"));
    EXPECT_FALSE(help.showContents());
    EXPECT_FALSE(help.showTopic("avvio.html"));
    EXPECT_FALSE(help.showIndex(nullptr, "Variabili"));
    EXPECT_EQ(help.viewer(), nullptr);
    help.closeHelp();
}

// A folder acts as a help set. Contents opens index.html, whose title becomes the window title;
// topics are paths inside the folder; and showIndex jumps to the named anchor, which appears as
// the URL fragment.
TEST_F(HtmlHelpTest, ShowsContentsTopicsAndIndexOfAHelpSet) {
    toolbox::HtmlHelp help;
    help.setFile(dir_.path());
    EXPECT_EQ(help.file(), dir_.path());
    QWidget owner;
    ASSERT_TRUE(help.showContents(&owner));
    toolbox::HelpViewer* viewer = help.viewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->parentWidget(), &owner);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->windowTitle(), "Guida");
    ASSERT_TRUE(help.showTopic("avvio.html", &owner));
    EXPECT_TRUE(viewer->browser()->toPlainText().contains("Avvio del server"));
    ASSERT_TRUE(help.showIndex(&owner, "Variabili"));
    EXPECT_EQ(viewer->browser()->source().fragment(), "Variabili");
    EXPECT_EQ(help.viewer(), viewer); // one viewer, reused
    help.closeHelp();
    EXPECT_EQ(help.viewer(), nullptr);

    toolbox::HtmlHelp page;
    // A single HTML file as the help file is shown as the contents page.
    page.setFile(dir_.filePath("avvio.html"));
    ASSERT_TRUE(page.showContents());
    EXPECT_TRUE(page.viewer()->browser()->toPlainText().contains("Avvio del server"));
}

} // namespace
