/*
 * Implements a TCP device over non-blocking IPv4 sockets, as a dialling client or as a listener
 * that makes a new device for each accepted connection. openDevice() creates the socket and sets
 * m_state, and readDevice() acts on that state: it accepts, completes a pending connection, reads
 * bytes or reports the end. A writer that arrives while the connection is still pending can
 * complete it too, so finishConnect() lets one thread at a time through and the flags
 * m_connectAnnounced and m_reportPending keep each event to one per attempt. A connection's end
 * has to be reported before close(), because closeDevice() clears the pending report. Several
 * waits infer a stop request from having ended too early.
 */
#include "nbethernet.h"

#include "nbbytearray.h"
#include "nbethernet_p.h"

#include <QDebug>
#include <QSet>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

const QString kPath = QStringLiteral("path");
const QString kParameters = QStringLiteral("parameters");
const QString kConnectTimeout = QStringLiteral("connectTimeout");
const QString kKindClient = QStringLiteral("TCP");
const QString kKindServer = QStringLiteral("TCP_Server");

// Initialised for its side effect: the device is registered under "eth" before anything asks for
// it by name. The factory makes a client with an empty path, to be configured afterwards.
[[maybe_unused]] const bool registered = NBIODevice::registerDevice(
    QStringLiteral("eth"), QStringLiteral("NBEthernet"), [] { return new NBEthernet; });

}  // namespace

// ---- Socket helpers -----------------------------------------------------------

qint64 NBSocket::nowMs()
{
    // The monotonic clock keeps deadlines right when the wall clock is set. For example, 2 s and
    // 345678901 ns give 2345 ms.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Returns 1 when a requested event is there, 0 on time-out and -1 on error or hang-up. The
// deadline is fixed once, so signals that interrupt poll() do not lengthen the wait. A negative
// time-out counts as 0, which makes this a plain check.
int NBSocket::waitFor(int fd, short events, int timeoutMs)
{
    if (fd < 0)
        return -1;
    const qint64 deadline = nowMs() + qMax(0, timeoutMs);
    for (;;) {
        const qint64 left = qMax<qint64>(0, deadline - nowMs());
        pollfd p = {fd, events, 0};
        const int rc = ::poll(&p, 1, int(left));
        if (rc < 0 && errno != EINTR)
            return -1;
        if (rc > 0) {
            // The requested events are tested before the error bits, so input that arrived
            // together with a hang-up still counts as ready and can be read.
            if (p.revents & events)
                return 1;
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
                return -1;
        }
        if (rc == 0 || left == 0)
            return 0;
    }
}

// Returns the number of bytes the kernel took, which may be fewer than size, or -1 when it took
// none. If 60 of 100 bytes go out and the next wait times out, the result is 60. The time-out
// applies to each wait for room, not to the whole call, so a slow but moving peer can stretch it.
long NBSocket::sendAll(int fd, const char *data, long size, int timeoutMs)
{
    long done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a broken connection into an error return; without it
        // SIGPIPE could end the process.
        const ssize_t n = ::send(fd, data + done, size_t(size - done), MSG_NOSIGNAL);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitFor(fd, POLLOUT, timeoutMs) == 1)
                continue;
        }
        return done > 0 ? done : -1;
    }
    return done;
}

QString NBSocket::errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// ---- Accepted sockets ---------------------------------------------------------

struct NBEthernet::AcceptedSet
{
    // Guards the set below. The listener and its accepted sockets share ownership of this object,
    // so the mutex stays valid whichever of them is destroyed first.
    std::mutex mutex;
    QSet<NBEthernet *> sockets;
};

// Creates the shared set on first use, then links both ways: the socket learns which set to leave
// in its destructor, and the set learns what the listener still has to delete.
void NBEthernet::trackAccepted(NBEthernet *socket)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_accepted)
            m_accepted = std::make_shared<AcceptedSet>();
    }
    socket->m_acceptedBy = m_accepted;
    std::lock_guard<std::mutex> lock(m_accepted->mutex);
    m_accepted->sockets.insert(socket);
}

// ---- Device -----------------------------------------------------------------------

