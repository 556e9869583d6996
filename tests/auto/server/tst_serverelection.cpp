// The main/reserve election: its steps driven tick by tick with packets
// handed in as the discovery channel would deliver them, and then servers on
// real discovery channels (loopback ports of their own) that elect, lose
// their main and elect again on their own timers.

#include <common/testports.h>
#include <server/server_election.h>

#include <neb/nbbinarystream.h>
#include <neb/nbnetworkaddress.h>
#include <shared/tqmulticast.h>
#include <shared/tqserver.h>

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace {

using Type = TQNetworkTypes::MulticastType;

// The packets of other servers, stamped as their senders stamp them: one
// counter for every server of the test, the clock of now.
NBByteArray fresh(const NBByteArray &packet)
{
    static TQStampSource others;
    return ServerElection::stamped(packet, others.next());
}

NBByteArray seedPacket(int type, quint32 seed)
{
    return fresh(ServerElection::seedPacket(type, seed));
}

NBByteArray ping(quint32 seed, bool main = true)
{
    return fresh(ServerElection::pingPacket(seed, main));
}

NBByteArray serverNew(quint32 seed, const QString &address = QStringLiteral("10.1.1.1"))
{
    NBBinaryStream<> s;
    s << seed << NBString(address);
    return fresh(TQNetworkTypes::makeHeader(TQNetworkTypes::ServerNew) + s.data());
}

NBByteArray request(const QStringList &networks)
{
    NBBinaryStream<> s;
    s << qint32(networks.size());
    for (const QString &n : networks)
        s << NBString(n);
    return TQNetworkTypes::makeHeader(TQNetworkTypes::Request) + s.data();
}

// An election whose packets are recorded instead of sent.
struct Server
{
    explicit Server(bool reservation, quint32 seed = 0)
        : election(
            reservation,
            [this](const NBByteArray &p, uint id) {
                sent.append({p, id});
                return true;
            },
            seed)
        , mains(&election, &ServerElection::becameMain)
        , reserves(&election, &ServerElection::becameReserve)
    {}

    int count(int type) const
    {
        int n = 0;
        for (const auto &p : sent)
            n += p.first.startsWith(TQNetworkTypes::makeHeader(type));
        return n;
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            election.tick();
    }
    // Ticks until the election decides; the number of ticks, or -1.
    int ticksUntil(int state, int limit = 100, quint32 pingingSeed = 0)
    {
        for (int i = 1; i <= limit; ++i) {
            if (pingingSeed)
                election.received(ping(pingingSeed), 0);
            election.tick();
            if (election.state() == state)
                return i;
        }
        return -1;
    }
    // A main after a lone election with reservation.
    void becomeMain()
    {
        ticks(12);
        QCOMPARE(election.state(), int(ServerElection::Main));
    }

    QList<QPair<QByteArray, uint>> sent;
    ServerElection election;
    QSignalSpy mains;
    QSignalSpy reserves;
};

// A server on a real discovery channel, ticking on its own timer.
class Node : public TQMulticast
{
public:
    Node(int loopbackPorts, int loopbackCount)
        : TQMulticast(false)
        , election(true, [this](const NBByteArray &p, uint id) { return send(p, id); })
    {
        setLoopbackOnly(true);
        setLoopbackPorts(loopbackPorts, loopbackCount);
        QObject::connect(&timer, &QTimer::timeout, &election, &ServerElection::tick);
    }
    ~Node() override { stop(); }

    bool start()
    {
        timer.start(ServerElection::TickMs);
        return startRead();
    }
    // Stops without a word, as a killed server does.
    void stop()
    {
        timer.stop();
        stopRead();
    }

    ServerElection election;
    QTimer timer;

protected:
    void receivedTQ(NBByteArray data, uint id) override { election.received(data, id); }
};

int mainsAmong(const std::vector<std::unique_ptr<Node>> &nodes)
{
    int n = 0;
    for (const auto &node : nodes)
        n += node && node->election.isMain();
    return n;
}

}  // namespace

