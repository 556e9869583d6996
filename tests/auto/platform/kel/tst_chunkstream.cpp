#include <QtTest>

#include <kel/chunkstream.h>

#include <QColor>

class tst_ChunkStream : public QObject
{
    Q_OBJECT
private slots:
    void byteForm();
    void roundTrip();
    void unknownAndRepeatedIds();
    void damaged_data();
    void damaged();
    void insideDataStream();
    void forgedRecordLength();
    void forgedListInPayload_data();
    void forgedListInPayload();
    void hostileVariantPayload_data();
    void hostileVariantPayload();
    void colourPayload_data();
    void colourPayload();
};

void tst_ChunkStream::byteForm()
{
    ChunkStream cs;
    cs.add(1, qint32(5)).add(300, QStringLiteral("A"));
    // Payloads are Qt data stream values (big-endian), ids and lengths LEB128.
    QCOMPARE(cs.data().toHex(), QByteArray::fromHex("82"
                                                    "01"
                                                    "04"
                                                    "00000005"
                                                    "ac02"
                                                    "06"
                                                    "00000002"
                                                    "0041")
                                    .toHex());
    QCOMPARE(ChunkStream().data(), QByteArray::fromHex("82"));
}

void tst_ChunkStream::roundTrip()
{
    ChunkStream w;
    w.add(1, QStringLiteral("name")).add(2, QVariant(2.5)).add(3, QStringList({"a", "b"}));
    ChunkStream r;
    QVERIFY(r.setSource(w.data()));
    QString name;
    QVariant value;
    QStringList list;
    QVERIFY(r.value(1, name));
    QVERIFY(r.value(2, value));
    QVERIFY(r.value(3, list));
    QCOMPARE(name, QStringLiteral("name"));
    QCOMPARE(value, QVariant(2.5));
    QCOMPARE(list, QStringList({"a", "b"}));
    QVERIFY(!r.contains(4));
    qint32 absent = 9;
    QVERIFY(!r.value(4, absent));
    QCOMPARE(absent, 9);
}

void tst_ChunkStream::unknownAndRepeatedIds()
{
    ChunkStream w;
    w.add(2, qint32(1)).add(77, QStringLiteral("unknown")).add(2, qint32(2)).add(2, qint32(3));
    ChunkStream r;
    QVERIFY(r.setSource(w.data()));
    QList<qint32> seen;
    while (r.read()) {
        if (r.id() != 2)
            continue;
        qint32 v = 0;
        QVERIFY(r.get(v));
        seen << v;
    }
    QCOMPARE(seen, QList<qint32>({1, 2, 3}));
    qint32 first = 0, last = 0;
    QVERIFY(r.value(2, first));
    QVERIFY(r.lastValue(2, last));
    QCOMPARE(first, 1);
    QCOMPARE(last, 3);
    r.rewind();
    QVERIFY(r.read());
    QCOMPARE(r.id(), 2u);
}

void tst_ChunkStream::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("readable");
    QTest::newRow("wrong leading byte") << QByteArray::fromHex("02"
                                                               "0104"
                                                               "00000005")
                                        << 0;
    QTest::newRow("short record") << QByteArray::fromHex("82"
                                                         "0104"
                                                         "00000005"
                                                         "0204"
                                                         "0000")
                                  << 1;
    QTest::newRow("forged length") << QByteArray::fromHex("82"
                                                          "01ffffffff0f"
                                                          "00")
                                   << 0;
    QTest::newRow("header cut") << QByteArray::fromHex("82"
                                                       "0104"
                                                       "00000005"
                                                       "81")
                                << 1;
    QTest::newRow("varint too long") << QByteArray::fromHex("82"
                                                            "ffffffffffffffffffff01"
                                                            "00")
                                     << 0;
}

void tst_ChunkStream::damaged()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, readable);
    ChunkStream r;
    QVERIFY(!r.setSource(bytes));
    QVERIFY(r.hasError());
    QCOMPARE(r.chunks().size(), readable);
}

void tst_ChunkStream::insideDataStream()
{
    ChunkStream w;
    w.add(1, qint32(42));
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << w << qint32(-1);
    }
    QDataStream in(bytes);
    ChunkStream r;
    qint32 after = 0;
    in >> r >> after;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(after, -1);
    qint32 v = 0;
    QVERIFY(r.value(1, v));
    QCOMPARE(v, 42);

    // A damaged record inside a stream marks the stream.
    QByteArray bad;
    {
        QDataStream out(&bad, QIODevice::WriteOnly);
        out << QByteArray::fromHex("820109");
    }
    QDataStream badIn(bad);
    badIn >> r;
    QCOMPARE(badIn.status(), QDataStream::ReadCorruptData);
}

