/*
 * Checks keystrokes and whole texts for text boxes. A KeyFilter installed by filterKeys runs each
 * key press through checkKeyCode and then checkCharacter. checkKeyCode records in the shared flag
 * gKeypadDecimal whether the key was the keypad's decimal key. checkCharacter turns that key into
 * the locale's decimal separator and discards characters outside the chosen set. textIsDouble and
 * textBoxIsDouble read a whole text through Variant's regional number reading and tell the
 * operator when it fails.
 */
#include "toolbox/TextValidation.h"

#include "toolbox/MessageBoxes.h"
#include "toolbox/Variant.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace toolbox {

namespace {

// The flag is shared by every filter and by direct callers. Each checkKeyCode call overwrites it,
// so checkCharacter sees the state left by the latest key-down.
bool gKeypadDecimal = false;
constexpr int kBackspace = 8;

bool isAsciiDigit(int c) {
    return c >= '0' && c <= '9';
}

bool inSet(int setCar, int c, const QLocale& locale) {
    // Backspace, code 8, passes in every set.
    if (c == kBackspace) {
        return true;
    }
    const bool alphanumeric =
        isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    switch (setCar) {
    case AlphanumericWithoutSpace:
        return alphanumeric;
    case AlphanumericWithSpace:
        return alphanumeric || c == ' ';
    case RealNumbers: {
        if (isAsciiDigit(c) || c == '+' || c == '-' || c == 'E' || c == 'e') {
            return true;
        }
        const QString separator = TextValidation::decimalSeparator(locale);
        // Only a separator of one character can match a single code.
        return separator.size() == 1 && separator.at(0).unicode() == c;
    }
    default:
        return false;
    }
}

class KeyFilter final : public QObject {
public:
    KeyFilter(QLineEdit* box, CharacterSet set) : QObject(box), set_(set) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // retyping_ lets the replacement event sent below pass without being filtered a second
        // time.
        if (event->type() != QEvent::KeyPress || retyping_) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
            return false;
        }
        const bool keypadDecimal = (key->modifiers() & Qt::KeypadModifier) &&
                                   (key->key() == Qt::Key_Period || key->key() == Qt::Key_Comma);
        // Qt has no code of its own for the keypad decimal key, so a period or comma carrying the
        // keypad modifier stands for it. Every filtered key press sets or clears the flag before
        // its character is checked.
        TextValidation::checkKeyCode(keypadDecimal ? TextValidation::kKeypadDecimal : key->key(),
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
        // 0 discards the key, the same code lets it through, and any other code, the decimal
        // separator, is typed in its place.
        const int result = TextValidation::checkCharacter(set_, code);
        if (result == 0) {
            return true;
        }
        if (result == typed) {
            return false;
        }
        // The substitute character goes out as a new key press sent at once to the box. Example:
        // in a locale whose decimal separator is a comma, the keypad's period types a comma.
        QKeyEvent replacement(QEvent::KeyPress, key->key(), key->modifiers() & ~Qt::KeypadModifier,
                              QString(QChar(result)));
        retyping_ = true;
        QCoreApplication::sendEvent(watched, &replacement);
        retyping_ = false;
        return true;
    }

private:
    CharacterSet set_;
    bool retyping_ = false;
};

} // namespace

void TextValidation::checkKeyCode(int keyCode, int /*Shift*/) {
    gKeypadDecimal = keyCode == kKeypadDecimal;
}

bool TextValidation::keypadDecimalPending() {
    return gKeypadDecimal;
}

QString TextValidation::decimalSeparator(const QLocale& locale) {
    return locale.decimalPoint();
}

int TextValidation::checkCharacter(int setCar, int& keyAscii, const QLocale& locale) {
    // The flag stays set until the next checkKeyCode, so every call made before then is replaced
    // as well.
    if (gKeypadDecimal) {
        const QString separator = decimalSeparator(locale);
        if (!separator.isEmpty()) {
            keyAscii = separator.at(0).unicode();
        }
    }
    if (setCar == AnyCharacter) {
        // AnyCharacter passes every code, but only after the keypad replacement.
        return keyAscii;
    }
    return inSet(setCar, keyAscii, locale) ? keyAscii : 0;
}

bool TextValidation::textIsDouble(const QString& str, const QLocale& locale) {
    // The reading takes the locale's signs and separators, an exponent, or an &H or &O integer. A
    // number too large for a double also fails the reading.
    if (Variant(str).toDouble(locale).has_value()) {
        return false;
    }
    showMessageBox({MessageIcon::Information, QStringLiteral("Attenzione!"),
                    QString::fromUtf8("Il valore digitato non è corretto!\r\n\r\n"
                                      "Esempi corretti:\r\n"
                                      "  123\r\n"
                                      " -123.56\r\n"
                                      "  0.03E-2\r\n")});
    return true;
}

bool TextValidation::textBoxIsDouble(QWidget* tb, const QLocale& locale) {
    auto* box = qobject_cast<QLineEdit*>(tb);
    if (box == nullptr) {
        return false;
    }
    const bool rejected = textIsDouble(box->text(), locale);
    // The text is selected whether it was accepted or rejected.
    selectText(box);
    return rejected;
}

void TextValidation::selectText(QWidget* ctl) {
    if (auto* box = qobject_cast<QLineEdit*>(ctl)) {
        box->setSelection(0, static_cast<int>(box->text().size()));
    }
}

int TextValidation::digitsOnly(int keyAscii) {
    // 13 is carriage return and 8 is backspace. The point is always ".", whatever the locale's
    // separator.
    if (keyAscii == '.' || keyAscii == 13 || keyAscii == 8 || isAsciiDigit(keyAscii)) {
        return keyAscii;
    }
    return 0;
}

void TextValidation::filterKeys(QLineEdit* box, CharacterSet setCar) {
    if (box != nullptr) {
        // The filter's parent is the box, so it is deleted with the box. Each call adds one more
        // filter.
        box->installEventFilter(new KeyFilter(box, setCar));
    }
}

} // namespace toolbox
