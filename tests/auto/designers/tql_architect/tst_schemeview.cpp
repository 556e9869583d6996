// The scheme view: scheme bytes written and read back (and damaged ones
// refused without a crash), device types dropped from the type tree with
// the ghost under the cursor and the grid rule, unique names, the copy and
// paste hooks, a reloaded device database and the file watcher. Device
// types come from a project database file written by the test.

#include <common/schemerig.h>

#include <kel/chunkstream.h>
#include <tql_architect/block_tree.h>
#include <tql_architect/designer_view.h>

#include <QDragEnterEvent>
#include <QGraphicsSimpleTextItem>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace SchemeRig;

namespace {

// The order follows blocks(), so a comparison with this list also checks that the order of the
// blocks has survived.
QStringList names(const BlockView &view)
{
    QStringList out;
    for (const BlockItem *b : view.blocks())
        out << b->propertyValueByName(QStringLiteral("name")).toString();
    return out;
}

}  // namespace

// Each test gets its own view from init(), but core(), its open database and its file watcher are
// shared by the whole run. A test that changes the core must leave it as the next one expects.
class tst_SchemeView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void saveLoadSave();
    void emptyScheme();
    void damagedBytes_data();
    void damagedBytes();
    void blockRecordOrder();
    void payload();
    void treeDrag();
    void drop_data();
    void drop();
    void ghost();
    void snapping_data();
    void snapping();
    void uniqueNames();
    void pasteKeepsNames();
    void databaseReloaded();
    void fileWatcher();

private:
    // A server and two devices on one bus beside a text.
    void buildScheme();
    QTemporaryDir m_dir;
    TQDesignerView *m_view = nullptr;
};

void tst_SchemeView::initTestCase()
{
    // The database and the watched file are both written into this directory, so nothing after
    // this can work without it.
    QVERIFY(m_dir.isValid());
    core()->projectDir = m_dir.path();
    core()->reloadPlugins();
    QVERIFY(openDatabase(m_dir.filePath(QStringLiteral("db.dat"))));
}

void tst_SchemeView::init()
{
    m_view = new TQDesignerView;
    m_view->resize(400, 300);
}

void tst_SchemeView::cleanup()
{
    // The core's watcher outlives the view, so its paths are taken out separately below. Otherwise
    // files watched by one test would show up in the exact list that fileWatcher() compares.
    delete m_view;
    m_view = nullptr;
    // removePaths() prints a warning when given an empty list, hence the check.
    if (!core()->fileWatcher.files().isEmpty())
        core()->fileWatcher.removePaths(core()->fileWatcher.files());
}

