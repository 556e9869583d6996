#pragma once
// IPv4 socket address (address and port) with the text forms the transports
// use: "a.b.c.d:port" (toString) and "a.b.c.d" (ipString).
//
// The 32-bit address value is in host order with the first dotted number in
// the most significant byte: 0x7f000001 is "127.0.0.1". A value that is not
// really an address (a random seed) can be shown as one the same way.

#include <QMetaType>
#include <QString>
#include <neb/neb_export.h>

struct sockaddr_in;

class NEB_EXPORT NBNetworkAddress
{
public:
    NBNetworkAddress() = default;
    explicit NBNetworkAddress(quint32 ip, quint16 port = 0)
        : m_ip(ip)
        , m_port(port)
        , m_valid(true)
    {}

    // Resolves "host:port", "host" (port 0) or "a.b.c.d:port" to the host's
    // first IPv4 address. A name is looked up with the system resolver and may
    // block for a while. Invalid (isValid() false) when the text is empty,
    // the port is not 0..65535 or the name does not resolve; logged.
    static NBNetworkAddress resolve(const QString &hostAndPort);
    // Parses a dotted address "a.b.c.d" with an optional ":port"; no lookup.
    static NBNetworkAddress fromString(const QString &text);
    static NBNetworkAddress fromSockAddr(const sockaddr_in &address);

    bool isValid() const { return m_valid; }
    quint32 ip() const { return m_ip; }
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }

    // "a.b.c.d:port"; empty for an invalid address.
    QString toString() const;
    // "a.b.c.d" without the port; empty for an invalid address.
    QString ipString() const;
    static QString ipString(quint32 ip);

    void toSockAddr(sockaddr_in *address) const;

    bool operator==(const NBNetworkAddress &o) const
    {
        return m_valid == o.m_valid && m_ip == o.m_ip && m_port == o.m_port;
    }
    bool operator!=(const NBNetworkAddress &o) const { return !(*this == o); }

private:
    quint32 m_ip = 0;
    quint16 m_port = 0;
    bool m_valid = false;
};

Q_DECLARE_METATYPE(NBNetworkAddress)
