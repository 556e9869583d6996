/*
 * Drives BlockView with mouse, key, drag and drop events sent to its widgets, then checks its
 * lists, its signals and the geometry of its buses. The helpers put blocks at known scene points
 * and fix the scene's origin at the viewport's corner, so at() can turn a pin's place into the
 * pixel to press; a view has to be shown that way before events are aimed at it. RecordingView
 * notes the order in which the view calls its hooks. The screenshot slot starts this same program
 * again under Xvfb, where main sees an environment variable and shows a scheme instead of running
 * tests.
 */
#include <QtTest>

#include <common/blockfixture.h>
#include <common/busgeometry.h>
#include <common/xscreen.h>
#include <kel/blockview.h>

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMetaEnum>
#include <QMimeData>
#include <QProcess>
#include <QStatusBar>

#include <memory>

// The block view on the offscreen platform: its ordered lists, joining
// blocks by mouse (a second drag between pins of one bus, onto a pin of a
// bus, between pins of two buses, onto a full bus), branches drawn with
// Ctrl, the status bar's words, bus ends on pins through moves, copy and
// paste through the hooks, the drag ghost, removal, the thumbnail and the
// grid; and one screenshot of a scheme under Xvfb.
class tst_BlockView : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void listsKeepInsertionOrder();
    void joinByMouse();
    void joinRules_data();
    void joinRules();
    void branchByMouse();
    void statusWords();
    void busesStayOnPinsAfterMove();
    void postMoveConnect();
    void pasteCallsHooksWithOffset();
    void readClipboardRefusesDamage();
    void ghostFollowsDragAndLeavesNothing();
    void removeSelected();
    void wrongAndConnected();
    void doubleClicks();
    void busEditsByMouse();
    void thumbnail();
    void gridAndZoom();
    void options();
    void screenshot();
};

namespace {

// A view that records its hooks and handles a drag the way the system
// designer's scheme view does: a ghost under the cursor.
class RecordingView : public BlockView
{
public:
    // One entry for each recorded hook, in the order of the calls, with the number of items, the
    // bus type or the number of pins.
    QStringList calls;
    // One entry for each call of copyBlocks and copyBuses, in the same order as in calls.
    QList<QPointF> offsets;

    void copyBlocks(QList<BlockItem *> items, QPointF offset) override
    {
        // Noted before the base runs, so a hook that the base calls in turn would be listed after
        // this one.
        calls << QStringLiteral("copyBlocks %1").arg(items.size());
        offsets << offset;
        BlockView::copyBlocks(items, offset);
    }
    void copyBuses(QList<BlockBusItem *> items, QPointF offset) override
    {
        calls << QStringLiteral("copyBuses %1").arg(items.size());
        offsets << offset;
        BlockView::copyBuses(items, offset);
    }
    void loadBus(BlockBusItem *) override { calls << QStringLiteral("loadBus"); }
    void newBusStarted(int busType) override { calls << QStringLiteral("started %1").arg(busType); }
    void newBusCreated(BlockBusItem *bus) override
    {
        // The number of pins at the time of the call: "created 2" shows that both ends are already
        // joined when the hook runs.
        calls << QStringLiteral("created %1").arg(bus->connectedPins().size());
    }
    void newBusFinished() override { calls << QStringLiteral("finished"); }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        event->acceptProposedAction();
        // The view takes the ghost over and drops the one it had. It is placed at once, so that it
        // doesn't stand at the scene's origin until the first move.
        setGhost(BlockFixture::block(QStringLiteral("ghost")));
        placeGhost(event->pos());
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        event->acceptProposedAction();
        placeGhost(event->pos());
    }
    void dragLeaveEvent(QDragLeaveEvent *) override { clearGhost(); }
    void dropEvent(QDropEvent *event) override
    {
        clearGhost();
        event->acceptProposedAction();
    }

private:
    void placeGhost(const QPoint &pos)
    {
        // A move may come when there is no ghost, for instance after a drop has cleared it.
        if (!ghost())
            return;
        const QPointF s = mapToScene(pos);
        const qreal g = gridStep();
        const qreal h = ghost()->bodyRect().height();
        // Rounds the body's corner to the grid, with the cursor 5 above the body's middle. For a
        // body 100 high and a grid of 10, the scene point (123, 157) gives x = 120 and y = (157 -
        // 45) / 10 = 11.2, so 110.
        ghost()->setPos(qRound(s.x() / g) * g, qRound((s.y() - (h * 0.5 - 5)) / g) * g);
    }
};

// A block with one input on the left and one output on the right, bus type 1.
BlockItem *simpleBlock(const QString &name, const QPointF &pos)
{
    auto *b = new BlockItem;
    // With the default margin of 20 and a stub of 10 the input lies at (-10, 20) and the output at
    // (90, 20) from the block's corner. A block at (50, 100) thus has its output at (140, 120).
    b->setSize(QSizeF(80, 60));
    b->addPin(Qt::AlignLeft, 1, QStringLiteral("in"));
    b->addPin(Qt::AlignRight, 1, QStringLiteral("out"));
    b->addProperty(QStringLiteral("name"), name);
    b->setPos(pos);
    return b;
}

void mouseDrag(QWidget *viewport, const QPoint &from, const QPoint &to,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A press, four moves and a release, delivered one after the other with no event loop between
    // them. The moves are built by hand so that each one says the left button is held and carries
    // the modifiers.
    QTest::mousePress(viewport, Qt::LeftButton, modifiers, from);
    for (int i = 1; i <= 4; ++i) {
        // Multiplies before it divides, so the fourth step lands exactly on `to`. A drag of 100
        // pixels goes over 25, 50, 75 and 100.
        const QPoint p = from + (to - from) * i / 4;
        QMouseEvent move(QEvent::MouseMove, p, viewport->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         modifiers);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, to);
}

// A view on screen with its scene origin at the viewport's top left.
void showView(BlockView &view)
{
    view.resize(900, 600);
    view.setSceneMargin(0);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The fixed rectangle is smaller than the viewport, so nothing scrolls and items moved outside
    // it don't shift the origin. Scene point (50, 100) is then viewport pixel (50, 100) at normal
    // zoom.
    view.scene()->setSceneRect(0, 0, 880, 580);
}

// The same as the centre of a main window, whose status bar takes the
// view's words.
void showInWindow(QMainWindow &window, BlockView *view)
{
    // The window takes the view over and deletes it, so callers create the view with new and never
    // delete it.
    window.setCentralWidget(view);
    // QMainWindow creates its status bar on the first call, so this makes sure there is one for
    // the view's words.
    window.statusBar();
    window.resize(900, 700);
    view->setSceneMargin(0);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view->scene()->setSceneRect(0, 0, 880, 580);
}

QPoint at(const BlockView &view, const QPointF &scenePos)
{
    // Gives whole pixels, so a scene point with a fraction does not come back exactly through
    // mapToScene.
    return view.mapFromScene(scenePos);
}

}  // namespace

void tst_BlockView::init()
{
    // Qt Test runs init before each test function and each data row. The clipboard belongs to the
    // whole process, and blocks copied by an earlier test would have paste enabled at the start of
    // the next.
    QGuiApplication::clipboard()->clear();
}

