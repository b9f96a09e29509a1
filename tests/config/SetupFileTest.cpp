/*
 * Tests saving and loading project files through ServerFixture. A project is built by makeProject,
 * written by saveProjectFile and read back by loadProjectFile through the load helper, which
 * returns the path loadProjectFile may have replaced. The checks look at the tags in allTags, the
 * toolkit items, the fixture's active project and recent list, the scripted message boxes, the
 * event log text and the raw file bytes. Further cases compare the one-pass reader with the
 * general INI reader and feed in damaged or non-project files. Others inject a failing write with
 * setProjectWriteForTesting, restart with paths in several character sets, and exceed the tag
 * capacity.
 */
#include "server/config/SetupFile.h"

#include "server/config/ProjectCommands.h"
#include "server/config/ProjectReader.h"
#include "server/core/DataTypes.h"
#include "server/core/SystemTags.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"
#include "tests/support/TestFiles.h"
#include "toolbox/Ini.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace opckvrn;

namespace {

// Returns empty bytes when the file cannot be opened, so a missing file compares equal to an empty
// one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Reads one key with toolbox::Ini. The default <missing> lets a test tell an absent key from an
// empty value.
QString setting(const QString& file, const QString& section, const QString& key) {
    toolbox::Ini ini;
    ini.setFile(file);
    ini.setSection(section);
    return ini.readKey(key, QStringLiteral("<missing>"));
}

} // namespace

class SetupFileTest : public ServerFixture {
protected:
    // Creates the projects folder so that saves into Progetti/... have a directory. The locale is
    // fixed to C so conversions behave the same everywhere.
    void SetUp() override {
        QLocale::setDefault(QLocale::c());
        QDir().mkpath(state.projectsFolder());
    }

    // loadProjectFile takes the path by reference and may replace it; for example, ***** resolves
    // to the project named in the settings. The helper returns the path that was actually used.
    QString load(const QString& path) {
        QString p = path;
        loadProjectFile(p);
        return p;
    }

    // A project of every kind of variable, made through the same path a device upload uses.
    void makeProject() {
        // Loading a fresh new-project file first leaves only the system tags, so the saved project
        // holds exactly the seven rows below.
        QString fresh = state.newProjectFile();
        loadProjectFile(fresh);
        // The rows vary type, element count, access rights, group, array offset and ppp.
        // Dev1.Città checks a non-ASCII name, and devices Dev1 and Dev2 match the PPP_Enable_Dev1
        // and PPP_Enable_Dev2 switches expected after the reload.
        const struct {
            const char* id;
            std::int32_t type;
            std::int16_t elements;
            std::int32_t rights;
            const char* address;
            const char* variable;
            std::int16_t group;
            const char* device;
            std::int16_t offset;
            std::int16_t ppp;
        } tags[] = {
            {"Dev1.Temp", 3, 0, 1, "10.0.0.5", "Temp", 1, "Dev1", 0, 0},
            {"Dev1.Flag", 11, 0, 0, "10.0.0.5", "Z0HREG1", 2, "Dev1", 0, 1},
            {"Dev1.Città", 8, 0, 1, "10.0.0.5", "Txt", 3, "Dev1", 0, 0},
            {"Dev2.W", 30, 10, 1, "10.0.0.6", "W1", 1, "Dev2", 7, 1},
            {"Dev2.L", 31, 4, 1, "10.0.0.6", "L1", 0, "Dev2", 2, 0},
            {"Dev2.F", 32, 2, 1, "10.0.0.6", "F1", 1, "Dev2", 0, 0},
            {"Dev2.Isa", 13, 0, 1, "10.0.0.6", "I1", 1, "Dev2", 0, 0},
        };
        for (const auto& t : tags) {
            createServerTags(allTags().add({.name = QString::fromUtf8(t.id),
                                            .type = t.type,
                                            .elements = t.elements,
                                            .description = QStringLiteral("x"),
                                            .accessRights = t.rights,
                                            .address = QString::fromUtf8(t.address),
                                            .variable = QString::fromUtf8(t.variable),
                                            .group = t.group,
                                            .deviceName = QString::fromUtf8(t.device),
                                            .arrayOffset = t.offset,
                                            .ppp = t.ppp}));
        }
    }
};

