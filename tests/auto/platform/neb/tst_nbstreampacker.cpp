// The stream packer: frames cross a real TCP connection whole and in
// order, and whatever was not sent by the peer of this very session is
// refused: another key, a replayed or altered frame, a frame recorded on
// another connection, an impossible length.

#include <common/netpeers.h>
#include <neb/nbbytebudget.h>
#include <neb/nbcrypt.h>
#include <neb/nbethernet.h>
#include <neb/nbstreampacker.h>

#include <QtEndian>
#include <QtTest>

namespace {

const QByteArray kKey = QByteArray(32, '\x5a');
const QByteArray kOtherKey = QByteArray(32, '\x33');

// A packer that keeps its frames and errors.
class Endpoint : public NBStreamPacker
{
public:
    explicit Endpoint(const QByteArray &key, NBIODevice *device = nullptr)
        : NBStreamPacker(device)
    {
        setCryptKey(key);
        connectEvent("streamError", [this](const NBString &m) { errors.add(m.toUtf8()); });
    }
    void packetReceived(const NBByteArray &frame) override
    {
        frames.add(frame);
        if (onFrame)
            onFrame(frame);
    }
    Inbox frames;
    Inbox errors;
    // Runs on the reading thread for every frame, as an owner's handler does.
    std::function<void(const QByteArray &)> onFrame;
};

// Everything a packer writes, one buffer per delivery.
QByteArray drain(Inbox &box)
{
    const QByteArray all = box.joined();
    box.clear();
    return all;
}

}  // namespace

class TestNBStreamPacker : public QObject
{
    Q_OBJECT

private slots:
    void overTcp();
    void wrongKeyOverTcp();
    void sentBeforeTheAcceptedSocketReads();
    void framesWaitForTheHandshake();
    void tampering_data();
    void tampering();
    void frameFromAnotherConnection();
    void oversizedLengthPrefix();
    void inputFrameLimit();
    void sharedInputBudget();
    void clearStartsOver();
    void sendLimits();
    void gatheredSend_data();
    void gatheredSend();
    void writerTakesTheBytes();
    void keySwitch_data();
    void keySwitch();
    void keySwitchRefused();
};

void TestNBStreamPacker::overTcp()
{
    LoopbackListener server;
    NBEthernet client(NBEthernet::TcpClient, server.address());
    client.setReopenEnabled(false);
    Endpoint clientEnd(kKey, &client);
    QVERIFY(client.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 5000);

    // The server side as the automation server runs it: no device bound, the
    // owner moves the bytes.
    NBEthernet *peer = server.accepted(0);
    Endpoint serverEnd(kKey);
    serverEnd.connectEvent("sendRequest", [peer](const NBByteArray &d) { peer->write(d); });
    peer->connectEvent("dataReceived", [&](const NBByteArray &d) { serverEnd.received(d); });
    QVERIFY(peer->startThreadedRead());

    QByteArray big(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i ^ (i >> 8));
    const QList<QByteArray> sent = {"first", big, QByteArray(1, '\0'), "last"};
    for (const QByteArray &f : sent)
        QVERIFY(clientEnd.send(f));
    QTRY_COMPARE_WITH_TIMEOUT(serverEnd.frames.count(), sent.size(), 10000);
    QCOMPARE(serverEnd.frames.items(), sent);
    QVERIFY(serverEnd.isEstablished());

    QVERIFY(serverEnd.send("answer"));
    QTRY_COMPARE_WITH_TIMEOUT(clientEnd.frames.items(), QList<QByteArray>{"answer"}, 5000);
    QCOMPARE(clientEnd.errors.count(), 0);
    QCOMPARE(serverEnd.errors.count(), 0);

    // What travelled is no plain text.
    Inbox raw;
    peer->connectEvent("dataReceived", [&](const NBByteArray &d) { raw.add(d); });
    QVERIFY(clientEnd.send("secret words"));
    QTRY_VERIFY_WITH_TIMEOUT(serverEnd.frames.count() == sent.size() + 1, 5000);
    QVERIFY(!raw.joined().contains("secret"));
    QCOMPARE(raw.joined().size(), 12 + NBStreamPacker::FrameOverhead);
    client.stopAndWait();
}

