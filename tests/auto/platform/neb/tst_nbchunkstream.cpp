/*
 * Exercises NBChunkStream, a record of tagged values, against fixed bytes and against its own
 * output. Writing appends ChunkConst pairs of id and value with operator<<, and data() returns the
 * bytes. Reading is a loop in which read() steps to the next chunk and returns its id, and get()
 * then decodes that chunk's payload into a typed variable. A zero from read() ends the loop for a
 * finished record and for a damaged one alike, so hasError() has to be asked afterwards to tell
 * them apart. The tests need no event loop or device.
 */
#include <QtTest>

#include <neb/nbchunkstream.h>
#include <neb/nbvarint.h>

class tst_NBChunkStream : public QObject
{
    Q_OBJECT
private slots:
    void byteForm();
    void roundTrip();
    void unknownAndRepeatedIds();
    void emptyAndIdZero();
    void damaged_data();
    void damaged();
    void shortPayload();
    void nestedRecord();
};

void tst_NBChunkStream::byteForm()
{
    NBChunkStream cs;
    QVERIFY(cs.data().isEmpty());  // the marker comes with the first chunk
    const qint32 n = 5;
    const QString text = QStringLiteral("A");
    cs << NBChunkStream::ChunkConst(1, n) << NBChunkStream::ChunkConst(200, text);
    // After the marker 82, each chunk is a varint id, a varint payload length and the payload. 200
    // does not fit seven bits: its low seven give 48, plus the continuation bit c8, then 01. The
    // int is four little-endian bytes. The text payload is 6 long: a four-byte count of 1 and one
    // UTF-16 unit, 4100. Changing any of this makes stored records unreadable.
    QCOMPARE(QByteArray(cs.data()).toHex(), QByteArray::fromHex("82"
                                                                "01"
                                                                "04"
                                                                "05000000"
                                                                "c801"
                                                                "06"
                                                                "01000000"
                                                                "4100")
                                                .toHex());
}

void tst_NBChunkStream::roundTrip()
{
    const int i = -7;
    // Above the largest signed int, so a detour through a signed type that loses the value would
    // show.
    const unsigned u = 0xfffffff0u;
    const double d = 1.25;
    const bool b = true;
    const QString s = QString::fromUtf8("текст");
    const QStringList l{"a", "b"};
    // The explicit size 3 keeps the zero byte in the middle; without it the array would end after
    // the first byte.
    const QByteArray bytes("\x01\x00\x02", 3);
    const NBDateTime when = NBDateTime::fromQDateTime(QDateTime(QDate(2021, 5, 6), QTime(7, 8, 9, 10)));
    NBChunkStream w;
    w << NBChunkStream::ChunkConst(1, i) << NBChunkStream::ChunkConst(2, u) << NBChunkStream::ChunkConst(3, d)
      << NBChunkStream::ChunkConst(4, b) << NBChunkStream::ChunkConst(5, s) << NBChunkStream::ChunkConst(6, l)
      << NBChunkStream::ChunkConst(7, bytes) << NBChunkStream::ChunkConst(8, when);

    NBChunkStream r(w.data());
    int ri = 0;
    unsigned ru = 0;
    double rd = 0;
    bool rb = false;
    QString rs;
    QStringList rl;
    QByteArray rbytes;
    NBDateTime rwhen;
    QList<quint32> ids;
    // Zero ends the loop, which is why a usable chunk id starts at 1. Each get() must use the type
    // that was written under that id.
    while (quint32 id = r.read()) {
        ids << id;
        switch (id) {
        case 1:
            QVERIFY(r.get(ri));
            break;
        case 2:
            QVERIFY(r.get(ru));
            break;
        case 3:
            QVERIFY(r.get(rd));
            break;
        case 4:
            QVERIFY(r.get(rb));
            break;
        case 5:
            QVERIFY(r.get(rs));
            break;
        case 6:
            QVERIFY(r.get(rl));
            break;
        case 7:
            QVERIFY(r.get(rbytes));
            break;
        case 8:
            QVERIFY(r.get(rwhen));
            break;
        }
    }
    QVERIFY(!r.hasError());
    QVERIFY(r.atEnd());
    // The ids come back in the order written. This also proves that each case above ran, so no
    // comparison below looks at an untouched default.
    QCOMPARE(ids, QList<quint32>({1, 2, 3, 4, 5, 6, 7, 8}));
    QCOMPARE(ri, i);
    QCOMPARE(ru, u);
    QCOMPARE(rd, d);
    QCOMPARE(rb, b);
    QCOMPARE(rs, s);
    QCOMPARE(rl, l);
    QCOMPARE(rbytes, bytes);
    QVERIFY(rwhen == when);
}

// A record may hold ids its reader does not know, and may hold the same id twice. Neither is an
// error.
void tst_NBChunkStream::unknownAndRepeatedIds()
{
    const qint32 first = 1, second = 2;
    const QString future = QStringLiteral("newer field");
    NBChunkStream w;
    w << NBChunkStream::ChunkConst(3, first) << NBChunkStream::ChunkConst(99, future)
      << NBChunkStream::ChunkConst(3, second);
    NBChunkStream r(w.data());
    QList<qint32> seen;
    while (quint32 id = r.read()) {
        // Skipping needs no get(): the next read() moves past the payload by its stored length,
        // whether or not it was decoded.
        if (id != 3)
            continue;  // unknown to this reader
        qint32 v = 0;
        QVERIFY(r.get(v));
        seen << v;
    }
    QVERIFY(!r.hasError());
    // Both chunks with id 3 are delivered in written order; the stream neither merges them nor
    // keeps just the last.
    QCOMPARE(seen, QList<qint32>({1, 2}));
}

