/*
 * Exercises BlockBusItem as a small graph: nodes are points, segments are pairs of node indexes,
 * and nodes with one segment are the ends that pins attach to. Most tests start from the bus of
 * BlockFixture and use save() as the measure of its whole state, so a refused edit or load must
 * leave the saved bytes equal. Damaged records are made by taking a good one apart with
 * ChunkStream and putting it together with one payload exchanged. The pin tests use real blocks,
 * whose moves, resizes and removals have to reach the bus.
 */
#include <QtTest>

#include <common/blockfixture.h>
#include <common/messagecapture.h>
#include <kel/chunkstream.h>

#include <memory>

// Buses: their bytes, their geometry edits, the pins of their ends and the
// connection rules.
class tst_BlockBusItem : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void geometryEdits();
    void refusedGeometry_data();
    void refusedGeometry();
    void pinsInOrder();
    void endsFollowPins();
    void wrongConnection_data();
    void wrongConnection();
    void damaged_data();
    void damaged();
    void everyTruncation();
};

namespace {

// The stream is written anew around the changed payload, so the loader gets past the framing and
// has to find the fault in the payload itself. Other chunks keep their content and order. An id
// that does not occur changes nothing, and a "damaged" row built that way would load and fail its
// test.
QByteArray replaceChunk(const QByteArray &record, quint32 id, const QByteArray &payload)
{
    ChunkStream in;
    in.setSource(record);
    ChunkStream out;
    for (const ChunkStream::Chunk &c : in.chunks())
        out.addRaw(c.id, c.id == id ? payload : c.payload);
    return out.data();
}

// The stream version has to be the one for chunk payloads; with Qt's default the bytes could
// differ between Qt releases and a row would be refused for another reason than the one it names.
QByteArray qtStream(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ChunkStream::PayloadStreamVersion);
    write(out);
    return bytes;
}

}  // namespace

// A bus comes back with its polyline and look byte for byte; a copy has
// the same bytes.
void tst_BlockBusItem::roundTrip()
{
    std::unique_ptr<BlockBusItem> a(BlockFixture::bus());
    const QByteArray bytes = a->save();
    BlockBusItem b;
    QVERIFY(b.load(bytes));
    QCOMPARE(b.save(), bytes);
    // Equal bytes alone would also come out if save() left a value out both times, so the loaded
    // values are checked one by one.
    QCOMPARE(b.nodes(), a->nodes());
    QCOMPARE(b.segments(), a->segments());
    QCOMPARE(b.busType(), 2);
    QCOMPARE(b.maxEndpoints(), 3);
    QCOMPARE(b.name(), QStringLiteral("RS-485"));
    QCOMPARE(b.toolTip(), QStringLiteral("RS-485"));
    QCOMPARE(b.width(), 2.5);
    QCOMPARE(b.color(), QColor(0x20, 0x90, 0x40));
    // QImage's comparison also looks at the pixel format, which may change when a picture is
    // stored and decoded, so both images are brought to one format first.
    QCOMPARE(b.busImage().convertToFormat(QImage::Format_ARGB32), BlockFixture::picture(10));
    QCOMPARE(b.endpointImage().convertToFormat(QImage::Format_ARGB32), BlockFixture::picture(6));
    QCOMPARE(b.busImageScale(), 0.5);
    QCOMPARE(b.endpointImageScale(), 2.0);
    QCOMPARE(b.propertyValueByName("length"), QVariant(12.5));
    // Sibling items have z 0 by default, so at -1 the bus is drawn beneath them.
    QCOMPARE(b.zValue(), -1.0);

    std::unique_ptr<BlockBusItem> c(a->copy());
    QCOMPARE(c->save(), bytes);
    QVERIFY(c->connectedPins().isEmpty());

    // movePolyline shifts every node.
    c->movePolyline(QPointF(10, -5));
    // Node 3 was at (100, 40). Segments hold node indexes and not points, so a shift leaves them
    // as they are.
    QCOMPARE(c->nodes().at(3), QPointF(110, 35));
    QCOMPARE(c->segments(), a->segments());
}