void TestNBStreamPacker::wrongKeyOverTcp()
{
    LoopbackListener server;
    NBEthernet client(NBEthernet::TcpClient, server.address());
    client.setReopenEnabled(false);
    Endpoint clientEnd(kOtherKey, &client);
    QVERIFY(client.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 5000);
    NBEthernet *peer = server.accepted(0);
    Endpoint serverEnd(kKey, peer);
    QVERIFY(peer->startThreadedRead());
    QVERIFY(clientEnd.send("hello?"));

    // The server refuses the client's hello, says nothing back, and gets
    // no frame; the client's frame waits for an answer that never comes.
    QTRY_COMPARE_WITH_TIMEOUT(serverEnd.errors.count(), 1, 5000);
    QVERIFY(serverEnd.errors.joined().contains("another key"));
    QVERIFY(serverEnd.hasFailed());
    QCOMPARE(serverEnd.frames.count(), 0);
    QCOMPARE(clientEnd.frames.count(), 0);
    QVERIFY(!clientEnd.isEstablished());
    client.stopAndWait();
}

void TestNBStreamPacker::sentBeforeTheAcceptedSocketReads()
{
    // A packer bound to an accepted socket that sends before the socket's
    // read thread has run: the thread's first pass announces "connected"
    // for a connection the session already speaks on (its hello out), so
    // the session goes on and no second hello reaches the peer.
    LoopbackListener server;
    NBEthernet client(NBEthernet::TcpClient, server.address());
    client.setReopenEnabled(false);
    Endpoint clientEnd(kKey, &client);
    QVERIFY(client.connect(true));
    QTRY_COMPARE_WITH_TIMEOUT(server.acceptedCount(), 1, 5000);
    NBEthernet *peer = server.accepted(0);
    Endpoint serverEnd(kKey, peer);
    QVERIFY(serverEnd.send("early"));
    QVERIFY(peer->startThreadedRead());
    QTRY_COMPARE_WITH_TIMEOUT(clientEnd.frames.items(), QList<QByteArray>{"early"}, 5000);
    QVERIFY(clientEnd.send("reply"));
    QTRY_COMPARE_WITH_TIMEOUT(serverEnd.frames.items(), QList<QByteArray>{"reply"}, 5000);
    QVERIFY(serverEnd.send("later"));
    QTRY_COMPARE_WITH_TIMEOUT(clientEnd.frames.count(), 2, 5000);
    QCOMPARE(clientEnd.errors.items(), QList<QByteArray>{});
    QCOMPARE(serverEnd.errors.items(), QList<QByteArray>{});
    client.stopAndWait();
}

void TestNBStreamPacker::framesWaitForTheHandshake()
{
    Endpoint a(kKey), b(kKey);
    PackerWire wire(&a, &b);
    QVERIFY(a.send("one"));
    QVERIFY(a.send("two"));
    // Only a's hello is out: the frames need b's random value first.
    QCOMPARE(wire.aToB.count(), 1);
    QCOMPARE(wire.aToB.items().at(0).size(), NBStreamPacker::HelloSize);
    wire.pump();
    QCOMPARE(b.frames.items(), (QList<QByteArray>{"one", "two"}));
    QVERIFY(a.isEstablished());
    QVERIFY(b.isEstablished());
    QVERIFY(b.send("three"));
    wire.pump();
    QCOMPARE(a.frames.items(), QList<QByteArray>{"three"});

    // Byte by byte is the same as all at once.
    QVERIFY(a.send("split"));
    const QByteArray bytes = wire.aToB.items().at(0);
    wire.aToB.clear();
    for (char c : bytes)
        b.received(QByteArray(1, c));
    QCOMPARE(b.frames.items().last(), QByteArray("split"));
}

