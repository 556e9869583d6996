#pragma once
// An automation-server stand-in for the panel tests, built from the real
// transport (NBEthernet listener, TQStreamTCP per connection) and the real
// form loader and mirror: it holds its own copy of the panel form and
// speaks the panel's side of the protocol as the server does:
//   1 identification (17 or 12 and close on a version mismatch),
//   19 -> 20 the proof of its identity (on the read thread, as the server
//   answers it, followed by the switch of the stream's keys; none when
//   identitySeed is empty, as an older server), 15 -> 16 server record,
//   2 -> 3 key verdict, then for a panel 8 or 6,
//   9 or 7, 10 full state, 4; 5 ready; 11 widget events replayed on its
//   copy; 300 plot requests recorded.
// Packets are handled on the GUI thread (the read threads post them), so
// the server's form copy is touched there only.

#include <shared/tqidentity.h>
#include <shared/tqpackets.h>
#include <shared/tqprotocol.h>
#include <shared/tqstreamtcp.h>
#include <ui_tools/tqluiloader.h>
#include <ui_tools/tquisync.h>
#include <widgets/tqlwidgets.h>

#include <neb/nbbinarystream.h>
#include <neb/nbcrypt.h>
#include <neb/nbethernet.h>

#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QScopedPointer>
#include <QWidget>
#include <QtEndian>

#include <memory>
#include <mutex>
#include <vector>

class FakePanelServer : public QObject
{
public:
    struct Packet
    {
        int connection = -1;
        int id = -1;
        QByteArray body;
    };
    struct Connection
    {
        std::unique_ptr<NBEthernet> socket;
        std::unique_ptr<TQStreamTCP> stream;
        std::mutex sendMutex;
        PacketIdentification ident;
        bool identified = false;
        bool admitted = false;
        bool ready = false;
    };

    // Server settings; change them before the client connects.
    QString version = QLatin1String(TQLVersionText);
    QString projectName = QStringLiteral("Plant");
    QString accessKey = QStringLiteral("k1");
    int syncVersion = TQNetworkTypes::SyncVersion;
    QByteArray form;       // plain form text
    QByteArray resources;  // resource package bytes
    // The seed of the identity it proves (empty: none); one for all the
    // stand-ins of a test unless set, so that a stand-in at a port another
    // one had is the same server to the panel.
    QByteArray identitySeed = processIdentity();
    static QByteArray processIdentity()
    {
        static const QByteArray seed = NBCrypt::generateRandomBuff(NBCrypt::SignSeedSize);
        return seed;
    }
    QByteArray identityKey() const { return NBCrypt::signPublicKey(identitySeed); }

    FakePanelServer()
        : m_listener(NBEthernet::TcpServer)
    {
        m_listener.connectEvent(QStringLiteral("newConnection"),
                                [this](NBEthernet *socket) { adopt(socket); });
    }
    ~FakePanelServer() override { shutdown(); }

    void shutdown()
    {
        m_listener.stopAndWait();
        m_listener.close();
        for (auto &c : m_connections) {
            c->socket->stopAndWait();
            c->socket->close();
        }
    }

