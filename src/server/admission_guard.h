#pragma once
// Slows down the guessing of access keys and administrator passwords.
//
// Refusals are counted per peer address (the host, without the port, so
// reconnecting does not start afresh). The first FreeRefusals refusals of an
// address cost nothing; from then on the address must wait before its next
// check is looked at, firstDelayMs after the first such refusal and twice as
// long after each further one, up to MaxDelayMs. A check that comes while
// the address waits is refused without comparing anything. An accepted
// check forgets the address, so correct clients never notice the guard.
//
// Guessing spread over many addresses is bounded too: all addresses
// together have a budget of GlobalRefusalsPerMinute refusals a minute.
// While it is spent, every address that has been refused before waits
// until the minute's refusals fall below the budget again; an address that
// was not guessing is still checked at once, so the right key from a
// client of the plant gets in while a wave of guesses goes on.
//
// The table is bounded: addresses whose wait ended long ago are dropped,
// and when it is full the oldest entry goes.
//
// Thread-safe; the server calls it under its core lock anyway.

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

#include <deque>
#include <functional>

class AdmissionGuard
{
public:
    static constexpr int FreeRefusals = 3;
    static constexpr qint64 MaxDelayMs = 5 * 60 * 1000;
    static constexpr int MaxAddresses = 4096;
    // Refused access keys after which a session is closed.
    static constexpr int SessionRefusals = 5;
    static constexpr int GlobalRefusalsPerMinute = 60;

    AdmissionGuard();

    // Whether a check from this address may be looked at now.
    bool mayCheck(const QString &host) const;
    void refused(const QString &host);
    void accepted(const QString &host);

    // The first wait (1 s unless set).
    void setFirstDelay(qint64 ms);
    // The refusals all addresses together may have within a minute.
    void setGlobalBudget(int refusalsPerMinute);
    // Whether the budget is spent now.
    bool isBudgetSpent() const;
    // True once when the budget has become spent since the last call, for
    // one log line per wave.
    bool takeBudgetReport();
    // The guard's clock in ms (tests move it); a steady clock by default.
    void setClock(std::function<qint64()> clock);

    // The host part of a connection's "host:port" address.
    static QString hostOf(const QString &peerAddress);

private:
    // Fuzz harnesses forget every address before each session they feed.
    friend class ServerTestAccess;

    struct Record
    {
        int refusals = 0;
        qint64 untilMs = 0;  // on m_clock; no check before
        qint64 lastMs = 0;
    };
    void prune(qint64 now);
    // With m_mutex: whether the last minute's refusals fill the budget.
    bool budgetSpentLocked(qint64 now) const;
    qint64 nowLocked() const;

    mutable QMutex m_mutex;
    QHash<QString, Record> m_records;
    QElapsedTimer m_elapsed;
    std::function<qint64()> m_clock;
    qint64 m_firstDelayMs = 1000;
    // Times of the latest refusals, at most the budget of them.
    std::deque<qint64> m_recent;
    int m_budget = GlobalRefusalsPerMinute;
    bool m_budgetReported = false;
};
