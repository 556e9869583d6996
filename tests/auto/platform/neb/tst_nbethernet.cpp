// TCP devices over loopback: connecting, accepting, both directions of
// data, the reports of the connection's end, and the address helpers.

#include <common/messagecapture.h>
#include <common/netpeers.h>
#include <common/testports.h>
#include <neb/nbbytearray.h>
#include <neb/nbethernet.h>
#include <neb/nbnetworkaddress.h>

#include <QtTest>

// The devices work on threads of their own, so the tests record events in an Inbox and wait with a
// time limit for a state that arrives later. Handlers are attached before connecting or reading
// starts; an event that came earlier would be missed. Reopening is on by default, and the
// asynchronous tests of a single connection switch it off, since a device that came back would add
// reports. After connect(false) or listen the result is known at once and needs no wait.
class TestNBEthernet : public QObject
{
    Q_OBJECT

private slots:
    void exchangeBothWays();
    void peerCloseIsReported();
    void endLines_data();
    void endLines();
    void refusedConnectionIsReported();
    void synchronousConnect();
    void reopeningReportsOncePerOutage();
    void listenOnTakenPort();
    void leftoverAcceptedSocketsAreReleased();
    void fullPath_data();
    void fullPath();
    void networkAddress();
    void interfacesAndMask();
};

void TestNBEthernet::exchangeBothWays()
{
    LoopbackListener server;
    QVERIFY(server.isListening());

    NBEthernet client(NBEthernet::TcpClient);
    Inbox events;
    Inbox fromServer;
    recordEvents(&client, {"connected", "disconnected"}, &events);
    client.connectEvent("dataReceived", [&](const NBByteArray &d) { fromServer.add(d); });
    client.setReopenEnabled(false);
    client.setProperty("path", server.address());
    QVERIFY(client.connect(true));
    QVERIFY(client.isConnecting() || client.isConnected());

    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 5000);
    QCOMPARE(events.items(), QList<QByteArray>{"connected"});
    QVERIFY(!client.isConnecting());
    QCOMPARE(client.peerAddress().toString(), server.address());

    NBEthernet *peer = server.accepted(0);
    QCOMPARE(peer->className(), QString("NBEthernet"));
    QVERIFY(peer->isConnected());
    // The accepted socket's path is the client's address.
    QCOMPARE(peer->property("path").toString(), client.localAddress().toString());
    Inbox fromClient;
    peer->connectEvent("dataReceived", [&](const NBByteArray &d) { fromClient.add(d); });
    // The handler is in place before reading starts, otherwise the first bytes could come with
    // nobody to take them.
    QVERIFY(peer->startThreadedRead());

    QByteArray big(300000, 'x');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    // write takes the whole buffer in one call; the other side may get it in pieces, hence joined.
    // The pattern repeats after 256 bytes, so most losses or swaps between pieces show.
    QCOMPARE(client.write(big), long(big.size()));
    QTRY_COMPARE_WITH_TIMEOUT(fromClient.joined().size(), big.size(), 5000);
    QCOMPARE(fromClient.joined(), big);

    QCOMPARE(peer->write("pong"), 4L);
    QTRY_COMPARE_WITH_TIMEOUT(fromServer.joined(), QByteArray("pong"), 5000);

    // Stopping a live connection reports its end once; close() adds nothing.
    QVERIFY(client.stopAndWait(-1));
    client.close();
    QCOMPARE(events.items(), (QList<QByteArray>{"connected", "disconnected"}));
    QVERIFY(!client.isConnected());
    QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 5000);
}

void TestNBEthernet::peerCloseIsReported()
{
    LoopbackListener server;
    NBEthernet client(NBEthernet::TcpClient, server.address());
    // Without this the device would connect again after the close, and a second "connected" would
    // join the list.
    client.setReopenEnabled(false);
    Inbox events;
    recordEvents(&client, {"connected", "disconnected"}, &events);
    QVERIFY(client.connect(true));
    // accepted(0) below needs the server to have taken the connection, and the client can be
    // connected before that.
    QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 5000);

    server.accepted(0)->close();
    QTRY_COMPARE_WITH_TIMEOUT(events.items(), (QList<QByteArray>{"connected", "disconnected"}), 5000);
    QVERIFY(!client.isConnected());
    QVERIFY(!client.isConnecting());
    // Writing to a lost connection fails instead of opening a new one.
    QTRY_VERIFY_WITH_TIMEOUT(!client.isOpen(), 5000);
}