NBEthernet::NBEthernet()
    : NBEthernet(TcpClient)
{}

NBEthernet::NBEthernet(int type, const QString &path, int parameters)
{
    registerClass(QStringLiteral("NBEthernet"), QStringLiteral("NBIODevice"));
    registerEvent<>(QStringLiteral("connected"));
    registerEvent<>(QStringLiteral("disconnected"));
    registerEvent<NBEthernet *>(QStringLiteral("newConnection"), {QStringLiteral("client")});
    setType(type);
    setProperty(kPath, path);
    setProperty(kParameters, parameters);
    // Stored as a double and read back as one by connectTimeoutMs(), in milliseconds.
    setProperty(kConnectTimeout, 10000.0);
}

// Closes the socket first, then leaves the listener's set so that the listener cannot delete this
// object again, and last deletes the accepted sockets that are still in its own set.
NBEthernet::~NBEthernet()
{
    close();
    if (m_acceptedBy) {
        std::lock_guard<std::mutex> lock(m_acceptedBy->mutex);
        m_acceptedBy->sockets.remove(this);
    }
    if (m_accepted) {
        QSet<NBEthernet *> left;
        {
            std::lock_guard<std::mutex> lock(m_accepted->mutex);
            // The set is emptied under the lock but the sockets are deleted after it is released:
            // each one's destructor locks this same mutex to remove itself, which would deadlock
            // otherwise.
            left.swap(m_accepted->sockets);
        }
        for (NBEthernet *socket : qAsConst(left))
            delete socket;
    }
}

void NBEthernet::setType(int type)
{
    // A value other than the two TCP types becomes Unsupported, and the kind text is then left as
    // it was, so constructFullPathDevice() can still write back a kind such as "UDP".
    m_type.store(type == TcpClient || type == TcpServer ? type : Unsupported);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_kindText = type == TcpServer ? kKindServer : type == TcpClient ? kKindClient : m_kindText;
}

QString NBEthernet::constructFullPathDevice() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_kindText + QLatin1Char(':') + property(kPath).toString();
}

void NBEthernet::configureFromFullPathDevice(const QString &fields)
{
    const int colon = fields.indexOf(QLatin1Char(':'));
    const QString kind = (colon < 0 ? fields : fields.left(colon)).trimmed();
    const QString path = colon < 0 ? QString() : fields.mid(colon + 1).trimmed();
    if (kind.compare(kKindClient, Qt::CaseInsensitive) == 0
        || kind.compare(QLatin1String("TCP_Client"), Qt::CaseInsensitive) == 0) {
        setType(TcpClient);
    } else if (kind.compare(kKindServer, Qt::CaseInsensitive) == 0) {
        setType(TcpServer);
    } else {
        {
            // The inner scope releases the lock before setType(), which takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_kindText = kind;
        }
        setType(Unsupported);
    }
    setProperty(kPath, path);
}

int NBEthernet::parameters() const
{
    return property(kParameters).toInt();
}

void NBEthernet::setParameters(int parameters)
{
    setProperty(kParameters, parameters);
}

// Changes the stored property; a socket that is already open follows after applyParameters().
// Switching KeepAlive (0x08) off in the default 0x19 leaves 0x11.
void NBEthernet::setParameter(int parameter, bool on)
{
    const int p = parameters();
    setParameters(on ? (p | parameter) : (p & ~parameter));
}

bool NBEthernet::isParameterSet(int parameter) const
{
    // With several bits given, all of them must be set: parameters 0x01 asked for 0x09 gives
    // false.
    return (parameters() & parameter) == parameter;
}

bool NBEthernet::applyParameters()
{
    // Acts on an open client socket. ReuseAddress matters to a listener and is read when
    // openDevice() binds.
    const int fd = m_fd.load();
    if (fd >= 0 && m_type.load() == TcpClient)
        applyParametersTo(fd);
    return true;
}

