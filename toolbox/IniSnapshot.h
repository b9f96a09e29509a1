#pragma once

#include <QString>

#include <string>

namespace toolbox {

// While an IniSnapshot of a file exists, Ini reads of that file come from the copy parsed when
// the snapshot was taken, without asking the disk again: a project load reads ~72,000 keys and
// one look at the disk per key would cost more than the reading itself. Writes through Ini still
// go to the disk at once and are seen by the reads; changes made by other processes are seen
// again once the snapshot ends. Snapshots of the same file nest.
class IniSnapshot {
public:
    explicit IniSnapshot(const QString& file);
    ~IniSnapshot();
    IniSnapshot(const IniSnapshot&) = delete;
    IniSnapshot& operator=(const IniSnapshot&) = delete;

private:
    std::string path_;
};

} // namespace toolbox
