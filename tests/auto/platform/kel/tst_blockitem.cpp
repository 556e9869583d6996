/*
 * Checks BlockItem by comparing bytes: a filled block from BlockFixture is saved with saveModel
 * and save, the bytes go through loadModel and load, and what the block then saves is compared
 * with what went in. The tables of damaged input start from good records, in which replaceChunk
 * swaps a single chunk, while qtStream writes payloads in the stream version that ChunkStream
 * uses. Pin tests compare positions and list order after pins are moved, resized or taken away.
 * The slots share no blocks, but everyTruncation swaps the process-wide Qt message handler and has
 * to put it back before it returns.
 */
#include <QGraphicsSimpleTextItem>
#include <QtTest>

#include <common/blockfixture.h>
#include <common/messagecapture.h>
#include <kel/chunkstream.h>
#include <kel/decorstream.h>

#include <memory>

// Blocks: their model and state bytes, copies, pins and their layout, and
// damaged bytes from outside.
class tst_BlockItem : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void copyKeepsPinsPropertiesDecorations();
    void pinLayout_data();
    void pinLayout();
    void pinsMargin_data();
    void pinsMargin();
    void pinsLeaveAndJoin();
    void decorations();
    void caption();
    void newerChunksSkipped();
    void unknownDecorationEndsList();
    void damagedModel_data();
    void damagedModel();
    void damagedState_data();
    void damagedState();
    void everyTruncation();
};

namespace {

// Runs `write` on a stream over a fresh byte array. The stream version has to be set before
// `write` runs, since it decides how Qt lays out its own types. QDataStream writes straight into
// the array, so the bytes are complete at the return although the stream still lives.
QByteArray qtStream(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(ChunkStream::PayloadStreamVersion);
    write(out);
    return bytes;
}

// The model's bytes with chunk `id` replaced by raw payloads (none: left out).
QByteArray replaceChunk(const QByteArray &record, quint32 id, const QList<QByteArray> &payloads)
{
    // The result of setSource is not looked at, because the callers pass records that came fresh
    // from saveModel or save.
    ChunkStream in;
    in.setSource(record);
    ChunkStream out;
    bool done = false;
    for (const ChunkStream::Chunk &c : in.chunks()) {
        if (c.id != id) {
            // Other chunks pass through as raw bytes and in their order, so a refusal can be put
            // down to the chunk that was swapped.
            out.addRaw(c.id, c.payload);
        } else if (!done) {
            // All payloads take the place of the first match and later matches are dropped. Chunks
            // 1, 4, 4, 5 with id 4 and one payload come out as 1, 4, 5.
            for (const QByteArray &p : payloads)
                out.addRaw(id, p);
            done = true;
        }
    }
    // If the record had no such chunk, the payloads go to the end.
    if (!done)
        for (const QByteArray &p : payloads)
            out.addRaw(id, p);
    return out.data();
}

// Keeps the order of pins(), so comparing two results checks the order of the pins as well as
// their texts.
QStringList pinTexts(const BlockItem &block)
{
    QStringList texts;
    for (BlockItemPin *pin : block.pins())
        texts << pin->text();
    return texts;
}

}  // namespace

void tst_BlockItem::roundTrip_data()
{
    // Each row names two of the six decoration kinds, so three rows bring all six through the
    // bytes.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("aligned text and rectangle") << "text"
                                                << "rect";
    QTest::newRow("ellipse and line") << "ellipse"
                                      << "line";
    QTest::newRow("picture and simple text") << "picture"
                                             << "simple";
}

