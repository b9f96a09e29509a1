#pragma once

#include <QLocale>
#include <QString>

class QLineEdit;
class QWidget;

namespace toolbox {

// Character sets of checkCharacter; each also admits backspace.
enum CharacterSet {
    AlphanumericWithoutSpace = 0, // 0-9, a-z, A-Z and "_"
    AlphanumericWithSpace = 1,    // the same and the blank
    RealNumbers = 2,              // 0-9, "+-Ee" and the locale's decimal separator
    AnyCharacter = 3,
};

// Key filters and number checks for text boxes. One shared flag remembers whether the last key
// down was the keypad's decimal key, which then types the locale's decimal separator.
class TextValidation {
public:
    // Key code of the numeric keypad's decimal key.
    static constexpr int kKeypadDecimal = 110;

    // From the key-down event: sets the keypad-decimal flag for kKeypadDecimal, clears it
    // otherwise. Shift is not used.
    static void checkKeyCode(int keyCode, int Shift);
    static bool keypadDecimalPending();

    static QString decimalSeparator(const QLocale& locale = QLocale());

    // From the key-press event: the code to type (keyAscii, or the decimal separator after the
    // keypad's decimal key, which also replaces keyAscii), or 0 to discard the key.
    static int checkCharacter(int setCar, int& keyAscii, const QLocale& locale = QLocale());

    // true when str is NOT a number by the locale's rules, after telling the operator so.
    static bool textIsDouble(const QString& str, const QLocale& locale = QLocale());
    // textIsDouble of a text box's text, then its whole text selected; false for anything else.
    static bool textBoxIsDouble(QWidget* tb, const QLocale& locale = QLocale());
    static void selectText(QWidget* ctl);

    // Digits, ".", carriage return and backspace pass; anything else gives 0.
    static int digitsOnly(int keyAscii);

    // Filters the keys typed into box through checkKeyCode and checkCharacter with setCar
    // (shortcuts with Ctrl, Alt or Meta and control keys such as Delete, Tab, Return and Escape
    // pass untouched). The filter belongs to the box.
    static void filterKeys(QLineEdit* box, CharacterSet setCar);
};

} // namespace toolbox
