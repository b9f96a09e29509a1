/*
 * Tests importing a device's variable catalogue into tags named after the device. A catalogue is
 * an INI-style file with a declared Variables count and numbered Variable, DataLength and DataType
 * entries. The catalogue() helper builds such files, and a table of cases runs importCatalogue on
 * a freshly loaded project, then compares the tags created, the message box, the final status text
 * and the log. Further tests cover tag attributes, array sizes from byte lengths, existing tags, a
 * missing file, the language offset, the tag capacity and saving, and the bounds of parseCatalogue
 * itself.
 */
#include "server/config/CatalogueImport.h"
#include "server/config/ProjectCommands.h"
#include "server/core/DataTypes.h"
#include "tests/devices/DevicesFixture.h"

#include <cerrno>

using namespace opckvrn;

namespace {

// "NAME:TYPE:BYTES" entries as a catalogue that declares `declared` of them.
QByteArray catalogue(const QStringList& entries, int declared, const char* eol = "\r\n") {
    // Entries are numbered from 0 in list order, each written as Variable, DataLength, DataType;
    // declared may differ from the list size so that mismatches can be tested.
    QByteArray text =
        QByteArray("[Variables]") + eol + "Variables=" + QByteArray::number(declared) + eol;
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList parts = entries[i].split(':');
        const QByteArray n = QByteArray::number(i);
        text += "Variable" + n + "=" + parts[0].toLatin1() + eol + "DataLength" + n + "=" +
                parts[2].toLatin1() + eol + "DataType" + n + "=" + parts[1].toLatin1() + eol;
    }
    return text;
}

// One import scenario; name is used only for the SCOPED_TRACE.
struct Case {
    const char* name;
    QByteArray text;
    QStringList created; // IDs created, in order
    QString message;     // message box text, "" for none
    QString status;      // status text at the end, "" for none
    QString logged;      // event-log text expected, "" for none
};

std::vector<Case> cases() {
    // Three entries of 4, 4 and 2 bytes, the base for most cases; mid(13) in count_after_blank
    // drops the 13 bytes of "[Variables]\r\n", so that file starts with " Variables=3".
    const QStringList three = {"A:Long:4", "B:Float:4", "C:Bit:2"};
    // A declared count above the entries still creates them all but shows a mismatch box; a count
    // in letters or on a line led by a blank fails the file with no tags; 99999 is logged as
    // overflow; a bad length keeps only the entries before it; a line over 4096 characters stops
    // the reading; an unknown type is logged but still created.
    return {
        {"complete",
         catalogue(three, 3),
         {"Dev.A", "Dev.B", "Dev.C"},
         "",
         "Numero variabili create3",
         ""},
        {"lf_line_ends",
         catalogue(three, 3, "\n"),
         {"Dev.A", "Dev.B", "Dev.C"},
         "",
         "Numero variabili create3",
         ""},
        {"count_above_entries",
         catalogue(three, 4),
         {"Dev.A", "Dev.B", "Dev.C"},
         "Numero Variabili non corrispondente variabili effettive",
         "",
         ""},
        {"count_letters",
         "Variables=abc\r\nVariable0=A\r\nDataLength0=4\r\nDataType0=Long\r\n",
         {},
         "Errore File Configurazione",
         "",
         ""},
        {"count_after_blank",
         " " + catalogue(three, 3).mid(13),
         {},
         "Errore File Configurazione",
         "",
         ""},
        {"count_overflow", "Variables=99999\r\n", {}, "", "", "Errore 12307Overflow"},
        {"length_not_a_number",
         catalogue({"A:Long:4", "B:Long:four", "C:Long:4"}, 3),
         {"Dev.A"},
         "",
         "",
         "Errore 12307Tipo non corrispondente"},
        {"entries_before_count_ignored",
         "Variable0=EARLY\r\nDataLength0=2\r\nDataType0=Bit\r\n" + catalogue({"A:Long:4"}, 1),
         {"Dev.A"},
         "",
         "Numero variabili create1",
         ""},
        {"unknown_type_logged",
         catalogue({"W:Word:2"}, 1),
         {"Dev.W"},
         "",
         "Numero variabili create1",
         "Errore 12307"},
        {"long_line_stops",
         catalogue({"A:Long:4"}, 1) + QByteArray(5000, 'x') + "\r\n" + "Variable1=B\r\n",
         {"Dev.A"},
         "",
         "",
         "Errore 12307Riga oltre 4096 caratteri"},
        // While entry 1 is awaited, a line for entry 12 that comes first matches.
        {"key_matched_anywhere",
         "Variables=2\r\nVariable0=A\r\nDataLength0=4\r\nDataType0=Long\r\nVariable12=X\r\n"
         "DataLength1=2\r\nDataType1=Bit\r\n",
         {"Dev.A", "Dev.X"},
         "",
         "Numero variabili create2",
         ""},
    };
}

class CatalogueTest : public DevicesFixture {};

} // namespace

