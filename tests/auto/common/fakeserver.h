#pragma once
// A small automation-server stand-in for the client-side tests, built from
// the real transport classes: a TCP listener on 127.0.0.1 and, optionally, a
// registration at a cloud relay, each connection with its own TQStreamTCP.
// It answers a server description request (packet 15) with packet 16 and
// its PacketServerInfo, an identity request (packet 19) with the proof of
// an identity of its own (the process's one unless set; none: it proves nothing,
// as an older server) and the switch of its stream's keys, answers
// discovery requests on the loopback ports with a reply, and records every
// payload it receives.
//
// Also here: a black-hole TCP port whose handshake never completes.

#include <shared/tqidentity.h>
#include <shared/tqmulticast.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqstreamtcp.h>

#include <neb/nbbinarystream.h>
#include <neb/nbcrypt.h>
#include <neb/nbethernet.h>
#include <neb/nbvozuz.h>

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

class FakeServer
{
public:
    // One payload as it arrived, with the stream id of its frame and the
    // milliseconds since the server was made.
    struct Payload
    {
        qint64 ms = 0;
        quint32 streamId = 0;
        QByteArray data;
    };

    FakeServer()
        : m_identity(processIdentity())
        , m_listener(NBEthernet::TcpServer)
    {
        m_clock.start();
        m_listener.connectEvent(QStringLiteral("newConnection"),
                                [this](NBEthernet *socket) { adopt(socket, TQNetworkTypes::TCP); });
    }

    ~FakeServer()
    {
        m_listener.stopAndWait();
        m_listener.close();
        if (m_relay) {
            m_relay->stopAndWait();
            m_relay->close();
        }
        if (m_discovery)
            m_discovery->stopRead();
        closeConnections();
    }

    // Ends every connection, as a server that drops its clients does; the
    // listener stays.
    void closeConnections()
    {
        std::vector<std::unique_ptr<Connection>> connections;
        {
            QMutexLocker lock(&m_mutex);
            connections.swap(m_connections);
        }
        for (auto &c : connections) {
            c->socket->stopAndWait();
            c->socket->close();
            c->stream.reset();
            c->socket.reset();
        }
    }

    // Listens on 127.0.0.1 at a free port, or at the port given (a rogue
    // at a server's own address, in a private network namespace).
    bool listen(quint16 port = 0) { return m_listener.listen(QStringLiteral("127.0.0.1"), port, true); }
    quint16 port() const { return m_listener.localAddress().port(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // Registers under a cloud name at the relay ("host:port"); the
    // registration stands once registered() is true.
    // With claim, the name is claimed for this server's identity (the
    // relay then keeps it for that key); else registered without proof.
    void registerAt(const QString &relay, const QString &name, bool claim = false)
    {
        m_relayPath = relay;
        m_cloudName = name;
        m_relay = std::make_unique<DOVozuzServer>(relay);
        m_relay->setServerName(name);
        if (claim)
            m_relay->setIdentity(identity());
        m_relay->connectEvent(QStringLiteral("newConnection"), [this](DOVozuzServer::Client *socket) {
            adopt(socket, TQNetworkTypes::Cloud);
        });
        m_relay->startThreadedRead();
    }
    bool registered() const { return m_relay && m_relay->isConnected(); }
    // Leaves the relay.
    void unregister()
    {
        if (!m_relay)
            return;
        m_relay->stopAndWait();
        m_relay->close();
    }

    // Answers discovery requests sent to the loopback ports first..first+count-1.
    bool startDiscovery(int first, int count)
    {
        m_discovery = std::make_unique<Discovery>(this);
        m_discovery->setLoopbackOnly(true);
        m_discovery->setLoopbackPorts(first, count);
        return m_discovery->startRead();
    }

    void setProjectName(const QString &name)
    {
        QMutexLocker lock(&m_mutex);
        m_projectName = name;
    }
    // One identity for all the stand-ins of a process unless set, so that a
    // stand-in at a port another one had is the same server to a client.
    static QByteArray processIdentity()
    {
        static const QByteArray seed = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
        return seed;
    }
    // The seed of the identity it proves; empty: it proves none.
    void setIdentity(const QByteArray &seed)
    {
        QMutexLocker lock(&m_mutex);
        m_identity = seed;
    }
    QByteArray identity() const
    {
        QMutexLocker lock(&m_mutex);
        return m_identity;
    }
    QByteArray identityKey() const { return NBCrypt::signPublicKey(identity()); }
    int proofsSent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_proofs;
    }
    // Whether packet 15 is answered (on by default).
    void setAnswering(bool on)
    {
        QMutexLocker lock(&m_mutex);
        m_answering = on;
    }

    // The description this server gives over a connection of that type.
    PacketServerInfo info(int channelType) const
    {
        PacketServerInfo i;
        i.identification = PacketIdentification::makeLocal(TQServer::RoleNone, TQNetworkTypes::NetworkVersion,
                                                           TQNetworkTypes::SyncVersion);
        QMutexLocker lock(&m_mutex);
        i.projectName = m_projectName;
        i.channelType = channelType;
        if (channelType == TQNetworkTypes::Cloud)
            i.addressText = m_relayPath + QLatin1Char('@') + m_cloudName;
        return i;
    }

    QList<Payload> received() const
    {
        QMutexLocker lock(&m_mutex);
        return m_received;
    }
    // Id: a catalogued packet, or a bare number for packets no program sends.
    template <class Id>
    int receivedCount(Id id) const
    {
        int n = 0;
        for (const Payload &p : received()) {
            QByteArray d = p.data;
            if (TQNetworkTypes::takeHeader(d) == static_cast<int>(id))
                ++n;
        }
        return n;
    }
    int answersSent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_answers;
    }
    int connectionCount() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_connections.size());
    }
    // Discovery requests heard: frame id and payload.
    QList<QPair<uint, QByteArray>> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Sends a payload on every connection.
    void sendToAll(const QByteArray &payload)
    {
        QMutexLocker lock(&m_mutex);
        for (auto &c : m_connections) {
            std::lock_guard<std::mutex> send(c->sendMutex);
            c->stream->send(payload);
        }
    }