void TestNBStreamPacker::tampering_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::newRow("flipped ciphertext byte") << "flip"
                                             << "does not authenticate";
    QTest::newRow("flipped tag byte") << "flipTag"
                                      << "does not authenticate";
    QTest::newRow("flipped length") << "length"
                                    << "";
    QTest::newRow("replayed frame") << "replay"
                                    << "replayed";
    QTest::newRow("frames swapped") << "swap"
                                    << "replayed or reordered";
    QTest::newRow("frame dropped") << "drop"
                                   << "reordered";
}

void TestNBStreamPacker::tampering()
{
    QFETCH(QString, change);
    QFETCH(QString, error);
    Endpoint a(kKey), b(kKey);
    PackerWire wire(&a, &b);
    QVERIFY(a.send("setup"));
    wire.pump();
    QCOMPARE(b.frames.count(), 1);

    QVERIFY(a.send("payload one"));
    QVERIFY(a.send("payload two"));
    QList<QByteArray> frames = wire.aToB.items();
    wire.aToB.clear();
    QCOMPARE(frames.size(), 2);
    QByteArray &f = frames[0];
    if (change == "flip")
        f[12 + 3] = char(f.at(12 + 3) ^ 0x01);
    else if (change == "flipTag")
        f[f.size() - 1] = char(f.at(f.size() - 1) ^ 0x80);
    else if (change == "length")
        f[0] = char(f.at(0) + 1);
    else if (change == "replay")
        frames.insert(1, frames.at(0));
    else if (change == "swap")
        frames.swapItemsAt(0, 1);
    else if (change == "drop")
        frames.removeFirst();
    for (const QByteArray &bytes : qAsConst(frames))
        b.received(bytes);

    const QList<QByteArray> got = b.frames.items();
    if (change == "replay") {
        // The first copy is the real frame; the replay and what follows are refused.
        QCOMPARE(got, (QList<QByteArray>{"setup", "payload one"}));
    } else if (change == "length") {
        // A longer length takes bytes of the next frame: the tag fails once
        // the frame is complete, or it waits; nothing false comes out.
        QCOMPARE(got, QList<QByteArray>{"setup"});
    } else {
        QCOMPARE(got, QList<QByteArray>{"setup"});
    }
    if (!error.isEmpty()) {
        QCOMPARE(b.errors.count(), 1);
        QVERIFY2(b.errors.joined().contains(error.toUtf8()), b.errors.joined().constData());
        QVERIFY(b.hasFailed());
        // After a refusal the session takes nothing more, even good frames.
        QVERIFY(a.send("after"));
        wire.pump();
        QCOMPARE(b.frames.items(), got);
    }
}

void TestNBStreamPacker::frameFromAnotherConnection()
{
    // A frame recorded on one connection ...
    Endpoint a1(kKey), b1(kKey);
    PackerWire wire1(&a1, &b1);
    QVERIFY(a1.send("identify as admin"));
    const QList<QByteArray> recorded = wire1.pump();
    QCOMPARE(b1.frames.items(), QList<QByteArray>{"identify as admin"});
    QCOMPARE(recorded.size(), 2);  // hello, frame

    // ... replayed whole (hello and frame) into a new connection: the new
    // server end answers with its own random value, so the old frame's key
    // is not this session's.
    Endpoint b2(kKey);
    for (const QByteArray &bytes : recorded)
        b2.received(bytes);
    QCOMPARE(b2.frames.count(), 0);
    QCOMPARE(b2.errors.count(), 1);
    QVERIFY(b2.errors.joined().contains("does not authenticate"));

    // ... and after a genuine handshake on the new connection.
    Endpoint a3(kKey), b3(kKey);
    PackerWire wire3(&a3, &b3);
    QVERIFY(a3.send("fresh"));
    wire3.pump();
    b3.received(recorded.at(1));
    QCOMPARE(b3.frames.items(), QList<QByteArray>{"fresh"});
    QCOMPARE(b3.errors.count(), 1);
}

