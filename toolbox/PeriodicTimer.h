#pragma once

#include <QObject>
#include <QTimer>

namespace toolbox {

// A periodic timer in milliseconds without a window: Timer() arrives on the event loop of the
// thread that owns the object. Setting a property to the value it has changes nothing.
class PeriodicTimer : public QObject {
    Q_OBJECT

public:
    explicit PeriodicTimer(QObject* parent = nullptr);
    ~PeriodicTimer() override;

    int interval() const { return interval_; }
    // A running timer is re-armed with the new period.
    void setInterval(int milliseconds);

    bool enabled() const { return timer_.isActive(); }
    // A period the event loop refuses (a negative one) leaves the timer disabled, silently.
    void setEnabled(bool enabled);

    // How many times the timer has been armed or re-armed: one per effective change.
    int armCount() const { return armCount_; }

signals:
    void timer();

private:
    QTimer timer_;
    int interval_ = 1;
    int armCount_ = 0;
};

} // namespace toolbox
