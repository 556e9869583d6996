// The TQ frame on the packet stream: its bytes, the checks of received
// frames (strict mode and the wrap of the sequence), and two streams
// talking over a real TCP connection.

#include <shared/tqstreamtcp.h>

#include <common/netpeers.h>
#include <neb/nbethernet.h>
#include <neb/nbethutilbase.h>

#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// Writes the header by hand, apart from the stream's own packing: magic at byte 0, id at byte 2,
// sequence at byte 6, all little-endian, then the payload. frame(5, 1) gives d0 fe 05 00 00 00 01
// 00 00 00.
QByteArray frame(quint32 id, quint32 sequence, const QByteArray &payload = QByteArray(),
                 quint16 magic = 0xFED0)
{
    QByteArray f(10, '\0');
    auto *p = reinterpret_cast<uchar *>(f.data());
    qToLittleEndian(magic, p);
    qToLittleEndian(id, p + 2);
    qToLittleEndian(sequence, p + 6);
    return f + payload;
}

// The far end's packer, keeping the frames exactly as they arrive.
class Capture : public NBStreamPacker
{
public:
    // Takes the sender's key, so that both ends of a wire work with the same one.
    explicit Capture(const QByteArray &key) { setCryptKey(key); }
    void packetReceived(const NBByteArray &f) override { frames.add(f); }
    Inbox frames;
};

// Collects the payloads a stream hands out. The handler holds this, so an object must stay where
// it was built and not be copied.
struct Received
{
    explicit Received(TQStreamTCP *stream)
    {
        stream->connectEvent("packetReceivedTQ", [this](const NBByteArray &d) { payloads.add(d); });
    }
    Inbox payloads;
};

}  // namespace

class TestTQStreamTCP : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void frameBytes();
    void receivedFrames_data();
    void receivedFrames();
    void twoStreamsOverTcp();

private:
    // Holds the keys file for as long as the test object lives, since the environment names its
    // path.
    QTemporaryDir m_dir;
};

// Qt Test runs this before the other slots, so the phrase is in place before the first TQStreamTCP
// is built.
void TestTQStreamTCP::initTestCase()
{
    // The stream's pass phrase is a setting; the test brings its own.
    QVERIFY(m_dir.isValid());
    QFile keys(m_dir.filePath("keys.conf"));
    QVERIFY(keys.open(QIODevice::WriteOnly));
    keys.write("stream_phrase = test-stream-phrase\n");
    // Closing writes the buffered line out before the path is made known.
    keys.close();
    keys.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qputenv("TQL_KEYS_FILE", keys.fileName().toLocal8Bit());
}

void TestTQStreamTCP::frameBytes()
{
    TQStreamTCP stream;
    QCOMPARE(stream.className(), QString("TQStreamTCP"));
    QVERIFY(stream.inherits("NBStreamPacker"));
    // Shows that the phrase from the keys file reached the stream: the key must equal the one
    // derived from the same text.
    QCOMPARE(stream.cryptKey(), NBEthUtilBase::createCryptKey(QString("test-stream-phrase")));
    QCOMPARE(stream.streamId.load(), 0u);
    QCOMPARE(stream.sendCounter.load(), 0u);
    QVERIFY(!stream.strict.load());
    QVERIFY(!stream.error.load());

    Capture far(stream.cryptKey());
    PackerWire wire(&stream, &far);
    stream.streamId = 0x11223344;
    // The first frame carries sequence 1, not 0, and the counter then reads 1. After the magic
    // 0xFED0 come the id 0x11223344 and the sequence, low byte first, then the four zero bytes of
    // payload.
    QVERIFY(stream.send(QByteArray(4, '\0')));
    wire.pump();
    QCOMPARE(far.frames.count(), 1);
    QCOMPARE(far.frames.items().at(0).toHex(' '), QByteArray("d0 fe 44 33 22 11 01 00 00 00 00 00 00 00"));
    QCOMPARE(stream.sendCounter.load(), 1u);

    // An empty payload is not sent and does not count.
    QVERIFY(!stream.send(NBByteArray()));
    // The next frame must carry 2. Had the empty payload used up a number, a strict receiver would
    // see a gap and refuse what follows.
    QCOMPARE(stream.sendCounter.load(), 1u);
    QVERIFY(stream.send(QByteArray::fromHex("0f000000")));
    wire.pump();
    QCOMPARE(far.frames.items().at(1).toHex(' '), QByteArray("d0 fe 44 33 22 11 02 00 00 00 0f 00 00 00"));
}

