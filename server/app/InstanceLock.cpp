#include "server/app/InstanceLock.h"

#include <QFile>

namespace opckvrn {

InstanceLock::InstanceLock(const QString& folder)
    : path_(folder + QStringLiteral("/opckvrn.lock")), lock_(path_) {}

InstanceLock::Result InstanceLock::acquire() {
    if (lock_.tryLock(0)) {
        return Result::Held;
    }
    // Anything but a lock held elsewhere is no other server: permissions, a full disk ...
    return lock_.error() == QLockFile::LockFailedError ? Result::AnotherServer
                                                       : Result::CannotCreate;
}

// QLockFile only tells the kind of failure; doing what it does ourselves tells the cause.
QString InstanceLock::failureCause() const {
    QFile probe(path_);
    if (probe.exists()) {
        return probe.open(QIODevice::ReadOnly) ? QStringLiteral("lock file unusable")
                                               : probe.errorString();
    }
    // NewOnly: a file another process made meanwhile is neither written nor removed.
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return probe.errorString();
    }
    QString cause = QStringLiteral("unknown error");
    if (probe.write("0\n", 2) != 2 || !probe.flush()) {
        cause = probe.errorString();
    }
    probe.close();
    probe.remove();
    return cause;
}

} // namespace opckvrn
