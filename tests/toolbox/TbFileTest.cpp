/*
 * Checks the file and about-box helpers: version strings in Italian and English, path shortening,
 * file lookup with wildcards, sorting of Variant arrays, the AboutBox dialog and the EMail
 * helpers. The library's language is a shared setting. Tests that switch to English end by
 * constructing an InitDLL, which restores the Italian texts that later tests expect. The library
 * opens addresses through QDesktopServices, and UrlRecorder takes them over so that no browser or
 * mail client starts.
 */
#include "toolbox/TbFile.h"

#include "toolbox/AboutBox.h"
#include "toolbox/EMail.h"
#include "toolbox/InitDLL.h"
#include "toolbox/Variant.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <vector>

namespace {

using toolbox::TbFile;

// Catches the addresses the library opens with the desktop's handlers.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Registering a handler for a scheme makes QDesktopServices::openUrl call the named slot on
    // this object instead of the system handler.
    UrlRecorder() {
        for (const char* scheme : {"mailto", "http", "https"}) {
            QDesktopServices::setUrlHandler(scheme, this, "Open");
        }
    }
    // The handlers are process-wide, so removing them stops one test's recorder from catching
    // another test's addresses.
    ~UrlRecorder() override {
        for (const char* scheme : {"mailto", "http", "https"}) {
            QDesktopServices::unsetUrlHandler(scheme);
        }
    }

    std::vector<QUrl> urls;

public slots:
    // setUrlHandler finds this slot by the name "Open", so renaming the slot silently stops the
    // recording.
    void Open(const QUrl& url) { urls.push_back(url); }
};

TEST(TbFile, FormatVersionInBothLanguages) {
    const struct {
        int major, minor, revision;
        const char* italian;
        const char* english;
    } cases[] = {
        {2, 4, -1, "Versione 2.04", "Version 2.04"},
        {1, 5, 3, "Versione 1.05   Rev. 3", "Version 1.05   Rev. 3"},
        {1, 5, 0, "Versione 1.05   Rev. 0", "Version 1.05   Rev. 0"},
        {10, 123, -1, "Versione 10.123", "Version 10.123"},
        {0, 0, -2, "Versione 0.00   Rev. -2", "Version 0.00   Rev. -2"},
        {1, -5, -1, "Versione 1.-05", "Version 1.-05"},
    };
    // Minor is padded to two digits, so 4 becomes 04 and -5 becomes -05. A revision of -1 leaves
    // out the "Rev." part. Any other revision, 0 and -2 included, follows after three blanks.
    for (const auto& c : cases) {
        // A fresh InitDLL in each case puts the language back to Italian after the previous case
        // switched to English.
        toolbox::InitDLL reset;
        EXPECT_EQ(TbFile::formatVersion(c.major, c.minor, c.revision), c.italian);
        toolbox::InitDLL::setLanguage(toolbox::English);
        EXPECT_EQ(TbFile::formatVersion(c.major, c.minor, c.revision), c.english);
    }
    toolbox::InitDLL reset;
}

