/*
 * Collects log entries and messages from any thread and hands them out in batches. log() fills two
 * stores, one drained by takeWindowLog() and one by take(), so neither reader takes entries from
 * the other. take() empties the fan-out stores into a Batch, which deliver() queues to the
 * sessions and keep() adds to the history. For one batch deliver() has to come before keep(): it
 * sends a new administrator the history and then the fresh entries, which would otherwise arrive
 * twice.
 */
#include "server_log.h"

#include "server_client.h"
#include "server_helpers.h"
#include <neb/nbdatetime.h>
#include <shared/tqprotocol.h>

#include <QDateTime>
#include <QDebug>

#include <algorithm>

using ServerHelpers::packetWith;
using TQProtocol::AdminPacket;
using TQProtocol::DataPacket;

void ServerLog::log(const QString &text, TQServer::LogEntryType type)
{
    if (!windowReadsLog) {
        static const char *const tags[] = {"", "", "Warning:", "Error:", "Script:", "IO:"};
        // Types 0 and 1 and values outside the table print without a tag.
        const char *tag = type >= 0 && type < 6 ? tags[type] : "";
        if (*tag)
            qInfo().noquote() << "[ServerCore::log]" << tag << text;
        else
            qInfo().noquote() << "[ServerCore::log]" << text;
    }
    const LogEntry entry{QDateTime::currentDateTime(), text, type};
    NBMutexLocker lock(logMutex);
    windowLog.append(entry);
    if (windowLog.size() > MaxWindowLogEntries)
        windowLog.removeFirst();
    newLog.append(entry);
}

QList<LogEntry> ServerLog::takeWindowLog()
{
    QList<LogEntry> out;
    NBMutexLocker lock(logMutex);
    out.swap(windowLog);
    return out;
}

void ServerLog::message(const QString &text, int type)
{
    const NBDateTime now = NBDateTime::currentDateTime();
    qDebug().noquote() << "msg:" << QDateTime::currentDateTime().toString(QStringLiteral("d.MM.yyyy h:mm:ss"))
                       << "- (" << type << ")" << text;
    NBMutexLocker lock(logMutex);
    messages.append(PacketMessage(type, NBString(text), now));
}

void ServerLog::scriptDebug(const QString &text)
{
    const LogEntry entry{QDateTime::currentDateTime(), text, TQServer::LogScript};
    NBMutexLocker lock(logMutex);
    newLog.append(entry);
}

ServerLog::Batch ServerLog::take()
{
    Batch batch;
    NBMutexLocker lock(logMutex);
    // Swapping with the new batch's empty lists moves both stores out under one lock, so an entry
    // logged meanwhile falls into this batch or the next, never both.
    batch.log.swap(newLog);
    batch.messages.swap(messages);
    return batch;
}

void ServerLog::deliver(const Batch &batch, const QMap<NBIODevice *, ServerClient *> &clients,
                        const NBByteArray &lists,
                        const std::function<bool(const ServerClient *)> &projectDataAllowed)
{
    const QList<LogEntry> &fresh = batch.log;
    QVector<NBByteArray> messagePackets;
    for (const PacketMessage &m : batch.messages)
        messagePackets.append(packetWith(DataPacket::Message, m));
    NBByteArray freshPacket;
    if (!fresh.isEmpty())
        freshPacket = packetWith(AdminPacket::AdminLog, PacketServerLog{fresh.toVector()});

    for (ServerClient *session : clients) {
        if (session->closed.load())
            continue;
        switch (session->role()) {
        case TQServer::RoleMessages:
            if (projectDataAllowed(session))
                for (const NBByteArray &p : qAsConst(messagePackets))
                    session->queueSend(p);
            break;
        case TQServer::RoleAdmin: {
            // exchange() returns the former flag, so the history goes out only at the session's
            // first fan-out.
            if (!session->logSent.exchange(true))
                session->queueSend(packetWith(AdminPacket::AdminLog, PacketServerLog{logHistory.toVector()}));
            session->queueSend(lists);
            QList<LogEntry> pending = session->takePendingLog();
            if (pending.isEmpty()) {
                session->queueSend(freshPacket);
            } else {
                pending = fresh + pending;
                // Fresh entries at 10:00:01 and 10:00:03 and a pending line at 10:00:02 go out in
                // time order; at equal times the stable sort leaves the fresh entries first.
                std::stable_sort(pending.begin(), pending.end(),
                                 [](const LogEntry &a, const LogEntry &b) { return a.time < b.time; });
                session->queueSend(packetWith(AdminPacket::AdminLog, PacketServerLog{pending.toVector()}));
            }
            break;
        }
        default:
            break;
        }
    }
}

void ServerLog::keep(const Batch &batch)
{
    for (const LogEntry &e : batch.log) {
        logHistory.append(e);
        logHistorySize += e.text.size();
        // With the default bound of 66560 characters, a history of 66500 and a new text of 100
        // make 66600, so the oldest entries go until the sum fits. A single text longer than the
        // bound is removed as well and leaves the history empty.
        while (logHistorySize > qint64(maxLogSize) && !logHistory.isEmpty())
            logHistorySize -= logHistory.takeFirst().text.size();
    }
}
