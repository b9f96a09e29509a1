/*
 * Checks the resources bundled with the server: every menu, tree, list and window icon key must
 * give a non-null icon that draws visible pixels at 16, 32 and 64 pixels, and an unknown key must
 * give a null one. The two help sets under :/help must hold the same file names, every topic page,
 * a title on each page and links that all resolve. The contents page of each set must reach every
 * other page. helpPage must map a topic and a language number to the page in the matching set, and
 * must fall back to the first set's index.
 */
#include "server/resources/Resources.h"

#include "server/ui/Help.h"
#include "tests/support/ServerFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

using namespace opckvrn;

namespace {

// The menu icons by their "#" keys, and the images of the tree, the list and the windows.
const QStringList kIconKeys = {"Back",
                               "Help",
                               "Forward",
                               "Cut",
                               "Copy",
                               "Paste",
                               "Elimina",
                               "Proprietà",
                               "View Large Icons",
                               "View Small Icons",
                               "View List",
                               "View Details",
                               "Connessione",
                               "Salva",
                               "Apri",
                               "Nuovo",
                               "Esci",
                               "Ok",
                               "Stop",
                               "Start",
                               "Connetti",
                               "lt",
                               "rosso",
                               "verde",
                               "trat",
                               "app",
                               "logo"};

// The topics the windows ask for, and the pages every set has besides them.
const QStringList kTopics = {"main",           "variables",  "properties", "diagnostics",
                             "parameters",     "grouptimes", "adddevice",  "importmemory",
                             "manualvariable", "opcua"};
const QStringList kOtherPages = {"index", "commandline"};
const QStringList kHelpSets = {"OPC Server KVRN", "OPC Server KVRN_E"};

// Returns an empty string when the resource cannot be opened, and the link test treats that as a
// failure through its isEmpty assertion.
QString readResource(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(IconsTest, EveryKeyLoadsSharpAtEverySize) {
    for (const QString& key : kIconKeys) {
        const QIcon icon = resourceIcon(key);
        ASSERT_FALSE(icon.isNull()) << key.toStdString();
        for (const int size : {16, 32, 64}) {
            // The pixmap is converted to an image so each pixel's alpha can be read; a wrong size
            // fails before the scan, because the scan indexes up to size.
            const QImage image = icon.pixmap(size, size).toImage();
            ASSERT_EQ(image.size(), QSize(size, size)) << key.toStdString();
            // Something is drawn: not an empty transparent square.
            bool drawn = false;
            // Both loops stop at the first pixel with nonzero alpha, so only a fully transparent
            // pixmap leaves drawn false.
            for (int y = 0; y < size && !drawn; ++y) {
                for (int x = 0; x < size && !drawn; ++x) {
                    drawn = qAlpha(image.pixel(x, y)) > 0;
                }
            }
            EXPECT_TRUE(drawn) << key.toStdString() << " at " << size;
        }
    }
    // An unknown key gives a null icon rather than a placeholder image.
    EXPECT_TRUE(resourceIcon(QStringLiteral("NoSuchIcon")).isNull());
}

TEST(HelpPagesTest, BothSetsHaveEveryTopicAndTheSamePages) {
    // Both lists are sorted by name so they compare as plain lists; a page present in one set
    // only, or named differently, shows up as a mismatch.
    const QStringList first = QDir(":/help/" + kHelpSets[0]).entryList(QDir::Files, QDir::Name);
    const QStringList second = QDir(":/help/" + kHelpSets[1]).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(first, second);
    for (const QString& set : kHelpSets) {
        for (const QString& page : kTopics + kOtherPages) {
            EXPECT_TRUE(QFile::exists(":/help/" + set + "/" + page + ".html"))
                << set.toStdString() << "/" << page.toStdString();
        }
    }
    for (const QString& topic : kTopics) {
        // The test fixes only these two numbers: 0 selects the set without the _E suffix and 1105
        // selects the _E set.
        EXPECT_TRUE(helpPage(topic, 0).endsWith("/OPC Server KVRN/" + topic + ".html"));
        EXPECT_TRUE(helpPage(topic, 1105).endsWith("/OPC Server KVRN_E/" + topic + ".html"));
    }
    for (const QString& unknown :
         {QString(), QStringLiteral("nothing"), QStringLiteral("../OPC Server KVRN_E/main"),
          QStringLiteral("Main")}) {
        // The empty topic, an unknown name, a path into the other set and a topic that differs
        // only in case all give the first set's index, so for these inputs a topic is matched
        // exactly and case-sensitively.
        EXPECT_EQ(helpPage(unknown, 0), ":/help/OPC Server KVRN/index.html")
            << unknown.toStdString();
    }
}

TEST(HelpPagesTest, EveryLinkResolvesAndTheContentsReachEveryPage) {
    // Captures the double-quoted value of every href or src attribute; values in single quotes or
    // without quotes are not matched.
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
    static const QRegularExpression title(QStringLiteral("<title>([^<]+)</title>"));
    int links = 0;
    for (const QString& set : kHelpSets) {
        const QString folder = ":/help/" + set;
        // Every page except the index starts as unreached, and each link found in the index
        // removes its target by file name.
        QStringList unreached = QDir(folder).entryList({"*.html"}, QDir::Files);
        unreached.removeAll("index.html");
        for (const QString& file : QDir(folder).entryList({"*.html"}, QDir::Files)) {
            const QString html = readResource(folder + "/" + file);
            ASSERT_FALSE(html.isEmpty()) << file.toStdString();
            EXPECT_TRUE(title.match(html).hasMatch()) << file.toStdString();
            // The page URL uses the qrc scheme with the folder minus its leading colon, so
            // relative links resolve against the page's own folder; putting the colon back before
            // the resolved path makes it a resource path for QFile::exists.
            QUrl page;
            page.setScheme("qrc");
            page.setPath(folder.mid(1) + "/" + file);
            for (auto it = link.globalMatch(html); it.hasNext();) {
                const QUrl target = page.resolved(QUrl(it.next().captured(1)));
                ++links;
                // Only links from the index count toward reaching a page, so a page linked only
                // from other pages is still reported.
                if (file == "index.html") {
                    unreached.removeAll(target.fileName());
                }
                EXPECT_TRUE(QFile::exists(":" + target.path()))
                    << set.toStdString() << "/" << file.toStdString() << " -> "
                    << target.toString().toStdString();
            }
        }
        EXPECT_TRUE(unreached.isEmpty()) << "not in the contents of " << set.toStdString() << ": "
                                         << unreached.join(", ").toStdString();
    }
    // Guards against the expression matching nothing, since with zero links every per-link check
    // would pass without checking anything.
    EXPECT_GT(links, 100);
}
