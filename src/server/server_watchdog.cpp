/*
 * Times the gaps between beats of a timer on the main thread and has a second thread find out what
 * filled a gap that grew too long. beat() stamps m_lastBeatNs and counts long gaps in m_holds,
 * eventFilter() notes the event being delivered, and watch() reads these atomics, collects names
 * through whatHolds() and passes line() to the report function. The thread exists from
 * construction on but sleeps until start(); stop() ends and joins it, after which start() does
 * nothing.
 */
#include "server_watchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>

#include <chrono>

#include <pthread.h>

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Kinds of what one looks at: several in one hold are joined.
constexpr int MaxSeen = 3;

}  // namespace

ServerWatchdog::ServerWatchdog(Report report, int heldMs)
    : m_report(std::move(report))
    , m_heldMs(heldMs)
    , m_mainTask(TQTaskMark::slot())
{
    m_beat.setTimerType(Qt::PreciseTimer);
    m_beat.setInterval(BeatMs);
    connect(&m_beat, &QTimer::timeout, this, &ServerWatchdog::beat);
    m_watcher = std::thread([this] { watch(); });
}

void ServerWatchdog::start()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_started || m_stopping)
            return;
        m_started = true;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    m_beat.start();
    m_wake.notify_all();
}

ServerWatchdog::~ServerWatchdog()
{
    stop();
}

void ServerWatchdog::stop()
{
    m_beat.stop();
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joining waits out a report that is under way. A second stop, as from the destructor, finds
    // nothing to join.
    if (m_watcher.joinable())
        m_watcher.join();
}

QString ServerWatchdog::line(qint64 heldMs, const QString &heldBy)
{
    const QString what = heldBy.isEmpty() ? QStringLiteral("what ended before the watchdog looked") : heldBy;
    return QStringLiteral("[ServerWatchdog] Warning: main thread held %1 ms by %2").arg(heldMs).arg(what);
}

void ServerWatchdog::beat()
{
    // The hold ends here: the time since the beat before, less its period.
    const qint64 now = steadyNs();
    const qint64 before = m_lastBeatNs.exchange(now);
    // Beats 1427 ms apart give 1402 ms away, which counts against a limit of 100; beats 125 ms
    // apart give exactly 100 and do not.
    const qint64 awayMs = (now - before) / 1000000 - BeatMs;
    if (before != 0 && awayMs > m_heldMs) {
        // Stored before the count goes up, so that the watcher, on seeing a new count, finds a
        // duration at least as new.
        m_lastHoldMs.store(awayMs);
        m_holds.fetch_add(1);
    }
}

bool ServerWatchdog::eventFilter(QObject *watched, QEvent *event)
{
    // Only what the event loop itself hands out: events sent on the spot
    // from inside a task (a widget told of a change) would hide the task.
    switch (event->type()) {
    case QEvent::Timer:
    case QEvent::MetaCall:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::DeferredDelete:
        // The beat's own timer events are left out, or they would overwrite the last real event
        // every 25 ms.
        if (watched != &m_beat) {
            m_eventClass.store(watched->metaObject()->className(), std::memory_order_relaxed);
            m_eventType.store(int(event->type()), std::memory_order_relaxed);
        }
        break;
    default:
        break;
    }
    return false;
}

QString ServerWatchdog::whatHolds() const
{
    const char *task = m_mainTask->load(std::memory_order_acquire);
    const char *receiver = m_eventClass.load(std::memory_order_relaxed);
    QString event;
    if (receiver) {
        const QString name = QString::fromLatin1(receiver);
        switch (m_eventType.load(std::memory_order_relaxed)) {
        case QEvent::Timer:
            event = QStringLiteral("a timer of %1").arg(name);
            break;
        case QEvent::MetaCall:
            event = QStringLiteral("a queued call to %1").arg(name);
            break;
        case QEvent::DeferredDelete:
            event = QStringLiteral("the deletion of a %1").arg(name);
            break;
        default:
            event = QStringLiteral("a socket notice to %1").arg(name);
            break;
        }
    }
    if (!task)
        return event;
    const QString marked = QString::fromUtf8(task);
    return event.isEmpty() ? marked : QStringLiteral("%1 (%2)").arg(marked, event);
}

void ServerWatchdog::watch()
{
    ::pthread_setname_np(::pthread_self(), "ServerWatchdog");
    std::unique_lock<std::mutex> lock(m_lock);
    // Asleep until started: a core that never runs costs nothing.
    m_wake.wait(lock, [this] { return m_started || m_stopping; });
    int reported = 0;
    QStringList heldBy;
    while (!m_stopping) {
        const int holds = m_holds.load();
        if (holds != reported) {
            reported = holds;
            const QString text = line(m_lastHoldMs.load(), heldBy.join(QStringLiteral("; then ")));
            heldBy.clear();
            // The report runs without m_lock, so that start() and stop() can take the lock however
            // long it lasts.
            lock.unlock();
            m_report(text);
            lock.lock();
            continue;
        }
        const qint64 beat = m_lastBeatNs.load();
        if (beat == 0) {
            m_wake.wait_for(lock, std::chrono::milliseconds(BeatMs));
            continue;
        }
        // With the default limit this is 125 ms after the last beat. The qint64 keeps limits above
        // some 2 seconds from overflowing an int.
        const qint64 due = beat + qint64(BeatMs + m_heldMs) * 1000000;
        const qint64 now = steadyNs();
        if (now < due) {
            // beat() does not wake this thread: it sleeps to the old due time, then works out a
            // new one from the latest beat.
            m_wake.wait_for(lock, std::chrono::nanoseconds(due - now));
            continue;
        }
        // Overdue: what holds the thread, looked at again every beat period
        // while it lasts.
        const QString what = whatHolds();
        if (!what.isEmpty() && !heldBy.contains(what) && heldBy.size() < MaxSeen)
            heldBy << what;
        m_wake.wait_for(lock, std::chrono::milliseconds(BeatMs));
    }
}
