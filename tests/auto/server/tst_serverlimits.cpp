// What the server lets its peers take, on a core in this process with real
// clients on loopback: admitted connections in all and connections per
// address, the share of connections not admitted (identified or not,
// without their key) beside the admitted ones and who makes way when it is
// full, a right key that finds no room, the time a new connection has to
// identify itself, the silence an admitted one may keep, the frames a peer
// may send before and after its admission, and the refusal lines. The
// bounds come from the "server" file, written before each start.

#include "serverprobe.h"
#include <common/connectionflood.h>
#include <common/keylesspanels.h>
#include <common/messagecapture.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <neb/nbbroadcast.h>
#include <server/server_starter.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

using namespace TQProtocol;

class tst_ServerLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void connectionBounds_data();
    void connectionBounds();
    void unadmittedMakeWay_data();
    void unadmittedMakeWay();
    void keylessSessionToldWhyItGoes();
    void rightKeyOnAFullServer();
    void lastRefusalsAreCounted();
    void unidentifiedPeersAreClosed();
    void silentPeersAreClosed();
    void framesBeforeAdmission_data();
    void framesBeforeAdmission();

private:
    ServerCore *core() const { return m_starter->serverCore(); }
    // Starts a server with these lines in its configuration file.
    void start(const QByteArray &config);
    std::unique_ptr<ServerProbe> identified();
    // Identified, and its key (the empty one of a server without a
    // project) accepted.
    std::unique_ptr<ServerProbe> admitted();
    // Connections from one source address, not opened again: silent, or
    // identified as panels without a key.
    static std::unique_ptr<ConnectionFlood> crowd(const QString &source, int count, bool identify = false);

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_ServerLimits::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
}

void tst_ServerLimits::cleanup()
{
    m_starter.reset();
}

void tst_ServerLimits::start(const QByteArray &config)
{
    m_starter.reset();
    const QString file = ServerStarter().configFile;
    QVERIFY(TestFiles::writeFile(file, config));
    m_starter = std::make_unique<ServerStarter>();
    m_starter->restart();
    QVERIFY(core());
    QTRY_COMPARE(core()->state, 2);
}

std::unique_ptr<ServerProbe> tst_ServerLimits::identified()
{
    auto probe = std::make_unique<ServerProbe>();
    if (!probe->connect())
        return nullptr;
    probe->identify(TQServer::RoleGui);
    probe->send(DataPacket::KeepAlive);
    if (probe->next() != packetId(DataPacket::KeepAlive))
        return nullptr;
    return probe;
}

std::unique_ptr<ServerProbe> tst_ServerLimits::admitted()
{
    auto probe = identified();
    if (!probe)
        return nullptr;
    NBBinaryStream<> key;
    key << NBString();
    probe->send(DataPacket::AccessKey, key.data());
    QByteArray verdict;
    if (probe->next(&verdict) != packetId(DataPacket::KeyVerdict) || verdict != QByteArray(1, 1))
        return nullptr;
    // What an admitted panel gets, up to the ready request, which it leaves
    // unanswered (no state diffs come then).
    int id = 0;
    while ((id = probe->next()) != packetId(DataPacket::ReadyRequest))
        if (id < 0)
            return nullptr;
    return probe;
}

void tst_ServerLimits::connectionBounds_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<QString>("logged");
    QTest::newRow("in all") << QByteArray("max_clients = 3\n") << 3
                            << "the server has 3 admitted connections (max_clients)";
    QTest::newRow("per address") << QByteArray("max_clients_per_address = 2\n") << 2
                                 << "127.0.0.1 has 2 connections (max_clients_per_address)";
}