void tst_BlockView::listsKeepInsertionOrder()
{
    BlockView view;
    // Added in the order c, a, b, so a list sorted by name would be told from one in insertion
    // order.
    BlockItem *c = simpleBlock("c", QPointF(0, 0));
    BlockItem *a = simpleBlock("a", QPointF(100, 0));
    BlockItem *b = simpleBlock("b", QPointF(200, 0));
    QSignalSpy actions(&view, &BlockView::schemeAction);
    for (BlockItem *block : {c, a, b})
        view.addItem(block, true);
    QCOMPARE(actions.size(), 3);
    QCOMPARE(actions.first().at(0).value<BlockItemBase::Action>(), BlockItemBase::BlockAdd);
    QCOMPARE(view.blocks(), (QList<BlockItem *>{c, a, b}));
    // The block is deleted directly, without telling the view, and still has to vanish from the
    // view's list.
    delete a;
    QCOMPARE(view.blocks(), (QList<BlockItem *>{c, b}));

    auto *bus2 = new BlockBusItem;
    auto *bus1 = new BlockBusItem;
    view.addItem(bus2);
    view.addItem(bus1);
    QCOMPARE(view.buses(), (QList<BlockBusItem *>{bus2, bus1}));

    // Decorations in the order they joined, whatever their stacking.
    QList<QGraphicsItem *> decors;
    for (int i = 0; i < 4; ++i) {
        QGraphicsItem *item = BlockFixture::decoration(i % 2 ? "text" : "rect", i);
        // The Z values fall from 10 to 7 while the items are added, so a list in stacking order
        // would come out reversed.
        item->setZValue(10 - i);
        view.addItem(item, true);
        decors << item;
    }
    QCOMPARE(view.decors(), decors);
    QCOMPARE(decors.first()->data(BlockItemBase::DataDecor), QVariant(int(BlockItemBase::DecorMark)));

    // Items only put into the scene are not part of the scheme.
    auto *helper = new BlockItem;
    view.addItem(helper, false);
    // With false, addItem puts the block into the scene but leaves it out of blocks().
    QCOMPARE(helper->scene(), view.scene());
    QCOMPARE(view.blocks(), (QList<BlockItem *>{c, b}));

    view.removeAll();
    QVERIFY(view.blocks().isEmpty());
    QVERIFY(view.buses().isEmpty());
    QVERIFY(view.decors().isEmpty());
    // The helper has to go as well, although it was in none of the three lists.
    QVERIFY(view.scene()->items().isEmpty());
}

// Two blocks joined by a mouse drag from pin to pin have a connection bus;
// the hooks hear of it in order.
void tst_BlockView::joinByMouse()
{
    RecordingView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(300, 200));
    view.addItem(a);
    view.addItem(b);
    // Created after the blocks were added, so their BlockAdd reports don't count here.
    QSignalSpy actions(&view, &BlockView::schemeAction);
    const BlockItemPin *out = a->pinByText("out");
    const BlockItemPin *in = b->pinByText("in");
    mouseDrag(view.viewport(), at(view, out->scenePos()), at(view, in->scenePos()));

    BlockBusItem *bus = view.connectionBus(a, b);
    QVERIFY(bus);
    // The order of the two blocks makes no difference to the lookup.
    QCOMPARE(view.connectionBus(b, a), bus);
    QCOMPARE(view.buses(), QList<BlockBusItem *>{bus});
    QCOMPARE(bus->busType(), 1);
    // The pin where the drag began comes first.
    QCOMPARE(bus->connectedPins(), (QList<BlockItemPin *>{a->pinByText("out"), b->pinByText("in")}));
    // Horizontal and vertical segments from pin to pin.
    QCOMPARE(bus->nodes().first(), out->scenePos());
    QCOMPARE(bus->nodes().last(), in->scenePos());
    for (const BlockBusItem::Segment &s : bus->segments()) {
        const QPointF p = bus->nodePos(s.first), q = bus->nodePos(s.second);
        QVERIFY(p.x() == q.x() || p.y() == q.y());
    }
    // The drawn bus gets its type before it joins the scheme.
    QCOMPARE(view.calls, (QStringList{"started 1", "loadBus", "created 2", "finished"}));
    // The whole drag gives a single report, not one for each segment.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first().at(0).value<BlockItemBase::Action>(), BlockItemBase::BusAdd);

    // A drag that ends nowhere near a pin and hardly moved draws nothing.
    view.calls.clear();
    // The input of a is still free, so only the short distance keeps this drag from drawing a bus.
    const QPoint start = at(view, a->pinByText("in")->scenePos());
    mouseDrag(view.viewport(), start, start + QPoint(2, 1));
    QCOMPARE(view.buses().size(), 1);
    // The started and finished hooks come as a pair even when no bus was made, so a view may set
    // something up in one and undo it in the other.
    QCOMPARE(view.calls, (QStringList{"started 1", "finished"}));

    // With connectByMouse off, a pin press starts nothing.
    view.setProperty("connectByMouse", false);
    view.calls.clear();
    // With the option on, a drag from a pin to an empty place would leave a bus with a free end,
    // as joinRules shows.
    mouseDrag(view.viewport(), at(view, b->pinByText("out")->scenePos()), at(view, QPointF(600, 400)));
    QVERIFY(view.calls.isEmpty());
    QCOMPARE(view.buses().size(), 1);
}

// Four blocks in a column, each with an input on the left; rows name the
// buses drawn first (pairs of block indexes, -1 for none) and the drag
// from a block's input to another's input, to the first bus's line (the
// middle of its longest segment, away from every pin) or to an empty
// place.
void tst_BlockView::joinRules_data()
{
    QTest::addColumn<QList<QPoint>>("before");  // buses drawn first: block pairs
    // In the rows with 1 a third pin joins the bus, in the rows with 2 it is refused: 1 does not
    // limit a bus to a single end.
    QTest::addColumn<int>("maxEndpoints");      // of every bus
    QTest::addColumn<int>("busType");           // given to every bus drawn first
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");              // -1: the first bus's line, -2: an empty place
    QTest::addColumn<int>("buses");           // afterwards
    QTest::addColumn<QList<int>>("onFirst");  // the blocks on the first bus afterwards
    QTest::addColumn<QString>("report");      // the drag's scheme action, "" for none
    // Compared with the beginning of the message; an empty text demands an empty status bar.
    QTest::addColumn<QString>("words");       // the status bar's, from its start

    QTest::newRow("two free pins") << QList<QPoint>{} << 1 << 1 << 0 << 1 << 1 << QList<int>{0, 1} << "BusAdd"
                                   << "";
    // Nothing new is drawn and nothing reported; the status bar alone tells why.
    QTest::newRow("pins of one bus") << QList<QPoint>{{0, 1}} << 1 << 1 << 1 << 0 << 1 << QList<int>{0, 1}
                                     << ""
                                     << "Pins b.in and a.in are on one bus already";
    QTest::newRow("free pin onto a bus")
        << QList<QPoint>{{0, 1}} << 1 << 1 << 2 << 1 << 1 << QList<int>{0, 1, 2} << "BusSegmentAdd"
        << "Pin c.in joined the bus of pin b.in";
    // The direction doesn't matter: whichever of the two pins is free joins the bus of the other.
    QTest::newRow("from a bus to a free pin")
        << QList<QPoint>{{0, 1}} << 1 << 1 << 0 << 3 << 1 << QList<int>{0, 1, 3} << "BusSegmentAdd"
        << "Pin d.in joined the bus of pin a.in";
    // Two buses are not merged by a drag: both stay, and the first keeps its two blocks.
    QTest::newRow("pins of two buses")
        << QList<QPoint>{{0, 1}, {2, 3}} << 1 << 1 << 1 << 2 << 2 << QList<int>{0, 1} << ""
        << "Pins b.in and c.in are on two buses already";
    // A bus of two ends at most takes no third: a bus of its own.
    QTest::newRow("onto a full bus") << QList<QPoint>{{0, 1}} << 2 << 1 << 2 << 1 << 2 << QList<int>{0, 1}
                                     << "BusAdd"
                                     << "";
    // Let go on a bus's line: the pin joins that bus there.
    QTest::newRow("free pin onto a bus line")
        << QList<QPoint>{{0, 1}} << 1 << 1 << 2 << -1 << 1 << QList<int>{0, 1, 2} << "BusSegmentAdd"
        << "Pin c.in joined the bus there";
    // The pin is already an end of this bus, so letting go on the line adds neither a loop nor a
    // second end.
    QTest::newRow("from a bus onto its own line")
        << QList<QPoint>{{0, 1}} << 1 << 1 << 0 << -1 << 1 << QList<int>{0, 1} << ""
        << "Pin a.in did not join the bus: the pin is on that bus already. Drop the bus on a pin to join it";
    // Unlike the drag onto a pin of a full bus, which draws a second bus, one onto its line draws
    // nothing.
    QTest::newRow("onto a full bus line")
        << QList<QPoint>{{0, 1}} << 2 << 1 << 2 << -1 << 1 << QList<int>{0, 1} << ""
        << "Pin c.in did not join the bus: that bus takes no more ends. Drop the bus on a pin to join it";
    // The pins have bus type 1 while the bus is given type 2 after it was drawn, so c.in no longer
    // fits it.
    QTest::newRow("onto the line of another bus type")
        << QList<QPoint>{{0, 1}} << 1 << 2 << 2 << -1 << 1 << QList<int>{0, 1} << ""
        << "Pin c.in did not join the bus: that bus is of another bus type. Drop the bus on a pin to join it";
    // Let go where there is nothing: a bus with a free end, and a word.
    QTest::newRow("into an empty place")
        << QList<QPoint>{{0, 1}} << 1 << 1 << 2 << -2 << 2 << QList<int>{0, 1} << "BusAdd"
        << "The bus of pin c.in ends free: drop its end on a pin or on a bus to join it";
}

