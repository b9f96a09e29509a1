#pragma once

// A clock that tests move by hand, and the local time zone pinned for one test.
#include "toolbox/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>

#include <ctime>

class ManualClock final : public toolbox::Clock {
public:
    qint64 nowMSecs() const override { return now; }
    // Local wall-clock text "yyyy-MM-dd HH:mm:ss.zzz" in the zone in force.
    void setLocal(const char* text) {
        now = QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss.zzz")
                  .toMSecsSinceEpoch();
    }
    void advance(qint64 milliseconds) { now += milliseconds; }

    qint64 now = 0;
};

class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char* zone)
        : previous_(qgetenv("TZ")), hadPrevious_(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedTimeZone() {
        if (hadPrevious_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
        tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    QByteArray previous_;
    bool hadPrevious_;
};
