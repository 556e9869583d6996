// The map view and its overlay items on the offscreen platform: geometry of
// centre and zoom, wheel and mouse, hit tests, item shapes, the bulk
// download of the visible area against a loopback tile server, and the
// view's end while its cache trims a large folder.
#include <common/httppeer.h>
#include <common/maptiles.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <kel_map/mapitems.h>
#include <kel_map/mapsettings.h>
#include <kel_map/mapview.h>
#include <kel_map/osmdownloader.h>
#include <kel_map/osmtilecache.h>

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Gives the items a plain pixmap of one known colour, so that a single sampled pixel is enough to
// tell which item was drawn.
QPixmap square(int side, const QColor &colour)
{
    QPixmap p(side, side);
    // A new QPixmap holds undefined pixels until it is filled, and the tests compare exact
    // colours.
    p.fill(colour);
    return p;
}

// Counts its own destruction.
class CountedImage : public MapItemImage
{
public:
    // The counter stays with the caller and is written from the destructor, so it must outlive
    // every item that points at it.
    explicit CountedImage(int *deleted)
        : MapItemImage(square(10, Qt::red))
        , m_deleted(deleted)
    {}
    ~CountedImage() override { ++*m_deleted; }

private:
    int *m_deleted;
};

}  // namespace

// Each test runs against its own tile server, cache folder and view, built by init() and torn down
// by cleanup(). Tests that need pixel geometry call showView() first, and those about tiles call
// placeTwoTileView(), which waits until the view has loaded what it shows.
class tst_MapView : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name: initTestCase() runs once, init() and cleanup() run around
    // every test function and again around every data row, and a slot ending in _data supplies the
    // rows for the one it is named after.
    void initTestCase();
    void init();
    void cleanup();

    void centreOfTheWorld();
    void zoomClampsAndRounds_data();
    void zoomClampsAndRounds();
    void wheelZoomsAboutTheCursor();
    void shortPressClicksTheMap();
    void dragPansAndClicksNothing();
    void panningStopsAtTheWorldsEdge();
    void laterItemWins();
    void itemsOnlyHitWhenInteractive();
    void ellipseOutline_data();
    void ellipseOutline();
    void rotateWraps_data();
    void rotateWraps();
    void metreShapesFollowZoomAndLatitude();
    void emptyTextDrawsNothing();
    void itemsAndViewOwnership();
    void tilesAndItemsAreDrawn();
    void bulkDownload_data();
    void bulkDownload();
    void bulkDownloadCountsOnlyItsOwnTiles();
    void bulkDownloadSurvivesTheViewsEnd();
    void endsPromptlyWhileTheFolderIsTrimmed();

private:
    // Helpers stay outside the slots section, because Qt Test would otherwise run them as tests.
    void showView(int w, int h);
    void placeTwoTileView();

    ScratchHome m_home;
    std::unique_ptr<HttpPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_root;
    // A raw pointer because some tests delete the view themselves. They must set it to null
    // afterwards, since cleanup() deletes whatever is left here.
    MapView *m_view = nullptr;
};

// Runs before the first init(), so the scratch home is in place before any test touches
// MapSettings or builds a view.
void tst_MapView::initTestCase()
{
    QVERIFY(m_home.apply());
}

// The order matters: the peer has to listen before its base URL is read, and the tile base is set
// before the view is created, so that the view's requests go to the loopback server.
void tst_MapView::init()
{
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->listen());
    m_peer->setHandler(MapTiles::handler());
    QVERIFY(MapSettings::setTileBase(m_peer->baseUrl()));
    m_root = std::make_unique<QTemporaryDir>();
    m_view = new MapView;
    m_view->setCachePath(m_root->path());
}

// The view goes first because it uses both the server and the cache folder. Deleting a null
// pointer is harmless, so tests that ended the view themselves pass through here too. MapSettings
// is reached through static calls and outlives these objects, hence the reload between tests.
void tst_MapView::cleanup()
{
    delete m_view;
    m_view = nullptr;
    m_peer.reset();
    m_root.reset();
    MapSettings::reload();
}

