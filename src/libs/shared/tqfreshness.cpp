/*
 * Makes, carries and judges the stamps that tell a new packet from a recorded one. A sender takes
 * a stamp from next() and appends it with write(); the receiver gets it back with read() and
 * passes it to check(), which judges and remembers in one step under the guard's mutex. The table,
 * the window and the clock share that mutex.
 */
#include "tqfreshness.h"

#include <QDateTime>
#include <QMutexLocker>

#include <algorithm>

void TQFreshStamp::write(NBBinaryStream<> &out) const
{
    out << counter << clockMs;
}

bool TQFreshStamp::read(NBBinaryStream<> &in, TQFreshStamp *stamp)
{
    if (in.hasError() || in.remaining() < Size)
        return false;
    in >> stamp->counter >> stamp->clockMs;
    return !in.hasError();
}

TQFreshStamp TQStampSource::next()
{
    TQFreshStamp s;
    // The atomic increment gives concurrent callers different counters; the first is 1.
    s.counter = ++m_counter;
    s.clockMs = now();
    return s;
}

qint64 TQStampSource::now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

TQReplayGuard::TQReplayGuard(int windowMs, int capacity)
    : m_windowMs(windowMs)
    , m_capacity(qMax(1, capacity))
    , m_clock(&TQStampSource::now)
{}

void TQReplayGuard::setWindow(int ms)
{
    QMutexLocker lock(&m_mutex);
    m_windowMs = ms;
}

int TQReplayGuard::window() const
{
    QMutexLocker lock(&m_mutex);
    return m_windowMs;
}

void TQReplayGuard::setClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&m_mutex);
    // An empty function falls back to the wall clock, since calling it would throw. The clock runs
    // with the mutex held, so it must not call back into this guard.
    m_clock = clock ? std::move(clock) : std::function<qint64()>(&TQStampSource::now);
}

TQReplayGuard::Verdict TQReplayGuard::check(quint64 sender, const TQFreshStamp &stamp)
{
    QMutexLocker lock(&m_mutex);
    // A counter taken already says the packet was seen, whatever its clock.
    const auto it = m_senders.find(sender);
    // After counter 7, both 7 and 5 are refused, while 8 goes on to the clock test.
    if (it != m_senders.end() && stamp.counter <= it->counter)
        return Replayed;
    // A clock ahead of ours is no sign of a recording; one behind by more
    // than the window is.
    if (stamp.clockMs < m_clock() - m_windowMs)
        return Stale;
    // Reached only by stamps that passed both tests, so a stale one leaves the table as it was.
    if (it != m_senders.end()) {
        it->counter = stamp.counter;
        it->heard = ++m_heard;
        return Fresh;
    }
    if (m_senders.size() >= m_capacity) {
        // The capacity is at least 1, so a full table has an entry to find. The scan is linear but
        // runs only for an unknown sender.
        const auto oldest =
            std::min_element(m_senders.begin(), m_senders.end(),
                             [](const Entry &a, const Entry &b) { return a.heard < b.heard; });
        m_senders.erase(oldest);
    }
    m_senders.insert(sender, Entry{stamp.counter, ++m_heard});
    return Fresh;
}

QString TQReplayGuard::describe(Verdict verdict, const TQFreshStamp &stamp) const
{
    switch (verdict) {
    case Fresh:
        return QStringLiteral("fresh");
    case Replayed:
        return QStringLiteral("its counter %1 was taken already").arg(stamp.counter);
    case Stale: {
        // Takes the mutex itself and must not be called with it held, as QMutex is not recursive
        // here.
        QMutexLocker lock(&m_mutex);
        // In doubles: a forged clock may lie anywhere.
        return QStringLiteral("its stamp is %1 s behind this clock, beyond the window of %2 s")
            .arg((double(m_clock()) - double(stamp.clockMs)) / 1000.0, 0, 'f', 1)
            .arg(m_windowMs / 1000.0, 0, 'f', 1);
    }
    }
    return QString();
}
