/*
 * Decides for each session whether its log lines go out singly or end up in a shared summary.
 * connected() either logs or puts the session into m_held, and membership there steers the later
 * calls: admitted() takes it out, the closed calls count it, and ended() removes it and adds to
 * the totals that flush() writes. One mutex covers all of this, the sink calls included.
 */
#include "session_lines.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace {

// The lines keep the core's translation context.
QString tr(const char *text)
{
    return QCoreApplication::translate("ServerCore", text);
}

}  // namespace

SessionLines::SessionLines(LogSink log)
    : m_log(std::move(log))
{}

bool SessionLines::ownLocked(const ServerClient *session) const
{
    return !m_held.contains(session);
}

void SessionLines::connected(const ServerClient *session, const QString &line, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    // A clock set back also opens a new window, or the quota could stay used up until the time
    // caught up.
    if (m_windowMs < 0 || nowMs - m_windowMs >= IntervalMs || nowMs < m_windowMs) {
        m_windowMs = nowMs;
        m_own = 0;
    }
    if (m_own < OwnLines) {
        ++m_own;
        m_log(line, TQServer::LogInfo);
        return;
    }
    m_held.insert(session, line);
}

void SessionLines::admitted(const ServerClient *session)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_held.find(session);
    if (it == m_held.end())
        return;
    // Copied out, as erasing the entry would take the text with it.
    const QString line = it.value();
    m_held.erase(it);
    m_log(line, TQServer::LogInfo);
}

void SessionLines::closedUnidentified(const ServerClient *session, const QString &line, int timeoutS)
{
    QMutexLocker lock(&m_mutex);
    if (ownLocked(session)) {
        m_log(line, TQServer::LogWarning);
        return;
    }
    ++m_unidentified;
    m_identifyS = timeoutS;
}

void SessionLines::closedSilent(const ServerClient *session, const QString &line, int timeoutS)
{
    QMutexLocker lock(&m_mutex);
    if (ownLocked(session)) {
        m_log(line, TQServer::LogInfo);
        return;
    }
    ++m_silent;
    m_silenceS = timeoutS;
}

void SessionLines::ended(const ServerClient *session, const QString &line, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    if (m_held.remove(session) == 0) {
        m_log(line, TQServer::LogInfo);
        return;
    }
    // Set just for the first counted session: gone at 5000, it is summed up by the first flush at
    // 15000 or later. After that the time of the last summary counts.
    if (m_ended == 0 && m_summaryMs < 0)
        m_summaryMs = nowMs;
    ++m_ended;
    m_latest = line;
}

void SessionLines::flush(qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    flushLocked(nowMs);
}

void SessionLines::flushLocked(qint64 nowMs)
{
    if (m_ended == 0 || (nowMs - m_summaryMs < IntervalMs && nowMs >= m_summaryMs))
        return;
    QString how;
    if (m_unidentified > 0)
        how += tr(", %1 closed: not identified within %2 s").arg(m_unidentified).arg(m_identifyS);
    if (m_silent > 0)
        how += tr(", %1 closed: silent for %2 s").arg(m_silent).arg(m_silenceS);
    m_log(tr("Clients without the access key: %1 disconnected since the last such line%2; the latest: %3")
              .arg(m_ended)
              .arg(how, m_latest),
          TQServer::LogInfo);
    m_ended = m_unidentified = m_silent = 0;
    m_latest.clear();
    m_summaryMs = nowMs;
}