void tst_BlockBusItem::geometryEdits()
{
    std::unique_ptr<BlockBusItem> bus(BlockFixture::bus());
    const QByteArray original = bus->save();
    QCOMPARE(bus->endNodes(), (QList<int>{0, 3, 4}));
    QCOMPARE(bus->endpointCount(), 3);
    QCOMPARE(bus->nodeDegree(2), 3);
    // The last argument is the reach of the search: a point just beside node 2 finds it, and -1
    // means that nothing is near enough.
    QCOMPARE(bus->nodeAt(QPointF(51, 39), 3), 2);
    QCOMPARE(bus->nodeAt(QPointF(60, 60), 3), -1);
    QCOMPARE(bus->segmentAt(QPointF(25, 1), 3), 0);
    QCOMPARE(bus->segmentAt(QPointF(25, 20), 3), -1);

    // A point added and removed again leaves the bus as it was.
    const int node = bus->addPoint(0, QPointF(25, 0));
    QCOMPARE(node, 5);
    QCOMPARE(bus->nodeDegree(node), 2);
    QCOMPARE(bus->endNodes(), (QList<int>{0, 3, 4}));
    QVERIFY(bus->removePoint(node));
    QCOMPARE(bus->nodes(), std::unique_ptr<BlockBusItem>(BlockFixture::bus())->nodes());
    // Only a node with exactly two segments can go, since its neighbours can then be joined by one
    // segment.
    QVERIFY(!bus->removePoint(2));  // a junction of three
    QVERIFY(!bus->removePoint(0));  // an end

    // A new segment from the junction is a new end; a segment with a free
    // end goes with that end; an inner segment stays.
    const int end = bus->addSegment(2, QPointF(0, 40));
    QCOMPARE(bus->endNodes(), (QList<int>{0, 3, 4, end}));
    QVERIFY(bus->removeSegment(bus->segments().size() - 1));
    QCOMPARE(bus->save(), original);
    QVERIFY(!bus->removeSegment(1));  // from node 1 (two segments) to the junction
    QVERIFY(bus->removeSegment(2));   // the branch to node 3
    // Node 3 went with its segment and the former node 4 moved down to index 3. Indexes kept from
    // before a removal are therefore no longer valid. The junction is left with two segments and
    // does not become an end.
    QCOMPARE(bus->nodes().size(), 4);
    QCOMPARE(bus->endNodes(), (QList<int>{0, 3}));

    bus->moveNode(0, QPointF(-10, 0));
    QCOMPARE(bus->nodePos(0), QPointF(-10, 0));
    // moveNode() takes a position, moveSegment() an offset that is added to both nodes of the
    // segment: (-10, 0) becomes (-10, 5) and (50, 0) becomes (50, 5).
    bus->moveSegment(0, QPointF(0, 5));
    QCOMPARE(bus->nodePos(0), QPointF(-10, 5));
    QCOMPARE(bus->nodePos(1), QPointF(50, 5));

    // The last segment of a bus stays: a bus never falls apart.
    BlockBusItem two;
    QVERIFY(two.setPolyline({QPointF(0, 0), QPointF(10, 0)}));
    QVERIFY(!two.removeSegment(0));
}

void tst_BlockBusItem::refusedGeometry_data()
{
    QTest::addColumn<QVector<QPointF>>("nodes");
    QTest::addColumn<QVector<BlockBusItem::Segment>>("segments");
    // With two nodes the valid indexes are 0 and 1, so 2 is the first one past the end.
    const QVector<QPointF> two{QPointF(0, 0), QPointF(10, 0)};
    QTest::newRow("node out of range") << two << QVector<BlockBusItem::Segment>{{0, 2}};
    QTest::newRow("negative node") << two << QVector<BlockBusItem::Segment>{{-1, 1}};
    QTest::newRow("segment to itself") << two << QVector<BlockBusItem::Segment>{{1, 1}};
    QTest::newRow("not a number") << QVector<QPointF>{QPointF(qQNaN(), 0), QPointF(1, 1)}
                                  << QVector<BlockBusItem::Segment>{{0, 1}};
    // A finite coordinate is refused as well when it is too large, not only NaN.
    QTest::newRow("far beyond") << QVector<QPointF>{QPointF(1e12, 0), QPointF(1, 1)}
                                << QVector<BlockBusItem::Segment>{{0, 1}};
}

void tst_BlockBusItem::refusedGeometry()
{
    QFETCH(QVector<QPointF>, nodes);
    QFETCH(QVector<BlockBusItem::Segment>, segments);
    // The bus starts with content, so geometry taken over in part before the refusal would show in
    // the bytes.
    std::unique_ptr<BlockBusItem> bus(BlockFixture::bus());
    const QByteArray before = bus->save();
    QVERIFY(!bus->setGeometry(nodes, segments));
    QCOMPARE(bus->save(), before);
}