// The first three columns set the stream's state, "frames" is fed to it in order, and the rest is
// what must come out and remain afterwards.
void TestTQStreamTCP::receivedFrames_data()
{
    QTest::addColumn<bool>("strict");
    QTest::addColumn<quint32>("streamId");
    QTest::addColumn<quint32>("lastSequence");
    QTest::addColumn<QByteArrayList>("frames");
    QTest::addColumn<QByteArrayList>("payloads");
    QTest::addColumn<bool>("error");
    QTest::addColumn<quint32>("lastSequenceAfter");
    QTest::addColumn<quint32>("lastReceivedId");

    // One byte short of a header: not even the id 5 is taken, so the last received id stays 0.
    QTest::newRow("9 bytes change nothing")
        << false << 0u << 0u << QByteArrayList{frame(5, 1).left(9)} << QByteArrayList{} << false << 0u << 0u;
    // A bare header is delivered as an empty payload, although send() refuses to send one.
    QTest::newRow("10 bytes: empty payload") << false << 0u << 0u << QByteArrayList{frame(5, 1)}
                                             << QByteArrayList{QByteArray()} << false << 1u << 5u;
    // The foreign magic is no error and leaves the sequence alone, but the id is noted before the
    // frame is dropped.
    QTest::newRow("discovery magic dropped, id kept")
        << false << 0u << 0u << QByteArrayList{frame(6, 1, "abcd", 0xFED1)} << QByteArrayList{} << false << 0u
        << 6u;
    // Without strict mode the last sequence just follows the latest frame, even backwards: 5, 9,
    // then 3.
    QTest::newRow("not strict: any order")
        << false << 0u << 0u << QByteArrayList{frame(1, 5, "a"), frame(2, 9, "b"), frame(3, 3, "c")}
        << QByteArrayList{"a", "b", "c"} << false << 3u << 3u;
    // After 41 comes 42; the second 42 is refused because 43 is due. A refusal leaves the last
    // sequence at 42, so 43 still fits, while the error flag stays set after that good frame.
    QTest::newRow("strict: repeat refused, next taken")
        << true << 7u << 41u << QByteArrayList{frame(7, 42, "x"), frame(7, 42, "y"), frame(7, 43, "z")}
        << QByteArrayList{"x", "z"} << true << 43u << 7u;
    // The refused frame's id 8 still shows as the last received id; only the sequence is held back
    // at 41.
    QTest::newRow("strict: other id refused")
        << true << 7u << 41u << QByteArrayList{frame(8, 42, "x")} << QByteArrayList{} << true << 41u << 8u;
    QTest::newRow("strict: gap refused")
        << true << 7u << 41u << QByteArrayList{frame(7, 44, "x")} << QByteArrayList{} << true << 41u << 7u;
    // The number after 0xFFFFFFFF is 0 in 32 bits, so this is a plain successor and no error.
    QTest::newRow("strict: wrap-around")
        << true << 7u << 0xFFFFFFFFu << QByteArrayList{frame(7, 0, "w"), frame(7, 1, "v")}
        << QByteArrayList{"w", "v"} << false << 1u << 7u;
}

void TestTQStreamTCP::receivedFrames()
{
    QFETCH(bool, strict);
    QFETCH(quint32, streamId);
    QFETCH(quint32, lastSequence);
    QFETCH(QByteArrayList, frames);
    QFETCH(QByteArrayList, payloads);
    QFETCH(bool, error);
    QFETCH(quint32, lastSequenceAfter);
    QFETCH(quint32, lastReceivedId);

    TQStreamTCP stream;
    Received received(&stream);
    // The state is set before the first frame, which goes straight into packetReceived() with no
    // wire between, so the results can be compared without waiting.
    stream.strict = strict;
    stream.streamId = streamId;
    stream.lastSequence = lastSequence;
    for (const QByteArray &f : frames)
        stream.packetReceived(f);
    QCOMPARE(received.payloads.items(), payloads);
    QCOMPARE(stream.error.load(), error);
    QCOMPARE(stream.lastSequence.load(), lastSequenceAfter);
    QCOMPARE(stream.lastReceivedId.load(), lastReceivedId);
}

void TestTQStreamTCP::twoStreamsOverTcp()
{
    LoopbackListener listener;
    NBEthernet socket(NBEthernet::TcpClient, listener.address());
    socket.setReopenEnabled(false);
    TQStreamTCP client(&socket);
    client.streamId = 0xC0FFEE;
    Received atClient(&client);
    QVERIFY(socket.connect(true));
    // The listener may accept a little after connect() returns; accepted(0) is asked for only once
    // the count is 1.
    QTRY_COMPARE_WITH_TIMEOUT(listener.acceptedCount(), 1, 5000);

    // The server's stream per client has no device: the session moves the bytes.
    NBEthernet *peer = listener.accepted(0);
    TQStreamTCP server;
    Received atServer(&server);
    // Both directions are hooked up before reading starts, so no bytes arrive without a handler.
    server.connectEvent("sendRequest", [peer](const NBByteArray &d) { peer->write(d); });
    peer->connectEvent("dataReceived", [&server](const NBByteArray &d) { server.received(d); });
    QVERIFY(peer->startThreadedRead());

    const QByteArray identification = QByteArray::fromHex("01000000") + "who am I";
    QVERIFY(client.send(identification));
    QTRY_COMPARE_WITH_TIMEOUT(atServer.payloads.items(), QByteArrayList{identification}, 5000);
    QCOMPARE(server.lastReceivedId.load(), 0xC0FFEEu);

    // Identified: the server goes strict on the client's id and answers.
    server.streamId = server.lastReceivedId.load();
    // The id is set before strict mode goes on; the other way round, a frame in between would be
    // held against the old id 0. The client's next sequence, 2, follows the 1 already received.
    server.strict = true;
    QVERIFY(client.send(QByteArray::fromHex("0f000000")));
    QVERIFY(server.send(QByteArray::fromHex("10000000") + "info"));
    QTRY_COMPARE_WITH_TIMEOUT(atServer.payloads.count(), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(atClient.payloads.items(),
                              QByteArrayList{QByteArray::fromHex("10000000") + "info"}, 5000);
    QVERIFY(!server.error.load());
    QCOMPARE(server.lastSequence.load(), 2u);
    // Locals go in reverse order, the client before its socket, so the socket is stopped while the
    // client still exists.
    socket.stopAndWait();
}

QTEST_GUILESS_MAIN(TestTQStreamTCP)
#include "tst_tqstreamtcp.moc"
