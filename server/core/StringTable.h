#pragma once

#include <QString>

namespace opckvrn {

// The text numbered n in the current language: Italian as n, English as n + 10000.
QString Testo(int n);
// The text numbered exactly n (no language offset); empty when there is none.
QString FixedText(int n);

} // namespace opckvrn
