/*
 * Limits how long connections of a libmicrohttpd daemon may wait for a request head or body, and
 * shares out the slots when all are taken. notify gives each connection a Record, which sits in
 * m_waiting while a wait is on; the request callbacks start and end these waits. The thread in run
 * shuts down records past their deadline and logs the counts, while admit makes room for newcomers
 * or refuses them. m_mutex guards the list, the counts and the tallies, and methods ending in
 * "Locked" expect it to be held.
 */
#include "connectionwatch.h"

#include <QDebug>
#include <QString>

#include <chrono>

#include <netinet/in.h>
#include <sys/socket.h>

namespace {

constexpr qint64 LogIntervalMs = 10000;
// What a request whose body came too slowly is told before its
// connection is closed.
constexpr char LateBodyReply[] =
    "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

}  // namespace

// Made when the daemon reports a connection started, kept as its socket context and deleted when
// its end is reported. m_waiting holds plain pointers to it, so it must leave the list before it
// is deleted.
struct ConnectionWatch::Record
{
    ConnectionWatch *watch = nullptr;
    MHD_socket socket = MHD_INVALID_SOCKET;
    QByteArray host;
    qint64 sinceMs = 0;    // the wait began
    qint64 bodyBytes = 0;  // of the body awaited, so far
    bool waiting = false;
    bool body = false;  // the wait is a body's, not a head's
    // Once set, the connection is already off m_standing and m_perHost, so notify must not
    // subtract it again and no new wait may begin.
    bool shutDown = false;
    std::list<Record *>::iterator position;
};

ConnectionWatch::~ConnectionWatch()
{
    stop();
}

// A steady clock keeps deadlines in place when the system time is changed. run turns these numbers
// back into time points of the same clock.
qint64 ConnectionWatch::nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// -1 means there is nothing to tell, 0 that the first line is due at once. Later lines keep 10 s
// apart: with toldMs 50000 the next is due at 60000.
qint64 ConnectionWatch::Tally::dueMs() const
{
    if (untold <= 0)
        return -1;
    return toldMs == 0 ? 0 : toldMs + LogIntervalMs;
}

void ConnectionWatch::start(const Deadlines &deadlines, int connections)
{
    // Has to come before the lock: stop takes the same mutex and joins a thread that needs it to
    // finish.
    stop();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_deadlines = deadlines;
    // The lower bounds keep a zero or negative setting from expiring each head at once, and keep
    // the division by the byte rate in deadlineLocked defined.
    m_deadlines.headMs = qMax(1, deadlines.headMs);
    m_deadlines.bodyGraceMs = qMax(0, deadlines.bodyGraceMs);
    m_deadlines.bodyWholeMs = qMax(1, deadlines.bodyWholeMs);
    m_deadlines.bodyBytesPerSecond = qMax(1, deadlines.bodyBytesPerSecond);
    m_slots = qMax(1, connections);
    m_closed = m_lateBody = m_madeWay = m_refused = Tally();
    m_sleepUntilMs = -1;
    m_running = true;
    m_thread = std::thread([this] { run(); });
}

void ConnectionWatch::stop()
{
    {
        // The flag changes under the mutex so that the thread either sees it before sleeping or is
        // already asleep when the wake-up comes. Without the lock the wake-up could fall between
        // its check and its wait, and join would hang.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

int ConnectionWatch::closedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed.total;
}

int ConnectionWatch::lateBodyCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lateBody.total;
}

int ConnectionWatch::madeWayCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_madeWay.total;
}

int ConnectionWatch::refusedCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refused.total;
}

// Leaves out connections the watch has shut down, even while the daemon has not yet reported their
// end.
int ConnectionWatch::standing() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_standing;
}

// Returns the raw address bytes without the port, as the key for counting per host: 4 bytes for
// IPv4, 16 for IPv6, one byte for other families and none for a null address.
QByteArray ConnectionWatch::hostOf(const sockaddr *address)
{
    if (!address)
        return QByteArray();
    if (address->sa_family == AF_INET) {
        const auto *in = reinterpret_cast<const sockaddr_in *>(address);
        return QByteArray(reinterpret_cast<const char *>(&in->sin_addr), sizeof in->sin_addr);
    }
    if (address->sa_family == AF_INET6) {
        const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
        const auto *bytes = reinterpret_cast<const char *>(&in6->sin6_addr);
        // An IPv4 peer of a dual-stack daemon is the same host as over IPv4.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr))
            return QByteArray(bytes + 12, 4);
        return QByteArray(bytes, sizeof in6->sin6_addr);
    }
    return QByteArray(1, char(address->sa_family));
}

ConnectionWatch::Record *ConnectionWatch::recordOf(MHD_Connection *connection)
{
    const MHD_ConnectionInfo *info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Record *>(info->socket_context) : nullptr;
}

MHD_Result ConnectionWatch::admit(void *cls, const sockaddr *address, socklen_t)
{
    auto *watch = static_cast<ConnectionWatch *>(cls);
    const QByteArray host = hostOf(address);
    std::lock_guard<std::mutex> lock(watch->m_mutex);
    return watch->admitLocked(host);
}

