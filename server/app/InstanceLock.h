#pragma once

#include <QLockFile>
#include <QString>

namespace opckvrn {

// The lock that keeps a second server off one application folder ("opckvrn.lock").
class InstanceLock {
public:
    enum class Result { Held, AnotherServer, CannotCreate };

    explicit InstanceLock(const QString& folder);

    Result acquire();
    // Why the lock file could not be made (after CannotCreate): the system's error text.
    QString failureCause() const;
    const QString& path() const { return path_; }

private:
    QString path_;
    QLockFile lock_;
};

} // namespace opckvrn
