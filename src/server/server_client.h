#pragma once
// The server's session with one connected client (a TCP socket or a client
// of the cloud relay).
//
// Two threads serve a session: the connection's read thread feeds the
// packet stream and dispatches every received packet at once (packetRec),
// and the session thread (this NBThread) writes the packets that the rest
// of the server queues for the client, in order. The session thread sleeps
// on its queue's condition and is woken by the packet queued, so an idle
// session costs no processor time and a queued packet leaves at once (the
// 5 ms the session design allows a packet to wait is only an upper bound).
// Replies that must overtake the queue go through `stream` directly; the
// stream numbers, encrypts and writes one frame at a time under its send
// lock, so frames of several threads never interleave on the connection
// and leave in the order of their numbers.
//
// The state tick's diff that changes nothing (what an idle ready panel gets
// ten times a second) does not wake the session thread: the tick writes it
// itself (sendUnchangedState) when nothing of the session waits before it,
// no thread is sending on its stream and the socket takes the frame at
// once; otherwise it is queued like any other packet.
//
// Bounded input: until the client's role is admitted (its access key or,
// for the administrator and forwarding roles, its password accepted) its
// frames may be no larger than the packets such a client sends, and what
// it holds of incomplete frames comes out of the budget that the sessions
// not admitted share; once admitted, its frames may be as large as its
// role's largest packet, out of the budget of the admitted (ServerLimits).
// Input beyond either ends the session.
//
// The queues are bounded: packets waiting for the session thread may take
// MaxQueuedBytes in all. A client that stops reading makes its queue grow
// while the session thread waits on the full socket; the packet that would
// overflow the bound closes the session instead, and the core's upkeep
// removes it. A single packet is never refused for its size alone. Each
// packet counts with what holding it costs beyond its bytes
// (QueuedPacketOverhead), so a flood of tiny packets stays within the
// bound in memory too.
//
// Ownership: after init() the session owns its connection object and
// destroy() releases it, so every connection is deleted exactly once,
// whether the upkeep removes a dead session or the core is destroyed with
// sessions still open.
//
// Locks: the queue lock is held only while a queue changes; nothing is
// written to the network under it. The session's own operations never take
// the core lock. The session reaches the core only through
// ServerSessionHost. close() may run under the core lock; destroy() waits for
// the connection's read thread, which may itself wait for the core lock, so
// it is called without holding it.

#include "server_session_host.h"
#include <neb/nbbytearray.h>
#include <neb/nbmutex.h>
#include <neb/nbstring.h>
#include <neb/nbthread.h>
#include <neb/nbwake.h>
#include <shared/tqpackets.h>

#include <QElapsedTimer>
#include <QList>
#include <QStringList>

#include <atomic>
#include <deque>
#include <memory>

class NBIODevice;
class TQStreamTCP;

class ServerClient : public NBThread
{
public:
    static constexpr qint64 MaxQueuedBytes = 32 * 1024 * 1024;
    static constexpr qint64 QueuedPacketOverhead = 64;

    // Does not start the thread; init() does.
    ServerClient(ServerSessionHost *core, int channelType);
    ~ServerClient() override;

    // Takes the connection, creates the stream and starts the session
    // thread. The caller starts the connection's threaded read afterwards.
    void init(NBIODevice *device);

    // Queues a complete packet (id and body) for this client; any thread.
    // Empty packets and packets for a closed session are dropped. A graphics
    // session holds unforced packets back until its first history was sent.
    void queueSend(const NBByteArray &packet, bool force = false);
    // Queues the state diff of a tick for a ready panel; the caller wakes
    // all ready panels' sessions afterwards with the host's stateWake().
    void queueState(const NBByteArray &diff);
    // A tick's diff that changes nothing, for a ready panel; the tick's
    // thread. Written at once on that thread when the session's queue is
    // empty, its thread is not sending and the connection is a socket that
    // takes the frame without waiting; otherwise queued (and the session
    // thread woken). Never blocks on another thread's write.
    void sendUnchangedState(const NBByteArray &diff);
    // The first history of a graphics session is complete: what was held
    // back goes out behind it.
    void setHistorySent();
    bool isQueueSending() const;
    void setQueueSending(bool sending);
    // Bytes of packets waiting in the queues.
    qint64 queuedBytes() const;

    // False once closed or when the connection is gone.
    bool isConnected() const;
    // Key of the client package catalogue for this client.
    NBString hostType() const;
    // Refreshes the traffic fields of `info`; main thread.
    void updateInfo();

    // Writes bytes the stream packed; handler of its "sendRequest".
    void sendRequest(const NBByteArray &data);
    // The server is full and this session, not admitted, makes way for a
    // newcomer: a client whose hello came on the stream is told so (packet
    // 18) when its socket takes the frame at once, then the session is
    // closed. Never
    // waits for the network (the listener's thread, under the core lock).
    void closeToMakeWay();
    // Marks the session closed: it takes no more packets in either
    // direction. On the connection's read thread it also stops the reading;
    // from any other thread that waits for destroy().
    void close();
    // Stops both threads and releases the stream and the connection.
    // Idempotent. Never called while holding the core lock.
    void destroy();

    // Dispatches one received packet; the connection's read thread.
    void packetRec(const NBByteArray &packet);