TEST_F(CatalogueTest, CasesOfTheCatalogueFormat) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Each case starts from a newly created project, an empty log and cleared boxes and status
        // texts, so every output belongs to this case alone.
        QString fresh = state.newProjectFile();
        loadProjectFile(fresh);
        QFile::remove(state.logFile());
        scripted.questions.clear();
        view.statusTexts.clear();
        const long long before = allTags().count();

        const QString path = file(QStringLiteral("VARS.INI"), c.text);
        // importCatalogue returns 0 in every case, failures included; errors show only in the
        // tags, boxes, status and log.
        EXPECT_EQ(importCatalogue(path, QStringLiteral("10.0.0.9"), QStringLiteral("Dev")), 0);

        QStringList created;
        for (const TagPtr& tag : allTags().all()) {
            if (tag->deviceName == QLatin1String("Dev")) {
                created << tag->ID();
            }
        }
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(allTags().count(), before + c.created.size());
        EXPECT_EQ(scripted.messageTexts(),
                  c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty()) {
            EXPECT_EQ(scripted.questions[0].title, QString()); // the application's title
            EXPECT_EQ(scripted.questions[0].icon, MessageIcon::None);
        }
        // Only the created-count status is compared; other status texts may appear.
        const QStringList status =
            view.statusTexts.filter(QStringLiteral("Numero variabili create"));
        EXPECT_EQ(status, c.status.isEmpty() ? QStringList() : QStringList{c.status});
        if (c.logged.isEmpty()) {
            // When no error is expected, no 12307 entry may be logged at all.
            EXPECT_FALSE(logText().contains(QStringLiteral("Errore 12307")));
        } else {
            EXPECT_TRUE(logText().contains(c.logged)) << logText().toStdString();
        }
    }
}

TEST_F(CatalogueTest, EntryAttributesAndArrayElementCounts) {
    const QString path =
        file(QStringLiteral("VARS.INI"),
             catalogue({"AR:Array:20", "AL:ArrayLong:20", "AF:ArrayFloat:10", "AH:ArrayInt:5",
                        "AI:ArrayInt:7", "S:Signed:2", "I:ISaFLOAT:4", "G:ISaGRAF:4"},
                       8));
    importCatalogue(path, QStringLiteral("10.0.0.9:8081"), QStringLiteral("Dev"));
    struct Expect {
        const char* id;
        std::int32_t type;
        int elements; // -1: not an array
    };
    // Lengths are divided by the element size, 2 bytes for Array and ArrayInt and 4 for ArrayLong
    // and ArrayFloat, rounding halves to even: ArrayFloat 10 bytes is 2.5, so 2; ArrayInt 7 bytes
    // is 3.5, so 4. ISaFLOAT and ISaGRAF become codes 13 and 3.
    const Expect expected[] = {{"Dev.AR", 30, 10}, {"Dev.AL", 31, 5}, {"Dev.AF", 32, 2},
                               {"Dev.AH", 30, 2},  {"Dev.AI", 30, 4}, {"Dev.S", 2, -1},
                               {"Dev.I", 13, -1},  {"Dev.G", 3, -1}};
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.id);
        const TagPtr tag = allTags().item(QString::fromLatin1(e.id));
        ASSERT_TRUE(tag);
        EXPECT_EQ(tag->dataType, e.type);
        EXPECT_EQ(tag->value.isArray() ? tag->value.size() : -1, e.elements);
        // The address passed to the import, port included, becomes both the description and the
        // device address.
        EXPECT_EQ(tag->description, QStringLiteral("10.0.0.9:8081"));
        EXPECT_EQ(tag->deviceAddress, QStringLiteral("10.0.0.9:8081"));
        EXPECT_EQ(tag->accessRights, 1);
        EXPECT_EQ(tag->group, 1);
        EXPECT_EQ(tag->deviceName, QStringLiteral("Dev"));
        // The device variable is the ID without its 4-character "Dev." prefix.
        EXPECT_EQ(tag->deviceVariable, QString::fromLatin1(e.id).mid(4));
        EXPECT_EQ(tag->arrayOffset, 0);
        EXPECT_EQ(tag->ppp, 0);
        EXPECT_TRUE(toolkit.itemByName(tag->ID()));
    }
}