// Round trip: every stored field of each tag, compared in allTags order, must come back the same
// after the saved file is loaded.
TEST_F(SetupFileTest, SaveThenLoadReproducesEveryStoredField) {
    makeProject();
    createPppVariables();
    const QString path = appPath(QStringLiteral("Progetti/p.cnf"));
    saveProjectFile(static_cast<int>(allTags().count()), path);
    EXPECT_EQ(state.activeProject, path);
    EXPECT_EQ(setting(path, QStringLiteral("Sezione1 NumeroTag"), QStringLiteral("NumeroTag")),
              QStringLiteral("9")); // 7 variables + 2 PPP switches
    // Index 3 is Dev2.W, declared with 10 elements, and it is stored as NumEl3=9. The scalar at
    // index 0 gets no NumEl key at all.
    EXPECT_EQ(setting(path, QStringLiteral("Sezione1 Tag Tipo"), QStringLiteral("NumEl3")),
              QStringLiteral("9"));
    EXPECT_EQ(setting(path, QStringLiteral("Sezione1 Tag Tipo"), QStringLiteral("NumEl0")),
              QStringLiteral("<missing>"));

    struct Snapshot {
        QString id, address, variable, device;
        std::int32_t type, rights;
        std::int16_t group, offset, ppp;
        int elements;
    };
    // Captures each tag's stored fields in allTags order. A value that is not an array records -1
    // as its element count, so a scalar and an array never match.
    const auto snapshot = [] {
        std::vector<Snapshot> out;
        for (const TagPtr& t : allTags().all()) {
            out.push_back({t->ID(), t->deviceAddress, t->deviceVariable, t->deviceName, t->dataType,
                           t->accessRights, t->group, t->arrayOffset, t->ppp,
                           t->value.isArray() ? t->value.size() : -1});
        }
        return out;
    };
    const std::vector<Snapshot> before = snapshot();
    load(path);
    const std::vector<Snapshot> after = snapshot();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        const Snapshot& b = before[i];
        const Snapshot& a = after[i];
        EXPECT_EQ(a.id, b.id);
        EXPECT_EQ(a.type, b.type) << a.id.toStdString();
        EXPECT_EQ(a.rights, b.rights) << a.id.toStdString();
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.variable, b.variable);
        EXPECT_EQ(a.group, b.group);
        EXPECT_EQ(a.device, b.device);
        EXPECT_EQ(a.ppp, b.ppp);
        EXPECT_EQ(a.elements, b.elements) << a.id.toStdString();
        // Offsets are checked only for array types, so a reload may change a scalar's offset
        // without failing this test.
        if (isArrayType(a.type)) {
            EXPECT_EQ(a.offset, b.offset);
        }
    }
    // After the load the saved description x is not kept: PPP switches read PPP VAR and every
    // other tag reads Creato da configurazione. Tags whose names start with PC_Server are skipped.
    for (const TagPtr& t : allTags().all()) {
        if (t->ID().startsWith(QStringLiteral("PC_Server"))) {
            continue;
        }
        const QString expected = t->ID().startsWith(QStringLiteral("PPP_Enable_"))
                                     ? QStringLiteral("PPP VAR")
                                     : QStringLiteral("Creato da configurazione");
        EXPECT_EQ(t->description, expected) << t->ID().toStdString();
    }
    // The PPP switches are rebuilt, not doubled, by a second load.
    load(path);
    // The snapshot already held the two switches, so an equal count shows that the second load
    // rebuilt them instead of adding copies.
    EXPECT_EQ(allTags().count(), static_cast<long long>(before.size()));
    EXPECT_TRUE(allTags().check(QStringLiteral("PPP_Enable_Dev1")));
    EXPECT_TRUE(allTags().check(QStringLiteral("PPP_Enable_Dev2")));
}

