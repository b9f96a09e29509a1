/*
 * Tests importing variables from opc.ini-style files: text is built in memory, written into the
 * memory folder, split into MemoryBlock objects by loadMemoryFile and passed to
 * importMemoryBlocks. Blocks are separated by a tab, and each holds device keys and numbered
 * variable keys. Checks cover the returned MemoryImport outcome, the tags in memory, the project
 * file read back, the questions asked, the log, and the polling and restart flags. MemoryBlock's
 * key lookup is tested on its own at the end.
 */
#include "server/config/MemoryImport.h"

#include "server/core/DataTypes.h"
#include "tests/devices/DevicesFixture.h"

using namespace opckvrn;

namespace {

// One device block: its single keys, then "NAME:TYPE:BYTES[:extra keys]" variables.
QByteArray block(const QByteArray& head, const QList<QByteArray>& variables) {
    // Variables=N is written from the list size before the numbered keys.
    QByteArray text = head + "Variables=" + QByteArray::number(variables.size()) + "\r\n";
    for (int i = 0; i < variables.size(); ++i) {
        // For "V0:Long:4:NomeVar:Speed" the output is Variable0=V0, DataLength0=4 and
        // NomeVar0=Speed, then DataType0=Long last.
        const QList<QByteArray> parts = variables[i].split(':');
        const QByteArray n = QByteArray::number(i);
        text += "Variable" + n + "=" + parts[0] + "\r\nDataLength" + n + "=" + parts[2] + "\r\n";
        for (int k = 3; k < parts.size(); ++k) {
            // Extra parts are taken in name/value pairs; together with the loop's ++k, the ++k
            // here moves on to the next pair.
            text += parts[k] + n + "=" + parts[k + 1] + "\r\n";
            ++k;
        }
        text += "DataType" + n + "=" + parts[1] + "\r\n";
    }
    return text;
}

class MemoryImportTest : public DevicesFixture {
protected:
    // Loads the file and presses OK with the path in the file field.
    MemoryImport import(const QByteArray& content, bool fileField = true) {
        const QString path = file(QStringLiteral("Memoria/opc.ini"), content);
        const std::vector<MemoryBlock> blocks = loadMemoryFile(path);
        // The block count is kept for tests that check it.
        lastBlockCount = static_cast<int>(blocks.size());
        return importMemoryBlocks(blocks, fileField ? path : QString());
    }
    int lastBlockCount = 0;
};

} // namespace

