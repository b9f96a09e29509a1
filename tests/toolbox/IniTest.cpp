/*
 * Checks Ini, which reads and writes the keys of a named section in an INI file stored as
 * Windows-1252. The tests fix the read rules: names matched case-insensitively and trimmed,
 * quotes, first match wins, and a 254-character read limit. They fix the write rules: layout and
 * line breaks are kept, and refused input is left out with 0 returned. They also cover the helpers
 * for booleans, dates and window placement, how the shared IniCache notices files changed on disk,
 * and that Python's configparser reads the files written. Every test clears the cache and works in
 * its own temporary folder.
 */
#include "toolbox/Ini.h"

#include "toolbox/IniCache.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>

using toolbox::Ini;

namespace {

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the access and modification times to whole seconds, so a test can give two different
// contents the same time or force a new one.
void setModified(const QString& path, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Used only for the inode, to show when a rewrite kept the same file and when a rename replaced
// it.
struct stat statOf(const QString& path) {
    struct stat status {};
    ::stat(QFile::encodeName(path).constData(), &status);
    return status;
}

class IniTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        toolbox::IniCache::instance().clear();
    }
    QString tempPath(const QString& name) const { return dir_.filePath(name); }
    // Each call makes a fresh Ini, so no case depends on the section another case set.
    static Ini openIni(const QString& file, const QString& section) {
        Ini ini;
        ini.setFile(file);
        ini.setSection(section);
        return ini;
    }

    QTemporaryDir dir_;
};

// Longer than the 254-character read limit, so it shows that values are cut on read but not on
// write.
const QString k300 = QString(300, u'x');

// --- Reading ---------------------------------------------------------------------------------

TEST_F(IniTest, ReadsByTheFileRules) {
    // A comment line, a key before any section, a repeated section written with spaces and another
    // case, CRLF breaks and raw Windows-1252 bytes all sit in one file, so every rule below is
    // read from the same text.
    const QByteArray text = "; Nome=commento\r\n"
                            "orfano=prima di ogni sezione\r\n"
                            "[Generale]\r\n"
                            "Nome = Valore con spazi   \r\n"
                            "Doppie=\"  tra virgolette  \"\r\n"
                            "Singole='singole'\r\n"
                            "Diverse=\"aperta'\r\n"
                            "Sola=\"\r\n"
                            "Vuote=\"\"\r\n"
                            "Vuoto=\r\n"
                            "Uguale=a=b\r\n"
                            "  Rientrato\t=\t x \r\n"
                            "Doppio=primo\r\n"
                            "DOPPIO=secondo\r\n"
                            "Accento=caff\xE8\r\n"
                            "\xC8ra=maiuscola\r\n"
                            "Euro=\x80 5\r\n"
                            "riga senza uguale\r\n"
                            "\r\n"
                            "[ generale ]\r\n"
                            "Nascosta=sezione ripetuta\r\n"
                            "[Altra]\r\n"
                            "Lunga=" +
                            k300.toLatin1() + "\r\n";
    writeBytes(tempPath("read.ini"), text);

    struct Case {
        const char* section;
        const char* key;
        QString fallback;
        QString expected;
    };
    // Quotes are removed only when the same kind opens and closes the value, and only then are the
    // inner blanks kept; a lone or mismatched quote stays as text. Of two keys or two sections
    // that match after trimming and case folding, only the first counts, so DOPPIO and the section
    // [ generale ] are never reached. The fallback goes through the same trimming and
    // 254-character cut as a stored value.
    const Case cases[] = {
        {"Generale", "Nome", "d", "Valore con spazi"},
        {"GENERALE", "nome", "d", "Valore con spazi"},
        {" Generale ", " Nome ", "d", "Valore con spazi"},
        {"Generale", "Doppie", "d", "  tra virgolette  "},
        {"Generale", "Singole", "d", "singole"},
        {"Generale", "Diverse", "d", "\"aperta'"},
        {"Generale", "Sola", "d", "\""},
        {"Generale", "Vuote", "d", ""},
        {"Generale", "Vuoto", "d", ""},
        {"Generale", "Uguale", "d", "a=b"},
        {"Generale", "rientrato", "d", "x"},
        {"Generale", "doppio", "d", "primo"},
        {"Generale", "Accento", "d", QString::fromUtf8("caffè")},
        {"Generale", "\xC3\xA8RA", "d", "maiuscola"}, // è against È in the file
        {"Generale", "Euro", "d", QString::fromUtf8("€ 5")},
        {"Generale", "orfano", "d", "d"},
        {"Generale", "; Nome", "d", "d"},
        {"Generale", "riga senza uguale", "d", "d"},
        {"Generale", "Nascosta", "d", "d"},
        {"Altra", "Lunga", "d", k300.left(254)},
        {"Manca", "Nome", "d", "d"},
        {"Generale", "Manca", QString(), ""},
        {"Generale", "Manca", "abc  \t ", "abc"},
        {"Generale", "Manca", k300 + "   ", k300.left(254)},
    };
    for (const Case& c : cases) {
        // Section and key names are decoded from UTF-8 here, while the file's bytes are read as
        // Windows-1252, so matching happens on decoded text.
        const Ini ini = openIni(tempPath("read.ini"), QString::fromUtf8(c.section));
        EXPECT_EQ(ini.readKey(QString::fromUtf8(c.key), c.fallback), c.expected)
            << c.section << " / " << c.key;
    }
}

