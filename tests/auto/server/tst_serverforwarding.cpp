// Device forwarding on the real server core: the project's serial device is
// one end of a socat pseudo-terminal pair, the test holds the other end as
// the device, and commissioning tools connect in the device-forwarding role.
// They list the devices (and take them from the scripts), pick one, receive
// what it sends and write to it; the scripts get the devices back when the
// owner's session is gone.

#include "serverprobe.h"
#include <common/counterproject.h>
#include <common/deviceend.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/scratchhome.h>
#include <kel/qnbconnection.h>
#include <neb/nbbinarystream.h>
#include <neb/nbbroadcast.h>
#include <neb/nbiodevice.h>
#include <server/server_core.h>
#include <server/server_election.h>
#include <server/server_forwarding.h>
#include <server/server_starter.h>
#include <shared/tqbase.h>
#include <shared/tqprotocol.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TQProtocol;

namespace {

const NBString Password = NBString(QStringLiteral("forwarding secret"));

// The bytes of the packets 107 that came within the time, until `expected`.
QByteArray forwarded(ServerProbe &probe, int expected, int timeoutMs, int *packets = nullptr)
{
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (got.size() < expected && clock.elapsed() < timeoutMs) {
        QByteArray body;
        const int id = probe.next(&body, int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        if (id != packetId(AdminPacket::AdminDeviceForwardingData))
            continue;
        NBBinaryStream<> in(body);
        QByteArray data;
        in >> data;
        got += data;
        if (packets)
            ++*packets;
    }
    return got;
}

}  // namespace

class tst_ServerForwarding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listSelectReceiveWrite();
    void ownershipMovesAndEnds();
    void otherRolesAreRefused_data();
    void otherRolesAreRefused();
    void listWithoutDevices();

private:
    ServerCore *core() const { return m_starter->serverCore(); }
    bool scriptsHeldOff() const { return core()->engine.scriptConnection().isInactive(); }
    void startServer();
    std::unique_ptr<ServerProbe> forwarder(int role = TQServer::RoleDeviceForward);
    // Packet 103 and its answer: the devices listed.
    QVector<ServerDevice> devices(ServerProbe &probe);
    QByteArray stringBody(const QString &text) const;

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;  // per-user folders in m_dir
    QByteArray m_hash;
    PtyPair m_pty;
    DeviceEnd m_device;
    QString m_path;  // the device's full path as the server knows it
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_ServerForwarding::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    QVERIFY(QDir::setCurrent(m_dir.path()));
    NBBroadcast::setLoopbackOnlyDefault(true);
    m_hash = passwordHash(Password);
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
}

void tst_ServerForwarding::init()
{
    if (!m_pty.start())
        QSKIP(qPrintable(m_pty.error()));
    QVERIFY(m_device.open(m_pty.second()));
    m_path = NBIODevice::normalizeFullPath(QStringLiteral("ser://") + m_pty.first()
                                           + QStringLiteral(":9600:8:N:1"));
}

void tst_ServerForwarding::cleanup()
{
    m_starter.reset();
    m_device.close();
    m_pty.stop();
}

void tst_ServerForwarding::startServer()
{
    const QString package = m_dir.filePath("device.baf");
    QVERIFY(CounterProject::make(package, m_dir.filePath("project"), "Devices", "k", {},
                                 {qMakePair(QStringLiteral("bus1"), m_path)}));
    QFile::remove(ServerStarter().configFile);
    m_starter = std::make_unique<ServerStarter>();
    // Every test starts a server within ten seconds of the last: no stand-by.
    QFile::remove(m_starter->failuresFile);
    m_starter->adminPassword = AdminPassword::fromHash(m_hash);
    m_starter->restart(package);
    QVERIFY(core());
    QTRY_VERIFY(core()->election.isMain());
    QVERIFY(!scriptsHeldOff());
}

std::unique_ptr<ServerProbe> tst_ServerForwarding::forwarder(int role)
{
    auto probe = std::make_unique<ServerProbe>();
    if (!probe->connect())
        return nullptr;
    probe->identify(role, role == TQServer::RoleGui ? QByteArray() : m_hash);
    probe->send(DataPacket::KeepAlive);
    for (int id; (id = probe->next()) != packetId(DataPacket::KeepAlive);)
        if (id < 0)
            return nullptr;
    return probe;
}

QVector<ServerDevice> tst_ServerForwarding::devices(ServerProbe &probe)
{
    probe.send(AdminPacket::AdminDeviceForwardingRequest);
    QByteArray body;
    for (int id; (id = probe.next(&body)) != packetId(AdminPacket::AdminDeviceForwardingList);)
        if (id < 0)
            return {};
    NBBinaryStream<> in(body);
    qint32 count = -1;
    in >> count;
    QVector<ServerDevice> list;
    for (qint32 i = 0; i < count && !in.hasError(); ++i) {
        ServerDevice device;
        in >> device;
        list << device;
    }
    return in.hasError() ? QVector<ServerDevice>{ServerDevice()} : list;
}

QByteArray tst_ServerForwarding::stringBody(const QString &text) const
{
    NBBinaryStream<> s;
    s << NBString(text);
    return s.data();
}

