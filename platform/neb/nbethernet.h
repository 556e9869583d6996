#pragma once
// TCP socket device: a client that connects to "host:port", a listener that
// accepts connections (each accepted connection is an NBEthernet device of
// its own), and the host's IPv4 interface list.
//
// Full path: "eth://<kind>:<host>:<port>", kind "TCP" for a client
// (also read from "TCP_Client") and "TCP_Server" for a listener, e.g.
// "eth://TCP:192.168.1.20:502". Other kinds (UDP) are kept as written but
// cannot be opened. The property "path" holds "<host>:<port>"; on an
// accepted connection it is the peer's address.
//
// Connecting: connect(true) starts the attempt in the background (the
// threaded read opens the socket and completes the connection) and
// returns at once; isConnecting() is true until the attempt ends. The
// event "connected" is raised once the connection stands, "disconnected"
// (no arguments) when an attempt fails or times out ("connectTimeout",
// 10000 ms), when the peer closes or the connection breaks, and when
// stopAndWait() ends a live connection. close() alone ends it quietly.
// With reopening enabled the read thread tries again every second; such
// retries stay quiet until one succeeds ("connected"). A peer that closes
// its side ends the connection the ordinary way (the reader's ReadEnded, no
// warning); a reset or a time-out is a loss, with the system's reason.
// Both events come on the read thread (on the caller's thread for
// connect(false) and stopAndWait()); no device lock is held while they run.
//
// Listening: listen(address, port) binds and, with threaded true, accepts
// on the device's read thread, raising "newConnection" (NBEthernet *client)
// for each accepted socket. The receiver owns the socket and deletes it;
// sockets still alive when the listener is destroyed are deleted by it,
// so each is released exactly once.
//
// Writing blocks up to "writeTimeout" ms while the peer does not take the
// data. Reading never blocks longer than the read thread's poll, so
// stopping a device never hangs on the network.

#include "nbiodevice.h"
#include "nbnetworkaddress.h"
#include <neb/neb_export.h>

#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

// One IPv4 address of a network interface.
struct NEB_EXPORT NBNetworkInterface
{
    QString name;
    int index = 0;
    int flags = 0;  // NBEthernet::InterfaceFlag bits
    QString address;
    QString netmask;
    QString broadcast;  // empty when the interface has none
};

class NEB_EXPORT NBEthernet : public NBIODevice
{
public:
    enum Type { Unsupported = 0, TcpClient = 1, TcpServer = 2 };

    // Bits of the "parameters" property, applied by applyParameters().
    enum Parameter {
        NoDelay = 0x01,        // send small frames at once (TCP_NODELAY)
        KeepAlive = 0x08,      // probe idle connections, so a vanished peer is noticed
        ReuseAddress = 0x10,   // listeners: bind again while old connections linger
        AbortiveClose = 0x20,  // close with a reset, dropping unsent data
    };

    enum InterfaceFlag {
        InterfaceUp = 0x01,
        InterfaceRunning = 0x02,
        InterfaceBroadcast = 0x04,
        InterfacePointToPoint = 0x08,
        InterfaceLoopback = 0x10,
        InterfaceMulticast = 0x20,
    };

    NBEthernet();
    explicit NBEthernet(int type, const QString &path = QString(),
                        int parameters = NoDelay | KeepAlive | ReuseAddress);
    ~NBEthernet() override;

    QString fullPathPrefix() const override { return QStringLiteral("eth"); }
    NBIODevice *copy() const override { return new NBEthernet; }
    QString constructFullPathDevice() const override;
    void configureFromFullPathDevice(const QString &fields) override;

    int type() const { return m_type.load(); }
    void setType(int type);

    int parameters() const;
    void setParameters(int parameters);
    void setParameter(int parameter, bool on = true);
    bool isParameterSet(int parameter) const;
    // Applies the parameters to the open socket; true when closed (they are
    // applied on opening) or when the socket took them.
    bool applyParameters();

    // Client: connects to "path". In the background (true) the threaded read
    // is started and does the work; otherwise the calling thread connects
    // and the result tells whether it worked.
    bool connect(bool inBackground = true);
    // Listener: binds to address:port (port 0 picks a free one, see
    // localAddress()) and, when threaded, accepts on the read thread.
    bool listen(const QString &address, int port, bool threaded = true);
    // Stops the threaded read and waits for it, then ends a live
    // connection (reporting "disconnected"). The reader never blocks for
    // longer than its poll, so the wait is short; the limit is accepted for
    // the callers' sake. close() afterwards releases the socket.
    bool stopAndWait(int timeoutMs = -1);

