#pragma once
// The log lines of sessions that come and go. While sessions come no
// faster than a person reads (OwnLines of them within an interval), each
// has lines of its own: "Client connected from ..." when it comes, "...
// closed: not identified within ..." or "... closed: silent for ..." when
// the server closes it, "Client ... disconnected after ..." when it goes.
// A session that comes beyond that has no line yet: admitted (its access
// key or password accepted), it gets its connection line then and keeps
// its own lines from there on; gone without ever being admitted, it is
// counted with the others in one line per interval, so that a flood of
// connections without the key writes a few lines a minute, not one per
// connection.
//
// Thread-safe: sessions come on the listeners' threads, are admitted on
// their read threads and end or are closed on the main thread, mostly
// under the core lock; flush() runs on the main thread's 1 s tick. Log
// lines go out through the sink under the object's own lock, which sits
// above the log's (the sink takes only that).

#include <shared/tqserver.h>

#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>

class ServerClient;

class SessionLines
{
public:
    using LogSink = std::function<void(const QString &text, TQServer::LogEntryType type)>;
    static constexpr int OwnLines = 10;
    static constexpr qint64 IntervalMs = 10000;

    explicit SessionLines(LogSink log);

    // A session came; line is its connection line.
    void connected(const ServerClient *session, const QString &line, qint64 nowMs);
    // Its role was admitted: a connection line held back is written now.
    void admitted(const ServerClient *session);
    // The server closed it for not identifying in time, or for silence.
    void closedUnidentified(const ServerClient *session, const QString &line, int timeoutS);
    void closedSilent(const ServerClient *session, const QString &line, int timeoutS);
    // It went; line is its disconnection line. Forgets the session.
    void ended(const ServerClient *session, const QString &line, qint64 nowMs);
    // Writes the summary line once its interval has passed.
    void flush(qint64 nowMs);

private:
    // With m_mutex: whether the session's lines are its own (not held).
    bool ownLocked(const ServerClient *session) const;
    void flushLocked(qint64 nowMs);

    const LogSink m_log;
    QMutex m_mutex;
    // Sessions without lines of their own, with the connection line held.
    QHash<const ServerClient *, QString> m_held;
    // Own lines given in the present interval.
    qint64 m_windowMs = -1;
    int m_own = 0;
    // Gone without their key since the last summary, and how they went.
    qint64 m_summaryMs = -1;
    int m_ended = 0;
    int m_unidentified = 0;
    int m_silent = 0;
    int m_identifyS = 0;
    int m_silenceS = 0;
    QString m_latest;
};