// Waits until the window is really exposed and checks that it got the size asked for, since the
// callers' pixel positions and distances are worked out from that size.
void tst_MapView::showView(int w, int h)
{
    m_view->resize(w, h);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    QCOMPARE(m_view->size(), QSize(w, h));
}

// Geographic points carry latitude in x and longitude in y, while normalized ones run from 0 to 1
// across the world, so latitude 0, longitude 0 is (0.5, 0.5). The second point goes through the
// projection and back, hence a tolerance instead of equality.
void tst_MapView::centreOfTheWorld()
{
    m_view->setCenter(QPointF(0, 0));
    QCOMPARE(m_view->normalizedCenter(), QPointF(0.5, 0.5));
    QCOMPARE(m_view->center(), QPointF(0, 0));
    m_view->setCenter(QPointF(55.75583, 37.6173));
    QVERIFY(qAbs(m_view->center().x() - 55.75583) < 1e-9);
    QVERIFY(qAbs(m_view->center().y() - 37.6173) < 1e-9);
    QCOMPARE(m_view->property("center").toPointF(), m_view->center());
    QCOMPARE(m_view->tileLevel(), 0);
}

// The zoom power and the tile level have different upper ends: 25 is clamped to a power of 20, yet
// the tiles stop at level 19. In between the level is the power rounded to the nearest whole
// number, so 2.5 takes tiles of level 3 and 2.49 those of level 2.
void tst_MapView::zoomClampsAndRounds_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("power");
    QTest::addColumn<int>("level");
    QTest::newRow("beyond the deepest") << 25.0 << 20.0 << 19;
    QTest::newRow("below the world") << -3.0 << 0.0 << 0;
    QTest::newRow("half rounds up") << 2.5 << 2.5 << 3;
    QTest::newRow("just below half") << 2.49 << 2.49 << 2;
    QTest::newRow("deepest tiles") << 19.0 << 19.0 << 19;
}

void tst_MapView::zoomClampsAndRounds()
{
    QFETCH(double, asked);
    QFETCH(double, power);
    QFETCH(int, level);
    m_view->zoomTo(asked);
    QCOMPARE(m_view->zoomPower(), power);
    QCOMPARE(m_view->tileLevel(), level);
    // The same value through the property system must meet the same clamping as the direct call.
    m_view->setProperty("zoom", asked);
    QCOMPARE(m_view->property("zoom").toDouble(), power);
}