// Decides what happens when all slots are taken. Suppose A holds 3 of 4 and B holds 1: a newcomer
// from B or from a new address closes A's oldest waiting connection, but one from A is refused, as
// nobody holds more. Connections with a request in progress are not in m_waiting and so cannot be
// chosen.
MHD_Result ConnectionWatch::admitLocked(const QByteArray &host)
{
    if (m_slots <= 0 || m_standing < m_slots)
        return MHD_YES;
    // The oldest waiting connection of the address that holds the most,
    // when that is more than the newcomer's: the list runs oldest first, so
    // the first record of each count is its address's oldest.
    int most = m_perHost.value(host);
    Record *victim = nullptr;
    for (Record *record : m_waiting) {
        const int held = m_perHost.value(record->host);
        if (held > most) {
            most = held;
            victim = record;
        }
    }
    if (!victim) {
        countLocked(m_refused);
        return MHD_NO;
    }
    shutDownLocked(victim);
    countLocked(m_madeWay);
    return MHD_YES;
}

void ConnectionWatch::notify(void *cls, MHD_Connection *connection, void **socketContext,
                             MHD_ConnectionNotificationCode code)
{
    auto *watch = static_cast<ConnectionWatch *>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo *fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo *peer =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        auto *record = new Record;
        record->watch = watch;
        record->socket = fd ? fd->connect_fd : MHD_INVALID_SOCKET;
        record->host = hostOf(peer ? peer->client_addr : nullptr);
        *socketContext = record;
        std::lock_guard<std::mutex> lock(watch->m_mutex);
        // Counted here and not in admitLocked, which only decides. A victim has left the count by
        // then, so with 4 slots it goes from 4 to 3 and back to 4.
        ++watch->m_standing;
        ++watch->m_perHost[record->host];
        watch->waitLocked(record);
        return;
    }
    auto *record = static_cast<Record *>(*socketContext);
    if (!record)
        return;
    {
        // The socket is still open here; once the record is gone, the
        // watch does not look at it again.
        std::lock_guard<std::mutex> lock(watch->m_mutex);
        watch->unwaitLocked(record);
        if (!record->shutDown) {
            --watch->m_standing;
            auto it = watch->m_perHost.find(record->host);
            if (it != watch->m_perHost.end() && --it.value() <= 0)
                watch->m_perHost.erase(it);
        }
    }
    delete record;
    *socketContext = nullptr;
}

void ConnectionWatch::headArrived(MHD_Connection *connection, bool bodyFollows)
{
    Record *record = recordOf(connection);
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(record->watch->m_mutex);
    // The wait for the head ends here even without a body, so the time spent on answering is not
    // held against the client. A body starts a wait of its own with a fresh start time.
    record->watch->unwaitLocked(record);
    if (bodyFollows && !record->shutDown)
        record->watch->waitLocked(record, true);
}

void ConnectionWatch::bodyData(MHD_Connection *connection, size_t bytes)
{
    Record *record = recordOf(connection);
    if (!record)
        return;
    // The deadline only moves on: the thread, asleep until an earlier
    // one, looks again then.
    std::lock_guard<std::mutex> lock(record->watch->m_mutex);
    // Bytes count only during a body's wait; those of a connection already shut down are ignored.
    if (record->waiting && record->body)
        record->bodyBytes += qint64(bytes);
}

void ConnectionWatch::bodyEnded(MHD_Connection *connection)
{
    Record *record = recordOf(connection);
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(record->watch->m_mutex);
    if (record->waiting && record->body)
        record->watch->unwaitLocked(record);
}

void ConnectionWatch::requestEnded(MHD_Connection *connection)
{
    Record *record = recordOf(connection);
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(record->watch->m_mutex);
    // A connection kept open now waits for its next request head, with the full head time-out
    // again.
    if (!record->shutDown)
        record->watch->waitLocked(record);
}

void ConnectionWatch::waitLocked(Record *record, bool body)
{
    // Taking the record out first lets a running wait be replaced without a second list entry.
    // Adding it at the end with the current time keeps the list oldest first, which admitLocked
    // relies on.
    unwaitLocked(record);
    record->sinceMs = nowMs();
    record->body = body;
    record->bodyBytes = 0;
    record->waiting = true;
    record->position = m_waiting.insert(m_waiting.end(), record);
    // Its deadline may come before the one the thread sleeps until (a
    // body's grace may be shorter than a head's time-out).
    if (m_sleepUntilMs < 0 || deadlineLocked(record) < m_sleepUntilMs)
        m_wake.notify_one();
}

qint64 ConnectionWatch::deadlineLocked(const Record *record) const
{
    if (!record->body)
        return record->sinceMs + m_deadlines.headMs;
    // Each byte buys its share of a second at the least rate.
    const qint64 keptUp =
        record->sinceMs + m_deadlines.bodyGraceMs + record->bodyBytes * 1000 / m_deadlines.bodyBytesPerSecond;
    return qMin(keptUp, record->sinceMs + m_deadlines.bodyWholeMs);
}

