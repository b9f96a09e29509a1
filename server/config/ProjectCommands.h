#pragma once

namespace opckvrn {

// The project commands of the main window, with the file choice through the operator.
void newConfiguration();
void openConfiguration();
void saveConfiguration();
void saveConfigurationAs();
// entry 0 to 3 of the recent-projects list.
void openRecentProject(int entry);
// The service's reload request: the current project file is read again as at start-up, and
// the engine restarts on it. False when the file was refused and the running project kept.
bool reloadProject();
// After a change to the tags: saves the current project and loads it again, so that the toolkit
// and the engine see the change. When the save fails nothing is reloaded: the change stays in
// memory rather than being replaced by the old file. True when saved and reloaded; false, and
// nothing done, while a project save or load is already running.
bool saveAndReload();

} // namespace opckvrn
