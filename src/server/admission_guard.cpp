#include "admission_guard.h"

#include <QMutexLocker>

#include <algorithm>

AdmissionGuard::AdmissionGuard()
{
    m_clock.start();
}

bool AdmissionGuard::mayCheck(const QString &host) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_records.constFind(host);
    return it == m_records.constEnd() || m_clock.elapsed() >= it->untilMs;
}

void AdmissionGuard::refused(const QString &host)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock.elapsed();
    if (!m_records.contains(host) && m_records.size() >= MaxAddresses)
        prune(now);
    Record &r = m_records[host];
    ++r.refusals;
    r.lastMs = now;
    if (r.refusals >= FreeRefusals) {
        const int doublings = std::min(r.refusals - FreeRefusals, 20);
        r.untilMs = now + std::min(m_firstDelayMs << doublings, MaxDelayMs);
    }
}

void AdmissionGuard::accepted(const QString &host)
{
    QMutexLocker lock(&m_mutex);
    m_records.remove(host);
}

void AdmissionGuard::setFirstDelay(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    m_firstDelayMs = ms;
}

void AdmissionGuard::prune(qint64 now)
{
    // Entries whose wait is long over go first; if none, the oldest one.
    for (auto it = m_records.begin(); it != m_records.end();) {
        if (now - std::max(it->untilMs, it->lastMs) > MaxDelayMs)
            it = m_records.erase(it);
        else
            ++it;
    }
    if (m_records.size() < MaxAddresses)
        return;
    auto oldest = std::min_element(m_records.begin(), m_records.end(),
                                   [](const Record &a, const Record &b) { return a.lastMs < b.lastMs; });
    if (oldest != m_records.end())
        m_records.erase(oldest);
}

QString AdmissionGuard::hostOf(const QString &peerAddress)
{
    const int colon = peerAddress.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? peerAddress.left(colon) : peerAddress;
}
