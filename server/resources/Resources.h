#pragma once

#include <QIcon>
#include <QString>

namespace opckvrn {

// An icon of the program's own set by its key ("Apri", "Salva", "verde", ...); a null icon
// when the set has none of that name.
QIcon resourceIcon(const QString& key);

} // namespace opckvrn