void tst_ServerLimits::connectionBounds()
{
    QFETCH(QByteArray, config);
    QFETCH(int, allowed);
    QFETCH(QString, logged);
    start(config);
    MessageCapture log;
    std::vector<std::unique_ptr<ServerProbe>> probes;
    for (int i = 0; i < allowed; ++i) {
        probes.push_back(admitted());
        QVERIFY(probes.back());
    }
    // One more, and another: closed at once, one log line for both.
    for (int i = 0; i < 2; ++i) {
        ServerProbe extra;
        QVERIFY(!extra.connect(5000));
        QVERIFY(extra.waitLost());
    }
    QCOMPARE(core()->clientCount(), allowed);
    QTRY_COMPARE(log.matching(QStringLiteral("refused: ")).size(), 1);
    QVERIFY2(log.matching(logged).size() == 1, qPrintable(log.lines().join('\n')));
    // The refused ones were never connected.
    QCOMPARE(log.matching(QStringLiteral("Client connected from")).size(), allowed);
    // The ones admitted go on; once one leaves, a newcomer gets its place.
    for (auto &probe : probes) {
        probe->send(DataPacket::KeepAlive);
        QCOMPARE(probe->next(), packetId(DataPacket::KeepAlive));
    }
    probes.pop_back();
    QTRY_COMPARE(core()->clientCount(), allowed - 1);
    auto newcomer = admitted();
    QVERIFY(newcomer);
}

void tst_ServerLimits::unidentifiedPeersAreClosed()
{
    start("identify_timeout = 1\n");
    MessageCapture log;
    ServerProbe silent;
    QVERIFY(silent.connect());
    auto admitted = identified();
    QVERIFY(admitted);
    QVERIFY(silent.waitLost(5000));
    QTRY_COMPARE(log.matching(QStringLiteral(" closed: not identified within 1 s")).size(), 1);
    QVERIFY(!admitted->isLost());
    admitted->send(DataPacket::KeepAlive);
    QCOMPARE(admitted->next(), packetId(DataPacket::KeepAlive));
}

