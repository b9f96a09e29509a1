/*
 * Pins the file in IniCache under its pathKey while the object lives and unpins it on destruction.
 */
#include "toolbox/IniSnapshot.h"

#include "toolbox/IniCache.h"

namespace toolbox {

IniSnapshot::IniSnapshot(const QString& file) : path_(IniCache::pathKey(file)) {
    IniCache::instance().pin(path_);
}

IniSnapshot::~IniSnapshot() {
    IniCache::instance().unpin(path_);
}

} // namespace toolbox
