#pragma once

#include <QLockFile>
#include <QString>

namespace opckvrn {

// The lock that keeps a second server off one application folder ("opckvrn.lock").
class InstanceLock {
public:
    enum class Result { Held, AnotherServer, CannotCreate };

    explicit InstanceLock(const QString& folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Result acquire();
    // The server writes its pid beside the held lock ("opckvrn.pid"), so that the device
    // commands can tell it to reload; removed with the lock. False when it cannot be written.
    bool publishPid();
    // The pid of the server that holds the lock of `folder`: the lock's pid when the pid file
    // names the same process. 0 when a command, not a server, holds it.
    static qint64 serverPid(const QString& folder);
    // Why the lock file could not be made (after CannotCreate): the system's error text.
    QString failureCause() const;
    const QString& path() const { return path_; }

private:
    QString path_;
    QString pidPath_;
    QLockFile lock_;
    bool published_ = false;
};

} // namespace opckvrn
