// The discovery broadcast: frames reach every reader on this host through
// the loopback ports, once each, only under the right key; the multicast
// group is tried inside a network namespace of the test's own.

#include <common/netpeers.h>
#include <common/testports.h>
#include <neb/nbbroadcast.h>
#include <neb/nbnetworkaddress.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The key that readers and senders share unless a test passes another one.
const QByteArray kKey(32, '\x21');

// A broadcast endpoint that collects what it receives. The constructor makes the settings before
// startRead() can run and keeps traffic on the loopback ports; the namespace test lifts that limit
// afterwards.
class Reader : public NBBroadcast
{
public:
    Reader(int firstPort, int count, const QByteArray &key = kKey, bool sendOnly = false)
        : NBBroadcast(sendOnly)
    {
        setLoopbackOnly(true);
        setLoopbackPorts(firstPort, count);
        setCryptKey(key);
    }
    // Reading has to stop here, while frames and the received() override still exist. Both are
    // gone by the time the base destructor runs.
    ~Reader() override { stopRead(); }
    Inbox frames;

protected:
    void received(const NBByteArray &data) override { frames.add(data); }
};

void sendRaw(int port, const QByteArray &bytes)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in sin{};
    NBNetworkAddress(0x7f000001, quint16(port)).toSockAddr(&sin);
    ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&sin), sizeof(sin));
    ::close(fd);
}

}  // namespace

class TestNBBroadcast : public QObject
{
    Q_OBJECT

private slots:
    void loopbackReachesEveryReaderOnce();
    void wrongKeyIsDropped();
    void damagedDatagramsAreDropped();
    void sendOnlyTakesNoPort();
    void allPortsTaken();
    void multicastGroup();
    void multicastGroupInNamespace();
};