// A failed QVERIFY in here marks the test as failed but returns only from this helper, so the
// calling test still runs on with a half-built scheme.
void tst_SchemeView::buildScheme()
{
    BlockItem *s = dropped(*m_view, Server, QPointF(0, 0));
    BlockItem *a = dropped(*m_view, Device, QPointF(200, 0));
    BlockItem *b = dropped(*m_view, Device, QPointF(200, 100));
    QVERIFY(s && a && b);
    // The user edits the value of the type's pin property.
    QVERIFY(pin(s, QStringLiteral("485"))
                ->setPropertyValue(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS1:9600")));
    // The id is set on the first device only, so that saveLoadSave() can tell that values stay
    // with their own block.
    a->setPropertyValue(QStringLiteral("id"), 7);
    BlockBusItem *bus = join(*m_view, {pin(s, QStringLiteral("485")), pin(a, QStringLiteral("bus")),
                                       pin(b, QStringLiteral("bus"))});
    QVERIFY(bus);
    m_view->loadBus(bus);
    auto *text = new QGraphicsSimpleTextItem(QStringLiteral("plant"));
    // Key 1001 must survive saving: saveLoadSave() reads the same 4 back from the loaded
    // decoration.
    text->setData(1001, 4);
    text->setPos(10, 200);
    m_view->addItem(text, true);
}

void tst_SchemeView::saveLoadSave()
{
    buildScheme();
    // The spy is set up after the scheme is built, so only signals sent by save() itself are
    // counted.
    QSignalSpy saved(m_view, &TQDesignerView::changedScheme);
    const QByteArray bytes = m_view->save();
    QCOMPARE(saved.count(), 1);

    TQDesignerView other;
    QSignalSpy loaded(&other, &TQDesignerView::changedScheme);
    QVERIFY(other.load(bytes));
    QCOMPARE(loaded.count(), 1);
    // Saving the loaded scheme must give the same bytes, which also covers the order of the
    // records and every field the checks below do not name.
    QCOMPARE(other.save(), bytes);
    QCOMPARE(names(other), (QStringList{"server", "dev", "dev_2"}));
    // Key 2000 holds the device type id and key 2001 the source it came from. The devices were
    // dropped with source 0.
    QCOMPARE(other.blocks().at(1)->data(2000).toInt(), int(Device));
    QCOMPARE(other.blocks().at(1)->data(2001).toInt(), 0);
    QCOMPARE(other.blocks().at(1)->propertyValueByName(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(other.buses().size(), 1);
    QCOMPARE(other.buses().first()->connectedBlocks().size(), 3);
    QCOMPARE(other.decors().size(), 1);
    QCOMPARE(other.decors().first()->data(1001).toInt(), 4);
    QCOMPARE(other.blocks()
                 .first()
                 ->pinByText(QStringLiteral("485"))
                 ->propertyValueByName(QStringLiteral("device"))
                 .toString(),
             QStringLiteral("ser:///dev/ttyS1:9600"));

    // Loading again replaces the scheme.
    QVERIFY(other.load(bytes));
    QCOMPARE(other.blocks().size(), 3);
    QCOMPARE(other.buses().size(), 1);
}

void tst_SchemeView::emptyScheme()
{
    // A view with nothing in it still writes chunks 1 and 2, each with a four-byte count of zero.
    // No block chunk follows, as blocks have one chunk each and no count.
    const QByteArray bytes = m_view->save();
    ChunkStream scheme;
    QVERIFY(scheme.setSource(bytes));
    QCOMPARE(scheme.chunks().size(), 2);
    QCOMPARE(scheme.chunks().at(0).id, 1u);
    QCOMPARE(scheme.chunks().at(0).payload, QByteArray(4, '\0'));
    QCOMPARE(scheme.chunks().at(1).id, 2u);
    QCOMPARE(scheme.chunks().at(1).payload, QByteArray(4, '\0'));
    // The view is filled first, so the empty scheme has something to clear away.
    buildScheme();
    QSignalSpy loaded(m_view, &TQDesignerView::changedScheme);
    QVERIFY(m_view->load(bytes));
    QCOMPARE(loaded.count(), 1);
    QVERIFY(m_view->blocks().isEmpty());
    QVERIFY(m_view->buses().isEmpty());
    // No bytes at all count as a valid empty scheme: load() returns true and signals once more,
    // unlike the damaged input in damagedBytes().
    QVERIFY(m_view->load(QByteArray()));
    QCOMPARE(loaded.count(), 2);
}

void tst_SchemeView::damagedBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("blocks");  // what is kept
    TQDesignerView view;
    BlockItem *a = dropped(view, Device, QPointF(0, 0));
    QVERIFY(a);
    // With no buses or decorations the saved bytes are a lead byte, two chunks of count zero and
    // then the chunk of the one block. The rows below cut and replace parts by that layout.
    const QByteArray good = view.save();
    // The three lost bytes belong to the block's chunk, which comes last, so that block is not
    // kept.
    QTest::newRow("cut short") << good.left(good.size() - 3) << 0;
    QTest::newRow("wrong lead byte") << QByteArray::fromHex("81") + good.mid(1) << 0;
    // Chunk 1 claims a million buses in four bytes.
    QTest::newRow("forged bus count") << QByteArray::fromHex("820104000f4240") << 0;
    // The offset skips the lead byte and the two count chunks, each of 6 bytes: id, length and a
    // four-byte count. That is 1 + 6 + 6 = 13, so the forged chunk is followed directly by the
    // good block chunk, and the block must still be loaded.
    QTest::newRow("forged bus count, block kept")
        << QByteArray::fromHex("820104000f4240") + good.mid(1 + 6 + 6) << 1;
    // The chunk itself is well formed and only its contents cannot be read as a record. The block
    // is still added to the view, so one is counted although load() reports failure.
    QTest::newRow("block record not a record") << QByteArray::fromHex("8203080000000477777777") << 1;
    QTest::newRow("decoration of an unknown kind") << QByteArray::fromHex("820208000000010000abcd") << 0;
}

// A failed load() still replaces the scheme with whatever could be read and still signals the
// change once. Callers can't take false to mean that the view is untouched.
void tst_SchemeView::damagedBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, blocks);
    QSignalSpy loaded(m_view, &TQDesignerView::changedScheme);
    QVERIFY(!m_view->load(bytes));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(m_view->blocks().size(), blocks);
}

void tst_SchemeView::blockRecordOrder()
{
    // A record whose type id comes before its source takes its model from
    // the project database, whatever the source says later.
    ChunkStream record(2);
    record.add(1, qint32(Server));
    record.add(3, qint32(1));
    ChunkStream scheme(2);
    // A block's record is a chunk stream of its own, nested as the payload of a chunk with id 3 in
    // the scheme.
    scheme.add(3, record.data());
    QVERIFY(m_view->load(scheme.data()));
    QCOMPARE(m_view->blocks().size(), 1);
    BlockItem *block = m_view->blocks().first();
    // The source read later is stored on the block, while the pin found below shows that the model
    // had already come from the project database.
    QCOMPARE(block->data(2001).toInt(), 1);
    QVERIFY(block->pinByText(QStringLiteral("485")));
}

void tst_SchemeView::payload()
{
    // The payload is two 32-bit numbers, high byte first: the type id and then the source. Type 5
    // from source 1 becomes 00000005 00000001.
    QCOMPARE(TQDesignerView::dragPayload(5, 1), QByteArray::fromHex("0000000500000001"));
    QCOMPARE(TQDesignerView::dragPayload(5, 0), QByteArray::fromHex("0000000500000000"));
    int id = 0;
    int source = 0;
    QVERIFY(TQDesignerView::readPayload(QByteArray::fromHex("0000000500000001"), &id, &source));
    QCOMPARE(id, 5);
    QCOMPARE(source, 1);
    // Four bytes hold the id but no source, so the payload is refused and not read with a default.
    QVERIFY(!TQDesignerView::readPayload(QByteArray::fromHex("00000005"), &id, &source));
}

// No object of this class is made. The using-declaration only lets drop() name the protected
// handler and take a pointer to it, which is then called on an ordinary view.
class ViewProbe : public TQDesignerView
{
public:
    using TQDesignerView::dropEvent;
};

// Unlike ViewProbe this one is instantiated, so that treeDrag() can call the protected mimeData()
// directly.
class TreeProbe : public BlockTree
{
public:
    using BlockTree::mimeData;
};

void tst_SchemeView::treeDrag()
{
    TreeProbe tree;
    auto *group = new QTreeWidgetItem(&tree, QStringList{QStringLiteral("Relays")});
    auto *a = new QTreeWidgetItem(group, QStringList{QStringLiteral("A")});
    // An entry keeps its type id under Qt::UserRole and its source under the role after it. The
    // group entry has neither.
    a->setData(0, Qt::UserRole, 5);
    a->setData(0, Qt::UserRole + 1, 1);
    auto *b = new QTreeWidgetItem(group, QStringList{QStringLiteral("B")});
    b->setData(0, Qt::UserRole, 6);
    b->setData(0, Qt::UserRole + 1, 0);
    // mimeData() hands over a new object that the caller must delete, hence the unique_ptr. The
    // two calls below expect null and so have nothing to free.
    std::unique_ptr<QMimeData> one(tree.mimeData({a}));
    QVERIFY(one);
    QCOMPARE(one->data(QStringLiteral("TQDesignerBlockID")), QByteArray::fromHex("0000000500000001"));
    // A drag carries exactly one device type: two selected entries give no data, and neither does
    // a group, which has no type id.
    QVERIFY(!tree.mimeData({a, b}));
    QVERIFY(!tree.mimeData({group}));
}

void tst_SchemeView::drop_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("requested");
    QTest::newRow("copy") << QByteArray::fromHex("0000000500000001") << int(Qt::CopyAction) << true;
    // The payload is the same as in the copy row, so the drop action alone makes the view ignore
    // it.
    QTest::newRow("move") << QByteArray::fromHex("0000000500000001") << int(Qt::MoveAction) << false;
    QTest::newRow("no payload") << QByteArray() << int(Qt::CopyAction) << false;
}

