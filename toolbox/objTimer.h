#pragma once

#include <QObject>
#include <QTimer>

namespace toolbox {

// A periodic timer in milliseconds without a window: Timer() arrives on the event loop of the
// thread that owns the object. Setting a property to the value it has changes nothing.
class objTimer : public QObject {
    Q_OBJECT

public:
    explicit objTimer(QObject* parent = nullptr);
    ~objTimer() override;

    int Interval() const { return interval_; }
    // A running timer is re-armed with the new period.
    void SetInterval(int milliseconds);

    bool Enabled() const { return timer_.isActive(); }
    // A period the event loop refuses (a negative one) leaves the timer disabled, silently.
    void SetEnabled(bool enabled);

    // How many times the timer has been armed or re-armed: one per effective change.
    int ArmCount() const { return armCount_; }

signals:
    void Timer();

private:
    QTimer timer_;
    int interval_ = 1;
    int armCount_ = 0;
};

} // namespace toolbox