void NBEthernet::applyParametersTo(int fd) const
{
    const int p = parameters();
    int on = (p & NoDelay) ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    on = (p & KeepAlive) ? 1 : 0;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    // The figures add up to the minute: 30 s of silence, then 3 unanswered probes 10 s apart.
    if (on) {
        // A peer that vanished without a word is noticed within about a
        // minute instead of the system's two hours.
        int idle = 30, interval = 10, count = 3;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
    }
    linger l{};
    // On with a linger time of 0 makes close() drop unsent data and send a reset. Off leaves the
    // system's default, where close() returns at once and queued data is still sent in the
    // background.
    l.l_onoff = (p & AbortiveClose) ? 1 : 0;
    l.l_linger = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
}

int NBEthernet::connectTimeoutMs() const
{
    // A property of 0 or less, or one that is not a number, becomes 1 ms.
    return qMax(1, int(property(kConnectTimeout).toDouble()));
}

int NBEthernet::writeTimeoutMs() const
{
    return qMax(1, int(property(QStringLiteral("writeTimeout")).toDouble()));
}

bool NBEthernet::isConnected() const
{
    return m_state.load() == Connected;
}

bool NBEthernet::isConnecting() const
{
    // The request flag covers the time between connect(true) and the moment the read thread opens
    // the socket and sets Connecting.
    return m_state.load() == Connecting || m_connectRequested.load();
}

NBNetworkAddress NBEthernet::peerAddress() const
{
    // m_peer is already filled in when dialling starts, so the state decides whether it counts as
    // a peer.
    if (!isConnected())
        return NBNetworkAddress();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_peer;
}

NBNetworkAddress NBEthernet::localAddress() const
{
    const int fd = m_fd.load();
    // Asking the kernel gives the real port even when the listener was bound to port 0.
    sockaddr_in sin{};
    socklen_t len = sizeof(sin);
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len) != 0)
        return NBNetworkAddress();
    return NBNetworkAddress::fromSockAddr(sin);
}

QString NBEthernet::lastError() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_lastError;
}

// ---- Connecting ---------------------------------------------------------------

bool NBEthernet::connect(bool inBackground)
{
    if (m_type.load() != TcpClient) {
        qWarning().noquote() << "[NBEthernet::connect] Error:" << constructFullPath()
                             << "is not a TCP client";
        return false;
    }
    const int state = m_state.load();
    if (state == Connected || state == Connecting)
        return true;
    // A connection that ended but was not closed yet makes room for the new one.
    if (isOpen() && !isThreadedReading())
        close();
    // This is a fresh attempt, so its failure has to be reported. With the flag left set,
    // openDevice() could take it for a quiet retry.
    m_retrying.store(false);
    if (inBackground) {
        // Set before the thread starts, so isConnecting() is true as soon as this call returns and
        // openDevice() does not treat the attempt as a retry.
        m_connectRequested.store(true);
        return startThreadedRead();
    }
    // For a client, open() can succeed although dialling failed at once; the state is then Failed
    // and finishConnect() returns false.
    if (!open())
        return false;
    if (!finishConnect(connectTimeoutMs(), false)) {
        // The report comes before close(), since closeDevice() clears m_reportPending and
        // "disconnected" would then be lost.
        reportDisconnected(lastError());
        close();
        return false;
    }
    announceConnected();
    return true;
}

bool NBEthernet::listen(const QString &address, int port, bool threaded)
{
    if (m_type.load() != TcpServer)
        setType(TcpServer);
    // A listener that is already open is closed first, because the new path takes effect when
    // openDevice() binds.
    if (isOpen())
        close();
    setProperty(kPath, address + QLatin1Char(':') + QString::number(port));
    if (!open())
        return false;
    return !threaded || startThreadedRead();
}

bool NBEthernet::stopAndWait(int timeoutMs)
{
    Q_UNUSED(timeoutMs)
    stopThreadedRead();
    m_connectRequested.store(false);
    const int state = m_state.load();
    if (state == Connected || state == Connecting) {
        // The socket is shut down but not released: a writer blocked on it wakes up, and the
        // descriptor stays valid until close().
        const int fd = m_fd.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        // Leaving Connected before the report keeps readConnected() from reporting the same end
        // again, and handlers already see isConnected() as false.
        m_state.store(Closed);
        // reportDisconnected() compares this exact text: "stopped" means no retry state and no
        // connection warning.
        reportDisconnected(QStringLiteral("stopped"));
    }
    return true;
}

