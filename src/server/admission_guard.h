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
// The table is bounded: addresses whose wait ended long ago are dropped,
// and when it is full the oldest entry goes.
//
// Thread-safe; the server calls it under its core lock anyway.

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QString>

class AdmissionGuard
{
public:
    static constexpr int FreeRefusals = 3;
    static constexpr qint64 MaxDelayMs = 5 * 60 * 1000;
    static constexpr int MaxAddresses = 4096;
    // Refused access keys after which a session is closed.
    static constexpr int SessionRefusals = 5;

    AdmissionGuard();

    // Whether a check from this address may be looked at now.
    bool mayCheck(const QString &host) const;
    void refused(const QString &host);
    void accepted(const QString &host);

    // The first wait (1 s unless set).
    void setFirstDelay(qint64 ms);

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

    mutable QMutex m_mutex;
    QHash<QString, Record> m_records;
    QElapsedTimer m_clock;
    qint64 m_firstDelayMs = 1000;
};