private:
    struct Connection
    {
        std::unique_ptr<NBEthernet> socket;
        std::unique_ptr<TQStreamTCP> stream;
        std::mutex sendMutex;
        int channelType = 0;
    };

    class Discovery : public TQMulticast
    {
    public:
        explicit Discovery(FakeServer *server)
            : TQMulticast(false)
            , m_server(server)
        {}
        ~Discovery() override { stopRead(); }

    protected:
        void receivedTQ(NBByteArray data, uint id) override
        {
            if (TQNetworkTypes::takeHeader(data) != TQNetworkTypes::Request)
                return;
            {
                QMutexLocker lock(&m_server->m_mutex);
                m_server->m_requests.append({id, data});
            }
            PacketServerInfo reply = m_server->info(TQNetworkTypes::None);
            reply.addressText = m_server->address();
            send(TQNetworkTypes::makeHeader(TQNetworkTypes::Reply) + reply.toByteArray(), id);
        }

    private:
        FakeServer *m_server;
    };

    // Runs on the listener's or relay endpoint's read thread.
    void adopt(NBEthernet *socket, int channelType)
    {
        auto c = std::make_unique<Connection>();
        Connection *raw = c.get();
        c->channelType = channelType;
        c->socket.reset(socket);
        c->stream = std::make_unique<TQStreamTCP>(socket);
        c->stream->connectEvent(QStringLiteral("packetReceivedTQ"),
                                [this, raw](const NBByteArray &data) { packet(raw, data); });
        {
            QMutexLocker lock(&m_mutex);
            m_connections.push_back(std::move(c));
        }
        socket->startThreadedRead();
    }

    // Runs on the connection's read thread.
    void packet(Connection *c, const QByteArray &data)
    {
        bool answer = false;
        QByteArray body = data;
        const int id = TQNetworkTypes::takeHeader(body);
        {
            QMutexLocker lock(&m_mutex);
            m_received.append({m_clock.elapsed(), c->stream->lastReceivedId.load(), data});
            answer = m_answering && id == TQProtocol::packetId(TQProtocol::DataPacket::ServerInfoRequest);
        }
        if (id == TQProtocol::packetId(TQProtocol::DataPacket::IdentityRequest))
            return prove(c, body);
        if (!answer)
            return;
        const QByteArray reply = TQNetworkTypes::makeHeader(TQProtocol::DataPacket::ServerInfo)
                                 + info(c->channelType).toByteArray();
        {
            std::lock_guard<std::mutex> send(c->sendMutex);
            c->stream->send(reply);
        }
        QMutexLocker lock(&m_mutex);
        ++m_answers;
    }

    // As the server does: the proof at once, then the switch.
    void prove(Connection *c, const QByteArray &request)
    {
        const QByteArray seed = identity();
        QByteArray own, peer, proof, secret;
        if (seed.isEmpty() || !c->stream->sessionRandoms(&own, &peer)
            || !TQIdentity::answer(seed, request, own, peer, &proof, &secret))
            return;
        {
            std::lock_guard<std::mutex> send(c->sendMutex);
            c->stream->send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::IdentityProof) + proof);
            c->stream->switchKeys(secret);
        }
        QMutexLocker lock(&m_mutex);
        ++m_proofs;
    }

    mutable QMutex m_mutex;
    QElapsedTimer m_clock;
    QByteArray m_identity;
    int m_proofs = 0;
    NBEthernet m_listener;
    std::unique_ptr<DOVozuzServer> m_relay;
    std::unique_ptr<Discovery> m_discovery;
    QString m_relayPath;
    QString m_cloudName;
    QString m_projectName = QStringLiteral("Plant");
    bool m_answering = true;
    int m_answers = 0;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<Payload> m_received;
    QList<QPair<uint, QByteArray>> m_requests;
};

// A TCP port on 127.0.0.1 where connection attempts hang: a listener whose
// accept queue is full and that never accepts, so further handshakes are
// never answered.
class BlackHole
{
public:
    BlackHole()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sin);
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&sin), len) != 0
            || ::listen(m_listener, 0) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&sin), &len) != 0)
            return;
        m_port = ntohs(sin.sin_port);
        // Fill the queue until an attempt stays unanswered.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fillers.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin));
            pollfd p = {fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) == 0) {
                m_ready = true;
                break;
            }
        }
    }
    ~BlackHole()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    bool isReady() const { return m_ready; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_ready = false;
    std::vector<int> m_fillers;
};