    // The connection's "path" property: the peer's address.
    QString address() const;
    // Its host part (no port), which the per-address bounds count.
    const QString &host() const { return peerHost; }
    // Whether the client identified itself (its stream is strict).
    bool isIdentified() const;
    // What the client may send from now on, by its role (set it first)
    // and whether that role is admitted; the caller holds the core lock,
    // and calls it before frames of the new size may come (before the
    // reply that lets the client send them).
    void setAdmitted(bool admitted);
    bool isAdmitted() const { return m_admitted.load(); }
    // Milliseconds (steady clock) since the connection came, and since
    // the last bytes arrived from the client; the steady time it came.
    qint64 connectedForMs() const;
    qint64 connectedAtMs() const { return connectedMs; }
    qint64 silentForMs() const;
    // The steady clock of these times.
    static qint64 steadyMs();
    // Records the role the client identified with (in `info` as well).
    void setRole(int role);
    // Device I/O lines waiting for the next log fan-out of an administrator
    // session that asked for them; the caller holds the core lock. At most
    // MaxPendingLog lines wait, the oldest go first.
    static constexpr int MaxPendingLog = 10000;
    void appendPendingLog(const LogEntry &entry);
    QList<LogEntry> takePendingLog();
    // The role the client identified with; any thread.
    int role() const { return m_role.load(); }

    // Graphics: the variables whose new samples go to this session; any
    // thread (the names are compared exactly).
    void setGraphicsVariables(const QStringList &names);
    bool watchesVariable(const QString &name) const;
    // Serves a graphics request (packet 300) that the session's event
    // "postGraphicsRequest" queued; run by the main server's upkeep.
    void recGraphicsRequest(const NBStringList &names);

    // The core, through what a session may ask of it.
    ServerSessionHost *const core;
    NBIODevice *device = nullptr;
    TQStreamTCP *stream = nullptr;
    // Written during identification under the core lock, read under it.
    ServerClientInfo info;
    const int channelType;

    std::atomic<quint32> streamId{0};
    std::atomic<int> networkVersion{0};
    std::atomic<int> syncVersion{0};
    std::atomic<bool> ready{false};
    std::atomic<bool> historySent{false};  // set through setHistorySent()
    std::atomic<bool> formNeeded{true};
    std::atomic<bool> resourcesNeeded{true};
    std::atomic<bool> closed{false};
    std::atomic<bool> logSent{false};
    std::atomic<bool> ioLog{false};
    std::atomic<bool> keyAccepted{false};
    std::atomic<int> keyRefusals{0};  // wrong access keys on this session

protected:
    void run() override;
    void stopRequested() override;

private:
    // Fuzz harnesses drive a session without its thread or a network: they
    // attach it to a device that swallows bytes and hand it packets.
    friend class ServerTestAccess;

    // init() without starting the session thread.
    void attach(NBIODevice *device);
    // Raw bytes from the connection's read thread.
    void bytesRead(const NBByteArray &data);
    void dropQueues();
    // Writes the packet on this thread when the connection is a socket
    // that takes the frame without waiting and no other thread is sending
    // on the stream; false (nothing sent) otherwise.
    bool sendAtOnce(const NBByteArray &packet);
    void enqueue(const NBByteArray &packet, bool force, bool stateTick);
    // Packet handlers that need more than a line.
    void readyAcknowledged();
    void serverInfoRequested();
    // Packet 19: the server's identity proof at once, then the stream's
    // switch to the exchanged keys; once per connection.
    void proveIdentity(const QByteArray &request);
    // Packets 200 and 202: the name and the bytes of the client package for
    // this client's host type; empty when the catalogue has none to give.
    void packageNameRequested();
    void packageRequested();

    // Under queueMutex: whether the session thread has packets to send.
    bool hasWorkLocked() const;

    mutable NBMutex queueMutex;
    NBWake queueWake;  // packets queued for this session, or a stop
    // Whether the session thread sleeps on the host's state wake as well,
    // so a tick's diff needs no wake-up of its own.
    std::atomic<bool> sleepsOnState{false};
    // Which word of the state wake it sleeps on: sessions in turn.
    static int nextWakeSlot();
    const int wakeSlot = nextWakeSlot();
    std::deque<NBByteArray> sendQueue;
    std::deque<NBByteArray> heldQueue;
    qint64 waitingBytes = 0;
    QStringList graphicsVariables;  // under queueMutex
    std::atomic<int> m_role{0};     // info.role, readable without the core lock
    std::atomic<bool> m_admitted{false};
    QList<LogEntry> pendingLog;  // core lock
    QString peerHost;            // written by attach(), then only read
    qint64 connectedMs = 0;      // steadyMs() at attach()
    std::atomic<qint64> lastInputMs{0};

    // Set under queueMutex as well when the session thread takes a batch,
    // so that a look under queueMutex sees either the packets queued or
    // the thread sending them.
    mutable NBMutex sendingMutex;
    bool queueSending = false;

    // This client's widget events waiting for the main thread.
    std::shared_ptr<std::atomic<int>> pendingEvents = std::make_shared<std::atomic<int>>(0);
    std::atomic<bool> eventsDropped{false};
    std::atomic<bool> identityProven{false};  // packet 19 answered

    // Traffic counters (the connection's diagnostics).
    std::atomic<quint64> bytesSent{0};
    std::atomic<quint64> bytesReceived{0};
    quint64 lastSent = 0;
    quint64 lastReceived = 0;
    QElapsedTimer speedClock;
};