void tst_SchemeView::drop()
{
    QFETCH(QByteArray, payload);
    QFETCH(int, action);
    QFETCH(bool, requested);
    QMimeData mime;
    if (!payload.isEmpty())
        mime.setData(QStringLiteral("TQDesignerBlockID"), payload);
    else
        mime.setText(QStringLiteral("other"));
    QSignalSpy spy(m_view, &TQDesignerView::newBlockRequest);
    // Both actions are offered as possible, since setDropAction() accepts only an action from that
    // set. Were move left out, the move row would be tested with another action.
    QDropEvent event(QPointF(30.4, 40.6), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                     Qt::NoModifier);
    event.setDropAction(Qt::DropAction(action));
    // Handed to the view's handler straight: without a screen Qt delivers
    // no drop that no drag started.
    void (TQDesignerView::*handler)(QDropEvent *) = &ViewProbe::dropEvent;
    (m_view->*handler)(&event);
    QCOMPARE(spy.count(), requested ? 1 : 0);
    if (requested) {
        QCOMPARE(spy.first().at(0).toInt(), 5);
        QCOMPARE(spy.first().at(1).toInt(), 1);
        // The request carries whole pixels, rounded to the nearest: 30.4 gives 30 and 40.6 gives
        // 41. Cutting off the fraction would give 40.
        QCOMPARE(spy.first().at(2).toPoint(), QPoint(30, 41));
    }
    // The view only asks for a block through newBlockRequest. With nobody connected to the signal,
    // nothing is added.
    QVERIFY(m_view->blocks().isEmpty());
}