void TestNBStreamPacker::oversizedLengthPrefix()
{
    Endpoint a(kKey), b(kKey);
    b.setMaximumFrameSize(1000);
    PackerWire wire(&a, &b);
    QVERIFY(a.send(QByteArray(1000, 'k')));  // exactly the maximum passes
    wire.pump();
    QCOMPARE(b.frames.count(), 1);

    // A prefix claiming 4 GiB: refused on the 12 header bytes, before any
    // of the claimed size is kept or allocated.
    QByteArray header(12, '\0');
    qToLittleEndian(quint32(0xFFFFFFF0), reinterpret_cast<uchar *>(header.data()));
    qToLittleEndian(quint64(1), reinterpret_cast<uchar *>(header.data()) + 4);
    b.received(header);
    QCOMPARE(b.errors.count(), 1);
    QVERIFY(b.errors.joined().contains("exceeds the maximum of 1000"));
    QCOMPARE(b.frames.count(), 1);

    // One byte over the maximum is refused as well.
    Endpoint c(kKey), d(kKey);
    d.setMaximumFrameSize(1000);
    PackerWire wire2(&c, &d);
    QVERIFY(c.send("hi"));
    wire2.pump();
    QVERIFY(c.send(QByteArray(1001, 'k')));
    wire2.pump();
    QCOMPARE(d.frames.items(), QList<QByteArray>{"hi"});
    QVERIFY(d.errors.joined().contains("1001 bytes exceeds"));

    // The sender refuses what no receiver would take.
    c.setMaximumFrameSize(10);
    QVERIFY(!c.send(QByteArray(11, 'x')));
}

void TestNBStreamPacker::inputFrameLimit()
{
    // Received frames held to a tighter bound than those sent, and lifted.
    Endpoint a(kKey), b(kKey);
    b.setInputFrameLimit(100);
    PackerWire wire(&a, &b);
    QVERIFY(b.send(QByteArray(5000, 's')));  // b itself still sends large frames
    QVERIFY(a.send(QByteArray(100, 'k')));
    wire.pump();
    QCOMPARE(a.frames.count(), 1);
    QCOMPARE(b.frames.count(), 1);
    b.setInputFrameLimit(0);
    QVERIFY(a.send(QByteArray(5000, 'k')));
    wire.pump();
    QCOMPARE(b.frames.count(), 2);
    b.setInputFrameLimit(100);
    QVERIFY(a.send(QByteArray(101, 'k')));
    wire.pump();
    QCOMPARE(b.frames.count(), 2);
    QVERIFY(b.errors.joined().contains("101 bytes exceeds the maximum of 100"));
}