// Checks that the file is ordinary INI that Python's configparser can read. Interpolation is off
// so that a % in a value cannot break parsing. Reading with cp1252 and getting Città back shows
// the name is stored in Windows-1252. The printed values are the name at index 2, the type and
// element count at index 3, and the group and device at index 6 (Dev2.Isa).
TEST_F(SetupFileTest, TheFileReadsTheSameWithPythonConfigparser) {
    makeProject();
    const QString path = appPath(QStringLiteral("Progetti/p.cnf"));
    saveProjectFile(static_cast<int>(allTags().count()), path);
    QProcess python;
    python.start(
        QStringLiteral("python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import configparser,sys\n"
                        "c=configparser.ConfigParser(interpolation=None)\n"
                        "c.read(sys.argv[1],encoding='cp1252')\n"
                        "print(c['Sezione1 Tag Create']['Nome2'])\n"
                        "print(c['Sezione1 Tag Tipo']['Tipo3'], c['Sezione1 Tag Tipo']['NumEl3'])\n"
                        "print(c['Gruppo']['GR6'], c['NomeDispositivo']['ND6'])\n"),
         path});
    // Waits up to 30 seconds. If the script exits with a nonzero code, the failure message shows
    // Python's stderr, such as a missing section or key.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()),
              QStringLiteral("Dev1.Città\n30 9\n1 Dev2\n"));
}

