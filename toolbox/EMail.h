#pragma once

#include <QString>

namespace toolbox {

// Opens a web address or a new mail with the desktop's handlers; the outcome is not reported.
class EMail {
public:
    static void gotoWeb(const QString& Web);
    // Opens "mailto:" followed by the address.
    static void sendEmail(const QString& EMail);
};

} // namespace toolbox