// Fills in everything a dialled connection would have before calling open(), because openDevice()
// just checks that the descriptor is there. m_connectAnnounced stays false on a new device, so its
// first read raises "connected".
void NBEthernet::adoptSocket(int fd, const NBNetworkAddress &peer)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_peer = peer;
    }
    setType(TcpClient);
    setReopenEnabled(false);
    setProperty(kPath, peer.toString());
    m_adopted.store(true);
    m_fd.store(fd);
    m_state.store(Connected);
    m_reportPending.store(true);
    applyParametersTo(fd);
    open();  // marks the device open; openDevice() keeps the adopted socket
}

bool NBEthernet::openDevice()
{
    const int type = m_type.load();
    if (type == TcpClient && m_adopted.load()) {
        // An adopted connection is open while its socket lives; it cannot
        // be dialled again once closed.
        return m_fd.load() >= 0;
    }
    const QString path = property(kPath).toString();
    if (type == Unsupported) {
        qWarning().noquote() << "[NBEthernet::openDevice] Error: unsupported socket kind in"
                             << constructFullPath();
        return false;
    }

    if (type == TcpServer) {
        const NBNetworkAddress address = NBNetworkAddress::resolve(path);
        if (!address.isValid())
            return false;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            qWarning().noquote() << "[NBEthernet::openDevice] Error: no socket:"
                                 << NBSocket::errorText(errno);
            return false;
        }
        // The option has to be set before bind(), where the kernel looks at it.
        int on = isParameterSet(ReuseAddress) ? 1 : 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in sin{};
        address.toSockAddr(&sin);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0 || ::listen(fd, 128) != 0) {
            // The reason is taken before ::close(), which may overwrite errno.
            const QString reason = NBSocket::errorText(errno);
            ::close(fd);
            qWarning().noquote() << "[NBEthernet::openDevice] Error: can`t listen on" << address.toString()
                                 << ":" << reason;
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_lastError = reason;
            return false;
        }
        m_fd.store(fd);
        m_state.store(Listening);
        return true;
    }

    // Client: start a non-blocking connection; the read thread (or
    // connect(false)) completes it. Failures are reported through the
    // read thread as "disconnected", so the device opens even then. The
    // read thread's own retries after a reported failure connect here and
    // fail quietly, so an unreachable peer gives one report per outage.
    const bool quietRetry =
        m_retrying.load() && !m_connectRequested.load() && m_readerId.load() == std::this_thread::get_id();
    // Starts a new round of events: one "connected" and one "disconnected" may follow for this
    // attempt.
    m_connectAnnounced.store(false);
    m_reportPending.store(true);
    m_state.store(Connecting);
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // The deadline is set before the host is resolved, so time spent on resolving counts
        // against "connectTimeout". Both the reader and a waiting writer measure against it.
        m_connectDeadlineMs = NBSocket::nowMs() + connectTimeoutMs();
        m_lastError.clear();
    }
    const NBNetworkAddress address = NBNetworkAddress::resolve(path);
    NBNetworkAddress target = address;
    // A path without a port takes the class's default port. Here that is 0, so the attempt fails
    // just below unless a subclass supplies one.
    if (target.isValid() && target.port() == 0)
        target.setPort(defaultPort());
    if (!target.isValid() || target.port() == 0) {
        setFailed(QStringLiteral("not a host and port: \"%1\"").arg(path));
        // An ordinary attempt still opens the device, in state Failed, so that the next read
        // reports the reason. A quiet retry returns false instead.
        return !quietRetry || failQuietly();
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_peer = target;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        setFailed(NBSocket::errorText(errno));
        return !quietRetry || failQuietly();
    }
    applyParametersTo(fd);
    sockaddr_in sin{};
    target.toSockAddr(&sin);
    // EINPROGRESS is the normal answer of a non-blocking connect. After any other error the
    // descriptor stays in m_fd and is released by closeDevice().
    m_fd.store(fd);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)) != 0 && errno != EINPROGRESS)
        setFailed(NBSocket::errorText(errno));
    // A quiet retry sees the whole attempt through here, so the device opens with a standing
    // connection or not at all. Since a failed open leaves nothing to close later, the descriptor
    // is released on the spot.
    if (quietRetry && !finishConnect(connectTimeoutMs(), true)) {
        m_fd.store(-1);
        ::close(fd);
        return failQuietly();
    }
    return true;
}

