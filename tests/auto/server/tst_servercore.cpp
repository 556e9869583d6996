// The server core and its client sessions in this process, with real
// clients on the packet stream over loopback TCP. The core listens on the
// server's fixed port, so these tests run alone.

#include "serverprobe.h"
#include <common/fakeserver.h>
#include <common/messagecapture.h>
#include <common/relayprocess.h>
#include <common/scratchhome.h>
#include <neb/nbbroadcast.h>
#include <server/server_client.h>
#include <server/server_core.h>
#include <server/server_starter.h>
#include <shared/tqbase.h>
#include <shared/tqmulticast.h>
#include <shared/tqprotocol.h>
#include <shared/tqruntime.h>

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace TQProtocol;

namespace {

template <class Id>
NBByteArray packet(Id id, const QByteArray &body)
{
    return TQNetworkTypes::makeHeader(id) + body;
}

}  // namespace

class tst_ServerCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void manyClientsEachWithSessionThreads();
    void clientsThroughTheRelay();
    void keepAliveOnlyAfterIdentification();
    void refusedVersions_data();
    void refusedVersions();
    void administratorWithoutPassword_data();
    void administratorWithoutPassword();
    void administratorPassword_data();
    void administratorPassword();
    void abruptAndGarbageClients();
    void clientThatStopsReadingIsClosed_data();
    void clientThatStopsReadingIsClosed();
    void queueRouting();
    void restartsWithoutLeaks();
    void destructionAnnouncedOnce();

private:
    ServerCore *core() const { return m_starter->serverCore(); }
    // The session of a connected probe; null when there is none.
    // Connects a probe and identifies it in a role; a keep-alive round trip
    // shows that the server took the identification.
    std::unique_ptr<ServerProbe> admitted(int role);

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_ServerCore::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    if (ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
}

void tst_ServerCore::init()
{
    QFile::remove(ServerStarter().configFile);
    m_starter = std::make_unique<ServerStarter>();
    m_starter->restart();
    QVERIFY(core());
    // The first election tick makes it main, which starts the upkeep.
    QTRY_COMPARE(core()->state, 2);
}

void tst_ServerCore::cleanup()
{
    m_starter.reset();
}

std::unique_ptr<ServerProbe> tst_ServerCore::admitted(int role)
{
    auto probe = std::make_unique<ServerProbe>();
    if (!probe->connect())
        return nullptr;
    probe->identify(role);
    probe->send(DataPacket::KeepAlive);
    if (probe->next() != packetId(DataPacket::KeepAlive))
        return nullptr;
    return probe;
}

void tst_ServerCore::manyClientsEachWithSessionThreads()
{
    constexpr int Clients = 30;
    const int threadsBefore = threadCount();
    std::vector<std::unique_ptr<ServerProbe>> probes;
    for (int i = 0; i < Clients; ++i) {
        probes.push_back(std::make_unique<ServerProbe>());
        QVERIFY(probes.back()->connect());
    }
    for (int i = 0; i < Clients; ++i)
        probes[size_t(i)]->identify(i % 2 ? TQServer::RoleGui : TQServer::RoleMessages);
    for (auto &probe : probes)
        probe->send(DataPacket::KeepAlive);
    for (auto &probe : probes)
        QCOMPARE(probe->next(), packetId(DataPacket::KeepAlive));
    QCOMPARE(core()->clientCount(), Clients);
    // Per client: its own read thread here, the session's read thread and
    // the session thread in the server.
    QCOMPARE(threadCount() - threadsBefore, 3 * Clients);
    for (auto &probe : probes)
        QVERIFY(probe->session(*core()));

    probes.clear();
    QTRY_COMPARE(core()->clientCount(), 0);
    QTRY_COMPARE(threadCount(), threadsBefore);
}