class tst_ServerElection : public QObject
{
    Q_OBJECT

private slots:
    void withoutReservation();
    void loneServerWithReservation();
    void smallestSignedSeedWins_data();
    void smallestSignedSeedWins();
    void newcomerIsToldOfTheMain();
    void knownServerIsNotAnsweredAgain();
    void ownPacketsAreIgnored();
    void damagedPacketsAreIgnored_data();
    void damagedPacketsAreIgnored();
    void discoveryAnswer_data();
    void discoveryAnswer();
    void reserveDoesNotAnswer();
    void mainFallsSilent();
    void mainLeavesInOrder();
    void mainKnownOnlyByItsAnnouncement();
    void mainTurnsReserveForASmallerSeed();
    void reserveWaitsOnlyForAMain_data();
    void reserveWaitsOnlyForAMain();
    void reservesThatFollowEachOtherElectAgain();
    void twoMainsResolveToOne_data();
    void twoMainsResolveToOne();
    void knownServers();
    void recordingsOfADeadMain_data();
    void recordingsOfADeadMain();
    void refusedStamps_data();
    void refusedStamps();
    void requestsAnsweredOnce();
    void answerRates();
    void serversOnRealChannels();
};

void tst_ServerElection::withoutReservation()
{
    Server s(false);
    s.election.tick();
    QCOMPARE(s.election.state(), int(ServerElection::Main));
    QCOMPARE(s.mains.count(), 1);
    s.ticks(30);
    // Further ticks, and election packets of others, change nothing.
    s.election.received(serverNew(s.election.seed() + 1), 0);
    s.election.received(seedPacket(Type::ServerAlreadyMain, 1), 0);
    s.election.received(seedPacket(Type::ServerRemove, 1), 0);
    QCoreApplication::processEvents();
    QCOMPARE(s.mains.count(), 1);
    QCOMPARE(s.election.state(), int(ServerElection::Main));
    QVERIFY2(s.sent.isEmpty(), "a server without reservation takes no part in the election");

    // Every request is answered, in a frame with the request's id.
    s.election.received(request({}), 0xABCD);
    s.election.received(request({}), 7);
    QCOMPARE(s.sent.size(), 2);
    QCOMPARE(s.sent.at(0).second, 0xABCDu);
    QCOMPARE(s.sent.at(1).second, 7u);
    QVERIFY(s.sent.at(0).first.startsWith(TQNetworkTypes::makeHeader(TQNetworkTypes::Reply)));
}

void tst_ServerElection::loneServerWithReservation()
{
    Server s(true);
    s.election.setOwnAddress(NBString(QStringLiteral("192.168.7.9")));
    s.election.tick();
    QCOMPARE(s.count(Type::ServerNew), 1);
    NBBinaryStream<> announced(s.sent.first().first.mid(4));
    quint32 seed = 0;
    NBString address;
    announced >> seed >> address;
    QCOMPARE(seed, s.election.seed());
    QCOMPARE(QString(address), QStringLiteral("192.168.7.9"));
    QCOMPARE(s.sent.first().second, 0u);

    QCOMPARE(s.election.state(), int(ServerElection::Electing));
    // Announced at the first tick, main at the twelfth.
    QCOMPARE(s.ticksUntil(ServerElection::Main), 11);
    QCOMPARE(s.mains.count(), 1);
    QCOMPARE(s.election.mainSeed(), s.election.seed());
    const int pings = s.count(Type::ServerPing);
    s.ticks(5);
    QCOMPARE(s.count(Type::ServerPing), pings + 5);
    // A ping tells whether its sender is main, and carries its stamp.
    const QByteArray lastPing = s.sent.last().first;
    QVERIFY(lastPing.startsWith(ServerElection::pingPacket(s.election.seed(), true)));
    QCOMPARE(lastPing.size(), 4 + 4 + 1 + TQFreshStamp::Size);
}

void tst_ServerElection::smallestSignedSeedWins_data()
{
    QTest::addColumn<quint32>("own");
    QTest::addColumn<quint32>("other");
    QTest::addColumn<bool>("ownIsMain");
    QTest::newRow("negative beats positive") << 0x80000000u << 0x00000001u << true;
    QTest::newRow("positive loses to negative") << 0x00000001u << 0x80000000u << false;
    QTest::newRow("small beats large") << 5u << 7u << true;
    QTest::newRow("large loses to small") << 7u << 5u << false;
}

