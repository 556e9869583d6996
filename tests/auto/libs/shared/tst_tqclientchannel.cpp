// The client channel against a fake automation server built from the real
// transports: direct TCP on 127.0.0.1, the real relay program, keep-alives,
// discovery requests on a private loopback port range and connect time-outs.

#include <common/fakeserver.h>
#include <common/relayprocess.h>
#include <common/testports.h>

#include <shared/tqbase.h>
#include <shared/tqclientchannel.h>
#include <shared/tqfreshness.h>
#include <shared/tqprotocol.h>

#include <QNetworkInterface>
#include <QtTest>

#include <memory>

using namespace TQProtocol;

namespace {

// What a channel raised, from whatever thread raised it.
class ChannelEvents
{
public:
    void attach(TQClientChannel *channel)
    {
        m_channel = channel;
        channel->connectEvent(QStringLiteral("connected"), [this](int type) {
            QMutexLocker lock(&m_mutex);
            m_connected << type;
            m_addressAtEvent = m_channel->serverAddress();
        });
        // The address is still there while disconnected runs.
        channel->connectEvent(QStringLiteral("disconnected"), [this](int type) {
            QMutexLocker lock(&m_mutex);
            m_disconnected << type;
            m_addressAtEvent = m_channel->serverAddress();
        });
        channel->connectEvent(QStringLiteral("dataReceived"), [this](const NBByteArray &data) {
            QMutexLocker lock(&m_mutex);
            m_data << data;
        });
        channel->connectEvent(QStringLiteral("serverIdentity"),
                              [this](const NBByteArray &key, const NBString &why) {
                                  QMutexLocker lock(&m_mutex);
                                  m_identities << qMakePair(QByteArray(key), QString(why));
                                  m_identityBeforeData << m_data.size();
                              });
        channel->connectEvent(QStringLiteral("broadcastReceiveEvent"), [this](const NBByteArray &data) {
            QMutexLocker lock(&m_mutex);
            m_broadcasts << data;
        });
    }
    QList<int> connected() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connected;
    }
    QList<int> disconnected() const
    {
        QMutexLocker lock(&m_mutex);
        return m_disconnected;
    }
    QList<QByteArray> data() const
    {
        QMutexLocker lock(&m_mutex);
        return m_data;
    }
    QList<QByteArray> broadcasts() const
    {
        QMutexLocker lock(&m_mutex);
        return m_broadcasts;
    }
    ServerAddress addressAtEvent() const
    {
        QMutexLocker lock(&m_mutex);
        return m_addressAtEvent;
    }
    // serverIdentity events: key and problem; and how many payloads had
    // come before each.
    QList<QPair<QByteArray, QString>> identities() const
    {
        QMutexLocker lock(&m_mutex);
        return m_identities;
    }
    QList<int> identityBeforeData() const
    {
        QMutexLocker lock(&m_mutex);
        return m_identityBeforeData;
    }

private:
    mutable QMutex m_mutex;
    TQClientChannel *m_channel = nullptr;
    QList<int> m_connected;
    QList<int> m_disconnected;
    QList<QByteArray> m_data;
    QList<QByteArray> m_broadcasts;
    QList<QPair<QByteArray, QString>> m_identities;
    QList<int> m_identityBeforeData;
    ServerAddress m_addressAtEvent;
};

// A channel with its recorder; the recorder outlives the channel.
struct Client
{
    explicit Client(bool sendOnly, int loopbackFirst)
        : channel(std::make_unique<TQClientChannel>(sendOnly))
    {
        channel->setLoopbackPorts(loopbackFirst, TQMulticast::LoopbackPortsCount);
        channel->setID(generateID());
        events.attach(channel.get());
    }
    ~Client() { channel.reset(); }

    ChannelEvents events;
    std::unique_ptr<TQClientChannel> channel;
};

template <class Id>
QByteArray header(Id id)
{
    return TQNetworkTypes::makeHeader(id);
}

// Payloads of the discovery requests heard from one channel id.
QList<QByteArray> requestsFor(const FakeServer &server, uint id)
{
    QList<QByteArray> out;
    for (const auto &r : server.requests())
        if (r.first == id)
            out << r.second;
    return out;
}

QList<FakeServer::Payload> keepAlives(const FakeServer &server)
{
    QList<FakeServer::Payload> out;
    for (const FakeServer::Payload &p : server.received())
        if (p.data == header(DataPacket::KeepAlive))
            out << p;
    return out;
}

}  // namespace

class TestTQClientChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void defaults();
    void connectsOverTcp_data();
    void connectsOverTcp();
    void connectsThroughRelay();
    void serverIdentity_data();
    void serverIdentity();
    void keepAlive_data();
    void keepAlive();
    void peerKeepAliveIsDropped();
    void discoveryRequests();
    void discoveryRepliesByChannelId();
    void stopRaisesNothing();
    void peerLossRaisesDisconnected();
    void connectAsUsesServerPort();
    void failedAttempt_data();
    void failedAttempt();

private:
    int m_ports = 0;  // private discovery port range of this test
};

void TestTQClientChannel::initTestCase()
{
    // Discovery stays on this host, on ports no other program shares.
    NBBroadcast::setLoopbackOnlyDefault(true);
    m_ports = TestPorts::freeUdpPortRange(TQMulticast::LoopbackPortsCount);
    QVERIFY(m_ports > 0);
}

void TestTQClientChannel::defaults()
{
    TQClientChannel channel(true);
    QCOMPARE(channel.className(), QStringLiteral("TQClientChannel"));
    QCOMPARE(channel.parentClassName(), QStringLiteral("TQMulticast"));
    QCOMPARE(channel.property("debug"), QVariant(false));
    QCOMPARE(channel.keepAliveInterval(), 10.0);
    QCOMPARE(channel.connectTimeout(), 10000);
    QCOMPARE(channel.connectionType(), int(TQNetworkTypes::None));
    QCOMPARE(channel.serverAddress(), ServerAddress());
    QVERIFY(!channel.isConnected());
    QVERIFY(!channel.isConnecting());
    QCOMPARE(channel.loopbackPort(), 13390);
    QCOMPARE(channel.loopbackPortsCount(), 5);
    channel.setID(0xA1B2C3D4);
    QCOMPARE(channel.id(), 0xA1B2C3D4u);
    for (const char *e :
         {"connected", "disconnected", "dataReceived", "broadcastReceiveEvent", "addressesChangedEvent"})
        QVERIFY2(channel.eventNames().contains(QLatin1String(e)), e);
    QCOMPARE(channel.eventArgumentNames("disconnected"), QStringList{"channel"});
}

void TestTQClientChannel::connectsOverTcp_data()
{
    QTest::addColumn<QString>("host");
    QTest::newRow("address") << "127.0.0.1";
    QTest::newRow("name") << "localhost";
}

void TestTQClientChannel::connectsOverTcp()
{
    QFETCH(QString, host);
    FakeServer server;
    QVERIFY(server.listen());
    Client c(true, m_ports);

    const QString address = host + ":" + QString::number(server.port());
    c.channel->connectToServer(address);
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected(), QList<int>{TQNetworkTypes::TCP}, 5000);
    QVERIFY(c.channel->isConnected());
    QCOMPARE(c.channel->connectionType(), int(TQNetworkTypes::TCP));
    QCOMPARE(c.channel->tcpServerAddress(), address);
    const ServerAddress expected{TQNetworkTypes::TCP, host, QString(), server.port()};
    QCOMPARE(c.channel->serverAddress(), expected);

    c.channel->dataSend(header(DataPacket::ServerInfoRequest));
    QTRY_COMPARE_WITH_TIMEOUT(c.events.data().size(), 1, 5000);
    const QList<FakeServer::Payload> got = server.received();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().data, header(DataPacket::ServerInfoRequest));
    QCOMPARE(got.first().streamId, c.channel->id());

    QByteArray answer = c.events.data().first();
    QCOMPARE(TQNetworkTypes::takeHeader(answer), packetId(DataPacket::ServerInfo));
    bool ok = false;
    const PacketServerInfo info = PacketServerInfo::fromByteArray(answer, &ok);
    QVERIFY(ok);
    QCOMPARE(info.projectName, NBString("Plant"));
    QCOMPARE(info.channelType, int(TQNetworkTypes::TCP));
    QVERIFY(info.isValid());
}

