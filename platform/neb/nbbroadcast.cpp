/*
 * Carries encrypted frames between programs over UDP multicast, broadcast and a loopback port
 * range, and watches the host's addresses through netlink. send() copies the settings, encrypts
 * once, records the nonce as seen and transmits the same bytes to each destination. On the read
 * thread begin() opens the sockets, run() polls and drains them, and end() closes them;
 * handleDatagram() filters, decrypts and hands the frame to received(). Both sides share the list
 * of seen nonces, guarded by seenMutex, and the bound loopback port, an atomic.
 */
#include "nbbroadcast.h"

#include "nbcrypt.h"
#include "nbethernet.h"
#include "nbethernet_p.h"

#include <QDebug>
#include <QSet>
#include <QVector>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char kFormat = 0x01;  // first byte of every datagram
constexpr int kDatagramOverhead = 1 + NBCrypt::Overhead;
constexpr int kSeenCount = 512;
constexpr qint64 kWarnIntervalMs = 10000;

std::atomic<bool> loopbackOnlyDefault{false};

int udpSocket()
{
    return ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// Returns -1 when the socket cannot be made or bound. Without `shared`, a port that another socket
// holds makes bind() fail, which is how begin() finds the next free loopback port.
int boundUdpSocket(quint32 ip, int port, bool shared)
{
    const int fd = udpSocket();
    if (fd < 0)
        return -1;
    if (shared) {
        // Every program of the host reads the group and broadcast ports.
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    }
    sockaddr_in sin{};
    NBNetworkAddress(ip, quint16(port)).toSockAddr(&sin);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

quint32 loopbackIp()
{
    return 0x7f000001;
}

}  // namespace

// A descriptor of -1 is closed. end() closes the read side after each run, while wake and sender
// stay open until the destructor, because stopRead() and send() use them whether or not a reader
// runs.
struct NBBroadcast::Sockets
{
    // Read side, read thread only.
    int multicast = -1;
    int broadcast = -1;
    int loopback = -1;
    int netlink = -1;
    int wake = -1;
    // Send side, under sendMutex.
    std::mutex sendMutex;
    int sender = -1;
    // Frames seen lately (first 8 nonce bytes), under seenMutex.
    std::mutex seenMutex;
    // The ring keeps the order of recording, so the oldest id can be evicted; seenSet holds the
    // same ids for fast lookup. Both must change together.
    QVector<quint64> seen = QVector<quint64>(kSeenCount, 0);
    int seenNext = 0;
    QSet<quint64> seenSet;
    // Starts one interval in the past, so the first warning passes even if the clock reads 0: 0 -
    // (-10000) = 10000.
    qint64 lastWarningMs = -kWarnIntervalMs;

    ~Sockets()
    {
        for (int fd : {multicast, broadcast, loopback, netlink, wake, sender})
            if (fd >= 0)
                ::close(fd);
    }
};

NBBroadcast::NBBroadcast(bool sendOnly)
    : m_sendOnly(sendOnly)
    , m_multicastPort(0)
    , m_broadcastPort(0)
    , m_loopbackFirst(0)
    , m_loopbackCount(0)
    , m_loopbackOnly(loopbackOnlyDefault.load())
    , m_sockets(std::make_unique<Sockets>())
{
    registerClass(QStringLiteral("NBBroadcast"), QStringLiteral("NBThread"));
    registerEvent<NBByteArray>(QStringLiteral("datagramReceived"), {QStringLiteral("data")});
    m_sockets->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

NBBroadcast::~NBBroadcast()
{
    // The read thread uses m_sockets and the settings, so it must have ended before the members
    // are destroyed.
    stopRead();
}

// ---- Settings -------------------------------------------------------------------

void NBBroadcast::setMulticastGroup(const QString &group)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_group = group;
}

QString NBBroadcast::multicastGroup() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_group;
}

void NBBroadcast::setMulticastPort(int port)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_multicastPort = qBound(0, port, 65535);
}

int NBBroadcast::multicastPort() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_multicastPort;
}

void NBBroadcast::setBroadcastPort(int port)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_broadcastPort = qBound(0, port, 65535);
}

int NBBroadcast::broadcastPort() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_broadcastPort;
}

void NBBroadcast::setLoopbackPorts(int first, int count)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_loopbackFirst = qBound(0, first, 65535);
    // Keeps the last port within 65535: first 65530 with count 100 leaves 6 ports, 65530 to 65535.
    m_loopbackCount = qBound(0, count, 65536 - m_loopbackFirst);
}