void tst_SchemeView::ghost()
{
    // The first device takes the name "dev", so the ghost has to show the name the new block would
    // get, "dev_2".
    dropped(*m_view, Device, QPointF(0, 0));
    QMimeData mime;
    mime.setData(QStringLiteral("TQDesignerBlockID"), TQDesignerView::dragPayload(Device, 0));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Drag events go to the viewport, as they do in a real drag. The scroll area passes them on to
    // the view's own handlers.
    QApplication::sendEvent(m_view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QVERIFY(m_view->ghost());
    QCOMPARE(m_view->ghost()->propertyValueByName(QStringLiteral("name")).toString(),
             QStringLiteral("dev_2"));
    // Comparing with placeAt() for the same cursor point keeps the check independent of how the
    // view is scrolled over the scene.
    QCOMPARE(m_view->ghost()->pos(), m_view->placeAt(QPointF(100, 100), m_view->ghost()));
    QDragMoveEvent move(QPoint(150, 120), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &move);
    QCOMPARE(m_view->ghost()->pos(), m_view->placeAt(QPointF(150, 120), m_view->ghost()));
    QDragLeaveEvent leave;
    QApplication::sendEvent(m_view->viewport(), &leave);
    QVERIFY(!m_view->ghost());
    // Leaving removes the ghost without a trace, so only the block dropped at the start remains.
    QCOMPARE(m_view->blocks().size(), 1);

    // A type without a prepared block shows no ghost.
    QMimeData unknown;
    unknown.setData(QStringLiteral("TQDesignerBlockID"), TQDesignerView::dragPayload(404, 0));
    QDragEnterEvent stray(QPoint(100, 100), Qt::CopyAction, &unknown, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_view->viewport(), &stray);
    QVERIFY(!m_view->ghost());
}

void tst_SchemeView::snapping_data()
{
    QTest::addColumn<QPointF>("scene");
    QTest::addColumn<qreal>("height");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QPointF>("expected");
    QTest::newRow("inside") << QPointF(123.4, 57.0) << 40.0 << 10 << QPointF(120, 40);
    // The x value is rounded to the nearest grid line, and a half goes towards the larger number:
    // -25 / 10 = -2.5 becomes -2, hence -20, while 25 / 10 = 2.5 becomes 3, hence 30. Rounding
    // halves away from zero would give -30 in this row.
    QTest::newRow("negative half goes up") << QPointF(-25.0, 15.0) << 40.0 << 10 << QPointF(-20, 0);
    QTest::newRow("positive half goes up") << QPointF(25.0, 15.0) << 40.0 << 10 << QPointF(30, 0);
    // On the grid of 50, 130 / 50 = 2.6 goes up to 3, hence 150.
    QTest::newRow("coarse grid") << QPointF(130.0, 100.0) << 60.0 << 50 << QPointF(150, 100);
}

void tst_SchemeView::snapping()
{
    QFETCH(QPointF, scene);
    QFETCH(qreal, height);
    QFETCH(int, grid);
    QFETCH(QPointF, expected);
    QCOMPARE(TQDesignerView::snapPosition(scene, height, grid), expected);
}

void tst_SchemeView::uniqueNames()
{
    BlockItem *a = dropped(*m_view, Device, QPointF(0, 0));
    BlockItem *b = dropped(*m_view, Device, QPointF(0, 100));
    QCOMPARE(a->propertyValueByName(QStringLiteral("name")).toString(), QStringLiteral("dev"));
    QCOMPARE(b->propertyValueByName(QStringLiteral("name")).toString(), QStringLiteral("dev_2"));
    // A block without a name property is left as it is: setUniqueName() changes an existing name
    // and adds no property of its own.
    BlockItem loose;
    m_view->setUniqueName(&loose);
    QVERIFY(!loose.isPropertyExists(QStringLiteral("name")));
}

void tst_SchemeView::pasteKeepsNames()
{
    BlockItem *a = dropped(*m_view, Device, QPointF(0, 0));
    a->setPropertyValue(QStringLiteral("id"), 9);
    // A property the device type does not have, put on the pin to show below whether pins are
    // copied or made afresh.
    pin(a, QStringLiteral("bus"))->addProperty(QStringLiteral("extra"), 1);
    m_view->copyBlocks({a}, QPointF(20, 20));
    QCOMPARE(m_view->blocks().size(), 2);
    BlockItem *copy = m_view->blocks().last();
    // Pasting keeps the name even though the original in the same view has it too. Only dropping
    // makes names unique.
    QCOMPARE(copy->propertyValueByName(QStringLiteral("name")).toString(), QStringLiteral("dev"));
    QCOMPARE(copy->propertyValueByName(QStringLiteral("id")).toInt(), 9);
    QCOMPARE(copy->pos(), QPointF(20, 20));
    QCOMPARE(copy->data(2000).toInt(), int(Device));
    // Pins come from the type, not from the copied block.
    QVERIFY(!pin(copy, QStringLiteral("bus"))->isPropertyExists(QStringLiteral("extra")));
    QCOMPARE(pin(copy, QStringLiteral("bus"))->propertyValueByName(QStringLiteral("__plugin__")).toString(),
             QStringLiteral("HexLang"));

    BlockBusItem *bus = join(*m_view, {pin(a, QStringLiteral("bus")), pin(copy, QStringLiteral("bus"))});
    QVERIFY(bus);
    bus->addProperty(QStringLiteral("length"), 3);
    m_view->copyBuses({bus}, QPointF(0, 50));
    QCOMPARE(m_view->buses().size(), 2);
    BlockBusItem *busCopy = m_view->buses().last();
    QCOMPARE(busCopy->propertyValueByName(QStringLiteral("length")).toInt(), 3);
    // The second argument moves the copied bus: its first node lies 50 below that of the original.
    QCOMPARE(busCopy->nodePos(0), bus->nodePos(0) + QPointF(0, 50));
    QCOMPARE(busCopy->name(), QStringLiteral("plain"));
}

void tst_SchemeView::databaseReloaded()
{
    BlockItem *a = dropped(*m_view, Device, QPointF(0, 0));
    // This value is set on the pin in the scheme and must be carried over when the reload brings
    // in the type again.
    pin(a, QStringLiteral("bus"))
        ->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS2:9600"));
    core()->reloadDB();
    QCOMPARE(m_view->blocks().size(), 1);
    // The block is looked up again through the view, so the test does not rely on the old pointer
    // still being valid after the reload.
    BlockItemPin *p = pin(m_view->blocks().first(), QStringLiteral("bus"));
    QVERIFY(p);
    QCOMPARE(p->propertyValueByName(QStringLiteral("device")).toString(),
             QStringLiteral("ser:///dev/ttyS2:9600"));
    QCOMPARE(m_view->blocks().first()->propertyValueByName(QStringLiteral("__id__")).toInt(), int(Device));
}

void tst_SchemeView::fileWatcher()
{
    const QString file = m_dir.filePath(QStringLiteral("watched.txt"));
    {
        // The file has to exist before it is watched, as QFileSystemWatcher does not add missing
        // paths. The inner scope closes it again first.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    BlockItem *a = dropped(*m_view, Device, QPointF(0, 0));
    BlockItem *b = dropped(*m_view, Device, QPointF(0, 100));
    a->addProperty(QStringLiteral("script"), file, QString(), TQL::InstallFileWatcher);
    // The same path on a second block must give one watcher entry, and the empty path below must
    // give none.
    b->addProperty(QStringLiteral("again"), file, QString(), TQL::InstallFileWatcher);
    b->addProperty(QStringLiteral("none"), QString(), QString(), TQL::InstallFileWatcher);
    m_view->updateFileWatcher();
    QCOMPARE(core()->fileWatcher.files(), QStringList{file});
    // A changed file: the watcher is brought in step and the panels that
    // follow the selection are told to refresh.
    QSignalSpy selection(m_view->scene(), &QGraphicsScene::selectionChanged);
    emit core()->updateFileWatcherRequest();
    QCOMPARE(selection.count(), 1);
    // Updating the watcher directly does not touch the selection. Only the core's request makes
    // the view send selectionChanged.
    m_view->updateFileWatcher();
    QCOMPARE(selection.count(), 1);
    // Both properties name the file, so both have to go before the path is no longer wanted.
    a->removeProperty(QStringLiteral("script"));
    b->removeProperty(QStringLiteral("again"));
    m_view->updateFileWatcher();
    QVERIFY(core()->fileWatcher.files().isEmpty());
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included at
// its end, where the class is already known.
QTEST_MAIN(tst_SchemeView)
#include "tst_schemeview.moc"