void tst_BlockView::joinRules()
{
    QFETCH(QList<QPoint>, before);
    QFETCH(int, maxEndpoints);
    QFETCH(int, busType);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, buses);
    QFETCH(QList<int>, onFirst);
    QFETCH(QString, report);
    QFETCH(QString, words);

    QMainWindow window;
    auto *view = new RecordingView;
    showInWindow(window, view);
    QList<BlockItem *> blocks;
    for (int i = 0; i < 4; ++i) {
        // Blocks a to d stand at y = 40, 160, 280 and 400, so their inputs lie at x = 190 and y =
        // 60, 180, 300 and 420.
        blocks << simpleBlock(QString(QLatin1Char('a' + i)), QPointF(200, 40 + i * 120));
        view->addItem(blocks.last());
    }
    const auto in = [&](int i) { return blocks.at(i)->pinByText(QStringLiteral("in")); };
    for (const QPoint &pair : before) {
        mouseDrag(view->viewport(), at(*view, in(pair.x())->scenePos()), at(*view, in(pair.y())->scenePos()));
        // Makes sure the preparation worked, so that a later failure is due to the drag under
        // test.
        QVERIFY(view->sharedBus(in(pair.x()), in(pair.y())));
    }
    // Set after the buses are drawn, so neither the limit nor the other bus type gets in the way
    // of drawing them.
    for (BlockBusItem *bus : view->buses()) {
        bus->setMaxEndpoints(maxEndpoints);
        bus->setBusType(busType);
    }
    QPointF target;
    if (to >= 0) {
        target = in(to)->scenePos();
    } else if (to == -1) {
        BlockBusItem *line = view->buses().first();
        // A null line has length 0, so the first segment of any length replaces it.
        QLineF longest;
        for (const BlockBusItem::Segment &s : line->segments()) {
            const QLineF l(line->mapToScene(line->nodePos(s.first)),
                           line->mapToScene(line->nodePos(s.second)));
            if (l.length() > longest.length())
                longest = l;
        }
        target = longest.center();
    } else {
        // Level with the input of d but 150 to the left of it, far from every pin and block.
        target = QPointF(40, 420);
    }
    QSignalSpy actions(view, &BlockView::schemeAction);
    mouseDrag(view->viewport(), at(*view, in(from)->scenePos()), at(*view, target));

    QCOMPARE(view->buses().size(), buses);
    // In the row with two free pins this is the bus just drawn; in the others it is the first of
    // those drawn beforehand.
    BlockBusItem *first = view->buses().first();
    QList<BlockItem *> expected;
    for (int i : onFirst)
        expected << blocks.at(i);
    QList<BlockItem *> joined = first->connectedBlocks();
    // Sorted by address on both sides, since which blocks are joined matters here and not their
    // order.
    std::sort(joined.begin(), joined.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(joined, expected);
    // Every bus stands on upright segments that keep out of the blocks.
    for (BlockBusItem *bus : view->buses()) {
        const QStringList faults =
            BusGeometry::faults(BusGeometry::segmentsOf(bus), BusGeometry::bodiesOf(blocks));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }
    // Joined on the line: a node where it was let go, on the grid, and no
    // end of the bus lies free.
    if (to == -1 && report == QLatin1String("BusSegmentAdd")) {
        bool atDrop = false;
        // A line passing through a node gives it degree 2, and the new branch makes it 3. Snapping
        // to a grid of 10 shifts a point by at most 5 along each axis, about 7.1 in all, so a
        // distance of 10 is enough.
        for (int node = 0; node < first->nodeCount(); ++node)
            atDrop |= first->nodeDegree(node) >= 3
                      && QLineF(first->mapToScene(first->nodePos(node)), target).length() <= 10;
        QVERIFY2(atDrop, "no junction where the pin was let go");
        for (int node : first->endNodes())
            QVERIFY2(first->nodePin(node), "a free end");
    }
    QStringList reported;
    // Turned into the names of the enum values, so that the table and a failure message show words
    // and not numbers.
    for (const QList<QVariant> &action : qAsConst(actions))
        reported << QString::fromLatin1(QMetaEnum::fromType<BlockItemBase::Action>().valueToKey(
            action.at(0).value<BlockItemBase::Action>()));
    QCOMPARE(reported, report.isEmpty() ? QStringList() : QStringList{report});
    const QString said = window.statusBar()->currentMessage();
    // Shows the actual message if the check fails.
    QVERIFY2(words.isEmpty() ? said.isEmpty() : said.startsWith(words), qPrintable(said));
}