// A block with pins on all four sides and two decorations comes back byte
// for byte through its model and its state.
void tst_BlockItem::roundTrip()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    std::unique_ptr<BlockItem> a(BlockFixture::block(QStringLiteral("pump"), first, second));
    const QByteArray model = a->saveModel();
    const QByteArray state = a->save();

    BlockItem b;
    // The model goes in first because it brings the pins, and the state has a chunk for pin state
    // that needs them.
    QVERIFY(b.loadModel(model));
    QVERIFY(b.load(state));
    QCOMPARE(b.saveModel(), model);
    QCOMPARE(b.save(), state);

    // Equal bytes can't show a value that is missing from the record altogether, so the values are
    // also compared one by one with the source block or with fixed numbers.
    QCOMPARE(b.size(), QSizeF(120, 100));
    QCOMPARE(b.color(), QColor(0xa0, 0xc8, 0xf0));
    QCOMPARE(pinTexts(b), pinTexts(*a));
    for (int i = 0; i < a->pins().size(); ++i) {
        const BlockItemPin *pa = a->pins().at(i);
        const BlockItemPin *pb = b.pins().at(i);
        QCOMPARE(pb->alignment(), pa->alignment());
        QCOMPARE(pb->busType(), pa->busType());
        QCOMPARE(pb->pos(), pa->pos());
        // The cast limits the comparison to the property part of the pin; position, alignment and
        // bus type were compared above.
        QCOMPARE(static_cast<const PropertyStorage &>(*pb), static_cast<const PropertyStorage &>(*pa));
    }
    QCOMPARE(static_cast<const PropertyStorage &>(b), static_cast<const PropertyStorage &>(*a));
    QCOMPARE(b.pos(), QPointF(40, 60));
    QCOMPARE(b.zValue(), 3.0);
    QCOMPARE(b.decors().size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(b.decors().at(i)->type(), a->decors().at(i)->type());
        QCOMPARE(b.decors().at(i)->parentItem(), &b);
        QCOMPARE(b.decors().at(i)->pos(), a->decors().at(i)->pos());
        QCOMPARE(b.decors().at(i)->data(1003), QVariant(QStringLiteral("template %1").arg(i)));
        QCOMPARE(b.decors().at(i)->data(BlockItemBase::DataDecorFree), QVariant(false));
    }
}

void tst_BlockItem::copyKeepsPinsPropertiesDecorations()
{
    std::unique_ptr<BlockItem> a(BlockFixture::block());
    // Of these three keys the copy takes 2000 and 2001 and leaves 3000 behind, as the checks below
    // show.
    a->setData(2000, 5);
    a->setData(2001, 1);
    a->setData(3000, QStringLiteral("not carried"));
    std::unique_ptr<BlockItem> c(a->copy());
    // With no scene and no parent, nobody else owns the copy, so the unique_ptr may delete it.
    QVERIFY(!c->scene());
    QVERIFY(!c->parentItem());
    QCOMPARE(c->saveModel(), a->saveModel());
    QCOMPARE(c->save(), a->save());
    QCOMPARE(pinTexts(*c), pinTexts(*a));
    QCOMPARE(c->pins().at(3)->propertyValueByName("__plugin__"), QVariant(QStringLiteral("HexLang")));
    QCOMPARE(c->propertyValueByName("name"), QVariant(QStringLiteral("pump")));
    QCOMPARE(c->decors().size(), 2);
    QCOMPARE(c->data(2000), QVariant(5));
    QCOMPARE(c->data(2001), QVariant(1));
    QVERIFY(!c->data(3000).isValid());
    QCOMPARE(c->flags(), a->flags());

    // A copy is a block of its own.
    c->setPropertyValue("name", QStringLiteral("other"));
    // A block's properties and its pins' properties are stored apart, so both are changed to show
    // that neither is shared with the original.
    c->pins().first()->setPropertyValue("device", QStringLiteral("none"));
    QCOMPARE(a->propertyValueByName("name"), QVariant(QStringLiteral("pump")));
    QCOMPARE(a->pins().first()->propertyValueByName("device"), QVariant(QStringLiteral("ser:///dev/ttyS0")));
}

void tst_BlockItem::pinLayout_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QPointF>("before");
    QTest::addColumn<QPointF>("resized");
    QTest::addColumn<QPointF>("narrow");
    // Body 120 x 100, margin 20, stub 10; then _resize to 200 x 60; then
    // margin 10.
    QTest::newRow("left 1") << "p0" << QPointF(-10, 20) << QPointF(-10, 20) << QPointF(-10, 10);
    // The n-th pin of a side stands n margins from the corner: 2 x 20 = 40, and 2 x 10 = 20 with
    // the narrow margin. The stub puts x at -10 whatever the size.
    QTest::newRow("left 2") << "p1" << QPointF(-10, 40) << QPointF(-10, 40) << QPointF(-10, 20);
    // Right pins follow the width: 120 + 10 = 130 before, 200 + 10 = 210 after the resize.
    QTest::newRow("right 1") << "p2" << QPointF(130, 20) << QPointF(210, 20) << QPointF(210, 10);
    QTest::newRow("right 2") << "p3" << QPointF(130, 40) << QPointF(210, 40) << QPointF(210, 20);
    // Top pins count their margins along x, so neither the new width nor the new height moves
    // them.
    QTest::newRow("top 1") << "p4" << QPointF(20, -10) << QPointF(20, -10) << QPointF(10, -10);
    QTest::newRow("top 2") << "p5" << QPointF(40, -10) << QPointF(40, -10) << QPointF(20, -10);
    // Bottom pins follow the height: 100 + 10 = 110 before, 60 + 10 = 70 after the resize.
    QTest::newRow("bottom 1") << "p6" << QPointF(20, 110) << QPointF(20, 70) << QPointF(10, 70);
    QTest::newRow("bottom 2") << "p7" << QPointF(40, 110) << QPointF(40, 70) << QPointF(20, 70);
}