void TestTQClientChannel::connectsThroughRelay()
{
    RelayProcess relay;
    QVERIFY2(relay.start(), qPrintable(relay.error()));
    FakeServer server;
    server.registerAt(relay.address(), "plant");
    QTRY_VERIFY_WITH_TIMEOUT(server.registered(), 5000);

    Client c(true, m_ports);
    c.channel->connectToServer(relay.address() + "@plant");
    QCOMPARE(c.channel->cloudServerAddress(), relay.address());
    QCOMPARE(c.channel->cloudServerName(), NBString("plant"));
    QVERIFY(c.channel->tcpServerAddress().isEmpty());  // no TCP attempt
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected(), QList<int>{TQNetworkTypes::Cloud}, 5000);
    QCOMPARE(c.channel->connectionType(), int(TQNetworkTypes::Cloud));
    QCOMPARE(c.channel->serverAddress().type, int(TQNetworkTypes::Cloud));
    QCOMPARE(c.channel->serverAddress().cloudName, QStringLiteral("plant"));

    c.channel->dataSend(header(DataPacket::ServerInfoRequest));
    QTRY_COMPARE_WITH_TIMEOUT(c.events.data().size(), 1, 5000);
    QByteArray answer = c.events.data().first();
    QCOMPARE(TQNetworkTypes::takeHeader(answer), packetId(DataPacket::ServerInfo));
    const PacketServerInfo info = PacketServerInfo::fromByteArray(answer);
    QCOMPARE(info.channelType, int(TQNetworkTypes::Cloud));
    QCOMPARE(QString(info.addressText), relay.address() + "@plant");
    QCOMPARE(server.received().first().streamId, c.channel->id());

    // A second channel to the same server goes through the same relay and name.
    Client second(true, m_ports);
    second.channel->connectAs(*c.channel);
    QCOMPARE(second.channel->cloudServerAddress(), relay.address());
    QCOMPARE(second.channel->cloudServerName(), NBString("plant"));
    QTRY_COMPARE_WITH_TIMEOUT(second.events.connected(), QList<int>{TQNetworkTypes::Cloud}, 5000);
    QCOMPARE(second.channel->serverAddress(), c.channel->serverAddress());
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 2, 5000);
}

// The identity exchange over both roads: the proof is checked and taken out
// of the payloads, and raised before the server record that follows it;
// frames go on under the switched keys both ways. A server that proves
// nothing answers the record first.
void TestTQClientChannel::serverIdentity_data()
{
    QTest::addColumn<bool>("throughRelay");
    QTest::addColumn<bool>("proves");
    QTest::newRow("TCP, an identity") << false << true;
    QTest::newRow("TCP, none") << false << false;
    QTest::newRow("relay, an identity") << true << true;
    QTest::newRow("relay, none") << true << false;
}

void TestTQClientChannel::serverIdentity()
{
    QFETCH(bool, throughRelay);
    QFETCH(bool, proves);
    RelayProcess relay;
    FakeServer server;
    if (!proves)
        server.setIdentity(QByteArray());
    QString address;
    if (throughRelay) {
        QVERIFY2(relay.start(), qPrintable(relay.error()));
        server.registerAt(relay.address(), "plant", true);
        QTRY_VERIFY_WITH_TIMEOUT(server.registered(), 5000);
        address = relay.address() + "@plant";
    } else {
        QVERIFY(server.listen());
        address = server.address();
    }
    Client c(true, m_ports);
    c.channel->connectToServer(address);
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected().size(), 1, 5000);
    c.channel->requestIdentity();
    QTRY_COMPARE_WITH_TIMEOUT(c.events.identities().size(), 1, 5000);
    const QPair<QByteArray, QString> identity = c.events.identities().first();
    QTRY_COMPARE_WITH_TIMEOUT(c.events.data().size(), 1, 5000);
    QByteArray record = c.events.data().first();
    QCOMPARE(TQNetworkTypes::takeHeader(record), packetId(DataPacket::ServerInfo));
    if (proves) {
        QCOMPARE(identity.first, server.identityKey());
        QVERIFY(identity.second.isEmpty());
        QCOMPARE(c.events.identityBeforeData(), QList<int>{0});
        QCOMPARE(server.proofsSent(), 1);
    } else {
        QVERIFY(identity.first.isEmpty());
        QVERIFY2(identity.second.contains("older version"), qPrintable(identity.second));
        QCOMPARE(server.proofsSent(), 0);
    }
    // Both ways after the switch (or without it).
    c.channel->dataSend(header(DataPacket::ServerInfoRequest));
    QTRY_COMPARE_WITH_TIMEOUT(c.events.data().size(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedCount(DataPacket::ServerInfoRequest), 2, 5000);
    QCOMPARE(c.events.disconnected().size(), 0);
    QCOMPARE(c.events.identities().size(), 1);
}