// Files as the program writes them are read in one pass; anything else goes through the general
// INI reading. Each variant must read the same both ways, and only the written layout may take
// the one-pass reading.
TEST_F(SetupFileTest, TheOnePassReadingReadsWhatTheGeneralReadingReads) {
    makeProject();
    const QString path = appPath(QStringLiteral("Progetti/p.cnf"));
    saveProjectFile(static_cast<int>(allTags().count()), path);
    const std::string saved = readFile(path).toStdString();
    // Builds one variant of the saved text by replacing the first occurrence of from. If from is
    // absent, the test fails and the text comes back unchanged.
    const auto replaced = [&saved](const std::string& from, const std::string& to) {
        std::string text = saved;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // A 300-character value is longer than a value may hold; the one-pass reading must cut it to
    // 254 characters.
    const std::string longValue(300, 'v');
    // onePass is the expected answer of isWrittenLayout. Changing line endings, adding blank
    // lines, quoting, padding or overlong values keeps the written layout. Changing case,
    // repeating keys or sections, leading zeros, comments, a renamed section, a key before the
    // first section or a lost count sends the text to the general reading.
    const struct {
        const char* what;
        std::string text;
        bool onePass;
    } cases[] = {
        {"as saved", saved, true},
        {"line feeds only",
         QString::fromStdString(saved)
             .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
             .toStdString(),
         true},
        {"blanks and quotes around a value", replaced("NV0=Temp", "NV0=  \"Temp\"\t"), true},
        {"value past the length limit", replaced("NV0=Temp", "NV0=" + longValue), true},
        {"section left out", replaced("[Gruppo]", "[Other]"), false},
        {"stem in another case", replaced("Nome1=", "nome1="), false},
        {"section in another case", replaced("[Gruppo]", "[gruppo]"), false},
        {"blanks in a section line", replaced("[Gruppo]", "[ Gruppo ]"), false},
        {"key written twice", replaced("Nome1=", "Nome1=First\r\nNome1="), false},
        {"section written twice", saved + "[Sezione1 Tag Create]\r\nNome0=Other\r\n", false},
        {"index with a leading zero", replaced("Nome1=", "Nome01="), false},
        {"comment line", replaced("[Gruppo]", ";note\r\n[Gruppo]"), false},
        {"key before any section", "Nome0=X\r\n" + saved, false},
        {"blank line", replaced("[Gruppo]", "\r\n[Gruppo]"), true},
        {"no count", replaced("NumeroTag=", "Numero="), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Whichever reading isWrittenLayout selects, the default parse must equal the
        // Reading::General parse. Only the variant without a count may be refused by the general
        // reading.
        EXPECT_EQ(isWrittenLayout(c.text), c.onePass);
        const ProjectFile general = parseProjectFile(c.text, Reading::General);
        EXPECT_TRUE(parseProjectFile(c.text) == general);
        EXPECT_FALSE(general.refused() && std::string_view(c.what) != "no count");
    }
    // cases[2] wraps Temp in blanks, quotes and a tab; the parse must strip all of them.
    const ProjectFile quoted = parseProjectFile(cases[2].text);
    ASSERT_FALSE(quoted.records.empty());
    EXPECT_EQ(quoted.records[0].variable, QStringLiteral("Temp"));
    EXPECT_EQ(parseProjectFile(cases[3].text).records[0].variable.size(), 254);
}

TEST_F(SetupFileTest, LoadFailuresBehaveAsDocumented) {
    const QString path = appPath(QStringLiteral("Progetti/bad.cnf"));
    struct Case {
        const char* content;
        QStringList messages;
        const char* logged;
        long long tagsAfter; // system tags included
        bool becomesCurrent;
    };
    // With two system tags, tagsAfter 3 means the variable A was created and 2 means none was. The
    // first case declares two tags but names one, so A is created before the load stops at the
    // absent Nome1.
    const Case cases[] = {
        // Missing "Nome": message 509, nothing more loaded, file not current.
        {"[Sezione1 NumeroTag]\nNumeroTag=2\n[Sezione1 Tag Create]\nNome0=A\n[Sezione1 Tag Tipo]\n"
         "Tipo0=3\n[Sezione1 DirittiAccesso]\nDA0=1\n[Gruppo]\nGR0=1\n",
         {QStringLiteral("Il file di configurazione è corrotto")},
         "Il file di configurazione è corrotto",
         3,
         false},
        // Missing "Tipo": message 502.
        {"[Sezione1 NumeroTag]\nNumeroTag=1\n[Sezione1 Tag Create]\nNome0=A\n"
         "[Sezione1 DirittiAccesso]\nDA0=1\n[Gruppo]\nGR0=1\n",
         {QStringLiteral("Errore File Configurazione")},
         nullptr,
         2,
         false},
        // A non-numeric field: message 511 and a log line, the load goes on.
        {"[Sezione1 NumeroTag]\nNumeroTag=1\n[Sezione1 Tag Create]\nNome0=A\n[Sezione1 Tag Tipo]\n"
         "Tipo0=3\n[Sezione1 DirittiAccesso]\nDA0=x\n[Gruppo]\nGR0=1\n",
         {QStringLiteral("Nome file errato od inesistente")},
         "Nome file errato Funzione Leggi Setup",
         3,
         true},
        // A missing "GR" reads as empty text: not a number.
        {"[Sezione1 NumeroTag]\nNumeroTag=1\n[Sezione1 Tag Create]\nNome0=A\n[Sezione1 Tag Tipo]\n"
         "Tipo0=3\n[Sezione1 DirittiAccesso]\nDA0=1\n",
         {QStringLiteral("Nome file errato od inesistente")},
         "Nome file errato Funzione Leggi Setup",
         3,
         true},
        // A "Tipo" that is no number: 511 twice, then stopped as for a missing "Tipo".
        {"[Sezione1 NumeroTag]\nNumeroTag=1\n[Sezione1 Tag Create]\nNome0=A\n[Sezione1 Tag Tipo]\n"
         "Tipo0=abc\n[Sezione1 DirittiAccesso]\nDA0=1\n[Gruppo]\nGR0=1\n",
         {QStringLiteral("Nome file errato od inesistente"),
          QStringLiteral("Nome file errato od inesistente"),
          QStringLiteral("Errore File Configurazione")},
         "Nome file errato Funzione Leggi Setup",
         2,
         false},
        // A non-numeric count: 511, no variables.
        {"[Sezione1 NumeroTag]\nNumeroTag=many\n",
         {QStringLiteral("Nome file errato od inesistente")},
         nullptr,
         2,
         true},
    };
    // Before each case, the active project is set to a marker and the settings file and recorded
    // boxes are cleared, so the message list and becomesCurrent reflect this load alone.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(index++);
        state.activeProject = QStringLiteral("before");
        QFile::remove(state.settingsFile());
        scripted.questions.clear();
        writeFile(path, QByteArray(c.content));
        load(path);
        EXPECT_EQ(scripted.messageTexts(), c.messages);
        if (c.logged) {
            EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logged)));
        }
        EXPECT_EQ(allTags().count(), c.tagsAfter);
        EXPECT_EQ(state.activeProject == path, c.becomesCurrent);
        // Whatever the outcome, the menus end enabled and the tag list visible.
        EXPECT_EQ(view.menuStates.back(), true);
        EXPECT_TRUE(view.listVisible);
    }
}