// Withdraws the pending report, so the failed retry raises no event. It returns false so that
// openDevice() can pass the result straight on.
bool NBEthernet::failQuietly()
{
    m_reportPending.store(false);
    m_state.store(Closed);
    return false;
}

// The text is stored before the state, so a thread that sees Failed finds the matching reason.
void NBEthernet::setFailed(const QString &reason)
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_lastError = reason;
    }
    m_state.store(Failed);
}

bool NBEthernet::finishConnect(int waitMs, bool fromReader)
{
    // The read thread and a writer may both wait for the connection; one
    // of them completes it (and runs afterConnect() once).
    std::lock_guard<std::mutex> connectLock(m_connectMutex);
    // A thread that waited for the mutex finds the other one's result here, and does not run
    // afterConnect() again.
    if (m_state.load() == Connected)
        return true;
    if (m_state.load() != Connecting)
        return false;
    const int fd = m_fd.load();
    qint64 deadline;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        deadline = m_connectDeadlineMs;
    }
    const qint64 left = deadline - NBSocket::nowMs();
    // Waits for the shorter of the caller's limit and the time left: with 9950 ms left and a limit
    // of 100 it waits 100 ms. Past the deadline the value is 0, which still checks the socket
    // once.
    const int wait = int(qBound<qint64>(0, left, waitMs));
    const int rc = fromReader ? waitWritable(fd, wait) : NBSocket::waitFor(fd, POLLOUT, wait);
    if (rc == -2)
        return false;  // the read thread is being stopped
    if (rc == 0) {
        // Before the deadline the state stays Connecting and false means "not yet"; callers tell
        // this from a failure by looking at m_state.
        if (NBSocket::nowMs() >= deadline)
            setFailed(QStringLiteral("no answer within %1 ms").arg(connectTimeoutMs()));
        return false;
    }
    // A socket becomes writable when a connection attempt fails as well, so SO_ERROR decides. If
    // the wait itself failed, no error code was fetched and the refused text stands in.
    int error = 0;
    socklen_t len = sizeof(error);
    if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        setFailed(NBSocket::errorText(error ? error : ECONNREFUSED));
        return false;
    }
    QString reason;
    // The hook gets what remains of the connect time-out, at least 1 ms: after 3 s of a 10 s
    // limit, about 7000 ms. The state is still Connecting, so ordinary writes stay out until the
    // hook is done.
    if (!afterConnect(fd, int(qMax<qint64>(1, deadline - NBSocket::nowMs())), &reason)) {
        setFailed(reason);
        return false;
    }
    m_state.store(Connected);
    m_connectRequested.store(false);
    return true;
}

bool NBEthernet::afterConnect(int, int, QString *)
{
    return true;
}

void NBEthernet::announceConnected()
{
    m_retrying.store(false);
    // The exchange lets one caller through per attempt, even when the reader and a writer arrive
    // together. Later reads on the same connection pass without an event.
    if (!m_connectAnnounced.exchange(true)) {
        m_connectRequested.store(false);
        if (debugEnabled())
            qDebug().noquote() << "[NBEthernet] connected" << constructFullPath();
        raiseEvent(QStringLiteral("connected"));
    }
}

void NBEthernet::reportDisconnected(const QString &reason)
{
    m_connectRequested.store(false);
    // Taking the flag makes the first report win; further calls for the same attempt or connection
    // raise nothing.
    if (!m_reportPending.exchange(false))
        return;
    // After a loss or a failed attempt, the read thread's following attempts count as quiet
    // retries, until announceConnected() or connect() clears the flag.
    m_retrying.store(reason != QLatin1String("stopped"));
    const bool failedAttempt = !m_connectAnnounced.load() && reason != QLatin1String("stopped");
    if (failedAttempt)
        qWarning().noquote() << "[NBEthernet::reportDisconnected] Warning: can`t connect"
                             << constructFullPath() << ":" << reason;
    else if (debugEnabled())
        qDebug().noquote() << "[NBEthernet::reportDisconnected]" << constructFullPath()
                           << "disconnected:" << reason;
    raiseEvent(QStringLiteral("disconnected"));
}

