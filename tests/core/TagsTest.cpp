/*
 * Exercises the tag collection and the tag objects: case-insensitive names, lookups by name,
 * position and toolkit handle, the link between a tag and its toolkit item, and per-type initial
 * values and display texts. Tags are added with allTags().add, given a toolkit item by
 * createServerTags and taken away by removeServerTags; each step is checked in the fixture's
 * memory toolkit, its view rows, its log and its scripted message boxes. KeyedCollection is also
 * driven directly, against a plain vector model, to check that removals keep every other key
 * reachable.
 */
#include "server/core/DataTypes.h"
#include "server/core/KeyedCollection.h"
#include "server/core/OPCTags.h"
#include "server/core/TagServer.h"
#include "tests/support/ServerFixture.h"

using namespace opckvrn;

namespace {

// Adds a tag with fixed description, rights, address, variable and device, so tests vary only
// name, type, element count and group; returns null when the collection refuses the tag.
TagPtr addTag(const QString& name, std::int32_t type = TypeCode::I4, std::int16_t elements = 0,
              std::int16_t group = 1) {
    return allTags().add({.name = name,
                          .type = type,
                          .elements = elements,
                          .description = QStringLiteral("d"),
                          .accessRights = 1,
                          .address = QStringLiteral("10.0.0.5"),
                          .variable = QStringLiteral("V1"),
                          .group = group,
                          .deviceName = QStringLiteral("Dev")});
}

} // namespace

class TagsTest : public ServerFixture {};

// The second name differs only in case, so it is refused, the count stays 1 and a lookup in a
// third casing still returns the first tag.
TEST_F(TagsTest, DuplicateNameInAnyCaseIsRefusedAndLogged) {
    const TagPtr first = addTag(QStringLiteral("Dev.Temp"));
    ASSERT_TRUE(first);
    EXPECT_FALSE(addTag(QStringLiteral("DEV.temp")));
    EXPECT_EQ(allTags().count(), 1);
    EXPECT_EQ(allTags().item(QStringLiteral("dev.TEMP")), first);
    EXPECT_TRUE(logText().contains(QStringLiteral("Errore=Nome Tag gi")));
}

