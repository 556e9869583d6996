#pragma once
// What every device simulator at the far end of a serial line (one end of a
// PtyPair) shares: the line (NBSerial, threaded read), a bounded input
// buffer, the log of every frame received and sent with the steady time it
// was complete, each frame printed as a line ("<name> rx d0 c0 ...") unless
// printing is switched off, and the waits tests use on that log.
//
// A simulator derives from it and parses its input in handleInput(), on the
// line's read thread, taking whole frames off the front of the buffer and
// answering with send().
//
// Threads: the read thread calls handleInput() with m_mutex not held; the
// derived class guards its own model. The log has its own lock, never held
// while writing to the line. Ownership: the simulator owns its line;
// close() (and the destructor of the derived class, which must call it)
// stops the read thread before anything goes.

#include "framelog.h"
#include "testwait.h"
#include <neb/nbserial.h>

#include <QByteArray>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <memory>

class LineSimulator
{
public:
    using Frame = FrameLog::Frame;

    // Bytes from their values.
    static QByteArray bytesOf(std::initializer_list<int> values)
    {
        QByteArray out;
        for (int v : values)
            out.append(char(quint8(v)));
        return out;
    }

    explicit LineSimulator(const char *name)
        : m_name(name)
    {}
    virtual ~LineSimulator() = default;
    LineSimulator(const LineSimulator &) = delete;
    LineSimulator &operator=(const LineSimulator &) = delete;

    // Opens the line at the speed given and starts answering.
    bool open(const QString &path, int baud = 115200, QString *error = nullptr)
    {
        close();
        m_line = std::make_unique<NBSerial>(path);
        m_line->NBObject::setProperty(QStringLiteral("inSpeed"), baud);
        m_line->NBObject::setProperty(QStringLiteral("outSpeed"), baud);
        if (!m_line->open()) {
            if (error)
                *error = m_line->errorString();
            m_line.reset();
            return false;
        }
        m_input.clear();
        m_line->connectEvent(QStringLiteral("dataReceived"),
                             [this](const QByteArray &bytes) { received(bytes); });
        m_line->startThreadedRead();
        return true;
    }
    void close()
    {
        if (!m_line)
            return;
        m_line->close();
        m_line.reset();
    }
    bool isOpen() const { return bool(m_line); }

    // Every frame as a line on standard output (on by default; benchmarks
    // that send thousands switch it off).
    void setPrinting(bool on) { m_printing = on; }

    // Writes bytes nobody asked for (logged as sent).
    bool sendUnasked(const QByteArray &bytes) { return send(bytes); }

    QVector<Frame> log() const { return m_log.all(); }
    // The frames received (or sent), in order.
    QVector<QByteArray> frames(bool received = true) const { return m_log.frames(received); }
    int receivedCount() const { return m_log.receivedCount(); }
    void clearLog() { m_log.clear(); }
    // Waits until the frame has been received (or sent); false on time-out.
    bool waitForFrame(const QByteArray &frame, int timeoutMs, bool received = true) const
    {
        return waitUntil([&] { return frames(received).contains(frame); }, timeoutMs);
    }
    bool waitForCount(int n, int timeoutMs) const
    {
        return waitUntil([&] { return receivedCount() >= n; }, timeoutMs);
    }

protected:
    static constexpr int MaxInput = 4096;

    // Parse m_input: take whole frames off its front, call logReceived()
    // for each and answer with send().
    virtual void handleInput() = 0;

    void logReceived(const QByteArray &frame)
    {
        print("rx", frame);
        m_log.add({steadyNs(), true, frame});
    }
    bool send(const QByteArray &bytes)
    {
        if (!m_line || bytes.isEmpty())
            return false;
        const bool ok = m_line->write(bytes) == bytes.size();
        print("tx", bytes);
        m_log.add({steadyNs(), false, bytes});
        return ok;
    }

    QByteArray m_input;  // read thread only

private:
    void received(const QByteArray &bytes)
    {
        m_input += bytes;
        if (m_input.size() > MaxInput)
            m_input.remove(0, m_input.size() - MaxInput);
        handleInput();
    }
    void print(const char *direction, const QByteArray &frame) const
    {
        if (!m_printing)
            return;
        std::printf("%s %s %s\n", m_name, direction, frame.toHex(' ').constData());
        std::fflush(stdout);
    }

    const char *m_name;
    std::atomic<bool> m_printing{true};
    FrameLog m_log;
    std::unique_ptr<NBSerial> m_line;
};