// The normalized point under the cursor must be the same before and after the zoom. The cursor is
// kept away from the middle of the 400 x 300 view, because zooming about the centre would pass
// unnoticed there.
void tst_MapView::wheelZoomsAboutTheCursor()
{
    showView(400, 300);
    m_view->setCenter(QPointF(48.1, 11.5));
    m_view->zoomTo(6);
    const QPoint cursor(100, 80);
    const QPointF before = m_view->mapToNorm(cursor);
    // An angle delta of 120 is one notch of an ordinary wheel, and one notch is worth 0.3 of zoom
    // power: 6 becomes 6.3.
    QWheelEvent wheel(QPointF(cursor), QPointF(m_view->mapToGlobal(cursor)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(m_view, &wheel);
    QVERIFY(qAbs(m_view->zoomPower() - 6.3) < 1e-12);
    const QPointF after = m_view->mapToNorm(cursor);
    QVERIFY(qAbs(after.x() - before.x()) < 1e-12);
    QVERIFY(qAbs(after.y() - before.y()) < 1e-12);
}

// A release one pixel away from the press still counts as a click, and the position reported is
// that of the press: the expected value is computed from the press point before any event is sent.
void tst_MapView::shortPressClicksTheMap()
{
    showView(300, 300);
    m_view->zoomTo(3);
    QSignalSpy map(m_view, &MapView::mapClicked);
    QSignalSpy item(m_view, &MapView::itemClicked);
    const QPoint at(70, 200);
    const QPointF geo = MapView::normToGeo(m_view->mapToNorm(at));
    QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, at + QPoint(1, 0));
    QCOMPARE(map.count(), 1);
    QCOMPARE(map.first().first().toPointF(), geo);
    QCOMPARE(item.count(), 0);
}

// Two moves follow the press, to 20 and then to 60 pixels. The shift is expected to be the full
// 60, so the distance that turns the press into a drag must not be lost from the pan.
void tst_MapView::dragPansAndClicksNothing()
{
    showView(300, 300);
    m_view->zoomTo(4);
    QSignalSpy map(m_view, &MapView::mapClicked);
    const QPointF centre = m_view->normalizedCenter();
    // The width of the view in normalized units divided by its 300 pixels gives the normalized
    // length of one pixel.
    const double perPixel = m_view->viewRect().width() / 300;
    const QPoint from(150, 150);
    QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, from);
    // The move is built by hand so that it reports the left button as held while naming no button
    // as its cause, as a real drag does.
    QMouseEvent start(QEvent::MouseMove, QPointF(from + QPoint(20, 0)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_view, &start);
    QMouseEvent step(QEvent::MouseMove, QPointF(from + QPoint(60, 0)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_view, &step);
    QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
    QCOMPARE(map.count(), 0);
    // 60 pixels to the right from the press moves the centre 60 pixels
    // west: the point taken stays under the cursor.
    QVERIFY(qAbs(m_view->normalizedCenter().x() - (centre.x() - 60 * perPixel)) < 1e-12);
    QCOMPARE(m_view->normalizedCenter().y(), centre.y());
}

// The cursor travels 800 pixels right and down, while the whole world at zoom 1 is only 512 pixels
// wide. The centre must therefore stop at the north-western corner, (0, 0), and not run past it.
void tst_MapView::panningStopsAtTheWorldsEdge()
{
    showView(200, 200);
    m_view->zoomTo(1);
    QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    for (int i = 1; i <= 20; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(10 + 40 * i, 10 + 40 * i), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(m_view, &move);
    }
    QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(810, 810));
    QCOMPARE(m_view->normalizedCenter(), QPointF(0, 0));
    // Beyond the edge only the window colour shows.
    const QImage shot = m_view->grab().toImage();
    // With the centre on the corner, the corner sits in the middle of the 200 x 200 view, so pixel
    // (20, 20) lies above and to the left of the world.
    QCOMPARE(shot.pixelColor(20, 20), m_view->palette().color(QPalette::Window));
}

// Two overlapping items share one position. The one added later must be drawn on top and must also
// be the only one to receive the enter, click and leave signals, so drawing order and hit order
// agree. A click that lands on an item must not be reported as a map click as well.
void tst_MapView::laterItemWins()
{
    showView(300, 300);
    m_view->zoomTo(2);
    auto *first = new MapItemImage(square(40, Qt::red));
    auto *second = new MapItemImage(square(40, Qt::blue));
    for (MapItemImage *item : {first, second}) {
        item->setInteracive(true);
        item->setPosition(QPointF(0, 0));
        m_view->addItem(item);
    }
    m_view->repaint();
    QSignalSpy entered(m_view, &MapView::itemEntered);
    QSignalSpy left(m_view, &MapView::itemLeaved);
    QSignalSpy clicked(m_view, &MapView::itemClicked);
    QSignalSpy map(m_view, &MapView::mapClicked);
    const QPoint at = m_view->mapFromNorm(QPointF(0.5, 0.5)) + QPoint(5, 5);
    m_view->updateMouse(at);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(entered.first().first().value<MapItemBase *>(), static_cast<MapItemBase *>(second));
    QCOMPARE(m_view->hoveredItem(), static_cast<MapItemBase *>(second));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().value<MapItemBase *>(), static_cast<MapItemBase *>(second));
    QCOMPARE(map.count(), 0);
    // Far outside both 40 pixel squares, which sit around the middle of the 300 x 300 view, so the
    // hovered item is left exactly once.
    m_view->updateMouse(QPoint(2, 2));
    QCOMPARE(left.count(), 1);
    QCOMPARE(left.first().first().value<MapItemBase *>(), static_cast<MapItemBase *>(second));
    QCOMPARE(m_view->hoveredItem(), nullptr);
    // The blue one lies on top.
    QCOMPARE(m_view->grab().toImage().pixelColor(at), QColor(Qt::blue));
}