void tst_BlockItem::pinLayout()
{
    QFETCH(QString, pin);
    QFETCH(QPointF, before);
    QFETCH(QPointF, resized);
    QFETCH(QPointF, narrow);
    std::unique_ptr<BlockItem> b(BlockFixture::block());
    QCOMPARE(b->pinByText(pin)->pos(), before);
    // The positions are checked straight after _resize with no call of arrangePins, so the resize
    // itself has to lay the pins out again.
    b->_resize(QSizeF(200, 60));
    QCOMPARE(b->bodyRect(), QRectF(0, 0, 200, 60));
    QCOMPARE(b->pinByText(pin)->pos(), resized);
    QVERIFY(b->setPinsMargin(10));
    b->arrangePins();
    QCOMPARE(b->pinByText(pin)->pos(), narrow);
}

void tst_BlockItem::pinsMargin_data()
{
    QTest::addColumn<int>("margin");
    QTest::addColumn<bool>("taken");
    // The accepted range is 2 to 255, both ends included; damagedModel_data expects the same
    // limits for a margin read from bytes.
    QTest::newRow("below") << 1 << false;
    QTest::newRow("lowest") << 2 << true;
    QTest::newRow("highest") << 255 << true;
    QTest::newRow("above") << 256 << false;
    QTest::newRow("negative") << -20 << false;
}

void tst_BlockItem::pinsMargin()
{
    QFETCH(int, margin);
    QFETCH(bool, taken);
    BlockItem b;
    QCOMPARE(b.setPinsMargin(margin), taken);
    // A refused value leaves the margin at its default of 20.
    QCOMPARE(b.pinsMargin(), taken ? margin : 20);
}

void tst_BlockItem::pinsLeaveAndJoin()
{
    std::unique_ptr<BlockItem> a(BlockFixture::block());
    std::unique_ptr<BlockItem> other(new BlockItem);
    // Declared after the blocks, so it is destroyed before them, while the pins it holds still
    // exist.
    BlockBusItem bus;
    BlockItemPin *p2 = a->pinByText("p2");
    bus.connectPin(p2);
    bus.connectPin(other->addPin(Qt::AlignLeft, 2, "in"));
    QCOMPARE(a->pinAtBus(&bus), p2);
    QCOMPARE(a->connectedBuses(), QList<BlockBusItem *>{&bus});
    QCOMPARE(p2->buses(), QList<BlockBusItem *>{&bus});
    QCOMPARE(other->pinAtBus(&bus), other->pins().first());
    QCOMPARE(a->pinAtBus(nullptr), nullptr);

    // takePins: the pins leave undestroyed and may join another block.
    QList<BlockItemPin *> taken = a->takePins();
    QCOMPARE(taken.size(), 8);
    QVERIFY(a->pins().isEmpty());
    // A taken pin has no block but stays on its bus: further down pinAtBus finds p2 again without
    // a second connectPin.
    QCOMPARE(taken.at(2)->block(), nullptr);
    QCOMPARE(a->pinAtBus(&bus), nullptr);
    // Reversed so that the layout checked below can't be a leftover of the first one.
    std::reverse(taken.begin(), taken.end());
    for (BlockItemPin *pin : taken)
        a->addPin(pin, false);
    a->arrangePins();
    QCOMPARE(pinTexts(*a), (QStringList{"p7", "p6", "p5", "p4", "p3", "p2", "p1", "p0"}));
    // p3 now comes before p2 on the right side, so it gets the first place, y = 20, where it had
    // 40 before.
    QCOMPARE(a->pinByText("p3")->pos(), QPointF(130, 20));
    QCOMPARE(a->pinAtBus(&bus), p2);

    // A pin moved to another block leaves the first one's list.
    other->addPin(p2);
    QCOMPARE(p2->block(), other.get());
    QVERIFY(!a->pins().contains(p2));
    a->removePin(a->pinByText("p0"));
    // Eight pins, less p2, which moved to the other block, and p0, which was removed.
    QCOMPARE(a->pins().size(), 6);
    a->clearPins();
    QVERIFY(a->pins().isEmpty());
    // p2 outlives clearPins because it belongs to the other block by now. It still comes first, as
    // it was connected first.
    QCOMPARE(bus.connectedPins(), (QList<BlockItemPin *>{p2, other->pinByText("in")}));
}