void TestTQClientChannel::keepAlive_data()
{
    QTest::addColumn<int>("sendEveryMs");
    QTest::newRow("idle") << 0;
    QTest::newRow("sending") << 300;
}

void TestTQClientChannel::keepAlive()
{
    QFETCH(int, sendEveryMs);
    // One idle second stands for the ten of a real channel.
    const double interval = 1.0;
    FakeServer server;
    QVERIFY(server.listen());
    Client c(true, m_ports);
    c.channel->setKeepAliveInterval(interval);
    // The fake server never answers: a loaded machine must not turn its
    // silence into a lost connection in the middle of the count.
    c.channel->setSilenceTimeout(0);
    c.channel->connectToServer(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected().size(), 1, 5000);

    qint64 lastSendMs = server.elapsedMs();
    c.channel->dataSend(header(42));
    if (sendEveryMs == 0) {
        QTRY_COMPARE_WITH_TIMEOUT(keepAlives(server).size(), 1, 5000);
        const FakeServer::Payload k = keepAlives(server).first();
        QVERIFY2(k.ms - lastSendMs >= qint64(interval * 1000),
                 qPrintable(QString::number(k.ms - lastSendMs)));
        QCOMPARE(k.streamId, c.channel->id());
        // The keep-alive is itself a send: the next one follows a full interval later.
        QTRY_COMPARE_WITH_TIMEOUT(keepAlives(server).size(), 2, 5000);
        QVERIFY(keepAlives(server).at(1).ms - k.ms >= qint64(interval * 1000) - 50);
        return;
    }
    // Sends 2.5 intervals long, closer together than the interval.
    QTimer sender;
    int sent = 1;
    connect(&sender, &QTimer::timeout, [&] {
        c.channel->dataSend(header(42));
        ++sent;
    });
    sender.start(sendEveryMs);
    QTRY_VERIFY_WITH_TIMEOUT(server.elapsedMs() - lastSendMs >= qint64(interval * 2500), 10000);
    sender.stop();
    QVERIFY(sent >= 5);
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedCount(42), sent, 5000);
    QCOMPARE(keepAlives(server).size(), 0);
}

void TestTQClientChannel::peerKeepAliveIsDropped()
{
    FakeServer server;
    QVERIFY(server.listen());
    Client c(true, m_ports);
    c.channel->connectToServer(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected().size(), 1, 5000);

    server.sendToAll(QByteArray::fromHex("00000000"));
    server.sendToAll(QByteArray::fromHex("0f000000"));
    // Payloads arrive in order: once the second is here, the first was dropped.
    QTRY_COMPARE_WITH_TIMEOUT(c.events.data(), QList<QByteArray>{QByteArray::fromHex("0f000000")}, 5000);
}