// A Ctrl+drag from a bus node draws a branch of upright segments to the
// pin where it is let go, which joins the bus; a Ctrl+click adds nothing;
// Esc during the drag leaves the bus as it was.
void tst_BlockView::branchByMouse()
{
    BlockView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(400, 160));
    BlockItem *c = simpleBlock("c", QPointF(400, 320));
    for (BlockItem *block : {a, b, c})
        view.addItem(block);
    BlockBusItem *bus = view.connectPins(a->pinByText("out"), b->pinByText("in"));
    QVERIFY(bus);
    int inner = -1;
    // Looks for a corner: a node with two segments and no pin. The pins lie at different heights,
    // y = 120 and y = 180, so a route of upright segments has at least one.
    for (int node = 0; node < bus->nodeCount(); ++node)
        if (bus->nodeDegree(node) == 2 && !bus->nodePin(node))
            inner = node;
    QVERIFY(inner >= 0);
    const QPointF from = bus->nodePos(inner);
    const int nodes = bus->nodeCount();

    // Press and release fall on the same pixel, so no branch may be left over from the press.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, at(view, from));
    QCOMPARE(bus->nodeCount(), nodes);

    mouseDrag(view.viewport(), at(view, from), at(view, c->pinByText("in")->scenePos()), Qt::ControlModifier);
    QVERIFY(bus->connectedPins().contains(c->pinByText("in")));
    for (const BlockBusItem::Segment &s : bus->segments()) {
        const QPointF p = bus->nodePos(s.first), q = bus->nodePos(s.second);
        QVERIFY2(p.x() == q.x() || p.y() == q.y(),
                 qPrintable(QStringLiteral("%1,%2 %3,%4").arg(p.x()).arg(p.y()).arg(q.x()).arg(q.y())));
    }

    // Esc in the middle of a branch.
    const int withBranch = bus->nodeCount();
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::ControlModifier, at(view, from));
    QMouseEvent move(QEvent::MouseMove, at(view, QPointF(300, 500)),
                     view.viewport()->mapToGlobal(at(view, QPointF(300, 500))), Qt::NoButton, Qt::LeftButton,
                     Qt::ControlModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // The branch is already part of the bus while it is being dragged, so Esc has nodes to take
    // away again.
    QVERIFY(bus->nodeCount() > withBranch);
    // Sent to the view itself, while the mouse events go to its viewport.
    QTest::keyClick(&view, Qt::Key_Escape);
    QCOMPARE(bus->nodeCount(), withBranch);
    // The button is still down after Esc; letting it go must not finish the branch that was given
    // up.
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::ControlModifier, at(view, QPointF(300, 500)));
    QCOMPARE(bus->nodeCount(), withBranch);
}

// What is under the pointer shows in the window's status bar, and goes
// when the pointer leaves it.
void tst_BlockView::statusWords()
{
    QMainWindow window;
    auto *view = new BlockView;
    showInWindow(window, view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(300, 200));
    view->addItem(a);
    view->addItem(b);
    BlockBusItem *bus = view->connectPins(a->pinByText("out"), b->pinByText("in"));
    // Sends a move with no button held and returns the bar's text straight away, since sendEvent
    // comes back after the event was handled.
    const auto hover = [&](const QPointF &scenePos) {
        const QPoint p = at(*view, scenePos);
        QMouseEvent move(QEvent::MouseMove, p, view->viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        return window.statusBar()->currentMessage();
    };
    QCOMPARE(hover(a->pinByText("in")->scenePos()),
             QStringLiteral("Pin a.in: drag from it to another pin to draw a bus"));
    // This pin is already on a bus, so the words differ from those for the free pin above.
    QVERIFY(hover(a->pinByText("out")->scenePos())
                .startsWith(
                    QStringLiteral("Pin a.out: drag from it to another pin to take that pin onto its bus")));
    int inner = -1;
    // Takes the last node without a pin, which is a corner of the bus.
    for (int node = 0; node < bus->nodeCount(); ++node)
        if (!bus->nodePin(node))
            inner = node;
    QVERIFY(inner >= 0);
    QVERIFY(hover(bus->nodePos(inner)).startsWith(QStringLiteral("Bus node: drag to move it, Ctrl+drag")));
    QVERIFY(hover(QPointF(700, 50)).isEmpty());
    // Off the view: nothing said any more.
    hover(a->pinByText("in")->scenePos());
    QVERIFY(!window.statusBar()->currentMessage().isEmpty());
    // Sent by hand, because the test makes up its events and moves no real pointer off the view.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(view->viewport(), &leave);
    QVERIFY(window.statusBar()->currentMessage().isEmpty());
}

void tst_BlockView::busesStayOnPinsAfterMove()
{
    BlockView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(300, 200));
    view.addItem(a);
    view.addItem(b);
    BlockBusItem *bus = view.connectPins(a->pinByText("out"), b->pinByText("in"));
    QVERIFY(bus);
    // Joining two pins that share a bus gives back that bus and makes no second one.
    QCOMPARE(view.connectPins(a->pinByText("out"), b->pinByText("in")), bus);
    QCOMPARE(view.connectionBus(a, b), bus);

    QSignalSpy actions(&view, &BlockView::schemeAction);
    // The user drags block b by its body.
    mouseDrag(view.viewport(), at(view, QPointF(340, 230)), at(view, QPointF(400, 330)));
    // The drag goes by (60, 100), which takes the block from (300, 200) to (360, 300), already on
    // the grid.
    QCOMPARE(b->pos(), QPointF(360, 300));
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first().at(0).value<BlockItemBase::Action>(), BlockItemBase::BlockMove);
    QCOMPARE(actions.first().at(1).value<QList<QGraphicsItem *>>(), QList<QGraphicsItem *>{b});
    // The bus end went along with the pin during the drag, with no call of reconnectAll.
    QCOMPARE(bus->nodes().last(), b->pinByText("in")->scenePos());

    // Moved by code, then reconnected: the bus keeps its pins.
    a->setPos(-200, 40);
    // The block was moved by setPos and not by the mouse, so the test asks the view to bring the
    // bus ends back to their pins.
    view.reconnectAll();
    QCOMPARE(view.connectionBus(a, b), bus);
    // That is (-110, 60): the block at (-200, 40) and its output at (90, 20) from the corner.
    QCOMPARE(bus->nodes().first(), a->pinByText("out")->scenePos());
    QCOMPARE(bus->connectedPins(), (QList<BlockItemPin *>{a->pinByText("out"), b->pinByText("in")}));
}

// A free bus end on which the user drops a block's pin attaches to it.
void tst_BlockView::postMoveConnect()
{
    BlockView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(300, 300));
    view.addItem(a);
    view.addItem(b);
    auto *bus = new BlockBusItem;
    bus->setBusType(1);
    // Runs from a's output at (140, 120) to a free end at (250, 120), where no pin lies yet.
    bus->setPolyline({a->pinByText("out")->scenePos(), QPointF(250, 120)});
    view.addItem(bus);
    // A bus laid out in code has no pins of its own accord; reconnectAll joins the ends that lie
    // on one.
    view.reconnectAll();
    QCOMPARE(bus->connectedPins(), QList<BlockItemPin *>{a->pinByText("out")});
    // b's "in" pin lies 10 left of its body and 20 below its top.
    mouseDrag(view.viewport(), at(view, QPointF(340, 330)), at(view, QPointF(250 + 10 + 40, 120 - 20 + 30)));
    // The body was held 40 to the right of and 30 below its corner, so the corner comes to (300 -
    // 40, 130 - 30), which puts the input exactly on the free end at (250, 120).
    QCOMPARE(b->pos(), QPointF(260, 100));
    QCOMPARE(view.connectionBus(a, b), bus);

    view.setProperty("postMoveConnect", false);
    BlockItem *c = simpleBlock("c", QPointF(500, 300));
    view.addItem(c);
    // Node 1 is the end that b's input has taken, so the bus gets a new free end 100 below it.
    bus->addSegment(1, QPointF(250, 220));
    mouseDrag(view.viewport(), at(view, QPointF(540, 330)), at(view, QPointF(250 + 10 + 40, 220 - 20 + 30)));
    // Dragged by (-240, -100) from (500, 300), which lays c's input on the new free end at (250,
    // 220).
    QCOMPARE(c->pos(), QPointF(260, 200));
    // With the option off the pin lies on the bus end without being joined. reconnectAll below
    // joins it all the same, so the option governs the drop alone.
    QVERIFY(!view.connectionBus(a, c));
    view.reconnectAll();
    QCOMPARE(view.connectionBus(a, c), bus);
}