void tst_ServerLimits::silentPeersAreClosed()
{
    start("idle_timeout = 2\n");
    MessageCapture log;
    auto quiet = identified();
    auto alive = identified();
    QVERIFY(quiet && alive);
    // A client that keeps alive stays, one that says nothing goes.
    QElapsedTimer clock;
    clock.start();
    while (!quiet->isLost() && clock.elapsed() < 10000) {
        alive->send(DataPacket::KeepAlive);
        QCOMPARE(alive->next(), packetId(DataPacket::KeepAlive));
        QTest::qWait(300);
    }
    QVERIFY(quiet->isLost());
    QVERIFY2(clock.elapsed() >= 1500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(!alive->isLost());
    QTRY_COMPARE(log.matching(QStringLiteral(" closed: silent for 2 s")).size(), 1);
    QTRY_COMPARE(core()->clientCount(), 1);
}

void tst_ServerLimits::framesBeforeAdmission_data()
{
    QTest::addColumn<int>("admission");    // 0 none, 1 identified as a panel, 2 its key accepted too
    QTest::addColumn<int>("size");         // of the frame's packet
    QTest::addColumn<QString>("refusal");  // empty: taken
    const QString small = QStringLiteral("exceeds the maximum of 65536");
    QTest::newRow("unidentified") << 0 << ServerLimits::MaxUnadmittedFrame + 1 << small;
    // The stream's key is all it takes to identify: no large frames yet.
    QTest::newRow("identified, no key") << 1 << ServerLimits::MaxUnadmittedFrame + 1 << small;
    QTest::newRow("admitted") << 2 << ServerLimits::MaxUnadmittedFrame + 1 << QString();
    QTest::newRow("admitted, beyond a panel's largest")
        << 2 << ServerLimits::MaxAdmittedFrame + 1 << QStringLiteral("exceeds the maximum of 1048576");
}

void tst_ServerLimits::framesBeforeAdmission()
{
    QFETCH(int, admission);
    QFETCH(int, size);
    QFETCH(QString, refusal);
    start(QByteArray());
    MessageCapture log;
    ServerProbe probe;
    QVERIFY(probe.connect());
    if (admission >= 1) {
        probe.identify(TQServer::RoleGui);
        probe.send(DataPacket::KeepAlive);
        QCOMPARE(probe.next(), packetId(DataPacket::KeepAlive));
    }
    if (admission >= 2) {
        // A server without a project has no key: the empty one is right.
        NBBinaryStream<> key;
        key << NBString();
        probe.send(DataPacket::AccessKey, key.data());
        QByteArray verdict;
        QCOMPARE(probe.next(&verdict), packetId(DataPacket::KeyVerdict));
        QCOMPARE(verdict, QByteArray(1, 1));
    }
    // A packet of an id the server ignores (its frame: the payload and the
    // stream's ten bytes).
    probe.send(9999, QByteArray(size - 4 - 10, 'x'));
    if (!refusal.isEmpty()) {
        QVERIFY(probe.waitLost());
        QTRY_VERIFY(!log.matching(refusal).isEmpty());
        QTRY_COMPARE(core()->clientCount(), 0);
        QCOMPARE(core()->unadmittedInput.used(), 0);
        QCOMPARE(core()->admittedInput.used(), 0);
        return;
    }
    probe.send(DataPacket::KeepAlive);
    int id = 0;
    while ((id = probe.next()) != packetId(DataPacket::KeepAlive) && id >= 0) {}
    QCOMPARE(id, packetId(DataPacket::KeepAlive));
    QVERIFY(!probe.isLost());
}

std::unique_ptr<ConnectionFlood> tst_ServerLimits::crowd(const QString &source, int count, bool identify)
{
    ConnectionFlood::Options options;
    options.port = TQNetworkTypes::DefaultTcpPort;
    options.sources = QStringList{source};
    options.count = count;
    if (identify)
        options.voice = KeylessPanel::voice(1000);
    auto flood = std::make_unique<ConnectionFlood>(options);
    QString error;
    if (!flood->start(&error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    if (identify && !QTest::qWaitFor([&] { return flood->settled() == count; }, 10000)) {
        qWarning().noquote() << flood->settled() << "of" << count << "identified";
        return nullptr;
    }
    return flood;
}

void tst_ServerLimits::unadmittedMakeWay_data()
{
    QTest::addColumn<bool>("identify");
    QTest::newRow("silent") << false;
    // The stream's key is all it takes to identify: no better than silent.
    QTest::newRow("identified, no key") << true;
}

void tst_ServerLimits::unadmittedMakeWay()
{
    QFETCH(bool, identify);
    start("max_clients = 4\nmax_unidentified_clients = 2\n");
    MessageCapture log;
    auto a = admitted();
    QVERIFY(a);
    // Two connections without a key fill the share of those not admitted.
    auto crowded = crowd(QStringLiteral("127.0.1.1"), 2, identify);
    QVERIFY(crowded);
    QTRY_COMPARE(core()->clientCount(), 3);
    QTRY_COMPARE(crowded->established(), 2);
    // A newcomer from another address: the older of the crowded address's
    // connections makes way for it.
    auto other = crowd(QStringLiteral("127.0.1.2"), 1, identify);
    QVERIFY(other);
    QTRY_COMPARE(crowded->closedByServer(), 1);
    QTRY_VERIFY(
        !log.matching(QStringLiteral("closed to make way for a connection from 127.0.1.2")).isEmpty());
    QCOMPARE(other->established(), 1);
    // Now each address holds one: a second one from either pushes out no
    // one and is refused.
    auto again = crowd(QStringLiteral("127.0.1.2"), 1);
    QVERIFY(again);
    QTRY_VERIFY(!log.matching(QStringLiteral("have not given their access key (max_unidentified_clients)"))
                     .isEmpty());
    QTRY_COMPARE(again->closedByServer(), 1);
    QCOMPARE(crowded->closedByServer(), 1);
    QCOMPARE(other->closedByServer(), 0);

    // A panel from this host gets in while the share is full: the older
    // one without a key goes, 127.0.1.1's. The admitted ones take nothing
    // of the share: beside three of them (of max_clients 4), the one left
    // without a key stays, and panels find room up to max_clients.
    auto b = admitted();
    QVERIFY(b);
    QTRY_COMPARE(crowded->closedByServer(), 2);
    auto c = admitted();
    QVERIFY(c);
    auto d = admitted();
    QVERIFY(d);
    QCOMPARE(other->closedByServer(), 0);
    QTRY_COMPARE(core()->clientCount(), 5);
    // With max_clients admitted, a newcomer could not be admitted: it is
    // refused, and pushes out no one.
    ServerProbe e;
    QVERIFY(!e.connect(5000));
    // Told with the next line of refusals, once their interval has passed
    // (the probe keeps trying).
    QTRY_VERIFY_WITH_TIMEOUT(
        !log.matching(QStringLiteral("the server has 4 admitted connections (max_clients) (")).isEmpty(),
        15000);
    QCOMPARE(other->closedByServer(), 0);
    for (ServerProbe *p : {a.get(), b.get(), c.get(), d.get()}) {
        p->send(DataPacket::KeepAlive);
        QCOMPARE(p->next(), packetId(DataPacket::KeepAlive));
    }
}

void tst_ServerLimits::rightKeyOnAFullServer()
{
    start("max_clients = 2\n");
    MessageCapture log;
    auto a = admitted();
    QVERIFY(a);
    // Two at their key form; the first key takes the last room.
    auto first = identified();
    auto second = identified();
    QVERIFY(first && second);
    NBBinaryStream<> key;
    key << NBString();
    first->send(DataPacket::AccessKey, key.data());
    QByteArray verdict;
    QCOMPARE(first->next(&verdict), packetId(DataPacket::KeyVerdict));
    QCOMPARE(verdict, QByteArray(1, 1));
    // The second, its key right, hears that the server is full (and comes
    // back later) instead of a verdict.
    second->send(DataPacket::AccessKey, key.data());
    QCOMPARE(second->next(), packetId(DataPacket::ServerFull));
    QVERIFY(second->waitLost());
    QTRY_VERIFY(!log.matching(QStringLiteral("refused: the server has 2 admitted connections (max_clients)"))
                     .isEmpty());
    QTRY_COMPARE(core()->clientCount(), 2);
    for (ServerProbe *p : {a.get(), first.get()}) {
        p->send(DataPacket::KeepAlive);
        int id = 0;
        while ((id = p->next()) != packetId(DataPacket::KeepAlive) && id >= 0) {}
        QCOMPARE(id, packetId(DataPacket::KeepAlive));
    }
}

void tst_ServerLimits::keylessSessionToldWhyItGoes()
{
    start("max_unidentified_clients = 2\n");
    MessageCapture log;
    // Two panels of this host at their key form fill the share.
    auto first = identified();
    auto second = identified();
    QVERIFY(first && second);
    // A newcomer from another address takes the older one's place: it
    // hears why before its connection ends; the younger one stays.
    auto newcomer = crowd(QStringLiteral("127.0.1.1"), 1);
    QVERIFY(newcomer);
    QCOMPARE(first->next(), packetId(DataPacket::ServerFull));
    QVERIFY(first->waitLost());
    QTRY_VERIFY(
        !log.matching(QStringLiteral("closed to make way for a connection from 127.0.1.1")).isEmpty());
    QCOMPARE(newcomer->established(), 1);
    second->send(DataPacket::KeepAlive);
    QCOMPARE(second->next(), packetId(DataPacket::KeepAlive));
    QVERIFY(!second->isLost());
}

void tst_ServerLimits::lastRefusalsAreCounted()
{
    start("max_clients = 1\n");
    MessageCapture log;
    auto admitted = this->admitted();
    QVERIFY(admitted);
    // Three refused in a burst: the first is told at once, the other two
    // once the line's interval has passed, though no refusal follows.
    for (int i = 0; i < 3; ++i) {
        ServerProbe extra;
        QVERIFY(!extra.connect(5000));
    }
    QTRY_VERIFY(!log.matching(QStringLiteral("(1 refused since the last such line)")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!log.matching(QStringLiteral("(2 refused since the last such line)")).isEmpty(),
                             20000);
    QCOMPARE(log.matching(QStringLiteral("refused since the last such line")).size(), 2);
}

TQL_NETNS_TEST_MAIN(tst_ServerLimits)
#include "tst_serverlimits.moc"