void tst_BlockItem::decorations()
{
    BlockItem b;
    auto *text = new AlignedTextItem(QStringLiteral("x"));
    auto *rect = new QGraphicsRectItem(0, 0, 5, 5);
    b.addDecor(text);
    b.addDecor(rect);
    // Adding an item a second time changes nothing: the list below has it once, in its first
    // place.
    b.addDecor(text);
    QCOMPARE(b.decors(), (QList<QGraphicsItem *>{text, rect}));
    QCOMPARE(text->parentItem(), &b);
    QCOMPARE(text->data(BlockItemBase::DataDecorFree), QVariant(false));
    b.removeDecor(text);
    QCOMPARE(b.decors(), QList<QGraphicsItem *>{rect});
    b.clearDecors();
    QVERIFY(b.decors().isEmpty());
    // An empty list alone would not do: the items must also have stopped being children of the
    // block.
    QVERIFY(b.childItems().isEmpty());
}

// The caption stands centred under the body, clear of bottom pins' stubs,
// follows a resize, and is no decoration: not saved, not copied, no mouse
// button; an empty text takes it away.
void tst_BlockItem::caption()
{
    std::unique_ptr<BlockItem> b(BlockFixture::block());
    // Saved before the caption is set, so that equal bytes afterwards prove the caption adds
    // nothing to them.
    const QByteArray model = b->saveModel();
    const QByteArray state = b->save();
    b->setCaption(QStringLiteral("lamp"));
    QCOMPARE(b->caption(), QStringLiteral("lamp"));
    QCOMPARE(b->saveModel(), model);
    QCOMPARE(b->save(), state);
    QGraphicsItem *shown = nullptr;
    // The caption's item is searched for among the children by type and text, since no call used
    // here hands it out.
    for (QGraphicsItem *child : b->childItems())
        if (auto *text = dynamic_cast<QGraphicsSimpleTextItem *>(child))
            if (text->text() == QStringLiteral("lamp"))
                shown = text;
    QVERIFY(shown);
    QVERIFY(!b->decors().contains(shown));
    QCOMPARE(shown->acceptedMouseButtons(), Qt::NoButton);
    // Both rectangles are in the block's coordinates. With a stub of 10 and a body 90 high, the
    // caption has to start at y = 100 or lower. Half a unit is allowed for the centre, as a text's
    // width is seldom whole.
    const auto placed = [&] {
        const QRectF r = shown->mapRectToParent(shown->boundingRect());
        return qAbs(r.center().x() - b->bodyRect().center().x()) < 0.5
               && r.top() >= b->bodyRect().bottom() + BlockItemPin::StubLength;
    };
    QVERIFY(placed());
    b->_resize(QSizeF(200, 90));
    QVERIFY(placed());
    std::unique_ptr<BlockItem> copy(b->copy());
    QVERIFY(copy->caption().isEmpty());
    b->setCaption(QString());
    QVERIFY(b->caption().isEmpty());
    // Compares pointers without following them, so it holds whether or not the caption's item was
    // deleted.
    QVERIFY(!b->childItems().contains(shown));
}

// Later versions only add chunk ids: a reader skips what it does not know.
void tst_BlockItem::newerChunksSkipped()
{
    std::unique_ptr<BlockItem> a(BlockFixture::block());
    ChunkStream extra;
    extra.add(99, QStringLiteral("from a newer version"));
    // mid(1) drops the byte that opens a stream, because a record has it once, at its start. What
    // is appended is then a bare chunk.
    const QByteArray model = a->saveModel() + extra.data().mid(1);
    const QByteArray state = a->save() + extra.data().mid(1);
    BlockItem b;
    QVERIFY(b.loadModel(model));
    QVERIFY(b.load(state));
    // The unknown chunk is not carried along: saving again gives the record without it.
    QCOMPARE(b.saveModel(), a->saveModel());
    QCOMPARE(b.save(), a->save());
}

