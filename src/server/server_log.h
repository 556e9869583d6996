#pragma once
// The server's log and messages: the entries for the monitor window, the
// entries and messages gathered for the next fan-out, the log history an
// administrator gets first, and the fan-out that hands each session what
// its role is to see (messages to message clients, the log and the status
// lists to administrators).
//
// Threads: log(), message() and scriptDebug() run on any thread; the
// stores they fill are guarded by `logMutex`, which is always the
// innermost lock. The history and the fan-out belong to the main thread;
// deliver() runs under the core lock, which guards the sessions.

#include <neb/nbbytearray.h>
#include <neb/nbmutex.h>
#include <shared/tqpackets.h>
#include <shared/tqserver.h>

#include <QList>
#include <QMap>
#include <QString>

#include <functional>

class NBIODevice;
class ServerClient;

class ServerLog
{
public:
    // Bound of the window log while no window takes it (the program
    // without graphics has none).
    static constexpr int MaxWindowLogEntries = 10000;

    // What came since the last fan-out.
    struct Batch
    {
        QList<LogEntry> log;
        QList<PacketMessage> messages;
    };

    // A server log entry for the window and administrators.
    void log(const QString &text, TQServer::LogEntryType type);
    // A message for message clients.
    void message(const QString &text, int type);
    // A script debug line: to administrators, not to the window.
    void scriptDebug(const QString &text);
    // The log entries made since the last call, for the monitor window.
    QList<LogEntry> takeWindowLog();

    // The entries and messages of the next fan-out, taken out of the stores.
    Batch take();
    // Queues the batch to the open sessions: messages to the message
    // clients that may see project data, and to administrators the log
    // history (once per session), the status lists and the fresh entries
    // merged with the session's own pending lines. The caller holds the
    // core lock.
    void deliver(const Batch &batch, const QMap<NBIODevice *, ServerClient *> &clients,
                 const NBByteArray &lists,
                 const std::function<bool(const ServerClient *)> &projectDataAllowed);
    // Adds the batch's entries to the history, dropping the oldest beyond
    // maxLogSize characters; main thread.
    void keep(const Batch &batch);

    quint32 maxLogSize = 65 * 1024;  // characters of kept log history
    // Set by the window that drains windowLog and writes every entry as a
    // "log:" debug line; a core without one (benchmarks, tests) writes its
    // entries to the debug stream itself, so none goes unseen.
    bool windowReadsLog = false;

    // Log stores (logMutex): entries for the window and for the next
    // fan-out, and the messages of the next fan-out.
    mutable NBMutex logMutex;
    QList<LogEntry> windowLog;
    QList<LogEntry> newLog;
    QList<PacketMessage> messages;

private:
    // The log history administrators get first; main thread only.
    QList<LogEntry> logHistory;
    qint64 logHistorySize = 0;
};
