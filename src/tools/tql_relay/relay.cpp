/*
 * Pairs TCP connections through a small state machine kept per socket in m_peers. A connection
 * starts as Request; readRequest() makes it a server's Control connection or a Waiting client, or,
 * when a server accepts a client's ticket, joins the two as Piped, and pump() then copies bytes
 * both ways within a per-pipe and a shared limit. closeSoon() leads to Closing, and dropped()
 * undoes what a role had set up. Closing a socket can run dropped() at once, inside the caller, so
 * entries of m_peers must be looked up again after a call that may close them.
 */
#include "relay.h"

#include "relay_names.h"

#include <neb/nbmemory.h>
#include <neb/nbvozuz.h>

#include <QDateTime>
#include <QDebug>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

namespace P = DOVozuzProtocol;

namespace {

// Until a request is read a connection needs no more than one message.
constexpr qint64 kRequestBufferBytes = P::HeaderSize + P::MaxBodySize;
// What one step of a pipe moves at most.
constexpr qint64 kPumpChunkBytes = 16 * 1024;

void writeReport(const char *where, const RepeatedLine::Report &report)
{
    if (report.count > 0)
        qWarning().noquote() << QStringLiteral("[%1] Warning: %2 (%3 since the last such line)")
                                    .arg(QLatin1String(where), report.text)
                                    .arg(report.count);
}

}  // namespace

QHostAddress Relay::hostOf(const QTcpSocket *socket)
{
    QHostAddress a = socket->peerAddress();
    bool isV4 = false;
    // An IPv4 peer may show up as a mapped IPv6 address; in plain IPv4 form one host has one
    // spelling, whichever way it was taken.
    const quint32 v4 = a.toIPv4Address(&isV4);
    if (isV4)
        a = QHostAddress(v4);
    return a;
}

QString Relay::addressOf(const QTcpSocket *socket)
{
    return hostOf(socket).toString() + QLatin1Char(':') + QString::number(socket->peerPort());
}

void Relay::tell(RepeatedLine &line, const char *where, const QString &text)
{
    writeReport(where, line.add(text));
}

Relay::Relay(const Limits &limits, RelayNames *names, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_names(names)
    , m_budget(limits.pipesBufferBytes)
{
    connect(&m_listener, &RelayListener::accepted, this, &Relay::newConnection);
    m_tick = new QTimer(this);
    connect(m_tick, &QTimer::timeout, this, [this] {
        flushLines();
        releaseMemory();
    });
    m_tick->start(1000);
}

Relay::~Relay()
{
    // The keys are copied and m_peers emptied first, and the sockets cut off from this object, so
    // that abort() does not run dropped() on a relay being destroyed.
    const auto sockets = m_peers.keys();
    m_peers.clear();
    for (QTcpSocket *socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

bool Relay::listen(const QHostAddress &address, quint16 port)
{
    return m_listener.listen(address, port);
}

void Relay::newConnection(int descriptor)
{
    auto *socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        qWarning().noquote() << "[Relay::newConnection] Warning: cannot take a connection:"
                             << socket->errorString();
        delete socket;
        ::close(descriptor);
        return;
    }
    const QByteArray host = hostOf(socket).toString().toLatin1();
    QTcpSocket *victim = nullptr;
    const bool room = roomForConnection(host, &victim);
    if (victim)
        makeWay(victim, host);

    // Deletion waits for the event loop, so dropped(), called by the same signal, can still read
    // the socket's last bytes.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->setReadBufferSize(kRequestBufferBytes);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // A connection there is no room for gets an entry too: refuse() needs it to send the status
    // and to bound the time the close takes.
    Peer &peer = m_peers[socket];
    peer.socket = socket;
    peer.host = host;
    peer.sinceMs = RepeatedLine::now();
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
        case Role::Closing:
            break;  // kept (bounded) until the server takes the client, or the end
        case Role::Piped:
            pump(socket);
            break;
        }
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { taken(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropped(socket); });
    if (!room) {
        tell(m_refusedLine, "Relay::newConnection",
             QStringLiteral("relay full: %1 refused").arg(addressOf(socket)));
        refuse(socket, P::RelayFull);
        return;
    }
    startTimer(peer, "no request", m_limits.requestTimeoutMs);
}

// Each peer has one timer, a child of its socket, which serves its stages in turn; starting it
// again replaces the earlier deadline and reason. The reason is kept as a bare pointer until the
// timer fires, so it must be a string literal or live as long.
void Relay::startTimer(Peer &peer, const char *reason, int ms)
{
    if (!peer.timer) {
        peer.timer = new QTimer(peer.socket);
        peer.timer->setSingleShot(true);
    }
    peer.timer->disconnect();
    QTcpSocket *socket = peer.socket;
    connect(peer.timer, &QTimer::timeout, this, [this, socket, reason] { timedOut(socket, reason); });
    peer.timer->start(ms);
}

void Relay::timedOut(QTcpSocket *socket, const char *reason)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    tell(m_timedOutLine, "Relay::timedOut", addressOf(socket) + QStringLiteral(": ") + QLatin1String(reason));
    switch (it->role) {
    case Role::Waiting:
        m_waiting.remove(it->ticket);
        refuse(socket, P::ServerSilent);
        break;
    case Role::Control:
        qInfo().noquote() << "[Relay] server" << QString::fromUtf8(it->name) << "at" << addressOf(socket)
                          << "closed: no client for" << m_limits.idleNameTimeoutMs / 1000 << "s";
        socket->abort();
        break;
    default:
        socket->abort();
        break;
    }
}

