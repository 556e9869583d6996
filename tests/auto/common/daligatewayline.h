#pragma once
// The commissioning side's end of a DALI line for tests and benchmarks: a
// serial port that serves a DALIRS485Driver as the designer's device
// connection serves it. "writeRequest" writes the frame (after dropping
// whatever arrived unasked since the last exchange); "readRequest" reads
// what the gateway sends within the answer window, ending at the seventh
// byte (EndAtFrame) or waiting the whole window out (WholeWindow, the way
// the designer's device connection reads).
//
// Threads: both events run on the driver's calling thread (the test's, or
// the commissioning logic's scan thread), one exchange at a time under the
// driver's lock, so the line is never used by two threads at once. The
// settings and counters are atomics. Ownership: the line is this object's;
// close() (and the destructor) first takes the events off the driver, which
// must still exist then.

#include <Dali/dalirs485driver.h>
#include <neb/nbserial.h>

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <memory>

class DaliGatewayLine
{
public:
    enum ReadMode { EndAtFrame, WholeWindow };

    DaliGatewayLine() = default;
    ~DaliGatewayLine() { close(); }
    DaliGatewayLine(const DaliGatewayLine &) = delete;
    DaliGatewayLine &operator=(const DaliGatewayLine &) = delete;

    // Opens the line and serves the driver's events.
    bool open(const QString &path, DALIRS485Driver *driver, QString *error = nullptr)
    {
        close();
        m_line = std::make_unique<NBSerial>(path);
        if (!m_line->open()) {
            if (error)
                *error = m_line->errorString();
            m_line.reset();
            return false;
        }
        m_driver = driver;
        m_writeConnection =
            driver->connectEvent(QStringLiteral("writeRequest"), [this](const QByteArray &frame) { write(frame); });
        m_readConnection =
            driver->connectEvent(QStringLiteral("readRequest"), [this](NBByteArray *answer) { read(answer); });
        return m_writeConnection && m_readConnection;
    }
    void close()
    {
        if (m_driver) {
            NBObject::disconnectEvent(m_writeConnection);
            NBObject::disconnectEvent(m_readConnection);
            m_driver = nullptr;
        }
        if (m_line) {
            m_line->close();
            m_line.reset();
        }
    }

    std::atomic<int> answerWindowMs{150};
    std::atomic<ReadMode> readMode{EndAtFrame};

    int writes() const { return m_writes; }
    int reads() const { return m_reads; }

private:
    void write(const QByteArray &frame)
    {
        if (!m_line)
            return;
        // An answer that came too late, or a frame sent unasked, must not
        // pass for the answer of the next query.
        while (!m_line->read(4096, 0).isEmpty()) {
        }
        m_line->write(frame);
        ++m_writes;
    }

    void read(NBByteArray *answer)
    {
        ++m_reads;
        if (!m_line || !answer)
            return;
        const int window = answerWindowMs;
        const bool whole = readMode == WholeWindow;
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const qint64 left = window - clock.elapsed();
            if (left <= 0)
                break;
            const int want = whole ? 4096 : DALIRS485Driver::FrameSize - answer->size();
            answer->append(m_line->read(want, int(left)));
            if (!whole && answer->size() >= DALIRS485Driver::FrameSize)
                break;
        }
    }

    std::unique_ptr<NBSerial> m_line;
    DALIRS485Driver *m_driver = nullptr;
    quint64 m_writeConnection = 0;
    quint64 m_readConnection = 0;
    std::atomic<int> m_writes{0};
    std::atomic<int> m_reads{0};
};
