#include "toolbox/IniSnapshot.h"

#include "toolbox/IniCache.h"

namespace toolbox {

IniSnapshot::IniSnapshot(const QString& file) : path_(IniCache::PathKey(file)) {
    IniCache::Instance().Pin(path_);
}

IniSnapshot::~IniSnapshot() {
    IniCache::Instance().Unpin(path_);
}

} // namespace toolbox