void tst_ServerCore::clientsThroughTheRelay()
{
    RelayProcess relay;
    QVERIFY2(relay.start(), qPrintable(relay.error()));
    PropertyStorage &project = TQRuntime::instance()->serverData.projectProperties;
    project.addProperty(QStringLiteral("cloud_enabled"), true);
    project.addProperty(QStringLiteral("cloud_address"), relay.address());
    MessageCapture log;
    log.clear();
    m_starter->restart();
    project.clear();
    const QString name = getThisCloudName();
    QTRY_COMPARE(log.matching(QStringLiteral("Connect to cloud 127.0.0.1@") + name).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(core()->cloudServer.isConnected(), 10000);  // registered

    auto *pipe = new DOVozuzClient(relay.address());
    pipe->setServerName(name);
    ServerProbe probe(pipe);
    QVERIFY(probe.connect());
    probe.identify(TQServer::RoleGui);
    probe.send(DataPacket::KeepAlive);
    QCOMPARE(probe.next(), packetId(DataPacket::KeepAlive));
    QTRY_COMPARE(log.matching(QStringLiteral("(Cloud)")).size(), 1);
    {
        NBMutexLocker lock(core()->clientsMutex);
        QCOMPARE(core()->clients.size(), 1);
        QCOMPARE(core()->clients.first()->channelType, int(TQNetworkTypes::Cloud));
    }

    // A restart ends the relay sessions with the core that had them.
    m_starter->restart();
    QVERIFY(probe.waitLost());
    QCOMPARE(core()->clientCount(), 0);
    QVERIFY(!core()->cloudServer.isConnected());  // this start's project has no relay
}

void tst_ServerCore::keepAliveOnlyAfterIdentification()
{
    ServerProbe probe;
    QVERIFY(probe.connect());
    probe.send(DataPacket::KeepAlive);       // dropped: not identified yet
    probe.send(DataPacket::AccessKey, "x");  // the access key before the identification: dropped as well
    probe.identify(TQServer::RoleGui);
    probe.send(DataPacket::KeepAlive);
    QCOMPARE(probe.next(), packetId(DataPacket::KeepAlive));
    QCOMPARE(probe.count(), 0);
    QVERIFY(!probe.isLost());
}

void tst_ServerCore::refusedVersions_data()
{
    QTest::addColumn<int>("networkVersion");
    QTest::addColumn<int>("syncVersion");
    QTest::addColumn<int>("reply");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");
    QTest::newRow("network 2") << 2 << 3 << packetId(DataPacket::NetworkVersionMismatch)
                               << QByteArray::fromHex("01000000") << "invalid network version: 2!";
    QTest::newRow("network 0") << 0 << 3 << packetId(DataPacket::NetworkVersionMismatch)
                               << QByteArray::fromHex("01000000") << "invalid network version: 0!";
    QTest::newRow("sync 2") << 1 << 2 << packetId(DataPacket::SyncVersionMismatch)
                            << QByteArray::fromHex("03000000") << "invalid sync version: 2!";
}

void tst_ServerCore::refusedVersions()
{
    QFETCH(int, networkVersion);
    QFETCH(int, syncVersion);
    QFETCH(int, reply);
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    MessageCapture log;
    log.clear();
    ServerProbe probe;
    QVERIFY(probe.connect());
    probe.identify(TQServer::RoleGui, QByteArray(), networkVersion, syncVersion);
    QByteArray received;
    QCOMPARE(probe.next(&received), reply);
    QCOMPARE(received, body);
    QVERIFY(probe.waitLost());
    QTRY_COMPARE(log.matching(logged).size(), 1);
    QTRY_COMPARE(core()->clientCount(), 0);
}

void tst_ServerCore::administratorWithoutPassword_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<QByteArray>("hash");
    const QByteArray emptyHash = passwordHash(NBString());
    QTest::newRow("admin, no hash") << int(TQServer::RoleAdmin) << QByteArray();
    QTest::newRow("admin, hash of the empty text") << int(TQServer::RoleAdmin) << emptyHash;
    QTest::newRow("forwarding, hash of the empty text") << int(TQServer::RoleDeviceForward) << emptyHash;
    QTest::newRow("admin, some hash") << int(TQServer::RoleAdmin) << QByteArray(32, 'x');
}