// A decoration kind of a newer version ends the list: what came before it
// is kept and the result says the model is not complete.
void tst_BlockItem::unknownDecorationEndsList()
{
    std::unique_ptr<BlockItem> a(BlockFixture::block());
    std::unique_ptr<QGraphicsItem> rect(BlockFixture::decoration("rect"));
    std::unique_ptr<QGraphicsItem> text(BlockFixture::decoration("text"));
    // Three records are announced: a rectangle, one of unknown kind 77 and a text. The text is
    // whole, yet it must not be read, as the list ends at the unknown kind.
    const QByteArray list = qtStream([&](QDataStream &out) {
        out << qint32(3);
        DecorStream::write(out, rect.get());
        out << qint32(77) << QByteArray("future");
        DecorStream::write(out, text.get());
    });
    BlockItem b;
    MessageCapture log;
    log.clear();
    // Here loadModel returns false and still changes the block, with a warning in the log. Damaged
    // bytes give an error instead and change nothing.
    QVERIFY(!b.loadModel(replaceChunk(a->saveModel(), 5, {list})));
    QCOMPARE(log.matching("[BlockItem::loadModel] Warning").size(), 1);
    QCOMPARE(b.decors().size(), 1);
    QCOMPARE(b.decors().first()->type(), int(QGraphicsRectItem::Type));
    QCOMPARE(pinTexts(b), pinTexts(*a));
}

void tst_BlockItem::damagedModel_data()
{
    QTest::addColumn<QByteArray>("bytes");
    std::unique_ptr<BlockItem> a(BlockFixture::block());
    const QByteArray model = a->saveModel();
    // Swaps one chunk of a good model, so the rest of the record gives no cause for refusal.
    auto chunk = [&](quint32 id, const QByteArray &payload) { return replaceChunk(model, id, {payload}); };
    QTest::newRow("wrong first byte") << QByteArray("\x02" + model.mid(1));
    QTest::newRow("cut in the middle") << model.left(model.size() / 2);
    QTest::newRow("size not finite") << chunk(1, ChunkStream::encode(QSizeF(qQNaN(), 10)));
    QTest::newRow("size negative") << chunk(1, ChunkStream::encode(QSizeF(-5, 10)));
    QTest::newRow("size far beyond") << chunk(1, ChunkStream::encode(QSizeF(1e30, 10)));
    // The length is passed because the text starts with a zero byte, at which QByteArray would
    // otherwise stop and stay empty.
    QTest::newRow("size short") << chunk(1, QByteArray("\x00\x01", 2));
    QTest::newRow("pins margin 1") << chunk(3, ChunkStream::encode(qint32(1)));
    QTest::newRow("pins margin 256") << chunk(3, ChunkStream::encode(qint32(256)));
    // encode wraps the three bytes as a proper byte array, so the outer chunk reads well and the
    // refusal has to come from the record inside.
    QTest::newRow("pin record no chunk stream") << chunk(4, ChunkStream::encode(QByteArray("xyz")));
    QTest::newRow("pin text forged length")
        << chunk(4, ChunkStream::encode(QByteArray::fromHex("8201047fffffff")));
    QTest::newRow("decoration count beyond the data")
        << chunk(5, qtStream([](QDataStream &o) { o << qint32(1000); }));
    QTest::newRow("decoration count negative") << chunk(5, qtStream([](QDataStream &o) { o << qint32(-1); }));
    // One record of kind 3 claims 400 bytes, but just 24 follow: the 4 bytes of length that
    // QByteArray writes itself and its 20 characters.
    QTest::newRow("decoration record cut") << chunk(
        5,
        qtStream([](QDataStream &o) { o << qint32(1) << qint32(3) << quint32(400) << QByteArray(20, 'x'); }));
    ChunkStream badPen;
    badPen.add(16, QRectF(0, 0, 5, 5)).add(19, qint32(99));
    QTest::newRow("pen style out of range")
        << chunk(5, qtStream([&](QDataStream &o) { o << qint32(1) << qint32(3) << badPen.data(); }));
    // Found by the fuzz harness blockmodel: a colour of a kind Qt does not know.
    QTest::newRow("fuzz: colour of kind e0") << QByteArray::fromHex("820210e000e000001704000000170400e010e0");
}