    // Listens on 127.0.0.1 at that port (0: a free one).
    bool listen(int port = 0) { return m_listener.listen(QStringLiteral("127.0.0.1"), port, true); }
    quint16 port() const { return m_listener.localAddress().port(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

    // Loads the server's copy of the form (form must be set).
    void loadForm()
    {
        TQLWidgets::registerClasses();
        top.reset(loader.load(form));
        sync.assign(&loader, false);
    }
    template <class W>
    W *find(const char *name) const
    {
        return top ? top->findChild<W *>(QLatin1String(name)) : nullptr;
    }

    // Sends the state that changed since the last call to every ready panel.
    void pushDiff()
    {
        const QByteArray diff = sync.buildDiff(false);
        for (int i = 0; i < int(m_connections.size()); ++i) {
            if (m_connections[size_t(i)]->ready && m_connections[size_t(i)]->ident.role == TQServer::RoleGui)
                send(i, TQProtocol::DataPacket::StateDiff, diff);
        }
    }

    // Id: a catalogued packet, or a bare number for packets no program sends.
    template <class Id>
    void send(int connection, Id id, const QByteArray &body = QByteArray())
    {
        Connection *c = m_connections.at(size_t(connection)).get();
        NBByteArray payload = TQNetworkTypes::makeHeader(id);
        payload.append(body);
        std::lock_guard<std::mutex> lock(c->sendMutex);
        c->stream->send(payload);
    }
    // Sends raw bytes as one payload (no packet id added).
    void sendRaw(int connection, const QByteArray &payload)
    {
        Connection *c = m_connections.at(size_t(connection)).get();
        std::lock_guard<std::mutex> lock(c->sendMutex);
        c->stream->send(payload);
    }
    // Bytes on the wire that are no frame of this connection (a frame of
    // another connection's numbering, garbage inside): what a flipped byte
    // or a meddler gives the panel's stream.
    void sendDamaged(int connection)
    {
        Connection *c = m_connections.at(size_t(connection)).get();
        QByteArray bytes(4 + 8 + 16 + 16, '\x5a');
        qToLittleEndian<quint32>(16, bytes.data());
        std::lock_guard<std::mutex> lock(c->sendMutex);
        c->socket->write(bytes);
    }
    void closeConnection(int connection)
    {
        Connection *c = m_connections.at(size_t(connection)).get();
        c->socket->stopAndWait();
    }

    const QList<Packet> &received() const { return m_received; }
    template <class Id>
    QList<Packet> receivedWithId(Id id, int role = -1) const
    {
        QList<Packet> out;
        for (const Packet &p : m_received) {
            if (p.id == static_cast<int>(id) && (role < 0 || roleOf(p.connection) == role))
                out << p;
        }
        return out;
    }
    template <class Id>
    int sentCount(Id id) const
    {
        return m_sent.count(static_cast<int>(id));
    }
    int connectionCount() const { return int(m_connections.size()); }
    int roleOf(int connection) const
    {
        return m_connections.at(size_t(connection))->identified
                   ? m_connections.at(size_t(connection))->ident.role
                   : -1;
    }
    const PacketIdentification &identOf(int connection) const
    {
        return m_connections.at(size_t(connection))->ident;
    }
    // The first connection identified in that role, -1 when none.
    int connectionOfRole(int role) const
    {
        for (int i = 0; i < int(m_connections.size()); ++i) {
            if (roleOf(i) == role)
                return i;
        }
        return -1;
    }
    bool isReady(int connection) const { return m_connections.at(size_t(connection))->ready; }

    QScopedPointer<QWidget> top;
    TQLUiLoader loader;
    TQUISync sync;

private:
    // Runs on the listener's read thread.
    void adopt(NBEthernet *socket)
    {
        auto c = std::make_unique<Connection>();
        Connection *raw = c.get();
        c->socket.reset(socket);
        c->stream = std::make_unique<TQStreamTCP>(socket);
        int index = 0;
        {
            QMutexLocker lock(&m_mutex);
            index = int(m_pending.size());
            m_pending.push_back(std::move(c));
        }
        const QByteArray seed = identitySeed;
        raw->stream->connectEvent(
            QStringLiteral("packetReceivedTQ"), [this, index, raw, seed](const NBByteArray &data) {
                QByteArray request = data;
                if (TQNetworkTypes::takeHeader(request)
                    == TQProtocol::packetId(TQProtocol::DataPacket::IdentityRequest))
                    prove(raw, seed, request);
                const QByteArray copy = data;
                QMetaObject::invokeMethod(
                    this, [this, index, copy] { handle(index, copy); }, Qt::QueuedConnection);
            });
        QMetaObject::invokeMethod(
            this, [this] { takePending(); }, Qt::QueuedConnection);
        socket->startThreadedRead();
    }

    // The read thread: the proof, then the switch (the client's marker,
    // which follows, is read by this same thread afterwards).
    static void prove(Connection *c, const QByteArray &seed, const QByteArray &request)
    {
        QByteArray own, peer, proof, secret;
        if (seed.isEmpty() || !c->stream->sessionRandoms(&own, &peer)
            || !TQIdentity::answer(seed, request, own, peer, &proof, &secret))
            return;
        std::lock_guard<std::mutex> lock(c->sendMutex);
        c->stream->send(TQNetworkTypes::makeHeader(TQProtocol::DataPacket::IdentityProof) + proof);
        c->stream->switchKeys(secret);
    }

    void takePending()
    {
        QMutexLocker lock(&m_mutex);
        while (m_connections.size() < m_pending.size())
            m_connections.push_back(std::move(m_pending[m_connections.size()]));
    }

    void handle(int index, QByteArray data)
    {
        takePending();
        Connection *c = m_connections.at(size_t(index)).get();
        const int id = TQNetworkTypes::takeHeader(data);
        m_received << Packet{index, id, data};
        switch (id) {
        case TQProtocol::packetId(TQProtocol::DataPacket::Identification): {
            NBBinaryStream<> in(data);
            in >> c->ident;
            c->identified = true;
            if (c->ident.networkVersion != TQNetworkTypes::NetworkVersion) {
                sendInt(index, TQProtocol::DataPacket::NetworkVersionMismatch,
                        TQNetworkTypes::NetworkVersion);
                closeConnection(index);
            } else if (c->ident.syncVersion != syncVersion) {
                sendInt(index, TQProtocol::DataPacket::SyncVersionMismatch, syncVersion);
                closeConnection(index);
            }
            break;
        }
        case TQProtocol::packetId(TQProtocol::DataPacket::ServerInfoRequest): {
            PacketServerInfo info;
            info.identification = PacketIdentification::makeLocal(TQServer::RoleNone, 1, 3);
            info.identification.version = version;
            info.projectName = projectName;
            NBBinaryStream<> out;
            out << info;
            reply(index, TQProtocol::DataPacket::ServerInfo, out.data());
            break;
        }
        case TQProtocol::packetId(TQProtocol::DataPacket::AccessKey): {
            NBString key;
            NBBinaryStream<>(data) >> key;
            const bool ok = key == accessKey;
            reply(index, TQProtocol::DataPacket::KeyVerdict, QByteArray(1, ok ? '\1' : '\0'));
            if (!ok || c->ident.role != TQServer::RoleGui)
                break;
            c->admitted = true;
            if (c->ident.hashes.resourcesHash != NBByteArray::hash(resources) || resources.isEmpty())
                reply(index, TQProtocol::DataPacket::Resources, resources);
            else
                reply(index, TQProtocol::DataPacket::UseCachedResources);
            if (c->ident.hashes.formHash != NBByteArray::hash(form) || form.isEmpty())
                reply(index, TQProtocol::DataPacket::Form, qCompress(form));
            else
                reply(index, TQProtocol::DataPacket::UseCachedForm);
            reply(index, TQProtocol::DataPacket::StateDiff, sync.buildDiff(true));
            reply(index, TQProtocol::DataPacket::ReadyRequest);
            break;
        }
        case TQProtocol::packetId(TQProtocol::DataPacket::Ready):
            c->ready = true;
            break;
        case TQProtocol::packetId(TQProtocol::DataPacket::WidgetEvent):
            sync.receiveObjectEvent(data);
            break;
        default:
            break;
        }
    }

    template <class Id>
    void reply(int index, Id id, const QByteArray &body = QByteArray())
    {
        m_sent << static_cast<int>(id);
        send(index, id, body);
    }
    template <class Id>
    void sendInt(int index, Id id, qint32 value)
    {
        NBBinaryStream<> out;
        out << value;
        reply(index, id, out.data());
    }

    NBEthernet m_listener;
    QMutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_pending;
    std::vector<std::unique_ptr<Connection>> m_connections;
    QList<Packet> m_received;
    QList<int> m_sent;
};
