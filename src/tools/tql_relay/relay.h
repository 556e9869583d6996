#pragma once
// The relay service: one listening socket, a registry of servers by cloud
// name, clients waiting for their server's data connection, and pipes.
// Protocol: docs/transport.md ("Cloud relay"); message layout in
// DOVozuzProtocol (nbvozuz.h).
//
// Names and keys: a server claims its name with a proof of its key (the
// relay's fresh challenge and the name, signed); the relay keeps the name
// for that key in its state file (RelayNames) and from then on takes it
// from no other key and from no registration without proof. A proven
// claim of the name's own key takes the name over from the connection that
// holds it (the same server back after a network blip, before the relay
// noticed the old connection is gone, or a registration without proof that
// got there first). Registrations without proof (older servers) are taken
// for names no key holds, as before. A name refused for its key is refused
// before it takes any room.
//
// Room. Anyone on the internet may connect, so no address may take the
// room that others need. A connection is unproven while it has not shown
// that it is part of a working pipe: one that has sent no request yet, a
// client waiting for its server, and a pipe end whose peer has taken
// nothing for stallMs while bytes wait for it, or whose pipe carried
// nothing either way for quietMs. Unproven connections together hold at
// most half of maxConnections. When that share or all connections are
// taken, a newcomer from an address that holds fewer connections without
// a request than the address holding the most takes the place of that
// address's oldest such connection; without one, the same among the other
// unproven connections; otherwise it is refused ("relay full").
// Registered names that have no client piped at the moment (idle names)
// are apart from that: at most maxIdleNamesPerAddress per address and a
// quarter of maxConnections in all, with the same rule among them (the
// youngest of the address holding the most makes way, so that a server
// that has held its name for long keeps it), and an idle name is closed
// after idleNameTimeoutMs (its server registers again).
// Connections being closed (answered, with bytes still on their way out)
// are bounded by closingSlack() beyond maxConnections and by
// closingTimeoutMs each.
//
// Descriptors: every connection is one. descriptorsFor() is what a relay
// of maxConnections needs, with DescriptorReserve left free for the
// system and the libraries; main() raises the soft limit to it or lowers
// maxConnections to connectionsWithin() the limit, so that the relay
// never runs out (RelayListener handles it should it happen anyway).
//
// Memory: a pipe buffers at most pipeBufferBytes per direction in the
// relay, and all pipes together at most pipesBufferBytes beyond
// PipeFloorBytes each (what every pipe may always hold, so that each moves
// on however full the others are). Reading stops while there is no room.
// Freed memory is given back to the system once pipes have closed.
//
// Threads: the relay and its sockets live on the thread that made it and
// run on its event loop; nothing is shared with another thread.
// Ownership: the relay owns every accepted socket (no parent; each is
// deleted later once it has ended, and at the relay's destruction).

#include "relaylistener.h"

#include <neb/nbbytebudget.h>
#include <neb/repeatedline.h>

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>

class QTcpSocket;
class QTimer;
class RelayNames;

class Relay : public QObject
{
    Q_OBJECT

public:
    struct Limits
    {
        int maxConnections = 1024;
        int maxWaitingPerServer = 64;                // clients waiting for one server's data connection
        int maxIdleNamesPerAddress = 8;              // names registered from one address with no client piped
        int requestTimeoutMs = 10000;                // for a request, and for a server to take a client
        int idleNameTimeoutMs = 600000;              // for a name with no client piped
        int stallMs = 10000;                         // a pipe end's peer taking nothing while bytes wait
        int quietMs = 30000;                         // a pipe carrying nothing either way
        int closingTimeoutMs = 10000;                // for the last bytes of a connection being closed
        qint64 pipeBufferBytes = 1024 * 1024;        // per direction
        qint64 pipesBufferBytes = 64 * 1024 * 1024;  // all pipes, beyond PipeFloorBytes each
    };

    // Descriptors left free for the system and the libraries (a sanitizer
    // needs some for its own checks, the event loop for its wake-ups).
    static constexpr int DescriptorReserve = 32;
    // What every pipe direction may hold whatever the others hold, and
    // what the relay reads from a pipe end at most ahead of its partner.
    static constexpr qint64 PipeFloorBytes = 32 * 1024;
    // How often freed memory is given back at most.
    static constexpr int MemoryReleaseIntervalMs = 2000;

    // Connections that may be closing beyond maxConnections.
    static int closingSlack(int maxConnections);
    // Descriptors a relay of maxConnections needs when openNow are open
    // besides its connections (the listener's among them).
    static qint64 descriptorsFor(int maxConnections, int openNow);
    // The most connections that fit a descriptor limit; 0 when none do.
    static int connectionsWithin(qint64 descriptorLimit, int openNow);

