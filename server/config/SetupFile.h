#pragma once

#include "server/core/View.h"

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace opckvrn {

class ServerState;

// Marks a project save or load for as long as it lives (ServerState::ProjectFileWork) and keeps
// the operator's input away from the windows meanwhile.
class ProjectFileScope {
public:
    ProjectFileScope();
    ~ProjectFileScope();
    ProjectFileScope(const ProjectFileScope&) = delete;
    ProjectFileScope& operator=(const ProjectFileScope&) = delete;

private:
    ServerState& state_;
    UserInputBlock input_;
};

// After every project load or save: current project, recent list, timing settings.
void LeggiParametri(const QString& percorso);
// Enables or disables the main menus and the variable tree.
void AbilitaMenu(bool abilita);

// Saves the tags to a project file. The new file replaces the old one only once it is
// complete, so a failure half-way leaves the previous project intact. True when written.
bool ScriviSetup(int tagCount, const QString& percorso);
// Loads a project ("*****" = the last one); percorso becomes the path actually used. True when
// the file became the current project. A file that is no project (unreadable, too large, no tag
// count) is refused before anything is removed, so the running project stays.
bool LeggiSetup(QString& percorso);

// Lets a test make the writing of a saved project fail part way (nullptr: the real write).
void setProjectWriteForTesting(std::function<ssize_t(int, const void*, std::size_t)> write);

} // namespace opckvrn