bool NBEthernet::closeDevice()
{
    const int fd = m_fd.load();
    if (fd >= 0) {
        // What the peer sent and no one read makes the system end the
        // connection with a reset, which the peer takes for a failure:
        // read it away first (up to 1 MiB), so that closing is an ordinary
        // end even while the peer is still sending.
        char scratch[4096];
        // 256 reads of 4096 bytes make the 1 MiB limit. MSG_DONTWAIT ends the loop as soon as
        // nothing is waiting.
        for (int i = 0; i < 256 && ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) > 0; ++i) {}
        ::shutdown(fd, SHUT_RDWR);  // ends a write blocked on a full socket
    }
    {
        // Taken after the shutdown, because a blocked writer holds this mutex until its send
        // fails. Closing under it keeps a writer from using a descriptor number that the system
        // has already given to something else.
        std::lock_guard<std::mutex> lock(m_writeMutex);
        m_fd.store(-1);
        if (fd >= 0)
            ::close(fd);
    }
    m_state.store(Closed);
    m_connectRequested.store(false);
    m_reportPending.store(false);
    return true;
}

// ---- Reading and writing ------------------------------------------------------

int NBEthernet::waitWritable(int fd, int timeoutMs)
{
    // The device's wake-up (raised when the read thread is asked to stop)
    // can only be waited for together with input, so the wait for a
    // connection goes in short slices, each ended early by the wake-up.
    const qint64 deadline = NBSocket::nowMs() + timeoutMs;
    for (;;) {
        const int rc = NBSocket::waitFor(fd, POLLOUT, 0);
        if (rc != 0)
            return rc;
        const qint64 left = deadline - NBSocket::nowMs();
        if (left <= 0)
            return 0;
        const int slice = int(qMin<qint64>(left, 20));
        const qint64 start = NBSocket::nowMs();
        sleepInterruptible(slice);
        // A sleep that ended in less than half its slice is taken as the wake-up: for a 20 ms
        // slice, under 10 ms. A 1 ms slice halves to 0 and so cannot give this result.
        if (NBSocket::nowMs() - start < slice / 2)
            return -2;
    }
}

QByteArray NBEthernet::receiveExactly(int fd, int n, int timeoutMs)
{
    QByteArray out(n, Qt::Uninitialized);
    int done = 0;
    const qint64 deadline = NBSocket::nowMs() + timeoutMs;
    while (done < n) {
        // Asks for no more than the missing bytes, so whatever the peer sends after the n bytes
        // stays in the socket for the ordinary reads.
        const ssize_t r = ::recv(fd, out.data() + done, size_t(n - done), 0);
        if (r > 0) {
            done += int(r);
            continue;
        }
        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return QByteArray();
        const qint64 left = deadline - NBSocket::nowMs();
        if (left <= 0)
            return QByteArray();
        const qint64 start = NBSocket::nowMs();
        // For example, with 1000 ms left, a return of 0 after 300 ms counts as a stop; the 5 ms
        // margin allows for rounding near the deadline.
        const int rc = waitReadable(fd, int(left));
        // Nothing to read before the time was up: the wake-up of a stop.
        if (rc < 0 || (rc == 0 && NBSocket::nowMs() - start < left - 5))
            return QByteArray();
    }
    return out;
}

