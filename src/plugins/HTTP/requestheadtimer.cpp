/*
 * Keeps the connections that still owe a request head in a list and shuts down those that
 * overstay. Library callbacks add a record at the back of the list with a fresh deadline, or take
 * it out; run(), on its own thread, removes expired records from the front and sleeps until the
 * next one is due. The two sides share the list, the records' state and the counters under one
 * mutex. Closures are logged in batches, so a flood of idle connections does not flood the log.
 */
#include "requestheadtimer.h"

#include <QDebug>

#include <chrono>

#include <sys/socket.h>

namespace {

constexpr qint64 LogIntervalMs = 10000;

}  // namespace

// Reached from the library's socket context and, while waiting is true, also from m_waiting.
struct RequestHeadTimer::Record
{
    RequestHeadTimer *timer = nullptr;
    MHD_socket socket = MHD_INVALID_SOCKET;
    qint64 deadlineMs = 0;
    bool waiting = false;
    // Once set, requestEnded() does not queue the record again, so one connection is not shut down
    // and counted twice.
    bool shutDown = false;
    std::list<Record *>::iterator position;
};

RequestHeadTimer::~RequestHeadTimer()
{
    stop();
}

qint64 RequestHeadTimer::nowMs()
{
    // A steady clock, so that setting the system time neither expires connections early nor keeps
    // them longer.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RequestHeadTimer::start(int timeoutMs)
{
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timeoutMs = qMax(1, timeoutMs);
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void RequestHeadTimer::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    // The mutex is free by now: run() must take it again to wake, see m_running false and return,
    // or the join would not end.
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int RequestHeadTimer::closedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

RequestHeadTimer::Record *RequestHeadTimer::recordOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Record *>(info->socket_context) : nullptr;
}

void RequestHeadTimer::notify(void *cls, MHD_Connection *connection, void **socketContext,
                              MHD_ConnectionNotificationCode code)
{
    auto *timer = static_cast<RequestHeadTimer *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo *info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        auto *record = new Record;
        record->timer = timer;
        record->socket = info ? info->connect_fd : MHD_INVALID_SOCKET;
        *socketContext = record;
        std::lock_guard<std::mutex> lock(timer->m_mutex);
        timer->waitLocked(record);
        return;
    }
    auto *record = static_cast<Record *>(*socketContext);
    if (!record)
        return;
    {
        // The socket is still open here; once the record is gone, the
        // timer's thread does not look at it again.
        std::lock_guard<std::mutex> lock(timer->m_mutex);
        timer->unwaitLocked(record);
    }
    delete record;
    *socketContext = nullptr;
}

void RequestHeadTimer::headArrived(MHD_Connection *connection)
{
    Record *record = recordOf(connection);
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(record->timer->m_mutex);
    record->timer->unwaitLocked(record);
}

void RequestHeadTimer::requestEnded(MHD_Connection *connection)
{
    Record *record = recordOf(connection);
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(record->timer->m_mutex);
    if (!record->shutDown)
        record->timer->waitLocked(record);
}

void RequestHeadTimer::waitLocked(Record *record)
{
    // A record that waits already is moved, not entered twice; its new deadline is the latest, so
    // the back is its place.
    unwaitLocked(record);
    // A timer not started yet (or stopped) waits with its own time-out
    // once started; the deadline then is the start's.
    record->deadlineMs = nowMs() + m_timeoutMs;
    record->waiting = true;
    const bool first = m_waiting.empty();
    record->position = m_waiting.insert(m_waiting.end(), record);
    // With others waiting, the thread already wakes for an earlier deadline, so only the first
    // entry needs to rouse it.
    if (first)
        m_wake.notify_one();
}

void RequestHeadTimer::unwaitLocked(Record *record)
{
    // position is a valid iterator only while waiting is true, so a second call must not erase.
    if (!record->waiting)
        return;
    m_waiting.erase(record->position);
    record->waiting = false;
}

void RequestHeadTimer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_running) {
        const qint64 now = nowMs();
        // The front has the earliest deadline, so the search ends at the first record not yet due.
        while (!m_waiting.empty() && m_waiting.front()->deadlineMs <= now) {
            Record *record = m_waiting.front();
            unwaitLocked(record);
            record->shutDown = true;
            if (record->socket != MHD_INVALID_SOCKET)
                ::shutdown(record->socket, SHUT_RDWR);
            ++m_closed;
            ++m_closedUntold;
        }
        // The first closure is told at once, the rest once per interval,
        // the last of a burst too.
        if (m_closedUntold > 0 && (m_toldMs == 0 || now - m_toldMs >= LogIntervalMs)) {
            qWarning().noquote() << QStringLiteral("[RequestHeadTimer] Warning: no request head within %1 s: "
                                                   "%2 connections closed since the last such line")
                                        .arg(m_timeoutMs / 1000.0)
                                        .arg(m_closedUntold);
            m_closedUntold = 0;
            m_toldMs = now;
        }
        qint64 next = m_waiting.empty() ? -1 : m_waiting.front()->deadlineMs;
        // Untold closures need a wake-up of their own, even with nobody waiting. With a line
        // written at 50000 ms and closures at 53000 and 57000, the thread wakes by 60000 and
        // reports 2.
        if (m_closedUntold > 0)
            next = next < 0 ? m_toldMs + LogIntervalMs : qMin(next, m_toldMs + LogIntervalMs);
        if (next < 0) {
            m_wake.wait(lock);
        } else {
            // Built from the same clock and epoch as nowMs(), so the deadline has passed when the
            // wait times out. An earlier wake-up does no harm: the loop works everything out anew.
            const auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(next));
            m_wake.wait_until(lock, until);
        }
    }
}