// An item takes part in hit tests only while it is both interactive and visible. Otherwise the
// click falls through to the map beneath it.
void tst_MapView::itemsOnlyHitWhenInteractive()
{
    showView(300, 300);
    auto *item = new MapItemImage(square(40, Qt::red));
    item->setPosition(QPointF(0, 0));
    m_view->addItem(item);
    m_view->repaint();
    QSignalSpy entered(m_view, &MapView::itemEntered);
    QSignalSpy map(m_view, &MapView::mapClicked);
    const QPoint at = m_view->mapFromNorm(QPointF(0.5, 0.5));
    m_view->updateMouse(at);
    QCOMPARE(entered.count(), 0);
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(map.count(), 1);
    // Interactive but hidden: still never hit.
    item->setInteracive(true);
    item->setVisible(false);
    m_view->updateMouse(at);
    QCOMPARE(entered.count(), 0);
    item->setVisible(true);
    // The point is the same as before: hovering is worked out anew at each updateMouse() call, so
    // showing an item under a resting cursor is enough for it to be entered.
    m_view->updateMouse(at);
    QCOMPARE(entered.count(), 1);
}

// The outline has one point per 3 degrees plus the starting one, so a whole turn gives 360 / 3 + 1
// = 121. A sector adds the centre at both ends: 90 degrees give 31 + 2 = 33, and 10 degrees give 3
// + 1 + 2 = 6. Equal angles mean the whole ellipse, and a start beyond the end is swapped with it.
void tst_MapView::ellipseOutline_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("points");
    QTest::addColumn<double>("storedStart");
    QTest::addColumn<double>("storedEnd");
    QTest::addColumn<bool>("sector");
    QTest::newRow("whole") << 0.0 << 0.0 << 121 << 0.0 << 360.0 << false;
    QTest::newRow("same angles") << 45.0 << 45.0 << 121 << 0.0 << 360.0 << false;
    QTest::newRow("sector 90 to 0") << 90.0 << 0.0 << 33 << 0.0 << 90.0 << true;
    QTest::newRow("sector not a multiple of 3") << 0.0 << 10.0 << 6 << 0.0 << 10.0 << true;
    // The point count is capped at a full turn, 121 + 2, however large the angle. Without the cap
    // this row would ask for hundreds of millions of points. The angle itself is stored unchanged.
    QTest::newRow("more than a turn") << 0.0 << 1e9 << 123 << 0.0 << 1e9 << true;
}