void tst_ServerCore::administratorWithoutPassword()
{
    QFETCH(int, role);
    QFETCH(QByteArray, hash);
    ServerProbe probe;
    QVERIFY(probe.connect());
    probe.identify(role, hash);
    QCOMPARE(probe.next(), packetId(AdminPacket::AdminPasswordRefused));
    QVERIFY(probe.waitLost());
    QCOMPARE(probe.count(), 0);
}

void tst_ServerCore::administratorPassword_data()
{
    QTest::addColumn<QString>("stored");  // pass phrase given to --passwd; null: none
    QTest::addColumn<int>("warnings");
    QTest::newRow("not set") << QString() << 1;
    QTest::newRow("empty pass phrase") << QString("") << 1;
    QTest::newRow("set") << QString("open sesame") << 0;
}

void tst_ServerCore::administratorPassword()
{
    QFETCH(QString, stored);
    QFETCH(int, warnings);
    m_starter.reset();
    if (!stored.isNull())
        QVERIFY(ServerStarter().writePassword(passwordHash(NBString(stored))));
    MessageCapture log;
    log.clear();
    m_starter = std::make_unique<ServerStarter>();
    m_starter->restart();
    // One warning per start while administrators cannot be admitted. The
    // window shows log entries on its tick; the election's result comes
    // after the warning.
    QTRY_VERIFY_WITH_TIMEOUT(!log.matching(QStringLiteral("Server started as main")).isEmpty(), 10000);
    QCOMPARE(log.matching(QStringLiteral("Administrator password not set")).size(), warnings);

    for (int role : {TQServer::RoleAdmin, TQServer::RoleDeviceForward}) {
        ServerProbe right;
        QVERIFY(right.connect());
        right.identify(role, passwordHash(NBString(stored)));
        if (warnings) {
            QCOMPARE(right.next(), packetId(AdminPacket::AdminPasswordRefused));
            QVERIFY(right.waitLost());
            continue;
        }
        QCOMPARE(right.next(), packetId(AdminPacket::AdminPasswordAccepted));
        // Then, before anything else, what an administrator may switch.
        QByteArray body;
        QCOMPARE(right.next(&body), packetId(AdminPacket::AdminParameters));
        NBBinaryStream<> in(body);
        PacketParameters parameters;
        in >> parameters;
        QVERIFY(!in.hasError());
        QCOMPARE(parameters.parameters.size(), 1);
        QCOMPARE(parameters.parameters.at(0).id, 1);
        QCOMPARE(parameters.parameters.at(0).name, QStringLiteral("Log IO"));
        QCOMPARE(parameters.parameters.at(0).value, QVariant(false));
        right.send(DataPacket::KeepAlive);
        // New log entries come on the log's own tick, before or after the
        // answer.
        int answer = right.next();
        while (answer == packetId(AdminPacket::AdminLog))
            answer = right.next();
        QCOMPARE(answer, packetId(DataPacket::KeepAlive));

        ServerProbe wrong;
        QVERIFY(wrong.connect());
        wrong.identify(role, passwordHash(NBString(QStringLiteral("open sesame!"))));
        QCOMPARE(wrong.next(), packetId(AdminPacket::AdminPasswordRefused));
        QVERIFY(wrong.waitLost());
    }
    // Neither the pass phrase nor its hash reaches the log.
    const QString all = log.lines().join(QLatin1Char('\n'));
    if (!stored.isEmpty()) {
        QVERIFY(!all.contains(stored));
        QVERIFY(
            !all.contains(QString::fromLatin1(passwordHash(NBString(stored)).toHex()), Qt::CaseInsensitive));
    }
}

