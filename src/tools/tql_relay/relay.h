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
// for names no key holds, as before.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>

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
        int maxWaitingPerServer = 64;          // clients waiting for one server's data connection
        int requestTimeoutMs = 10000;          // for a request, and for a server to take a client
        qint64 pipeBufferBytes = 1024 * 1024;  // per direction
    };

    // The names outlive the relay.
    Relay(const Limits &limits, RelayNames *names, QObject *parent = nullptr);
    ~Relay() override;

    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    enum class Role { Request, Control, Waiting, Piped };

    struct Peer
    {
        QTcpSocket *socket = nullptr;
        Role role = Role::Request;
        QByteArray name;               // Control: registered name; Waiting: name asked for
        QByteArray ticket;             // Waiting: ticket announced to the server
        QByteArray challenge;          // Request: sent to a server that claims `name`
        QByteArray key;                // Control: the key that proved the name (none: no proof)
        QPointer<QTcpSocket> partner;  // Piped
        QTimer *timer = nullptr;
    };

    void newConnection();
    void readRequest(QTcpSocket *socket);
    void handleRegister(Peer &peer, const QByteArray &name);
    void handleClaim(Peer &peer, const QByteArray &name);
    void handleProof(Peer &peer, const QByteArray &proof);
    // Makes the peer the server of its name, in place of a connection that
    // held it.
    void registerServer(Peer &peer);
    void handleConnect(Peer &peer, const QByteArray &name);
    void handleAccept(Peer &peer, const QByteArray &ticket);
    void pump(QTcpSocket *from);
    void dropped(QTcpSocket *socket);
    void refuse(QTcpSocket *socket, int status);
    void answer(QTcpSocket *socket, int status);
    void startTimer(Peer &peer, const char *reason);

    Limits m_limits;
    RelayNames *m_names;
    QTcpServer m_server;
    QHash<QTcpSocket *, Peer> m_peers;
    QHash<QByteArray, QTcpSocket *> m_servers;  // cloud name -> control connection
    QHash<QByteArray, QTcpSocket *> m_waiting;  // ticket -> waiting client
};