// Plain names are compared without the Unicode tables, others through them: the same either way.
TEST(KeyedCollection, ComparesKeysAsTheirCaseFoldedForms) {
    // Mixes plain ASCII keys with ones that need the Unicode tables (the Kelvin sign, È, ß) and
    // the empty string; "@[`{" and "`{@[" differ by exactly 0x20 in each character, so a fold that
    // only sets bit 0x20 would wrongly merge them.
    const QString keys[] = {QStringLiteral("Dev.Temp_1"),
                            QStringLiteral("DEV.TEMP_1"),
                            QStringLiteral("dev.temp_2"),
                            QStringLiteral("PORTATA È"),
                            QStringLiteral("portata è"),
                            QStringLiteral("\u212Aelvin"),
                            QStringLiteral("KELVIN"),
                            QStringLiteral("Stra\u00DFe"),
                            QStringLiteral("STRASSE"),
                            QString(),
                            QStringLiteral("@[`{"),
                            QStringLiteral("`{@["),
                            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{"),
                            QStringLiteral("abcdefghijklmnopqrstuvwxyz@[`{")};
    for (const QString& a : keys) {
        for (const QString& b : keys) {
            // The expected answer comes from Qt's own case folding, so keys::same must agree with
            // it for every ordered pair, and keys judged the same must hash alike or lookups would
            // miss them.
            const bool same = a.toCaseFolded() == b.toCaseFolded();
            EXPECT_EQ(keys::same(a, b), same) << a.toStdString() << " " << b.toStdString();
            if (same) {
                EXPECT_EQ(keys::hash(a), keys::hash(b)) << a.toStdString();
            }
        }
    }
    // The same rule holds through the collection: a differently cased accented key is found,
    // refused as a duplicate and removed.
    KeyedCollection<int> items;
    ASSERT_TRUE(items.add(QStringLiteral("PORTATA È"), std::make_shared<int>(1)));
    EXPECT_TRUE(items.contains(QStringLiteral("portata è")));
    EXPECT_FALSE(items.add(QStringLiteral("Portata È"), std::make_shared<int>(2)));
    EXPECT_TRUE(items.remove(QStringLiteral("portata È")));
    EXPECT_EQ(items.size(), 0u);
}

// Adds, removals and walks by position in a long mixed run, against a plain model: removals
// inside probe runs must leave every other key reachable.
TEST(KeyedCollection, StaysInStepWithAModelThroughAddsAndRemovals) {
    KeyedCollection<int> items;
    std::vector<std::pair<QString, int>> model; // in order
    // A fixed seed and a linear congruential step make every run replay the same 20000 operations.
    std::uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1103515245u + 12345u;
        // Keeps bits 16 to 30, giving values from 0 to 32767.
        return (random >> 16) & 0x7FFF;
    };
    for (int step = 0; step < 20000; ++step) {
        // Only 300 distinct names, so adds often meet existing keys and removals often find them,
        // building up and breaking probe runs.
        const QString key = QStringLiteral("Tag%1").arg(next() % 300);
        const auto it = std::find_if(model.begin(), model.end(), [&](const auto& entry) {
            return entry.first.compare(key, Qt::CaseInsensitive) == 0;
        });
        // Half the steps add, a quarter remove and a quarter read by position.
        switch (next() % 4) {
        case 0:
        case 1:
            // Odd steps add the upper-case form, so duplicates must be caught across casings; an
            // add succeeds exactly when the model lacks the key.
            ASSERT_EQ(items.add(step % 2 ? key.toUpper() : key, std::make_shared<int>(step)),
                      it == model.end());
            if (it == model.end()) {
                model.emplace_back(key, step);
            }
            break;
        case 2:
            ASSERT_EQ(items.remove(key), it != model.end());
            if (it != model.end()) {
                model.erase(it);
            }
            break;
        default:
            if (!model.empty()) {
                const std::size_t position = next() % model.size();
                // Positions start at 1 and follow insertion order with removed entries closed up,
                // just like the model vector.
                ASSERT_EQ(*items.at(static_cast<long long>(position) + 1), model[position].second);
            }
        }
        ASSERT_EQ(items.size(), model.size());
    }
    for (const auto& [key, value] : model) {
        // A lower-case lookup of every surviving key checks both reachability after all the
        // removals and case-insensitive find.
        ASSERT_TRUE(items.find(key.toLower()));
        EXPECT_EQ(*items.find(key.toLower()), value);
    }
}

// An empty name is refused with a single message box titled "Errore", and no tag is added.
TEST_F(TagsTest, EmptyNameShowsMessageAndAddsNothing) {
    EXPECT_FALSE(addTag(QString()));
    ASSERT_EQ(scripted.messageTexts(), QStringList{QStringLiteral("Nome non valido")});
    EXPECT_EQ(scripted.questions[0].title, QStringLiteral("Errore"));
    EXPECT_EQ(allTags().count(), 0);
}

// Only the first setID takes effect; the second leaves the ID as "A".
TEST_F(TagsTest, IdIsWriteOnce) {
    OPCTag tag;
    tag.setID(QStringLiteral("A"));
    tag.setID(QStringLiteral("B"));
    EXPECT_EQ(tag.ID(), QStringLiteral("A"));
}

// A missing name and an out-of-range position each give null and write their own log text; handle
// lookup and check() simply report a miss.
TEST_F(TagsTest, LookupsReturnNoneAndLogAsTheyShould) {
    addTag(QStringLiteral("A"));
    EXPECT_FALSE(allTags().item(QStringLiteral("Missing")));
    EXPECT_TRUE(
        logText().contains(QStringLiteral("Sottoscritta una variabile non presente nel Server")));
    // With one tag, position 2 is out of range because positions start at 1.
    EXPECT_FALSE(allTags().item(2));
    EXPECT_TRUE(logText().contains(
        QStringLiteral("Errore nr 1006 contattare fornitore Function Item OPCtags")));
    EXPECT_FALSE(allTags().itemByHandle(12345));
    EXPECT_FALSE(allTags().check(QStringLiteral("Missing")));
}

