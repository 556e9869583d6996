/*
 * Decides whether a host's next check may be looked at, from two tallies under one mutex: a record
 * per refused host and a queue of the latest refusal times of all hosts. mayCheck() comes before a
 * check, refused() or accepted() after it. refused() feeds both tallies; accepted() clears only
 * the host's record, so its earlier refusals still count towards the budget.
 */
#include "admission_guard.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr qint64 MinuteMs = 60000;

}  // namespace

AdmissionGuard::AdmissionGuard()
{
    m_elapsed.start();
}

// Runs with m_mutex held, so a clock given to setClock() must not call back into the guard: the
// mutex is not recursive.
qint64 AdmissionGuard::nowLocked() const
{
    return m_clock ? m_clock() : m_elapsed.elapsed();
}

bool AdmissionGuard::budgetSpentLocked(qint64 now) const
{
    // The queue keeps at most m_budget times, so a full queue's front decides: 60 times with the
    // front at 10000 keep the budget spent until 70000.
    return int(m_recent.size()) >= m_budget && now - m_recent.front() < MinuteMs;
}

bool AdmissionGuard::mayCheck(const QString &host) const
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_records.constFind(host);
    if (it == m_records.constEnd())
        return true;  // not guessing: checked at once, whatever others do
    const qint64 now = nowLocked();
    return now >= it->untilMs && !budgetSpentLocked(now);
}

bool AdmissionGuard::isBudgetSpent() const
{
    QMutexLocker lock(&m_mutex);
    return budgetSpentLocked(nowLocked());
}

bool AdmissionGuard::takeBudgetReport()
{
    QMutexLocker lock(&m_mutex);
    const bool spent = budgetSpentLocked(nowLocked());
    if (!spent) {
        m_budgetReported = false;
        return false;
    }
    if (m_budgetReported)
        return false;
    m_budgetReported = true;
    return true;
}

void AdmissionGuard::setGlobalBudget(int refusalsPerMinute)
{
    QMutexLocker lock(&m_mutex);
    m_budget = qMax(1, refusalsPerMinute);
    while (int(m_recent.size()) > m_budget)
        m_recent.pop_front();
}

void AdmissionGuard::setClock(std::function<qint64()> clock)
{
    QMutexLocker lock(&m_mutex);
    m_clock = std::move(clock);
}

void AdmissionGuard::refused(const QString &host)
{
    QMutexLocker lock(&m_mutex);
    const qint64 now = nowLocked();
    m_recent.push_back(now);
    while (int(m_recent.size()) > m_budget)
        m_recent.pop_front();
    if (!m_records.contains(host) && m_records.size() >= MaxAddresses)
        prune(now);
    Record &r = m_records[host];
    ++r.refusals;
    r.lastMs = now;
    if (r.refusals >= FreeRefusals) {
        // With the default first delay the third refusal waits 1 s, the fourth 2 s, the eleventh
        // 256 s and the twelfth the capped 300 s. The limit of 20 keeps the shift bounded however
        // long the refusals go on.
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
    // The last colon is taken because an IPv6 host has colons of its own.
    const int colon = peerAddress.lastIndexOf(QLatin1Char(':'));
    return colon > 0 ? peerAddress.left(colon) : peerAddress;
}
