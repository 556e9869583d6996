/*
 * Sends graphics items through a QDataStream and checks what comes back. A small helper writes the
 * bytes, either from real items or put together by hand, and each test reads them with the same
 * stream version. A single item goes through the stream operators, while lists go through
 * DecorStream::writeList() and readList(). The list tests separate two outcomes: an unknown kind
 * ends the list but leaves the stream in order, whereas damage sets the stream's error status and
 * yields no items. Items that were read belong to the test, which deletes them.
 */
#include <QtTest>

#include <common/blockfixture.h>
#include <common/messagecapture.h>
#include <kel/chunkstream.h>
#include <kel/decorstream.h>

#include <memory>

// The stream form of decorations: each kind comes back as it went, lists
// end at an unknown kind, damage is refused.
class tst_DecorStream : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void unknownKindEndsList();
    void unknownItemsLeftOut();
    void damaged_data();
    void damaged();
};

namespace {

// The version is fixed because the layout of many Qt types in a stream depends on it. Every reader
// in these tests sets 12 too; a different number on one side could misread good bytes.
QByteArray qtStream(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(12);
    write(out);
    return bytes;
}

QByteArray written(const QGraphicsItem *item)
{
    return qtStream([&](QDataStream &out) { out << item; });
}

}  // namespace

// The second column is what type() must return for the item that was read, so a record that comes
// back as another class is noticed.
void tst_DecorStream::roundTrip_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("type");
    QTest::newRow("aligned text") << "text" << 65792;
    QTest::newRow("simple text") << "simple" << 9;
    QTest::newRow("rectangle") << "rect" << 3;
    QTest::newRow("ellipse") << "ellipse" << 4;
    QTest::newRow("line") << "line" << 6;
    QTest::newRow("picture") << "picture" << 7;
}

void tst_DecorStream::roundTrip()
{
    QFETCH(QString, kind);
    QFETCH(int, type);
    std::unique_ptr<QGraphicsItem> item(BlockFixture::decoration(kind, 2));
    item->setRotation(15);
    item->setScale(1.5);
    item->setOpacity(0.75);
    // The third flag is there to be lost: the check further down expects only the first two back.
    item->setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable
                   | QGraphicsItem::ItemSendsGeometryChanges);
    // Two values under different keys: the one under 2000 must survive the trip, the one under
    // 1500 must not.
    item->setData(2000, 42);
    item->setData(1500, QStringLiteral("not carried"));
    const QByteArray bytes = written(item.get());

    QDataStream in(bytes);
    in.setVersion(12);
    QGraphicsItem *raw = nullptr;
    in >> raw;
    std::unique_ptr<QGraphicsItem> back(raw);
    QVERIFY(back);
    QCOMPARE(in.status(), QDataStream::Ok);
    // The reader has to use up the record exactly. Bytes left over would be taken for the start of
    // the next item in a list.
    QVERIFY(in.atEnd());
    QCOMPARE(back->type(), type);
    // Writing the copy again must give the same bytes, which covers stored properties that have no
    // check of their own below.
    QCOMPARE(written(back.get()), bytes);
    QCOMPARE(back->pos(), item->pos());
    QCOMPARE(back->zValue(), item->zValue());
    QCOMPARE(back->rotation(), 15.0);
    QCOMPARE(back->scale(), 1.5);
    QCOMPARE(back->opacity(), 0.75);
    // Only the flags of stored bytes: moving and selecting.
    QCOMPARE(int(back->flags()), int(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable));
    QCOMPARE(back->data(1003), QVariant(QStringLiteral("template 2")));
    QCOMPARE(back->data(2000), QVariant(42));
    QVERIFY(!back->data(1500).isValid());
    QCOMPARE(back->boundingRect(), item->boundingRect());
}

void tst_DecorStream::unknownKindEndsList()
{
    std::unique_ptr<QGraphicsItem> first(BlockFixture::decoration("line"));
    std::unique_ptr<QGraphicsItem> last(BlockFixture::decoration("text"));
    const QByteArray bytes = qtStream([&](QDataStream &out) {
        // The list announces three items: a line, a record of kind 12345 and a text. Reading stops
        // at the second, so one item arrives and the intact text behind it is not reached.
        out << qint32(3) << first.get() << qint32(12345) << QByteArray("a kind of a newer version")
            << last.get();
    });
    QDataStream in(bytes);
    in.setVersion(12);
    QList<QGraphicsItem *> items;
    MessageCapture log;
    // Drops messages caught so far, so the count below covers readList() alone.
    log.clear();
    QVERIFY(!DecorStream::readList(in, items));
    // The false result with a good status marks a list that was cut short, not a damaged one, and
    // the line read before the stop is kept.
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first()->type(), int(QGraphicsLineItem::Type));
    QCOMPARE(log.matching("[DecorStream::readList] Warning").size(), 1);
    qDeleteAll(items);
}