// When two tags share a handle, the one added earlier is returned.
TEST_F(TagsTest, ItemByHandleGivesTheFirstOfTwoSharingAHandle) {
    const TagPtr a = addTag(QStringLiteral("A"));
    const TagPtr b = addTag(QStringLiteral("B"));
    a->handle = 7;
    b->handle = 7;
    EXPECT_EQ(allTags().itemByHandle(7), a);
}

// Client writes and releases find their tag by handle: through new items, removals and a
// handle set by hand. Each tag keeps the type of the item it was made with.
TEST_F(TagsTest, HandlesFindTheirTagsAsItemsComeAndGo) {
    std::vector<TagPtr> tags;
    for (const std::int32_t type :
         {TypeCode::I2, TypeCode::R4, TypeCode::Bool, TypeCode::ArrayInt}) {
        tags.push_back(addTag(QStringLiteral("T%1").arg(type), type, 2));
        // createServerTags gives each tag its toolkit item and handle.
        createServerTags(tags.back());
    }
    for (const TagPtr& tag : tags) {
        EXPECT_EQ(allTags().itemByHandle(tag->handle), tag);
        // itemType records the variant code of the value the tag's item was created with.
        EXPECT_EQ(tag->itemType, toolkit.item(tag->handle)->value.vtCode());
    }
    const std::int32_t removed = tags[1]->handle;
    ASSERT_TRUE(removeServerTags(tags[1]));
    EXPECT_FALSE(allTags().itemByHandle(removed));
    const TagPtr late = addTag(QStringLiteral("Late"));
    createServerTags(late);
    EXPECT_EQ(allTags().itemByHandle(late->handle), late);
    const std::int32_t before = tags[2]->handle;
    // A handle assigned directly, not through createServerTags, resolves at once and the old one
    // stops resolving, so lookup follows the tag's current handle field.
    tags[2]->handle = 4242;
    EXPECT_EQ(allTags().itemByHandle(4242), tags[2]);
    EXPECT_FALSE(allTags().itemByHandle(before));
    EXPECT_EQ(allTags().itemByHandle(tags[0]->handle), tags[0]);
}

TEST_F(TagsTest, PositionsFollowInsertionOrderAcrossDeletes) {
    for (const char* name : {"A", "B", "C", "D"}) {
        addTag(QString::fromLatin1(name));
    }
    // Removal matches names case-insensitively; a second removal of the same name reports false.
    EXPECT_TRUE(allTags().remove(QStringLiteral("b")));
    EXPECT_FALSE(allTags().remove(QStringLiteral("b")));
    ASSERT_EQ(allTags().count(), 3);
    // C moves up to position 2 once B is gone.
    EXPECT_EQ(allTags().item(2)->ID(), QStringLiteral("C"));
    // Removing while walking a snapshot visits every tag once.
    int visited = 0;
    // all() returns a snapshot, so removing inside the loop neither skips nor repeats a tag.
    for (const TagPtr& tag : allTags().all()) {
        ++visited;
        allTags().remove(tag->ID());
    }
    EXPECT_EQ(visited, 3);
    EXPECT_EQ(allTags().count(), 0);
    // The freed name can be added again.
    EXPECT_TRUE(addTag(QStringLiteral("A")));
}

// removeItem drops only the toolkit item; the tag stays in the collection.
TEST_F(TagsTest, RemoveItemRemovesTheItemButKeepsTheTag) {
    const TagPtr tag = addTag(QStringLiteral("A"));
    createServerTags(tag);
    EXPECT_TRUE(tag->removeItem());
    EXPECT_EQ(toolkit.items().size(), 0u);
    EXPECT_EQ(allTags().count(), 1);
}

// One row of the type table: the code, its name in the type list, the toolkit type and array flag
// of its initial value, and the text the view shows for it.
struct TypeCase {
    std::int32_t code;
    const char* listName;
    toolbox::VarType valueType;
    bool array;
    const char* shown;
};