void tst_ServerCore::abruptAndGarbageClients()
{
    MessageCapture log;
    log.clear();
    auto steady = admitted(TQServer::RoleGui);
    QVERIFY(steady);

    // Garbage instead of the stream's handshake.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, ServerCore::TcpPort);
    QVERIFY(raw.waitForConnected(5000));
    raw.write(QByteArray(4096, '\x5a'));
    // (the upkeep runs in this thread: wait with the event loop running)
    QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QAbstractSocket::UnconnectedState, 10000);

    // Garbage after the handshake: a frame length beyond any bound.
    auto spoiled = admitted(TQServer::RoleGui);
    QVERIFY(spoiled);
    QCOMPARE(spoiled->socket().write(QByteArray(300, '\xff')), 300L);
    QVERIFY(spoiled->waitLost());

    // A payload too short for a packet id is dropped without an answer.
    steady->sendRaw("abc");
    steady->send(DataPacket::KeepAlive);
    QCOMPARE(steady->next(), packetId(DataPacket::KeepAlive));
    QCOMPARE(steady->count(), 0);

    // Gone without a word: reset, and closed in the middle of a session.
    QTcpSocket reset;
    reset.connectToHost(QHostAddress::LocalHost, ServerCore::TcpPort);
    QVERIFY(reset.waitForConnected(5000));
    reset.abort();
    auto vanishing = admitted(TQServer::RoleGui);
    QVERIFY(vanishing);
    vanishing.reset();

    // Only the steady client is left, and it is still served.
    QTRY_COMPARE(core()->clientCount(), 1);
    steady->send(DataPacket::KeepAlive);
    QCOMPARE(steady->next(), packetId(DataPacket::KeepAlive));
    QTRY_VERIFY(log.matching(QStringLiteral(" disconnected")).size() >= 4);
}

void tst_ServerCore::clientThatStopsReadingIsClosed_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("big packets") << (1 << 20);
    // Tiny packets cost more to hold than their bytes: they count so.
    QTest::newRow("tiny packets") << 0;
}

void tst_ServerCore::clientThatStopsReadingIsClosed()
{
    QFETCH(int, size);
    MessageCapture log;
    log.clear();
    auto stalled = admitted(TQServer::RoleGui);
    QVERIFY(stalled);
    stalled->stopReading();
    ServerClient *session = stalled->session(*core());
    QVERIFY(session);

    const NBByteArray sent = packet(DataPacket::StateDiff, QByteArray(size, 'x'));
    const qint64 cost = sent.size() + ServerClient::QueuedPacketOverhead;
    int queued = 0;
    // The socket's buffers take a few megabytes, the queue its bound.
    while (!session->closed.load() && queued < 2000000) {
        session->queueSend(sent);
        if (session->queuedBytes() > ServerClient::MaxQueuedBytes)
            QFAIL("queue beyond its bound");
        ++queued;
    }
    QVERIFY(session->closed.load());
    QVERIFY(queued > ServerClient::MaxQueuedBytes / cost);
    // A packet is held with more than its bytes; the bound counts that.
    if (size == 0)
        QVERIFY(queued < 2 * ServerClient::MaxQueuedBytes / cost);
    QCOMPARE(session->queuedBytes(), 0);
    QVERIFY(!session->isConnected());
    QTRY_COMPARE(log.matching(QStringLiteral("does not take its data")).size(), 1);

    QTRY_COMPARE(core()->clientCount(), 0);
    auto next = admitted(TQServer::RoleGui);
    QVERIFY(next);
}

