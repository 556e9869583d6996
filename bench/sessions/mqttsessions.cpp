#include "mqttsessions.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// An MQTT 3.1.1 client of the few packets a session needs, on a blocking
// socket: the broker is what is measured, and a library's client (Paho's
// waits 100 ms in each connect) would make a churn of thousands take an
// hour.
class MiniClient
{
public:
    ~MiniClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool connect(int port, const QByteArray &id)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_port = htons(quint16(port));
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        if (m_fd < 0 || ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0
            || ::connect(m_fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0)
            return false;
        // Protocol "MQTT" level 4, clean session, keep-alive 60 s.
        const QByteArray variable = QByteArray::fromHex("00044d5154540402003c") + string(id);
        int type = 0;
        QByteArray body;
        return send(0x10, variable) && read(&type, &body, 5000) && type == 0x20 && body.size() == 2
               && body.at(1) == 0;
    }
    bool subscribe(const QByteArray &filter)
    {
        int type = 0;
        QByteArray body;
        return send(0x82, QByteArray::fromHex("0001") + string(filter) + char(0)) && read(&type, &body, 5000)
               && type == 0x90;
    }
    // The payload of the next PUBLISH; empty when none comes in time.
    QByteArray nextPublish(int timeoutMs)
    {
        int type = 0;
        QByteArray body;
        while (read(&type, &body, timeoutMs)) {
            if ((type & 0xf0) != 0x30 || body.size() < 2)
                continue;
            const int topicLength = (quint8(body.at(0)) << 8) | quint8(body.at(1));
            return body.mid(2 + topicLength);  // QoS 0: no packet id
        }
        return QByteArray();
    }
    // QoS 0 with the retain flag.
    bool publishRetained(const QByteArray &topic, const QByteArray &payload)
    {
        return send(0x31, string(topic) + payload);
    }
    void disconnect() { send(0xe0, QByteArray()); }

private:
    static QByteArray string(const QByteArray &s)
    {
        return QByteArray(1, char(s.size() >> 8)) + char(s.size() & 0xff) + s;
    }
    bool send(int type, const QByteArray &body)
    {
        QByteArray packet(1, char(type));
        int n = body.size();
        do {
            const char digit = char((n % 128) | (n >= 128 ? 0x80 : 0));
            packet.append(digit);
            n /= 128;
        } while (n > 0);
        packet += body;
        return ::send(m_fd, packet.constData(), size_t(packet.size()), MSG_NOSIGNAL) == packet.size();
    }
    bool readExactly(char *out, int n, int timeoutMs)
    {
        while (n > 0) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return false;
            const ssize_t got = ::recv(m_fd, out, size_t(n), 0);
            if (got <= 0)
                return false;
            out += got;
            n -= int(got);
        }
        return true;
    }
    bool read(int *type, QByteArray *body, int timeoutMs)
    {
        char byte = 0;
        if (!readExactly(&byte, 1, timeoutMs))
            return false;
        *type = quint8(byte);
        int length = 0;
        for (int shift = 0; shift < 28; shift += 7) {
            if (!readExactly(&byte, 1, timeoutMs))
                return false;
            length |= (quint8(byte) & 0x7f) << shift;
            if (!(byte & 0x80))
                break;
        }
        body->resize(length);
        return readExactly(body->data(), length, timeoutMs);
    }

    int m_fd = -1;
};

const QByteArray FormTopic = "tql/bench/form";

}  // namespace

bool mqttSessions(int port, int count, int formBytes, QString *error)
{
    const QByteArray prefix = QStringLiteral("tql-bench-sessions-%1-").arg(getpid()).toLatin1();
    {
        MiniClient publisher;
        if (!publisher.connect(port, prefix + "form")) {
            *error = QStringLiteral("cannot connect to mosquitto on port %1").arg(port);
            return false;
        }
        // The form, retained: what every session takes.
        if (!publisher.publishRetained(FormTopic, QByteArray(formBytes, 'f'))) {
            *error = QStringLiteral("cannot publish the retained form");
            return false;
        }
        publisher.disconnect();
    }
    for (int i = 0; i < count; ++i) {
        MiniClient client;
        if (!client.connect(port, prefix + QByteArray::number(i))) {
            *error = QStringLiteral("session %1 cannot connect").arg(i);
            return false;
        }
        if (!client.subscribe(FormTopic) || client.nextPublish(10000).size() != formBytes) {
            *error = QStringLiteral("session %1 did not get the form").arg(i);
            return false;
        }
        client.disconnect();
        // The broker's log lines are read by this thread's events: a pipe
        // left full would hold the broker up.
        QCoreApplication::processEvents();
    }
    return true;
}

qint64 mqttHeapBytes(int port)
{
    MiniClient client;
    if (!client.connect(port, QStringLiteral("tql-bench-heap-%1").arg(getpid()).toLatin1())
        || !client.subscribe("$SYS/broker/heap/current"))
        return -1;
    // The retained figure may be a second old: the next one is fresh.
    qint64 bytes = -1;
    for (int i = 0; i < 2; ++i) {
        bool ok = false;
        const qint64 n = client.nextPublish(5000).trimmed().toLongLong(&ok);
        if (ok)
            bytes = n;
    }
    client.disconnect();
    return bytes;
}
