#pragma once
// The main/reserve election of the servers of one installation, run over the
// encrypted discovery channel, and the main server's answers to discovery
// requests.
//
// Every server draws a random seed. With reservation on, a server announces
// itself (ServerNew), collects the seeds of the others for ten ticks and then
// takes the smallest seed, compared as signed 32-bit integers, as the main
// server; the others are reserve servers. A main answers a newcomer's
// ServerNew with its own and, 50 ms later, with ServerAlreadyMain, which makes
// the newcomer reserve at once. Main and reserves ping every tick; a server
// silent for eleven ticks is dropped, and when it was the main the others
// elect again. A server that leaves in order sends ServerRemove. Without
// reservation the server becomes main at its first tick and takes no part.
//
// Two mains that come to hear each other (a network that was split, a main
// that was timed out and comes back) resolve to one: a main that hears pings
// of a server it does not know announces itself and says it is main, and of
// two mains the one with the smaller seed stays main and tells the other so.
//
// Election packets ride on the discovery channel, whose frames are
// authenticated with the installation's discovery key: a host without that
// key cannot demote the main or force an election. Each election packet
// also carries a freshness stamp (TQFreshStamp: a counter that only grows
// and the sender's clock) behind its fields; a packet without one, one
// whose counter is not above the last taken from that seed, or one whose
// clock is more than the window behind this server's clock is refused, so
// a recording of a server that died can neither keep a starting server in
// reserve nor demote the running main. The servers of one installation
// therefore run the same version, and their clocks agree within the
// window (10 s unless set). Refused packets are debug lines that call a
// replay a replay, at most one per interval with the number refused
// since; tick() writes what a burst left.
//
// Discovery answers are bounded too: a stamped request is answered once
// (the guard keyed by the requester's frame id), and each requester gets
// at most a couple of answers a second, all requesters together a few
// dozen, so that recorded requests played back are no amplifier. Requests
// of clients that stamp nothing are answered within those rates.
//
// A reserve waits for its main only while that server's pings say it is main:
// two reserves that each take the other for the main (a stale or replayed
// ServerAlreadyMain) elect again after eleven ticks.
//
// Packets (after the discovery frame's header): int32 MulticastType, then for
// 16 the uint32 seed and the sender's address as a platform string, for 17 and
// 19 the uint32 seed, for 18 the uint32 seed and a byte, 1 when the sender is
// main; each followed by the stamp (receivers that read only the seed are not
// disturbed by what follows it). A discovery request (1) holds an int32
// count and that many platform strings (the requester's networks), then the
// requester's stamp; the reply (2) a PacketServerInfo record, in a frame with
// the request's frame id. Its address is this server's on the first network
// the requester lists; a requester that lists none (its only interface is
// the loopback, which requests leave out) can have reached this server only
// through the loopback ports of this host, and gets the loopback address.
//
// Threads: tick() and the transitions run on the thread that owns the object
// (the Qt main thread); received() runs on the discovery channel's read
// thread and hands every transition to the owner's thread, so the signals
// becameMain() and becameReserve() always come on that thread. The state
// counters are atomics; `serversMutex` guards the list of known servers.