void tst_ServerElection::smallestSignedSeedWins()
{
    QFETCH(quint32, own);
    QFETCH(quint32, other);
    QFETCH(bool, ownIsMain);
    Server s(true, own);
    s.election.tick();
    s.election.received(serverNew(other), 0);
    // The newcomer is answered with this server's own announcement.
    QCOMPARE(s.count(Type::ServerNew), 2);
    QVERIFY(s.election.hasServer(ServerElection::seedAddress(other)));
    QCOMPARE(s.ticksUntil(ownIsMain ? ServerElection::Main : ServerElection::Reserve, 100, other), 11);
    QCOMPARE(s.election.mainSeed(), ownIsMain ? own : other);
    QCOMPARE(s.mains.count(), ownIsMain ? 1 : 0);
    QCOMPARE(s.reserves.count(), ownIsMain ? 0 : 1);
}

void tst_ServerElection::newcomerIsToldOfTheMain()
{
    Server main(true, 5);
    main.becomeMain();
    main.sent.clear();

    Server newcomer(true, 3);  // a smaller seed does not unseat a main
    newcomer.election.tick();
    QCOMPARE(newcomer.election.state(), int(ServerElection::Electing));

    QElapsedTimer clock;
    clock.start();
    main.election.received(newcomer.sent.first().first, 0);
    QCOMPARE(main.count(Type::ServerNew), 1);
    QCOMPARE(main.count(Type::ServerAlreadyMain), 0);
    QTRY_COMPARE(main.count(Type::ServerAlreadyMain), 1);
    QVERIFY2(clock.elapsed() >= ServerElection::AlreadyMainDelayMs - 5,
             qPrintable(QString::number(clock.elapsed())));

    for (const auto &p : main.sent)
        newcomer.election.received(p.first, p.second);
    QCoreApplication::processEvents();
    QCOMPARE(newcomer.election.state(), int(ServerElection::Reserve));
    QCOMPARE(newcomer.reserves.count(), 1);
    QCOMPARE(newcomer.election.mainSeed(), 5u);
    QVERIFY(newcomer.election.hasServer(ServerElection::seedAddress(5)));
    QCOMPARE(main.election.state(), int(ServerElection::Main));

    // With the main pinging, the reserve stays reserve.
    QCOMPARE(newcomer.ticksUntil(ServerElection::Electing, 60, 5), -1);
    QCOMPARE(newcomer.mains.count(), 0);
}

void tst_ServerElection::knownServerIsNotAnsweredAgain()
{
    Server main(true);
    main.becomeMain();
    main.election.received(serverNew(main.election.seed() + 1), 0);
    QTRY_COMPARE(main.count(Type::ServerAlreadyMain), 1);
    main.sent.clear();
    main.election.received(serverNew(main.election.seed() + 1, QStringLiteral("10.9.9.9")), 0);
    QTest::qWait(3 * ServerElection::AlreadyMainDelayMs);
    QVERIFY(main.sent.isEmpty());
    QCOMPARE(main.election.servers().size(), 1);
}

void tst_ServerElection::ownPacketsAreIgnored()
{
    Server main(true);
    main.becomeMain();
    main.sent.clear();
    const quint32 own = main.election.seed();
    main.election.received(serverNew(own), 0);
    main.election.received(seedPacket(Type::ServerRemove, own), 0);
    main.election.received(seedPacket(Type::ServerAlreadyMain, own), 0);
    main.election.received(ping(own), 0);
    QTest::qWait(3 * ServerElection::AlreadyMainDelayMs);
    QVERIFY(main.sent.isEmpty());
    QVERIFY(main.election.servers().isEmpty());
    QCOMPARE(main.election.state(), int(ServerElection::Main));
    QCOMPARE(main.reserves.count(), 0);
}

void tst_ServerElection::damagedPacketsAreIgnored_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("3 bytes") << QByteArray::fromHex("130000");
    QTest::newRow("already main without seed") << QByteArray::fromHex("13000000");
    QTest::newRow("remove with half a seed") << QByteArray::fromHex("110000000100");
    QTest::newRow("unknown type") << QByteArray(seedPacket(77, 1));
    QTest::newRow("reply") << QByteArray(seedPacket(Type::Reply, 1));
    // Found by the fuzzer: a ping whose stamp's clock lies at the far end
    // of the past.
    QTest::newRow("clock at the far past")
        << QByteArray::fromHex("1200000011979729979797970a000000e5cf8b01000000008040000000000000002a");
}