// Paste runs copyBlocks and copyBuses with the clipboard's items and the
// offset; the pasted bus joins the pasted blocks.
void tst_BlockView::pasteCallsHooksWithOffset()
{
    RecordingView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(300, 200));
    // These two keys of item data have to travel with the block through the clipboard, as they do
    // through copy().
    a->setData(2000, 7);
    a->setData(2001, 1);
    view.addItem(a);
    view.addItem(b);
    BlockBusItem *bus = view.connectPins(a->pinByText("out"), b->pinByText("in"));
    QGraphicsItem *text = BlockFixture::decoration("text");
    // Made selectable so that selectAll can take the text along with the blocks and the bus.
    text->setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable);
    view.addItem(text);

    // The spies start after the scheme is built, so they count what selecting, copying and pasting
    // cause.
    QSignalSpy copyEnabled(&view, &BlockView::copyEnabledChanged);
    QSignalSpy pasteEnabled(&view, &BlockView::pasteEnabledChanged);
    QSignalSpy actions(&view, &BlockView::schemeAction);
    QVERIFY(!view.isPasteEnabled());
    view.selectAll();
    // One signal for the whole selection, although several items were selected at once.
    QCOMPARE(copyEnabled.size(), 1);
    QCOMPARE(copyEnabled.first().first(), QVariant(true));
    view.copyToClipboard();
    // News of a changed clipboard may come by way of the event loop, so the test waits for it.
    QTRY_COMPARE(pasteEnabled.size(), 1);
    QCOMPARE(pasteEnabled.first().first(), QVariant(true));
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first().at(0).value<BlockItemBase::Action>(), BlockItemBase::BlockCopy);
    // The report names two items, while the clipboard holds four, as the paste below shows.
    QCOMPARE(actions.first().at(1).value<QList<QGraphicsItem *>>().size(), 2);

    actions.clear();
    view.pasteFromClipboard();
    // Blocks come before buses, so that the pasted bus finds the pins of the pasted blocks in
    // place.
    QCOMPARE(view.calls, (QStringList{"copyBlocks 2", "copyBuses 1"}));
    QCOMPARE(view.offsets, (QList<QPointF>{QPointF(20, 20), QPointF(20, 20)}));
    QCOMPARE(view.blocks().size(), 4);
    QCOMPARE(view.buses().size(), 2);
    QCOMPARE(view.decors().size(), 2);
    // Pasted items are added behind the originals, so places 2 and 3 hold the copies of a and b.
    BlockItem *a2 = view.blocks().at(2);
    BlockItem *b2 = view.blocks().at(3);
    // The original stands at (50, 100), and the offset adds 20 each way.
    QCOMPARE(a2->pos(), QPointF(70, 120));
    QCOMPARE(a2->propertyValueByName("name"), QVariant(QStringLiteral("a")));
    QCOMPARE(a2->data(2000), QVariant(7));
    QCOMPARE(a2->data(2001), QVariant(1));
    BlockBusItem *bus2 = view.buses().at(1);
    // The new bus joins the new blocks, and the old bus still joins the old ones; neither has
    // picked up pins of the other pair.
    QCOMPARE(view.connectionBus(a2, b2), bus2);
    QCOMPARE(view.connectionBus(a, b), bus);
    QCOMPARE(view.decors().at(1)->pos(), text->pos() + QPointF(20, 20));
    // One report for the whole paste, with the pasted items selected.
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first().at(0).value<BlockItemBase::Action>(), BlockItemBase::ItemsPaste);
    // Two blocks, a bus and a text.
    QCOMPARE(actions.first().at(1).value<QList<QGraphicsItem *>>().size(), 4);
    QVERIFY(a2->isSelected());
    QVERIFY(!a->isSelected());

    // The next paste of the same content goes one step further.
    view.calls.clear();
    view.offsets.clear();
    view.pasteFromClipboard();
    // The step is counted from the original and not from the last paste: 2 x 20 = 40, so the third
    // a stands at (50 + 40, 100 + 40).
    QCOMPARE(view.offsets, (QList<QPointF>{QPointF(40, 40), QPointF(40, 40)}));
    QCOMPARE(view.blocks().at(4)->pos(), QPointF(90, 140));

    view.scene()->clearSelection();
    QCOMPARE(copyEnabled.last().first(), QVariant(false));
}

void tst_BlockView::readClipboardRefusesDamage()
{
    BlockView view;
    BlockItem *a = simpleBlock("a", QPointF(0, 0));
    view.addItem(a);
    view.addItem(BlockFixture::bus());
    view.selectAll();
    view.copyToClipboard();
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(BlockView::mimeType());
    QList<BlockItem *> blocks;
    QList<BlockBusItem *> buses;
    QList<QGraphicsItem *> decors;
    // Creates the items and puts them in the lists. They belong to the caller, which is why each
    // round deletes them and then clears the lists of their stale pointers.
    QVERIFY(BlockView::readClipboard(bytes, blocks, buses, decors));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(buses.size(), 1);
    qDeleteAll(blocks);
    qDeleteAll(buses);
    blocks.clear();
    buses.clear();
    QtMessageHandler old =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    // Tries a sample of lengths, 1, 8, 15 and so on, instead of every cut.
    for (int n = 1; n < bytes.size(); n += 7) {
        const QByteArray cut = bytes.left(n);
        const bool read = BlockView::readClipboard(cut, blocks, buses, decors);
        // Refusal is not demanded of each cut, as one may end at a whole record. But if the read
        // fails, nothing may be left in the lists, or the caller would not know what to delete.
        if (!read)
            QVERIFY(blocks.isEmpty() && buses.isEmpty() && decors.isEmpty());
        qDeleteAll(blocks);
        qDeleteAll(buses);
        qDeleteAll(decors);
        blocks.clear();
        buses.clear();
        decors.clear();
    }
    qInstallMessageHandler(old);
    // Foreign bytes under the view's type paste nothing.
    auto *mime = new QMimeData;
    mime->setData(BlockView::mimeType(), QByteArray("\x82\x01\x05garbage"));
    // The clipboard takes the object over, so the test does not delete it.
    QGuiApplication::clipboard()->setMimeData(mime);
    // Hides the message and also demands it: the test fails if the paste does not log this error.
    // It has to stand before the paste.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("\\[BlockView::readClipboard\\] Error"));
    view.pasteFromClipboard();
    QCOMPARE(view.blocks().size(), 1);
}