void TestNBStreamPacker::sharedInputBudget()
{
    // Two receivers share 1000 bytes for frames not yet complete.
    NBByteBudget budget(1000);
    Endpoint a(kKey), b(kKey), c(kKey), d(kKey);
    b.setInputBudget(&budget);
    d.setInputBudget(&budget);
    QList<QByteArray> toB, toD;
    a.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &x) { toB << x; });
    c.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &x) { toD << x; });
    b.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &x) { a.received(x); });
    d.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &x) { c.received(x); });
    // The sessions stand first (hellos and a small frame each way).
    const auto deliver = [](QList<QByteArray> &wire, NBStreamPacker &to) {
        while (!wire.isEmpty())
            to.received(wire.takeFirst());
    };
    QVERIFY(a.send("x"));
    QVERIFY(c.send("x"));
    for (int i = 0; i < 3; ++i) {
        deliver(toB, b);
        deliver(toD, d);
    }
    QCOMPARE(b.frames.count(), 1);
    QCOMPARE(d.frames.count(), 1);
    QCOMPARE(budget.used(), 0);
    QVERIFY(a.send(QByteArray(700, 'a')));
    QVERIFY(c.send(QByteArray(700, 'c')));
    // Of each frame all but its last bytes.
    const auto hand = [](QList<QByteArray> &wire, NBStreamPacker &to, int keep) {
        QByteArray all;
        for (const QByteArray &x : wire)
            all += x;
        wire.clear();
        to.received(all.left(all.size() - keep));
        return all.right(keep);
    };
    const QByteArray restB = hand(toB, b, 10);
    QVERIFY(budget.used() > 600);
    const QByteArray restD = hand(toD, d, 10);
    // The second would pass the bound: its connection is refused, the first goes on.
    QVERIFY(d.errors.joined().contains("at its bound of 1000 bytes"));
    QVERIFY(budget.used() <= 1000);
    b.received(restB);
    QCOMPARE(b.frames.items(), (QList<QByteArray>{"x", QByteArray(700, 'a')}));
    QCOMPARE(budget.used(), 0);
    QCOMPARE(d.frames.count(), 1);
    Q_UNUSED(restD)
}

void TestNBStreamPacker::clearStartsOver()
{
    Endpoint a(kKey), b(kKey);
    PackerWire wire(&a, &b);
    b.received("GET / HTTP/1.0\r\n");  // not a packer at all
    QCOMPARE(b.errors.count(), 1);
    QVERIFY(b.errors.joined().contains("does not speak"));

    b.clear();
    QVERIFY(!b.hasFailed());
    QVERIFY(a.send("again"));
    wire.pump();
    QCOMPARE(b.frames.items(), QList<QByteArray>{"again"});

    // Our own hello sent back to us is refused (both directions would share a key).
    Endpoint c(kKey);
    Inbox out;
    c.connectEvent("sendRequest", [&](const NBByteArray &d) { out.add(d); });
    QVERIFY(c.send("x"));
    c.received(out.items().at(0));
    QVERIFY(c.errors.joined().contains("reflected"));
}

void TestNBStreamPacker::sendLimits()
{
    Endpoint a(kKey);
    QVERIFY(!a.send(NBByteArray()));
    NBStreamPacker noKey;
    QVERIFY(!noKey.send("x"));
    // 32-byte keys are used as they are; others are hashed to 32 bytes.
    a.setCryptKey("short phrase");
    QCOMPARE(a.cryptKey(), NBCrypt::cipherKey("short phrase"));
    QCOMPARE(a.cryptKey().size(), 32);
}

void TestNBStreamPacker::gatheredSend_data()
{
    QTest::addColumn<QList<int>>("sizes");  // 0: empty; -1: over the maximum
    QTest::addColumn<bool>("established");
    QTest::addColumn<bool>("allSent");
    QTest::addColumn<int>("writes");  // writes of the batch, at most

    QTest::newRow("small batch, one write") << QList<int>{1, 2, 300, 16} << true << true << 1;
    QTest::newRow("before the handshake: held, then sent") << QList<int>{5, 6, 7} << false << true << 0;
    QTest::newRow("empty and oversized frames skipped") << QList<int>{3, 0, 4, -1, 5} << true << false << 1;
    QTest::newRow("large batch: several bounded writes")
        << QList<int>{100000, 100000, 100000, 100000, 100000, 100000} << true << true << 6;
}

