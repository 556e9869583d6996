#pragma once
// Traffic figures of one device or connection: bytes sent and received since
// it was made, and the rates over the last measuring window, as numbers and
// as the readable texts that monitor views show ("1.5 KB/s").
//
// Threads: the byte counters are atomics that any thread adds to (a
// device's read thread, its writers). The rates are worked out when they are
// asked for, by any thread, under the object's own lock: a window closes
// when at least RateWindowMs have passed since the previous one, and every
// caller gets the rates of the last closed window, so several readers (a
// window's timer, a one-second fan-out) do not shorten each other's windows.

#include <neb/nbstring.h>
#include <neb/neb_export.h>

#include <QElapsedTimer>

#include <atomic>
#include <mutex>

class NEB_EXPORT NBDiagnostics
{
public:
    static constexpr int RateWindowMs = 500;

    NBDiagnostics();
    NBDiagnostics(const NBDiagnostics &) = delete;
    NBDiagnostics &operator=(const NBDiagnostics &) = delete;

    void addSent(quint64 bytes) { m_sent.fetch_add(bytes, std::memory_order_relaxed); }
    void addReceived(quint64 bytes) { m_received.fetch_add(bytes, std::memory_order_relaxed); }
    quint64 bytesSent() const { return m_sent.load(std::memory_order_relaxed); }
    quint64 bytesReceived() const { return m_received.load(std::memory_order_relaxed); }

    // Bytes per second over the last closed window; 0 before the first.
    double sendRate();
    double receiveRate();
    // The rates as readable texts: NBString::readableSize of the whole bytes
    // per second, then "/s" ("0 B/s", "1.5 KB/s").
    NBString sendSpeed() { return speedText(sendRate()); }
    NBString receiveSpeed() { return speedText(receiveRate()); }
    static NBString speedText(double bytesPerSecond);

private:
    void closeWindow();

    std::atomic<quint64> m_sent{0};
    std::atomic<quint64> m_received{0};
    std::mutex m_rateMutex;  // guards everything below
    QElapsedTimer m_clock;
    quint64 m_windowSent = 0;
    quint64 m_windowReceived = 0;
    double m_sendRate = 0;
    double m_receiveRate = 0;
};