void TestNBEthernet::endLines_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QString>("info");     // the reader's line; empty: none
    QTest::addColumn<QString>("warning");  // empty: none

    // A peer that closes its side ends the connection the ordinary way: no
    // warning; a device that reopens says so once, one its owner ends (a
    // server's accepted connection) is the owner's to report.
    QTest::newRow("peer closes, owner reports") << false << false << QString() << QString();
    // The port differs from run to run, so the patterns match digits there; the anchors make them
    // cover the whole line.
    QTest::newRow("peer closes, reopened")
        << true << false
        << QStringLiteral("^\\[NBIODevice::readLoop\\] eth://TCP:127\\.0\\.0\\.1:\\d+ ended by the other end "
                          "after \\d+\\.\\d s; opening it again$")
        << QString();
    // A reset is a loss, with the system's reason.
    QTest::newRow("peer resets")
        << false << true << QString()
        << QStringLiteral("^\\[NBIODevice::readLoop\\] Warning: device lost eth://TCP:127\\.0\\.0\\.1:\\d+: "
                          "Connection reset by peer$");
}

void TestNBEthernet::endLines()
{
    QFETCH(bool, reopen);
    QFETCH(bool, reset);
    QFETCH(QString, info);
    QFETCH(QString, warning);

    // Lives longer than the inner block, so it also holds what the client writes while it stops
    // and closes.
    MessageCapture log(MessageCapture::Quiet);
    {
        // A plain socket as the peer: it can end with a reset, as a peer
        // that crashed does. The listener stays: a client that reopens
        // connects again quietly.
        RawTcp listener = RawTcp::listen();
        QVERIFY(listener.isValid());
        NBEthernet client(NBEthernet::TcpClient, QStringLiteral("127.0.0.1:%1").arg(listener.port()));
        client.setReopenEnabled(reopen);
        Inbox events;
        recordEvents(&client, {"disconnected"}, &events);
        QVERIFY(client.connect(true));
        RawTcp peer = listener.accept(5000);
        QVERIFY(peer.isValid());
        QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 5000);
        // To the client a reset is a read that fails, an orderly close a stream that ends; the two
        // cases lead to the warning and to the ordinary end.
        if (reset)
            peer.reset();
        else
            peer.closeInOrder();
        // Only "disconnected" is recorded, so the new connection of the reopen row leaves the
        // count at 1.
        QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 5000);
        // The reader's line comes before the device is closed.
        QTRY_VERIFY_WITH_TIMEOUT(!client.isOpen() || reopen, 5000);
        // A device that reopens can stay open, so isOpen says nothing about progress there and the
        // line itself is waited for.
        if (!info.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(!log.lines().filter(QRegularExpression(info)).isEmpty(), 5000);
        client.stopAndWait();
        client.close();
    }
    const QStringList reader = log.lines().filter(QStringLiteral("[NBIODevice::readLoop]"));
    // An empty info becomes a pattern for empty lines. The lines filtered here contain the
    // reader's tag, so it matches none of them and the count is 0.
    QCOMPARE(reader.filter(QRegularExpression(info.isEmpty() ? QStringLiteral("^$") : info)).size(),
             info.isEmpty() ? 0 : 1);
    const QStringList warnings = log.warnings();
    const QString wrong = MessageCapture::unexpectedWarnings(warnings, warning);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // Counts the reader's lines of both kinds: 0 when the owner reports, 1 when reopened, 1 after
    // a reset. A line that neither pattern expects would raise it.
    QCOMPARE(reader.size(), int(!info.isEmpty() || !warning.isEmpty()));
}