void TestNBStreamPacker::gatheredSend()
{
    QFETCH(QList<int>, sizes);
    QFETCH(bool, established);
    QFETCH(bool, allSent);
    QFETCH(int, writes);

    Endpoint a(kKey), b(kKey);
    a.setMaximumFrameSize(200000);
    PackerWire wire(&a, &b);
    if (established) {
        QVERIFY(a.send("first"));
        wire.pump();
        QCOMPARE(b.frames.items(), QList<QByteArray>{"first"});
        b.frames.clear();
    }
    QVector<NBByteArray> batch;
    QList<QByteArray> expected;
    for (int i = 0; i < sizes.size(); ++i) {
        const int size = sizes.at(i) < 0 ? 200001 : sizes.at(i);
        const QByteArray frame(size, char('a' + i));
        batch << frame;
        if (sizes.at(i) > 0)
            expected << frame;
    }
    QCOMPARE(a.sendAll(batch), allSent);

    const QList<QByteArray> chunks = established ? wire.aToB.items() : QList<QByteArray>();
    QVERIFY(chunks.size() <= writes);
    // On the stream the frames lie as send() of each would put them: each
    // its own length prefix, counter and tag, back to back.
    if (established) {
        const QByteArray bytes = chunks.isEmpty() ? QByteArray() : [&] {
            QByteArray all;
            for (const QByteArray &c : chunks)
                all += c;
            return all;
        }();
        int pos = 0;
        for (const QByteArray &frame : expected) {
            QVERIFY(pos + 4 <= bytes.size());
            QCOMPARE(int(qFromLittleEndian<quint32>(bytes.constData() + pos)), frame.size());
            pos += frame.size() + NBStreamPacker::FrameOverhead;
        }
        QCOMPARE(pos, bytes.size());
    }
    wire.pump();
    QCOMPARE(b.frames.items(), expected);
    QCOMPARE(b.errors.count(), 0);
    // The counters go on: a single frame after the batch still authenticates.
    QVERIFY(a.send("after"));
    wire.pump();
    QCOMPARE(b.frames.items().last(), QByteArray("after"));
}

void TestNBStreamPacker::writerTakesTheBytes()
{
    Endpoint a(kKey), b(kKey);
    Inbox events;
    a.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &d) { events.add(d); });
    QList<QByteArray> written;
    a.setWriter([&](const QByteArray &bytes) {
        written << bytes;
        return true;
    });
    b.connectEvent(QStringLiteral("sendRequest"), [&](const NBByteArray &d) { a.received(d); });
    // Delivers what the writer took (it may take more while it is delivered:
    // the handshake's answer releases the waiting frame).
    int delivered = 0;
    const auto deliver = [&] {
        while (delivered < written.size()) {
            const QByteArray chunk = written.at(delivered++);  // the list may grow meanwhile
            b.received(chunk);
        }
    };
    QVERIFY(a.send("one"));
    deliver();
    QVERIFY(a.sendAll({NBByteArray("two"), NBByteArray("three")}));
    deliver();
    QCOMPARE(b.frames.items(), (QList<QByteArray>{"one", "two", "three"}));
    QCOMPARE(events.count(), 0);  // no event raised while the writer is set

    // A writer that fails fails the send.
    a.setWriter([](const QByteArray &) { return false; });
    QVERIFY(!a.send("lost"));
    a.setWriter(nullptr);
    QVERIFY(a.send("event again"));
    QCOMPARE(events.count(), 1);
}

// An identity exchange as the server and its clients run it: the client
// asks, the server answers and switches, the client switches when it
// handles the answer, which comes in the same read as the server's marker
// and the frames after it.
void TestNBStreamPacker::keySwitch_data()
{
    QTest::addColumn<QByteArray>("clientSecret");   // empty: the client does not switch
    QTest::addColumn<QByteArray>("expectedError");  // of the client; empty: none
    const QByteArray secret(32, '\x42');
    QTest::newRow("both ends switch") << secret << QByteArray();
    QTest::newRow("another secret") << QByteArray(32, '\x43') << QByteArray("does not authenticate");
    QTest::newRow("the client never arms") << QByteArray() << QByteArray("switched keys unasked");
}