// A path that does not exist loads as an empty project. Only the two system tags exist, no box is
// shown, and the path becomes current, so saveConfiguration creates that file.
TEST_F(SetupFileTest, AMissingFileIsAnEmptyProjectUnderThatPath) {
    const QString path = appPath(QStringLiteral("Progetti/none.cnf"));
    load(path);
    EXPECT_EQ(allTags().count(), 2);
    EXPECT_EQ(state.activeProject, path);
    EXPECT_TRUE(scripted.questions.empty());
    saveConfiguration();
    EXPECT_TRUE(QFile::exists(path));
}

// newConfiguration sets restartRequested and makes the new-project path current. Saving then
// writes that file, and loading ***** brings its one variable back through the settings.
TEST_F(SetupFileTest, NewProjectThenSaveWritesNuovoProgettoAndIsLoadedNextTime) {
    newConfiguration();
    EXPECT_TRUE(state.restartRequested);
    EXPECT_EQ(state.activeProject, state.newProjectPath());
    createServerTags(allTags().add({.name = QStringLiteral("D.A"),
                                    .type = 3,
                                    .accessRights = 1,
                                    .address = QStringLiteral("1.2.3.4"),
                                    .variable = QStringLiteral("A"),
                                    .group = 1,
                                    .deviceName = QStringLiteral("D")}));
    saveConfiguration();
    EXPECT_TRUE(QFile::exists(state.newProjectPath()));
    EXPECT_EQ(setting(state.newProjectPath(), QStringLiteral("Sezione1 NumeroTag"),
                      QStringLiteral("NumeroTag")),
              QStringLiteral("1"));
    load(QStringLiteral("*****"));
    EXPECT_TRUE(allTags().check(QStringLiteral("D.A")));
}

// A project holding only the system tags is saved with NumeroTag=0 and no Nome entries, so the
// system tags are not written as variables.
TEST_F(SetupFileTest, SystemTagsAreNotCounted) {
    QString fresh = state.newProjectFile();
    loadProjectFile(fresh);
    const QString path = appPath(QStringLiteral("Progetti/empty.cnf"));
    saveProjectFile(static_cast<int>(allTags().count()), path);
    EXPECT_EQ(setting(path, QStringLiteral("Sezione1 NumeroTag"), QStringLiteral("NumeroTag")),
              QStringLiteral("0"));
    EXPECT_EQ(setting(path, QStringLiteral("Sezione1 Tag Create"), QStringLiteral("Nome0")),
              QStringLiteral("<missing>"));
}