    bool isConnected() const;
    bool isConnecting() const;
    // Bytes written to a connected socket that the peer has not yet
    // acknowledged (the kernel's send queue); -1 when not connected. A
    // writer that must not block looks here before a small write.
    qint64 unsentBytes() const;
    // Address of the connected peer; invalid when not connected.
    NBNetworkAddress peerAddress() const;
    // Bound address of the open socket (for a listener, its real port).
    NBNetworkAddress localAddress() const;
    // Text of the last connection failure.
    QString lastError() const;

    // IPv4 addresses of the host's interfaces, one entry per address.
    static QVector<NBNetworkInterface> interfaces();
    // Network address text of an address and its netmask ("192.168.1.0");
    // empty when either is not a dotted IPv4 address.
    static QString applyMask(const QString &address, const QString &netmask);

    bool openDevice() override;
    bool closeDevice() override;
    long writeDevice(const void *data, long size) override;
    long readDevice(void *data, long size, int timeoutMs) override;

protected:
    // Runs on a freshly connected client socket (blocking I/O allowed,
    // within the connect time-out) before "connected" is raised; false ends
    // the attempt with *error. The relay classes make their request here.
    virtual bool afterConnect(int fd, int timeoutMs, QString *error);
    // Handles input on a connected socket; the default reads the bytes for
    // the threaded read ("dataReceived"). Same results as readDevice().
    virtual long readConnected(int fd, void *data, long size, int timeoutMs);

    // Reads exactly n bytes within timeoutMs, ended early (empty) when the
    // read thread is asked to stop; for requests made in afterConnect().
    QByteArray receiveExactly(int fd, int n, int timeoutMs);
    // A connected socket or a listener waits for input until it comes or
    // the read thread is woken to stop.
    int readPollMs() const override;
    int readChunkSize() const override { return 64 * 1024; }
    // Port used when "path" names none (0: the path must name one).
    virtual quint16 defaultPort() const { return 0; }
    // Keeps a socket this device made for a peer (listener, relay server):
    // released by its receiver, or by this device's destructor if still alive.
    void trackAccepted(NBEthernet *socket);
    // Makes this device a connected client over an already connected socket
    // (accepted, or handed over by the relay); it cannot reopen once closed.
    void adoptSocket(int fd, const NBNetworkAddress &peer);
    int socketDescriptor() const { return m_fd.load(); }
    // Raises "disconnected" once for the attempt or connection in progress.
    void reportDisconnected(const QString &reason);
    int connectTimeoutMs() const;
    int writeTimeoutMs() const;

private:
    enum State { Closed, Connecting, Connected, Listening, Failed };

    long acceptPending(int timeoutMs);
    bool finishConnect(int waitMs, bool fromReader);
    // 1 writable, 0 time-out, -1 error, -2 woken by a stop request.
    int waitWritable(int fd, int timeoutMs);
    void announceConnected();
    void setFailed(const QString &reason);
    bool failQuietly();
    void applyParametersTo(int fd) const;

    struct AcceptedSet;

    std::atomic<int> m_type{TcpClient};
    std::atomic<int> m_fd{-1};
    std::atomic<int> m_state{Closed};
    std::atomic<bool> m_connectRequested{false};
    std::atomic<bool> m_reportPending{false};  // an attempt or connection awaits its end report
    std::atomic<bool> m_connectAnnounced{false};
    std::atomic<bool> m_adopted{false};
    std::atomic<bool> m_retrying{false};
    bool m_readFilled = false;  // the read thread's last read filled its buffer
    std::atomic<std::thread::id>
        m_readerId{};  // the thread that last read  // the read thread reconnects after a reported end
    qint64 m_connectDeadlineMs = 0;   // monotonic ms; guarded by m_stateMutex
    mutable std::mutex m_stateMutex;  // peer, kind text, error text, deadline
    std::mutex m_writeMutex;          // one writer at a time; closing waits for it
    std::mutex m_connectMutex;        // one thread completes a connection
    NBNetworkAddress m_peer;
    QString m_kindText;  // as written, for kinds this class cannot open
    QString m_lastError;
    std::shared_ptr<AcceptedSet> m_accepted;    // listener: sockets it made that still live
    std::shared_ptr<AcceptedSet> m_acceptedBy;  // accepted socket: its listener's set
};