int NBBroadcast::loopbackPort() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_loopbackFirst;
}

int NBBroadcast::loopbackPortsCount() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_loopbackCount;
}

void NBBroadcast::setLoopbackOnly(bool on)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    m_loopbackOnly = on;
}

bool NBBroadcast::isLoopbackOnly() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_loopbackOnly;
}

void NBBroadcast::setLoopbackOnlyDefault(bool on)
{
    loopbackOnlyDefault.store(on);
}

void NBBroadcast::setCryptKey(const QByteArray &key)
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    // An empty key stays empty instead of being hashed, since send() takes an empty m_key to mean
    // that no key is set.
    m_key = key.isEmpty() ? QByteArray() : NBCrypt::cipherKey(key);
}

QByteArray NBBroadcast::cryptKey() const
{
    std::lock_guard<std::mutex> lock(m_settingsMutex);
    return m_key;
}

// ---- Sending ----------------------------------------------------------------------

bool NBBroadcast::send(const NBByteArray &frame)
{
    if (frame.isEmpty() || frame.size() > MaxFrameSize) {
        qWarning("[NBBroadcast::send] Error: a frame of %d bytes cannot be sent", frame.size());
        return false;
    }
    QString group;
    int multicastPort, broadcastPort, first, count;
    bool loopbackOnly;
    QByteArray key;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        group = m_group;
        multicastPort = m_multicastPort;
        broadcastPort = m_broadcastPort;
        first = m_loopbackFirst;
        count = m_loopbackCount;
        loopbackOnly = m_loopbackOnly;
        key = m_key;
    }
    if (key.isEmpty()) {
        qWarning("[NBBroadcast::send] Error: no crypt key");
        return false;
    }
    const QByteArray datagram = char(kFormat) + NBCrypt::crypt(frame, key);
    // Must come before the first sendto(), because the read thread may receive a copy while this
    // call is still sending.
    alreadySeen(datagram.constData() + 1, true);  // our own copies come back: skip them

    Sockets &s = *m_sockets;
    // Held through the whole loop: IP_MULTICAST_IF is state of the shared socket, and another
    // send() between setting it and sendto() could move the datagram to a different interface.
    std::lock_guard<std::mutex> lock(s.sendMutex);
    if (s.sender < 0) {
        s.sender = udpSocket();
        if (s.sender < 0) {
            qWarning().noquote() << "[NBBroadcast::send] Error: no socket:" << NBSocket::errorText(errno);
            return false;
        }
        int on = 1;
        ::setsockopt(s.sender, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        unsigned char ttl = 1;  // the local networks, never beyond a router
        ::setsockopt(s.sender, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
        unsigned char loop = 1;
        ::setsockopt(s.sender, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof(loop));
    }
    int sent = 0;
    // A failed destination is just not counted, so one dead interface does not keep the frame from
    // the others.
    const auto sendTo = [&](quint32 ip, int port) {
        sockaddr_in sin{};
        NBNetworkAddress(ip, quint16(port)).toSockAddr(&sin);
        if (::sendto(s.sender, datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<sockaddr *>(&sin), sizeof(sin))
            == datagram.size())
            ++sent;
    };
    if (!loopbackOnly) {
        const NBNetworkAddress groupAddress = NBNetworkAddress::fromString(group);
        // Multicast goes out once per interface index even if the index comes up again in the
        // list; broadcast goes out for each entry with a valid broadcast address.
        QSet<int> done;
        for (const NBNetworkInterface &i : NBEthernet::interfaces()) {
            if (!(i.flags & NBEthernet::InterfaceUp))
                continue;
            if (groupAddress.isValid() && multicastPort > 0 && (i.flags & NBEthernet::InterfaceMulticast)
                && !done.contains(i.index)) {
                done.insert(i.index);
                ip_mreqn via{};
                via.imr_ifindex = i.index;
                ::setsockopt(s.sender, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof(via));
                sendTo(groupAddress.ip(), multicastPort);
            }
            const NBNetworkAddress broadcast = NBNetworkAddress::fromString(i.broadcast);
            if (broadcastPort > 0 && broadcast.isValid())
                sendTo(broadcast.ip(), broadcastPort);
        }
    }
    // 0 while no loopback port is bound, and then the whole range is served. With ports 5000 to
    // 5002 and own 5001, only 5000 and 5002 are sent to.
    const int own = m_boundLoopback.load();
    for (int port = first; port < first + count; ++port)
        if (port != own)
            sendTo(loopbackIp(), port);
    // A reader alone on a one-port range has nobody to tell on this host.
    const bool onlyOwnPort = count == 1 && own == first && loopbackOnly;
    return sent > 0 || onlyOwnPort;
}

// ---- Reading ----------------------------------------------------------------------

bool NBBroadcast::startRead()
{
    if (isRunning())
        return true;
    stopRead();  // collects a thread that ended
    return start();
}

void NBBroadcast::stopRead()
{
    // The stop request comes before the wake-up, so the thread leaving poll() finds it. In the
    // opposite order it could go back into poll() and delay the stop by up to a second.
    stop();
    if (m_sockets->wake >= 0)
        ::eventfd_write(m_sockets->wake, 1);
    if (!isCurrentThread())  // from a handler on the read thread the loop ends after it
        wait();
}

// No failure here stops the thread: a path whose socket cannot be opened stays at -1 with a
// warning, and run() works with the rest.
void NBBroadcast::begin()
{
    Sockets &s = *m_sockets;
    QString group;
    int multicastPort, broadcastPort, first, count;
    bool loopbackOnly;
    {
        std::lock_guard<std::mutex> lock(m_settingsMutex);
        group = m_group;
        multicastPort = m_multicastPort;
        broadcastPort = m_broadcastPort;
        first = m_loopbackFirst;
        count = m_loopbackCount;
        loopbackOnly = m_loopbackOnly;
    }
    eventfd_t drained;
    ::eventfd_read(s.wake, &drained);

    s.netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s.netlink >= 0) {
        sockaddr_nl nl{};
        nl.nl_family = AF_NETLINK;
        nl.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        if (::bind(s.netlink, reinterpret_cast<sockaddr *>(&nl), sizeof(nl)) != 0) {
            ::close(s.netlink);
            s.netlink = -1;
        }
    }
    if (s.netlink < 0)
        qWarning("[NBBroadcast::begin] Warning: address changes are not watched");
    if (m_sendOnly)
        return;

    if (!loopbackOnly && multicastPort > 0 && NBNetworkAddress::fromString(group).isValid()) {
        s.multicast = boundUdpSocket(0, multicastPort, true);
        if (s.multicast < 0) {
            qWarning().noquote() << "[NBBroadcast::begin] Warning: can`t read multicast port" << multicastPort
                                 << ":" << NBSocket::errorText(errno);
        } else {
            // By default Linux gives a socket bound to the any-address the datagrams of every
            // group joined on the host, provided the port matches.
            int all = 0;  // only the group of this channel
            ::setsockopt(s.multicast, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof(all));
            joinGroup();
        }
    }
    if (!loopbackOnly && broadcastPort > 0) {
        s.broadcast = boundUdpSocket(0, broadcastPort, true);
        if (s.broadcast < 0)
            qWarning().noquote() << "[NBBroadcast::begin] Warning: can`t read broadcast port" << broadcastPort
                                 << ":" << NBSocket::errorText(errno);
    }
    // Stops at the first port that binds. With 5000 taken and 5001 free, 5001 is bound and stored,
    // so that send() leaves it out.
    for (int port = first; port < first + count && s.loopback < 0; ++port) {
        s.loopback = boundUdpSocket(loopbackIp(), port, false);
        if (s.loopback >= 0)
            m_boundLoopback.store(port);
    }
    if (count > 0 && s.loopback < 0)
        qWarning("[NBBroadcast::begin] Warning: loopback ports %d..%d are all taken; programs on this "
                 "host are not heard",
                 first, first + count - 1);
}

