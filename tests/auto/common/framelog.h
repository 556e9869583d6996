#pragma once
// What a device simulator received and sent, in order, each frame with the
// steady time (steadyNs) it was logged at. Bounded: past a million frames
// the rest is counted but not kept. Safe between the simulator's read
// thread and the test's.

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QVector>

class FrameLog
{
public:
    struct Frame
    {
        qint64 timeNs = 0;
        bool received = true;  // false: the simulator sent it
        QByteArray bytes;
    };

    void add(const Frame &frame)
    {
        QMutexLocker lock(&m_mutex);
        if (m_frames.size() < MaxFrames)
            m_frames.append(frame);
        if (frame.received)
            ++m_receivedCount;
    }
    QVector<Frame> all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_frames;
    }
    // The frames received (or sent), in order.
    QVector<QByteArray> frames(bool received = true) const
    {
        QMutexLocker lock(&m_mutex);
        QVector<QByteArray> out;
        for (const Frame &f : m_frames)
            if (f.received == received)
                out.append(f.bytes);
        return out;
    }
    int receivedCount() const
    {
        QMutexLocker lock(&m_mutex);
        return m_receivedCount;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_frames.clear();
        m_receivedCount = 0;
    }

private:
    static constexpr int MaxFrames = 1 << 20;

    mutable QMutex m_mutex;
    QVector<Frame> m_frames;
    int m_receivedCount = 0;
};
