#include "relay.h"

#include "relay_names.h"

#include <neb/nbvozuz.h>

#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

namespace P = DOVozuzProtocol;

namespace {

// Until a request is read a connection needs no more than one message.
constexpr qint64 kRequestBufferBytes = P::HeaderSize + P::MaxBodySize;

QString addressOf(const QTcpSocket *socket)
{
    QHostAddress a = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4)
        a = QHostAddress(v4);
    return a.toString() + QLatin1Char(':') + QString::number(socket->peerPort());
}

}  // namespace

Relay::Relay(const Limits &limits, RelayNames *names, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_names(names)
{
    connect(&m_server, &QTcpServer::newConnection, this, &Relay::newConnection);
}

Relay::~Relay()
{
    const auto sockets = m_peers.keys();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool Relay::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

void Relay::newConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (m_peers.size() >= m_limits.maxConnections) {
            qWarning().noquote() << "[Relay::newConnection] Warning: full, refusing" << addressOf(socket);
            answer(socket, P::RelayFull);
            socket->disconnectFromHost();
            continue;
        }
        socket->setReadBufferSize(kRequestBufferBytes);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Peer &peer = m_peers[socket];
        peer.socket = socket;
        startTimer(peer, "no request");
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            auto it = m_peers.find(socket);
            if (it == m_peers.end())
                return;
            switch (it->role) {
            case Role::Request:
                readRequest(socket);
                break;
            case Role::Control:
                socket->readAll();
                break;  // a server says nothing more here
            case Role::Waiting:
                break;  // kept (bounded) until the server takes the client
            case Role::Piped:
                pump(socket);
                break;
            }
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
            auto it = m_peers.find(socket);
            if (it != m_peers.end() && it->role == Role::Piped && it->partner)
                pump(it->partner);
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropped(socket); });
    }
}

void Relay::startTimer(Peer &peer, const char *reason)
{
    if (!peer.timer) {
        peer.timer = new QTimer(peer.socket);
        peer.timer->setSingleShot(true);
    }
    peer.timer->disconnect();
    QTcpSocket *socket = peer.socket;
    connect(peer.timer, &QTimer::timeout, this, [this, socket, reason] {
        auto it = m_peers.find(socket);
        if (it == m_peers.end())
            return;
        qWarning().noquote() << "[Relay] Warning:" << addressOf(socket) << ":" << reason;
        if (it->role == Role::Waiting) {
            m_waiting.remove(it->ticket);
            refuse(socket, P::ServerSilent);
        } else {
            socket->abort();
        }
    });
    peer.timer->start(m_limits.requestTimeoutMs);
}

void Relay::answer(QTcpSocket *socket, int status)
{
    socket->write(P::message(P::Result, QByteArray(1, char(status))));
}

void Relay::refuse(QTcpSocket *socket, int status)
{
    answer(socket, status);
    auto it = m_peers.find(socket);
    if (it != m_peers.end())
        it->role = Role::Waiting;  // read nothing more
    socket->disconnectFromHost();  // after the answer has left
}

void Relay::readRequest(QTcpSocket *socket)
{
    const QByteArray head = socket->peek(P::HeaderSize);
    quint8 version = 0, type = 0;
    QByteArray body;
    int used = P::parse(head, &version, &type, &body);
    if (used < 0) {
        qWarning().noquote() << "[Relay::readRequest] Warning:" << addressOf(socket)
                             << "sent no relay request";
        refuse(socket, P::BadRequest);
        return;
    }
    if (head.size() < P::HeaderSize)
        return;
    const int length = uchar(head.at(6)) | (uchar(head.at(7)) << 8);
    if (socket->bytesAvailable() < P::HeaderSize + length)
        return;
    used = P::parse(socket->read(P::HeaderSize + length), &version, &type, &body);
    if (used <= 0)
        return refuse(socket, P::BadRequest);
    if (version != P::Version) {
        qWarning().noquote() << "[Relay::readRequest] Warning:" << addressOf(socket)
                             << "speaks protocol version" << version;
        return refuse(socket, P::UnsupportedVersion);
    }
    Peer &peer = m_peers[socket];
    // After a claim only its proof may come.
    if (!peer.challenge.isEmpty() && type != P::Proof)
        return refuse(socket, P::BadRequest);
    switch (type) {
    case P::Register:
        handleRegister(peer, body);
        break;
    case P::Claim:
        handleClaim(peer, body);
        break;
    case P::Proof:
        handleProof(peer, body);
        break;
    case P::Connect:
        handleConnect(peer, body);
        break;
    case P::Accept:
        handleAccept(peer, body);
        break;
    default:
        refuse(socket, P::BadRequest);
        break;
    }
}

