#pragma once

#include "server/core/View.h"

#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <functional>

namespace opckvrn {

class ServerState;

// Marks a project save or load for as long as it lives (ServerState::projectFileWork) and keeps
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
void readParameters(const QString& path);
// Enables or disables the main menus and the variable tree.
void enableMenus(bool abilita);

// Saves the tags to a project file. The new file replaces the old one only once it is
// complete, so a failure half-way leaves the previous project intact. True when written.
bool saveProjectFile(int tagCount, const QString& path);
// Loads a project ("*****" = the last one); path becomes the path actually used. True when
// the file became the current project. A file that is no project (unreadable, too large, no tag
// count) is refused before anything is removed, so the running project stays.
bool loadProjectFile(QString& path);

// Lets a test make the writing of a saved project fail part way (nullptr: the real write).
void setProjectWriteForTesting(std::function<ssize_t(int, const void*, std::size_t)> write);

} // namespace opckvrn
