// The relay's room: who may hold its connections and names, and who makes
// way for a newcomer (see the class comment in relay.h).

#include "relay.h"

#include <neb/nbvozuz.h>

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

#include <limits>

namespace P = DOVozuzProtocol;

namespace {

struct Holder
{
    QTcpSocket *socket;
    QByteArray host;
    qint64 sinceMs;
};

// Of the holders, the one that makes way for a newcomer from host: one of
// the host holding the most, when that host holds more than the
// newcomer's (the oldest, or the youngest); null when none may.
QTcpSocket *wayFor(const QByteArray &host, const QVector<Holder> &holders, bool youngest = false)
{
    QHash<QByteArray, int> perHost;
    for (const Holder &h : holders)
        ++perHost[h.host];
    const int mine = perHost.value(host);
    int most = mine;
    for (int n : qAsConst(perHost))
        most = qMax(most, n);
    if (most <= mine)
        return nullptr;
    const Holder *chosen = nullptr;
    for (const Holder &h : holders) {
        if (perHost.value(h.host) != most)
            continue;
        if (!chosen || (youngest ? h.sinceMs > chosen->sinceMs : h.sinceMs < chosen->sinceMs))
            chosen = &h;
    }
    return chosen ? chosen->socket : nullptr;
}

}  // namespace

int Relay::closingSlack(int maxConnections)
{
    return qMax(16, maxConnections / 8);
}

qint64 Relay::descriptorsFor(int maxConnections, int openNow)
{
    // The connections, those closing, the newcomer being looked at, and
    // the reserve.
    return qint64(openNow) + maxConnections + closingSlack(maxConnections) + 1 + DescriptorReserve;
}

int Relay::connectionsWithin(qint64 descriptorLimit, int openNow)
{
    if (descriptorLimit < 0)
        return std::numeric_limits<int>::max();
    qint64 n = (descriptorLimit - openNow - 1 - DescriptorReserve) * 8 / 9;
    while (n > 0 && descriptorsFor(int(n), openNow) > descriptorLimit)
        --n;
    return int(qMax<qint64>(0, n));
}

bool Relay::isUnproven(const Peer &peer, qint64 now) const
{
    switch (peer.role) {
    case Role::Request:
    case Role::Waiting:
        return true;
    case Role::Piped:
        return (peer.waitingSinceMs >= 0 && now - peer.waitingSinceMs >= m_limits.stallMs)
               || now - peer.trafficMs >= m_limits.quietMs;
    case Role::Control:
    case Role::Closing:
        return false;
    }
    return false;
}

bool Relay::roomForConnection(const QByteArray &host, QTcpSocket **victim) const
{
    *victim = nullptr;
    const qint64 now = RepeatedLine::now();
    // Those that have sent no request yet make way first: a client waiting
    // for its server and that server's data connection come from one
    // address, which a flood from many addresses with one connection each
    // would otherwise outnumber.
    QVector<Holder> silent;
    QVector<Holder> others;
    for (const Peer &peer : m_peers) {
        if (peer.role == Role::Request)
            silent.append({peer.socket, peer.host, peer.sinceMs});
        else if (isUnproven(peer, now))
            others.append({peer.socket, peer.host, peer.sinceMs});
    }
    const int open = m_peers.size() - m_closing;
    if (open < m_limits.maxConnections && silent.size() + others.size() < m_limits.maxConnections / 2)
        return true;
    *victim = wayFor(host, silent);
    if (!*victim)
        *victim = wayFor(host, others);
    return *victim != nullptr;
}

bool Relay::roomForName(const Peer &newcomer, QTcpSocket **victim) const
{
    *victim = nullptr;
    QVector<Holder> idle;
    int mine = 0;
    for (const Peer &peer : m_peers) {
        if (!isIdleName(peer))
            continue;
        idle.append({peer.socket, peer.host, peer.sinceMs});
        mine += peer.host == newcomer.host;
    }
    if (mine >= m_limits.maxIdleNamesPerAddress)
        return false;
    if (idle.size() < qMax(1, m_limits.maxConnections / 4))
        return true;
    // The youngest makes way: a server that has held its name for long
    // keeps it against a flood of names from as many addresses.
    *victim = wayFor(newcomer.host, idle, true);
    return *victim != nullptr;
}

bool Relay::admitName(QTcpSocket *socket)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return false;
    QTcpSocket *victim = nullptr;
    if (!roomForName(*it, &victim)) {
        tell(m_refusedLine, "Relay::admitName",
             QStringLiteral("relay full: a name from %1 refused (names without a client: %2 per address, "
                            "%3 in all)")
                 .arg(addressOf(socket))
                 .arg(m_limits.maxIdleNamesPerAddress)
                 .arg(qMax(1, m_limits.maxConnections / 4)));
        refuse(socket, P::RelayFull);
        return false;
    }
    if (victim)
        makeWay(victim, it->host);
    return true;
}

void Relay::nameIdle(Peer &peer)
{
    startTimer(peer, "its name had no client", m_limits.idleNameTimeoutMs);
}

void Relay::makeWay(QTcpSocket *victim, const QByteArray &host)
{
    auto it = m_peers.find(victim);
    if (it == m_peers.end())
        return;
    tell(m_madeWayLine, "Relay::makeWay",
         QStringLiteral("%1 closed to make way for %2").arg(addressOf(victim), QString::fromLatin1(host)));
    switch (it->role) {
    case Role::Waiting:
        m_waiting.remove(it->ticket);
        refuse(victim, P::RelayFull);
        break;
    case Role::Request:
        refuse(victim, P::RelayFull);
        break;
    default:
        victim->abort();
        break;
    }
}