// Runs from begin() and after each address notice. Without a multicast socket, as in a send-only
// object, it does nothing.
void NBBroadcast::joinGroup()
{
    Sockets &s = *m_sockets;
    const NBNetworkAddress group = NBNetworkAddress::fromString(multicastGroup());
    if (s.multicast < 0 || !group.isValid())
        return;
    QSet<int> done;
    for (const NBNetworkInterface &i : NBEthernet::interfaces()) {
        if (!(i.flags & NBEthernet::InterfaceUp) || !(i.flags & NBEthernet::InterfaceMulticast)
            || done.contains(i.index))
            continue;
        done.insert(i.index);
        ip_mreqn request{};
        request.imr_multiaddr.s_addr = htonl(group.ip());
        request.imr_ifindex = i.index;
        // Already a member (EADDRINUSE) is fine: this runs again on every change.
        ::setsockopt(s.multicast, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request));
    }
}

// One pass: waits up to a second, then serves whatever is readable. Closed sockets are left out of
// fds, whose five places match the five descriptors listed; another descriptor needs a larger
// array.
void NBBroadcast::run()
{
    Sockets &s = *m_sockets;
    pollfd fds[5];
    int n = 0;
    for (int fd : {s.wake, s.netlink, s.multicast, s.broadcast, s.loopback})
        if (fd >= 0)
            fds[n++] = {fd, POLLIN, 0};
    if (::poll(fds, nfds_t(n), 1000) <= 0)
        return;
    // Larger than the biggest IPv4 UDP payload (65507 bytes), so no datagram is cut. The content
    // is valid only until the next receive.
    static thread_local QByteArray buffer(65536, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        if (!(fds[i].revents & POLLIN))
            continue;
        const int fd = fds[i].fd;
        if (fd == s.wake) {
            eventfd_t value;
            ::eventfd_read(fd, &value);
            continue;
        }
        if (fd == s.netlink) {
            // Empties the queue first, so a burst of notices causes one rejoin and one
            // addressesChanged() call.
            while (::recv(fd, buffer.data(), size_t(buffer.size()), 0) > 0) {}
            joinGroup();
            addressesChanged();
            continue;
        }
        for (;;) {
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            const ssize_t got = ::recvfrom(fd, buffer.data(), size_t(buffer.size()), 0,
                                           reinterpret_cast<sockaddr *>(&from), &len);
            // Only a negative result ends the loop, normally because the non-blocking socket is
            // empty. Zero is a legal empty datagram, which handleDatagram() drops by its size.
            if (got < 0)
                break;
            handleDatagram(buffer.constData(), int(got), ntohl(from.sin_addr.s_addr));
            // A handler may have called stopRead() during received(); the datagrams still queued
            // are then left unread.
            if (isStopping())
                return;
        }
    }
}

