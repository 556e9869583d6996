#pragma once
// A small HTTP/1.1 server on GNU libmicrohttpd, run with one internal
// thread of the library's: GET and POST only (anything else closes the
// connection without a reply); static files from a www folder, then the
// favicon, then requestReady for everything else.
//
// Replies: 200 with a file (its MIME type, "Cache-Control: public"), the
// favicon (image/png) or the non-empty bytes requestReady returned (HTML
// when they begin with "<!DOCTYPE html>", else JSON); 400 with an empty
// body when requestReady returned nothing; 413 for a body above
// HTTPConstants::MaxBodyBytes, which is not collected. 200 replies carry
// "Access-Control-Allow-Origin" only when an origin was set.
//
// Slow peers and floods (ConnectionWatch): a request's head must arrive
// within the head time-out, and its body keep a least rate and be whole
// within its own bound (HTTPConstants, answered 408 otherwise); one
// address may hold only so many connections, beyond which its connections
// are refused at once; and when every connection is taken, a newcomer
// from an address that holds fewer than the address holding the most
// takes the place of that address's oldest connection still waiting for a
// request head or body.
//
// Threads: the daemon thread runs the library's callbacks. requestReady
// is emitted on the thread that owns the server (the script thread), one
// request after another. The daemon thread does not wait for it: it
// suspends the request's connection, queues the request and goes on with
// the other connections; the first request queued posts one call to the
// script thread, which takes every request queued by then, runs their
// routes and resumes each connection with its reply. A request whose
// reply has not come within the route wait is resumed empty (answered
// 400) by the watch thread, which sleeps until the earliest deadline.
// Whoever finishes a request first (the script thread, the watch, stop())
// resumes it, once, under the server's lock. stop() first resumes every
// waiting request empty and refuses new ones, so stopping, even from
// inside a route's function, never waits for the thread it runs on.
// The www root and the favicon are set only while the daemon is stopped;
// the origin under a lock.

#include "connectionwatch.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <thread>

class QFileInfo;
struct MHD_Daemon;

class MicrohttpdServer : public QObject
{
    Q_OBJECT

public:
    struct Connection;
    struct PendingRoute;

    explicit MicrohttpdServer(QObject *parent = nullptr);
    ~MicrohttpdServer() override;

    bool isRunning() const { return m_daemon != nullptr; }
    // The port it listens on; 0 when stopped.
    int port() const;
    // Connections open now.
    int connections() const;
    // The library's daemon, for handing it connections of one's own
    // (MHD_add_connection); null when stopped.
    MHD_Daemon *daemon() const { return m_daemon; }

    // The canonical path of the folder, or none when it does not exist or
    // is the file-system root. Only while stopped.
    void setWWWRoot(const QString &folder);
    QString wwwRoot() const { return m_wwwRoot; }
    // Kept as PNG bytes; a null image leaves no favicon. Only while stopped.
    void setFavicon(const QImage &image);
    QByteArray favicon() const { return m_favicon; }
    // The file the request path names under the www root ("/" is
    // "/index.html"; a folder is no file), with its MIME type; empty when
    // there is none, it lies outside the root (through ".." or a symbolic
    // link), cannot be read or is too large.
    QByteArray getFile(const QString &path, QString *mimeType) const;
    // The value of "Access-Control-Allow-Origin" on 200 replies; empty for
    // none. One line of printable ASCII; anything else sets none.
    void setCorsOrigin(const QString &origin);
    QString corsOrigin() const;
    // How long the daemon waits for requestReady's reply.
    void setRouteWait(int ms) { m_routeWaitMs = ms; }
    // The time a request's head may take (a body's bounds follow from
    // it, see HTTPConstants), and the connections one address may hold at
    // once; from the next start.
    void setHeadTimeout(int seconds) { m_headTimeoutS = qMax(1, seconds); }
    void setConnectionsPerAddress(int connections) { m_perAddress = qMax(1, connections); }
    // Since the start: connections closed for want of a head, those
    // answered 408 for a late body, and those closed to make way for
    // another address's.
    int headTimeouts() const { return m_connections.closedCount(); }
    int lateBodies() const { return m_connections.lateBodyCount(); }
    int madeWay() const { return m_connections.madeWayCount(); }

signals:
    // method 1 GET, 2 POST; header names in lower case. The reply bytes.
    QByteArray requestReady(int method, const QString &path, const QByteArray &body,
                            const QVariantMap &header, const QVariantMap &args);

public slots:
    // Stops a running daemon, then listens on the port (low 16 bits; 0
    // lets the system choose) on all interfaces, or on the address given.
    // False (and a log line) when it cannot.
    bool start(int port, const QString &address = QString());
    void stop();

private:
    friend struct Connection;

    // Daemon thread, inside the access handler: suspends the request's
    // connection and queues it for the script thread; false (nothing
    // suspended) while stopping.
    bool handOff(Connection &request);
    // Script thread: the routes of every request queued by now.
    void runRoutes();
    // Ends a waiting request with the reply (empty: answered 400) and
    // resumes its connection; nothing when it has ended already. Under
    // m_mutex.
    void finishLocked(const std::shared_ptr<PendingRoute> &pending, const QByteArray &reply);
    // The watch thread's loop: expires requests past their deadline.
    void watch();

    // The MIME type of a file by name and content: content matching costs
    // more than reading a small file, so it is done once per file version.
    QString mimeTypeOf(const QString &canonical, const QFileInfo &info, const QByteArray &bytes) const;

    MHD_Daemon *m_daemon = nullptr;
    ConnectionWatch m_connections;  // outlives the daemon
    int m_headTimeoutS;
    int m_perAddress;
    QString m_wwwRoot;
    QByteArray m_favicon;
    std::atomic<int> m_routeWaitMs;
    mutable QMutex m_mutex;  // guards the seven below
    QString m_corsOrigin;
    bool m_stopping = false;
    // Requests suspended for a route, and those of them that the script
    // thread has not taken yet; both in their order of arrival.
    QList<std::shared_ptr<PendingRoute>> m_pending;
    QList<std::shared_ptr<PendingRoute>> m_queue;
    bool m_watchStop = false;
    qint64 m_watchNextMs = 0;  // the deadline the watch sleeps until
    QWaitCondition m_watchWake;  // a first request waits, or the stop
    std::thread m_watch;         // runs while the daemon does
    struct MimeEntry
    {
        qint64 size = -1;
        QDateTime modified;
        QString name;
    };
    mutable QMutex m_mimeMutex;
    mutable QHash<QString, MimeEntry> m_mimeTypes;  // by canonical path, bounded
};
