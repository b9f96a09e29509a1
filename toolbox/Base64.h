#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace toolbox {

// RFC 2045 Base64 with the standard alphabet and "=" padding.

enum class Base64Lines {
    Unbroken, // one line, as the device answers of small arrays
    Crlf76,   // CR LF after every 76 output characters, never at the very end
};

// Appends the encoding of bytes to out; lets a caller reuse one buffer for many answers.
void appendBase64(QByteArray& out, QByteArrayView bytes, Base64Lines lines = Base64Lines::Unbroken);

QByteArray base64Encode(QByteArrayView bytes, Base64Lines lines = Base64Lines::Unbroken);

// Decodes groups of four significant characters. Characters outside the alphabet and "="
// (CR and LF among them) are skipped, as RFC 2045 asks of decoders; a group holding "=" is the
// last one decoded; a trailing group of fewer than four characters is ignored. Never fails:
// the output has at most three bytes for every four input characters.
QByteArray base64Decode(QByteArrayView text);

} // namespace toolbox
