#pragma once
// Keeps a few hosts from taking the HTTP daemon's connections: it knows
// every connection the daemon holds, by its peer's address, and
//
// - closes the connections whose request head does not arrive in time.
//   The library's own time-out counts from the last byte a peer sent, so a
//   peer that sends a byte of its head every few seconds, or opens
//   connections and says nothing until that time-out, would hold its
//   slots for as long as it likes. A connection waits for a head from the
//   moment the daemon takes it, and again once each of its requests has
//   ended (a kept-alive connection's next request).
// - holds a request's body to a deadline as well, for the same reason: a
//   head that announces a body starts the body's wait. The body must keep
//   coming at Deadlines::bodyBytesPerSecond at least, counted from its
//   head once the grace (Deadlines::bodyGraceMs) has passed, and be whole
//   within Deadlines::bodyWholeMs of its head; a body that falls behind is
//   answered 408 and its connection closed. A body that is whole ends the
//   wait: the reply is never cut, however slowly its peer reads it.
// - makes room for a newcomer when every one of its slots is taken: a
//   connection from an address that holds fewer connections than the
//   address holding the most takes the place of that address's oldest
//   connection still waiting for a head or a body (the one whose wait
//   began first); without such a connection the newcomer is refused. A
//   connection whose request is being answered is never cut, and a flood
//   from a few addresses, however fast it comes back, only ever pushes out
//   its own connections once it holds more than a newcomer's address.
//
// Closing is the same for all: the connection's socket is shut down
// (both ways) while the connection is known; the library sees it end,
// closes it and forgets it. A body that is late gets its 408 written on
// the socket first: the library writes nothing on a connection whose
// request it is still reading. A connection shut down no longer counts,
// so the daemon's own limit must leave room above the watch's slots for
// connections the library has not yet closed (MakeWaySlack).
//
// The daemon calls admit() as its accept policy (before it takes a
// connection), notify() with MHD_OPTION_NOTIFY_CONNECTION (the watch as
// the closure of both), headArrived() on a request's first call of the
// access handler, bodyData() with each piece of its body, bodyEnded() on
// its calls that bring none, and requestEnded() from its completion
// callback.
//
// Threads: the daemon's thread admits connections and reports their
// starts, heads, bodies and ends; the watch's own thread shuts down the
// connections whose head or body is late and writes the log lines. A
// socket is written to or shut down only while its connection is known,
// under the lock that the report of its end takes too, and the library
// reports that end before it closes the socket: a socket number that the
// system has given to another by then is never touched. Closures and
// refusals are logged at most once per LogIntervalMs each, with their
// number.
// Ownership: one record per connection, made at its start and deleted at
// its end, held by the library as the connection's socket context. The
// daemon must be stopped before the watch is destroyed.

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

#include <cstdarg>
#include <cstdint>
#include <sys/socket.h>

#include <microhttpd.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

class ConnectionWatch
{
public:
    // Connections the daemon may hold beyond the watch's slots: those
    // shut down (to make way, or for want of a head) that the library has
    // not closed yet. It closes them on its next pass, one accept at most
    // coming in between.
    static constexpr int MakeWaySlack = 64;

    // How long a head and a body may take.
    struct Deadlines
    {
        int headMs = 10000;
        int bodyGraceMs = 10000;
        int bodyWholeMs = 60000;
        int bodyBytesPerSecond = 1024;
    };

    ConnectionWatch() = default;
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch &) = delete;
    ConnectionWatch &operator=(const ConnectionWatch &) = delete;

    // Starts the watch's thread with the deadlines and the number of
    // connections that may stand at once; a running watch is stopped
    // first. Before the daemon starts.
    void start(const Deadlines &deadlines, int connections);
    // Stops the thread; connections still standing are left alone.
    void stop();

    // The daemon's accept policy; cls is the watch. Yes when there is a
    // slot for a connection from this address, or one was made (see the
    // class comment); no when every slot is taken and none may make way.
    static MHD_Result admit(void *cls, const sockaddr *address, socklen_t length);
    // The daemon's connection notifications; cls is the watch.
    static void notify(void *cls, MHD_Connection *connection, void **socketContext,
                       MHD_ConnectionNotificationCode code);
    // A request's head is in; with bodyFollows, its body is awaited.
    static void headArrived(MHD_Connection *connection, bool bodyFollows);
    // Bytes of the request's body came.
    static void bodyData(MHD_Connection *connection, size_t bytes);
    // The request's body is whole (or there was none): its reply comes.
    static void bodyEnded(MHD_Connection *connection);
    // A request has ended; a kept-alive connection waits for its next head.
    static void requestEnded(MHD_Connection *connection);

    // Since the start: connections shut down for want of a head, those
    // answered 408 for a body that was late, those shut down to make way
    // for another address's, and newcomers refused because every slot was
    // taken.
    int closedCount() const;
    int lateBodyCount() const;
    int madeWayCount() const;
    int refusedCount() const;
    // Connections that stand now (known and not shut down).
    int standing() const;

private:
    struct Record;
    // Events told in one line at most once per LogIntervalMs: the first
    // at once, the rest with their number, the last of a burst too.
    struct Tally
    {
        int total = 0;
        int untold = 0;
        qint64 toldMs = 0;
        // When its next line is due; -1 for none.
        qint64 dueMs() const;
    };

    static qint64 nowMs();
    static Record *recordOf(MHD_Connection *connection);
    // The peer's host (its address without the port), as bytes.
    static QByteArray hostOf(const sockaddr *address);
    // With m_mutex:
    // The record waits for a head (or a body) from now on; it no longer
    // waits.
    void waitLocked(Record *record, bool body = false);
    void unwaitLocked(Record *record);
    // When the record's wait ends.
    qint64 deadlineLocked(const Record *record) const;
    // Shuts the record's connection down; it no longer counts.
    void shutDownLocked(Record *record);
    // Adds one to the tally; wakes the thread when a line is due.
    void countLocked(Tally &tally);
    // Writes the tally's line when it is due.
    void tellLocked(Tally &tally, qint64 now, const char *what);
    MHD_Result admitLocked(const QByteArray &host);
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;    // a new wait, a line due, or the stop
    std::list<Record *> m_waiting;     // heads and bodies, by the time their wait began
    QHash<QByteArray, int> m_perHost;  // standing connections by host
    int m_standing = 0;
    int m_slots = 0;
    Deadlines m_deadlines;
    qint64 m_sleepUntilMs = -1;  // when the thread wakes by itself; -1: never
    bool m_running = false;
    Tally m_closed;
    Tally m_lateBody;
    Tally m_madeWay;
    Tally m_refused;
    std::thread m_thread;
};