    // The names outlive the relay.
    Relay(const Limits &limits, RelayNames *names, QObject *parent = nullptr);
    ~Relay() override;

    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress address() const { return m_listener.address(); }
    quint16 port() const { return m_listener.port(); }
    QString errorString() const { return m_listener.errorString(); }

    // One line of what the relay holds now: connections by kind, names,
    // bytes buffered in pipes, memory.
    QString describe() const;

private:
    enum class Role { Request, Control, Waiting, Piped, Closing };

    struct Peer
    {
        QTcpSocket *socket = nullptr;
        Role role = Role::Request;
        QByteArray host;               // the peer's address without the port
        qint64 sinceMs = 0;            // when it came
        QByteArray name;               // Control: registered name; Waiting, Piped: the server's
        QByteArray ticket;             // Waiting: ticket announced to the server
        QByteArray challenge;          // Request: sent to a server that claims `name`
        QByteArray key;                // Control: the key that proved the name (none: no proof)
        QPointer<QTcpSocket> partner;  // Piped
        QPointer<QTcpSocket> control;  // Piped: its server's control connection
        QTimer *timer = nullptr;
        int pipes = 0;               // Control: clients piped to it now
        qint64 borrowed = 0;         // Piped: bytes of its write buffer taken from m_budget
        qint64 waitingSinceMs = -1;  // Piped: since its peer last took bytes while some wait; -1: none wait
        qint64 trafficMs = 0;        // Piped: the last byte through its pipe, either way
    };

    void newConnection(int descriptor);
    void readRequest(QTcpSocket *socket);
    void handleRegister(Peer &peer, const QByteArray &name);
    // Names and keys (relay.cpp, after the requests).
    // False (refused, said) for a name some key holds.
    bool unheldName(QTcpSocket *socket, const QByteArray &name);
    void handleClaim(Peer &peer, const QByteArray &name);
    void handleProof(QTcpSocket *socket, const QByteArray &proof);
    // Makes the peer the server of its name, in place of a connection that
    // held it.
    void registerServer(Peer &peer);
    void handleConnect(Peer &peer, const QByteArray &name);
    void handleAccept(Peer &peer, const QByteArray &ticket);
    void pump(QTcpSocket *from);
    void taken(QTcpSocket *socket);
    void dropped(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, int status);
    void answer(QTcpSocket *socket, int status);
    void startTimer(Peer &peer, const char *reason, int ms);
    void timedOut(QTcpSocket *socket, const char *reason);

    // Room (relayroom.cpp).
    bool isUnproven(const Peer &peer, qint64 nowMs) const;
    static bool isIdleName(const Peer &peer) { return peer.role == Role::Control && peer.pipes == 0; }
    // Whether a newcomer from host may stay; *victim is the connection
    // that makes way for it, if one must.
    bool roomForConnection(const QByteArray &host, QTcpSocket **victim) const;
    // The same for a name registered from the peer's address.
    bool roomForName(const Peer &peer, QTcpSocket **victim) const;
    // Makes room for a registration from socket; false when it was refused.
    bool admitName(QTcpSocket *socket);
    // A registered name has no client piped any more (or never had).
    void nameIdle(Peer &peer);
    // Closes a connection to make way for a newcomer from host.
    void makeWay(QTcpSocket *victim, const QByteArray &host);
    // Ends a connection: after its last bytes, within closingTimeoutMs.
    void closeSoon(QTcpSocket *socket);
    void countClosing(int delta);
    // Settles the pipe end's share of m_budget with its write buffer.
    void settleBudget(Peer &peer);
    void pumpStarved();
    void releaseMemory();
    void flushLines();
    // One more event for a line that floods would otherwise repeat.
    static void tell(RepeatedLine &line, const char *where, const QString &text);
    // The peer's address (IPv4 as such), and with its port.
    static QHostAddress hostOf(const QTcpSocket *socket);
    static QString addressOf(const QTcpSocket *socket);

    Limits m_limits;
    RelayNames *m_names;
    RelayListener m_listener;
    QHash<QTcpSocket *, Peer> m_peers;
    QHash<QByteArray, QTcpSocket *> m_servers;  // cloud name -> control connection
    QHash<QByteArray, QTcpSocket *> m_waiting;  // ticket -> waiting client
    int m_closing = 0;                          // peers in Role::Closing
    NBByteBudget m_budget;                      // pipes' bytes beyond PipeFloorBytes each
    QSet<QTcpSocket *> m_starved;               // pipe ends whose partner had no room in m_budget
    QTimer *m_tick = nullptr;                   // log lines, memory
    bool m_memoryFreed = false;
    qint64 m_lastReleaseMs = 0;
    RepeatedLine m_refusedLine{RelayListener::LogIntervalMs};
    RepeatedLine m_madeWayLine{RelayListener::LogIntervalMs};
    RepeatedLine m_timedOutLine{RelayListener::LogIntervalMs};
};
