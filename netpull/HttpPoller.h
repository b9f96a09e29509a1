#pragma once

#include "netpull/HttpChannel.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace netpull {

// Asynchronous HTTP GET control with two independent channels, "Read" and "Write". Each channel
// carries at most one transfer: starting a new one cancels the one still pending, so a body is
// only ever delivered for the latest URL of a channel. A completed transfer (HTTP 2xx) raises
// `answered` with the whole body's bytes as they came, an empty body as an empty view; a failure
// (refused, reset, unreachable, non-2xx status, malformed answer) or a cancelled transfer raises
// nothing, and there is no time-out: the host's own time-outs cover both. Host names other than IP
// literals are resolved by Qt's own lookup; devices are addressed by IP. Completions arrive on the
// event loop; the channel is idle when the signal is emitted, so a handler may start the next
// transfer, cancel, or delete the control.
class HttpPoller : public QObject {
    Q_OBJECT

public:
    // The longest answer body a channel takes. The largest a device gives is an array of 32767
    // 4-byte elements: 131068 bytes, about 180 KB in Base64 with its line breaks; a packet of 70
    // simple variables is a few KB. A longer answer fails like a refused transfer: reading stops
    // at the limit and the connection is closed.
    static constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

    explicit HttpPoller(QObject* parent = nullptr);
    ~HttpPoller() override;

    // Start a GET of the URL on channel "Write" / "Read"; always 0. A URL that cannot be
    // requested is dropped (for writes with a warning in the developer log).
    std::int16_t startWrite(const QString& url);
    std::int16_t startRead(const QString& url);

    // Cancels both channels; never fails.
    void cancelAll();
    // Cancel one channel; false means nothing was pending.
    [[nodiscard]] bool cancelRead();
    [[nodiscard]] bool cancelWrite();

    bool isReadPending() const { return read_.isPending(); }
    bool isWritePending() const { return write_.isPending(); }
    // Why the last transfer of the channel raised nothing (see HttpChannel::LastError).
    const QString& readError() const { return read_.lastError(); }
    const QString& writeError() const { return write_.lastError(); }

signals:
    // The view is valid only during the call: a handler copies what it keeps.
    void answered(QByteArrayView body);

private:
    void deliver(std::string&& body);

    HttpChannel read_;
    HttpChannel write_;
};

} // namespace netpull