// The ghost follows a drag, is never part of the scheme, and leaves
// nothing behind.
void tst_BlockView::ghostFollowsDragAndLeavesNothing()
{
    RecordingView view;
    showView(view);
    view.addItem(simpleBlock("a", QPointF(50, 100)));
    // The number of items to come back to: a ghost brings pins and decorations with it, and they
    // have to go too.
    const int items = view.scene()->items().size();
    QMimeData mime;
    // The handlers of RecordingView don't read this content; the drag events merely need some data
    // to carry.
    mime.setData(QStringLiteral("TQDesignerBlockID"), QByteArray::fromHex("0000000500000001"));

    // Placed as the scheme view places it: x on the grid, y so that the
    // cursor is 5 above the middle of the body (100 high).
    auto placed = [&](const QPoint &pos) {
        // Starts from the whole pixel that the event carries and not from the scene point, because
        // 123.4 was rounded on the way. The first place comes out as (120, 110).
        const QPointF s = view.mapToScene(pos);
        return QPointF(qRound(s.x() / 10) * 10, qRound((s.y() - 45) / 10) * 10);
    };
    const QPoint first = at(view, QPointF(123.4, 157));
    QDragEnterEvent enter(first, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &enter);
    // QPointer turns null when the block is destroyed, which tells a deleted ghost from one that
    // was merely taken out of the scene.
    QPointer<BlockItem> ghost = view.ghost();
    QVERIFY(ghost);
    QCOMPARE(ghost->scene(), view.scene());
    QCOMPARE(ghost->pos(), placed(first));
    QCOMPARE(view.blocks().size(), 1);
    QVERIFY(!(ghost->flags() & QGraphicsItem::ItemIsSelectable));

    const QPoint second = at(view, QPointF(300, 300));
    QDragMoveEvent move(second, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    // For (300, 300) this is x = 300 and y = 255 / 10 = 25.5, rounded up to 26, so 260.
    QCOMPARE(ghost->pos(), placed(second));
    QVERIFY(ghost->pos() != placed(first));
    // Its pins are not pins of the scheme: a bus end on one stays free.
    auto *bus = new BlockBusItem;
    // The bus starts exactly on a pin of the ghost, where a pin of the scheme would be joined by
    // reconnectAll.
    bus->setPolyline({ghost->pins().first()->scenePos(), QPointF(0, 0)});
    view.addItem(bus);
    view.reconnectAll();
    QVERIFY(bus->connectedPins().isEmpty());
    // Deleted by hand, so the count of scene items below is not thrown off by it.
    delete bus;

    QDragLeaveEvent leave;
    QApplication::sendEvent(view.viewport(), &leave);
    QVERIFY(!ghost);
    QVERIFY(!view.ghost());
    QCOMPARE(view.scene()->items().size(), items);

    // A new ghost replaces the old one; a drop ends it, and removeAll takes
    // it too.
    view.setGhost(BlockFixture::block());
    ghost = view.ghost();
    // The same enter event as before; its handler sets a ghost of its own, which has to push out
    // the one set above.
    QApplication::sendEvent(view.viewport(), &enter);
    QVERIFY(!ghost);
    ghost = view.ghost();
    QVERIFY(ghost);
    QDropEvent drop(second, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &drop);
    QVERIFY(!ghost);
    QCOMPARE(view.scene()->items().size(), items);
    view.setGhost(BlockFixture::block());
    // No drag is going on here: the ghost was set directly, and clearing the view still has to end
    // it.
    view.removeAll();
    QVERIFY(!view.ghost());
    QVERIFY(view.scene()->items().isEmpty());
}

void tst_BlockView::removeSelected()
{
    BlockView view;
    BlockItem *a = simpleBlock("a", QPointF(0, 0));
    BlockItem *b = simpleBlock("b", QPointF(200, 0));
    view.addItem(a);
    view.addItem(b);
    BlockBusItem *bus = view.connectPins(a->pinByText("out"), b->pinByText("in"));
    QGraphicsItem *rect = BlockFixture::decoration("rect");
    // The flag is needed for setSelected below to have any effect on a plain rectangle.
    rect->setFlag(QGraphicsItem::ItemIsSelectable);
    view.addItem(rect);
    QList<QPair<BlockItemBase::Action, int>> heard;
    connect(&view, &BlockView::schemeAction, this,
            [&](BlockItemBase::Action action, const QList<QGraphicsItem *> &items) {
                // Out of the scheme, still alive.
                int inScene = 0;
                // Looks at the items while the signal is being handled. They must still be alive
                // to be asked, and each one that has left the scene adds one to the number kept
                // below.
                for (QGraphicsItem *item : items)
                    inScene += item->scene() != nullptr;
                heard << qMakePair(action, items.size() - inScene);
            });
    b->setSelected(true);
    rect->setSelected(true);
    // A block's decoration never goes on its own.
    b->addDecor(BlockFixture::decoration("line"));
    // Selectable and selected, so it would be removed if the view went by selection alone.
    b->decors().first()->setFlag(QGraphicsItem::ItemIsSelectable);
    b->decors().first()->setSelected(true);
    view.removeSelected();
    // The rectangle was removed along with the block, yet there is one report with one item, which
    // had left the scene by then.
    QCOMPARE(heard, (QList<QPair<BlockItemBase::Action, int>>{{BlockItemBase::BlockRemove, 1}}));
    QCOMPARE(view.blocks(), QList<BlockItem *>{a});
    QVERIFY(view.decors().isEmpty());
    // The bus stays with a free end.
    QCOMPARE(view.buses(), QList<BlockBusItem *>{bus});
    // The end at the removed block's pin came free, while the other end stayed joined.
    QCOMPARE(bus->connectedPins(), QList<BlockItemPin *>{a->pinByText("out")});
    bus->setSelected(true);
    heard.clear();
    view.removeSelected();
    QCOMPARE(heard, (QList<QPair<BlockItemBase::Action, int>>{{BlockItemBase::BusRemove, 1}}));
    QVERIFY(view.buses().isEmpty());
    // Removing a bus also takes it off the pins it was joined to.
    QVERIFY(a->pinByText("out")->buses().isEmpty());
}

void tst_BlockView::wrongAndConnected()
{
    BlockView view;
    BlockItem *a = simpleBlock("a", QPointF(0, 0));
    BlockItem *b = simpleBlock("b", QPointF(200, 0));
    BlockItem *c = simpleBlock("c", QPointF(400, 0));
    for (BlockItem *block : {a, b, c})
        view.addItem(block);
    // Gives one pin another bus type than the output it is joined to. connectPins joins them all
    // the same, and the view lists the bus as wrongly connected.
    b->pinByText("in")->setBusType(5);
    BlockBusItem *wrong = view.connectPins(a->pinByText("out"), b->pinByText("in"));
    BlockBusItem *right = view.connectPins(b->pinByText("out"), c->pinByText("in"));
    auto *dangling = new BlockBusItem;
    // No pin lies near either end. Such a bus is not joined to anything, but that does not make it
    // a wrong one.
    dangling->setPolyline({QPointF(0, 300), QPointF(50, 300)});
    view.addItem(dangling);
    view.reconnectAll();
    QCOMPARE(view.wrongConnectedBuses(), QList<BlockBusItem *>{wrong});
    QVERIFY(dangling->connectedBlocks().isEmpty());
    QCOMPARE(view.connectionBus(b, c), right);
    // a and c are linked by way of b over two buses, which does not count: the lookup wants one
    // bus that touches both.
    QCOMPARE(view.connectionBus(a, c), nullptr);
    QCOMPARE(view.connectionBus(a, nullptr), nullptr);
    // A pin can't be joined to itself, and no bus is left behind by the attempt.
    QCOMPARE(view.connectPins(a->pinByText("in"), a->pinByText("in")), nullptr);
    // Junk: buses without a segment.
    auto *empty = new BlockBusItem;
    view.addItem(empty);
    // The bus without a polyline goes; the dangling one stays because it has a segment. The
    // pointer to the removed bus is not used again.
    view.removeJunk();
    QCOMPARE(view.buses(), (QList<BlockBusItem *>{wrong, right, dangling}));
}

void tst_BlockView::doubleClicks()
{
    BlockView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(100, 100));
    view.addItem(a);
    auto *bus = new BlockBusItem;
    bus->setPolyline({QPointF(300, 300), QPointF(500, 300)});
    view.addItem(bus);
    QSignalSpy blocks(&view, &BlockView::blockDoubleClicked);
    QSignalSpy buses(&view, &BlockView::busDoubleClicked);
    // Inside the body, which reaches from (100, 100) to (180, 160).
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, QPointF(140, 130)));
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks.first().first().value<BlockItem *>(), a);
    // Halfway along the bus, away from both its nodes.
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, QPointF(400, 300)));
    QCOMPARE(buses.size(), 1);
    QCOMPARE(buses.first().first().value<BlockBusItem *>(), bus);
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at(view, QPointF(700, 500)));
    // The click into an empty place raised neither signal, so the two from before are all there
    // are.
    QCOMPARE(blocks.size() + buses.size(), 2);
}