void Relay::answer(QTcpSocket *socket, int status)
{
    socket->write(P::message(P::Result, QByteArray(1, char(status))));
}

void Relay::refuse(QTcpSocket *socket, int status)
{
    answer(socket, status);
    closeSoon(socket);
}

// Lets the bytes already written leave, then ends the connection, with closingTimeoutMs as the
// bound if the other side does not take them. A second call on a closing connection neither counts
// it again nor gives it more time. The entry may be gone on return, so callers must not use a Peer
// reference after this or refuse().
void Relay::closeSoon(QTcpSocket *socket)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    if (it->role != Role::Closing) {
        it->role = Role::Closing;  // read nothing more
        it->partner.clear();
        startTimer(*it, "its last bytes were not taken", m_limits.closingTimeoutMs);
        // May abort a connection, this one included, so `it` is not used after it.
        countClosing(1);
    }
    // What was written leaves first; a connection with nothing left to
    // send ends here and now.
    socket->flush();
    socket->disconnectFromHost();
}

void Relay::countClosing(int delta)
{
    m_closing += delta;
    if (delta <= 0 || m_closing <= closingSlack(m_limits.maxConnections))
        return;
    // Too many on their way out: the one closing longest goes at once.
    QTcpSocket *oldest = nullptr;
    qint64 oldestMs = 0;
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        if (it->role == Role::Closing && (!oldest || it->sinceMs < oldestMs)) {
            oldest = it.key();
            oldestMs = it->sinceMs;
        }
    }
    // Done after the loop, since abort() leads to dropped(), which erases from the hash being
    // walked and lowers m_closing.
    if (oldest)
        oldest->abort();
}

// Runs on each arrival of bytes until one whole message is there. It peeks at the header first, so
// a stranger is refused early and a partial message stays in the socket for the next call.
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
    // The body length is little-endian: bytes 0x10 and 0x01 give 16 + 256 = 272.
    const int length = uchar(head.at(6)) | (uchar(head.at(7)) << 8);
    if (socket->bytesAvailable() < P::HeaderSize + length)
        return;
    // Takes exactly one message. What a client sends after its Connect stays in the buffer and is
    // piped later.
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
        // admitName() may close other connections, so the peer is looked up anew for the calls
        // below instead of using the reference from above.
        if (!unheldName(socket, body) || !admitName(socket))
            break;
        handleRegister(m_peers[socket], body);
        if (m_peers.contains(socket) && m_peers[socket].role == Role::Control)
            nameIdle(m_peers[socket]);
        break;
    case P::Claim:
        handleClaim(peer, body);
        break;
    case P::Proof:
        handleProof(socket, body);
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
    if (m_servers.contains(name)) {
        qWarning().noquote() << "[Relay::handleRegister] Warning:" << addressOf(peer.socket)
                             << "refused: the name" << QString::fromUtf8(name) << "is taken";
        return refuse(peer.socket, P::NameTaken);
    }
    peer.name = name;
    registerServer(peer);
}