void TestNBEthernet::refusedConnectionIsReported()
{
    NBEthernet client(NBEthernet::TcpClient, QStringLiteral("127.0.0.1:%1").arg(TestPorts::freeTcpPort()));
    client.setReopenEnabled(false);
    Inbox events;
    recordEvents(&client, {"connected", "disconnected"}, &events);
    QVERIFY(client.connect(true));
    // The attempt ends with one report; the channel above goes back to discovery.
    QTRY_COMPARE_WITH_TIMEOUT(events.items(), QList<QByteArray>{"disconnected"}, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!client.isConnecting(), 5000);
    QVERIFY(!client.isConnected());
    QVERIFY(!client.lastError().isEmpty());

    // A path that names no port fails the same way, without a crash.
    NBEthernet noPort(NBEthernet::TcpClient, QStringLiteral("127.0.0.1"));
    noPort.setReopenEnabled(false);
    Inbox noPortEvents;
    recordEvents(&noPort, {"disconnected"}, &noPortEvents);
    // true means only that the attempt has begun; the missing port comes to light as the
    // "disconnected" event.
    QVERIFY(noPort.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(noPortEvents.count(), 1, 5000);
}

void TestNBEthernet::synchronousConnect()
{
    LoopbackListener server;
    NBEthernet client(NBEthernet::TcpClient, server.address());
    Inbox events;
    recordEvents(&client, {"connected", "disconnected"}, &events);
    // connect(false) returns with the outcome settled and its event already recorded, so the
    // checks follow without waiting.
    QVERIFY(client.connect(false));
    QVERIFY(client.isConnected());
    QCOMPARE(events.items(), QList<QByteArray>{"connected"});

    NBEthernet refused(NBEthernet::TcpClient, QStringLiteral("127.0.0.1:%1").arg(TestPorts::freeTcpPort()));
    recordEvents(&refused, {"connected", "disconnected"}, &events);
    // Both devices record into the same inbox, so the "connected" of the first has to go before
    // the second one tries.
    events.clear();
    QVERIFY(!refused.connect(false));
    QCOMPARE(events.items(), QList<QByteArray>{"disconnected"});
}

void TestNBEthernet::reopeningReportsOncePerOutage()
{
    // The port is chosen while nobody listens on it, so the first attempt fails; the server takes
    // the same port later.
    const int port = TestPorts::freeTcpPort();
    NBEthernet client(NBEthernet::TcpClient, QStringLiteral("127.0.0.1:%1").arg(port));
    QVERIFY(client.isReopenEnabled());
    Inbox events;
    recordEvents(&client, {"connected", "disconnected"}, &events);
    QVERIFY(client.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(events.items(), QList<QByteArray>{"disconnected"}, 5000);

    // The read thread keeps trying every second without a report per try;
    // once the peer is there the connection comes up by itself.
    NBEthernet server(NBEthernet::TcpServer);
    QList<NBEthernet *> accepted;
    // newConnection can arrive on the listener's thread while the test reads the list.
    QMutex mutex;
    server.connectEvent("newConnection", [&](NBEthernet *c) {
        QMutexLocker lock(&mutex);
        accepted << c;
    });
    QVERIFY(server.listen("127.0.0.1", port, true));
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
    // The failed tries in between add nothing: one outage, one "disconnected".
    QCOMPARE(events.items(), (QList<QByteArray>{"disconnected", "connected"}));

    // A lost connection is reported once, and comes back the same way.
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QMutexLocker l(&mutex);
            return accepted.size();
        }(),
        1, 5000);
    // Deleting the accepted socket ends the connection from the server side. takeFirst also
    // removes its pointer, so the list holds no deleted device.
    delete accepted.takeFirst();
    // The client may be back already and have added a fourth event, so three is a lower bound; the
    // entry at index 2 stays the same.
    QTRY_VERIFY_WITH_TIMEOUT(events.count() >= 3, 5000);
    QCOMPARE(events.items().at(2), QByteArray("disconnected"));
    QTRY_VERIFY_WITH_TIMEOUT(client.isConnected(), 10000);
    QCOMPARE(events.items(), (QList<QByteArray>{"disconnected", "connected", "disconnected", "connected"}));
    client.stopAndWait();
    server.stopAndWait();
}

void TestNBEthernet::listenOnTakenPort()
{
    LoopbackListener first;
    const NBNetworkAddress taken = NBNetworkAddress::fromString(first.address());
    NBEthernet second(NBEthernet::TcpServer);
    // With reuse off the system refuses a second listener on a port in use.
    second.setParameter(NBEthernet::ReuseAddress, false);
    QVERIFY(!second.listen("127.0.0.1", taken.port(), true));
    QVERIFY(!second.isOpen());
}

void TestNBEthernet::leftoverAcceptedSocketsAreReleased()
{
    // Sockets nobody took are deleted with the listener (no leak, no double
    // delete when the receiver deleted some of them first).
    auto *listener = new NBEthernet(NBEthernet::TcpServer);
    QList<NBEthernet *> accepted;
    QMutex mutex;
    listener->connectEvent("newConnection", [&](NBEthernet *c) {
        QMutexLocker lock(&mutex);
        accepted << c;
    });
    // Port 0 lets the system choose a free one, and localAddress then tells the clients which.
    QVERIFY(listener->listen("127.0.0.1", 0, true));
    const QString address = listener->localAddress().toString();
    NBEthernet a(NBEthernet::TcpClient, address), b(NBEthernet::TcpClient, address);
    QVERIFY(a.connect(false));
    QVERIFY(b.connect(false));
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            QMutexLocker l(&mutex);
            return accepted.size();
        }(),
        2, 5000);
    delete accepted.at(0);  // taken and released by its receiver
    // The listener's thread ends before the object is deleted, so nothing is accepted during the
    // destruction.
    listener->stopAndWait();
    delete listener;  // releases the other one
}