// connectedPins in the order of the bus's nodes; a pin's buses in the
// order they were attached.
void tst_BlockBusItem::pinsInOrder()
{
    BlockItem a, b, c;
    BlockItemPin *pa = a.addPin(Qt::AlignRight, 1, "out");
    BlockItemPin *pb = b.addPin(Qt::AlignLeft, 1, "in");
    BlockItemPin *pc = c.addPin(Qt::AlignLeft, 1, "in");
    b.setPos(200, 0);
    c.setPos(200, 100);
    BlockBusItem first, second;
    first.connectPin(pa);
    first.connectPin(pb);
    first.connectPin(pc);
    // Connecting a pin a second time adds neither an entry nor an end: three pins, three ends.
    first.connectPin(pb);
    QCOMPARE(first.connectedPins(), (QList<BlockItemPin *>{pa, pb, pc}));
    QCOMPARE(first.connectedBlocks(), (QList<BlockItem *>{&a, &b, &c}));
    QCOMPARE(first.endpointCount(), 3);
    QCOMPARE(first.nodePos(1), pb->scenePos());
    // Connected in the reverse order on purpose: each pin still lists "first" before "second",
    // because its list follows the time of attaching and not the order within a bus.
    second.connectPin(pc);
    second.connectPin(pa);
    QCOMPARE(pa->buses(), (QList<BlockBusItem *>{&first, &second}));
    QCOMPARE(pc->buses(), (QList<BlockBusItem *>{&first, &second}));

    first.disconnectPin(pb);
    QCOMPARE(first.connectedPins(), (QList<BlockItemPin *>{pa, pc}));
    QCOMPARE(pb->buses(), QList<BlockBusItem *>{});
    QCOMPARE(first.endpointCount(), 3);  // a free end stays where it was

    // Either side may go first.
    {
        // A bus that is deleted has to take itself off its pins, or pa would keep a dangling
        // pointer.
        auto *gone = new BlockBusItem;
        gone->connectPin(pa);
        QCOMPARE(pa->buses().size(), 3);
        delete gone;
        QCOMPARE(pa->buses(), (QList<BlockBusItem *>{&first, &second}));
    }
    // The opposite direction: removing the pin takes it out of both buses, which leaves "second"
    // with the pin of block c alone.
    a.removePin(pa);
    QCOMPARE(first.connectedPins(), QList<BlockItemPin *>{pc});
    QCOMPARE(second.connectedBlocks(), QList<BlockItem *>{&c});
}

void tst_BlockBusItem::endsFollowPins()
{
    BlockItem a;
    BlockItemPin *pin = a.addPin(Qt::AlignRight, 0, "out");
    BlockBusItem bus;
    bus.setPolyline({QPointF(0, 0), QPointF(200, 0)});
    bus.attach(1, pin);
    QCOMPARE(bus.nodePos(1), pin->scenePos());
    a.setPos(30, 70);
    // Block position plus width 80 plus 10 beyond the right edge gives x = 120; y is 70 + 20 = 90.
    // After the resize to a width of 100, x is 140 and y stays.
    QCOMPARE(bus.nodePos(1), QPointF(30 + 80 + 10, 70 + 20));
    a._resize(QSizeF(100, 60));
    QCOMPARE(bus.nodePos(1), QPointF(30 + 100 + 10, 70 + 20));
    QCOMPARE(bus.nodePos(0), QPointF(0, 0));
    // Attaching null frees the end: it keeps its last place, (140, 90), when the block moves away.
    bus.attach(1, nullptr);
    a.setPos(0, 0);
    QCOMPARE(bus.nodePos(1), QPointF(140, 90));

    // Whatever flags the block gets, its moves still reach the bus.
    bus.attach(1, pin);
    // This also clears ItemSendsGeometryChanges, without which Qt does not report position changes
    // to itemChange(), so the bus must not depend on that flag.
    a.setFlags(QGraphicsItem::GraphicsItemFlags());
    a.setPos(5, 5);
    QCOMPARE(bus.nodePos(1), pin->scenePos());
}

void tst_BlockBusItem::wrongConnection_data()
{
    QTest::addColumn<int>("busType");
    QTest::addColumn<QList<int>>("pinTypes");
    QTest::addColumn<int>("maxEndpoints");
    QTest::addColumn<bool>("wrong");
    // In the first three rows a limit of 1 switches the count rule off and the types decide; in
    // the rest all types are 0 and the limit decides. Limits of 0 and 1 both mean no limit.
    QTest::newRow("matching types") << 3 << QList<int>{3, 3} << 1 << false;
    QTest::newRow("a pin of another type") << 3 << QList<int>{3, 4} << 1 << true;
    QTest::newRow("no pins at all") << 3 << QList<int>{} << 1 << false;
    QTest::newRow("three ends, limit 2") << 0 << QList<int>{0, 0, 0} << 2 << true;
    QTest::newRow("three ends, limit 3") << 0 << QList<int>{0, 0, 0} << 3 << false;
    QTest::newRow("three ends, limit 1 is none") << 0 << QList<int>{0, 0, 0} << 1 << false;
    QTest::newRow("three ends, limit 0 is none") << 0 << QList<int>{0, 0, 0} << 0 << false;
}