void tst_ServerElection::damagedPacketsAreIgnored()
{
    QFETCH(QByteArray, packet);
    Server main(true, 10);
    main.becomeMain();
    main.sent.clear();
    main.election.received(packet, 0);
    QTest::qWait(2 * ServerElection::AlreadyMainDelayMs);
    QVERIFY(main.sent.isEmpty());
    QCOMPARE(main.election.state(), int(ServerElection::Main));
    QVERIFY(main.election.servers().isEmpty());
}

void tst_ServerElection::discoveryAnswer_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<QString>("address");
    QTest::newRow("first requester network that matches")
        << QByteArray(request({"10.0.0.0", "192.168.1.0"})) << "10.0.0.7";
    QTest::newRow("unknown networks are skipped")
        << QByteArray(request({"172.16.0.0", "192.168.1.0"})) << "192.168.1.20";
    QTest::newRow("no match") << QByteArray(request({"172.16.0.0"})) << "";
    // Only a program on this host lists no network (requests leave the
    // loopback out): it reaches the server on the loopback.
    QTest::newRow("empty list: this host") << QByteArray(request({})) << "127.0.0.1";
    QByteArray forged = TQNetworkTypes::makeHeader(TQNetworkTypes::Request);
    forged += QByteArray::fromHex("ffffff7f");  // a count far beyond the bytes that follow
    QTest::newRow("forged count") << forged << "";
    QByteArray cut = request({"10.0.0.0"});
    cut.chop(3);
    QTest::newRow("list cut short") << cut << "";
    QTest::newRow("no list at all") << QByteArray(TQNetworkTypes::makeHeader(TQNetworkTypes::Request)) << "";
}

void tst_ServerElection::discoveryAnswer()
{
    QFETCH(QByteArray, packet);
    QFETCH(QString, address);
    Server s(false);
    s.election.setNetworkAddresses(
        {{"127.0.0.0", "127.0.0.1"}, {"192.168.1.0", "192.168.1.20"}, {"10.0.0.0", "10.0.0.7"}});
    s.election.setProject(NBString(QStringLiteral("Plant")), 0x11223344, 0x55667788);
    s.election.tick();
    s.election.received(packet, 0x1234);
    QCOMPARE(s.sent.size(), 1);
    QCOMPARE(s.sent.first().second, 0x1234u);
    QByteArray body = s.sent.first().first;
    QCOMPARE(TQNetworkTypes::takeHeader(body), int(TQNetworkTypes::Reply));
    bool ok = false;
    const PacketServerInfo info = PacketServerInfo::fromByteArray(body, &ok);
    QVERIFY(ok);
    QCOMPARE(QString(info.addressText), address);
    QCOMPARE(QString(info.projectName), QStringLiteral("Plant"));
    QCOMPARE(info.identification.role, int(TQServer::RoleNone));
    QCOMPARE(info.identification.networkVersion, TQNetworkTypes::NetworkVersion);
    QCOMPARE(info.identification.syncVersion, TQNetworkTypes::SyncVersion);
    QCOMPARE(info.identification.hashes.formHash, 0x11223344u);
    QCOMPARE(info.identification.hashes.resourcesHash, 0x55667788u);
    QCOMPARE(info.channelType, 0);
    QCOMPARE(info.address, ServerAddress());
}

void tst_ServerElection::reserveDoesNotAnswer()
{
    Server s(true, 9);
    s.election.tick();
    s.election.received(request({}), 1);  // electing
    s.election.received(seedPacket(Type::ServerAlreadyMain, 4), 0);
    QCoreApplication::processEvents();
    QCOMPARE(s.election.state(), int(ServerElection::Reserve));
    s.election.received(request({}), 2);  // reserve
    QCOMPARE(s.count(Type::Reply), 0);
}