void TestNBStreamPacker::keySwitch()
{
    QFETCH(QByteArray, clientSecret);
    QFETCH(QByteArray, expectedError);
    const QByteArray secret(32, '\x42');
    Endpoint client(kKey), server(kKey);
    PackerWire wire(&client, &server);
    QVERIFY(client.send("hello"));
    wire.pump();
    QByteArray clientOwn, clientPeer, serverOwn, serverPeer;
    QVERIFY(client.sessionRandoms(&clientOwn, &clientPeer));
    QVERIFY(server.sessionRandoms(&serverOwn, &serverPeer));
    QCOMPARE(clientOwn, serverPeer);
    QCOMPARE(clientPeer, serverOwn);
    QCOMPARE(clientOwn.size(), 32);

    server.onFrame = [&](const QByteArray &frame) {
        if (frame != "ask")
            return;
        QVERIFY(server.send("proof"));
        QVERIFY(server.switchKeys(secret));
        QVERIFY(server.send("after the server's switch"));
    };
    client.onFrame = [&](const QByteArray &frame) {
        if (frame == "proof" && !clientSecret.isEmpty()) {
            QVERIFY(client.send("before the client's switch"));
            QVERIFY(client.switchKeys(clientSecret));
            QVERIFY(client.send("after the client's switch"));
        }
    };
    QVERIFY(client.send("ask"));
    server.received(drain(wire.aToB));
    QVERIFY(server.keysSwitched());
    // The answer, the marker and what follows it in one read.
    client.received(drain(wire.bToA));
    if (!expectedError.isEmpty()) {
        QVERIFY2(client.errors.joined().contains(expectedError), client.errors.joined().constData());
        QVERIFY(!client.frames.items().contains("after the server's switch"));
        return;
    }
    QCOMPARE(client.errors.count(), 0);
    QCOMPARE(client.frames.items(), (QList<QByteArray>{"proof", "after the server's switch"}));
    server.received(drain(wire.aToB));
    QCOMPARE(server.errors.count(), 0);
    QCOMPARE(server.frames.items(),
             (QList<QByteArray>{"hello", "ask", "before the client's switch", "after the client's switch"}));
    // Frames of every size and the gathered send go on under the new keys.
    QVERIFY(server.sendAll({NBByteArray(QByteArray(4000, 'w')), NBByteArray("small")}));
    QVERIFY(client.send(QByteArray(700, 'c')));
    wire.pump();
    QCOMPARE(client.frames.items().mid(2), (QList<QByteArray>{QByteArray(4000, 'w'), "small"}));
    QCOMPARE(server.frames.items().last(), QByteArray(700, 'c'));

    // An end that knows the shared key alone (the built-in pass phrase)
    // and replays the whole conversation reads nothing after the switch.
    QCOMPARE(client.errors.count() + server.errors.count(), 0);
}

void TestNBStreamPacker::keySwitchRefused()
{
    const QByteArray secret(32, '\x42');
    Endpoint a(kKey), b(kKey);
    // No session yet, or a secret too short to count.
    QVERIFY(!a.switchKeys(secret));
    PackerWire wire(&a, &b);
    QVERIFY(a.send("x"));
    wire.pump();
    QVERIFY(!a.switchKeys(QByteArray(16, 's')));
    QVERIFY(!a.keysSwitched());
    // Both ends may switch on their own, each arming the other's marker;
    // once per session.
    QVERIFY(b.switchKeys(secret));
    QVERIFY(a.switchKeys(secret));
    QVERIFY(!a.switchKeys(secret));
    QVERIFY(a.send("after"));
    QVERIFY(b.send("after too"));
    wire.pump();
    QCOMPARE(b.errors.count(), 0);
    QCOMPARE(a.errors.count(), 0);
    QCOMPARE(b.frames.items().last(), QByteArray("after"));
    QCOMPARE(a.frames.items().last(), QByteArray("after too"));
    // A new session starts unswitched.
    a.clear();
    QVERIFY(!a.keysSwitched());
}

QTEST_GUILESS_MAIN(TestNBStreamPacker)
#include "tst_nbstreampacker.moc"