class DataTypeTable : public ServerFixture, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(DataTypeTable, NameInitialValueAndItem) {
    // The C locale keeps numbers rendered as plain "0" in the view.
    QLocale::setDefault(QLocale::c());
    const TypeCase& c = GetParam();
    EXPECT_EQ(typeName(c.code), QString::fromUtf8(c.listName));
    // Element count 3 gives the array types their three zeros, "(0,0,0)"; scalar types show a
    // single value.
    const TagPtr tag = addTag(QStringLiteral("T"), c.code, 3);
    ASSERT_TRUE(tag);
    createServerTags(tag);
    const MemoryToolkit::Item* item = toolkit.item(tag->handle);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value.type(), c.valueType);
    EXPECT_EQ(item->value.isArray(), c.array);
    // A new item starts Uncertain and suspended, and its row is shown with the "rosso" icon.
    EXPECT_EQ(item->quality, kQualityUncertain);
    EXPECT_TRUE(item->suspended);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].value, QString::fromUtf8(c.shown));
    EXPECT_EQ(view.rows[0].type, QString::fromUtf8(c.listName));
    EXPECT_EQ(view.rows[0].icon, QStringLiteral("rosso"));
}

// Code 13 has its own list name but the same R4 value as code 4; an unknown code such as 99 gives
// an empty name, an Empty value and an empty text.
INSTANTIATE_TEST_SUITE_P(
    Codes, DataTypeTable,
    ::testing::Values(TypeCase{2, "I2", toolbox::VarType::I2, false, "0"},
                      TypeCase{3, "I4", toolbox::VarType::I4, false, "0"},
                      TypeCase{4, "R4", toolbox::VarType::R4, false, "0"},
                      TypeCase{8, "Stringa", toolbox::VarType::String, false, "0"},
                      TypeCase{11, "Bool", toolbox::VarType::Bool, false, "False"},
                      TypeCase{13, "ISAfloat", toolbox::VarType::R4, false, "0"},
                      TypeCase{15, "Byte", toolbox::VarType::UI1, false, "0"},
                      TypeCase{30, "ArrayI2", toolbox::VarType::I2, true, "(0,0,0)"},
                      TypeCase{31, "ArrayI4", toolbox::VarType::I4, true, "(0,0,0)"},
                      TypeCase{32, "ArrayR4", toolbox::VarType::R4, true, "(0,0,0)"},
                      TypeCase{99, "", toolbox::VarType::Empty, false, ""}));

// Rights 0 and 1 have texts; 2 gives an empty string.
TEST(DataTypes, AccessRightTexts) {
    EXPECT_EQ(rightsText(0), QStringLiteral("R"));
    EXPECT_EQ(rightsText(1), QStringLiteral("R/W"));
    EXPECT_EQ(rightsText(2), QString());
}

// One byte per character plus a trailing NUL: à becomes 0xE0, so five letters give 6 bytes.
TEST(DataTypes, StringToBytesIsNulTerminated8Bit) {
    const QByteArray bytes = stringToBytes(QStringLiteral("Città"));
    EXPECT_EQ(bytes, QByteArray("Citt\xE0\0", 6));
}

// One tag past CapacitaTag enters the collection but gets no toolkit item and no view row, and the
// overflow is reported in a single message box.
TEST_F(TagsTest, TagsPastTheCapacityGetNoItemAndNoRow) {
    for (int i = 0; i < CapacitaTag + 1; ++i) {
        createServerTags(addTag(QStringLiteral("T%1").arg(i)));
    }
    EXPECT_EQ(toolkit.items().size(), static_cast<std::size_t>(CapacitaTag));
    EXPECT_EQ(view.rows.size(), static_cast<std::size_t>(CapacitaTag));
    EXPECT_EQ(scripted.questions.size(), 1u);
    // The tag without an item still leaves cleanly.
    EXPECT_TRUE(removeServerTags(allTags().item(QStringLiteral("T8000"))));
}

// An UpdateTag with 0 reaches the toolkit before RemoveTag, and then the view row and the tag both
// go.
TEST_F(TagsTest, RemovalPushesBadQualityBeforeTheItemGoes) {
    const TagPtr tag = addTag(QStringLiteral("A"));
    createServerTags(tag);
    toolkit.clearCalls();
    const std::int32_t handle = tag->handle;
    EXPECT_TRUE(removeServerTags(tag));
    EXPECT_EQ(toolkit.calls(), (QStringList{QStringLiteral("UpdateTag %1 0").arg(handle),
                                            QStringLiteral("RemoveTag %1").arg(handle)}));
    EXPECT_TRUE(view.rows.empty());
    EXPECT_EQ(allTags().count(), 0);
}