void TestNBBroadcast::loopbackReachesEveryReaderOnce()
{
    const int base = TestPorts::freeUdpPortRange(3);
    // The range search reports failure as 0, and the ports below would make no sense without a
    // base.
    QVERIFY(base);
    Reader a(base, 3), b(base, 3);
    Reader sender(base, 3, kKey, true);
    QVERIFY(a.startRead());
    QVERIFY(b.startRead());
    // Binding goes on after startRead() has returned. A frame sent before both ports are taken
    // could be lost, so the test waits here first.
    QTRY_VERIFY_WITH_TIMEOUT(a.boundLoopbackPort() && b.boundLoopbackPort(), 5000);
    QVERIFY(a.boundLoopbackPort() != b.boundLoopbackPort());

    QVERIFY(sender.send("first"));
    QVERIFY(a.send("from a"));
    QVERIFY(sender.send("last"));
    // The full list is compared, so a frame that arrived twice or out of order would fail as well.
    QTRY_COMPARE_WITH_TIMEOUT(b.frames.items(), (QList<QByteArray>{"first", "from a", "last"}), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(a.frames.count(), 2, 5000);
    // A sender does not hear itself.
    QCOMPARE(a.frames.items(), (QList<QByteArray>{"first", "last"}));

    // Stopped readers free their ports and hear nothing; they can start again.
    a.stopRead();
    QCOMPARE(a.boundLoopbackPort(), 0);
    QVERIFY(sender.send("while a is away"));
    // Three frames from before and this one make four for b. Waiting for it gives a stray delivery
    // to a time to show up before a starts again.
    QTRY_COMPARE_WITH_TIMEOUT(b.frames.count(), 4, 5000);
    QVERIFY(a.startRead());
    QTRY_VERIFY_WITH_TIMEOUT(a.boundLoopbackPort() != 0, 5000);
    QVERIFY(sender.send("back"));
    QTRY_COMPARE_WITH_TIMEOUT(a.frames.items().last(), QByteArray("back"), 5000);
    // The three are "first", "last" and "back". The frame sent during the pause is not delivered
    // later.
    QCOMPARE(a.frames.count(), 3);
}

void TestNBBroadcast::wrongKeyIsDropped()
{
    const int base = TestPorts::freeUdpPortRange(2);
    QVERIFY(base);
    Reader reader(base, 2);
    Reader stranger(base, 2, QByteArray(32, '\x22'), true);
    Reader friendly(base, 2, kKey, true);
    QVERIFY(reader.startRead());
    QTRY_VERIFY_WITH_TIMEOUT(reader.boundLoopbackPort() != 0, 5000);
    QVERIFY(stranger.send("forged"));
    // Sent after the forged frame, so its arrival marks the point at which the forged one would
    // normally have been seen. Without it the test could only wait for something not to happen.
    QVERIFY(friendly.send("genuine"));
    QTRY_COMPARE_WITH_TIMEOUT(reader.frames.count(), 1, 5000);
    QCOMPARE(reader.frames.items(), QList<QByteArray>{"genuine"});
}

void TestNBBroadcast::damagedDatagramsAreDropped()
{
    // With a single port in the range, the reader must bind exactly base, which is where sendRaw()
    // aims.
    const int base = TestPorts::freeUdpPortRange(1);
    QVERIFY(base);
    Reader reader(base, 1);
    QVERIFY(reader.startRead());
    QTRY_VERIFY_WITH_TIMEOUT(reader.boundLoopbackPort() != 0, 5000);
    sendRaw(base, QByteArray());
    sendRaw(base, "x");
    sendRaw(base, QByteArray(1, '\x01') + QByteArray(40, '\0'));  // a box too short for a frame
    sendRaw(base, QByteArray(1, '\x02') + QByteArray(100, 'z'));  // unknown format
    // The first byte is the same as in a real frame and the length is sufficient, so this one gets
    // as far as decryption and fails there.
    sendRaw(base, QByteArray(1, '\x01') + QByteArray(100, 'z'));  // does not authenticate

    // A frame from a sender on the same host arrives after them all.
    Reader sender(base + 1, 0, kKey, true);
    // Replaces the empty range from the constructor, so that send() reaches the reader's port.
    sender.setLoopbackPorts(base, 1);
    QVERIFY(sender.send("good"));
    QTRY_COMPARE_WITH_TIMEOUT(reader.frames.count(), 1, 5000);
    QCOMPARE(reader.frames.items(), QList<QByteArray>{"good"});

    // What a sender refuses.
    QVERIFY(!sender.send(NBByteArray()));
    // One byte above the largest frame must be refused by send() itself, before anything goes out.
    QVERIFY(!sender.send(QByteArray(NBBroadcast::MaxFrameSize + 1, 'x')));
    Reader noKey(base, 1, QByteArray(), true);
    QVERIFY(!noKey.send("x"));
}

void TestNBBroadcast::sendOnlyTakesNoPort()
{
    const int base = TestPorts::freeUdpPortRange(1);
    QVERIFY(base);
    Reader sendOnly(base, 1, kKey, true);
    QVERIFY(sendOnly.isSendOnly());
    QVERIFY(sendOnly.startRead());  // watches addresses only
    Reader reader(base, 1);
    QVERIFY(reader.startRead());
    // The range holds one port. Had the send-only object taken it, the reader could not bind base.
    QTRY_COMPARE_WITH_TIMEOUT(reader.boundLoopbackPort(), base, 5000);
    QCOMPARE(sendOnly.boundLoopbackPort(), 0);
    QVERIFY(sendOnly.send("to the only port"));
    QTRY_COMPARE_WITH_TIMEOUT(reader.frames.count(), 1, 5000);
}

void TestNBBroadcast::allPortsTaken()
{
    const int base = TestPorts::freeUdpPortRange(1);
    QVERIFY(base);
    Reader first(base, 1), second(base, 1);
    QVERIFY(first.startRead());
    QTRY_COMPARE_WITH_TIMEOUT(first.boundLoopbackPort(), base, 5000);
    // Must be set before startRead(), as the warning may come as soon as the read thread runs.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("loopback ports .* are all taken"));
    // Starting succeeds even when no port is left: the lack of a port is reported by the warning,
    // not by the result.
    QVERIFY(second.startRead());
    // The warning comes from the read thread as it starts; wait for it there.
    QTRY_VERIFY_WITH_TIMEOUT(second.isReading(), 5000);
    second.stopRead();
    QCOMPARE(second.boundLoopbackPort(), 0);
    // The first reader still hears the second's frames.
    QVERIFY(second.send("heard"));
    QTRY_COMPARE_WITH_TIMEOUT(first.frames.count(), 1, 5000);
}

void TestNBBroadcast::multicastGroup()
{
    // The child process below has this variable set. Skipping here keeps it from starting children
    // of its own.
    if (qEnvironmentVariableIsSet("NB_TEST_NETNS"))
        QSKIP("runs the namespace part itself");
    const QString unshare = QStandardPaths::findExecutable("unshare");
    // The tool often lies in an sbin folder that an ordinary user's PATH leaves out, so the usual
    // folders are named here.
    const QString ip = QStandardPaths::findExecutable("ip", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    if (unshare.isEmpty() || ip.isEmpty())
        QSKIP("unshare or ip is missing: multicast is not tested (the loopback ports are)");

    // A private network namespace: its loopback takes the multicast route,
    // so no datagram can leave this machine.
    const QString script = QStringLiteral(
        "\"$1\" link set lo up && \"$1\" link set lo multicast on && "
        "\"$1\" route add 224.0.0.0/4 dev lo || exit 77; exec \"$2\" multicastGroupInNamespace");
    // In the script $1 is the ip tool and $2 this test program. Exit code 77 stands for a failed
    // network setup, and exec makes the test's own exit code that of the child.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NB_TEST_NETNS", "1");
    child.setProcessEnvironment(env);
    // The options give a new user namespace, in which the caller counts as root, and a new network
    // namespace, so no real privileges are needed. The second "sh" only fills $0.
    child.start(unshare, {"-rn", "sh", "-c", script, "sh", ip, QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    // Code 77 means that the setup inside failed, and "unshare:" in the output that the namespace
    // itself was not granted. Both say nothing about multicast, so the test is skipped, not
    // failed.
    if (child.exitCode() == 77 || (child.exitCode() != 0 && out.contains("unshare:")))
        QSKIP(
            qPrintable("network namespaces are not allowed here, multicast is not tested: " + out.trimmed()));
    // The exit code alone is not enough, because a skipped test also ends with 0. The PASS line
    // proves that the inner test really ran.
    QVERIFY2(child.exitCode() == 0 && out.contains("PASS   : TestNBBroadcast::multicastGroupInNamespace()"),
             qPrintable(out));
}

void TestNBBroadcast::multicastGroupInNamespace()
{
    if (!qEnvironmentVariableIsSet("NB_TEST_NETNS"))
        QSKIP("runs inside the namespace that multicastGroup() makes");
    const auto make = [](bool sendOnly) {
        auto *b = new Reader(0, 0, kKey, sendOnly);
        b->setLoopbackOnly(false);
        b->setMulticastGroup("232.13.3.15");
        b->setMulticastPort(13380);
        b->setBroadcastPort(0);
        return b;
    };
    std::unique_ptr<Reader> a(make(false)), b(make(false)), sender(make(true));
    QVERIFY(a->startRead());
    QVERIFY(b->startRead());
    // Membership is taken on the read thread; send until both hear.
    QTRY_VERIFY_WITH_TIMEOUT((sender->send("group frame"), a->frames.count() > 0 && b->frames.count() > 0),
                             10000);
    // The wait sends the frame again on each try, so a reader may hold several copies. Hence the
    // first frame is compared, not the count.
    QCOMPARE(a->frames.items().first(), QByteArray("group frame"));
    QCOMPARE(b->frames.items().first(), QByteArray("group frame"));
}

// The waiting macros need an event loop and multicastGroup() asks for the program's path, so a
// core application is needed, but no GUI.
QTEST_GUILESS_MAIN(TestNBBroadcast)
#include "tst_nbbroadcast.moc"