// One step of the read loop. It returns a byte count, 0 when there is nothing to hand over yet, or
// a negative value when reading ends.
long NBEthernet::readDevice(void *data, long size, int timeoutMs)
{
    // Lets openDevice() recognise a reopening made by the read thread itself, which is one
    // condition for a quiet retry.
    m_readerId.store(std::this_thread::get_id());
    switch (m_state.load()) {
    case Listening:
        return acceptPending(timeoutMs);
    case Connecting:
        // At most 100 ms per call, so the read loop regains control often during a slow connection
        // attempt.
        if (finishConnect(qMin(timeoutMs, 100), true)) {
            announceConnected();
            return 0;
        }
        if (m_state.load() == Connecting)
            return 0;  // still under way
        reportDisconnected(lastError());
        return -1;
    case Connected:
        announceConnected();
        return readConnected(m_fd.load(), data, size, timeoutMs);
    default:
        // Reached when the attempt failed at once in openDevice() or the connection has already
        // ended. If that end was reported before, this call raises nothing.
        reportDisconnected(lastError().isEmpty() ? QStringLiteral("closed") : lastError());
        return -1;
    }
}

int NBEthernet::readPollMs() const
{
    const int state = m_state.load();
    // A long wait costs no delay here, as input or the wake-up ends it early. In other states the
    // base class's interval applies.
    return state == Connected || state == Listening ? 60000 : NBIODevice::readPollMs();
}

long NBEthernet::readConnected(int fd, void *data, long size, int timeoutMs)
{
    // After a read that filled the buffer more has most likely arrived: it
    // is taken in one call, without asking first whether it is there (a
    // stop request is seen by the read loop between reads). Otherwise the
    // socket is waited for first, so that an idle connection costs one
    // wait and one read per arrival.
    ssize_t n = -1;
    // Together with n = -1 this makes a skipped first read look like an empty socket, so the
    // branch below does the waiting.
    errno = EAGAIN;
    if (m_readFilled)
        n = ::recv(fd, data, size_t(size), MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        m_readFilled = false;
        const int ready = waitReadable(fd, timeoutMs);
        if (ready == 0)
            return 0;
        n = -1;
        // Clears stale values: if the wait failed there was no read, and an error of 0 below means
        // the reason has to be fetched from SO_ERROR.
        errno = 0;
        if (ready > 0) {
            n = ::recv(fd, data, size_t(size), MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return 0;
        }
    }
    // With a 65536-byte buffer, a read of 65536 makes the next call read straight away, while a
    // read of 500 makes it wait first.
    m_readFilled = n == size;
    if (n > 0)
        return long(n);
    // Nothing more to read: the peer closed its side (the ordinary end of a
    // connection), or the connection broke (a reset, a time-out).
    const bool inOrder = n == 0;
    if (!inOrder) {
        int error = errno;
        socklen_t len = sizeof(error);
        if (error == 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = 0;
        const QString text = error ? NBSocket::errorText(error) : QStringLiteral("hung up");
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_lastError = text;
        }
        setErrorString(text);
    }
    if (m_state.load() != Connected)  // stopAndWait() reported already
        return ReadEnded;
    // The state changes before the event, so a handler sees the device as no longer connected.
    m_state.store(Closed);
    reportDisconnected(inOrder ? QStringLiteral("closed by the peer") : lastError());
    return inOrder ? ReadEnded : ReadFailed;
}

long NBEthernet::acceptPending(int timeoutMs)
{
    const int fd = m_fd.load();
    const int ready = waitReadable(fd, timeoutMs);
    if (ready < 0)
        return -1;
    // One wake-up drains the whole queue; the loop ends through the break once accept4() has
    // nothing more.
    while (ready > 0) {
        sockaddr_in sin{};
        socklen_t len = sizeof(sin);
        const int client =
            ::accept4(fd, reinterpret_cast<sockaddr *>(&sin), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0) {
            // ECONNABORTED concerns one connection that its peer gave up while it was queued, so
            // the next one is tried.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors and the like: the queue stays readable,
                // so pause instead of spinning.
                qWarning().noquote() << "[NBEthernet::acceptPending] Warning: accept failed:"
                                     << NBSocket::errorText(errno);
                sleepInterruptible(100);
            }
            break;
        }
        auto *socket = new NBEthernet(TcpClient, QString(), parameters());
        socket->setProperty(QStringLiteral("debug"), property(QStringLiteral("debug")));
        // Tracked before the event is raised, so a handler may delete the socket at once and its
        // destructor finds the set to leave.
        trackAccepted(socket);
        socket->adoptSocket(client, NBNetworkAddress::fromSockAddr(sin));
        if (debugEnabled())
            qDebug().noquote() << "[NBEthernet::acceptPending] connection from"
                               << socket->property(kPath).toString();
        // The handler now owns the socket and may already have deleted it on return, so the
        // pointer must not be used after this line.
        raiseEvent(QStringLiteral("newConnection"), socket);
    }
    return 0;
}