// Entries whose IDs already exist are left alone: no CreateTag call, a count of 0, and Dev.A keeps
// type 4 though the catalogue says Long.
TEST_F(CatalogueTest, ExistingVariablesAreRefreshedNotCreated) {
    addTag(QStringLiteral("Dev.A"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"), 4);
    addTag(QStringLiteral("Dev.B"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"), 4);
    addTag(QStringLiteral("Dev.C"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"), 4);
    toolkit.clearCalls();
    const QString path =
        file(QStringLiteral("VARS.INI"), catalogue({"A:Long:4", "B:Float:4", "C:Bit:2"}, 3));
    importCatalogue(path, QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    EXPECT_EQ(view.statusTexts.last(), QStringLiteral("Numero variabili create0"));
    EXPECT_TRUE(toolkit.calls().filter(QStringLiteral("CreateTag")).isEmpty());
    EXPECT_EQ(allTags().item(QStringLiteral("Dev.A"))->dataType, 4); // unchanged
}

TEST_F(CatalogueTest, MissingFileAsksForAFile) {
    importCatalogue(appPath(QStringLiteral("nothing.INI")), QStringLiteral("10.0.0.9"),
                    QStringLiteral("Dev"));
    EXPECT_EQ(
        scripted.messageTexts(),
        QStringList{QStringLiteral("Selezionare un file per l'import o selezionare Cancella")});
}

// With offset 10000 the mismatch message comes in English; declaring 2 with only 1 entry triggers
// it.
TEST_F(CatalogueTest, EnglishTextsFollowTheLanguage) {
    state.languageOffset = 10000;
    const QString path = file(QStringLiteral("VARS.INI"), catalogue({"A:Long:4"}, 2));
    importCatalogue(path, QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Variables Number not corresponding to real number")});
}

// At the capacity half-way through a catalogue: what fits is created and kept through the save
// and the reload, the rest is reported once, and nothing of the project is lost.
TEST_F(CatalogueTest, CapacityReachedHalfWayIsReportedOnceAndNothingIsLost) {
    const long long room = 10;
    // Fills the project to 10 below CapacitaTag, counting any tags already present.
    for (long long i = allTags().count(); i < CapacitaTag - room; ++i) {
        allTags().add({.name = QStringLiteral("Old.V%1").arg(i),
                       .type = 3,
                       .accessRights = 1,
                       .address = QStringLiteral("10.0.0.1"),
                       .variable = QStringLiteral("V%1").arg(i),
                       .group = 1,
                       .deviceName = QStringLiteral("Old")});
    }
    QStringList entries;
    // 25 entries with room for 10: N0 to N9 are created and the other 15 are counted in the one
    // capacity message.
    for (int i = 0; i < 25; ++i) {
        entries << QStringLiteral("N%1:Long:4").arg(i);
    }
    const QString path = file(QStringLiteral("VARS.INI"), catalogue(entries, 25));
    importCatalogue(path, QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    EXPECT_EQ(allTags().count(), CapacitaTag);
    EXPECT_EQ(scripted.messageTexts(),
              QStringList{QStringLiteral("Raggiunto il numero massimo di 8000 variabili (15)")});
    EXPECT_EQ(view.statusTexts.filter(QStringLiteral("Numero variabili create")),
              QStringList{QStringLiteral("Numero variabili create10")});

    scripted.questions.clear();
    // The save and reload bring back every tag, old and imported, without a second capacity
    // message.
    ASSERT_TRUE(saveAndReload());
    EXPECT_TRUE(scripted.messageTexts().isEmpty())
        << scripted.messageTexts().join('|').toStdString();
    EXPECT_EQ(allTags().count(), CapacitaTag);
    EXPECT_TRUE(allTags().check(QStringLiteral("Old.V2")));
    EXPECT_TRUE(allTags().check(QStringLiteral("Dev.N9")));
    EXPECT_FALSE(allTags().check(QStringLiteral("Dev.N10")));
}

// A save that fails must not be followed by a reload of the old file, which would drop the
// variables just imported.
TEST_F(CatalogueTest, FailedSaveKeepsTheImportInMemory) {
    const QString path = file(QStringLiteral("VARS.INI"), catalogue({"A:Long:4"}, 1));
    importCatalogue(path, QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    // Every write of the project fails with ENOSPC; the hook is cleared right after so that later
    // writes go through.
    setProjectWriteForTesting([](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    const bool saved = saveAndReload();
    setProjectWriteForTesting(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(allTags().check(QStringLiteral("Dev.A")));
    EXPECT_TRUE(savedNames().isEmpty());
}

// One byte over kMaxSize fails the whole parse, while a single line of exactly kMaxLine characters
// still completes.
TEST(CatalogueParser, BoundsAndTypeCodes) {
    EXPECT_EQ(parseCatalogue(std::string(Catalogue::kMaxSize + 1, '\n')).status,
              Catalogue::Status::Error);
    // Exactly at the limits is still read.
    EXPECT_EQ(parseCatalogue(std::string(Catalogue::kMaxLine, 'x')).status,
              Catalogue::Status::Complete);
    EXPECT_EQ(catalogueElements(QStringLiteral("Array"), 5), 2);     // 2.5 to the even 2
    EXPECT_EQ(catalogueElements(QStringLiteral("Array"), 7), 4);     // 3.5 to the even 4
    EXPECT_EQ(catalogueElements(QStringLiteral("ArrayLong"), 6), 2); // 1.5 to 2
    // A type that is not an array has no element count.
    EXPECT_EQ(catalogueElements(QStringLiteral("Long"), 4), std::nullopt);
}
