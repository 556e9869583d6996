// The discovery channel: its frame bytes and settings, the checks of
// received frames, and channels on one host hearing each other through
// the loopback ports (no datagram leaves the host).

#include <common/testports.h>
#include <shared/tqmulticast.h>

#include <common/netpeers.h>
#include <neb/nbethutilbase.h>
#include <neb/nbnetworkaddress.h>
#include <neb/nbpassphrases.h>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A channel that records what reaches its hook and its event.
class Channel : public TQMulticast
{
public:
    Channel(bool sendOnly, int ports)
        : TQMulticast(sendOnly)
    {
        setLoopbackPorts(ports, 3);
        connectEvent("receiveEventTQ", [this](const NBByteArray &data, uint id) {
            events.add(QByteArray::number(id, 16) + ':' + data.toHex());
        });
    }
    Inbox hooked;
    Inbox events;

protected:
    void receivedTQ(NBByteArray data, uint id) override
    {
        hooked.add(QByteArray::number(id, 16) + ':' + data.toHex());
        data.remove(0, 4);  // a subclass consumes its copy
    }
};

// A plain broadcast with the channel's key: sees whole frames.
class Raw : public NBBroadcast
{
public:
    explicit Raw(int ports)
    {
        setLoopbackPorts(ports, 3);
        setCryptKey(NBEthUtilBase::createCryptKey(NBPassPhrases::instance().discoveryPhrase()));
    }
    ~Raw() override { stopRead(); }
    Inbox frames;

protected:
    void received(const NBByteArray &data) override { frames.add(data); }
};

}  // namespace

class TestTQMulticast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void settings();
    void frameBytes();
    void receivedFrames();
    void channelsOnOneHost();

private:
    QTemporaryDir m_dir;
    int m_ports = 0;
};

void TestTQMulticast::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QFile keys(m_dir.filePath("keys.conf"));
    QVERIFY(keys.open(QIODevice::WriteOnly));
    keys.write("discovery_phrase = test-discovery-phrase\n");
    keys.close();
    keys.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("TQL_KEYS_FILE", keys.fileName().toLocal8Bit());
    // Everything stays on this host, on ports of the test's own.
    NBBroadcast::setLoopbackOnlyDefault(true);
    m_ports = TestPorts::freeUdpPortRange(3);
    QVERIFY(m_ports);
}

void TestTQMulticast::settings()
{
    TQMulticast channel(false);
    QCOMPARE(channel.className(), QString("TQMulticast"));
    QVERIFY(channel.inherits("NBBroadcast"));
    QCOMPARE(channel.multicastGroup(), QString("232.13.3.15"));
    QCOMPARE(channel.multicastPort(), 13380);
    QCOMPARE(channel.broadcastPort(), 13382);
    QCOMPARE(channel.loopbackPort(), 13390);
    QCOMPARE(channel.loopbackPortsCount(), 5);
    QCOMPARE(channel.cryptKey(), NBEthUtilBase::createCryptKey(QString("test-discovery-phrase")));
    QVERIFY(!channel.isSendOnly());
    QVERIFY(TQMulticast(true).isSendOnly());
}

void TestTQMulticast::frameBytes()
{
    Raw raw(m_ports);
    QVERIFY(raw.startRead());
    QTRY_VERIFY_WITH_TIMEOUT(raw.boundLoopbackPort() != 0, 5000);
    Channel sender(true, m_ports);
    QVERIFY(sender.send(QByteArray::fromHex("01000000"), 0x0A0B0C0D));
    QTRY_COMPARE_WITH_TIMEOUT(raw.frames.count(), 1, 5000);
    QCOMPARE(raw.frames.items().at(0).toHex(' '), QByteArray("d1 fe 0d 0c 0b 0a 01 00 00 00"));
    QVERIFY(!sender.send(NBByteArray(), 1));
}

void TestTQMulticast::receivedFrames()
{
    Channel channel(true, m_ports);
    channel.received(QByteArray::fromHex("d1fe0d0c0b"));            // 5 bytes
    channel.received(QByteArray::fromHex("d0fe0d0c0b0a01000000"));  // a stream frame
    QCOMPARE(channel.events.count(), 0);
    QCOMPARE(channel.hooked.count(), 0);
    channel.received(QByteArray::fromHex("d1fe0d0c0b0a"));  // 6 bytes: empty payload
    QCOMPARE(channel.hooked.items(), QByteArrayList{"a0b0c0d:"});
    QCOMPARE(channel.events.items(), QByteArrayList{"a0b0c0d:"});
    // The event carries the payload as it arrived, after the hook used its copy.
    channel.received(QByteArray::fromHex("d1fe010000000200000099"));
    QCOMPARE(channel.hooked.items().last(), QByteArray("1:0200000099"));
    QCOMPARE(channel.events.items().last(), QByteArray("1:0200000099"));
}

void TestTQMulticast::channelsOnOneHost()
{
    Channel a(false, m_ports), b(false, m_ports), requester(true, m_ports);
    QVERIFY(a.startRead());
    QVERIFY(b.startRead());
    QTRY_VERIFY_WITH_TIMEOUT(a.boundLoopbackPort() && b.boundLoopbackPort(), 5000);
    QVERIFY(requester.send(QByteArray::fromHex("01000000") + QByteArray(4, '\0'), 0x1234));
    QTRY_COMPARE_WITH_TIMEOUT(a.events.items(), QByteArrayList{"1234:0100000000000000"}, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(b.events.items(), QByteArrayList{"1234:0100000000000000"}, 5000);

    // A channel under another pass phrase is not heard.
    Channel stranger(true, m_ports);
    stranger.setCryptKey(NBEthUtilBase::createCryptKey(QString("another phrase")));
    QVERIFY(stranger.send(QByteArray::fromHex("02000000"), 0x1234));
    QVERIFY(requester.send(QByteArray::fromHex("03000000"), 0x1234));
    QTRY_COMPARE_WITH_TIMEOUT(a.events.count(), 2, 5000);
    QCOMPARE(a.events.items().last(), QByteArray("1234:03000000"));
    QTRY_COMPARE_WITH_TIMEOUT(b.events.count(), 2, 5000);
    QCOMPARE(b.events.items().last(), QByteArray("1234:03000000"));
}

QTEST_GUILESS_MAIN(TestTQMulticast)
#include "tst_tqmulticast.moc"