qint64 NBEthernet::unsentBytes() const
{
    if (m_type.load() != TcpClient || m_state.load() != Connected)
        return -1;
    const int fd = m_fd.load();
    // An empty queue gives 0, which differs from the -1 for a socket that is not connected.
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0)
        return -1;
    return queued;
}

long NBEthernet::writeDevice(const void *data, long size)
{
    if (m_type.load() != TcpClient)
        return -1;
    // A write during the attempt waits for the connection up to the write time-out. If this thread
    // completes it, "connected" is raised here, before the data goes out and before m_writeMutex
    // is taken.
    if (m_state.load() == Connecting) {
        if (!finishConnect(writeTimeoutMs(), false))
            return -1;
        announceConnected();
    }
    if (m_state.load() != Connected)
        return -1;
    std::lock_guard<std::mutex> lock(m_writeMutex);
    // Read under the mutex, because closeDevice() may have released the socket since the state was
    // checked.
    const int fd = m_fd.load();
    if (fd < 0)
        return -1;
    const long n = NBSocket::sendAll(fd, static_cast<const char *>(data), size, writeTimeoutMs());
    if (debugEnabled())
        qDebug().noquote() << "[NBEthernet::writeDevice]" << constructFullPath() << "wrote" << n << "of"
                           << size << "bytes";
    return n;
}

// ---- Interfaces ---------------------------------------------------------------

QVector<NBNetworkInterface> NBEthernet::interfaces()
{
    QVector<NBNetworkInterface> out;
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0) {
        qWarning().noquote() << "[NBEthernet::interfaces] Error:" << NBSocket::errorText(errno);
        return out;
    }
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        // The list also holds entries without an address and entries of other families. An
        // interface with two IPv4 addresses gives two entries with the same name and index.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        NBNetworkInterface entry;
        entry.name = QString::fromLocal8Bit(a->ifa_name);
        entry.index = int(::if_nametoindex(a->ifa_name));
        const unsigned f = a->ifa_flags;
        entry.flags = ((f & IFF_UP) ? InterfaceUp : 0) | ((f & IFF_RUNNING) ? InterfaceRunning : 0)
                      | ((f & IFF_BROADCAST) ? InterfaceBroadcast : 0)
                      | ((f & IFF_POINTOPOINT) ? InterfacePointToPoint : 0)
                      | ((f & IFF_LOOPBACK) ? InterfaceLoopback : 0)
                      | ((f & IFF_MULTICAST) ? InterfaceMulticast : 0);
        const auto text = [](const sockaddr *s) {
            return s && s->sa_family == AF_INET
                       ? NBNetworkAddress::fromSockAddr(*reinterpret_cast<const sockaddr_in *>(s)).ipString()
                       : QString();
        };
        entry.address = text(a->ifa_addr);
        entry.netmask = text(a->ifa_netmask);
        // The system keeps the broadcast address and the far end of a point-to-point link in the
        // same field, so the flag decides whether it may be read as a broadcast address.
        if (f & IFF_BROADCAST)
            entry.broadcast = text(a->ifa_broadaddr);
        out.append(entry);
    }
    ::freeifaddrs(list);
    return out;
}

QString NBEthernet::applyMask(const QString &address, const QString &netmask)
{
    const NBNetworkAddress a = NBNetworkAddress::fromString(address);
    const NBNetworkAddress m = NBNetworkAddress::fromString(netmask);
    if (!a.isValid() || !m.isValid() || address.contains(QLatin1Char(':'))
        || netmask.contains(QLatin1Char(':')))
        return QString();
    return NBNetworkAddress::ipString(a.ip() & m.ip());
}
