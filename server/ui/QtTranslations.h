#pragma once

namespace opckvrn {

// Qt's own texts (standard buttons, the file and input dialogs) in the interface's language:
// Italian from Qt's translation catalogue, English as Qt is built. Every open window takes the
// change at once. False when the Italian catalogue cannot be loaded (Qt's texts stay English).
bool applyQtTranslations(bool italian);

} // namespace opckvrn