// Items the form does not know are left out of a list; a single one is
// written as kind 0, which reads as null.
void tst_DecorStream::unknownItemsLeftOut()
{
    std::unique_ptr<QGraphicsItem> rect(BlockFixture::decoration("rect"));
    QGraphicsTextItem rich(QStringLiteral("rich"));
    const QByteArray list = qtStream([&](QDataStream &out) {
        // Three pointers go in: an item of a class the form does not know, a rectangle and a null.
        // Only the rectangle comes back, and readList() still reports a complete list.
        DecorStream::writeList(out, {&rich, rect.get(), nullptr});
    });
    QDataStream in(list);
    in.setVersion(12);
    QList<QGraphicsItem *> items;
    QVERIFY(DecorStream::readList(in, items));
    QCOMPARE(items.size(), 1);
    qDeleteAll(items);

    QDataStream single(written(&rich));
    single.setVersion(12);
    // A value other than null, never dereferenced, so the check proves that the operator itself
    // stored the null.
    QGraphicsItem *back = reinterpret_cast<QGraphicsItem *>(1);
    single >> back;
    QCOMPARE(back, nullptr);
    QCOMPARE(single.status(), QDataStream::Ok);
}

void tst_DecorStream::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Frames a list of one item: the count 1, the kind, then the chunks as a byte array. The frame
    // is sound, so what the reader refuses is the content that the row fills in.
    auto record = [](int kind, const std::function<void(ChunkStream &)> &fill) {
        ChunkStream cs;
        fill(cs);
        return qtStream([&](QDataStream &out) { out << qint32(1) << qint32(kind) << cs.data(); });
    };
    // Nine items are announced, but the data ends after the kind of the first.
    QTest::newRow("count beyond the data") << qtStream([](QDataStream &o) { o << qint32(9) << qint32(3); });
    QTest::newRow("count negative") << qtStream([](QDataStream &o) { o << qint32(-3); });
    // The length claims 0x7fffffff bytes while four follow, so it has to be checked against the
    // data that is really there.
    QTest::newRow("record length beyond the data")
        << qtStream([](QDataStream &o) { o << qint32(1) << qint32(3) << quint32(0x7fffffff) << qint32(0); });
    // The byte array itself is complete, with a length of 3; only its content cannot be read as
    // chunks.
    QTest::newRow("record no chunk stream")
        << qtStream([](QDataStream &o) { o << qint32(1) << qint32(3) << QByteArray("\x05\x01\x02"); });
    // In this row and the similar ones below, the chunk has the right type and only its value is
    // unusable, so the range checks are tested and not the framing.
    QTest::newRow("position not a number")
        << record(3, [](ChunkStream &cs) { cs.add(1, QPointF(qQNaN(), 1)); });
    QTest::newRow("scale beyond") << record(3, [](ChunkStream &cs) { cs.add(4, 1e6); });
    QTest::newRow("rectangle far beyond")
        << record(3, [](ChunkStream &cs) { cs.add(16, QRectF(0, 0, 1e9, 1)); });
    QTest::newRow("line infinite") << record(6, [](ChunkStream &cs) { cs.add(16, QLineF(0, 0, qInf(), 1)); });
    QTest::newRow("pen width beyond") << record(4, [](ChunkStream &cs) { cs.add(18, 5000.0); });
    QTest::newRow("brush style out of range") << record(3, [](ChunkStream &cs) { cs.add(21, qint32(40)); });
    QTest::newRow("font of a huge size") << record(
        65792, [](ChunkStream &cs) { cs.add(17, QStringLiteral("DejaVu Sans,50000,-1,5,50,0,0,0,0,0")); });
    QTest::newRow("picture no PNG") << record(7, [](ChunkStream &cs) { cs.add(16, QByteArray("GIF89a")); });
    // Found by the fuzz harness decorations (reduced): a pen colour of a
    // kind Qt does not know.
    QTest::newRow("fuzz: colour of kind 7f") << QByteArray::fromHex("0000000100000003"
                                                                    "0000000e"
                                                                    "82110b7f00000000000000000000");
    QTest::newRow("item data forged list")
        << record(9, [](ChunkStream &cs) { cs.addRaw(8, QByteArray::fromHex("0000000100000002") + "x"); });
}

void tst_DecorStream::damaged()
{
    QFETCH(QByteArray, bytes);
    QDataStream in(bytes);
    in.setVersion(12);
    QList<QGraphicsItem *> items;
    QVERIFY(!DecorStream::readList(in, items));
    // The status tells damage apart from an unknown kind, where readList() returns false as well
    // but leaves the stream Ok.
    QVERIFY(in.status() != QDataStream::Ok);
    QVERIFY(items.isEmpty());
}

QTEST_MAIN(tst_DecorStream)
#include "tst_decorstream.moc"