// The reader follows NumeroTag rather than the entries present. A count of 1 silently loads only
// A, giving 3 tags with the system ones. A count of 3 loads A and B, giving 4 tags, then reports
// the corrupt-file message for the absent third entry.
TEST_F(SetupFileTest, CountsBeyondTheEntriesAndBelowThem) {
    const QString path = appPath(QStringLiteral("Progetti/count.cnf"));
    const QByteArray entries = "[Sezione1 Tag Create]\nNome0=A\nNome1=B\n[Sezione1 Tag Tipo]\n"
                               "Tipo0=3\nTipo1=3\n[Sezione1 DirittiAccesso]\nDA0=1\nDA1=1\n"
                               "[Gruppo]\nGR0=1\nGR1=1\n";
    writeFile(path, "[Sezione1 NumeroTag]\nNumeroTag=1\n" + entries);
    load(path);
    EXPECT_EQ(allTags().count(), 3);
    EXPECT_TRUE(scripted.questions.empty());
    writeFile(path, "[Sezione1 NumeroTag]\nNumeroTag=3\n" + entries);
    load(path);
    EXPECT_EQ(allTags().count(), 4);
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Il file di configurazione è corrotto")});
}

// A save that fails partway must leave the old file byte for byte and leave no other file in the
// projects folder. It must also keep the active project and report the failure in a single box.
TEST_F(SetupFileTest, AFailedSaveLeavesThePreviousProjectIntact) {
    makeProject();
    const QString path = appPath(QStringLiteral("Progetti/keep.cnf"));
    saveProjectFile(static_cast<int>(allTags().count()), path);
    const QByteArray before = readFile(path);
    ASSERT_FALSE(before.isEmpty());
    createServerTags(allTags().add({.name = QStringLiteral("Dev3.New"),
                                    .type = 3,
                                    .accessRights = 1,
                                    .address = QStringLiteral("10.0.0.7"),
                                    .variable = QStringLiteral("N"),
                                    .group = 1,
                                    .deviceName = QStringLiteral("Dev3")}));
    state.activeProject = QStringLiteral("other");
    // The disk fills up half-way through the new file.
    std::size_t room = static_cast<std::size_t>(before.size() / 2);
    setProjectWriteForTesting([&room](int fd, const void* data, std::size_t size) -> ssize_t {
        if (room == 0) {
            errno = ENOSPC;
            return -1;
        }
        const std::size_t now = std::min(room, size);
        room -= now;
        return ::write(fd, data, now);
    });
    scripted.questions.clear();
    saveProjectFile(static_cast<int>(allTags().count()), path);
    // The normal write is restored before any check, so an ASSERT that returns early cannot leave
    // the injected write installed for later tests.
    setProjectWriteForTesting(nullptr);
    EXPECT_EQ(readFile(path), before);
    // The box names what failed, the cause and the file, without a number glued on.
    const QString cause = QString::fromLocal8Bit(std::strerror(ENOSPC));
    ASSERT_EQ(scripted.questions.size(), 1u);
    EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Salva Configurazione"));
    EXPECT_EQ(scripted.questions[0].icon, MessageIcon::Warning);
    EXPECT_EQ(scripted.questions[0].text, cause + QStringLiteral("\n\n") + path);
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Errore nr 1032 contattare fornitore Funzione Scrivi Setup: ") + cause));
    EXPECT_FALSE(logText().contains(QStringLiteral("Leggi Setup")));
    EXPECT_EQ(state.activeProject, QStringLiteral("other"));
    EXPECT_EQ(view.menuStates.back(), true);
    // Hidden entries are listed too, so a leftover dot-file from the failed write would also fail
    // the check.
    const QStringList leftovers =
        QDir(state.projectsFolder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(leftovers, QStringList{QStringLiteral("keep.cnf")});
}

// Each folder is saved as the project folder. A second ServerState over the same app directory
// then loads *****. It must recover the exact path, folder, first recent entry and tag count.
TEST_F(SetupFileTest, ProjectPathsSurviveARestartWhateverTheirCharacters) {
    const QString longName = QString(100, QChar(0x141)); // 'Ł' x 100: 200 bytes in UTF-8
    const struct {
        const char* folder; // under "Progetti"
    } cases[] = {
        {"Città"}, // fits Windows-1252
        {"Łódź"},  // does not
        {"Ã©"},    // Windows-1252 whose bytes happen to be UTF-8
        {"x"},     // replaced by a path longer than a settings value may be
    };
    for (const auto& c : cases) {
        // The x case stands for two nested folders of 100 Ł each. At 200 bytes per name, the path
        // runs past 400 bytes in UTF-8.
        const QString folderName = QString::fromUtf8(c.folder) == QLatin1String("x")
                                       ? longName + QLatin1Char('/') + longName
                                       : QString::fromUtf8(c.folder);
        SCOPED_TRACE(folderName.left(10).toStdString());
        const QString folder = appPath(QStringLiteral("Progetti/") + folderName);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/p.cnf");
        makeProject();
        createPppVariables();
        state.projectFolderPath = folder;
        saveProjectFile(static_cast<int>(allTags().count()), path);
        // Taken after the save, so the count includes the PPP switches made by createPppVariables.
        const long long count = allTags().count();
        {
            // The next start of the server.
            MemoryToolkit otherToolkit;
            // The restarted state reads the settings from the same app directory, with its own
            // empty toolkit but the fixture's scripted boxes and view.
            ServerState restarted(appDir.path(), otherToolkit, scripted, view);
            load(QStringLiteral("*****"));
            EXPECT_EQ(restarted.activeProject, path);
            EXPECT_EQ(restarted.recentProjects[0], path);
            EXPECT_EQ(restarted.projectFolderPath, folder);
            EXPECT_EQ(restarted.allTags().count(), count);
        }
    }
}

// The settings file is written by hand, with the project path in UTF-8 or in Latin-1. Loading
// ***** must decode either form to the same path and show it in the first recent caption.
TEST_F(SetupFileTest, SettingsEditedByHandInEitherEncodingAreRead) {
    const struct {
        const char* folder;
        QByteArray (*encode)(const QString&);
    } cases[] = {
        {"Łódź", [](const QString& s) { return s.toUtf8(); }},
        {"Città", [](const QString& s) { return s.toUtf8(); }},
        {"Città", [](const QString& s) { return s.toLatin1(); }}, // as earlier versions wrote
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const QString folder = appPath(QStringLiteral("Progetti/") + QString::fromUtf8(c.folder));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/hand.cnf");
        writeFile(path,
                  "[Sezione1 NumeroTag]\r\nNumeroTag=1\r\n[Sezione1 Tag Create]\r\nNome0=D.A\r\n"
                  "[Sezione1 Tag Tipo]\r\nTipo0=3\r\n[Sezione1 DirittiAccesso]\r\nDA0=1\r\n"
                  "[Gruppo]\r\nGR0=1\r\n");
        // progatt names the project that ***** resolves to, and prog0 names the first recent
        // entry.
        writeFile(state.settingsFile(), "[Gestione Progetti]\r\nprogatt=" + c.encode(path) +
                                            "\r\nprog0=" + c.encode(path) + "\r\n");
        const QString used = load(QStringLiteral("*****"));
        EXPECT_EQ(used, path);
        EXPECT_EQ(state.activeProject, path);
        EXPECT_TRUE(allTags().check(QStringLiteral("D.A")));
        EXPECT_EQ(view.recent[0].caption, QStringLiteral("&1 ") + path);
    }
}

// Files that are not projects are refused whole. The tag count, the toolkit items and the active
// project stay as they were after good.cnf, and one message naming the file is shown and the file
// name is logged.
TEST_F(SetupFileTest, AFileThatIsNoProjectIsRefusedAndTheRunningProjectKept) {
    makeProject();
    const QString good = appPath(QStringLiteral("Progetti/good.cnf"));
    saveProjectFile(static_cast<int>(allTags().count()), good);
    load(good);
    const long long running = allTags().count();
    const std::size_t items = toolkit.items().size();

    const QString bad = appPath(QStringLiteral("Progetti/bad.cnf"));
    QByteArray binary(1 << 20, '\0');
    // A linear congruential generator with a fixed seed yields the same 1 MB on every run, keeping
    // the top byte of each state.
    std::uint32_t seed = 12345;
    for (char& byte : binary) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 24);
    }
    const struct {
        const char* what;
        QByteArray content;
        qint64 size; // > 0: a file of that many zero bytes instead of content
    } cases[] = {
        {"1 MB of binary bytes", binary, 0},
        {"100 MB", {}, qint64{100} << 20},
        {"no tag count", "[Sezione1 Tag Create]\r\nNome0=A\r\n[Sezione1 Tag Tipo]\r\nTipo0=3\r\n",
         0},
        {"negative count", "[Sezione1 NumeroTag]\r\nNumeroTag=-3\r\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(bad);
        QFile::remove(state.logFile());
        scripted.questions.clear();
        writeFile(bad, c.content);
        // Resizing the file to its full size gives the 100 MB case without holding 100 MB in
        // memory.
        if (c.size > 0) {
            QFile file(bad);
            ASSERT_TRUE(file.resize(c.size));
        }
        load(bad);
        EXPECT_EQ(allTags().count(), running);
        EXPECT_EQ(toolkit.items().size(), items);
        EXPECT_EQ(state.activeProject, good);
        ASSERT_EQ(scripted.messageTexts().size(), 1);
        EXPECT_TRUE(scripted.messageTexts()[0].startsWith(
            QStringLiteral("Il file di configurazione è corrotto")));
        EXPECT_TRUE(scripted.messageTexts()[0].contains(bad));
        EXPECT_TRUE(logText().contains(QStringLiteral("bad.cnf")));
        EXPECT_EQ(view.menuStates.back(), true);
        EXPECT_TRUE(view.listVisible);
    }
}

