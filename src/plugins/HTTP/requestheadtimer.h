#pragma once
// Closes the HTTP daemon's connections whose request head does not arrive
// in time. The library's own time-out counts from the last byte a peer
// sent, so a peer that sends a byte of its head every few seconds, or
// opens connections and says nothing until that time-out, would hold its
// slots for as long as it likes.
//
// A connection waits for a head from the moment the daemon takes it, and
// again once each of its requests has ended (a kept-alive connection's next
// request). A head that is in ends the wait: the body and the reply are the
// library's time-out's. A connection that waits longer than the time-out is
// shut down (its socket, both ways); the library sees it end, closes it
// and forgets it.
//
// The daemon calls notify() with MHD_OPTION_NOTIFY_CONNECTION (the timer
// as its closure), headArrived() on a request's first call of the access
// handler, and requestEnded() from its completion callback.
//
// Threads: the daemon's thread reports connections, heads and ends; the
// timer's own thread shuts connections down. A socket is shut down only
// while its connection is known, under the lock that the report of its end
// takes too, and the library reports that end before it closes the socket:
// a socket number that the system has given to another by then is never
// touched.
// Ownership: one record per connection, made at its start and deleted at
// its end, held by the library as the connection's socket context. The
// daemon must be stopped before the timer is destroyed.

#include <QtGlobal>

#include <cstdarg>
#include <cstdint>
#include <sys/socket.h>

#include <microhttpd.h>

#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

class RequestHeadTimer
{
public:
    RequestHeadTimer() = default;
    ~RequestHeadTimer();
    RequestHeadTimer(const RequestHeadTimer &) = delete;
    RequestHeadTimer &operator=(const RequestHeadTimer &) = delete;

    // Starts the timer's thread with this time-out; a running one is
    // stopped first. Before the daemon starts.
    void start(int timeoutMs);
    // Stops the thread; connections still waiting are left alone.
    void stop();

    // The daemon's connection notifications; cls is the timer.
    static void notify(void *cls, MHD_Connection *connection, void **socketContext,
                       MHD_ConnectionNotificationCode code);
    // A request's head is in.
    static void headArrived(MHD_Connection *connection);
    // A request has ended; a kept-alive connection waits for its next head.
    static void requestEnded(MHD_Connection *connection);

    // Connections shut down for want of a head since the start.
    int closedCount() const;

private:
    struct Record;

    static qint64 nowMs();
    static Record *recordOf(MHD_Connection *connection);
    // With m_mutex: the record waits for a head from now on.
    void waitLocked(Record *record);
    void unwaitLocked(Record *record);
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;  // a first waiting connection, or the stop
    std::list<Record *> m_waiting;   // by deadline: the time-out is the same for all
    int m_timeoutMs = 0;
    bool m_running = false;
    int m_closed = 0;
    // Closures told in one line at most once per LogIntervalMs.
    int m_closedUntold = 0;
    qint64 m_toldMs = 0;
    std::thread m_thread;
};