TEST(TbFile, ShortPath) {
    // Directory names are replaced by "..." from the left, one at a time, until the path fits. The
    // 26-character Windows path fits a limit of 25 once aaaa is replaced, and 24 once bbbb is.
    // Every case here keeps the root and the file name, so the result can stay longer than the
    // limit. A relative path has no root, so its first name is replaced too.
    const struct {
        const char* path;
        int max;
        const char* expected;
    } cases[] = {
        {"C:\\aaaa\\bbbb\\cccc\\file.txt", 26, "C:\\aaaa\\bbbb\\cccc\\file.txt"},
        {"C:\\aaaa\\bbbb\\cccc\\file.txt", 24, "C:\\...\\...\\cccc\\file.txt"},
        {"C:\\aaaa\\bbbb\\cccc\\file.txt", 25, "C:\\...\\bbbb\\cccc\\file.txt"},
        {"C:\\aaaa\\bbbb\\cccc\\file.txt", 5, "C:\\...\\...\\...\\file.txt"},
        {"C:\\averyveryverylongname.txt", 10, "C:\\averyveryverylongname.txt"},
        {"/home/user/projects/plant/file.cnf", 40, "/home/user/projects/plant/file.cnf"},
        {"/home/user/projects/plant/file.cnf", 27, "/.../.../.../plant/file.cnf"},
        {"/home/user/projects/plant/file.cnf", 26, "/.../.../.../.../file.cnf"},
        {"/home/user/projects/plant/file.cnf", 0, "/.../.../.../.../file.cnf"},
        {"relative/dir/file", 10, ".../.../file"},
        {"ab", -1, "ab"},
        {"", -5, ""},
        {"C:\\", 1, "C:\\"},
        {"C:\\x\\", 2, "C:\\...\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TbFile::shortPath(QString::fromUtf8(c.path), c.max).toStdString(), c.expected)
            << c.path << " in " << c.max;
    }
}

TEST(TbFile, FileExists) {
    QTemporaryDir dir;
    QFile file(dir.filePath("data.cnf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QDir(dir.path()).mkdir("folder");
    // Linking to a name that was never created leaves a dangling link.
    QFile::link(dir.filePath("nowhere"), dir.filePath("dangling"));
    const struct {
        QString name;
        bool exists;
    } cases[] = {
        {dir.filePath("data.cnf"), true},
        {dir.filePath("folder"), false},
        {"", false},
        {dir.filePath("*.cnf"), true},
        {dir.filePath("d?ta.*"), true},
        {dir.filePath("*.ini"), false},
        {dir.filePath("fold*"), false}, // folders never match
        {dir.filePath("dangling"), false},
        {dir.filePath("missing/data.cnf"), false},
    };
    // The wildcards * and ? match files only, so "fold*" finds nothing though the folder exists. A
    // link whose target is missing counts as no file.
    for (const auto& c : cases) {
        EXPECT_EQ(TbFile::fileExists(c.name), c.exists) << c.name.toStdString();
    }
}

TEST(TbFile, ArraySort) {
    std::vector<toolbox::Variant> numbers{toolbox::Variant(3), toolbox::Variant(1),
                                          toolbox::Variant(2), toolbox::Variant(-7)};
    auto arr = toolbox::Variant::arrayOf(toolbox::VarType::I4, numbers);
    ASSERT_TRUE(arr.has_value());
    TbFile::arraySort(*arr);
    EXPECT_EQ(arr->display(QLocale::c()), "(-7,1,2,3)");

    auto texts = toolbox::Variant::arrayOf(toolbox::VarType::String,
                                           {toolbox::Variant("b"), toolbox::Variant("B"),
                                            toolbox::Variant("a"), toolbox::Variant("")});
    ASSERT_TRUE(texts.has_value());
    TbFile::arraySort(*texts);
    // Strings sort by character code, so the empty string comes first and uppercase B comes before
    // lowercase a.
    EXPECT_EQ(texts->display(QLocale::c()), "(,B,a,b)");

    auto mixed = toolbox::Variant::arrayOf(
        toolbox::VarType::Variant,
        {toolbox::Variant("x"), toolbox::Variant(2.5), toolbox::Variant(std::int16_t{1})});
    ASSERT_TRUE(mixed.has_value());
    TbFile::arraySort(*mixed);
    // Here the numbers come before the string. QLocale::c() keeps 2.5 written with a dot, whatever
    // the default locale is.
    EXPECT_EQ(mixed->display(QLocale::c()), "(1,2.5,x)");

    toolbox::Variant scalar(5);
    // A scalar and an empty array are left as they are.
    TbFile::arraySort(scalar);
    EXPECT_EQ(scalar, toolbox::Variant(5));
    auto empty = toolbox::Variant::array(toolbox::VarType::I2, 0);
    TbFile::arraySort(empty);
    EXPECT_EQ(empty.size(), 0);
}

TEST(TbFile, AboutBox) {
    UrlRecorder urls;
    {
        toolbox::AboutBox box("Impianto", "(c) Tarvik", 1, 5, 3, "info@example.com",
                              "http://www.example.com");
        // The window title starts with a blank, and the version label uses the same text as
        // formatVersion.
        EXPECT_EQ(box.windowTitle(), " Informazioni su Impianto");
        EXPECT_EQ(box.titleLabel()->text(), "Impianto");
        EXPECT_TRUE(box.titleLabel()->font().bold());
        EXPECT_EQ(box.versionLabel()->text(), "Versione 1.05   Rev. 3");
        EXPECT_EQ(box.legalLabel()->text(), "(c) Tarvik");
        EXPECT_TRUE(box.okButton()->isDefault());
        ASSERT_NE(box.mailLink(), nullptr);
        ASSERT_NE(box.webLink(), nullptr);
        // The links ignore the "#" they carry and open the addresses given to the constructor,
        // with "mailto:" put in front of the mail address.
        emit box.mailLink()->linkActivated("#");
        emit box.webLink()->linkActivated("#");
        ASSERT_EQ(urls.urls.size(), 2u);
        EXPECT_EQ(urls.urls[0].toString(), "mailto:info@example.com");
        EXPECT_EQ(urls.urls[1].toString(), "http://www.example.com");
        box.show();
        QTest::keyClick(&box, Qt::Key_Escape); // OK is also the cancel button
        EXPECT_FALSE(box.isVisible());
    }
    toolbox::InitDLL::setLanguage(toolbox::English);
    toolbox::AboutBox plain("Tool", "", 2, 4);
    EXPECT_EQ(plain.windowTitle(), " About Tool");
    EXPECT_EQ(plain.versionLabel()->text(), "Version 2.04");
    EXPECT_EQ(plain.mailLink(), nullptr);
    EXPECT_EQ(plain.webLink(), nullptr);
    // Without mail and web addresses no link labels are created, which leaves four direct child
    // labels.
    EXPECT_EQ(plain.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 4);
    toolbox::InitDLL reset;
}

TEST(TbFile, ShowAboutFormIsModalAndClosedByOk) {
    bool seen = false;
    // showAboutForm blocks in the dialog's own event loop. The zero timer fires once that loop
    // runs, finds the dialog as the active modal widget and clicks OK, which ends the loop so the
    // call returns. seen shows the lambda actually ran.
    QTimer::singleShot(0, [&seen] {
        auto* box = qobject_cast<toolbox::AboutBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->parentWidget(), nullptr);
        QTest::mouseClick(box->okButton(), Qt::LeftButton);
    });
    TbFile::showAboutForm("Impianto", "(c)", 3, 1);
    EXPECT_TRUE(seen);
}

TEST(EMail, OpensTheWebAddressAndTheMailHandler) {
    UrlRecorder urls;
    toolbox::EMail::gotoWeb("http://www.example.com/a b");
    toolbox::EMail::gotoWeb("www.example.com");
    toolbox::EMail::sendEmail("ufficio@example.com");
    ASSERT_EQ(urls.urls.size(), 3u);
    EXPECT_EQ(urls.urls[0].toString(), "http://www.example.com/a b");
    EXPECT_EQ(urls.urls[1].toString(), "http://www.example.com");
    EXPECT_EQ(urls.urls[2].toString(), "mailto:ufficio@example.com");
}

} // namespace

#include "TbFileTest.moc"
