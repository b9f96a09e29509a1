#pragma once

#include <QLocale>
#include <QString>

class QLineEdit;
class QWidget;

namespace toolbox {

// Character sets of VerificaCarattere; each also admits backspace.
enum SetCaratteri {
    AlfanumericiSenzaSpazio = 0, // 0-9, a-z, A-Z and "_"
    AlfanumericiConSpazio = 1,   // the same and the blank
    NumeriReali = 2,             // 0-9, "+-Ee" and the locale's decimal separator
    TuttiCaratteri = 3,
};

// Key filters and number checks for text boxes. One shared flag remembers whether the last key
// down was the keypad's decimal key, which then types the locale's decimal separator.
class VerificaTesto {
public:
    // Key code of the numeric keypad's decimal key.
    static constexpr int kKeypadDecimal = 110;

    // From the key-down event: sets the keypad-decimal flag for kKeypadDecimal, clears it
    // otherwise. Shift is not used.
    static void VerificaKeyCode(int KeyCode, int Shift);
    static bool KeypadDecimalPending();

    static QString SeparatoreDecimale(const QLocale& locale = QLocale());

    // From the key-press event: the code to type (KeyAscii, or the decimal separator after the
    // keypad's decimal key, which also replaces KeyAscii), or 0 to discard the key.
    static int VerificaCarattere(int SetCar, int& KeyAscii, const QLocale& locale = QLocale());

    // true when str is NOT a number by the locale's rules, after telling the operator so.
    static bool TextIsDouble(const QString& str, const QLocale& locale = QLocale());
    // TextIsDouble of a text box's text, then its whole text selected; false for anything else.
    static bool TextBoxIsDouble(QWidget* tb, const QLocale& locale = QLocale());
    static void SelezioneTesto(QWidget* ctl);

    // Digits, ".", carriage return and backspace pass; anything else gives 0.
    static int SoloNumeri(int KeyAscii);

    // Filters the keys typed into box through VerificaKeyCode and VerificaCarattere with SetCar
    // (shortcuts with Ctrl, Alt or Meta and control keys such as Delete, Tab, Return and Escape
    // pass untouched). The filter belongs to the box.
    static void FiltraTasti(QLineEdit* box, SetCaratteri SetCar);
};

} // namespace toolbox
