/*
 * Opens a listening socket with plain POSIX calls and hands out each connection as a raw
 * descriptor through accepted(). Once listen() has succeeded, a QSocketNotifier runs
 * acceptPending() whenever the queue is readable. An error there is skipped, answered by dropOne()
 * with the reserve descriptor, or passed to pause(), which switches the notifier off until the
 * single-shot timer switches it on again.
 */
#include "relaylistener.h"

#include <QDebug>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives -1 when even this open fails; dropOne() checks for that and tries again.
int openReserve()
{
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void warn(const RepeatedLine::Report &report)
{
    qWarning().noquote() << QStringLiteral(
                                "[RelayListener::acceptPending] Warning: %1 (%2 since the last such line)")
                                .arg(report.text)
                                .arg(report.count);
}

}  // namespace

RelayListener::RelayListener(QObject *parent)
    : QObject(parent)
{
    m_resume = new QTimer(this);
    m_resume->setSingleShot(true);
    // Connections that came during the pause are still in the kernel's queue, so the enabled
    // notifier fires for them without a new arrival.
    connect(m_resume, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
    });
}

RelayListener::~RelayListener()
{
    // The notifier goes before its descriptor is closed, so that the event loop never watches a
    // closed or reused number.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_reserve >= 0)
        ::close(m_reserve);
}

bool RelayListener::listen(const QHostAddress &address, quint16 port)
{
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_INET;
    bool isV4 = false;
    // Also succeeds for an IPv4-mapped IPv6 address, which is therefore bound as plain IPv4. The
    // result is in host byte order, hence the htonl() below.
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(v4);
        length = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        family = AF_INET6;
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
        length = sizeof(sockaddr_in6);
    } else {
        m_error = QStringLiteral("not an IP address");
        return false;
    }
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Lets a restarted relay bind its port while connections of the previous run are still in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // The queue holds connections until the event loop gets to them: a
    // burst of panels coming back after a network blip must not overflow it.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        // errno is read before close(), which may overwrite it.
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    // With port 0 the system picks a free port; asking the socket makes port() give the real one.
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength);
    m_address = address;
    m_port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in *>(&bound)->sin_port
                                     : reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port);
    m_fd = fd;
    m_reserve = openReserve();
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &RelayListener::acceptPending);
    return true;
}

void RelayListener::acceptPending()
{
    // A bounded batch: the connections' own events take their turns too.
    for (int i = 0; i < 64; ++i) {
        // The listening socket is non-blocking, so an empty queue ends the loop with EAGAIN
        // instead of hanging the thread. On Linux the new descriptor does not inherit these flags,
        // so they are asked for again.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            emit accepted(fd);
            continue;
        }
        switch (errno) {
        // These concern one call or one connection that failed before it was taken; the next may
        // be fine. Each still uses up one of the 64 turns.
        case EINTR:
        case ECONNABORTED:
        case EPROTO:
            continue;
        case EMFILE:
            dropOne();
            continue;
        case EAGAIN:
#if EAGAIN != EWOULDBLOCK
        // Where both names have one value, a second case label would not compile.
        case EWOULDBLOCK:
#endif
            return;
        default:
            pause(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
    }
}

void RelayListener::dropOne()
{
    // Without a reserve there is nothing to give up, so the connection stays queued and the pause
    // keeps the loop from spinning on it.
    if (m_reserve < 0) {
        m_reserve = openReserve();
        return pause(QStringLiteral("out of descriptors"));
    }
    ::close(m_reserve);
    const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
    // Reopened before the result is looked at, so that both outcomes try to restore the reserve
    // for the next EMFILE.
    m_reserve = openReserve();
    if (fd < 0)
        return pause(QStringLiteral("out of descriptors"));
    ++m_dropped;
    const RepeatedLine::Report report =
        m_droppedLine.add(QStringLiteral("out of descriptors: a connection closed as it came"));
    if (report.count > 0)
        warn(report);
}

void RelayListener::pause(const QString &reason)
{
    const RepeatedLine::Report report = m_pausedLine.add(
        QStringLiteral("accept failed: %1; listening again in %2 ms").arg(reason).arg(PauseMs));
    if (report.count > 0)
        warn(report);
    // The notifier reports a state, not an arrival: left on, it would fire continuously while the
    // queue holds a connection.
    m_notifier->setEnabled(false);
    m_resume->start(PauseMs);
}
