/*
 * Converts between text, resolver results, socket structures and one address value. Both text
 * readers share one splitter, so they accept the same port forms, and the resolver is asked only
 * when the text isn't a dotted address. Byte order is swapped just where values cross to or from
 * the socket structures. A failed conversion from text returns a default-constructed, invalid
 * address.
 */
#include "nbnetworkaddress.h"

#include <QDebug>

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Splits "host:port" at the last ':'; a text without ':' is a host with port 0.
bool splitHostPort(const QString &text, QString *host, quint16 *port)
{
    const QString t = text.trimmed();
    const int colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
        *host = t;
        *port = 0;
        return !t.isEmpty();
    }
    // An empty port fails the conversion, so "host:" is refused and not read as port 0. The range
    // is checked before the value is narrowed to 16 bits, which would turn 65537 into 1.
    bool ok = false;
    const uint p = t.mid(colon + 1).trimmed().toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    *host = t.left(colon).trimmed();
    *port = quint16(p);
    return !host->isEmpty();
}

}  // namespace

NBNetworkAddress NBNetworkAddress::fromString(const QString &text)
{
    QString host;
    quint16 port = 0;
    if (!splitHostPort(text, &host, &port))
        return NBNetworkAddress();
    in_addr a{};
    if (::inet_pton(AF_INET, host.toLatin1().constData(), &a) != 1)
        return NBNetworkAddress();
    return NBNetworkAddress(ntohl(a.s_addr), port);
}

NBNetworkAddress NBNetworkAddress::resolve(const QString &hostAndPort)
{
    QString host;
    quint16 port = 0;
    if (!splitHostPort(hostAndPort, &host, &port)) {
        qWarning().noquote() << "[NBNetworkAddress::resolve] Error: not an address:" << hostAndPort;
        return NBNetworkAddress();
    }
    const NBNetworkAddress dotted = fromString(hostAndPort);
    if (dotted.isValid())
        return dotted;

    addrinfo hints{};
    // With the family fixed to IPv4 the result holds a sockaddr_in, which the memcpy below relies
    // on.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    const int rc = ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        qWarning().noquote() << "[NBNetworkAddress::resolve] Error: can`t resolve" << host << ":"
                             << ::gai_strerror(rc);
        return NBNetworkAddress();
    }
    sockaddr_in sin{};
    std::memcpy(&sin, result->ai_addr, sizeof(sin));
    ::freeaddrinfo(result);
    NBNetworkAddress address = fromSockAddr(sin);
    // The lookup names no service, so its result carries port 0; the port split from the text
    // replaces it.
    address.setPort(port);
    return address;
}

NBNetworkAddress NBNetworkAddress::fromSockAddr(const sockaddr_in &address)
{
    return NBNetworkAddress(ntohl(address.sin_addr.s_addr), ntohs(address.sin_port));
}

void NBNetworkAddress::toSockAddr(sockaddr_in *address) const
{
    // Clears the structure's padding as well as the fields set below.
    std::memset(address, 0, sizeof(*address));
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(m_ip);
    address->sin_port = htons(m_port);
}

QString NBNetworkAddress::ipString(quint32 ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 0xff)
        .arg((ip >> 8) & 0xff)
        .arg(ip & 0xff);
}

QString NBNetworkAddress::ipString() const
{
    return m_valid ? ipString(m_ip) : QString();
}

QString NBNetworkAddress::toString() const
{
    return m_valid ? ipString(m_ip) + QLatin1Char(':') + QString::number(m_port) : QString();
}
