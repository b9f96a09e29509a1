/*
 * Exercises the text-entry helpers of toolbox::TextValidation: filtering single characters by
 * character set and locale, checking that text is a number and reporting a refused value in a
 * message box, selecting a line edit's text, and filtering the keys typed into a QLineEdit.
 * checkCharacter depends on the key code last passed to checkKeyCode, so each test records a code
 * before checking characters. MessageRecorder's boxes list collects the messages the checks raise,
 * so tests can count them and read their contents. Italian and US English are used because their
 * decimal separators differ.
 */
#include "toolbox/TextValidation.h"

#include "tests/toolbox/MessageRecorder.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using toolbox::TextValidation;

const QLocale kItalian(QLocale::Italian, QLocale::Italy);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

TEST(TextValidation, CharacterSets) {
    // Records a key code first, since checkCharacter's handling of '.' depends on the code last
    // recorded, as the keypad test below shows.
    TextValidation::checkKeyCode(65, 0);
    const struct {
        int set;
        char c;
        bool accepted;
    } cases[] = {
        {toolbox::AlphanumericWithoutSpace, 'a', true},
        {toolbox::AlphanumericWithoutSpace, 'Z', true},
        {toolbox::AlphanumericWithoutSpace, '0', true},
        {toolbox::AlphanumericWithoutSpace, '_', true},
        {toolbox::AlphanumericWithoutSpace, ' ', false},
        {toolbox::AlphanumericWithoutSpace, '-', false},
        {toolbox::AlphanumericWithoutSpace, '\b', true},
        {toolbox::AlphanumericWithSpace, ' ', true},
        {toolbox::AlphanumericWithSpace, '.', false},
        {toolbox::AlphanumericWithSpace, '\b', true},
        {toolbox::RealNumbers, '7', true},
        {toolbox::RealNumbers, 'E', true},
        {toolbox::RealNumbers, 'e', true},
        {toolbox::RealNumbers, '+', true},
        {toolbox::RealNumbers, '-', true},
        {toolbox::RealNumbers, ',', true},
        {toolbox::RealNumbers, '.', false},
        {toolbox::RealNumbers, 'x', false},
        {toolbox::RealNumbers, '\b', true},
        {toolbox::AnyCharacter, '%', true},
        {toolbox::AnyCharacter, '\b', true},
        {7, 'a', false},
        {7, '\b', true},
        {-1, '1', false},
    };
    // checkCharacter returns the character when the set accepts it and 0 otherwise, and the key
    // passed by reference must come back unchanged; backspace passes in every set listed, even the
    // unknown set 7, while Italian RealNumbers takes ',' and refuses '.'.
    for (const auto& c : cases) {
        int key = c.c;
        EXPECT_EQ(TextValidation::checkCharacter(c.set, key, kItalian), c.accepted ? c.c : 0)
            << "set " << c.set << " char '" << c.c << "'";
        EXPECT_EQ(key, c.c);
    }
    // The accented è is not among the letters AlphanumericWithSpace accepts.
    int accented = 0xE8; // è
    EXPECT_EQ(TextValidation::checkCharacter(toolbox::AlphanumericWithSpace, accented, kItalian),
              0);
    // Under English the full stop is the separator, so RealNumbers accepts it here, though the
    // Italian loop refused it.
    int dot = '.';
    EXPECT_EQ(TextValidation::checkCharacter(toolbox::RealNumbers, dot, kEnglish), '.');
}

TEST(TextValidation, KeypadDecimalTypesTheLocaleSeparator) {
    for (const auto& [locale, separator] : {std::pair{kItalian, ','}, std::pair{kEnglish, '.'}}) {
        EXPECT_EQ(TextValidation::decimalSeparator(locale), QString(QChar(separator)));
        // checkKeyCode must come before checkCharacter; after the keypad decimal key, both the
        // return value and the caller's key become the locale separator.
        TextValidation::checkKeyCode(TextValidation::kKeypadDecimal, 0);
        int key = '.';
        EXPECT_EQ(TextValidation::checkCharacter(toolbox::RealNumbers, key, locale), separator);
        EXPECT_EQ(key, separator);            // the caller's code is replaced too
        TextValidation::checkKeyCode(190, 0); // the main keyboard's full stop
        key = '.';
        EXPECT_EQ(TextValidation::checkCharacter(toolbox::AnyCharacter, key, locale), '.');
    }
}

TEST(TextValidation, digitsOnly) {
    // The listed characters, including two control codes, pass unchanged; signs, the comma, space,
    // the exponent letter and a non-ASCII digit give 0, so digitsOnly is narrower than RealNumbers
    // and takes no locale.
    for (const int c : std::initializer_list<int>{'7', '0', '9', '.', 13, 8}) {
        EXPECT_EQ(TextValidation::digitsOnly(c), c) << c;
    }
    for (const int c : std::initializer_list<int>{'a', '-', '+', ',', ' ', 'E',
                                                  0x0663 /* Arabic-Indic three */}) {
        EXPECT_EQ(TextValidation::digitsOnly(c), 0) << c;
    }
}