void tst_ChunkStream::forgedRecordLength()
{
    // The enclosing byte array's length is forged: the read fails without
    // allocating for it.
    QDataStream in(QByteArray::fromHex("7ffffff0"
                                       "82"));
    ChunkStream r;
    in >> r;
    QVERIFY(in.status() != QDataStream::Ok);
    QVERIFY(r.chunks().isEmpty());
}

void tst_ChunkStream::forgedListInPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("kind");
    const QByteArray forged = QByteArray::fromHex("7fffffff") + QByteArray(8, '\0');
    QTest::newRow("string list") << forged << "list";
    // A variant holding a string list (type 11) with the same count.
    QTest::newRow("variant") << QByteArray::fromHex("0000000b00") + forged << "variant";
}

void tst_ChunkStream::forgedListInPayload()
{
    // Qt reserves room for a list's count before reading it; a forged count
    // must give an undecodable payload, not end the program, and leave the
    // caller's value as it was.
    QFETCH(QByteArray, payload);
    QFETCH(QString, kind);
    ChunkStream w;
    w.addRaw(1, payload);
    ChunkStream r;
    QVERIFY(r.setSource(w.data()));
    QVERIFY(r.read());
    if (kind == "list") {
        QStringList v{"kept"};
        QVERIFY(!r.get(v));
        QCOMPARE(v, QStringList{"kept"});
    } else {
        QVariant v = 1;
        QVERIFY(!r.get(v));
        QCOMPARE(v, QVariant(1));
    }
}

void tst_ChunkStream::hostileVariantPayload_data()
{
    // Variant payloads (stream version 12) that Qt's own reader would not
    // survive; each was found by the fuzz harnesses (tests/fuzz).
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("variant list with a forged count") << QByteArray::fromHex("0000000900"
                                                                             "7fffffff"
                                                                             "0000000000000000");
    // Qt makes a variant of any id and looks it up in its type table
    // without a bound (id 0x4000007f - 97 in this stream version).
    QTest::newRow("type id that no type has") << QByteArray::fromHex("4000007f00"
                                                                     "00000000000000000000");
    // Qt aborts the program: there is no GUI application here.
    QTest::newRow("pixmap outside a GUI application") << QByteArray::fromHex("0000004100"
                                                                             "00000001"
                                                                             "89504e470d0a1a0a");
    // Deep enough to exhaust the stack of Qt's recursive reader.
    QTest::newRow("variant lists nested 200000 deep") << QByteArray::fromHex("0000000900"
                                                                             "00000001")
                                                                 .repeated(200000)
                                                             + QByteArray::fromHex("0000000000ffffffff");
    // A colour of a kind Qt does not know (fuzz harness blockstate, in a
    // variant here).
    QTest::newRow("colour of no kind") << QByteArray::fromHex("0000004300"
                                                              "41ffff0000000000000000");
}

void tst_ChunkStream::hostileVariantPayload()
{
    QFETCH(QByteArray, payload);
    ChunkStream w;
    w.addRaw(1, payload);
    ChunkStream r;
    QVERIFY(r.setSource(w.data()));
    QVERIFY(r.read());
    QVariant v = 1;
    QVERIFY(!r.get(v));
    QCOMPARE(v, QVariant(1));
}

// Colours read from outside: Qt keeps any kind (spec) byte it reads, and a
// colour of no kind is undefined behaviour where it is used. The kinds
// 0 to 5 read; the rows of other kinds come from the fuzz harnesses
// blockmodel (e0) and blockstate (41).
void tst_ChunkStream::colourPayload_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("read");
    QTest::newRow("rgb") << QByteArray::fromHex("01ffff2020909040400000") << true;
    QTest::newRow("invalid") << QByteArray::fromHex("00ffff0000000000000000") << true;
    QTest::newRow("extended rgb") << QByteArray::fromHex("05ffff3c003c003c000000") << true;
    QTest::newRow("kind 41 (blockstate)") << QByteArray::fromHex("41ffff0000000000000000") << false;
    QTest::newRow("kind e0 (blockmodel)") << QByteArray::fromHex("e000e00000170400000017") << false;
    QTest::newRow("kind 6") << QByteArray::fromHex("06ffff0000000000000000") << false;
    QTest::newRow("cut") << QByteArray::fromHex("01ffff00") << false;
}

void tst_ChunkStream::colourPayload()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, read);
    QColor colour(Qt::red);
    QCOMPARE(ChunkStream::decode(payload, colour), read);
    if (!read)
        QCOMPARE(colour, QColor(Qt::red));
    else
        QCOMPARE(ChunkStream::encode(colour), payload);
}

QTEST_APPLESS_MAIN(tst_ChunkStream)
#include "tst_chunkstream.moc"