void TestTQClientChannel::discoveryRequests()
{
    FakeServer server;
    QVERIFY(server.listen());
    QVERIFY(server.startDiscovery(m_ports, TQMulticast::LoopbackPortsCount));

    // Never started: a request on every tick, the first one tick after construction.
    const qint64 t0 = server.elapsedMs();
    Client idle(true, m_ports);
    const uint id = idle.channel->id();
    QTRY_VERIFY_WITH_TIMEOUT(requestsFor(server, id).size() >= 4, 5000);
    // The timer follows absolute deadlines: request n cannot come before n ticks.
    const qint64 span = server.elapsedMs() - t0;
    QVERIFY2(span >= 4 * 500, qPrintable(QString::number(span)));

    // Payload: id 1, the count, then each network as UTF-16 text, then the
    // freshness stamp: a counter that grows from request to request and
    // the clock.
    const QList<QByteArray> requests = requestsFor(server, id);
    QList<TQFreshStamp> stamps;
    NBStringList networks;
    for (const QByteArray &request : requests) {
        NBBinaryStream<> s(request);
        qint32 count = -1;
        s >> count;
        networks.clear();
        for (int i = 0; i < count; ++i) {
            NBString n;
            s >> n;
            networks << n;
        }
        TQFreshStamp stamp;
        QVERIFY(TQFreshStamp::read(s, &stamp));
        QVERIFY(!s.hasError());
        QVERIFY(s.atEnd());
        stamps << stamp;
    }
    for (int i = 1; i < stamps.size(); ++i) {
        QVERIFY(stamps.at(i).counter > stamps.at(i - 1).counter);
        QVERIFY(stamps.at(i).clockMs >= stamps.at(i - 1).clockMs);
    }
    QVERIFY(qAbs(stamps.last().clockMs - TQStampSource::now()) < 60000);
    QCOMPARE(networks, idle.channel->networks());
    // The same networks as Qt sees them: every non-loopback IPv4 address masked.
    QStringList expected;
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        if (i.flags() & QNetworkInterface::IsLoopBack)
            continue;
        for (const QNetworkAddressEntry &e : i.addressEntries()) {
            if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            const quint32 net = e.ip().toIPv4Address() & e.netmask().toIPv4Address();
            if (net != 0x7f000000)
                expected << QHostAddress(net).toString();
        }
    }
    QStringList sorted = networks;
    sorted.sort();
    expected.sort();
    QCOMPARE(sorted, expected);

    // start() asks at once, without waiting for the first tick.
    const qint64 t1 = server.elapsedMs();
    Client started(false, m_ports);
    started.channel->start();
    QTRY_COMPARE_WITH_TIMEOUT(requestsFor(server, started.channel->id()).size(), 1, 5000);
    QVERIFY(server.elapsedMs() - t1 < 500);
    // It read the fake's reply to it.
    QTRY_VERIFY_WITH_TIMEOUT(!started.events.broadcasts().isEmpty(), 5000);
    QByteArray reply = started.events.broadcasts().first();
    QCOMPARE(TQNetworkTypes::takeHeader(reply), int(TQNetworkTypes::Reply));
    QCOMPARE(QString(PacketServerInfo::fromByteArray(reply).addressText), server.address());

    // Connected channels do not ask.
    idle.channel->connectToServer(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(idle.events.connected().size(), 1, 5000);
    const int before = requestsFor(server, id).size();
    const qint64 t2 = server.elapsedMs();
    QTRY_VERIFY_WITH_TIMEOUT(server.elapsedMs() - t2 >= 1200, 5000);
    QVERIFY(requestsFor(server, id).size() <= before + 1);  // one may have been under way
    // After stop it asks again on the next ticks.
    idle.channel->stop();
    QTRY_VERIFY_WITH_TIMEOUT(requestsFor(server, id).size() >= before + 3, 5000);
}

void TestTQClientChannel::discoveryRepliesByChannelId()
{
    Client c(false, m_ports);
    c.channel->start();
    TQMulticast sender(true);
    sender.setLoopbackPorts(m_ports, TQMulticast::LoopbackPortsCount);
    const QByteArray foreign = header(TQNetworkTypes::Reply) + "foreign";
    const QByteArray own = header(TQNetworkTypes::Reply) + "own";
    // The channel's read thread may need a moment to bind its port.
    QTRY_VERIFY_WITH_TIMEOUT(c.channel->boundLoopbackPort() != 0, 5000);
    QVERIFY(sender.send(foreign, c.channel->id() + 1));
    QVERIFY(sender.send(own, c.channel->id()));
    QTRY_COMPARE_WITH_TIMEOUT(c.events.broadcasts(), QList<QByteArray>{own}, 5000);

    c.channel->stop();
    QVERIFY(sender.send(own, c.channel->id()));
    Client witness(false, m_ports);  // proves the frame went out while c was not reading
    witness.channel->setID(c.channel->id());
    witness.channel->start();
    QTRY_VERIFY_WITH_TIMEOUT(witness.channel->boundLoopbackPort() != 0, 5000);
    QVERIFY(sender.send(own, c.channel->id()));
    QTRY_COMPARE_WITH_TIMEOUT(witness.events.broadcasts().size(), 1, 5000);
    QCOMPARE(c.events.broadcasts().size(), 1);
}

void TestTQClientChannel::stopRaisesNothing()
{
    FakeServer server;
    QVERIFY(server.listen());
    Client c(true, m_ports);
    c.channel->connectToServer(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected().size(), 1, 5000);

    c.channel->stop();  // the transports report on this thread, within stop
    QVERIFY(c.events.disconnected().isEmpty());
    QVERIFY(!c.channel->isConnected());
    QCOMPARE(c.channel->connectionType(), int(TQNetworkTypes::None));
    QCOMPARE(c.channel->serverAddress(), ServerAddress());
    c.channel->dataSend(header(42));  // no transport: dropped
    QCOMPARE(server.receivedCount(42), 0);

    // The channel can connect again after stop.
    c.channel->connectToServer(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected().size(), 2, 5000);
    c.channel->dataSend(header(42));
    QTRY_COMPARE_WITH_TIMEOUT(server.receivedCount(42), 1, 5000);
}