// The stored angles are read only after outline() has run, so the rows describe the state once
// both setters and the outline are done.
void tst_MapView::ellipseOutline()
{
    QFETCH(double, start);
    QFETCH(double, end);
    QFETCH(int, points);
    QFETCH(double, storedStart);
    QFETCH(double, storedEnd);
    QFETCH(bool, sector);
    MapItemEllipse e(QPointF(0, 0), 10, 5);
    e.setUnits(MapItemNonGeoGeometryBase::Pixels);
    e.setStartAngle(start);
    e.setEndAngle(end);
    const QPolygonF outline = e.outline();
    QCOMPARE(outline.size(), points);
    QCOMPARE(e.startAngle(), storedStart);
    QCOMPARE(e.endAngle(), storedEnd);
    if (!sector) {
        // From the top, clockwise and back.
        QCOMPARE(outline.first(), QPointF(0, 5));
        // Point 30 stands at 30 * 3 = 90 degrees, the rightmost point, where x equals the
        // horizontal half-axis of 10.
        QVERIFY(qAbs(outline.at(30).x() - 10) < 1e-9 && qAbs(outline.at(30).y()) < 1e-9);
        QVERIFY(qAbs(outline.last().x() - outline.first().x()) < 1e-9);
        QVERIFY(qAbs(outline.last().y() - outline.first().y()) < 1e-9);
    } else {
        // A sector starts and ends at the centre, which closes it like a slice of pie. The arc
        // begins at index 1, at the top for a start angle of 0.
        QCOMPARE(outline.first(), QPointF(0, 0));
        QCOMPARE(outline.last(), QPointF(0, 0));
        QCOMPARE(outline.at(1), QPointF(0, 5));
    }
}

// The sum is brought into the range from 0 up to 360: 20 + 350 = 370 becomes 10, and 20 - 50 = -30
// becomes 330. A value that is not a number resets the angle to 0, so it cannot stick in later
// sums.
void tst_MapView::rotateWraps_data()
{
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("by");
    QTest::addColumn<double>("result");
    QTest::newRow("past a turn") << 20.0 << 350.0 << 10.0;
    QTest::newRow("backwards") << 20.0 << -50.0 << 330.0;
    QTest::newRow("many turns") << 0.0 << 3 * 360.0 + 15 << 15.0;
    QTest::newRow("no number") << 20.0 << qQNaN() << 0.0;
}

void tst_MapView::rotateWraps()
{
    QFETCH(double, from);
    QFETCH(double, by);
    QFETCH(double, result);
    MapItemText t(QStringLiteral("x"));
    t.setRotation(from);
    t.rotate(by);
    QCOMPARE(t.rotation(), result);
}

// Checks both things that change the metres per pixel. In the Mercator projection the scale
// shrinks with the cosine of the latitude, and cos 60° = 0.5; each further zoom level halves it
// again. A shape of fixed metres therefore covers twice the pixels at 60 degrees north, and twice
// as many again one level deeper.
void tst_MapView::metreShapesFollowZoomAndLatitude()
{
    showView(400, 400);
    auto *equator = new MapItemPolygon(QPolygonF({QPointF(0, 0), QPointF(1000, 0), QPointF(1000, 1000)}));
    auto *north = new MapItemPolygon(QPolygonF({QPointF(0, 0), QPointF(1000, 0), QPointF(1000, 1000)}));
    equator->setPosition(QPointF(0, 10));
    north->setPosition(QPointF(60, 10));
    m_view->addItem(equator);
    m_view->addItem(north);
    m_view->zoomTo(10);
    const double metres = equator->unitScale();
    QVERIFY(metres > 0);
    QVERIFY(qAbs(north->unitScale() / metres - 0.5) < 1e-9);
    m_view->zoomTo(11);
    QVERIFY(qAbs(equator->unitScale() / metres - 0.5) < 1e-9);
    // The drawn size follows: pixels = metres / metres-per-pixel.
    m_view->repaint();
    QVERIFY(qAbs(north->boundingRect().width() / equator->boundingRect().width() - 2.0) < 1e-6);
    const double at11 = equator->boundingRect().width();
    m_view->zoomTo(12);
    m_view->repaint();
    QVERIFY(qAbs(equator->boundingRect().width() / at11 - 2.0) < 1e-6);
}

