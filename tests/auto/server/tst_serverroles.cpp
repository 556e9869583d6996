// The real server core in the election, with another server played on the
// discovery channel: it becomes main with its script and answers discovery
// requests; told by a main with a smaller seed, it turns reserve and leaves
// the devices to that main while its script runs on; when that main falls
// silent it takes over again without starting its script a second time.

#include "serverprobe.h"
#include <common/counterproject.h>
#include <common/messagecapture.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <neb/nbbinarystream.h>
#include <neb/nbbroadcast.h>
#include <server/server_core.h>
#include <server/server_election.h>
#include <server/server_starter.h>
#include <server/server_uistate.h>
#include <shared/tqmulticast.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr quint32 SmallestSeed = 0x80000000u;

}  // namespace

class tst_ServerRoles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void mainAnswersDiscovery();
    void demotedMainKeepsItsScriptAwayFromTheDevices();

private:
    ServerCore *core() const { return m_starter->serverCore(); }
    QString counter() const { return core()->project.formWidget->findChild<QLabel *>("counter")->text(); }

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    std::unique_ptr<ServerStarter> m_starter;
    std::unique_ptr<DiscoveryPeer> m_peer;
};

void tst_ServerRoles::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    NBBroadcast::setLoopbackOnlyDefault(true);
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    QVERIFY(CounterProject::make(m_dir.filePath("roles.baf"), m_dir.filePath("project"), "Roles", "k"));
}

void tst_ServerRoles::init()
{
    m_peer = std::make_unique<DiscoveryPeer>();
    QVERIFY(m_peer->startRead());
    QFile::remove(ServerStarter().configFile);
    // Each case starts afresh: a core that stops saves its widget state.
    const ServerUiState saved;
    QFile::remove(saved.stateFile());
    QFile::remove(saved.stateFileNew());
    m_starter = std::make_unique<ServerStarter>();
    QFile::remove(m_starter->failuresFile);
    m_starter->reservation = true;
    m_starter->restart(m_dir.filePath("roles.baf"));
    QVERIFY(core());
    QTRY_VERIFY_WITH_TIMEOUT(core()->election.isMain(), 5000);
    QCOMPARE(counter(), QStringLiteral("1"));
}

void tst_ServerRoles::cleanup()
{
    m_starter.reset();
    m_peer.reset();
}

void tst_ServerRoles::mainAnswersDiscovery()
{
    // It announced itself and pings.
    QTRY_VERIFY(m_peer->count(TQNetworkTypes::ServerNew) >= 1);
    QTRY_VERIFY(m_peer->count(TQNetworkTypes::ServerPing) >= 3);

    NBBinaryStream<> request;
    request << qint32(TQNetworkTypes::Request) << qint32(1) << NBString(QStringLiteral("127.0.0.0"));
    QVERIFY(m_peer->send(request.data(), 0x5151));
    QTRY_VERIFY(m_peer->withId(0x5151).size() == 1);
    for (const auto &f : m_peer->withId(0x5151)) {
        QByteArray body = f.first;
        QCOMPARE(TQNetworkTypes::takeHeader(body), int(TQNetworkTypes::Reply));
        bool ok = false;
        const PacketServerInfo info = PacketServerInfo::fromByteArray(body, &ok);
        QVERIFY(ok);
        QCOMPARE(QString(info.projectName), QStringLiteral("Roles"));
        QCOMPARE(info.identification.hashes.formHash, core()->project.formHash);
        QCOMPARE(QString(info.addressText), QStringLiteral("127.0.0.1"));
    }
}

void tst_ServerRoles::demotedMainKeepsItsScriptAwayFromTheDevices()
{
    MessageCapture log;
    QVERIFY(!core()->engine.scriptConnection().isInactive());
    QSignalSpy reserves(core(), &ServerCore::startedAsReserve);
    QSignalSpy mains(core(), &ServerCore::startedAsMain);

    // A main with a smaller seed appears; it pings for a while. Its packets
    // carry its stamps, as a server's do.
    TQStampSource stamps;
    NBBinaryStream<> announce;
    announce << SmallestSeed << NBString(QStringLiteral("10.9.9.9"));
    QVERIFY(m_peer->send(
        ServerElection::stamped(TQNetworkTypes::makeHeader(TQNetworkTypes::ServerNew) + announce.data(),
                                stamps.next()),
        0));
    QVERIFY(m_peer->send(
        ServerElection::stamped(ServerElection::seedPacket(TQNetworkTypes::ServerAlreadyMain, SmallestSeed),
                                stamps.next()),
        0));
    QTimer pings;
    QObject::connect(&pings, &QTimer::timeout, [this, &stamps] {
        m_peer->send(ServerElection::stamped(ServerElection::pingPacket(SmallestSeed, true), stamps.next()),
                     0);
    });
    pings.start(ServerElection::TickMs);
    QTRY_COMPARE(reserves.count(), 1);
    QCOMPARE(core()->state, int(ServerElection::Reserve));
    QVERIFY(core()->engine.scriptConnection().isInactive());
    QTRY_VERIFY(!log.matching("Server started as reserve").isEmpty());
    // It stays reserve while the other one pings.
    QTest::qWait(2000);
    QCOMPARE(core()->state, int(ServerElection::Reserve));
    QCOMPARE(mains.count(), 0);

    // The other one falls silent: this one takes over, with its script as
    // it was (server_started() does not run again) and the devices back.
    pings.stop();
    QTRY_COMPARE_WITH_TIMEOUT(mains.count(), 1, 5000);
    QVERIFY(!core()->engine.scriptConnection().isInactive());
    QCOMPARE(counter(), QStringLiteral("1"));
    QTRY_COMPARE(log.matching("Server started as main").size(), 1);
}

TQL_NETNS_TEST_MAIN(tst_ServerRoles)
#include "tst_serverroles.moc"
