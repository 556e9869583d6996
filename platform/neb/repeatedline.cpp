/*
 * Counts events under a mutex and hands them out as one report per interval; the caller does the
 * writing, after the lock is released.
 */
#include "repeatedline.h"

#include <QMutexLocker>

#include <chrono>

RepeatedLine::RepeatedLine(qint64 intervalMs)
    : m_intervalMs(intervalMs)
{}

qint64 RepeatedLine::now()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RepeatedLine::Report RepeatedLine::add(const QString &text, qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    ++m_pending;
    m_text = text;
    // With an interval of 1000 and a line at 5000, an event at 5400 is held back and one at 6000
    // returns a report with count 2.
    if (m_written && nowMs - m_lastMs < m_intervalMs && nowMs >= m_lastMs)
        return Report();
    return takeLocked(nowMs);
}

RepeatedLine::Report RepeatedLine::flush(qint64 nowMs)
{
    QMutexLocker lock(&m_mutex);
    // m_written needs no check here: events stay pending only after add() has already reported
    // once.
    if (m_pending == 0 || (nowMs - m_lastMs < m_intervalMs && nowMs >= m_lastMs))
        return Report();
    return takeLocked(nowMs);
}

RepeatedLine::Report RepeatedLine::takeLocked(qint64 nowMs)
{
    Report report{m_pending, m_text};
    m_pending = 0;
    m_text.clear();
    m_written = true;
    m_lastMs = nowMs;
    return report;
}
