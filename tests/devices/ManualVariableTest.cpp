/*
 * Tests defineManualVariable and the field helpers behind the manual variable dialog, against a
 * project that already has device Dev at 10.0.0.9. Fields builds a ManualDefinition with only the
 * parts a case varies, and each test checks the tag created or refused, the saved project and the
 * questions asked through the scripted replies. The array cases show how the element count, type
 * and offset end up in the tag name and size. The standalone ManualFields test covers the pure
 * corrections the dialog applies while typing and on leaving a field.
 */
#include "server/config/ManualVariable.h"

#include "server/core/DataTypes.h"
#include "tests/devices/DevicesFixture.h"

using namespace opckvrn;

namespace {

class ManualVariableTest : public DevicesFixture {
protected:
    ManualVariableTest() {
        addTag(QStringLiteral("Dev.X"), QStringLiteral("10.0.0.9"), QStringLiteral("Dev"));
    }
    // The initializer is positional, in the order name, address, type, IP, rights, group,
    // elements, offset, so it must follow ManualDefinition's member order.
    static ManualDefinition Fields(const QString& address, const QString& type,
                                   const QString& elements = QStringLiteral("2"),
                                   const QString& offset = QStringLiteral("0"),
                                   const QString& ip = QStringLiteral("10.0.0.9")) {
        return {QStringLiteral("name"), address,  type,  ip, QStringLiteral("R/W"),
                QStringLiteral("1"),    elements, offset};
    }
};

} // namespace

// Defining a variable on a known device keeps polling active, asks for a restart, saves the tag
// and asks nothing.
TEST_F(ManualVariableTest, SimpleVariableOfAKnownDevice) {
    state.communicationActive = true;
    ASSERT_TRUE(defineManualVariable(Fields(QStringLiteral("T1"), QStringLiteral("I4"))));
    const TagPtr tag = allTags().item(QStringLiteral("Dev.T1"));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->dataType, TypeCode::I4);
    EXPECT_EQ(tag->group, 1);
    // "R/W" maps to access rights 1.
    EXPECT_EQ(tag->accessRights, 1);
    EXPECT_EQ(tag->deviceVariable, QStringLiteral("T1"));
    EXPECT_TRUE(savedNames().contains(QStringLiteral("Dev.T1")));
    EXPECT_TRUE(state.restartRequested);
    EXPECT_TRUE(state.communicationActive);
    EXPECT_TRUE(scripted.questions.empty());
}

TEST_F(ManualVariableTest, ArrayNamesAndSizes) {
    struct Case {
        const char* type;
        const char* address;
        const char* elements;
        const char* offset;
        const char* id;
        int size;
    };
    // Suffix examples: Z6 is 3 Int x 2 bytes = 6, and Z8 is 1.7 rounded to 2 Long x 4 = 8. Z9 is
    // 2.5 rounded to even, giving 2, so 2 x 2 + 2 = 6. M5 gets no suffix.
    const Case cases[] = {
        {"Array Long", "Z5", "3", "2", "Dev.Z5A14", 3}, // 3 x 2 words x 2 bytes + 2
        {"Array Int", "Z6", "3", "0", "Dev.Z6A6", 3},   // 3 words x 2 bytes
        {"Array Float", "Z7", "1", "4", "Dev.Z7A8", 1},
        {"Array Int", "M5", "4", "0", "Dev.M5", 4}, // not a KVRN memory address
        // A fractional count is rounded once, the same for the name and the tag.
        {"Array Long", "Z8", "1.7", "0", "Dev.Z8A8", 2},
        {"Array Int", "Z9", "2.5", "2", "Dev.Z9A6", 2}, // halves to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(defineManualVariable(
            Fields(QString::fromLatin1(c.address), QString::fromLatin1(c.type),
                   QString::fromLatin1(c.elements), QString::fromLatin1(c.offset))));
        const TagPtr tag = allTags().item(QString::fromLatin1(c.id));
        ASSERT_TRUE(tag);
        // The tag holds one value per element after rounding, so 2 for "1.7" and "2.5".
        EXPECT_EQ(tag->value.size(), c.size);
        EXPECT_EQ(tag->arrayOffset, QString::fromLatin1(c.offset).toInt());
        // mid(4) drops "Dev.", so the device variable is the name with its suffix.
        EXPECT_EQ(tag->deviceVariable, QString::fromLatin1(c.id).mid(4));
    }
    EXPECT_EQ(byteCountText(QStringLiteral("Array Long"), QStringLiteral("3")),
              QStringLiteral("Numero Byte 12"));
    // byteCountText rounds the count like the definition does: 1.7 becomes 2 elements, so 8 bytes.
    EXPECT_EQ(byteCountText(QStringLiteral("Array Long"), QStringLiteral("1.7")),
              QStringLiteral("Numero Byte 8"));
}