// ---- Names and keys ---------------------------------------------------------------

bool Relay::unheldName(QTcpSocket *socket, const QByteArray &name)
{
    if (!m_names->isHeld(name))
        return true;
    qWarning().noquote() << "[Relay::unheldName] Warning:" << addressOf(socket) << "refused: the name"
                         << QString::fromUtf8(name)
                         << "is held by a key, and the registration brings no proof";
    refuse(socket, P::NameHeld);
    return false;
}

// First half of a registration with a key: the name is noted and random bytes are sent, against
// which the proof is checked. m_servers and m_names stay unchanged until handleProof().
void Relay::handleClaim(Peer &peer, const QByteArray &name)
{
    if (!P::isValidName(name))
        return refuse(peer.socket, P::BadRequest);
    // The proof must come within the time left for the request.
    peer.name = name;
    peer.challenge = QByteArray(P::ChallengeSize, Qt::Uninitialized);
    // Filled in 4-byte words from the system's generator, so ChallengeSize has to be a multiple of
    // 4 or the last bytes would stay unset.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(peer.challenge.data()),
                                          P::ChallengeSize / int(sizeof(quint32)));
    peer.socket->write(P::message(P::Challenge, peer.challenge));
}

// Second half: checks the proof, asks m_names whether the key may have the name, makes room,
// records the claim and registers. The server hears Ok only after the claim was Taken; the other
// verdicts close the connection.
void Relay::handleProof(QTcpSocket *socket, const QByteArray &proof)
{
    Peer *peer = &m_peers[socket];
    QByteArray key;
    if (peer->challenge.isEmpty() || !P::checkProof(proof, peer->challenge, peer->name, &key)) {
        qWarning().noquote() << "[Relay::handleProof] Warning:" << addressOf(socket)
                             << "refused: no valid proof for the name" << QString::fromUtf8(peer->name);
        return refuse(socket, P::BadRequest);
    }
    peer->challenge.clear();
    // Copied, since the entry may move or go while admitName() makes room.
    const QByteArray name = peer->name;
    // A name of another key is refused before it takes any room.
    if (!m_names->mayClaim(name, key)) {
        qWarning().noquote() << "[Relay::handleProof] Warning:" << addressOf(socket) << "refused: the name"
                             << QString::fromUtf8(name) << "is held by another key";
        return refuse(socket, P::NameHeld);
    }
    if (!admitName(socket))
        return;
    switch (m_names->claim(name, key, hostOf(socket).toString(), QDateTime::currentSecsSinceEpoch())) {
    case RelayNames::Verdict::Taken:
        break;
    case RelayNames::Verdict::HeldByOther:
        return refuse(socket, P::NameHeld);
    case RelayNames::Verdict::Full:
        qWarning().noquote() << "[Relay::handleProof] Warning:" << addressOf(socket)
                             << "refused: no room for the new name" << QString::fromUtf8(name) << "("
                             << m_names->count() << "names kept)";
        return refuse(socket, P::RelayFull);
    case RelayNames::Verdict::NotStored:
        return refuse(socket, P::NotStored);
    }
    // Room made for the name may have closed others: the peer anew.
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    it->key = key;
    registerServer(*it);
    it = m_peers.find(socket);
    if (it != m_peers.end() && it->role == Role::Control)
        nameIdle(*it);
}

void Relay::registerServer(Peer &peer)
{
    if (QTcpSocket *holder = m_servers.value(peer.name)) {
        // Reached only by a proof of the name's key: the connection that
        // holds the name is this server's old one, or one without proof.
        qInfo().noquote() << "[Relay] server" << QString::fromUtf8(peer.name) << "is back from"
                          << addressOf(peer.socket) << "; its connection from" << addressOf(holder)
                          << "is closed";
        // Removed before the abort, so the name is already free when dropped() runs for the old
        // connection.
        m_servers.remove(peer.name);
        holder->abort();  // its waiting clients are refused with it
    }
    peer.timer->stop();
    peer.role = Role::Control;
    m_servers.insert(peer.name, peer.socket);
    answer(peer.socket, P::Ok);
    qInfo().noquote() << "[Relay] server" << QString::fromUtf8(peer.name) << "registered from"
                      << addressOf(peer.socket) << (peer.key.isEmpty() ? "without proof" : "with its key");
}