void ConnectionWatch::unwaitLocked(Record *record)
{
    if (!record->waiting)
        return;
    m_waiting.erase(record->position);
    record->waiting = false;
}

void ConnectionWatch::shutDownLocked(Record *record)
{
    unwaitLocked(record);
    if (record->shutDown)
        return;
    // The counts are given back at once, not when the daemon reports the end, so the slot is free
    // for the newcomer being admitted. The socket is only shut down; it is not closed here.
    record->shutDown = true;
    if (record->socket != MHD_INVALID_SOCKET)
        ::shutdown(record->socket, SHUT_RDWR);
    --m_standing;
    auto it = m_perHost.find(record->host);
    if (it != m_perHost.end() && --it.value() <= 0)
        m_perHost.erase(it);
}

void ConnectionWatch::countLocked(Tally &tally)
{
    ++tally.total;
    // The thread may sleep without a time, or until a later time than
    // this line's: it looks again.
    if (++tally.untold == 1)
        m_wake.notify_one();
}

void ConnectionWatch::tellLocked(Tally &tally, qint64 now, const char *what)
{
    // Events inside the interval are not lost: they add up in untold and appear as one number in
    // the next line.
    const qint64 due = tally.dueMs();
    if (due < 0 || due > now)
        return;
    qWarning().noquote() << QStringLiteral("[ConnectionWatch] Warning: %1: %2 since the last such line")
                                .arg(QString::fromLatin1(what))
                                .arg(tally.untold);
    tally.untold = 0;
    tally.toldMs = now;
}

void ConnectionWatch::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The texts can be built once, because start ends this thread before it changes the deadlines
    // or the slot count.
    const QByteArray late = QStringLiteral("no request head within %1 s: connections closed")
                                .arg(m_deadlines.headMs / 1000.0)
                                .toLatin1();
    const QByteArray slow = QStringLiteral("request body slower than %1 bytes/s after %2 s, or not whole "
                                           "within %3 s: answered 408 and closed")
                                .arg(m_deadlines.bodyBytesPerSecond)
                                .arg(m_deadlines.bodyGraceMs / 1000.0)
                                .arg(m_deadlines.bodyWholeMs / 1000.0)
                                .toLatin1();
    const QByteArray full = QStringLiteral("all %1 connections taken: connections waiting for a request "
                                           "head or body closed to make way for other addresses")
                                .arg(m_slots)
                                .toLatin1();
    const QByteArray refused =
        QStringLiteral("all %1 connections taken: connections refused").arg(m_slots).toLatin1();
    // Each round works everything out afresh from the shared state, so a wake-up without cause
    // does no harm. The mutex is released only while waiting.
    while (m_running) {
        const qint64 now = nowMs();
        // Heads and bodies have deadlines of their own: all are looked at
        // (no more than the daemon's connections).
        qint64 next = -1;
        for (auto it = m_waiting.begin(); it != m_waiting.end();) {
            // The iterator moves on first, because shutDownLocked erases this record from the
            // list.
            Record *record = *it++;
            const qint64 deadline = deadlineLocked(record);
            if (deadline > now) {
                next = next < 0 ? deadline : qMin(next, deadline);
                continue;
            }
            Tally &tally = record->body ? m_lateBody : m_closed;
            // The answer must go out before the shutdown, which ends sending. MSG_DONTWAIT keeps a
            // full send buffer from blocking the thread while it holds the mutex, and MSG_NOSIGNAL
            // prevents a SIGPIPE if the peer is gone.
            if (record->body && record->socket != MHD_INVALID_SOCKET)
                ::send(record->socket, LateBodyReply, sizeof LateBodyReply - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            shutDownLocked(record);
            // Counted directly instead of through countLocked: the thread is awake and comes to
            // tellLocked right after the loop, so no wake-up is needed.
            ++tally.total;
            ++tally.untold;
        }
        tellLocked(m_closed, now, late.constData());
        tellLocked(m_lateBody, now, slow.constData());
        tellLocked(m_madeWay, now, full.constData());
        tellLocked(m_refused, now, refused.constData());
        for (const Tally *tally : {&m_closed, &m_lateBody, &m_madeWay, &m_refused}) {
            const qint64 due = tally->dueMs();
            if (due >= 0)
                next = next < 0 ? due : qMin(next, due);
        }
        // Tells waitLocked how long the thread will sleep, so that it is woken only for an earlier
        // deadline: one at 12000 interrupts a sleep until 30000, one at 40000 does not. -1 stands
        // for a sleep without end, which each new wait interrupts.
        m_sleepUntilMs = next;
        if (next < 0) {
            m_wake.wait(lock);
        } else {
            const auto until = std::chrono::steady_clock::time_point(std::chrono::milliseconds(next));
            m_wake.wait_until(lock, until);
        }
    }
}