TEST_F(ManualVariableTest, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        ManualDefinition fields;
        QString text;
        QString title;
    };
    // Fields cannot leave the name empty, so that case is built and then cleared.
    ManualDefinition noName = Fields(QStringLiteral("T1"), QStringLiteral("I4"));
    noName.name.clear();
    const Case cases[] = {
        {"no_address", Fields(QString(), QStringLiteral("I4")),
         "Nome variabile o indirizzo variabile non definito", "Errore di configurazione"},
        {"no_name", noName, "Nome variabile o indirizzo variabile non definito",
         "Errore di configurazione"},
        {"no_type", Fields(QStringLiteral("T1"), QString()),
         "Tipo Variabile o Indirizzo Dispositivo non definito", "Errore di configurazione"},
        {"no_ip", Fields(QStringLiteral("T1"), QStringLiteral("I4"), "2", "0", QString()),
         "Tipo Variabile o Indirizzo Dispositivo non definito", "Errore di configurazione"},
        {"blank_ip",
         Fields(QStringLiteral("T1"), QStringLiteral("I4"), "2", "0",
                QStringLiteral("   .   .   .   ")),
         "Indirizzo IP non valido", "Errore imissione"},
        {"present", Fields(QStringLiteral("X"), QStringLiteral("I4")), "Variabile già presente",
         "Errore di configurazione"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted.questions.clear();
        // If a device-name question is asked, it gets an answer, so the refusal checked is the
        // last question rather than an unanswered prompt.
        scripted.texts = {QStringLiteral("Blank")}; // the device name, where it is asked for
        // Each refusal must leave the tag count unchanged.
        const long long before = allTags().count();
        EXPECT_FALSE(defineManualVariable(c.fields));
        ASSERT_FALSE(scripted.questions.empty());
        EXPECT_EQ(scripted.questions.back().text, c.text);
        EXPECT_EQ(scripted.questions.back().title, c.title);
        EXPECT_EQ(scripted.questions.back().icon, MessageIcon::Warning);
        EXPECT_EQ(allTags().count(), before);
    }
}

// An unknown address asks for a device name, and an empty answer refuses the definition without
// creating a tag with an empty device name.
TEST_F(ManualVariableTest, NewAddressAsksForTheDeviceName) {
    scripted.texts = {QString()};
    EXPECT_FALSE(defineManualVariable(
        Fields(QStringLiteral("T1"), QStringLiteral("I4"), "2", "0", QStringLiteral("10.0.0.99"))));
    EXPECT_EQ(scripted.questions.at(0).text,
              QStringLiteral("Definire nome per il nuovo dispositivo"));
    EXPECT_FALSE(allTags().check(QStringLiteral(".T1")));

    // With a name given, the tag is created under it and keeps the typed address.
    scripted.texts = {QStringLiteral("NewDev")};
    EXPECT_TRUE(defineManualVariable(
        Fields(QStringLiteral("T1"), QStringLiteral("I4"), "2", "0", QStringLiteral("10.0.0.99"))));
    EXPECT_EQ(allTags().item(QStringLiteral("NewDev.T1"))->deviceAddress,
              QStringLiteral("10.0.0.99"));
}

// The same array definition refused twice gives the same name twice: the length suffix is not
// added to an address that already carries it.
TEST_F(ManualVariableTest, RepeatedDefinitionIsRefusedEachTimeInEnglishToo) {
    const ManualDefinition fields =
        Fields(QStringLiteral("Z5"), QStringLiteral("Array Long"), "3", "2");
    ASSERT_TRUE(defineManualVariable(fields));
    state.languageOffset = 10000;
    EXPECT_FALSE(defineManualVariable(fields));
    EXPECT_FALSE(defineManualVariable(fields));
    EXPECT_EQ(scripted.messageTexts(), (QStringList{QStringLiteral("Variable already defined"),
                                                    QStringLiteral("Variable already defined")}));
    // Neither refusal produces a name with the suffix added a second time.
    EXPECT_FALSE(allTags().check(QStringLiteral("Dev.Z5A14A28")));
}

// While typing, counts are capped at 1000 and non-numbers become 0. On leaving, 0 becomes 1 and
// fractions round, while unparsable text keeps the focus. Offsets round half to even, so "1.5"
// becomes 2; with 2 elements, 9, negatives and non-numbers become 0. Only "R/W" gives rights 1,
// and array addresses are Z followed by digits.
TEST(ManualFields, CorrectionsOfTheArrayFields) {
    EXPECT_EQ(elementCountWhileTyping(QStringLiteral("5000")), QStringLiteral("1000"));
    EXPECT_EQ(elementCountWhileTyping(QStringLiteral("abc")), QStringLiteral("0"));
    EXPECT_EQ(elementCountWhileTyping(QString()), QStringLiteral("0"));
    EXPECT_EQ(elementCountWhileTyping(QStringLiteral("12")), QStringLiteral("12"));
    EXPECT_EQ(elementCountOnLeave(QStringLiteral("0")).text, QStringLiteral("1"));
    EXPECT_EQ(elementCountOnLeave(QStringLiteral("2000")).text, QStringLiteral("1000"));
    EXPECT_EQ(elementCountOnLeave(QStringLiteral("7")).text, QStringLiteral("7"));
    EXPECT_EQ(elementCountOnLeave(QStringLiteral("1.7")).text, QStringLiteral("2"));
    EXPECT_EQ(offsetOnLeave(QStringLiteral("1.5"), QStringLiteral("2")), QStringLiteral("2"));
    EXPECT_TRUE(elementCountOnLeave(QStringLiteral("x")).keepFocus);
    EXPECT_EQ(offsetOnLeave(QStringLiteral("9"), QStringLiteral("2")), QStringLiteral("0"));
    EXPECT_EQ(offsetOnLeave(QStringLiteral("8"), QStringLiteral("2")), QStringLiteral("8"));
    EXPECT_EQ(offsetOnLeave(QStringLiteral("-1"), QStringLiteral("2")), QStringLiteral("0"));
    EXPECT_EQ(offsetOnLeave(QStringLiteral("x"), QStringLiteral("2")), QStringLiteral("0"));
    EXPECT_EQ(rightsCode(QStringLiteral("R")), 0);
    EXPECT_EQ(rightsCode(QStringLiteral("R/W")), 1);
    EXPECT_EQ(rightsCode(QStringLiteral("W")), 0);
    EXPECT_TRUE(isArrayKvrn(QStringLiteral("Z5")));
    EXPECT_FALSE(isArrayKvrn(QStringLiteral("ZA")));
    EXPECT_FALSE(isArrayKvrn(QStringLiteral("M5")));
}