#include <neb/nbbytearray.h>
#include <neb/nbmutex.h>
#include <neb/nbstring.h>
#include <neb/repeatedline.h>
#include <shared/tqfreshness.h>
#include <shared/tqpackets.h>

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class ServerElection : public QObject
{
    Q_OBJECT

public:
    enum State { Undecided = 0, Electing = 1, Main = 2, Reserve = 3 };

    // One server heard on the channel.
    struct ServerSync
    {
        quint32 seed = 0;
        NBString address;  // the seed written as an IPv4 address text
        int age = 0;       // ticks since its last ping
    };

    static constexpr int TickMs = 100;
    // Ticks without a ping after which a server counts as gone.
    static constexpr int MaxAge = 10;
    // Ticks to collect seeds before a decision.
    static constexpr int DecisionDelay = 10;
    static constexpr int AlreadyMainDelayMs = 50;
    // Servers of one plant the election keeps track of at once.
    static constexpr int MaxServers = 256;
    // Discovery answers: per requester a burst of two, then one per
    // RequesterIntervalMs; all requesters together AnswersPerSecond.
    static constexpr int RequesterBurst = 2;
    static constexpr int RequesterIntervalMs = 500;
    static constexpr int AnswersPerSecond = 50;
    // Refused packets are told at most once per interval.
    static constexpr qint64 RefusalLogIntervalMs = 10000;

    // Sends one payload in a discovery frame with the given frame id.
    using Sender = std::function<bool(const NBByteArray &payload, uint frameId)>;

    // A seed of 0 draws a random one.
    ServerElection(bool reservation, Sender send, quint32 seed = 0, QObject *parent = nullptr);
    ~ServerElection() override;

    // The server's own address text, carried in its ServerNew.
    void setOwnAddress(const NBString &address);
    // How far behind this server's clock a stamp may be (ms).
    void setFreshnessWindow(int ms);
    // The receiver's clock of the freshness checks (tests move it).
    void setClock(std::function<qint64()> clock);
    // What the answer to discovery requests tells about the project.
    void setProject(const NBString &projectName, quint32 formHash, quint32 resourcesHash);
    // Rebuilds the (network, interface address) pairs of this host that
    // choose the address a discovery answer carries; any thread.
    void addressesChanged();
    void setNetworkAddresses(const QVector<QPair<QString, QString>> &pairs);

    // One election step; every TickMs on the owner's thread.
    void tick();
    // One packet from the discovery channel (frame header removed) with its
    // frame id; the channel's read thread.
    void received(const NBByteArray &packet, uint frameId);
    // Tells the others that this server leaves (ServerRemove).
    void announceRemoval();

    bool reservation() const { return m_reservation; }
    quint32 seed() const { return m_seed; }
    int state() const { return m_state.load(); }
    bool isMain() const { return m_state.load() == Main; }
    quint32 mainSeed() const { return m_mainSeed.load(); }
    QVector<ServerSync> servers() const;
    // Whether a known server has exactly this address text.
    bool hasServer(const NBString &address) const;

    // The interface address of this host that lies in the first of the
    // requester's networks that has one; empty when none does.
    QString answerAddress(const QStringList &requesterNetworks) const;
    // The payload of the answer to a discovery request from those networks.
    NBByteArray discoveryReply(const QStringList &requesterNetworks) const;

    // The seed as the election's address text ("a.b.c.d").
    static NBString seedAddress(quint32 seed);
    // The payload of an election packet carrying only a seed.
    static NBByteArray seedPacket(int type, quint32 seed);
    // A ping: the seed and whether the sender is main.
    static NBByteArray pingPacket(quint32 seed, bool main);
    // A packet with a stamp behind its fields.
    static NBByteArray stamped(const NBByteArray &packet, const TQFreshStamp &stamp);
    // Whether seed a wins over seed b (signed comparison).
    static bool wins(quint32 a, quint32 b) { return qint32(a) < qint32(b); }

signals:
    // The transitions, on the owner's thread, after the state changed.
    void becameMain();
    void becameReserve();

private:
    void selectNewMain();
    void startAsMain();
    void startAsReserve();
    // A decision tick: the smallest seed becomes main.
    void decide();
    void sendServerNew();
    void sendAlreadyMain();
    // On the owner's thread: ServerAlreadyMain after the usual pause.
    void scheduleAlreadyMain();
    // Another server says it is main.
    void otherIsMain(quint32 seed);
    void answerRequest(const NBByteArray &body, uint frameId);
    // Whether a discovery answer to this requester may go now (counts it).
    bool mayAnswer(uint frameId);
    // Sends one election packet with this server's next stamp.
    bool sendStamped(const NBByteArray &packet);
    // A refused packet: a debug line, at most one per interval with the
    // number refused meanwhile (tick() writes what a burst left).
    void refused(int type, quint32 sender, const QString &why);
    static void writeRefusals(const RepeatedLine::Report &report);
    static QString packetName(int type);
    // Runs f on the owner's thread, now when called there.
    void onOwnerThread(std::function<void()> f);

    const bool m_reservation;
    const Sender m_send;
    quint32 m_seed = 0;

    std::atomic<int> m_state{Undecided};
    std::atomic<quint32> m_mainSeed{0};
    std::atomic<int> m_mainAge{0};
    std::atomic<int> m_electionDelay{0};

    mutable NBMutex serversMutex;
    QVector<ServerSync> m_servers;

    TQStampSource m_stamps;
    TQReplayGuard m_electionGuard;  // keyed by seed
    TQReplayGuard m_requestGuard;   // keyed by the requester's frame id

    // Answer rates (m_rateMutex): tokens per requester and for everyone.
    struct Bucket
    {
        double tokens = 0;
        qint64 refilledMs = 0;
    };
    NBMutex m_rateMutex;
    std::function<qint64()> m_clock = &TQStampSource::now;
    QHash<uint, Bucket> m_requesters;
    Bucket m_allRequesters;

    RepeatedLine m_refusedLine;

    // Set before the channel reads; guarded for the read thread anyway.
    mutable NBMutex m_infoMutex;
    NBString m_ownAddress;
    NBString m_projectName;
    PacketHashes m_hashes;
    QVector<QPair<QString, QString>> m_networkAddresses;
};