// The tab splits the text into two blocks; D2's PPP=1 reaches its tag, and the Bit type becomes
// Bool.
TEST_F(MemoryImportTest, TwoBlocksSeparatedByATabAreBothImportedSavedAndReloaded) {
    const QByteArray content =
        block("Dispositivo=D1\r\nIndirizzoIP=10.0.0.1\r\n", {"A:Long:4", "B:Float:4"}) + "\t" +
        block("Dispositivo=D2\r\nIndirizzoIP=10.0.0.2\r\nPPP=1\r\n", {"C:Bit:2"});
    state.communicationActive = true;
    EXPECT_EQ(import(content), MemoryImport::Saved);
    EXPECT_EQ(lastBlockCount, 2);
    EXPECT_TRUE(state.communicationActive);
    EXPECT_TRUE(state.restartRequested);
    // The saved names follow file order across blocks.
    EXPECT_EQ(savedNames(), (QStringList{"D1.A", "D1.B", "D2.C"}));
    EXPECT_TRUE(allTags().check(QStringLiteral("PPP_Enable_D2"))); // made by the reload
    const TagPtr c = allTags().item(QStringLiteral("D2.C"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ppp, 1);
    EXPECT_EQ(c->deviceAddress, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(c->dataType, TypeCode::Bool);
    EXPECT_TRUE(scripted.messageTexts().isEmpty());
}

// NomeVar renames the tag to D.Speed while its device variable stays V0, and Gruppo sets the
// group. An ArrayLong of 16 bytes holds 4 values, Offset sets the array offset, and without Gruppo
// the group is 1.
TEST_F(MemoryImportTest, VariableAttributesFromTheExtraKeys) {
    import(block(
        "Dispositivo=D\r\nIndirizzoIP=10.0.0.3\r\n",
        {"V0:Long:4:NomeVar:Speed:Gruppo:3", "Z1:ArrayLong:16:Offset:6", "Z2:Long:4:Offset:6"}));
    const TagPtr speed = allTags().item(QStringLiteral("D.Speed"));
    ASSERT_TRUE(speed);
    EXPECT_EQ(speed->deviceVariable, QStringLiteral("V0"));
    EXPECT_EQ(speed->group, 3);
    EXPECT_EQ(speed->description, QStringLiteral("Creato da configurazione")); // after the reload
    const TagPtr array = allTags().item(QStringLiteral("D.Z1"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->dataType, TypeCode::ArrayLong);
    EXPECT_EQ(array->value.size(), 4);
    EXPECT_EQ(array->arrayOffset, 6);
    EXPECT_EQ(allTags().item(QStringLiteral("D.Z2"))->group, 1);
}

TEST_F(MemoryImportTest, BlocksOfDevicesAlreadyPresentAreSkipped) {
    addTag(QStringLiteral("Old.X"), QStringLiteral("10.0.0.1"), QStringLiteral("Old"));
    import(block("Dispositivo=D1\r\nIndirizzoIP=10.0.0.1\r\n", {"A:Long:4"}) + "\t" +
           block("Dispositivo=D2\r\nIndirizzoIP=10.0.0.2\r\n", {"B:Long:4"}));
    EXPECT_FALSE(allTags().check(QStringLiteral("D1.A")));
    EXPECT_TRUE(allTags().check(QStringLiteral("D2.B")));
}

// Without Dispositivo, the block's device name is asked for and the answer becomes the device.
TEST_F(MemoryImportTest, ABlockWithoutDeviceNameAsksForOne) {
    const QByteArray content = block("IndirizzoIP=10.0.0.4\r\n", {"A:Long:4"});
    scripted.texts = {QStringLiteral("Asked")};
    EXPECT_EQ(import(content), MemoryImport::Saved);
    ASSERT_FALSE(scripted.questions.empty());
    EXPECT_EQ(scripted.questions[0].kind, QStringLiteral("input"));
    EXPECT_EQ(scripted.questions[0].text, QStringLiteral("Definire nome per il nuovo dispositivo"));
    EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Nome nuovo dispositivo"));
    EXPECT_TRUE(allTags().check(QStringLiteral("Asked.A")));

    // An empty answer ends the import: nothing saved, the restart still asked for.
    QString fresh = projectPath;
    // The saved project is reloaded before the second import.
    loadProjectFile(fresh);
    state.restartRequested = false;
    scripted.texts = {QString()};
    const QByteArray second = block("IndirizzoIP=10.0.0.5\r\n", {"B:Long:4"});
    // An empty answer stops the import with nothing saved, but a restart is still requested.
    EXPECT_EQ(import(second), MemoryImport::Stopped);
    EXPECT_TRUE(state.restartRequested);
    EXPECT_FALSE(savedNames().contains(QStringLiteral(".B")));
    EXPECT_FALSE(allTags().check(QStringLiteral(".B")));
}

// Each case gives the tags created on device D, the message shown and the log text expected. A
// missing Variables key or an empty type shows a message after the earlier variables are created.
// A length that is not a number, or an unknown type, is logged instead.
TEST_F(MemoryImportTest, RequiredKeysAndBadNumbers) {
    struct Case {
        const char* name;
        QByteArray content;
        QStringList created;
        QString message;
        QString logged;
    };
    const Case cases[] = {
        {"no_variables",
         "Dispositivo=D\r\nIndirizzoIP=10.0.0.6\r\n",
         {},
         "Errore File Configurazione",
         ""},
        {"empty_type",
         "Dispositivo=D\r\nIndirizzoIP=10.0.0.6\r\nVariables=2\r\nVariable0=A\r\n"
         "DataLength0=4\r\nDataType0=Long\r\nVariable1=B\r\nDataLength1=4\r\nDataType1=\r\n",
         {"D.A"},
         "Errore File Configurazione",
         ""},
        {"length_not_a_number",
         block("Dispositivo=D\r\nIndirizzoIP=10.0.0.6\r\n", {"A:Long:4", "B:Long:four"}),
         {"D.A"},
         "",
         "Errore 12312Tipo non corrispondente"},
        {"unknown_type",
         block("Dispositivo=D\r\nIndirizzoIP=10.0.0.6\r\n", {"W:Word:2"}),
         {"D.W"},
         "",
         "Errore 12307"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is removed so each case's checks see only its own entries.
        QFile::remove(state.logFile());
        scripted.questions.clear();
        // Each case a device of its own: the earlier ones are in the project by now.
        QByteArray content = c.content;
        // Each case gets its own address, and D's tags are removed from memory, so earlier cases
        // cannot cause this block to be skipped.
        content.replace("10.0.0.6", "10.0.1." + QByteArray::number(++index));
        for (const TagPtr& tag : allTags().all()) {
            if (tag->deviceName == QLatin1String("D")) {
                removeServerTags(tag);
            }
        }
        import(content);
        QStringList created;
        for (const TagPtr& tag : allTags().all()) {
            if (tag->deviceName == QLatin1String("D")) {
                created << tag->ID();
            }
        }
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(scripted.messageTexts(),
                  c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (c.logged.isEmpty()) {
            // Cases with no expected log entry must not log any "Errore 123" text.
            EXPECT_FALSE(logText().contains(QStringLiteral("Errore 123")));
        } else {
            EXPECT_TRUE(logText().contains(c.logged)) << logText().toStdString();
        }
    }
}

// Every way out of the import leaves polling running and the project file holding the
// variables clients see: refusals come before anything is imported, and the blocks imported
// before the operator stops are saved.
TEST_F(MemoryImportTest, EveryWayOutLeavesPollingRunningAndTheFileAsClientsSeeIt) {
    // The first block always imports cleanly, so each case shows whether D1.A survives what
    // happens in the second block.
    const QByteArray first = block("Dispositivo=D1\r\nIndirizzoIP=10.0.2.1\r\n", {"A:Long:4"});
    struct Case {
        const char* name;
        QByteArray second;
        bool fileField;
        MemoryImport outcome;
        QStringList imported;
        QStringList messages;
    };
    // An empty file field is refused before import, and a non-numeric PPP stops it before anything
    // is imported. An unnamed second block stops it after D1.A, which is kept and saved. With a
    // valid second block, both devices are imported.
    const Case cases[] = {
        {"empty_file_field",
         block("Dispositivo=D2\r\nIndirizzoIP=10.0.2.2\r\n", {"B:Long:4"}),
         false,
         MemoryImport::NotSaved,
         {},
         {"Selezionare un file per l'import o selezionare Cancella"}},
        {"ppp_not_a_number",
         block("Dispositivo=D2\r\nIndirizzoIP=10.0.2.2\r\nPPP=x\r\n", {"B:Long:4"}),
         true,
         MemoryImport::Stopped,
         {},
         {}},
        {"no_device_name_given",
         block("IndirizzoIP=10.0.2.2\r\n", {"B:Long:4"}),
         true,
         MemoryImport::Stopped,
         {"D1.A"},
         {"Definire nome per il nuovo dispositivo"}},
        {"ok",
         block("Dispositivo=D2\r\nIndirizzoIP=10.0.2.2\r\n", {"B:Long:4"}),
         true,
         MemoryImport::Saved,
         {"D1.A", "D2.B"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a project with no D devices in memory or in the file.
        for (const TagPtr& tag : allTags().all()) {
            if (tag->deviceName.startsWith(QLatin1Char('D'))) {
                removeServerTags(tag);
            }
        }
        ASSERT_TRUE(saveProjectFile(static_cast<int>(allTags().count()), projectPath));
        scripted.questions.clear();
        // Any device-name question gets an empty answer, which stops the import.
        scripted.texts = {QString()};
        state.communicationActive = true;
        state.restartRequested = false;
        EXPECT_EQ(import(first + "\t" + c.second, c.fileField), c.outcome);
        // Stopped polling comes back at the next cycle once a restart is asked for.
        EXPECT_TRUE(state.communicationActive || state.restartRequested);
        QStringList inMemory;
        for (const TagPtr& tag : allTags().all()) {
            if (tag->deviceName.startsWith(QLatin1Char('D'))) {
                inMemory << tag->ID();
            }
        }
        EXPECT_EQ(inMemory, c.imported);
        // The file read back must match the tags in memory in every outcome.
        EXPECT_EQ(savedNames(), c.imported);
        QStringList asked;
        for (const auto& question : scripted.questions) {
            asked << question.text;
        }
        EXPECT_EQ(asked, c.messages);
    }
}

// A missing file shows one message and gives no blocks.
TEST_F(MemoryImportTest, UnreadableFilesAreReportedAndGiveNoBlocks) {
    EXPECT_TRUE(loadMemoryFile(appPath(QStringLiteral("Memoria/none.ini"))).empty());
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Errore nel file modello:53:File non trovato")});
    const QString tabs =
        file(QStringLiteral("Memoria/tabs.ini"), QByteArray(MemoryFile::kMaxBlocks, '\t'));
    EXPECT_TRUE(loadMemoryFile(tabs).empty());
    EXPECT_TRUE(
        scripted.messageTexts().last().startsWith(QStringLiteral("Errore nel file modello:7:")));
}

// The key search finds the first line that contains the key anywhere, as a linear scan would,
// whether it goes through the index of numbered keys or not.
TEST(MemoryBlockSearch, FirstLineContainingTheKey) {
    const MemoryBlock b(QStringLiteral("NomeDispositivo=N\r\nDispositivo=D\r\nVariables=3\r\n"
                                       "Variable12=late\r\nVariable1=one\r\nx=Variable0\r\n"
                                       "Variable0=zero\r\nnoequals Variable2\r\nDataType0=\r\n"));
    EXPECT_EQ(b.lookUp(QStringLiteral("Dispositivo")), QStringLiteral("N"));
    EXPECT_EQ(b.lookUp(QStringLiteral("Variables")), QStringLiteral("3"));
    EXPECT_EQ(b.lookUp(QStringLiteral("Variable1")), QStringLiteral("late"));
    EXPECT_EQ(b.lookUp(QStringLiteral("Variable0")), QStringLiteral("Variable0"));
    EXPECT_EQ(b.lookUp(QStringLiteral("Variable2")), QStringLiteral("noequals Variable2"));
    EXPECT_EQ(b.lookUp(QStringLiteral("Variable3")), std::nullopt);
    // A key with nothing after '=' gives an empty string, not nullopt.
    EXPECT_EQ(b.lookUp(QStringLiteral("DataType0")), QString());
    EXPECT_EQ(b.lookUp(QStringLiteral("PPP")), std::nullopt);
}