void tst_ServerElection::mainFallsSilent()
{
    Server reserve(true, 9);
    reserve.election.tick();
    reserve.election.received(serverNew(4), 0);
    QCOMPARE(reserve.ticksUntil(ServerElection::Reserve, 100, 4), 11);
    QCOMPARE(reserve.election.mainSeed(), 4u);
    QCOMPARE(reserve.ticksUntil(ServerElection::Electing, 50, 4), -1);

    // The main's last ping came before the last tick, the first one that
    // counts: dropped at the eleventh, main on the tenth after that.
    QCOMPARE(reserve.ticksUntil(ServerElection::Electing), 10);
    QVERIFY(reserve.election.servers().isEmpty());
    QCOMPARE(reserve.ticksUntil(ServerElection::Main), 10);
    QCOMPARE(reserve.mains.count(), 1);
}

void tst_ServerElection::mainLeavesInOrder()
{
    Server reserve(true, 9);
    reserve.election.tick();
    reserve.election.received(serverNew(4), 0);
    reserve.election.received(serverNew(12), 0);
    QCOMPARE(reserve.ticksUntil(ServerElection::Reserve, 100, 4), 11);
    reserve.ticks(3);
    reserve.election.received(seedPacket(Type::ServerRemove, 4), 0);
    QCOMPARE(reserve.election.state(), int(ServerElection::Electing));
    QCOMPARE(reserve.election.servers().size(), 1);
    // Decided on the eleventh tick after the removal (12 still pings).
    QCOMPARE(reserve.ticksUntil(ServerElection::Main, 100, 12), 11);
    QCOMPARE(reserve.election.mainSeed(), 9u);
}

void tst_ServerElection::mainKnownOnlyByItsAnnouncement()
{
    Server reserve(true, 9);
    reserve.election.tick();
    reserve.election.received(seedPacket(Type::ServerAlreadyMain, 4), 0);
    QCoreApplication::processEvents();
    QCOMPARE(reserve.election.state(), int(ServerElection::Reserve));
    QVERIFY(reserve.election.servers().isEmpty());
    // Its pings keep the reserve waiting although it has no entry.
    QCOMPARE(reserve.ticksUntil(ServerElection::Electing, 40, 4), -1);
    // Silent: electing at the eleventh tick after the last ping (the last
    // tick was the first), main on the eleventh after that.
    QCOMPARE(reserve.ticksUntil(ServerElection::Electing), 10);
    QCOMPARE(reserve.ticksUntil(ServerElection::Main), 11);
}

void tst_ServerElection::mainTurnsReserveForASmallerSeed()
{
    Server main(true, 9);
    main.becomeMain();
    main.sent.clear();

    // A main with a larger seed is told to give way.
    main.election.received(seedPacket(Type::ServerAlreadyMain, 20), 0);
    QCoreApplication::processEvents();
    QCOMPARE(main.election.state(), int(ServerElection::Main));
    QCOMPARE(main.count(Type::ServerAlreadyMain), 1);

    // A smaller one wins.
    main.election.received(seedPacket(Type::ServerAlreadyMain, 3), 0);
    QCoreApplication::processEvents();
    QCOMPARE(main.election.state(), int(ServerElection::Reserve));
    QCOMPARE(main.reserves.count(), 1);
    QCOMPARE(main.election.mainSeed(), 3u);
    // The reserve keeps pinging, and no longer answers requests.
    main.sent.clear();
    main.election.tick();
    QCOMPARE(main.count(Type::ServerPing), 1);
    main.election.received(request({}), 1);
    QCOMPARE(main.count(Type::Reply), 0);
}

void tst_ServerElection::reserveWaitsOnlyForAMain_data()
{
    QTest::addColumn<QByteArray>("ping");
    QTest::addColumn<bool>("waits");
    QTest::newRow("main") << QByteArray(ServerElection::pingPacket(4, true)) << true;
    // Older servers stamped nothing: their pings are refused like recordings.
    QTest::newRow("without the flag and stamp")
        << QByteArray(ServerElection::seedPacket(Type::ServerPing, 4)) << false;
    QTest::newRow("not main") << QByteArray(ServerElection::pingPacket(4, false)) << false;
}