// Puts a client in line for a named server: the server is told over its control connection and is
// expected to open a second connection that sends Accept with the ticket. The client hears nothing
// until that, a time-out or the server's leaving.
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
    startTimer(peer, "its server did not take it", m_limits.requestTimeoutMs);
    server->write(P::message(P::Incoming, ticket + addressOf(peer.socket).toUtf8()));
}

void Relay::handleAccept(Peer &peer, const QByteArray &ticket)
{
    // take() makes a ticket good for one Accept; an unknown or used one ends as BadRequest.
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
    peer.name = other.name;
    const qint64 now = RepeatedLine::now();
    QTcpSocket *control = m_servers.value(other.name);
    for (Peer *end : {&other, &peer}) {
        end->control = control;
        end->trafficMs = now;
        end->socket->setReadBufferSize(PipeFloorBytes);
    }
    auto c = control ? m_peers.find(control) : m_peers.end();
    // pipes counts pipes, not ends: it goes up once here and down once in dropped().
    if (c != m_peers.end() && c->pipes++ == 0)
        c->timer->stop();  // no longer idle
    answer(client, P::Ok);
    answer(peer.socket, P::Ok);
    qInfo().noquote() << "[Relay] client" << addressOf(client) << "piped to server"
                      << QString::fromUtf8(other.name);
    QTcpSocket *server = peer.socket;
    // Bytes that came before the pipe stood, such as those kept while the client waited, may raise
    // no further readyRead, so both ends are pumped once by hand.
    pump(client);
    pump(server);
}

// Moves what `from` has received into the write buffer of its partner, in chunks, until nothing is
// left or there is no room. Bytes it does not read stay in the bounded read buffer, and TCP then
// slows the sender down.
void Relay::pump(QTcpSocket *from)
{
    auto src = m_peers.find(from);
    if (src == m_peers.end() || src->role != Role::Piped || !src->partner)
        return;
    QTcpSocket *to = src->partner;
    auto dst = m_peers.find(to);
    if (dst == m_peers.end() || to->state() != QAbstractSocket::ConnectedState)
        return;
    char chunk[kPumpChunkBytes];
    bool moved = false;
    while (from->bytesAvailable() > 0) {
        const qint64 held = to->bytesToWrite();
        const qint64 pipeRoom = m_limits.pipeBufferBytes - held;
        const qint64 sharedRoom = m_budget.limit() - m_budget.used();
        // Up to the floor a pipe uses its own allowance, beyond it the shared budget. Say the pipe
        // limit is 256 KB, the floor 64, 40 are waiting and the budget has 10 left: min(216, 24 +
        // 10) gives 34 KB, of which this round moves one chunk of 16.
        const qint64 room = qMin(pipeRoom, qMax<qint64>(0, PipeFloorBytes - held) + sharedRoom);
        if (room <= 0) {
            // Resumed by the partner's bytesWritten, or by room in the
            // budget that another pipe gives back.
            if (pipeRoom > 0)
                m_starved.insert(from);
            break;
        }
        const qint64 n = from->read(chunk, qMin(qMin(room, from->bytesAvailable()), kPumpChunkBytes));
        if (n <= 0)
            break;
        to->write(chunk, n);
        settleBudget(*dst);
        moved = true;
    }
    if (!moved)
        return;
    const qint64 now = RepeatedLine::now();
    src->trafficMs = now;
    dst->trafficMs = now;
    // Starts the clock just when nothing was waiting; taken() restarts it on progress and sets -1
    // once the buffer is empty.
    if (dst->waitingSinceMs < 0)
        dst->waitingSinceMs = now;
}

// Brings the peer's share of the budget in line with its write buffer: with a floor of 64 KB, 100
// KB waiting borrow 36, and when 50 are left the 36 go back. borrowed is what this peer has taken
// from m_budget, so dropped() can return just that.
void Relay::settleBudget(Peer &peer)
{
    const qint64 wanted = qMax<qint64>(0, peer.socket->bytesToWrite() - PipeFloorBytes);
    if (wanted > peer.borrowed) {
        // The room was measured against the budget before the write; only
        // the last bytes of a pipe that ended (PipeFloorBytes at most) may
        // find none, and are left out of the books.
        if (m_budget.take(wanted - peer.borrowed))
            peer.borrowed = wanted;
    } else if (wanted < peer.borrowed) {
        m_budget.give(peer.borrowed - wanted);
        peer.borrowed = wanted;
        m_memoryFreed = true;
    }
}