TEST_F(IniTest, MissingFileOrUnsetPropertiesGiveDefaults) {
    // Reading a missing file creates nothing, and the fallback "def " comes back trimmed.
    EXPECT_EQ(openIni(tempPath("none.ini"), "S").readKey("k", "def "), "def");
    EXPECT_FALSE(QFile::exists(tempPath("none.ini")));
    Ini unset;
    EXPECT_EQ(unset.readKey("k", "def"), "def");
    // An Ini without a file, or with a file but no section, refuses the write with 0 and creates
    // no file.
    EXPECT_EQ(unset.writeKey("k", "v"), 0);
    Ini noSection;
    noSection.setFile(tempPath("none.ini"));
    EXPECT_EQ(noSection.writeKey("k", "v"), 0);
    EXPECT_FALSE(QFile::exists(tempPath("none.ini")));
}

// --- Writing ---------------------------------------------------------------------------------

TEST_F(IniTest, WritesKeepTheFileAndItsLineBreaks) {
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    struct Case {
        const char* name;
        QByteArray before;
        std::vector<Write> writes;
        QByteArray after;
    };
    // A new file, or one with no line break at all, gets CRLF; otherwise the file's own break
    // style is kept. A last line without a break stays that way when it is replaced, but gets a
    // break when a key is appended after it. New keys go after the last key of the first matching
    // section, before any blank line, and new sections go at the end. A replaced line is rewritten
    // as key=value, keeping the key's case from the file and dropping its old spacing and trailing
    // text.
    const Case cases[] = {
        {"new file gets CRLF",
         {},
         {{"S", "k", "v"}, {"T", "a", "b"}},
         "[S]\r\nk=v\r\n[T]\r\na=b\r\n"},
        {"LF file, blank separators and comments stay",
         "; intestazione\n[A]\nk1=1\n\n[B]\n  x = old ; c\n",
         {{"a", "k2", "2"}, {"B", "X", "new"}, {"C", "c", "3"}, {"A", "K1", "1"}},
         "; intestazione\n[A]\nk1=1\nk2=2\n\n[B]\nx=new\n[C]\nc=3\n"},
        {"last line without a break", "[A]\nk=1", {{"A", "j", "2"}}, "[A]\nk=1\nj=2\n"},
        {"replace on a last line without a break", "[A]\r\nk=1", {{"A", "k", "22"}}, "[A]\r\nk=22"},
        {"header without a break", "[A]", {{"A", "k", "1"}}, "[A]\r\nk=1\r\n"},
        {"new section after a line without a break", "x", {{"S", "k", "1"}}, "x\r\n[S]\r\nk=1\r\n"},
        {"duplicate keys: the first is replaced",
         "[A]\nk=1\nK=2\n",
         {{"A", "k", "3"}},
         "[A]\nk=3\nK=2\n"},
        {"duplicate sections: the first gets new keys",
         "[A]\nk=1\n[B]\n[a]\nk=2\n",
         {{"A", "n", "3"}},
         "[A]\nk=1\nn=3\n[B]\n[a]\nk=2\n"},
        {"keys above the first section are not a section",
         "k=1\n",
         {{"S", "k", "2"}},
         "k=1\n[S]\nk=2\n"},
        {"Windows-1252 out, ? for the rest",
         {},
         {{"S", "perch\xC3\xA9", "\xE2\x82\xAC \xE6\x97\xA5"}},
         "[S]\r\nperch\xE9=\x80 ?\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = tempPath(QString("w%1.ini").arg(n++));
        // A default-built before is null, so no file exists and the first write must create it.
        if (!c.before.isNull()) {
            writeBytes(path, c.before);
        }
        for (const Write& w : c.writes) {
            EXPECT_EQ(openIni(path, QString::fromUtf8(w.section))
                          .writeKey(QString::fromUtf8(w.key), QString::fromUtf8(w.value)),
                      1)
                << c.name;
        }
        EXPECT_EQ(readBytes(path), c.after) << c.name;
    }
}

TEST_F(IniTest, RefusedWritesReturnZeroAndLeaveTheFile) {
    writeBytes(tempPath("r.ini"), "[S]\r\nk=1\r\n");
    struct Case {
        QString file;
        QString section;
        QString key;
        QString value;
    };
    // Each case must be refused: a missing folder, which is not created; an empty key; a key
    // containing "=" or a line break or starting with "[" or ";"; an empty section or one
    // containing "]"; a value with a line break; and a 70000-character value. The file keeps its
    // bytes throughout.
    const Case cases[] = {
        {tempPath("missing/folder/x.ini"), "S", "k", "v"},
        {tempPath("r.ini"), "S", "", "v"},
        {tempPath("r.ini"), "S", "a=b", "v"},
        {tempPath("r.ini"), "S", "[k", "v"},
        {tempPath("r.ini"), "S", ";k", "v"},
        {tempPath("r.ini"), "S", "k", "a\nb"},
        {tempPath("r.ini"), "S", "k\r", "v"},
        {tempPath("r.ini"), "", "k", "v"},
        {tempPath("r.ini"), "S]", "k", "v"},
        {tempPath("r.ini"), "S", "k", QString(70000, u'v')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(openIni(c.file, c.section).writeKey(c.key, c.value), 0) << c.key.toStdString();
    }
    EXPECT_EQ(readBytes(tempPath("r.ini")), "[S]\r\nk=1\r\n");
    EXPECT_FALSE(QDir(tempPath("missing")).exists());
}

TEST_F(IniTest, LongValueIsStoredWholeAndReadAs254Characters) {
    // The limit applies only to reading: all 300 characters are written and come back cut to 254.
    Ini ini = openIni(tempPath("long.ini"), "S");
    ASSERT_EQ(ini.writeKey("k", k300), 1);
    EXPECT_EQ(readBytes(tempPath("long.ini")), "[S]\r\nk=" + k300.toLatin1() + "\r\n");
    EXPECT_EQ(ini.readKey("k"), k300.left(254));
}

// --- Booleans, dates, windows ----------------------------------------------------------------

TEST_F(IniTest, Booleans) {
    Ini ini = openIni(tempPath("b.ini"), "S");
    ASSERT_EQ(ini.writeBool("vero", true), 1);
    ASSERT_EQ(ini.writeBool("falso", false), 1);
    EXPECT_EQ(readBytes(tempPath("b.ini")), "[S]\r\nvero=1\r\nfalso=0\r\n");

    struct Case {
        const char* stored; // nullptr: key missing
        bool fallback;
        bool expected;
    };
    // Numbers count as true unless they are zero ("-3" and "2.5" are true, "0" and "0.0" false),
    // and true or false are matched in any case. Anything else, including an empty value, "yes" or
    // a missing key, gives the fallback.
    const Case cases[] = {
        {"1", false, true},    {"-3", false, true},     {"2.5", false, true},   {"0", true, false},
        {"0.0", true, false},  {"TRUE", false, true},   {"fAlSe", true, false}, {"", true, true},
        {"", false, false},    {"yes", true, true},     {"yes", false, false},  {"1,5", true, true},
        {nullptr, true, true}, {nullptr, false, false},
    };
    for (const Case& c : cases) {
        ini.setSection("T");
        // Each key is named after its stored value, so every case has a key of its own in section
        // T.
        const QString key = "k" + QString::fromUtf8(c.stored ? c.stored : "missing");
        if (c.stored != nullptr) {
            ASSERT_EQ(ini.writeKey(key, c.stored), 1);
        }
        EXPECT_EQ(ini.readBool(key, c.fallback), c.expected)
            << (c.stored ? c.stored : "(missing)") << " default " << c.fallback;
    }
}

TEST_F(IniTest, DateTimeRoundTripsToTheSecond) {
    Ini ini = openIni(tempPath("d.ini"), "S");
    const QDateTime stored(QDate(2023, 2, 7), QTime(4, 5, 6, 789));
    // The milliseconds are dropped: six keys down to the second are written, each named as the
    // base plus a field name.
    ini.writeDateTime(stored, "Ultimo");
    EXPECT_EQ(readBytes(tempPath("d.ini")),
              "[S]\r\nUltimoYear=2023\r\nUltimoMonth=2\r\nUltimoDay=7\r\n"
              "UltimoHour=4\r\nUltimoMinute=5\r\nUltimoSecond=6\r\n");
    EXPECT_EQ(ini.readDateTime("Ultimo"), QDateTime(QDate(2023, 2, 7), QTime(4, 5, 6)));
}

TEST_F(IniTest, DateTimeCarriesAndFallsBackToNow) {
    struct Case {
        const char* keys;   // base "K"
        QDateTime expected; // invalid: now
    };
    const QTime midnight(0, 0);
    // Fields are combined with carries, so out-of-range parts roll over: month 13 of 2023 is
    // January 2024, day 0 of March is 28 February, and month 0 is December of the year before.
    // Hour 25.5 adds 25 hours 30 minutes, minute -1 takes one minute back and second 70 adds 1:10,
    // so 1 January 00:00 becomes 2 January 01:30:10. A non-numeric field, a year out of range or
    // missing keys give the current time instead.
    const Case cases[] = {
        {"KYear=2023\nKMonth=13\nKDay=5\nKHour=0\nKMinute=0\nKSecond=0\n",
         QDateTime(QDate(2024, 1, 5), midnight)},
        {"KYear=2023\nKMonth=3\nKDay=0\nKHour=0\nKMinute=0\nKSecond=0\n",
         QDateTime(QDate(2023, 2, 28), midnight)},
        {"KYear=2023\nKMonth=0\nKDay=1\nKHour=0\nKMinute=0\nKSecond=0\n",
         QDateTime(QDate(2022, 12, 1), midnight)},
        {"KYear=2023\nKMonth=1\nKDay=1\nKHour=25.5\nKMinute=-1\nKSecond=70\n",
         QDateTime(QDate(2023, 1, 2), QTime(1, 30, 10))},
        {"KYear=2023\nKMonth=1\nKDay=1\nKHour=abc\nKMinute=0\nKSecond=0\n", QDateTime()},
        {"KYear=99999\nKMonth=1\nKDay=1\n", QDateTime()},
        {"", QDateTime()},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = tempPath(QString("dt%1.ini").arg(n++));
        writeBytes(path, QByteArray("[S]\n") + c.keys);
        // before is taken a second early because the result has no milliseconds, so the current
        // time with its fraction cut can lie just before the instant read.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        const QDateTime result = openIni(path, "S").readDateTime("K");
        const QDateTime after = QDateTime::currentDateTime();
        if (c.expected.isValid()) {
            EXPECT_EQ(result, c.expected) << c.keys;
        } else {
            // The fallback to the current time is also cut to whole seconds.
            EXPECT_EQ(result.time().msec(), 0) << c.keys;
            EXPECT_TRUE(result > before && result <= after) << c.keys;
        }
    }
}

TEST_F(IniTest, WindowPlacementInTwips) {
    QWidget window;
    window.setGeometry(100, 50, 400, 300);
    // Placement is stored in the Main section as the frame's pixels times 15, under keys such as
    // MainLeft and MainWidth, with WindowState 0 for a normal window and 2 for a maximised one.
    Ini ini = openIni(tempPath("w.ini"), "Main");
    ini.writeWindowState(&window);
    const QRect frame = window.frameGeometry();
    Ini check = openIni(tempPath("w.ini"), "main");
    EXPECT_EQ(check.readKey("WindowState"), "0");
    EXPECT_EQ(check.readKey("MainLeft"), QString::number(frame.x() * 15));
    EXPECT_EQ(check.readKey("MainWidth"), QString::number(frame.width() * 15));

    // Maximised: only the state changes, the last normal placement stays.
    window.setWindowState(Qt::WindowMaximized);
    ini.writeWindowState(&window);
    EXPECT_EQ(check.readKey("WindowState"), "2");
    EXPECT_EQ(check.readKey("MainLeft"), QString::number(frame.x() * 15));
    EXPECT_EQ(check.readKey("MainHeight"), QString::number(frame.height() * 15));

    QWidget restored;
    restored.setGeometry(0, 0, 10, 10);
    // Reading back restores the maximised state; the widget was never shown and has no frame, so
    // the stored frame values become its normal geometry unchanged.
    check.readWindowState(&restored);
    EXPECT_TRUE(restored.isMaximized());
    EXPECT_EQ(restored.normalGeometry(), QRect(100, 50, 400, 300)); // no frame before showing

    // Missing keys take the arguments; a child widget is not a window and is left alone.
    QWidget fresh;
    // The five numbers are the fallbacks for state, left, top, width and height in stored units,
    // so 1500 becomes 100 pixels, 3000 becomes 200, 4500 becomes 300 and 6000 becomes 400.
    openIni(tempPath("w.ini"), "Altra").readWindowState(&fresh, 0, 1500, 3000, 4500, 6000);
    EXPECT_EQ(fresh.frameGeometry().topLeft(), QPoint(100, 200));
    EXPECT_EQ(fresh.frameGeometry().size(), QSize(300, 400));
    EXPECT_FALSE(fresh.isMaximized());
    QWidget child(&fresh);
    child.setGeometry(1, 2, 3, 4);
    // A widget with a parent is neither read nor written, so its geometry stays as set.
    check.readWindowState(&child);
    check.writeWindowState(&child);
    EXPECT_EQ(child.geometry(), QRect(1, 2, 3, 4));
}

// --- The cache against the disk --------------------------------------------------------------

TEST_F(IniTest, ChangesBehindTheCacheAreSeen) {
    const QString path = tempPath("c.ini");
    writeBytes(path, "[S]\nk=aaa\n");
    // Fixed whole-second times make it possible to keep the size and the time equal while the
    // content changes.
    setModified(path, 1'600'000'000);
    Ini ini = openIni(path, "S");
    ASSERT_EQ(ini.readKey("k"), "aaa");

    // Same size, same inode, new content and modification time.
    const ino_t inode = statOf(path).st_ino;
    writeBytes(path, "[S]\nk=bbb\n");
    setModified(path, 1'600'000'100);
    ASSERT_EQ(statOf(path).st_ino, inode);
    // Only the modification time differs here, and it is enough for the reread.
    EXPECT_EQ(ini.readKey("k"), "bbb");

    // Replaced by another file of the same size and the same modification time.
    writeBytes(path + ".new", "[S]\nk=ccc\n");
    setModified(path + ".new", 1'600'000'100);
    ASSERT_EQ(std::rename(QFile::encodeName(path + ".new").constData(),
                          QFile::encodeName(path).constData()),
              0);
    // Size and time match the previous file, so only the new inode can reveal the change.
    ASSERT_NE(statOf(path).st_ino, inode);
    EXPECT_EQ(ini.readKey("k"), "ccc");

    // A write merges into what is on disk, not into the stale copy.
    writeBytes(path, "[S]\nk=ccc\nesterna=1\n");
    // The write rereads the disk first, so the line another writer added is kept.
    ASSERT_EQ(ini.writeKey("nostra", "2"), 1);
    EXPECT_EQ(readBytes(path), "[S]\nk=ccc\nesterna=1\nnostra=2\n");

    ASSERT_TRUE(QFile::remove(path));
    // Once the file is gone, the cached content is no longer served and the fallback is returned.
    EXPECT_EQ(ini.readKey("k", "gone"), "gone");
}

// --- Interoperability ------------------------------------------------------------------------

TEST_F(IniTest, PythonConfigParserReadsWhatWeWrite) {
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty()) {
        GTEST_SKIP() << "python3 not installed";
    }
    const QString path = tempPath("interop.cnf");
    // The values include "=", "%", ";", "#", an empty value, a non-ASCII value and one longer than
    // the read limit, so each must come back unchanged from an outside parser.
    const std::map<QString, std::map<QString, QString>> expected = {
        {"Sezione1 NumeroTag", {{"NumeroTag", "3"}}},
        {"Sezione1 Tag Create", {{"Nome0", "Dev.Var0"}, {"Nome1", QString::fromUtf8("Perché €")}}},
        {"Gestione Progetti", {{"progatt", "/opt/Progetti/a b.cnf"}, {"Vuoto", ""}}},
        {"Vari", {{"Formula", "a=b+%c%"}, {"Punto", "x;y # z"}, {"Lungo", k300}}},
    };
    for (const auto& [section, keys] : expected) {
        Ini ini = openIni(path, section);
        for (const auto& [key, value] : keys) {
            ASSERT_EQ(ini.writeKey(key, value), 1);
        }
    }
    // Rewrites in place and mixed-case names must not create duplicates.
    ASSERT_EQ(openIni(path, "SEZIONE1 NUMEROTAG").writeKey("numerotag", "3"), 1);
    ASSERT_EQ(openIni(path, "Vari").writeKey("FORMULA", "a=b+%c%"), 1);

    const char* script = R"(
import configparser, json, sys
c = configparser.ConfigParser(interpolation=None, strict=False)
c.read(sys.argv[1], encoding='cp1252')
json.dump({s: dict(c[s]) for s in c.sections()}, sys.stdout, ensure_ascii=True)
)";
    QProcess process;
    process.start(python, {"-c", script, path});
    // Waits up to 30 seconds, so a hung interpreter fails the test instead of blocking it.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // ensure_ascii escapes every character outside ASCII in the output, and the JSON parser
    // decodes the escapes back to the exact characters.
    const QJsonObject parsed = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

    // configparser keeps section names as written, so each section is looked up by its exact name
    // and the counts catch any extra section or key.
    ASSERT_EQ(parsed.size(), static_cast<qsizetype>(expected.size()));
    for (const auto& [section, keys] : expected) {
        const QJsonObject got = parsed.value(section).toObject();
        EXPECT_EQ(got.size(), static_cast<qsizetype>(keys.size())) << section.toStdString();
        for (const auto& [key, value] : keys) {
            // configparser lower-cases keys; we read back with any case.
            EXPECT_EQ(got.value(key.toLower()).toString(), value) << key.toStdString();
            // Ini returns at most 254 characters, so Lungo is compared cut here while configparser
            // sees all 300.
            EXPECT_EQ(openIni(path, section).readKey(key), value.left(254));
        }
    }
}

} // namespace