// The project has CapacitaTag + 100 variables. The toolkit must end with exactly CapacitaTag
// items, and one message and one log line must report how many were left out.
TEST_F(SetupFileTest, AProjectBeyondTheCapacityIsReportedOnceWithTheCount) {
    const int n = static_cast<int>(CapacitaTag) + 100;
    QByteArray names = "[Sezione1 Tag Create]\r\n";
    QByteArray types = "[Sezione1 Tag Tipo]\r\n";
    QByteArray rights = "[Sezione1 DirittiAccesso]\r\n";
    QByteArray groups = "[Gruppo]\r\n";
    // Every section gets an entry for each index, so the size is the only thing wrong with the
    // file.
    for (int i = 0; i < n; ++i) {
        const QByteArray index = QByteArray::number(i);
        names += "Nome" + index + "=D.V" + index + "\r\n";
        types += "Tipo" + index + "=3\r\n";
        rights += "DA" + index + "=1\r\n";
        groups += "GR" + index + "=1\r\n";
    }
    const QString path = appPath(QStringLiteral("Progetti/big.cnf"));
    writeFile(path, "[Sezione1 NumeroTag]\r\nNumeroTag=" + QByteArray::number(n) + "\r\n" + names +
                        types + rights + groups);
    load(path);
    // 2 system tags + n: every tag past the capacity is left out of the toolkit.
    const long long leftOut = 2 + n - CapacitaTag;
    EXPECT_EQ(static_cast<long long>(toolkit.items().size()), CapacitaTag);
    ASSERT_EQ(scripted.messageTexts().size(), 1);
    EXPECT_TRUE(scripted.messageTexts()[0].startsWith(
        QStringLiteral("Raggiunto il numero massimo di 8000 variabili")));
    // Example: with the two system tags there are CapacitaTag + 102 tags for CapacitaTag slots, so
    // the message must contain 102.
    EXPECT_TRUE(scripted.messageTexts()[0].contains(QString::number(leftOut)));
    EXPECT_EQ(logText().count(QStringLiteral("Raggiunto il numero massimo")), 1);
}