void Relay::handleRegister(Peer &peer, const QByteArray &name)
{
    if (!P::isValidName(name))
        return refuse(peer.socket, P::BadRequest);
    if (m_names->isHeld(name)) {
        qWarning().noquote() << "[Relay::handleRegister] Warning:" << addressOf(peer.socket)
                             << "refused: the name" << QString::fromUtf8(name)
                             << "is held by a key, and the registration brings no proof";
        return refuse(peer.socket, P::NameHeld);
    }
    if (m_servers.contains(name)) {
        qWarning().noquote() << "[Relay::handleRegister] Warning:" << addressOf(peer.socket)
                             << "refused: the name" << QString::fromUtf8(name) << "is taken";
        return refuse(peer.socket, P::NameTaken);
    }
    peer.name = name;
    registerServer(peer);
}

void Relay::handleClaim(Peer &peer, const QByteArray &name)
{
    if (!P::isValidName(name))
        return refuse(peer.socket, P::BadRequest);
    // The proof must come within the time left for the request.
    peer.name = name;
    peer.challenge = QByteArray(P::ChallengeSize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(peer.challenge.data()),
                                          P::ChallengeSize / int(sizeof(quint32)));
    peer.socket->write(P::message(P::Challenge, peer.challenge));
}

void Relay::handleProof(Peer &peer, const QByteArray &proof)
{
    QByteArray key;
    if (peer.challenge.isEmpty() || !P::checkProof(proof, peer.challenge, peer.name, &key)) {
        qWarning().noquote() << "[Relay::handleProof] Warning:" << addressOf(peer.socket)
                             << "refused: no valid proof for the name" << QString::fromUtf8(peer.name);
        return refuse(peer.socket, P::BadRequest);
    }
    peer.challenge.clear();
    const QString from = addressOf(peer.socket);
    switch (m_names->claim(peer.name, key, peer.socket->peerAddress().toString(),
                           QDateTime::currentSecsSinceEpoch())) {
    case RelayNames::Verdict::Taken:
        break;
    case RelayNames::Verdict::HeldByOther:
        qWarning().noquote() << "[Relay::handleProof] Warning:" << from << "refused: the name"
                             << QString::fromUtf8(peer.name) << "is held by another key";
        return refuse(peer.socket, P::NameHeld);
    case RelayNames::Verdict::Full:
        qWarning().noquote() << "[Relay::handleProof] Warning:" << from << "refused: no room for the new name"
                             << QString::fromUtf8(peer.name) << "(" << m_names->count() << "names kept)";
        return refuse(peer.socket, P::RelayFull);
    case RelayNames::Verdict::NotStored:
        return refuse(peer.socket, P::NotStored);
    }
    peer.key = key;
    registerServer(peer);
}

void Relay::registerServer(Peer &peer)
{
    if (QTcpSocket *holder = m_servers.value(peer.name)) {
        // Reached only by a proof of the name's key: the connection that
        // holds the name is this server's old one, or one without proof.
        qInfo().noquote() << "[Relay] server" << QString::fromUtf8(peer.name) << "is back from"
                          << addressOf(peer.socket) << "; its connection from" << addressOf(holder)
                          << "is closed";
        holder->abort();  // its waiting clients are refused with it
        m_servers.remove(peer.name);
    }
    peer.timer->stop();
    peer.role = Role::Control;
    m_servers.insert(peer.name, peer.socket);
    answer(peer.socket, P::Ok);
    qInfo().noquote() << "[Relay] server" << QString::fromUtf8(peer.name) << "registered from"
                      << addressOf(peer.socket) << (peer.key.isEmpty() ? "without proof" : "with its key");
}