// An empty text must neither draw nor touch the stored rectangle: boundingRect() still gives the
// box of the last text that was drawn.
void tst_MapView::emptyTextDrawsNothing()
{
    showView(200, 200);
    auto *text = new MapItemText(QStringLiteral("Hall 3"));
    m_view->addItem(text);
    m_view->repaint();
    const QRectF box = text->boundingRect();
    QVERIFY(!box.isEmpty());
    // Centred above the anchor.
    QVERIFY(box.bottom() <= 0);
    QVERIFY(qAbs(box.center().x()) <= 1);
    text->setText(QString());
    m_view->repaint();
    QCOMPARE(text->boundingRect(), box);
}

// The view owns the items it holds and deletes them with itself. An item removed from it belongs
// to the caller again, and an item deleted directly must leave the view's list, or the view would
// delete it a second time.
void tst_MapView::itemsAndViewOwnership()
{
    int deleted = 0;
    auto *a = new CountedImage(&deleted);
    auto *b = new CountedImage(&deleted);
    m_view->addItem(a);
    // Adding the same item twice must not list it twice: a, a and b make two entries.
    m_view->addItem(a);
    m_view->addItem(b);
    QCOMPARE(m_view->items().size(), 2);
    QCOMPARE(a->view(), m_view);
    // Deleting an item takes it out of its view.
    delete a;
    QCOMPARE(deleted, 1);
    QCOMPARE(m_view->items().size(), 1);
    // Removing hands it back.
    m_view->removeItem(b);
    QCOMPARE(b->view(), nullptr);
    // Removing an item that is no longer in the view has no effect, and the item can be added
    // again afterwards.
    m_view->removeItem(b);
    m_view->addItem(b);
    auto *c = new CountedImage(&deleted);
    m_view->addItem(c);
    delete m_view;
    m_view = nullptr;
    // One item was deleted by hand; b, which was added back, and c went with the view.
    QCOMPARE(deleted, 3);
}

// At zoom 1 the world is 512 x 512 pixels. Centred on (0.5, 0.25), the view leaves 6 pixels of the
// row free at either side and 3 above and below, so exactly tiles 0/0 and 1/0 are visible.
void tst_MapView::placeTwoTileView()
{
    // 500 x 250 at zoom 1: the northern row of the two columns, and no tile
    // edge on the view's edge.
    showView(500, 250);
    m_view->zoomTo(1);
    m_view->setCenter(MapView::normToGeo(QPointF(0.5, 0.25)));
    QCOMPARE(m_view->tileLevel(), 1);
    // The view's own tiles first, so the bulk download runs alone.
    QTRY_VERIFY_WITH_TIMEOUT(m_view->tileCache()->hasTile(OSM::TileIndex(1, 0, 0))
                                 && m_view->tileCache()->hasTile(OSM::TileIndex(1, 1, 0)),
                             10000);
    // A request still on its way would be counted by the tests that compare the server's request
    // count before and after.
    QTRY_COMPARE(m_view->downloader()->inFlightCount(), 0);
    QCOMPARE(m_view->collectTiles(1, 100).size(), 2);
}