void tst_NBChunkStream::emptyAndIdZero()
{
    // No bytes at all is a valid empty record, matching a writer that got no chunk and so never
    // wrote the marker.
    NBChunkStream empty{QByteArray()};
    QCOMPARE(empty.read(), 0u);
    QVERIFY(!empty.hasError());
    NBChunkStream markerOnly(QByteArray::fromHex("82"));
    QCOMPARE(markerOnly.read(), 0u);
    QVERIFY(!markerOnly.hasError());
    // A chunk with id 0 is passed over like an unknown one.
    NBChunkStream zero(QByteArray::fromHex("82"
                                           "0001ff"
                                           "0101"
                                           "07"));
    // The bytes 00 01 ff are id 0, length 1, payload ff. Returning that id would look like the end
    // of the record, so read() goes on to the next chunk and returns 1.
    QCOMPARE(zero.read(), 1u);
    QCOMPARE(zero.payload(), QByteArray::fromHex("07"));
    QCOMPARE(zero.read(), 0u);
    QVERIFY(!zero.hasError());
}

// The readable column is the number of whole chunks delivered before the damage is met.
void tst_NBChunkStream::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("readable");
    QTest::newRow("wrong leading byte") << QByteArray::fromHex("81"
                                                               "0101"
                                                               "07")
                                        << 0;
    // The second chunk announces 5 bytes and only 2 follow. The first chunk is intact and still
    // counts.
    QTest::newRow("length past end") << QByteArray::fromHex("82"
                                                            "0101"
                                                            "07"
                                                            "0205"
                                                            "0102")
                                     << 1;
    // The length decodes to 0xffffffff with a single byte left, so it must be checked against the
    // remaining bytes without overflowing.
    QTest::newRow("forged length") << QByteArray::fromHex("82"
                                                          "01ffffffff0f"
                                                          "00")
                                   << 0;
    // 80 has the continuation bit set, but no byte follows to finish the id.
    QTest::newRow("id cut") << QByteArray::fromHex("82"
                                                   "0101"
                                                   "07"
                                                   "80")
                            << 1;
    QTest::newRow("length missing") << QByteArray::fromHex("82"
                                                           "0101"
                                                           "07"
                                                           "02")
                                    << 1;
    // The fifth byte supplies bits from 28 up: 0x10 shifted by 28 is 2^32, one more than a 32-bit
    // id can hold. Cutting it to 32 bits would give 0 and hide the damage.
    QTest::newRow("id over 32 bits") << QByteArray::fromHex("82"
                                                            "8080808010"
                                                            "00")
                                     << 0;
}

void tst_NBChunkStream::damaged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, readable);
    NBChunkStream r(bytes);
    int n = 0;
    while (r.read())
        ++n;
    QCOMPARE(n, readable);
    QVERIFY(r.hasError());
    // The failure is final: a further read() still returns 0 and does not resume in the middle of
    // the bad data.
    QCOMPARE(r.read(), 0u);
}

void tst_NBChunkStream::shortPayload()
{
    // A payload shorter than its value: the number keeps the bytes present,
    // text reads empty, and the next chunk is still read.
    NBChunkStream r(QByteArray::fromHex("82"
                                        "0102"
                                        "0501"
                                        "0203"
                                        "050000"
                                        "0301"
                                        "01"));
    QCOMPARE(r.read(), 1u);
    qint32 n = -1;
    QVERIFY(!r.get(n));
    // The payload 05 01 fills the low two bytes, and the missing high ones read as zero. The -1
    // set before shows that no old bits survive.
    QCOMPARE(n, 0x0105);
    QCOMPARE(r.read(), 2u);
    QString s = "stale";
    // The payload has 3 bytes, fewer than the four-byte count a text starts with. The old value is
    // cleared, not left standing.
    QVERIFY(!r.get(s));
    QVERIFY(s.isEmpty());
    QCOMPARE(r.read(), 3u);
    bool b = false;
    QVERIFY(r.get(b));
    QVERIFY(b);
    // A failed get() concerns one value only. It does not mark the stream as damaged, so callers
    // must check the result of get() itself.
    QVERIFY(!r.hasError());
}

void tst_NBChunkStream::nestedRecord()
{
    // A record inside a binary stream is a byte block: uint32 length, record.
    const QString name = QStringLiteral("inner");
    NBChunkStream inner;
    inner << NBChunkStream::ChunkConst(1, name);
    const QByteArray innerBytes = inner.data();
    NBChunkStream outer;
    outer << NBChunkStream::ChunkConst(5, innerBytes);
    NBBinaryStream<> s;
    s << QByteArray(outer.data());
    // Bytes 0 to 3 are the block length, so the record's marker is at index 4.
    QCOMPARE(quint8(s.data().at(4)), quint8(0x82));

    NBBinaryStream<> in(s.data());
    QByteArray record;
    in >> record;
    NBChunkStream r(record);
    QCOMPARE(r.read(), 5u);
    QByteArray got;
    QVERIFY(r.get(got));
    // The payload of chunk 5 is a complete record with its own marker, so it is read by a separate
    // stream with its own ids.
    NBChunkStream ri(got);
    QCOMPARE(ri.read(), 1u);
    QString gotName;
    QVERIFY(ri.get(gotName));
    QCOMPARE(gotName, name);
}

// Runs without an application object, which these tests can do without.
QTEST_APPLESS_MAIN(tst_NBChunkStream)
#include "tst_nbchunkstream.moc"