void TestNBEthernet::fullPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<int>("type");
    QTest::newRow("client") << "eth://TCP:192.168.1.20:502"
                            << "eth://TCP:192.168.1.20:502" << int(NBEthernet::TcpClient);
    // The longer kind name and the spaces are tidied away: TCP_Client becomes TCP, and both mean a
    // client.
    QTest::newRow("client kind name") << "eth://TCP_Client: 10.0.0.5:4001 "
                                      << "eth://TCP:10.0.0.5:4001" << int(NBEthernet::TcpClient);
    QTest::newRow("lower case") << "eth://tcp:host:1"
                                << "eth://TCP:host:1" << int(NBEthernet::TcpClient);
    QTest::newRow("server") << "eth://TCP_Server:0.0.0.0:13361"
                            << "eth://TCP_Server:0.0.0.0:13361" << int(NBEthernet::TcpServer);
    // A kind that NBEthernet does not support keeps its text and still makes a device, which then
    // refuses to open.
    QTest::newRow("udp kept") << "eth://UDP:10.0.0.1:5000:10.0.0.1:5000"
                              << "eth://UDP:10.0.0.1:5000:10.0.0.1:5000" << int(NBEthernet::Unsupported);
}

void TestNBEthernet::fullPath()
{
    QFETCH(QString, path);
    QFETCH(QString, normalized);
    QFETCH(int, type);
    QVERIFY(NBIODevice::availableClasses().contains("NBEthernet"));
    QCOMPARE(NBIODevice::normalizeFullPath(path), normalized);
    QCOMPARE(NBIODevice::normalizeFullPath(normalized), normalized);
    std::unique_ptr<NBIODevice> device(NBIODevice::createFromFullPath(path));
    QVERIFY(device);
    auto *eth = dynamic_cast<NBEthernet *>(device.get());
    QVERIFY(eth);
    QCOMPARE(eth->type(), type);
    if (type == NBEthernet::Unsupported)
        QVERIFY(!eth->open());
}

void TestNBEthernet::networkAddress()
{
    const NBNetworkAddress a = NBNetworkAddress::resolve("127.0.0.1:13361");
    QVERIFY(a.isValid());
    QCOMPARE(a.toString(), QString("127.0.0.1:13361"));
    QCOMPARE(a.ipString(), QString("127.0.0.1"));
    // The first number is the top byte: 127 is 0x7f, then 0, 0 and 1.
    QCOMPARE(a.ip(), 0x7f000001u);
    QCOMPARE(NBNetworkAddress::resolve("localhost:80").ipString(), QString("127.0.0.1"));
    QCOMPARE(NBNetworkAddress::resolve(" 10.1.2.3 ").toString(), QString("10.1.2.3:0"));
    // A 32-bit value shown as an address: the first number is the top byte.
    QCOMPARE(NBNetworkAddress(0x0A0B0C0Du).ipString(), QString("10.11.12.13"));
    // A port has 16 bits, so 65535 is the largest and 65536 is refused instead of wrapping round
    // to 0.
    QVERIFY(!NBNetworkAddress::resolve("127.0.0.1:65536").isValid());
    QVERIFY(!NBNetworkAddress::resolve("").isValid());
    QVERIFY(!NBNetworkAddress::resolve(":80").isValid());
    QVERIFY(!NBNetworkAddress::fromString("host.example:80").isValid());
    QCOMPARE(NBNetworkAddress().toString(), QString());
}

void TestNBEthernet::interfacesAndMask()
{
    const QVector<NBNetworkInterface> list = NBEthernet::interfaces();
    bool loopback = false;
    for (const NBNetworkInterface &i : list) {
        if (i.address == "127.0.0.1") {
            loopback = true;
            QVERIFY(i.flags & NBEthernet::InterfaceLoopback);
            QCOMPARE(int(NBEthernet::InterfaceLoopback), 0x10);
            QCOMPARE(NBEthernet::applyMask(i.address, i.netmask), QString("127.0.0.0"));
        }
    }
    // Without this check a list that lacks loopback would pass, as the tests in the loop would not
    // run.
    QVERIFY(loopback);
    QCOMPARE(NBEthernet::applyMask("192.168.1.77", "255.255.255.0"), QString("192.168.1.0"));
    // 240 keeps the upper four bits of a byte: 30 is 16 + 8 + 4 + 2, of which only 16 remains.
    QCOMPARE(NBEthernet::applyMask("10.20.30.40", "255.255.240.0"), QString("10.20.16.0"));
    QCOMPARE(NBEthernet::applyMask("192.168.1.77", "garbage"), QString());
    QCOMPARE(NBEthernet::applyMask("192.168.1.77:80", "255.0.0.0"), QString());
}

QTEST_GUILESS_MAIN(TestNBEthernet)
#include "tst_nbethernet.moc"
