#pragma once
// Helpers of the transport tests: thread-safe collectors for what read
// threads deliver, a loopback listener that keeps its accepted sockets, a
// plain socket that ends the way a test chooses, and a hand-pumped wire
// between two packers without devices.

#include "testports.h"
#include <neb/nbethernet.h>
#include <neb/nbstreampacker.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include <memory>
#include <vector>

#include <cerrno>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// What events delivered, in order, from any thread.
class Inbox
{
public:
    void add(const QByteArray &item)
    {
        QMutexLocker lock(&m_mutex);
        m_items << item;
    }
    QList<QByteArray> items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items.size();
    }
    QByteArray joined() const
    {
        QMutexLocker lock(&m_mutex);
        QByteArray all;
        for (const QByteArray &i : m_items)
            all += i;
        return all;
    }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_items.clear();
    }

private:
    mutable QMutex m_mutex;
    QList<QByteArray> m_items;
};

// Collects the named events of an object ("connected", "disconnected", ...).
inline void recordEvents(NBObject *source, const QStringList &events, Inbox *inbox)
{
    for (const QString &e : events)
        source->connectEvent(e, [inbox, e] { inbox->add(e.toLatin1()); });
}

// A plain TCP socket on 127.0.0.1, without any of the platform's handling,
// that a test ends as it chooses: the ordinary way (its side shut, then
// closed) or with a reset (SO_LINGER 0), as a peer that crashed or whose
// cable was pulled and came back does. Closed with the object.
class RawTcp
{
public:
    RawTcp() = default;
    ~RawTcp() { end(); }
    RawTcp(RawTcp &&other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    RawTcp(const RawTcp &) = delete;
    RawTcp &operator=(const RawTcp &) = delete;

    // A connection to the port; invalid when it cannot be made.
    static RawTcp connectTo(quint16 port)
    {
        RawTcp s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sin = TestPorts::loopback(port);
        if (s.m_fd >= 0 && ::connect(s.m_fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0)
            s.end();
        return s;
    }
    // A listener at a free port (port()).
    static RawTcp listen()
    {
        RawTcp s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in sin = TestPorts::loopback(0);
        if (s.m_fd >= 0
            && (::bind(s.m_fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0
                || ::listen(s.m_fd, 8) != 0))
            s.end();
        return s;
    }
    // The next connection to this listener, waited for up to timeoutMs.
    RawTcp accept(int timeoutMs)
    {
        pollfd ready{m_fd, POLLIN, 0};
        if (m_fd < 0 || ::poll(&ready, 1, timeoutMs) != 1)
            return RawTcp();
        return RawTcp(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    }

    bool isValid() const { return m_fd >= 0; }
    // This end's port.
    int port() const
    {
        sockaddr_in sin{};
        socklen_t len = sizeof sin;
        return ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sin), &len) == 0 ? ntohs(sin.sin_port) : -1;
    }
    // Writes the bytes; false when not all could be written (the peer has
    // gone).
    bool send(const QByteArray &bytes)
    {
        return m_fd >= 0
               && ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL)
                      == ssize_t(bytes.size());
    }
    // What the peer sent, once something came within timeoutMs (empty
    // otherwise); *closed once the peer has closed or reset the connection.
    QByteArray receive(int timeoutMs, bool *closed)
    {
        QByteArray out;
        *closed = m_fd < 0;
        pollfd ready{m_fd, POLLIN, 0};
        if (m_fd < 0 || ::poll(&ready, 1, timeoutMs) != 1)
            return out;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                out.append(buffer, int(got));
                continue;
            }
            *closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            return out;
        }
    }
    void closeInOrder()
    {
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR);
        end();
    }
    void reset()
    {
        const linger abortive{1, 0};
        if (m_fd >= 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        end();
    }

private:
    explicit RawTcp(int fd)
        : m_fd(fd)
    {}
    void end()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd = -1;
};

// A TCP listener on 127.0.0.1 at a free port that owns what it accepts.
class LoopbackListener
{
public:
    LoopbackListener()
        : m_listener(NBEthernet::TcpServer)
    {
        m_listener.connectEvent(QStringLiteral("newConnection"), [this](NBEthernet *client) {
            QMutexLocker lock(&m_mutex);
            m_accepted.emplace_back(client);
        });
        m_ok = m_listener.listen(QStringLiteral("127.0.0.1"), 0, true);
    }
    ~LoopbackListener()
    {
        m_listener.stopAndWait();
        m_listener.close();
        QMutexLocker lock(&m_mutex);
        m_accepted.clear();
    }
    bool isListening() const { return m_ok; }
    QString address() const { return m_listener.localAddress().toString(); }
    int acceptedCount() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_accepted.size());
    }
    NBEthernet *accepted(int i) const
    {
        QMutexLocker lock(&m_mutex);
        return i < int(m_accepted.size()) ? m_accepted.at(size_t(i)).get() : nullptr;
    }

private:
    NBEthernet m_listener;
    bool m_ok = false;
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<NBEthernet>> m_accepted;
};

// Two packers without devices joined by queues that the test pumps, so a
// test can look at, keep, change or replay the bytes on the wire.
class PackerWire
{
public:
    PackerWire(NBStreamPacker *a, NBStreamPacker *b)
        : m_a(a)
        , m_b(b)
    {
        a->connectEvent(QStringLiteral("sendRequest"), [this](const NBByteArray &d) { aToB.add(d); });
        b->connectEvent(QStringLiteral("sendRequest"), [this](const NBByteArray &d) { bToA.add(d); });
    }
    // Delivers everything queued, both ways, until nothing is left; returns
    // what went from a to b (the recorded wire).
    QList<QByteArray> pump()
    {
        QList<QByteArray> wire;
        for (;;) {
            const QList<QByteArray> ab = aToB.items();
            const QList<QByteArray> ba = bToA.items();
            aToB.clear();
            bToA.clear();
            if (ab.isEmpty() && ba.isEmpty())
                return wire;
            for (const QByteArray &d : ab) {
                wire << d;
                m_b->received(d);
            }
            for (const QByteArray &d : ba)
                m_a->received(d);
        }
    }
    Inbox aToB;
    Inbox bToA;

private:
    NBStreamPacker *m_a;
    NBStreamPacker *m_b;
};