void tst_BlockView::busEditsByMouse()
{
    BlockView view;
    showView(view);
    auto *bus = new BlockBusItem;
    // Nodes 0, 1 and 2 in this order; the steps below build on each other and refer to nodes by
    // these numbers.
    bus->setPolyline({QPointF(100, 100), QPointF(300, 100), QPointF(300, 200)});
    view.addItem(bus);
    QSignalSpy actions(&view, &BlockView::schemeAction);
    // Reads the newest report, so it may be called only after an edit has produced one.
    auto last = [&] { return actions.last().at(0).value<BlockItemBase::Action>(); };

    // Shift+click on a line puts a node there. It gets the next number, 3, although it lies
    // between nodes 0 and 1, so the older numbers stay valid.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(view, QPointF(200, 100)));
    QCOMPARE(bus->nodes().size(), 4);
    QCOMPARE(bus->nodePos(3), QPointF(200, 100));
    QCOMPARE(last(), BlockItemBase::BusPointAdd);

    // A plain drag that starts on a node moves that node.
    mouseDrag(view.viewport(), at(view, QPointF(200, 100)), at(view, QPointF(200, 150)));
    QCOMPARE(bus->nodePos(3), QPointF(200, 150));
    QCOMPARE(last(), BlockItemBase::BusPointMove);

    // The same Shift+click on a node, and not on a line, takes the node away.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, at(view, QPointF(200, 150)));
    QCOMPARE(bus->nodes().size(), 3);
    QCOMPARE(last(), BlockItemBase::BusPointRemove);

    // A plain drag of the line between nodes 1 and 2 moves both its ends by 50 to the right.
    mouseDrag(view.viewport(), at(view, QPointF(300, 150)), at(view, QPointF(350, 150)));
    QCOMPARE(bus->nodePos(1), QPointF(350, 100));
    QCOMPARE(bus->nodePos(2), QPointF(350, 200));
    QCOMPARE(last(), BlockItemBase::BusSegmentMove);

    // Ctrl+drag from node 2 draws a new segment from there. Number 3 is free again since its
    // removal, so the new node gets it.
    mouseDrag(view.viewport(), at(view, QPointF(350, 200)), at(view, QPointF(350, 260)), Qt::ControlModifier);
    QCOMPARE(bus->nodes().size(), 4);
    QCOMPARE(bus->nodePos(3), QPointF(350, 260));
    QCOMPARE(last(), BlockItemBase::BusSegmentAdd);

    // Hits the new segment halfway between y = 200 and y = 260. With both keys held the segment
    // goes, and its loose end node with it.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier | Qt::ShiftModifier,
                      at(view, QPointF(350, 230)));
    QCOMPARE(bus->nodes().size(), 3);
    QCOMPARE(last(), BlockItemBase::BusSegmentRemove);
    // Six edits gave six reports, so no step was reported twice.
    QCOMPARE(actions.size(), 6);
}

void tst_BlockView::thumbnail()
{
    BlockView view;
    showView(view);
    QVERIFY(view.miniMap());
    // With nothing in the scheme there is no picture, not a blank one.
    view.drawSceneThumb();
    QVERIFY(view.sceneThumb().isNull());
    view.addItem(simpleBlock("a", QPointF(0, 0)));
    view.addItem(simpleBlock("b", QPointF(1000, 400)));
    view.drawSceneThumb();
    const QImage thumb = view.sceneThumb();
    QVERIFY(!thumb.isNull());
    QVERIFY(thumb.width() <= 160 && thumb.height() <= 120);
    // The blocks span about 1080 by 460. Fitted into 160 by 120 the width is what limits the
    // picture: at 160 wide it is about 68 high.
    QCOMPARE(thumb.width(), 160);
    view.thumbShow();
    QVERIFY(view.isThumbShown());
    // The thumbnail hides by itself after a while, so the test waits for it and calls nothing.
    QTRY_VERIFY_WITH_TIMEOUT(!view.isThumbShown(), 5000);
    view.setProperty("miniMap", false);
    view.thumbShow();
    QVERIFY(!view.isThumbShown());
}

void tst_BlockView::gridAndZoom()
{
    BlockView view;
    showView(view);
    // Counts the viewport's pixels in the grid's colour, with the alpha byte masked out.
    auto gridPixels = [&] {
        const QImage image = view.viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xffffff) == 0xececec;
        return n;
    };
    QCOMPARE(view.gridStep(), 10);
    QVERIFY(view.isGridVisible());
    const int lines = gridPixels();
    // A loose bound that doesn't hang on the exact size of the viewport; the count is also the
    // measure for the wider grid below.
    QVERIFY2(lines > 10000, qPrintable(QString::number(lines)));
    view.setGridVisible(false);
    view._updateBack();
    QCOMPARE(gridPixels(), 0);
    view.setGridVisible(true);
    view.setGridStep(40);
    // Lines four times as far apart leave about a quarter of the pixels, well under the half
    // demanded here.
    QVERIFY(gridPixels() < lines / 2);

    view.zoomIn();
    QCOMPARE(view.transform().m11(), 1.25);
    view.zoomOut();
    QCOMPARE(view.transform().m11(), 1.0);
    view.zoomOut();
    // Zooming out divides by 1.25, which gives 0.8, so one step in and one step out cancel each
    // other.
    QCOMPARE(view.transform().m11(), 0.8);
    view.zoomReset();
    QCOMPARE(view.transform().m11(), 1.0);
    view.setBusSquareNodes(true);
    QVERIFY(view.busSquareNodes());
}

// Bus trace highlights the buses of the selected blocks; block animation
// glides a moved block onto the grid before the move is reported; view
// animation glides to the item.
void tst_BlockView::options()
{
    BlockView view;
    showView(view);
    BlockItem *a = simpleBlock("a", QPointF(50, 100));
    BlockItem *b = simpleBlock("b", QPointF(300, 200));
    view.addItem(a);
    view.addItem(b);
    BlockBusItem *bus = view.connectPins(a->pinByText("out"), b->pinByText("in"));
    view.setBusTrace(true);
    a->setSelected(true);
    // Waits instead of checking at once, so the highlight may also be set from the event loop.
    QTRY_VERIFY(bus->isTraced());
    view.scene()->clearSelection();
    QTRY_VERIFY(!bus->isTraced());

    view.setBlockAnimation(true);
    QSignalSpy actions(&view, &BlockView::schemeAction);
    // The drag goes by (63, 104), so the block is let go at (363, 304), off the grid, and has a
    // way to glide to (360, 300).
    mouseDrag(view.viewport(), at(view, QPointF(340, 230)), at(view, QPointF(403, 334)));
    // The glide has not ended when the button is released, so nothing is reported yet. A listener
    // can rely on the reported block being at its final place.
    QCOMPARE(actions.size(), 0);
    QTRY_COMPARE(actions.size(), 1);
    QCOMPARE(b->pos(), QPointF(360, 300));
    QCOMPARE(bus->nodes().last(), b->pinByText("in")->scenePos());

    view.setViewAnimation(true);
    // Made large enough for the view to scroll to the far block; with the earlier rectangle of 880
    // by 580 it could not be centred.
    view.scene()->setSceneRect(-2000, -2000, 4000, 4000);
    BlockItem *far = simpleBlock("far", QPointF(1500, 1500));
    view.addItem(far);
    view.centerOn(far);
    // The view glides there, so the test waits until the visible part of the scene holds the whole
    // block.
    QTRY_VERIFY(view.mapToScene(view.viewport()->rect()).boundingRect().contains(far->sceneBoundingRect()));
}

// ---- Screenshot under Xvfb ----------------------------------------------------