void TestTQClientChannel::peerLossRaisesDisconnected()
{
    auto server = std::make_unique<FakeServer>();
    QVERIFY(server->listen());
    const ServerAddress expected{TQNetworkTypes::TCP, "127.0.0.1", QString(), server->port()};
    Client c(true, m_ports);
    c.channel->connectToServer(server->address());
    QTRY_COMPARE_WITH_TIMEOUT(c.events.connected().size(), 1, 5000);

    server.reset();
    QTRY_COMPARE_WITH_TIMEOUT(c.events.disconnected(), QList<int>{TQNetworkTypes::TCP}, 5000);
    QCOMPARE(c.events.addressAtEvent(), expected);
    QCOMPARE(c.channel->serverAddress(), ServerAddress());
    QCOMPARE(c.channel->connectionType(), int(TQNetworkTypes::None));
}

void TestTQClientChannel::connectAsUsesServerPort()
{
    FakeServer server;
    QVERIFY(server.listen());
    QVERIFY(server.port() != TQNetworkTypes::DefaultTcpPort);
    Client first(true, m_ports);
    first.channel->connectToServer(server.address());
    QTRY_COMPARE_WITH_TIMEOUT(first.events.connected().size(), 1, 5000);

    Client second(true, m_ports);
    second.channel->connectAs(*first.channel);
    QCOMPARE(second.channel->tcpServerAddress(), NBString("127.0.0.1:13361"));
    // Whatever waits at 13361 (nothing, or a server that may drop us), the
    // attempt raises events that still see the copied address.
    QTRY_VERIFY_WITH_TIMEOUT(second.events.connected().size() + second.events.disconnected().size() >= 1,
                             15000);
    const ServerAddress copied = second.events.addressAtEvent();
    QCOMPARE(copied, first.channel->serverAddress());
    second.channel->stop();

    // A channel that is not connected gives nothing to copy a connection from.
    Client third(true, m_ports);
    TQClientChannel unconnected(true);
    third.channel->connectAs(unconnected);
    QVERIFY(third.channel->tcpServerAddress().isEmpty());
    QVERIFY(!third.channel->isConnecting());
}

void TestTQClientChannel::failedAttempt_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("refused") << "refused";
    QTest::newRow("black hole") << "black hole";
    QTest::newRow("relay refused") << "relay refused";
}

void TestTQClientChannel::failedAttempt()
{
    QFETCH(QString, kind);
    BlackHole hole;
    quint16 closedPort = 0;
    {
        FakeServer gone;  // a port that was free a moment ago
        QVERIFY(gone.listen());
        closedPort = gone.port();
    }
    QString address = QStringLiteral("127.0.0.1:%1").arg(closedPort);
    if (kind == "black hole") {
        if (!hole.isReady())
            QSKIP("this system answers every TCP handshake; no black hole to test against");
        address = hole.address();
    } else if (kind == "relay refused") {
        address += "@abc";
    }
    Client c(true, m_ports);
    c.channel->setConnectTimeout(300);
    QCOMPARE(c.channel->connectTimeout(), 300);
    c.channel->connectToServer(address);
    if (kind == "relay refused") {
        QCOMPARE(c.channel->cloudServerAddress(), NBString(QStringLiteral("127.0.0.1:%1").arg(closedPort)));
        QCOMPARE(c.channel->cloudServerName(), NBString("abc"));
        QVERIFY(c.channel->tcpServerAddress().isEmpty());
    } else if (kind == "black hole") {
        QVERIFY(c.channel->isConnecting());
    }
    QTRY_COMPARE_WITH_TIMEOUT(c.events.disconnected(), QList<int>{TQNetworkTypes::None}, 5000);
    QVERIFY(c.events.connected().isEmpty());
    QVERIFY(!c.channel->isConnecting());
    QVERIFY(!c.channel->isConnected());
    QCOMPARE(c.channel->serverAddress(), ServerAddress());

    // Trying again is a new attempt with its own report.
    c.channel->connectToServer(address);
    QTRY_COMPARE_WITH_TIMEOUT(c.events.disconnected(),
                              (QList<int>{TQNetworkTypes::None, TQNetworkTypes::None}), 5000);
    QVERIFY(c.events.connected().isEmpty());
}

QTEST_GUILESS_MAIN(TestTQClientChannel)
#include "tst_tqclientchannel.moc"