TEST(TextValidation, NumbersInItalianAndEnglish) {
    const struct {
        const char* text;
        bool italianNumber;
        bool englishNumber;
    } cases[] = {
        {"123", true, true},     {"-123,56", true, true}, // English reads the comma as grouping
        {"-123.56", true, true}, {"0,03E-2", true, true}, // grouping again {"0.03E-2", true, true},
        {"1,5", true, true},     {" 42 ", true, true},     {"abc", false, false},
        {"", false, false},      {"1,2,3x", false, false}, {"12a", false, false},
        {"--1", false, false},   {"1e999", false, false},
    };
    // textIsDouble returns true when the text is not a number and then raises exactly one message;
    // spaces around the digits are allowed, while empty text and 1e999, beyond double range, are
    // refused.
    for (const auto& c : cases) {
        for (const auto& [locale, expected] :
             {std::pair{kItalian, c.italianNumber}, std::pair{kEnglish, c.englishNumber}}) {
            // A fresh recorder for each call keeps the box count to that one check.
            MessageRecorder recorder;
            EXPECT_EQ(TextValidation::textIsDouble(QString::fromUtf8(c.text), locale), !expected)
                << '"' << c.text << "\" in " << locale.name().toStdString();
            EXPECT_EQ(recorder.boxes.size(), expected ? 0u : 1u) << c.text;
        }
    }
}

TEST(TextValidation, RejectedNumberMessage) {
    MessageRecorder recorder;
    EXPECT_TRUE(TextValidation::textIsDouble("lettere", kItalian));
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].icon, toolbox::MessageIcon::Information);
    EXPECT_EQ(recorder.boxes[0].title, "Attenzione!");
    EXPECT_EQ(recorder.boxes[0].text,
              QString::fromUtf8("Il valore digitato non è corretto!\r\n\r\nEsempi corretti:\r\n"
                                "  123\r\n -123.56\r\n  0.03E-2\r\n"));
}

// textBoxIsDouble returns false with no message for null or for a widget that is not a QLineEdit;
// for a line edit it selects the whole text whether or not the number is valid, and only an
// invalid one raises a message.
TEST(TextValidation, TextBoxes) {
    MessageRecorder recorder;
    QLabel label("abc");
    EXPECT_FALSE(TextValidation::textBoxIsDouble(&label, kItalian));
    EXPECT_FALSE(TextValidation::textBoxIsDouble(nullptr, kItalian));
    EXPECT_TRUE(recorder.boxes.empty());
    QLineEdit box("12,5");
    EXPECT_FALSE(TextValidation::textBoxIsDouble(&box, kItalian));
    EXPECT_EQ(box.selectedText(), "12,5");
    box.setText("dodici");
    EXPECT_TRUE(TextValidation::textBoxIsDouble(&box, kItalian));
    EXPECT_EQ(box.selectedText(), "dodici");
    EXPECT_EQ(recorder.boxes.size(), 1u);
    box.deselect();
    TextValidation::selectText(&label);
    TextValidation::selectText(&box);
    EXPECT_EQ(box.selectionStart(), 0);
    EXPECT_EQ(box.selectedText(), "dodici");
}

TEST(TextValidation, FilteredTextBoxTypesTheSeparatorFromTheKeypad) {
    // Holds the default locale, which the filtered box follows, so it can be restored for later
    // tests once the loop has changed it.
    const QLocale previous;
    for (const auto& [locale, expected] :
         {std::pair{kItalian, "3,5"}, std::pair{kEnglish, "3.5"}}) {
        QLocale::setDefault(locale);
        QLineEdit box;
        TextValidation::filterKeys(&box, toolbox::RealNumbers);
        QTest::keyClick(&box, Qt::Key_3);
        QTest::keyClick(&box, Qt::Key_Period, Qt::KeypadModifier);
        QTest::keyClick(&box, Qt::Key_A); // discarded
        QTest::keyClick(&box, Qt::Key_5);
        EXPECT_EQ(box.text().toStdString(), expected);
        // Backspace drops '5', Left puts the cursor before the separator and '-' is let in there:
        // Italian '3,5' becomes '3,' and then '3-,', and expected[1] is that separator.
        QTest::keyClick(&box, Qt::Key_Backspace);
        QTest::keyClick(&box, Qt::Key_Left);
        QTest::keyClick(&box, Qt::Key_Minus);
        EXPECT_EQ(box.text().toStdString(), std::string("3-") + expected[1]);
    }
    QLocale::setDefault(previous);
    QLineEdit names;
    TextValidation::filterKeys(&names, toolbox::AlphanumericWithoutSpace);
    QTest::keyClicks(&names, "a b_C");
    EXPECT_EQ(names.text(), "ab_C");
}

// Control keys are no characters to filter: Delete edits, Tab moves on, Return presses the
// default button and Escape closes the dialog.
TEST(TextValidation, FilteredTextBoxLetsControlKeysThrough) {
    for (const auto set : {toolbox::AlphanumericWithoutSpace, toolbox::RealNumbers}) {
        SCOPED_TRACE(set);
        QDialog dialog;
        auto* box = new QLineEdit(QStringLiteral("123"), &dialog);
        auto* next = new QLineEdit(&dialog);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(box);
        layout->addWidget(next);
        layout->addWidget(ok);
        TextValidation::filterKeys(box, set);
        dialog.show();
        // Tab and the default button need a shown, active dialog with the box focused, so the test
        // waits for focus before sending keys.
        QApplication::setActiveWindow(&dialog);
        box->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));

        // With the cursor at 0, Delete removes the leading '1'.
        box->setCursorPosition(0);
        QTest::keyClick(box, Qt::Key_Delete);
        EXPECT_EQ(box->text(), QStringLiteral("23"));
        QSignalSpy clicked(ok, &QPushButton::clicked);
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(clicked.count(), 1);
        QTest::keyClick(box, Qt::Key_Tab);
        EXPECT_TRUE(next->hasFocus());
        // Tab moved the focus to next, so it is given back before Escape is sent.
        box->setFocus();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(rejected.count(), 1);
    }
}

} // namespace