TEST_F(TagsTest, UpdateOPCStoresWhatItPublishesAndTheListShowsWhatTheTagHolds) {
    const TagPtr simple = addTag(QStringLiteral("S"));
    const TagPtr array = addTag(QStringLiteral("A"), TypeCode::ArrayInt, 2);
    createServerTags(simple);
    createServerTags(array);
    // update stores the value and quality on the tag and publishes the same value to its item.
    simple->update(Variant(std::int32_t{42}), kQualityGood);
    EXPECT_EQ(simple->value, Variant(std::int32_t{42}));
    EXPECT_EQ(simple->quality, kQualityGood);
    EXPECT_EQ(toolkit.item(simple->handle)->value, Variant(std::int32_t{42}));
    // arrayOf builds an I2 array from the two elements; the same Variant is expected on both the
    // tag and the item.
    const Variant elements = *Variant::arrayOf(
        toolbox::VarType::I2, {Variant(std::int16_t{3}), Variant(std::int16_t{4})}, QLocale::c());
    array->update(elements, kQualityGood);
    EXPECT_EQ(array->value, elements);
    EXPECT_EQ(toolkit.item(array->handle)->value, elements);
    // A republication with another quality repeats the stored value.
    simple->update(simple->value, kQualityBad);
    EXPECT_EQ(toolkit.item(simple->handle)->value, Variant(std::int32_t{42}));

    // With "v" the row is refreshed from the value the tag holds and is marked; an empty argument
    // asks for a full refresh.
    refreshView(QStringLiteral("S"), QStringLiteral("v"));
    refreshView(QStringLiteral("A"), QStringLiteral("v"));
    EXPECT_EQ(view.row(QStringLiteral("S"))->value, QStringLiteral("42"));
    EXPECT_TRUE(view.row(QStringLiteral("S"))->marked);
    // Arrays are shown as their elements, comma-separated, in brackets.
    EXPECT_EQ(view.row(QStringLiteral("A"))->value, QStringLiteral("(3,4)"));

    // Minimised: value updates still refresh, full refreshes are skipped; closing: nothing.
    view.minimised = true;
    simple->update(Variant(std::int32_t{7}), kQualityGood);
    refreshView(QStringLiteral("S"), QString());
    // While minimised the full refresh is skipped, so the row still shows 42 although the tag
    // holds 7.
    EXPECT_EQ(view.row(QStringLiteral("S"))->value, QStringLiteral("42"));
    refreshView(QStringLiteral("S"), QStringLiteral("v"));
    EXPECT_EQ(view.row(QStringLiteral("S"))->value, QStringLiteral("7"));
    state.closing = true;
    simple->update(Variant(std::int32_t{9}), kQualityGood);
    refreshView(QStringLiteral("S"), QStringLiteral("v"));
    // Once closing, even the value refresh leaves the row at 7.
    EXPECT_EQ(view.row(QStringLiteral("S"))->value, QStringLiteral("7"));
}

TEST(DataTypes, InitialValuesOfTheTypesWithoutADialogName) {
    // The initial value decides the item's data type in the toolkit.
    const struct {
        std::int32_t code;
        toolbox::VarType type;
        const char* text; // toText, or nullptr when the value has none
    } cases[] = {
        {0, toolbox::VarType::String, ""},    {1, toolbox::VarType::Null, nullptr},
        {5, toolbox::VarType::R8, "0"},       {6, toolbox::VarType::Currency, "0"},
        {7, toolbox::VarType::Date, nullptr}, {10, toolbox::VarType::Error, nullptr},
        {12, toolbox::VarType::I2, "0"},
    };
    // Codes 1, 7 and 10 give values with no text, so only their type is checked for them here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const toolbox::Variant value = initialValue(c.code, 0);
        EXPECT_EQ(value.type(), c.type);
        EXPECT_FALSE(value.isArray());
        if (c.text) {
            EXPECT_EQ(value.toText(QLocale::c()), QString::fromUtf8(c.text));
        }
    }
    // The date starts at OLE date 0.0 and the error at code 0.
    EXPECT_EQ(initialValue(7, 0).oleDate(), 0.0);
    EXPECT_EQ(initialValue(10, 0).errorCode(), 0);
}