void Relay::taken(QTcpSocket *socket)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    const qint64 borrowed = it->borrowed;
    it->waitingSinceMs = socket->bytesToWrite() > 0 ? RepeatedLine::now() : -1;
    settleBudget(*it);
    // Noted before the pump below, which may borrow the same bytes again. The pipe's own partner
    // gets the room first, the starved ones what is left.
    const bool gaveBack = it->borrowed < borrowed;
    if (it->role == Role::Piped && it->partner)
        pump(it->partner);
    if (gaveBack)
        pumpStarved();
}

void Relay::pumpStarved()
{
    if (m_starved.isEmpty())
        return;
    // Taken out whole, since pump() puts a socket that still finds no room back into m_starved.
    // One that has gone meanwhile is not found in m_peers and is skipped.
    const QSet<QTcpSocket *> starved = std::move(m_starved);
    m_starved.clear();
    for (QTcpSocket *from : starved)
        pump(from);
}

void Relay::dropped(QTcpSocket *socket)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    // The entry is copied and erased first: the calls below may come back here for other sockets
    // or look through m_peers, and must not meet this one.
    const Peer peer = *it;
    m_peers.erase(it);
    m_starved.remove(socket);
    if (peer.borrowed > 0) {
        m_budget.give(peer.borrowed);
        pumpStarved();
    }
    switch (peer.role) {
    case Role::Control: {
        // After a server has come back the name belongs to its new connection, which must stay.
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
    case Role::Piped: {
        m_memoryFreed = true;
        QTcpSocket *partner = peer.partner;
        if (!partner)
            break;
        // What the leaver sent last still reaches the other side (its
        // read buffer holds PipeFloorBytes at most).
        if (partner->state() == QAbstractSocket::ConnectedState)
            partner->write(socket->readAll());
        auto p = m_peers.find(partner);
        if (p != m_peers.end())
            settleBudget(*p);
        auto c = peer.control ? m_peers.find(peer.control) : m_peers.end();
        if (c != m_peers.end() && --c->pipes == 0)
            nameIdle(*c);
        // Makes the partner Closing, so its own drop does not count the pipe off a second time.
        closeSoon(partner);
        break;
    }
    case Role::Closing:
        --m_closing;
        break;
    case Role::Request:
        break;
    }
}

void Relay::releaseMemory()
{
    const qint64 now = RepeatedLine::now();
    // Too early a tick leaves m_memoryFreed set, so the release comes on a later one.
    if (!m_memoryFreed || now - m_lastReleaseMs < MemoryReleaseIntervalMs)
        return;
    m_memoryFreed = false;
    m_lastReleaseMs = now;
    NBMemory::releaseFreePages();
}

void Relay::flushLines()
{
    writeReport("Relay::newConnection", m_refusedLine.flush());
    writeReport("Relay::makeWay", m_madeWayLine.flush());
    writeReport("Relay::timedOut", m_timedOutLine.flush());
}

// Counts afresh by walking m_peers on each call. Closing connections are left out of the first
// figure: 10 entries with 2 closing read as 8 connections.
QString Relay::describe() const
{
    int roles[5] = {};
    int unproven = 0;
    int idleNames = 0;
    const qint64 now = RepeatedLine::now();
    for (const Peer &peer : m_peers) {
        ++roles[int(peer.role)];
        unproven += isUnproven(peer, now);
        idleNames += isIdleName(peer);
    }
    return QStringLiteral("[Relay] %1 connections (%2 unproven): %3 requests, %4 servers (%5 without a "
                          "client), %6 waiting clients, %7 pipe ends, %8 closing; %9 bytes buffered in "
                          "pipes beyond their floors; %10")
        .arg(m_peers.size() - m_closing)
        .arg(unproven)
        .arg(roles[int(Role::Request)])
        .arg(roles[int(Role::Control)])
        .arg(idleNames)
        .arg(roles[int(Role::Waiting)])
        .arg(roles[int(Role::Piped)])
        .arg(roles[int(Role::Closing)])
        .arg(m_budget.used())
        .arg(NBMemory::describe(NBMemory::figures()));
}