namespace {

// The scheme the screenshot shows: three blocks with captions, two buses
// and one wrongly connected (red, dashed), a scheme title and a frame, on
// the grid.
void fillScheme(BlockView &view)
{
    BlockItem *server = BlockFixture::block(QStringLiteral("server"));
    server->setPos(60, 80);
    BlockItem *pump =
        BlockFixture::block(QStringLiteral("pump"), QStringLiteral("text"), QStringLiteral("ellipse"));
    pump->setPos(420, 60);
    BlockItem *lamp =
        BlockFixture::block(QStringLiteral("lamp"), QStringLiteral("text"), QStringLiteral("picture"));
    lamp->setPos(420, 330);
    for (BlockItem *block : {server, pump, lamp}) {
        // The cast is unchecked, so the first decoration of each block has to be a text. pump and
        // lamp ask for that by name, while server relies on what the fixture gives by default.
        auto *caption = static_cast<AlignedTextItem *>(block->decors().first());
        caption->setText(block->propertyValueByName("name").toString());
        caption->setPos(60, 36);
        // The second decoration is moved below the text, so the two don't cover each other.
        block->decors().last()->setPos(45, 60);
        for (BlockItemPin *pin : block->pins())
            pin->setBusType(1);
        view.addItem(block);
    }
    // Makes the bus from pump's p6 to this pin the wrongly connected one. It has to come after the
    // loop, which sets all pins to type 1.
    lamp->pinByText("p4")->setBusType(7);
    for (BlockItemPin *from : {server->pinByText("p2"), server->pinByText("p3"), pump->pinByText("p6")}) {
        // Pairs the pins: server's p2 goes to pump's p0, server's p3 to lamp's p1 and pump's p6 to
        // lamp's p4.
        BlockItemPin *to = from == server->pinByText("p2")   ? pump->pinByText("p0")
                           : from == server->pinByText("p3") ? lamp->pinByText("p1")
                                                             : lamp->pinByText("p4");
        BlockBusItem *bus = view.connectPins(from, to);
        // The screenshot test counts pixels of exactly this colour, so the two places have to
        // change together.
        bus->setColor(QColor(0x20, 0x90, 0x40));
        bus->setWidth(3);
    }
    auto *title = new AlignedTextItem(QStringLiteral("Boiler room"), Qt::AlignHCenter | Qt::AlignTop);
    QFont font;
    font.setPixelSize(22);
    font.setBold(true);
    title->setFont(font);
    title->setPos(400, 10);
    view.addItem(title);
    auto *frame = new QGraphicsRectItem(20, 300, 300, 160);
    frame->setPen(QPen(QColor(0x80, 0x40, 0xc0), 2, Qt::DashLine));
    view.addItem(frame);
}

int showScheme()
{
    // Runs in the second process, which the screenshot test starts with its own display; nothing
    // is checked here beyond the window appearing.
    BlockView view;
    view.setWindowTitle(QStringLiteral("block view"));
    view.setSceneMargin(0);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Without a frame the scene begins at the very corner of the window, which is also the part of
    // the screen that the test cuts out.
    view.setFrameShape(QFrame::NoFrame);
    fillScheme(view);
    view.scene()->setSceneRect(0, 0, 1000, 700);
    view.setGeometry(0, 0, 1000, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view, 20000))
        return 2;
    // Gives the window some time to paint before the test is told about it.
    QTest::qWait(200);
    fputs("shown\n", stdout);
    // Output to a pipe is held back until the buffer is full, so without the flush the waiting
    // test would not see the word.
    fflush(stdout);
    // Ends when the test kills it, or on its own after a minute.
    QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
    return qApp->exec();
}

}  // namespace

void tst_BlockView::screenshot()
{
    if (!XScreen::available())
        QSKIP("Xvfb or xwd is not installed (CI installs both)");
    XScreen screen;
    QString error;
    // Large enough for the window of 1000 by 700 to be shown whole.
    QVERIFY2(screen.start(&error, 1024, 768), qPrintable(error));
    // Starts from the current environment, so the child still finds its libraries. The changes
    // send it to the new display, replace the platform this test runs on, and make main show the
    // scheme.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), screen.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TQL_BLOCKVIEW_SHOW"), QStringLiteral("1"));
    QProcess shower;
    shower.setProcessEnvironment(env);
    // Starts this very program, so no separate one has to be built for the picture.
    shower.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY2(shower.waitForStarted(10000), qPrintable(shower.errorString()));
    QByteArray out;
    // Each read empties the process's buffer, so the pieces are gathered in `out` in case the word
    // arrives in parts. The limit is longer than the 20 seconds the child itself waits for its
    // window.
    QTRY_VERIFY_WITH_TIMEOUT((out += shower.readAllStandardOutput()).contains("shown"), 30000);

    // Colours the scheme is drawn in: block bodies, buses, grid, texts.
    auto count = [](const QImage &shot, auto match) {
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += match(QColor::fromRgb(shot.pixel(x, y)));
        return n;
    };
    QImage shot;
    int bodies = 0, buses = 0, grid = 0, dark = 0;
    bool drawn = false;
    QElapsedTimer clock;
    clock.start();
    // The window may be half painted in the first pictures, so the screen is grabbed again until
    // all four counts are reached or 20 seconds have passed.
    while (!drawn && clock.elapsed() < 20000) {
        shot = screen.grab();
        bodies = count(shot, [](const QColor &c) { return c.rgb() == QColor(0xa0, 0xc8, 0xf0).rgb(); });
        buses = count(shot, [](const QColor &c) { return c.rgb() == QColor(0x20, 0x90, 0x40).rgb(); });
        grid = count(shot, [](const QColor &c) { return c.rgb() == QColor(0xec, 0xec, 0xec).rgb(); });
        dark = count(shot, [](const QColor &c) { return c.value() < 90; });
        // Three bodies of 120 x 100 make 36000 pixels. The bound of 3 x 100 x 80 = 24000 leaves
        // room for the texts and decorations drawn over them.
        drawn = bodies > 3 * 100 * 80 && buses > 300 && grid > 20000 && dark > 500;
        if (!drawn)
            QTest::qWait(200);
    }
    // Kept for a look: TQL_BLOCKVIEW_SHOTS names the folder (default: the
    // tests' working folder).
    const QString dir = qEnvironmentVariable("TQL_BLOCKVIEW_SHOTS", QDir::currentPath());
    const QString path = dir + QStringLiteral("/blockview-screen.png");
    QVERIFY(!shot.isNull());
    // Saved before the counts are judged, so that a failed run leaves its picture too. The cut
    // drops the part of the screen outside the window.
    QVERIFY(shot.copy(0, 0, 1000, 700).save(path));
    const QString counts = QStringLiteral("%1: block bodies %2, bus pixels %3, grid %4, dark %5")
                               .arg(path)
                               .arg(bodies)
                               .arg(buses)
                               .arg(grid)
                               .arg(dark);
    qInfo().noquote() << counts;
    QVERIFY2(drawn, qPrintable(counts));
    // The child would otherwise go on for up to a minute. Waiting for its end keeps the QProcess
    // from being destroyed while it still runs.
    shower.kill();
    shower.waitForFinished(5000);
}

int main(int argc, char **argv)
{
    // Decided before any QApplication exists, because the two ways need different set-ups: the
    // child shows its window and returns its own exit code, without running a single test.
    if (qEnvironmentVariableIsSet("TQL_BLOCKVIEW_SHOW")) {
        QApplication app(argc, argv);
        return showScheme();
    }
    QApplication app(argc, argv);
    // The same setting QTEST_MAIN makes, written out because this main is our own. It keeps the
    // size of texts independent of the screen's resolution.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_BlockView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_blockview.moc"