void tst_ServerElection::reserveWaitsOnlyForAMain()
{
    QFETCH(QByteArray, ping);  // a stamp is added to each one sent, when it has the flag
    QFETCH(bool, waits);
    Server reserve(true, 9);
    reserve.election.tick();
    reserve.election.received(seedPacket(Type::ServerAlreadyMain, 4), 0);
    QCoreApplication::processEvents();
    QCOMPARE(reserve.election.state(), int(ServerElection::Reserve));
    int ticks = 0;
    for (; ticks < 40 && reserve.election.state() == ServerElection::Reserve; ++ticks) {
        reserve.election.received(ping.size() > 8 ? fresh(ping) : ping, 0);
        reserve.election.tick();
    }
    QCOMPARE(reserve.election.state() == ServerElection::Reserve, waits);
    if (!waits)
        QCOMPARE(ticks, 11);
}

void tst_ServerElection::reservesThatFollowEachOtherElectAgain()
{
    // A main and its reserve with the smaller seed (it joined later)...
    Server a(true, 9);
    Server b(true, 3);
    a.becomeMain();
    b.election.tick();
    // (Stamped below what a sends from now on, as its own word would be.)
    b.election.received(ServerElection::stamped(ServerElection::seedPacket(Type::ServerAlreadyMain, 9),
                                                {1, TQStampSource::now()}),
                        0);
    QCoreApplication::processEvents();
    QCOMPARE(b.election.state(), int(ServerElection::Reserve));
    // ...and a late word of the reserve that it is main (stamped before
    // anything else the reserve sent after its announcement).
    a.election.received(ServerElection::stamped(ServerElection::seedPacket(Type::ServerAlreadyMain, 3),
                                                {1, TQStampSource::now()}),
                        0);
    QCoreApplication::processEvents();
    QCOMPARE(a.election.state(), int(ServerElection::Reserve));
    a.sent.clear();
    b.sent.clear();

    // Each takes the other for the main; their pings say otherwise. They
    // elect again, each alone, and the two mains then resolve to one.
    for (int round = 0; round < 60; ++round) {
        a.election.tick();
        b.election.tick();
        QTest::qWait(ServerElection::TickMs / 4);
        const auto fromA = a.sent;
        const auto fromB = b.sent;
        a.sent.clear();
        b.sent.clear();
        for (const auto &p : fromA)
            b.election.received(p.first, p.second);
        for (const auto &p : fromB)
            a.election.received(p.first, p.second);
    }
    QTest::qWait(2 * ServerElection::AlreadyMainDelayMs);
    QCoreApplication::processEvents();
    QCOMPARE(b.election.state(), int(ServerElection::Main));
    QCOMPARE(a.election.state(), int(ServerElection::Reserve));
    QCOMPARE(a.election.mainSeed(), 3u);
}

void tst_ServerElection::twoMainsResolveToOne_data()
{
    QTest::addColumn<quint32>("seedA");
    QTest::addColumn<quint32>("seedB");
    QTest::newRow("a smaller") << 3u << 9u;
    QTest::newRow("b smaller") << 9u << 3u;
    QTest::newRow("signed") << 0x7fffffffu << 0x80000001u;
}

void tst_ServerElection::twoMainsResolveToOne()
{
    // Both became main alone (a split network); now they hear each other.
    QFETCH(quint32, seedA);
    QFETCH(quint32, seedB);
    Server a(true, seedA);
    Server b(true, seedB);
    a.becomeMain();
    b.becomeMain();
    a.sent.clear();
    b.sent.clear();

    // The wire: what one sends, the other receives; both tick.
    for (int round = 0; round < 30; ++round) {
        a.election.tick();
        b.election.tick();
        QTest::qWait(ServerElection::TickMs / 4);
        const auto fromA = a.sent;
        const auto fromB = b.sent;
        a.sent.clear();
        b.sent.clear();
        for (const auto &p : fromA)
            b.election.received(p.first, p.second);
        for (const auto &p : fromB)
            a.election.received(p.first, p.second);
    }
    QCoreApplication::processEvents();
    Server &winner = ServerElection::wins(seedA, seedB) ? a : b;
    Server &loser = &winner == &a ? b : a;
    QCOMPARE(winner.election.state(), int(ServerElection::Main));
    QCOMPARE(loser.election.state(), int(ServerElection::Reserve));
    QCOMPARE(loser.election.mainSeed(), winner.election.seed());
    QCOMPARE(winner.reserves.count(), 0);
    QCOMPARE(loser.reserves.count(), 1);
}