// Samples single pixels of a grab: one on each tile, chosen high enough to miss both items, one on
// the ellipse and one beside the label's text.
void tst_MapView::tilesAndItemsAreDrawn()
{
    placeTwoTileView();
    m_view->drawBackground();
    auto *zone = new MapItemEllipse(QPointF(0, 0), 40, 25);
    zone->setUnits(MapItemNonGeoGeometryBase::Pixels);
    zone->setBrush(QColor(255, 0, 0));
    zone->setPen(QPen(Qt::NoPen));
    zone->setPosition(MapView::normToGeo(QPointF(0.25, 0.25)));
    m_view->addItem(zone);
    auto *label = new MapItemText(QStringLiteral("Plant room"));
    label->setPosition(MapView::normToGeo(QPointF(0.75, 0.25)));
    label->setBrush(Qt::yellow);
    m_view->addItem(label);
    const QImage shot = m_view->grab().toImage();
    // Setting this variable to a file name keeps the picture for a look by eye; the checks do not
    // depend on it.
    if (!qEnvironmentVariableIsEmpty("TQL_MAP_SHOT"))
        shot.save(qEnvironmentVariable("TQL_MAP_SHOT"));
    // Each tile in its place: the western one left, the eastern one right.
    const QPoint west = m_view->mapFromNorm(QPointF(0.1, 0.05));
    const QPoint east = m_view->mapFromNorm(QPointF(0.9, 0.05));
    QCOMPARE(shot.pixelColor(west).rgb(), MapTiles::colour(1, 0, 0).rgb());
    QCOMPARE(shot.pixelColor(east).rgb(), MapTiles::colour(1, 1, 0).rgb());
    // The ellipse on its anchor, the label above its own.
    QCOMPARE(shot.pixelColor(m_view->mapFromNorm(QPointF(0.25, 0.25))).rgb(), QColor(255, 0, 0).rgb());
    const QRectF box = label->boundingRect();
    const QPoint anchor = m_view->mapFromNorm(QPointF(0.75, 0.25));
    // One pixel left of the text's box and at half its height: the yellow background has to reach
    // a little beyond the text itself.
    QCOMPARE(shot.pixelColor(anchor + QPoint(int(box.left()) - 1, int(box.center().y()))).rgb(),
             QColor(Qt::yellow).rgb());
}

// The two visible tiles have four children each, so one level deeper makes 2 + 8 = 10, or 8 when
// the two cached ones are skipped. Two levels deeper would be 2 + 8 + 32 = 42, more than the limit
// of 20, and then nothing at all is fetched instead of the first 20. With no deeper level asked
// for, nothing is fetched even when forced.
void tst_MapView::bulkDownload_data()
{
    QTest::addColumn<int>("deeper");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("fetched");
    QTest::newRow("the visible tiles only") << 0 << true << 100 << 0;
    QTest::newRow("one level deeper") << 1 << true << 100 << 10;
    QTest::newRow("cached ones skipped") << 1 << false << 100 << 8;
    QTest::newRow("over the limit") << 2 << true << 20 << 0;
}

void tst_MapView::bulkDownload()
{
    QFETCH(int, deeper);
    QFETCH(bool, force);
    QFETCH(int, limit);
    QFETCH(int, fetched);
    QVERIFY(MapSettings::setBulkTileLimit(limit));
    placeTwoTileView();
    const int before = m_peer->requestCount();
    // Stays at -1 unless a visible progress dialog is found when the download starts, which tells
    // "no dialog" from a dialog with a maximum of 0.
    int maximum = -1;
    connect(m_view, &MapView::bulkDownloadStarted, this, [&](int tiles) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QProgressDialog *>(w))
                if (dialog->isVisible())
                    maximum = dialog->maximum();
        QCOMPARE(tiles, fetched);
    });
    QCOMPARE(m_view->downloadCurrentView(1 + deeper, force), fetched);
    QCOMPARE(maximum, fetched > 0 ? fetched : -1);
    // Compared right after the call, so downloadCurrentView() must return only once its last tile
    // has been answered.
    QCOMPARE(m_peer->requestCount() - before, fetched);
    if (fetched == 10) {
        // Parent before children, depth first.
        QCOMPARE(m_peer->request(before).target, QByteArray("/1/0/0.png"));
        QCOMPARE(m_peer->request(before + 1).target, QByteArray("/2/0/0.png"));
        QCOMPARE(m_peer->request(before + 2).target, QByteArray("/2/0/1.png"));
        QCOMPARE(m_peer->request(before + 3).target, QByteArray("/2/1/0.png"));
        QCOMPARE(m_peer->request(before + 5).target, QByteArray("/1/1/0.png"));
    }
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog *>(w));
}