void tst_BlockBusItem::wrongConnection()
{
    QFETCH(int, busType);
    QFETCH(QList<int>, pinTypes);
    QFETCH(int, maxEndpoints);
    QFETCH(bool, wrong);
    BlockItem block;
    BlockBusItem bus;
    bus.setBusType(busType);
    bus.setMaxEndpoints(maxEndpoints);
    bus.setGeometry({QPointF(0, 0), QPointF(10, 0), QPointF(20, 0), QPointF(10, 10)},
                    {{0, 1}, {1, 2}, {1, 3}});
    // Node 1 is the junction, so the ends are 0, 2 and 3. A row may list at most three pin types;
    // ends without a pin stay free.
    const QList<int> ends = bus.endNodes();
    for (int i = 0; i < pinTypes.size(); ++i)
        bus.attach(ends.at(i), block.addPin(Qt::AlignLeft, pinTypes.at(i), QString::number(i)));
    QCOMPARE(bus.isWrongConnected(), wrong);
}

void tst_BlockBusItem::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    std::unique_ptr<BlockBusItem> a(BlockFixture::bus());
    const QByteArray bytes = a->save();
    // Each row made with this has one fault in an otherwise good record, so no other check can be
    // the one that refuses it.
    auto chunk = [&](quint32 id, const QByteArray &payload) { return replaceChunk(bytes, id, payload); };
    QTest::newRow("wrong first byte") << QByteArray("\x00" + bytes.mid(1));
    QTest::newRow("cut in the middle") << bytes.left(bytes.size() / 2);
    QTest::newRow("width not a number") << chunk(4, ChunkStream::encode(qQNaN()));
    QTest::newRow("width too big") << chunk(4, ChunkStream::encode(1e9));
    QTest::newRow("picture not a picture") << chunk(6, ChunkStream::encode(QByteArray("not a png")));
    QTest::newRow("scale zero") << chunk(8, ChunkStream::encode(0.0));
    // The count has to be checked against the bytes that are left before room is made for it: a
    // million nodes are announced and none follow.
    QTest::newRow("node count beyond the data")
        << chunk(10, qtStream([](QDataStream &o) { o << qint32(1000000); }));
    QTest::newRow("node count negative") << chunk(10, qtStream([](QDataStream &o) { o << qint32(-2); }));
    QTest::newRow("node infinite") << chunk(
        10, qtStream([](QDataStream &o) { o << qint32(1) << qInf() << 0.0; }));
    QTest::newRow("segment count beyond")
        << chunk(11, qtStream([](QDataStream &o) { o << qint32(7) << qint32(0); }));
    // The payload is well formed and only wrong together with the nodes: the fixture has nodes 0
    // to 4, and the segment names 9.
    QTest::newRow("segment to a missing node")
        << chunk(11, qtStream([](QDataStream &o) { o << qint32(1) << qint32(0) << qint32(9); }));
    QTest::newRow("segment to itself")
        << chunk(11, qtStream([](QDataStream &o) { o << qint32(1) << qint32(2) << qint32(2); }));
    QTest::newRow("properties cut") << chunk(12,
                                             qtStream([](QDataStream &o) { o << qint32(2) << quint32(50); }));
    // Found by the fuzz harness blockstate: a colour of a kind Qt does not know.
    QTest::newRow("fuzz: colour of kind 41") << QByteArray::fromHex("82050b4100000000000000000000");
}

void tst_BlockBusItem::damaged()
{
    QFETCH(QByteArray, bytes);
    std::unique_ptr<BlockBusItem> bus(BlockFixture::bus());
    const QByteArray before = bus->save();
    MessageCapture log;
    // Drops what was logged while the bus was set up, so the single error counted below comes from
    // load().
    log.clear();
    QVERIFY(!bus->load(bytes));
    QCOMPARE(log.matching("[BlockBusItem::load] Error").size(), 1);
    QCOMPARE(bus->save(), before);
}

void tst_BlockBusItem::everyTruncation()
{
    std::unique_ptr<BlockBusItem> a(BlockFixture::bus());
    const QByteArray bytes = a->save();
    // Nearly every cut can log an error, so messages are muted for the loop. The old handler has
    // to be back before QFAIL, which returns from the function at once and would skip the restore
    // at the end.
    QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (int n = 0; n < bytes.size(); ++n) {
        BlockBusItem b;
        const QByteArray cut = bytes.left(n);
        // A cut between two chunks leaves a shorter but valid stream, so load() is not expected to
        // fail every time. It has to agree with ChunkStream on whether the cut bytes are a stream
        // at all.
        if (b.load(cut) != ChunkStream().setSource(cut)) {
            qInstallMessageHandler(old);
            QFAIL(qPrintable(QStringLiteral("bus cut at %1 of %2").arg(n).arg(bytes.size())));
        }
    }
    qInstallMessageHandler(old);
}

QTEST_MAIN(tst_BlockBusItem)
#include "tst_blockbusitem.moc"
