/*
 * Keeps text-box input within a chosen character set and checks typed numbers. FiltraTasti
 * installs a KeyFilter on a line edit. For each key press the filter first calls VerificaKeyCode,
 * which records in one file-wide flag whether the key was the keypad's decimal key. It then calls
 * VerificaCarattere, which reads that flag to swap the character for the locale's decimal
 * separator and tests the result against the set. Because the flag is shared, every filtered box
 * and any direct caller of VerificaCarattere see the last key recorded by any of them.
 */
#include "toolbox/VerificaTesto.h"

#include "toolbox/MessageBoxes.h"
#include "toolbox/Variant.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace toolbox {

namespace {

// Stays set until the next VerificaKeyCode call, so a VerificaCarattere call made without one
// reuses the previous key's state.
bool gKeypadDecimal = false;
constexpr int kBackspace = 8;

bool IsAsciiDigit(int c) {
    return c >= '0' && c <= '9';
}

// Backspace (8) passes for every set; NumeriReali admits the separator only when the locale gives
// it as exactly one character.
bool InSet(int SetCar, int c, const QLocale& locale) {
    if (c == kBackspace) {
        return true;
    }
    const bool alphanumeric =
        IsAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    switch (SetCar) {
    case AlfanumericiSenzaSpazio:
        return alphanumeric;
    case AlfanumericiConSpazio:
        return alphanumeric || c == ' ';
    case NumeriReali: {
        if (IsAsciiDigit(c) || c == '+' || c == '-' || c == 'E' || c == 'e') {
            return true;
        }
        const QString separator = VerificaTesto::SeparatoreDecimale(locale);
        return separator.size() == 1 && separator.at(0).unicode() == c;
    }
    default:
        return false;
    }
}

class KeyFilter final : public QObject {
public:
    KeyFilter(QLineEdit* box, SetCaratteri set) : QObject(box), set_(set) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // retyping_ lets the replacement event sent below reach the box unfiltered; without it the
        // filter would check its own replacement a second time.
        if (event->type() != QEvent::KeyPress || retyping_) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            return false;
        }
        // The keypad's decimal key arrives as period or comma depending on the keyboard layout;
        // both are reported as kKeypadDecimal.
        const bool keypadDecimal = (key->modifiers() & Qt::KeypadModifier) &&
                                   (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma);
        VerificaTesto::VerificaKeyCode(keypadDecimal ? VerificaTesto::kKeypadDecimal : key->key(),
                                       0);
        const QString text = key->text();
        if (text.size() != 1) {
            return false; // navigation and editing keys carry no character
        }
        const int typed = text.at(0).unicode();
        if (typed != kBackspace && (typed < 0x20 || typed == 0x7f)) {
            // Delete, Tab, Return, Escape: they edit, move the focus or reach the dialog.
            return false;
        }
        int code = typed;
        const int result = VerificaTesto::VerificaCarattere(set_, code);
        // Returning true consumes the key, so a rejected character never reaches the box.
        if (result == 0) {
            return true;
        }
        if (result == typed) {
            return false;
        }
        // Reached only when VerificaCarattere changed the character, i.e. for the keypad decimal
        // key, e.g. "." becoming "," under an Italian locale; the keypad modifier is dropped and
        // the original event is consumed.
        QKeyEvent replacement(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::KeypadModifier,
                              QString(QChar(result)));
        retyping_ = true;
        QCoreApplication::sendEvent(watched, &replacement);
        retyping_ = false;
        return true;
    }

private:
    SetCaratteri set_;
    bool retyping_ = false;
};

} // namespace

void VerificaTesto::VerificaKeyCode(int KeyCode, int /*Shift*/) {
    gKeypadDecimal = KeyCode == kKeypadDecimal;
}

bool VerificaTesto::KeypadDecimalPending() {
    return gKeypadDecimal;
}

QString VerificaTesto::SeparatoreDecimale(const QLocale& locale) {
    return locale.decimalPoint();
}

int VerificaTesto::VerificaCarattere(int SetCar, int& KeyAscii, const QLocale& locale) {
    // With an empty separator KeyAscii is left as typed.
    if (gKeypadDecimal) {
        const QString separator = SeparatoreDecimale(locale);
        if (!separator.isEmpty()) {
            KeyAscii = separator.at(0).unicode();
        }
    }
    if (SetCar == TuttiCaratteri) {
        return KeyAscii;
    }
    return InSet(SetCar, KeyAscii, locale) ? KeyAscii : 0;
}

bool VerificaTesto::TextIsDouble(const QString& str, const QLocale& locale) {
    // The result is the inverse of the name: a text that converts gives false and shows no
    // message.
    if (Variant(str).toDouble(locale).has_value()) {
        return false;
    }
    ShowMessageBox({MessageIcon::Information, QStringLiteral("Attenzione!"),
                    QString::fromUtf8("Il valore digitato non è corretto!\r\n\r\n"
                                      "Esempi corretti:\r\n"
                                      "  123\r\n"
                                      " -123.56\r\n"
                                      "  0.03E-2\r\n")});
    return true;
}

bool VerificaTesto::TextBoxIsDouble(QWidget* tb, const QLocale& locale) {
    auto* box = qobject_cast<QLineEdit*>(tb);
    if (box == nullptr) {
        return false;
    }
    const bool rejected = TextIsDouble(box->text(), locale);
    // The selection follows whether or not the text was accepted, so the operator can retype it at
    // once.
    SelezioneTesto(box);
    return rejected;
}

void VerificaTesto::SelezioneTesto(QWidget* ctl) {
    if (auto* box = qobject_cast<QLineEdit*>(ctl)) {
        box->setSelection(0, static_cast<int>(box->text().size()));
    }
}

int VerificaTesto::SoloNumeri(int KeyAscii) {
    if (KeyAscii == '.' || KeyAscii == 13 || KeyAscii == 8 || IsAsciiDigit(KeyAscii)) {
        return KeyAscii;
    }
    return 0;
}

void VerificaTesto::FiltraTasti(QLineEdit* box, SetCaratteri SetCar) {
    if (box != nullptr) {
        // Parented to the box, the filter is deleted with it; each call adds one more filter.
        box->installEventFilter(new KeyFilter(box, SetCar));
    }
}

} // namespace toolbox
