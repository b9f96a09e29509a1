#include "server/app/InstanceLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

namespace opckvrn {

namespace {

QString pidFile(const QString& folder) {
    return folder + QStringLiteral("/opckvrn.pid");
}

} // namespace

InstanceLock::InstanceLock(const QString& folder)
    : path_(folder + QStringLiteral("/opckvrn.lock")), pidPath_(pidFile(folder)), lock_(path_) {}

InstanceLock::~InstanceLock() {
    if (published_) {
        QFile::remove(pidPath_);
    }
}

bool InstanceLock::publishPid() {
    QSaveFile file(pidPath_);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    published_ = file.commit();
    return published_;
}

qint64 InstanceLock::serverPid(const QString& folder) {
    qint64 holder = 0;
    QString host;
    QString application;
    if (!QLockFile(folder + QStringLiteral("/opckvrn.lock"))
             .getLockInfo(&holder, &host, &application)) {
        return 0;
    }
    QFile file(pidFile(folder));
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    bool ok = false;
    const qint64 pid = file.readLine(32).trimmed().toLongLong(&ok);
    // A pid file left by a server that died belongs to no lock holder.
    return ok && pid > 0 && pid == holder ? pid : 0;
}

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
