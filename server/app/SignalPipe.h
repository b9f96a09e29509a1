#pragma once

#include <QObject>

#include <initializer_list>
#include <memory>

class QSocketNotifier;

namespace opckvrn {

// Brings process signals to the event loop: the handler only writes the signal's number into a
// socket pair, whose other end the loop reads. One per process.
class SignalPipe : public QObject {
    Q_OBJECT
public:
    SignalPipe();
    ~SignalPipe() override;

    // Catches the given signals from now on; false when the socket pair cannot be made.
    bool open(std::initializer_list<int> numbers);

signals:
    void received(int number);

private:
    void readOne();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace opckvrn
