#pragma once
// Freshness of discovery packets: the stamp a sender puts behind the fields
// of an election packet or a discovery request, and the guard with which a
// receiver refuses a recorded packet sent again. The discovery key proves
// who made a packet, not when: without a stamp, a recording of a server
// that has long died could hold a starting server in reserve or demote the
// running main, and a recorded request could draw answers for ever.
//
// Stamp, 16 bytes behind the packet's own fields, little-endian:
//     uint64 counter   the sender's; it grows with every packet stamped
//     int64  clock     the sender's clock, ms since the epoch (UTC)
//
// The guard keeps the last counter it took from each sender (a server's
// seed, a requester's frame id). It refuses as replays a packet whose
// counter is not above that one (seen already, or older than one seen),
// whatever its clock, and one whose clock lies more than its window behind
// the receiver's clock (a recording played to a receiver that never heard
// the sender); the clocks of the machines must agree within the window,
// and a refusal for the clock says how far behind the stamp was. The table
// is bounded: the sender heard longest ago goes first.
//
// Thread-safe.

#include <neb/nbbinarystream.h>
#include <neb/nbbytearray.h>
#include <shared/tql_shared_export.h>

#include <QHash>
#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>

struct TQL_SHARED_EXPORT TQFreshStamp
{
    static constexpr int Size = 16;

    quint64 counter = 0;
    qint64 clockMs = 0;

    // Appends the stamp.
    void write(NBBinaryStream<> &out) const;
    // Reads a stamp at the stream's position; false (nothing read) when
    // fewer than Size bytes remain.
    static bool read(NBBinaryStream<> &in, TQFreshStamp *stamp);
};

// The counter and clock of one sender.
class TQL_SHARED_EXPORT TQStampSource
{
public:
    TQFreshStamp next();
    // The wall clock the stamps carry (and the guards compare with).
    static qint64 now();

private:
    std::atomic<quint64> m_counter{0};
};

class TQL_SHARED_EXPORT TQReplayGuard
{
public:
    enum Verdict { Fresh, Replayed, Stale };

    static constexpr int DefaultWindowMs = 10000;
    static constexpr int DefaultCapacity = 1024;

    explicit TQReplayGuard(int windowMs = DefaultWindowMs, int capacity = DefaultCapacity);

    void setWindow(int ms);
    int window() const;
    // The receiver's clock (tests move it); TQStampSource::now by default.
    void setClock(std::function<qint64()> clock);

    // Judges a packet of sender and, when it is fresh, remembers its
    // counter.
    Verdict check(quint64 sender, const TQFreshStamp &stamp);
    // Why a refusal was made, for a log line.
    QString describe(Verdict verdict, const TQFreshStamp &stamp) const;

private:
    struct Entry
    {
        quint64 counter = 0;
        quint64 heard = 0;  // order of the last acceptance
    };

    mutable QMutex m_mutex;
    QHash<quint64, Entry> m_senders;
    quint64 m_heard = 0;
    int m_windowMs;
    const int m_capacity;
    std::function<qint64()> m_clock;
};
