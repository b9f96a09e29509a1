#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <sys/types.h>

namespace opckvrn {

// After every project load or save: current project, recent list, timing settings.
void LeggiParametri(const QString& percorso);
// Enables or disables the main menus and the variable tree.
void AbilitaMenu(bool abilita);

// Saves the tags to a project file. The new file replaces the old one only once it is
// complete, so a failure half-way leaves the previous project intact.
void ScriviSetup(int numero, const QString& percorso);
// Loads a project ("*****" = the last one); percorso becomes the path actually used.
void LeggiSetup(QString& percorso);

// Lets a test make the writing of a saved project fail part way (nullptr: the real write).
void setProjectWriteForTesting(std::function<ssize_t(int, const void*, std::size_t)> write);

} // namespace opckvrn