void tst_ServerElection::knownServers()
{
    Server s(true);
    QVERIFY(!s.election.hasServer(NBString(QStringLiteral("0.0.0.1"))));
    s.election.tick();
    s.election.received(serverNew(1), 0);
    s.election.received(serverNew(2), 0);
    QVERIFY(s.election.hasServer(NBString(QStringLiteral("0.0.0.1"))));
    QVERIFY(s.election.hasServer(NBString(QStringLiteral("0.0.0.2"))));
    QVERIFY(!s.election.hasServer(NBString(QStringLiteral("0.0.0.3"))));
    QVERIFY(!s.election.hasServer(NBString()));
    // The seed's address text, not the announced one, names a server.
    QVERIFY(!s.election.hasServer(NBString(QStringLiteral("10.1.1.1"))));
}

void tst_ServerElection::recordingsOfADeadMain_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("starting server") << false;
    QTest::newRow("running main") << true;
}

void tst_ServerElection::recordingsOfADeadMain()
{
    // What a main with the smallest seed sent: its announcements to a
    // newcomer and its pings, recorded.
    QFETCH(bool, running);
    Server dead(true, 1);
    dead.becomeMain();
    dead.sent.clear();
    dead.election.received(serverNew(7), 0);
    QTRY_COMPARE(dead.count(Type::ServerAlreadyMain), 1);
    dead.ticks(20);
    const auto recorded = dead.sent;

    // A minute later, played to a server of the plant.
    qint64 now = TQStampSource::now() + 60000;
    Server s(true, 9);
    s.election.setClock([&now] { return now; });
    if (running)
        s.becomeMain();
    const auto replay = [&] {
        for (const auto &p : recorded)
            s.election.received(p.first, p.second);
        QCoreApplication::processEvents();
    };
    replay();
    if (!running) {
        // Not kept in reserve: a lone server is main at its twelfth tick.
        s.election.tick();
        for (int i = 0; i < 11; ++i) {
            replay();
            s.election.tick();
        }
    }
    replay();
    QCOMPARE(s.election.state(), int(ServerElection::Main));
    QCOMPARE(s.reserves.count(), 0);
    QCOMPARE(s.mains.count(), 1);
    QVERIFY2(s.election.servers().isEmpty(), "a recording adds no server");

    // Played at once instead, the same packets are taken.
    Server taken(true, 9);
    taken.election.tick();
    for (const auto &p : recorded)
        taken.election.received(p.first, p.second);
    QCoreApplication::processEvents();
    QCOMPARE(taken.election.state(), int(ServerElection::Reserve));
}

void tst_ServerElection::refusedStamps_data()
{
    QTest::addColumn<qint64>("clockOffsetMs");  // of the packet, against the receiver's clock
    QTest::addColumn<int>("counterStep");       // against the counter taken before
    QTest::addColumn<bool>("taken");
    QTest::newRow("fresh") << qint64(0) << 1 << true;
    QTest::newRow("counter seen") << qint64(0) << 0 << false;
    QTest::newRow("counter went back") << qint64(0) << -3 << false;
    QTest::newRow("clock 9 s behind") << qint64(-9000) << 1 << true;
    QTest::newRow("clock 11 s behind") << qint64(-11000) << 1 << false;
    QTest::newRow("clock ahead") << qint64(3600000) << 1 << true;
}

void tst_ServerElection::refusedStamps()
{
    QFETCH(qint64, clockOffsetMs);
    QFETCH(int, counterStep);
    QFETCH(bool, taken);
    const qint64 now = TQStampSource::now();
    Server s(true, 9);
    s.election.setClock([now] { return now; });
    s.election.tick();
    // Seed 4 is heard with counter 10, then its ServerAlreadyMain comes.
    s.election.received(ServerElection::stamped(ServerElection::pingPacket(4, false), {10, now}), 0);
    const TQFreshStamp stamp{quint64(10 + counterStep), now + clockOffsetMs};
    s.election.received(
        ServerElection::stamped(ServerElection::seedPacket(TQNetworkTypes::ServerAlreadyMain, 4), stamp), 0);
    QCoreApplication::processEvents();
    QCOMPARE(s.election.state() == ServerElection::Reserve, taken);
}