// The view's own request for an unrelated tile is answered after 30 ms, while the first tile of
// the chain still needs 60. Its arrival must not be taken for a step of the chain, or the download
// would report its end one tile early.
void tst_MapView::bulkDownloadCountsOnlyItsOwnTiles()
{
    placeTwoTileView();
    // A tile of the view's own finishes while the chain runs.
    m_peer->setHandler([](const HttpPeer::Request &r) {
        HttpPeer::Answer a = MapTiles::handler()(r);
        a.delayMs = r.path() == "/7/0/0.png" ? 30 : 60;
        return a;
    });
    QVERIFY(m_view->downloader()->queueTile(OSM::TileIndex(7, 0, 0), false));
    const int before = m_peer->requestCount();
    QCOMPARE(m_view->downloadCurrentView(2, true), 10);
    int chain = 0;
    // Counted by path and not by the difference alone, because the unrelated request may reach the
    // server on either side of the first count.
    for (int id = before; id < m_peer->requestCount(); ++id)
        if (m_peer->request(id).path() != "/7/0/0.png")
            ++chain;
    QCOMPARE(chain, 10);
    for (const OSM::TileIndex &t : m_view->collectTiles(2, 100))
        QVERIFY(m_view->tileCache()->hasTile(t));
}

// The view is deleted from a timer while downloadCurrentView() is still on the stack. Nothing
// after its wait may touch the view's members, and the progress dialog must go as well.
void tst_MapView::bulkDownloadSurvivesTheViewsEnd()
{
    placeTwoTileView();
    m_peer->setHandler(MapTiles::handler(50));
    connect(m_view, &MapView::bulkDownloadStarted, this, [this] {
        // At 50 ms an answer, 80 ms falls in the middle of the download. The timer is tied to the
        // test object, so it does not depend on the view it deletes.
        QTimer::singleShot(80, this, [this] {
            delete m_view;
            m_view = nullptr;
        });
    });
    m_view->downloadCurrentView(3, true);
    // Also shows that the timer fired before the call returned, so the view really ended during
    // the download.
    QCOMPARE(m_view, nullptr);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QProgressDialog *>(w));
}

// A cache folder of 120,000 tiles far over the disk limit: the next tile
// written starts a trim of thousands of files, and the view that goes
// meanwhile (a window closed, the program's end) does not wait for it.
void tst_MapView::endsPromptlyWhileTheFolderIsTrimmed()
{
    // 120,000 files of 100 bytes are 12,000,000 bytes, more than eleven times this limit of 1 MiB.
    QVERIFY(MapSettings::setDiskCacheBytes(1024 * 1024));
    constexpr int Files = 120000;
    const QByteArray bytes(100, 't');
    QDir root(m_root->path());
    // QFile does not create missing directories, so all the subfolders that cacheDir() may name
    // have to exist before the files are written.
    for (int sub = 0; sub < 256; ++sub)
        QVERIFY(root.mkpath(QString::number(sub)));
    for (int i = 0; i < Files; ++i) {
        // The remainder and the quotient by 1000 give every file its own column and row, 1000
        // columns by 120 rows. Level 17 keeps them apart from the fresh tile at level 10.
        const OSM::TileIndex t(17, i % 1000, i / 1000);
        QFile f(root.filePath(t.cacheDir() + QLatin1Char('/') + t.hashName()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    const OSM::TileIndex fresh(10, 1, 1);
    const QString freshFile = root.filePath(fresh.cacheDir() + QLatin1Char('/') + fresh.hashName());
    m_view->tileCache()->saveTile(OSM::TilePixmap(fresh, QPixmap::fromImage(MapTiles::image(10, 1, 1))));
    // Written first, then the folder is counted and trimmed.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(freshFile), 10000);
    QElapsedTimer clock;
    // Started only now, so that the limit of one second covers the view's destructor and not the
    // slow filling of the folder.
    clock.start();
    delete m_view;
    m_view = nullptr;
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
}

// The class with Q_OBJECT is declared in a source file and not in a header, so its moc output has
// to be included here, after the class.
TQL_NETNS_TEST_MAIN(tst_MapView)
#include "tst_mapview.moc"