void tst_ServerCore::queueRouting()
{
    auto graphics = admitted(TQServer::RoleGraphics);
    QVERIFY(graphics);
    ServerClient *g = graphics->session(*core());
    QVERIFY(g);
    g->queueSend(NBByteArray());
    QCOMPARE(g->queuedBytes(), 0);
    g->queueSend(packet(PlotPacket::GraphicPoints, "live 1"));
    g->queueSend(packet(PlotPacket::GraphicPoints, "history"), true);
    g->queueSend(packet(PlotPacket::GraphicPoints, "live 2"));
    g->queueSend(packet(PlotPacket::GraphicDone, "end"), true);
    QByteArray body;
    QCOMPARE(graphics->next(&body), packetId(PlotPacket::GraphicPoints));
    QCOMPARE(body, QByteArray("history"));
    QCOMPARE(graphics->next(&body), packetId(PlotPacket::GraphicDone));
    QCOMPARE(graphics->count(), 0);  // the live samples wait

    g->historySent = true;
    g->queueSend(packet(PlotPacket::GraphicPoints, "live 3"));
    for (const char *expected : {"live 1", "live 2", "live 3"}) {
        QCOMPARE(graphics->next(&body), packetId(PlotPacket::GraphicPoints));
        QCOMPARE(body, QByteArray(expected));
    }

    // Other roles never hold anything back.
    auto panel = admitted(TQServer::RoleGui);
    QVERIFY(panel);
    ServerClient *p = panel->session(*core());
    QVERIFY(p);
    p->queueSend(packet(DataPacket::Message, "message"));
    QCOMPARE(panel->next(&body), packetId(DataPacket::Message));
    QCOMPARE(body, QByteArray("message"));
}

void tst_ServerCore::restartsWithoutLeaks()
{
    auto connectSome = [](std::vector<std::unique_ptr<ServerProbe>> &probes) {
        for (int i = 0; i < 4; ++i) {
            probes.push_back(std::make_unique<ServerProbe>());
            if (!probes.back()->connect())
                return false;
            probes.back()->identify(TQServer::RoleGui);
        }
        return true;
    };
    // A first round settles what a process makes once.
    {
        std::vector<std::unique_ptr<ServerProbe>> probes;
        QVERIFY(connectSome(probes));
        m_starter->restart();
    }
    QTRY_COMPARE(core()->clientCount(), 0);
    const int threads = threadCount();
    // The discovery channel opens its sockets on its own thread.
    QTRY_VERIFY(core()->boundLoopbackPort() != 0);
    const int descriptors = descriptorCount();

    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<ServerProbe>> probes;
        QVERIFY(connectSome(probes));
        QTRY_COMPARE(core()->clientCount(), 4);
        // In place, with the sessions still open.
        m_starter->restart();
        for (auto &probe : probes)
            QVERIFY(probe->waitLost());
    }
    QTRY_COMPARE(core()->clientCount(), 0);
    QTRY_VERIFY(core()->boundLoopbackPort() != 0);
    QTRY_COMPARE(threadCount(), threads);
    QTRY_VERIFY2(descriptorCount() == descriptors, qPrintable(::descriptors().join(QLatin1Char(' '))));
    auto after = admitted(TQServer::RoleGui);
    QVERIFY(after);
}

void tst_ServerCore::destructionAnnouncedOnce()
{
    DiscoveryPeer listener;
    QVERIFY(listener.startRead());
    auto a = admitted(TQServer::RoleGui);
    auto b = admitted(TQServer::RoleMessages);
    QVERIFY(a && b);
    const quint32 seed = core()->seed;
    m_starter->destroy();
    QVERIFY(a->waitLost());
    QVERIFY(b->waitLost());

    // A marker sent afterwards shows that nothing else was on its way.
    // Servers of other tests may share the discovery ports, so frames are
    // told apart by content: the marker, and this server's own removal.
    TQMulticast marker(true);
    const QPair<QByteArray, uint> markerFrame{packet(99, "marker"), 7u};
    QVERIFY(marker.send(markerFrame.first, markerFrame.second));
    QTRY_VERIFY(listener.frames().contains(markerFrame));
    NBBinaryStream<> body;
    body << seed;
    const QByteArray removal = packet(TQNetworkTypes::ServerRemove, body.data());
    int removals = 0;
    for (const auto &frame : listener.frames()) {
        // The seed, then the sender's freshness stamp.
        if (frame.first.startsWith(removal) && frame.first.size() == removal.size() + TQFreshStamp::Size) {
            ++removals;
            QCOMPARE(frame.second, 0u);
        }
    }
    QCOMPARE(removals, 1);
}

QTEST_MAIN(tst_ServerCore)
#include "tst_servercore.moc"