void NBBroadcast::end()
{
    Sockets &s = *m_sockets;
    for (int *fd : {&s.multicast, &s.broadcast, &s.loopback, &s.netlink}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    m_boundLoopback.store(0);
}

// Tests and, with `remember`, records an id under one lock, so of two such calls racing with the
// same nonce only one gets false. `nonce` must point to at least 8 readable bytes.
bool NBBroadcast::alreadySeen(const char *nonce, bool remember)
{
    quint64 id;
    std::memcpy(&id, nonce, sizeof(id));
    Sockets &s = *m_sockets;
    std::lock_guard<std::mutex> lock(s.seenMutex);
    if (s.seenSet.contains(id))
        return true;
    if (remember) {
        // The slot's old id leaves the set before the new one takes its place, so at most 512 ids
        // are remembered; after slot 511 comes slot 0.
        s.seenSet.remove(s.seen.at(s.seenNext));
        s.seen[s.seenNext] = id;
        s.seenSet.insert(id);
        s.seenNext = (s.seenNext + 1) % kSeenCount;
    }
    return false;
}

void NBBroadcast::handleDatagram(const char *data, int size, quint32 from)
{
    if (size < kDatagramOverhead + 1 || data[0] != kFormat)
        return;
    // Only a lookup, which saves decrypting a repeated copy. Recording here would let a datagram
    // that fails to authenticate suppress a valid one with the same nonce and push other ids out
    // of the ring.
    if (alreadySeen(data + 1, false))
        return;
    bool ok = false;
    // fromRawData() does not copy, so the input must not outlive `data`. The key is fetched anew
    // each time, so a changed key applies from the next datagram.
    const NBByteArray frame = NBCrypt::decrypt(QByteArray::fromRawData(data + 1, size - 1), cryptKey(), &ok);
    if (!ok) {
        Sockets &s = *m_sockets;
        const qint64 now = NBSocket::nowMs();
        bool warn = false;
        {
            std::lock_guard<std::mutex> lock(s.seenMutex);
            // One limit for all senders. The message is printed after the lock is released, so
            // logging does not hold up send(), which needs seenMutex too.
            if (now - s.lastWarningMs >= kWarnIntervalMs) {
                s.lastWarningMs = now;
                warn = true;
            }
        }
        if (warn)
            qWarning().noquote() << "[NBBroadcast::run] Warning: dropped a datagram from"
                                 << NBNetworkAddress::ipString(from)
                                 << "that does not authenticate (another key?)";
        return;
    }
    if (alreadySeen(data + 1, true))
        return;  // another path delivered it meanwhile
    received(frame);
}

void NBBroadcast::received(const NBByteArray &data)
{
    raiseEvent(QStringLiteral("datagramReceived"), data);
}