void Relay::handleConnect(Peer &peer, const QByteArray &name)
{
    if (!P::isValidName(name))
        return refuse(peer.socket, P::BadRequest);
    QTcpSocket *server = m_servers.value(name);
    if (!server)
        return refuse(peer.socket, P::UnknownName);
    int waiting = 0;
    for (QTcpSocket *client : qAsConst(m_waiting))
        if (m_peers.value(client).name == name)
            ++waiting;
    if (waiting >= m_limits.maxWaitingPerServer)
        return refuse(peer.socket, P::RelayFull);

    QByteArray ticket(P::TicketSize, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(ticket.data()),
                                          P::TicketSize / int(sizeof(quint32)));
    peer.role = Role::Waiting;
    peer.name = name;
    peer.ticket = ticket;
    m_waiting.insert(ticket, peer.socket);
    startTimer(peer, "its server did not take it");
    server->write(P::message(P::Incoming, ticket + addressOf(peer.socket).toUtf8()));
}

void Relay::handleAccept(Peer &peer, const QByteArray &ticket)
{
    QTcpSocket *client = m_waiting.take(ticket);
    auto it = client ? m_peers.find(client) : m_peers.end();
    if (it == m_peers.end())
        return refuse(peer.socket, P::BadRequest);
    Peer &other = *it;
    other.timer->stop();
    peer.timer->stop();
    other.role = Role::Piped;
    peer.role = Role::Piped;
    other.partner = peer.socket;
    peer.partner = client;
    answer(client, P::Ok);
    answer(peer.socket, P::Ok);
    for (QTcpSocket *s : {client, peer.socket})
        s->setReadBufferSize(m_limits.pipeBufferBytes);
    qInfo().noquote() << "[Relay] client" << addressOf(client) << "piped to server"
                      << QString::fromUtf8(other.name);
    pump(client);
    pump(peer.socket);
}

void Relay::pump(QTcpSocket *from)
{
    auto it = m_peers.find(from);
    if (it == m_peers.end() || !it->partner)
        return;
    QTcpSocket *to = it->partner;
    if (to->state() != QAbstractSocket::ConnectedState)
        return;
    while (from->bytesAvailable() > 0) {
        const qint64 room = m_limits.pipeBufferBytes - to->bytesToWrite();
        if (room <= 0)
            break;  // resumed by the partner's bytesWritten
        to->write(from->read(qMin(room, from->bytesAvailable())));
    }
}

void Relay::dropped(QTcpSocket *socket)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    const Peer peer = *it;
    m_peers.erase(it);
    switch (peer.role) {
    case Role::Control: {
        if (m_servers.value(peer.name) == socket)
            m_servers.remove(peer.name);
        qInfo().noquote() << "[Relay] server" << QString::fromUtf8(peer.name) << "left";
        // Its waiting clients will not be taken any more.
        const auto waiting = m_waiting;
        for (auto w = waiting.cbegin(); w != waiting.cend(); ++w) {
            if (m_peers.value(w.value()).name == peer.name) {
                m_waiting.remove(w.key());
                refuse(w.value(), P::ServerSilent);
            }
        }
        break;
    }
    case Role::Waiting:
        if (m_waiting.value(peer.ticket) == socket)
            m_waiting.remove(peer.ticket);
        break;
    case Role::Piped:
        if (QTcpSocket *partner = peer.partner) {
            // What the leaver sent last still reaches the other side.
            if (partner->state() == QAbstractSocket::ConnectedState)
                partner->write(socket->readAll());
            auto p = m_peers.find(partner);
            if (p != m_peers.end())
                p->partner.clear();
            partner->disconnectFromHost();
        }
        break;
    case Role::Request:
        break;
    }
}