// Damaged bytes are refused and the block keeps what it had.
void tst_BlockItem::damagedModel()
{
    QFETCH(QByteArray, bytes);
    // A filled block, not an empty one, so that a model applied halfway would show in the bytes
    // compared below.
    std::unique_ptr<BlockItem> b(BlockFixture::block());
    const QByteArray before = b->saveModel();
    MessageCapture log;
    // Cleared after the block is built, so the count covers messages of loadModel alone.
    log.clear();
    QVERIFY(!b->loadModel(bytes));
    QCOMPARE(log.matching("[BlockItem::loadModel] Error").size(), 1);
    QCOMPARE(b->saveModel(), before);
    QCOMPARE(b->pins().size(), 8);
    QCOMPARE(b->decors().size(), 2);
}

void tst_BlockItem::damagedState_data()
{
    QTest::addColumn<QByteArray>("bytes");
    std::unique_ptr<BlockItem> a(BlockFixture::block());
    const QByteArray state = a->save();
    auto chunk = [&](quint32 id, const QByteArray &payload) { return replaceChunk(state, id, {payload}); };
    QTest::newRow("wrong first byte") << QByteArray("\x7f" + state.mid(1));
    QTest::newRow("cut in the middle") << state.left(state.size() / 2);
    QTest::newRow("position infinite") << chunk(1, ChunkStream::encode(QPointF(qInf(), 0)));
    QTest::newRow("Z not a number") << chunk(2, ChunkStream::encode(qQNaN()));
    QTest::newRow("properties count beyond")
        << chunk(3, qtStream([](QDataStream &o) { o << qint32(100000); }));
    // The single byte is wrapped as a proper byte array, so the chunk reads well and its content
    // is what fails.
    QTest::newRow("pin state no chunk stream") << chunk(4, ChunkStream::encode(QByteArray("\x01")));
}

void tst_BlockItem::damagedState()
{
    QFETCH(QByteArray, bytes);
    std::unique_ptr<BlockItem> b(BlockFixture::block());
    const QByteArray before = b->save();
    MessageCapture log;
    log.clear();
    QVERIFY(!b->load(bytes));
    QCOMPARE(log.matching("[BlockItem::load] Error").size(), 1);
    QCOMPARE(b->save(), before);
}

// Every cut of the bytes: nothing crashes, and a cut inside a chunk is
// refused (a cut between chunks is a shorter record, read as such).
void tst_BlockItem::everyTruncation()
{
    std::unique_ptr<BlockItem> a(
        BlockFixture::block(QStringLiteral("pump"), QStringLiteral("picture"), QStringLiteral("text")));
    const QByteArray model = a->saveModel();
    const QByteArray state = a->save();
    // The refused loads below would flood the log. A plain function pointer is wanted here, so the
    // lambda captures nothing.
    QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    for (int n = 0; n < model.size(); ++n) {
        BlockItem b;
        const QByteArray cut = model.left(n);
        // ChunkStream itself is the measure: setSource tells whether the cut falls between two
        // chunks, and loadModel has to give the same answer for the same bytes.
        if (b.loadModel(cut) != ChunkStream().setSource(cut)) {
            // QFAIL returns from the function, so the handler goes back first; the failure is then
            // also reported with normal logging.
            qInstallMessageHandler(old);
            QFAIL(qPrintable(QStringLiteral("model cut at %1 of %2").arg(n).arg(model.size())));
        }
    }
    for (int n = 0; n < state.size(); ++n) {
        // The state is loaded into a block that already has pins, so its pin part has something to
        // apply to.
        std::unique_ptr<BlockItem> b(BlockFixture::block());
        const QByteArray cut = state.left(n);
        if (b->load(cut) != ChunkStream().setSource(cut)) {
            qInstallMessageHandler(old);
            QFAIL(qPrintable(QStringLiteral("state cut at %1 of %2").arg(n).arg(state.size())));
        }
    }
    qInstallMessageHandler(old);
}

QTEST_MAIN(tst_BlockItem)
#include "tst_blockitem.moc"
