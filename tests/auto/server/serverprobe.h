#pragma once
// A client of the automation server for tests, on the real transport: a
// TCP socket device and the packet stream. It records every packet the
// server sends and can identify itself with a role.
//
// Also here: a peer on the discovery channel that keeps what it hears, the
// counts of this process's threads and descriptors, and (from the server
// rig) whether another program holds the server's port.

#include <common/serverrig.h>
#include <neb/nbbinarystream.h>
#include <neb/nbethernet.h>
#include <server/server_client.h>
#include <server/server_core.h>
#include <shared/tqmulticast.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqserver.h>
#include <shared/tqstreamtcp.h>

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <atomic>
#include <memory>

class ServerProbe
{
public:
    // Over TCP to the server on this host, or over the given connection (a
    // relay client, say), which the probe then owns.
    explicit ServerProbe(NBEthernet *connection = nullptr)
        : m_device(connection
                       ? connection
                       : new NBEthernet(NBEthernet::TcpClient,
                                        QStringLiteral("127.0.0.1:%1").arg(TQNetworkTypes::DefaultTcpPort)))
        , m_socket(*m_device)
        , m_stream(&m_socket)
    {
        m_stream.connectEvent(QStringLiteral("packetReceivedTQ"), [this](const NBByteArray &packet) {
            QMutexLocker lock(&m_mutex);
            m_packets.append(packet);
        });
        m_socket.connectEvent(QStringLiteral("disconnected"), [this] { m_lost = true; });
    }
    ~ServerProbe() { m_socket.close(); }

    // Connects and waits until the stream's handshake is done.
    bool connect(int timeoutMs = 10000)
    {
        m_socket.connect(true);
        return QTest::qWaitFor([this] { return m_stream.isEstablished() || m_lost; }, timeoutMs)
               && m_stream.isEstablished();
    }

    // Id: a catalogued packet, or a bare number for packets no program sends.
    template <class Id>
    void send(Id id, const QByteArray &body = QByteArray())
    {
        m_stream.send(TQNetworkTypes::makeHeader(id) + body);
    }
    // A payload as it stands, packet id or not.
    void sendRaw(const QByteArray &payload) { m_stream.send(payload); }

    // Packet 1 with this host's identification in the given role.
    void identify(int role, const QByteArray &passwordHash = QByteArray(),
                  int networkVersion = TQNetworkTypes::NetworkVersion,
                  int syncVersion = TQNetworkTypes::SyncVersion)
    {
        PacketIdentification ident = PacketIdentification::makeLocal(role, networkVersion, syncVersion);
        ident.passwordHash = passwordHash;
        NBBinaryStream<> s;
        s << ident;
        send(TQProtocol::DataPacket::Identification, s.data());
    }

    // Waits for the next packet and returns its id and body; -1 on time-out.
    int next(QByteArray *body = nullptr, int timeoutMs = 10000)
    {
        if (!QTest::qWaitFor([this] { return count() > 0; }, timeoutMs))
            return -1;
        QMutexLocker lock(&m_mutex);
        QByteArray packet = m_packets.takeFirst();
        const int id = TQNetworkTypes::takeHeader(packet);
        if (body)
            *body = packet;
        return id;
    }
    // Waits until the server has taken everything sent so far: a keep-alive
    // answered, the packets before it dropped. The server answers one only
    // while it is not sending (its frames then show that the link lives),
    // so to a session that gets frames of its own (a panel's state diffs)
    // another keep-alive goes after each; a late answer may still come
    // afterwards. False on time-out or when the connection is lost.
    bool settle(int timeoutMs = 30000)
    {
        QElapsedTimer clock;
        clock.start();
        send(TQProtocol::DataPacket::KeepAlive);
        while (clock.elapsed() < timeoutMs) {
            const int id = next(nullptr, int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
            if (id == TQProtocol::packetId(TQProtocol::DataPacket::KeepAlive))
                return true;
            if (id < 0)
                return false;
            send(TQProtocol::DataPacket::KeepAlive);
        }
        return false;
    }
    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return m_packets.size();
    }

    // Whether the server ended the connection (waits up to timeoutMs).
    bool waitLost(int timeoutMs = 10000)
    {
        return QTest::qWaitFor([this] { return m_lost.load(); }, timeoutMs);
    }
    bool isLost() const { return m_lost; }

    // Its session in a server core of this process; null when there is none.
    ServerClient *session(ServerCore &core)
    {
        const QString address = m_socket.localAddress().toString();
        NBMutexLocker lock(core.clientsMutex);
        for (ServerClient *s : qAsConst(core.clients))
            if (s->address() == address)
                return s;
        return nullptr;
    }

    // Stops reading the socket while the connection stays open.
    void stopReading() { m_socket.stopThreadedRead(); }
    NBEthernet &socket() { return m_socket; }
    TQStreamTCP &stream() { return m_stream; }

private:
    std::unique_ptr<NBEthernet> m_device;
    NBEthernet &m_socket;
    TQStreamTCP m_stream;
    mutable QMutex m_mutex;
    QList<QByteArray> m_packets;
    std::atomic<bool> m_lost{false};
};

// Another server (or a panel looking for servers) on the discovery channel:
// every frame that reaches this process, with its frame id. Frames arrive
// on the channel's read thread; the list is guarded by m_mutex.
class DiscoveryPeer : public TQMulticast
{
public:
    DiscoveryPeer()
        : TQMulticast(false)
    {}
    ~DiscoveryPeer() override { stopRead(); }

    QList<QPair<QByteArray, uint>> frames() const
    {
        QMutexLocker lock(&m_mutex);
        return m_frames;
    }
    QList<QPair<QByteArray, uint>> withId(uint id) const
    {
        QList<QPair<QByteArray, uint>> out;
        for (const auto &f : frames())
            if (f.second == id)
                out << f;
        return out;
    }
    int count(int type) const
    {
        int n = 0;
        for (const auto &f : frames())
            n += f.first.startsWith(TQNetworkTypes::makeHeader(type));
        return n;
    }

protected:
    void receivedTQ(NBByteArray data, uint id) override
    {
        QMutexLocker lock(&m_mutex);
        m_frames.append({data, id});
    }

private:
    mutable QMutex m_mutex;
    QList<QPair<QByteArray, uint>> m_frames;
};

inline int threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

inline QStringList descriptors()
{
    QStringList out;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        out << fd + QLatin1Char('>') + QFile::symLinkTarget(dir.filePath(fd));
    return out;
}

inline int descriptorCount()
{
    return descriptors().size();
}