void tst_ServerElection::requestsAnsweredOnce()
{
    Server s(false);
    s.election.tick();
    const qint64 now = TQStampSource::now();
    s.election.setClock([now] { return now; });
    const NBByteArray first = ServerElection::stamped(request({}), {1, now});
    s.election.received(first, 0x51);
    s.election.received(first, 0x51);  // the same request again
    QCOMPARE(s.count(Type::Reply), 1);
    s.election.received(ServerElection::stamped(request({}), {2, now - 60000}), 0x51);  // a recording
    QCOMPARE(s.count(Type::Reply), 1);
    // The next request of that requester is answered; so is another
    // requester's, whose counter starts anew.
    s.election.received(ServerElection::stamped(request({}), {2, now}), 0x51);
    s.election.received(ServerElection::stamped(request({}), {1, now}), 0x52);
    QCOMPARE(s.count(Type::Reply), 3);
}

void tst_ServerElection::answerRates()
{
    // Requests without stamps, as clients before stamps send them, played
    // in a burst: a couple of answers per requester, a few dozen in all.
    // The burst comes within one instant of the election's clock, however
    // long the 200 requests take to hand over.
    Server s(false);
    const qint64 instant = TQStampSource::now();
    s.election.setClock([instant] { return instant; });
    s.election.tick();
    for (int i = 0; i < 20; ++i)
        s.election.received(request({}), 0x77);
    QCOMPARE(s.count(Type::Reply), ServerElection::RequesterBurst);
    s.sent.clear();
    for (uint id = 1; id <= 200; ++id)
        s.election.received(request({}), 0x1000 + id);
    QVERIFY2(s.count(Type::Reply) <= ServerElection::AnswersPerSecond,
             qPrintable(QString::number(s.count(Type::Reply))));
    QVERIFY(s.count(Type::Reply) >= ServerElection::AnswersPerSecond - ServerElection::RequesterBurst);
    // A requester at the clients' pace is answered every time.
    Server paced(false);
    qint64 now = TQStampSource::now();
    paced.election.setClock([&now] { return now; });
    paced.election.tick();
    for (int i = 0; i < 10; ++i) {
        paced.election.received(request({}), 0x99);
        now += ServerElection::RequesterIntervalMs;
    }
    QCOMPARE(paced.count(Type::Reply), 10);
}

void tst_ServerElection::serversOnRealChannels()
{
    const int ports = TestPorts::freeUdpPortRange(4);
    QVERIFY(ports);
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 3; ++i) {
        nodes.push_back(std::make_unique<Node>(ports, 4));
        QVERIFY(nodes.back()->start());
    }
    QTRY_COMPARE_WITH_TIMEOUT(mainsAmong(nodes), 1, 10000);
    // The others are reserves of that main, and stay so.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(nodes.begin(), nodes.end(),
                                         [](const auto &n) {
                                             return n->election.state() == ServerElection::Main
                                                    || n->election.state() == ServerElection::Reserve;
                                         }),
                             5000);
    QTest::qWait(1500);
    QCOMPARE(mainsAmong(nodes), 1);

    // The main leaves in order; one of the others takes over.
    auto main = std::find_if(nodes.begin(), nodes.end(), [](const auto &n) { return n->election.isMain(); });
    (*main)->election.announceRemoval();
    main->reset();
    QTRY_COMPARE_WITH_TIMEOUT(mainsAmong(nodes), 1, 10000);

    // The new main dies without a word; the last one takes over.
    main = std::find_if(nodes.begin(), nodes.end(), [](const auto &n) { return n && n->election.isMain(); });
    QElapsedTimer clock;
    (*main)->stop();
    clock.start();
    main->reset();
    QTRY_COMPARE_WITH_TIMEOUT(mainsAmong(nodes), 1, 10000);
    qInfo() << "take-over after a silent main:" << clock.elapsed() << "ms";
}

QTEST_GUILESS_MAIN(tst_ServerElection)
#include "tst_serverelection.moc"