void tst_ServerForwarding::listSelectReceiveWrite()
{
    startServer();
    auto tool = forwarder();
    QVERIFY(tool);
    const QVector<ServerDevice> list = devices(*tool);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().names, QStringList{"bus1"});
    QCOMPARE(QString(list.first().fullPath), m_path);
    QVERIFY(scriptsHeldOff());

    // Nothing is forwarded before a device is picked.
    QVERIFY(m_device.write("before"));
    QCOMPARE(forwarded(*tool, 6, 500), QByteArray());

    tool->send(AdminPacket::AdminDeviceForwardingSelect, stringBody(list.first().fullPath));
    tool->send(DataPacket::KeepAlive);
    QCOMPARE(tool->next(), packetId(DataPacket::KeepAlive));
    int packets = 0;
    QVERIFY(m_device.write("first"));
    QCOMPARE(forwarded(*tool, 5, 5000, &packets), QByteArray("first"));
    QVERIFY(m_device.write("second"));
    QCOMPARE(forwarded(*tool, 6, 5000, &packets), QByteArray("second"));
    QVERIFY(packets >= 2);

    // Writing goes to the device by its full path.
    NBBinaryStream<> write;
    write << NBString(m_path) << QByteArray::fromHex("01076400");
    tool->send(AdminPacket::AdminDeviceForwardingWrite, write.data());
    QCOMPARE(m_device.read(4, 5000), QByteArray::fromHex("01076400"));

    // A path that names no device writes nothing anywhere.
    NBBinaryStream<> stray;
    stray << NBString(QStringLiteral("ser:///dev/nonexistent:9600:8:N:1")) << QByteArray("x");
    tool->send(AdminPacket::AdminDeviceForwardingWrite, stray.data());
    QCOMPARE(m_device.read(1, 300), QByteArray());
}

void tst_ServerForwarding::ownershipMovesAndEnds()
{
    startServer();
    auto first = forwarder();
    auto second = forwarder();
    QVERIFY(first && second);
    QCOMPARE(devices(*first).size(), 1);
    first->send(AdminPacket::AdminDeviceForwardingSelect, stringBody(m_path));
    first->send(DataPacket::KeepAlive);
    QCOMPARE(first->next(), packetId(DataPacket::KeepAlive));
    QVERIFY(m_device.write("to first"));
    QCOMPARE(forwarded(*first, 8, 5000), QByteArray("to first"));

    // The second takes the devices over; the selection starts afresh.
    QCOMPARE(devices(*second).size(), 1);
    QVERIFY(m_device.write("nobody"));
    QCOMPARE(forwarded(*second, 6, 500), QByteArray());
    second->send(AdminPacket::AdminDeviceForwardingSelect, stringBody(m_path));
    second->send(DataPacket::KeepAlive);
    QCOMPARE(second->next(), packetId(DataPacket::KeepAlive));
    QVERIFY(m_device.write("to second"));
    QCOMPARE(forwarded(*second, 9, 5000), QByteArray("to second"));
    QCOMPARE(forwarded(*first, 1, 300), QByteArray());

    // The first one leaving changes nothing; the owner leaving ends it.
    first.reset();
    QTRY_COMPARE(core()->clientCount(), 1);
    QVERIFY(scriptsHeldOff());
    second.reset();
    QTRY_COMPARE(core()->clientCount(), 0);
    QVERIFY(!scriptsHeldOff());
    QCOMPARE(core()->forwarding.owner(), nullptr);
}

void tst_ServerForwarding::otherRolesAreRefused_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("administrator") << int(TQServer::RoleAdmin);
    QTest::newRow("panel") << int(TQServer::RoleGui);
}

void tst_ServerForwarding::otherRolesAreRefused()
{
    QFETCH(int, role);
    startServer();
    auto other = forwarder(role);
    QVERIFY(other);
    other->send(AdminPacket::AdminDeviceForwardingRequest);
    other->send(AdminPacket::AdminDeviceForwardingSelect, stringBody(m_path));
    NBBinaryStream<> write;
    write << NBString(m_path) << QByteArray("x");
    other->send(AdminPacket::AdminDeviceForwardingWrite, write.data());
    other->send(DataPacket::KeepAlive);
    for (int id; (id = other->next()) != packetId(DataPacket::KeepAlive);)
        QVERIFY2(id != packetId(AdminPacket::AdminDeviceForwardingList) && id >= 0,
                 qPrintable(QString::number(id)));
    QVERIFY(!scriptsHeldOff());
    QCOMPARE(core()->forwarding.owner(), nullptr);
    QCOMPARE(m_device.read(1, 300), QByteArray());
}

void tst_ServerForwarding::listWithoutDevices()
{
    const QNBConnection none;
    QCOMPARE(DeviceForwarding::deviceListPacket(none),
             TQNetworkTypes::makeHeader(AdminPacket::AdminDeviceForwardingList) + QByteArray(4, '\0'));
}

TQL_NETNS_TEST_MAIN(tst_ServerForwarding)
#include "tst_serverforwarding.moc"
