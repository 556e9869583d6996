/*
 * Shows a scheme of blocks, buses and free decorations in a graphics scene and turns mouse,
 * keyboard and clipboard input into changes to it. Blocks and buses join the scheme through
 * addItem, which puts them in ordered lists and in a set of object addresses; the set tells scheme
 * items from trial ones, such as the ghost block or a bus still being drawn. A mouse press chooses
 * a drag mode, moves update the items live, and the release snaps to the grid, joins bus ends to
 * pins and reports the change through schemeAction. Timers put off the costly or delicate
 * follow-ups: scene rectangle, thumbnail hiding and bus highlighting.
 */
#include "blockview.h"

#include "blockformat_p.h"
#include "busroute.h"
#include "chunkstream.h"
#include "decorstream.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusTipEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The order in which a decoration joined the scheme; private to the view,
// so it never travels with the item.
constexpr int DataViewOrder = 1999;

// Ids of the outer clipboard record, one chunk per item. They travel between running programs, so
// a changed number makes readClipboard skip or misread what another instance copied; new kinds
// need new numbers.
enum ClipboardChunk : quint32 {
    ClipBlock = 1,
    ClipBus = 2,
    ClipDecor = 3,
};
// Ids of the record nested in a ClipBlock chunk. The reader insists on model and state and treats
// the item data as optional.
enum ClipBlockChunk : quint32 {
    ClipBlockModel = 1,
    ClipBlockState = 2,
    ClipBlockData = 3,
};

// QGraphicsScene::items() sorts every item by stacking order first, which
// for a big scheme costs twenty times the walk itself; with this order
// Qt's index hands its list over unsorted.
constexpr Qt::SortOrder Unsorted = Qt::SortOrder(-1);

// Limits for the horizontal scale. zoomIn and zoomOut test the scale a step would give, so from 1
// there are 13 steps each way: 1.25^13 is about 18.2 and 0.8^13 about 0.055, while a 14th step
// would pass the limit. MinZoom also keeps the divisor of the hit tolerances away from zero.
constexpr qreal MinZoom = 0.05;
constexpr qreal MaxZoom = 20;
// The box the thumbnail is fitted into with its aspect ratio kept, in pixels.
constexpr int ThumbWidth = 160;
constexpr int ThumbHeight = 120;

// Where a bus attaches to a pin, and the way it leaves it.
BusRoute::End endOf(const BlockItemPin *pin)
{
    // The side is normalised first, so a pin with an odd alignment leaves to the left, just as it
    // is laid out.
    return {pin->scenePos(), BusRoute::outward(BlockItemPin::side(pin->alignment()))};
}

// A pin as the status bar names it: its block's name, when it has one,
// then the pin's text ("lamp.485").
QString pinLabel(const BlockItemPin *pin)
{
    const BlockItem *block = pin->block();
    const QString name = block ? block->propertyValueByName(QStringLiteral("name")).toString() : QString();
    return name.isEmpty() ? pin->text() : name + QLatin1Char('.') + pin->text();
}

// An end with a zero direction: the point belongs to no pin, so there is no side it must be left
// by.
BusRoute::End freeEnd(const QPointF &point)
{
    return {point, QPointF()};
}

// Whether p lies on the segment from a to b, not on its ends.
bool withinSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    // The cross product is zero when p is on the line, and the dot product tells how far along it
    // lies. With a = (0, 0) and b = (10, 0), p = (4, 0) gives 0 and 40, inside 0 to 100; p = b
    // gives 100 and is refused. A segment of no length contains nothing.
    const QPointF ab = b - a, ap = p - a;
    const qreal cross = ab.x() * ap.y() - ab.y() * ap.x();
    const qreal along = QPointF::dotProduct(ap, ab);
    return std::fabs(cross) < 1e-6 && along > 1e-6 && along < QPointF::dotProduct(ab, ab) - 1e-6;
}

// The QObject of a block or a bus, for the view's membership set.
const QObject *objectOf(const QGraphicsItem *item)
{
    // The set holds QObject addresses. A graphics object has two bases, so its QGraphicsItem
    // address differs from its QObject address; the cast goes through BlockItemBase to have the
    // compiler adjust it. Comparing the raw item pointer with the set would not match.
    if (!item || (item->type() != BlockItem::Type && item->type() != BlockBusItem::Type))
        return nullptr;
    return static_cast<const BlockItemBase *>(item);
}

}  // namespace

BlockView::BlockView(QWidget *parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
    , m_thumbTimer(new QTimer(this))
    , m_sceneRectTimer(new QTimer(this))
    , m_traceTimer(new QTimer(this))
{
    // Registered by type so that the arguments of the view's signals can also travel through
    // queued connections and variants.
    qRegisterMetaType<BlockItemBase::Action>();
    qRegisterMetaType<QGraphicsItem *>();
    qRegisterMetaType<QList<QGraphicsItem *>>();
    qRegisterMetaType<BlockItem *>();
    qRegisterMetaType<BlockBusItem *>();
    setScene(m_scene);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setDragMode(RubberBandDrag);
    // The grid is kept as a pixmap, so whatever changes its look has to go through _updateBack, or
    // the old picture stays.
    setCacheMode(CacheBackground);
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorViewCenter);
    // Moves without a button held tell the status bar what is under the
    // pointer.
    viewport()->setMouseTracking(true);

    // thumbShow restarts this timer, so the thumbnail goes two seconds after the last zoom step,
    // not after the first.
    m_thumbTimer->setSingleShot(true);
    m_thumbTimer->setInterval(2000);
    connect(m_thumbTimer, &QTimer::timeout, this, [this] {
        m_thumbShown = false;
        viewport()->update();
    });
    // The scene rectangle follows the items at most ten times a second:
    // the items' bounding rectangle costs a walk over all of them.
    m_sceneRectTimer->setSingleShot(true);
    m_sceneRectTimer->setInterval(100);
    connect(m_sceneRectTimer, &QTimer::timeout, this, &BlockView::updateSceneRect);
    // Selection changes also arrive while a selected item is being
    // deleted; the highlighting of traced buses waits for the event loop.
    m_traceTimer->setSingleShot(true);
    m_traceTimer->setInterval(0);
    connect(m_traceTimer, &QTimer::timeout, this, &BlockView::updateTrace);

    connect(m_scene, &QGraphicsScene::selectionChanged, this, &BlockView::schemeSelectionChanged);
    connect(m_scene, &QGraphicsScene::changed, this, &BlockView::scheduleSceneRect);
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        connect(clipboard, &QClipboard::dataChanged, this, &BlockView::clipboardChanged);
        // dataChanged tells of later changes only, so the starting state is read here, without a
        // signal.
        const QMimeData *mime = clipboard->mimeData();
        m_pasteEnabled = mime && mime->hasFormat(mimeType());
    }
    updateSceneRect();
}

BlockView::~BlockView()
{
    // The items go before the view's members: their signals must not reach
    // a view, or its drawing tools, that are half destroyed.
    m_scene->disconnect();
    // Without this, each item deleted with the scene would call itemDestroyed on the view.
    for (BlockItem *block : qAsConst(m_blocks))
        disconnect(block, nullptr, this, nullptr);
    for (BlockBusItem *bus : qAsConst(m_buses))
        disconnect(bus, nullptr, this, nullptr);
    m_blocks.clear();
    m_buses.clear();
    m_objects.clear();
    // The scene is a child object of the view; left to ~QObject it would be deleted after
    // m_blocks, m_buses and m_objects are already gone. The view lets go of it first.
    setScene(nullptr);
    delete m_scene;
}

// Both the name written by copyToClipboard and the test that enables pasting; the two must stay
// the same.
QString BlockView::mimeType()
{
    return QStringLiteral("application/x-kel-blockview");
}

// ---- Scheme lists ------------------------------------------------------------

QList<BlockItem *> BlockView::blocks() const
{
    // A block can be listed and yet be out of the scene: removeSelected takes items out before it
    // deletes them. Filtering by scene hides those. The result is a copy in order of addition, so
    // callers may add or delete blocks while they walk it.
    QList<BlockItem *> list;
    list.reserve(m_blocks.size());
    for (BlockItem *block : m_blocks)
        if (block->scene() == m_scene)
            list.append(block);
    return list;
}

// As blocks(). A bus being drawn is in the scene but not in m_buses until finishNewBus adds it, so
// it does not show up here.
QList<BlockBusItem *> BlockView::buses() const
{
    QList<BlockBusItem *> list;
    list.reserve(m_buses.size());
    for (BlockBusItem *bus : m_buses)
        if (bus->scene() == m_scene)
            list.append(bus);
    return list;
}

QList<QGraphicsItem *> BlockView::decors() const
{
    // Decorations are plain graphics items, which need not be QObjects and so may have no
    // destroyed signal; no list of them is kept, and they are gathered from the scene on each
    // call. Children of blocks, blocks, buses and items without the mark are passed over.
    QVector<QPair<qulonglong, QGraphicsItem *>> found;
    const QList<QGraphicsItem *> items = m_scene->items(Unsorted);
    for (QGraphicsItem *item : items) {
        if (item->parentItem() || item->type() == BlockItem::Type || item->type() == BlockBusItem::Type)
            continue;
        if (item->data(BlockItemBase::DataDecor).toInt() != BlockItemBase::DecorMark)
            continue;
        found.append(qMakePair(item->data(DataViewOrder).toULongLong(), item));
    }
    // The scene hands its items over unsorted, so the number given by addItem restores the order
    // of addition. An item that carries no number counts as 0 and comes first.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QGraphicsItem *> list;
    list.reserve(found.size());
    for (const auto &entry : qAsConst(found))
        list.append(entry.second);
    return list;
}

// True needs both tests. A ghost is in the scene but not in the set, and a block being removed by
// removeSelected is still in the set but no longer in the scene; neither counts. Null gives false.
bool BlockView::inScheme(const BlockItem *block) const
{
    return block && m_objects.contains(static_cast<const QObject *>(block)) && block->scene() == m_scene;
}

// Narrower than decors(): a marked top-level item whose DataDecorFree is false is listed there but
// refused here, which keeps it out of selecting, copying and removing.
bool BlockView::isFreeDecor(const QGraphicsItem *item) const
{
    if (!item || item->parentItem() || item->type() == BlockItem::Type || item->type() == BlockBusItem::Type
        || item->data(BlockItemBase::DataDecor).toInt() != BlockItemBase::DecorMark)
        return false;
    const QVariant free = item->data(BlockItemBase::DataDecorFree);
    return !free.isValid() || free.toBool();
}

// Moves the item into this scene, out of another if need be, and with scheme set makes it part of
// the scheme and reports it. With scheme false it is just drawn: not listed, not reported, not
// collected by a paste. Adding a block or bus again reports it again but does not list it twice.
void BlockView::addItem(QGraphicsItem *item, bool scheme)
{
    if (!item)
        return;
    if (item->scene() != m_scene) {
        if (item->scene())
            item->scene()->removeItem(item);
        m_scene->addItem(item);
    }
    scheduleSceneRect();
    if (!scheme)
        return;
    if (item->type() == BlockItem::Type) {
        auto *block = static_cast<BlockItem *>(item);
        // The ghost has become a scheme block; if m_ghost still pointed to it, the next clearGhost
        // would delete it.
        if (block == m_ghost)
            m_ghost.clear();
        // The guard also keeps destroyed from being connected twice.
        if (!m_objects.contains(block)) {
            m_blocks.append(block);
            m_objects.insert(block);
            connect(block, &QObject::destroyed, this, &BlockView::itemDestroyed);
        }
        report(BlockItemBase::BlockAdd, {block});
    } else if (item->type() == BlockBusItem::Type) {
        auto *bus = static_cast<BlockBusItem *>(item);
        if (!m_objects.contains(bus)) {
            m_buses.append(bus);
            m_objects.insert(bus);
            connect(bus, &QObject::destroyed, this, &BlockView::itemDestroyed);
        }
        bus->setSquareNodes(m_squareNodes);
        report(BlockItemBase::BusAdd, {bus});
    } else if (!item->parentItem()) {
        // A mark that is already there is kept, whatever its value; decors() then lists the item
        // only if that value is DecorMark.
        if (!item->data(BlockItemBase::DataDecor).isValid())
            item->setData(BlockItemBase::DataDecor, int(BlockItemBase::DecorMark));
        // Added again, a decoration gets a new number and so moves to the end of decors().
        item->setData(DataViewOrder, ++m_decorOrder);
    }
    // While a paste runs, report() is silent; the items are gathered here for the selection and
    // the one ItemsPaste report at its end.
    if (m_pasting)
        m_pasted.append(item);
}

void BlockView::itemDestroyed(QObject *object)
{
    // Only the address is compared: the item is gone but for its QObject.
    if (!m_objects.remove(object))
        return;
    // A linear search, because the lists must keep their order of addition, which the clipboard
    // and the reports follow. The set has already turned unknown objects away.
    for (int i = 0; i < m_blocks.size(); ++i) {
        if (static_cast<QObject *>(m_blocks.at(i)) == object) {
            m_blocks.removeAt(i);
            return;
        }
    }
    for (int i = 0; i < m_buses.size(); ++i) {
        if (static_cast<QObject *>(m_buses.at(i)) == object) {
            m_buses.removeAt(i);
            return;
        }
    }
}

// Empties the scene without any removal report. cancelNewBus must come before m_drag is reset,
// since it looks at m_drag to know whether a trial bus or branch has to go.
void BlockView::removeAll()
{
    cancelNewBus();
    m_drag = Drag::None;
    clearGhost();
    // The scene deletes the items below; disconnected, they do not each call itemDestroyed, whose
    // search would make clearing a big scheme quadratic.
    for (BlockItem *block : qAsConst(m_blocks))
        disconnect(block, nullptr, this, nullptr);
    for (BlockBusItem *bus : qAsConst(m_buses))
        disconnect(bus, nullptr, this, nullptr);
    m_blocks.clear();
    m_buses.clear();
    m_objects.clear();
    m_tracedBuses.clear();
    m_scene->clear();
    m_thumb = QImage();
    m_thumbShown = false;
    updateSceneRect();
}

// ---- Connections ---------------------------------------------------------------

BlockItemPin *BlockView::pinAt(const QPointF &scenePos, const BlockItemPin *except) const
{
    // Bounding rectangles from the index, then the pin's own small square:
    // the shapes of the other items (a bus's is a stroked path) are never
    // needed here.
    const QList<QGraphicsItem *> items =
        m_scene->items(scenePos, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder);
    // Descending order puts the topmost item first, so of overlapping pins the one the user sees
    // wins.
    for (QGraphicsItem *item : items) {
        if (item->type() != BlockItemPin::Type)
            continue;
        auto *pin = static_cast<BlockItemPin *>(item);
        // Pins of the ghost and of blocks outside the scheme are passed over, so a bus cannot be
        // joined to a block that has not been placed.
        if (pin != except && inScheme(pin->block()) && pin->shape().contains(pin->mapFromScene(scenePos)))
            return pin;
    }
    return nullptr;
}

// Joins a node to the pin it lies on. The present pin is kept while it is within 4 scene units,
// measured as |dx| + |dy|: a node at (102, 41) stays on a pin at (100, 40), one at (103, 42) is
// looked up anew. So an overlapping pin does not steal the end. Where no pin is found, the node is
// attached to null, as the drag code does to free it.
void BlockView::attachEnd(BlockBusItem *bus, int node)
{
    const QPointF at = bus->mapToScene(bus->nodePos(node));
    BlockItemPin *current = bus->nodePin(node);
    if (current && inScheme(current->block()) && (current->scenePos() - at).manhattanLength() <= 4) {
        bus->attach(node, current);
        return;
    }
    bus->attach(node, pinAt(at));
}

void BlockView::reconnectAll()
{
    // The scene's index covers the scene rectangle: a rectangle that has
    // not followed the items yet (right after a load) leaves every item
    // outside it, and each look-up would walk them all.
    if (m_sceneRectTimer->isActive()) {
        m_sceneRectTimer->stop();
        updateSceneRect();
    }
    // Joining goes by position alone, so the items must be in their final places before this runs;
    // a paste and finishBlockMove both call it last, before they report.
    for (BlockBusItem *bus : buses()) {
        const QList<int> ends = bus->endNodes();
        // Ends, and inner nodes that still hold a pin (an end the user
        // extended), which keep it only while they lie on it.
        for (int node = 0; node < bus->nodeCount(); ++node)
            if (bus->nodePin(node) || ends.contains(node))
                attachEnd(bus, node);
    }
}

// The first bus, in a's pin order and then attachment order, that also has a pin of b. For a == b
// it must lead to a different pin of the block, or any bus on the block would count as a
// connection to itself.
BlockBusItem *BlockView::connectionBus(const BlockItem *a, const BlockItem *b) const
{
    if (!a || !b)
        return nullptr;
    for (BlockItemPin *pin : a->pins())
        for (BlockBusItem *bus : pin->buses())
            for (BlockItemPin *other : bus->connectedPins())
                if (other->block() == b && (a != b || other != pin))
                    return bus;
    return nullptr;
}

QList<BlockBusItem *> BlockView::wrongConnectedBuses() const
{
    QList<BlockBusItem *> wrong;
    for (BlockBusItem *bus : buses())
        if (bus->isWrongConnected())
            wrong.append(bus);
    return wrong;
}

// Two pins already on a common bus get that bus back and nothing is added. Null or the same pin
// twice gives null.
BlockBusItem *BlockView::connectPins(BlockItemPin *a, BlockItemPin *b)
{
    if (!a || !b || a == b)
        return nullptr;
    for (BlockBusItem *bus : a->buses())
        if (bus->connectedPins().contains(b))
            return bus;
    auto *bus = new BlockBusItem;
    bus->setBusType(a->busType());
    // The polyline comes before the joins, because they go by node: node 0 lies at a, the last
    // node at b.
    bus->setPolyline(routeBetween(endOf(a), endOf(b)));
    m_scene->addItem(bus);
    bus->attach(0, a);
    bus->attach(bus->nodes().size() - 1, b);
    // The bus was put in the scene before, but it enters the scheme here, with both ends joined,
    // so a listener of BusAdd sees it complete.
    addItem(bus, true);
    return bus;
}

void BlockView::removeJunk()
{
    // Deletes buses without a single segment, with no report. Each deletion takes the bus out of
    // m_buses through itemDestroyed.
    QList<BlockBusItem *> junk;
    for (BlockBusItem *bus : buses())
        if (bus->segments().isEmpty())
            junk.append(bus);
    qDeleteAll(junk);
}

void BlockView::centerOn(const QGraphicsItem *item)
{
    if (!item)
        return;
    const QPointF target = item->sceneBoundingRect().center();
    if (!m_viewAnimation) {
        QGraphicsView::centerOn(target);
        return;
    }
    // One animation object is made on first use and kept. A new target stops it and starts from
    // where the view stands at that moment, so quick calls in a row do not jump back.
    if (!m_centerAnimation) {
        m_centerAnimation = new QVariantAnimation(this);
        m_centerAnimation->setDuration(150);
        m_centerAnimation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_centerAnimation, &QVariantAnimation::valueChanged, this,
                [this](const QVariant &value) { QGraphicsView::centerOn(value.toPointF()); });
    }
    m_centerAnimation->stop();
    m_centerAnimation->setStartValue(mapToScene(viewport()->rect().center()));
    m_centerAnimation->setEndValue(target);
    m_centerAnimation->start();
}

// ---- Ghost, grid, settings ---------------------------------------------------

void BlockView::setGhost(BlockItem *block)
{
    // The view takes the ghost over and deletes it in clearGhost. Setting the same block again
    // must return at once, or clearGhost would delete the very block being set; a block of the
    // scheme is refused for the same reason. Null just clears.
    if (block == m_ghost)
        return;
    clearGhost();
    if (!block || inScheme(block))
        return;
    m_ghost = block;
    if (block->scene() != m_scene) {
        if (block->scene())
            block->scene()->removeItem(block);
        m_scene->addItem(block);
    }
    // Half transparent and above the rest. Without flags and mouse buttons it cannot be selected
    // or dragged.
    block->setOpacity(0.5);
    block->setZValue(1e6);
    block->setFlags(QGraphicsItem::GraphicsItemFlags());
    block->setAcceptedMouseButtons(Qt::NoButton);
    block->setEnabled(false);
}

void BlockView::clearGhost()
{
    // The member is cleared before the deletion, so code that runs meanwhile finds no ghost.
    // Deleting null does nothing.
    BlockItem *ghost = m_ghost;
    m_ghost.clear();
    delete ghost;
}

// At least 1, since snapping and the grid drawing divide by the step. Items already placed are not
// moved to the new grid.
void BlockView::setGridStep(int step)
{
    m_gridStep = qMax(1, step);
    _updateBack();
}

void BlockView::setGridVisible(bool visible)
{
    m_gridVisible = visible;
    _updateBack();
}

// Throws away the cached background; a plain update would repaint the old grid from the cache.
void BlockView::_updateBack()
{
    resetCachedContent();
    viewport()->update();
}

// Sets the buses there are; addItem passes the setting on to later ones.
void BlockView::setBusSquareNodes(bool square)
{
    m_squareNodes = square;
    for (BlockBusItem *bus : qAsConst(m_buses))
        bus->setSquareNodes(square);
}

void BlockView::setSceneMargin(int margin)
{
    m_sceneMargin = qMax(0, margin);
    updateSceneRect();
}

// Turning off also goes through the timer: updateTrace takes the old highlighting away before it
// looks at the flag.
void BlockView::setBusTrace(bool on)
{
    m_busTrace = on;
    m_traceTimer->start();
}

// Turning on shows nothing yet; the thumbnail appears with the next zoom step.
void BlockView::setMiniMap(bool on)
{
    m_miniMap = on;
    if (!on && m_thumbShown) {
        m_thumbShown = false;
        viewport()->update();
    }
}

QPointF BlockView::snapped(const QPointF &pos) const
{
    // The nearest grid point, halves away from zero. With a step of 20, (47, -31) becomes (40,
    // -40), and 50 becomes 60. Mouse drags pass distances as well as positions through here.
    const qreal g = m_gridStep;
    return QPointF(std::round(pos.x() / g) * g, std::round(pos.y() / g) * g);
}

// A running timer is left alone. Restarting it on each change would put the update off for as long
// as something keeps moving.
void BlockView::scheduleSceneRect()
{
    if (!m_sceneRectTimer->isActive())
        m_sceneRectTimer->start();
}

QRectF BlockView::itemsRect() const
{
    // Starts from a null rectangle, which is neutral in a union. Children are covered through
    // childrenBoundingRect of their top-level item, so pins, captions and block decorations count
    // without being mapped one by one.
    QRectF r;
    const QList<QGraphicsItem *> items = m_scene->items(Unsorted);
    for (const QGraphicsItem *item : items)
        if (!item->parentItem())
            r |= item->sceneBoundingRect() | item->mapRectToScene(item->childrenBoundingRect());
    return r;
}

void BlockView::updateSceneRect()
{
    // With nothing in the scene the rectangle is just the margin around the origin: a margin of 50
    // gives (-50, -50) to (50, 50).
    QRectF r = itemsRect();
    if (!r.isValid())
        r = QRectF(0, 0, 0, 0);
    const qreal m = m_sceneMargin;
    m_scene->setSceneRect(r.adjusted(-m, -m, m, m));
}

// ---- Thumbnail ------------------------------------------------------------------

void BlockView::drawSceneThumb()
{
    // Draws the scene small, with 10 units of air around it. Items spanning 1580 x 280 give a
    // source of 1600 x 300 and an image of 160 x 30. An empty scene leaves a null image, which
    // thumbShow and drawForeground take as nothing to show.
    QRectF r = itemsRect();
    if (!r.isValid() || r.isEmpty()) {
        m_thumb = QImage();
        return;
    }
    r.adjust(-10, -10, 10, 10);
    QSize size = r.size().scaled(ThumbWidth, ThumbHeight, Qt::KeepAspectRatio).toSize();
    // A very long, thin scheme can round to a height or width of 0, and an image of that size
    // cannot be painted on.
    size = size.expandedTo(QSize(1, 1));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is copied into the member.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        m_scene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), r);
    }
    m_thumb = image;
    // Kept with the image, so that drawForeground can convert scene positions to thumbnail pixels.
    m_thumbScene = r;
}

void BlockView::thumbShow()
{
    // Shows the image drawSceneThumb made last and does not draw it again, so later changes to the
    // scheme are not in it.
    if (!m_miniMap || m_thumb.isNull())
        return;
    m_thumbShown = true;
    m_thumbTimer->start();
    viewport()->update();
}

void BlockView::drawBackground(QPainter *painter, const QRectF &rect)
{
    painter->fillRect(rect, Qt::white);
    const qreal g = m_gridStep;
    // Below 4 pixels between lines the grid would be a grey haze and cost many lines: with a step
    // of 10 it disappears below a zoom of 0.4.
    if (!m_gridVisible || g * transform().m11() < 4)
        return;
    // Back to the grid line at or before the exposed edge, so parts painted separately fit
    // together: with a step of 20, an edge at 47 starts at 40.
    const qreal left = std::floor(rect.left() / g) * g;
    const qreal top = std::floor(rect.top() / g) * g;
    QVector<QLineF> minor, major;
    // The line's whole number decides its colour, and every tenth is a major one: with a step of
    // 20 those are at 0, 200, 400 and likewise to the left. Counting from the exposed edge instead
    // would shift them with each repaint.
    for (qreal x = left; x <= rect.right(); x += g)
        (std::fmod(std::fabs(std::round(x / g)), 10) == 0 ? major : minor)
            .append(QLineF(x, rect.top(), x, rect.bottom()));
    for (qreal y = top; y <= rect.bottom(); y += g)
        (std::fmod(std::fabs(std::round(y / g)), 10) == 0 ? major : minor)
            .append(QLineF(rect.left(), y, rect.right(), y));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    // A pen of width 0 stays one pixel wide at any zoom. The major lines come second, so they are
    // on top where lines cross.
    painter->setPen(QPen(QColor(0xec, 0xec, 0xec), 0));
    painter->drawLines(minor);
    painter->setPen(QPen(QColor(0xd4, 0xd4, 0xd4), 0));
    painter->drawLines(major);
    painter->restore();
}

void BlockView::drawForeground(QPainter *painter, const QRectF &)
{
    if (!m_thumbShown || m_thumb.isNull())
        return;
    painter->save();
    // From here on in viewport pixels, so the thumbnail keeps its size and its place at the top
    // right at any zoom or scroll position.
    painter->resetTransform();
    const QRect frame(viewport()->width() - m_thumb.width() - 8, 8, m_thumb.width(), m_thumb.height());
    painter->setOpacity(0.85);
    painter->drawImage(frame.topLeft(), m_thumb);
    painter->setOpacity(1);
    painter->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    // The part of the scheme the view shows.
    const QRectF visible = mapToScene(viewport()->rect()).boundingRect();
    // Thumbnail pixels per scene unit. For a source 1600 wide and an image 160 wide this is 0.1,
    // so a view that starts 200 units into the source is marked 20 pixels into the frame.
    const qreal sx = frame.width() / m_thumbScene.width();
    const qreal sy = frame.height() / m_thumbScene.height();
    const QRectF shown((visible.left() - m_thumbScene.left()) * sx + frame.left(),
                       (visible.top() - m_thumbScene.top()) * sy + frame.top(), visible.width() * sx,
                       visible.height() * sy);
    // Zoomed out or scrolled away, the view shows more than the thumbnail covers; the clip keeps
    // the marker inside the frame.
    painter->setClipRect(frame);
    painter->setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
    painter->drawRect(shown);
    painter->restore();
}

// ---- Selection, clipboard ------------------------------------------------------

QList<QGraphicsItem *> BlockView::selectedSchemeItems() const
{
    // In scheme order, never the scene's hash order: the clipboard and the
    // reports keep it.
    QList<QGraphicsItem *> items;
    for (BlockItem *block : blocks())
        if (block->isSelected())
            items.append(block);
    for (BlockBusItem *bus : buses())
        if (bus->isSelected())
            items.append(bus);
    for (QGraphicsItem *item : decors())
        if (item->isSelected() && isFreeDecor(item))
            items.append(item);
    return items;
}

bool BlockView::hasSelectedSchemeItems() const
{
    // Also runs while a selected item is being deleted: only addresses of
    // the items still selected are looked at.
    for (QGraphicsItem *item : m_scene->selectedItems()) {
        // A block or bus counts if its address is in the set, which leaves out the ghost and a bus
        // being drawn. Anything else, a pin for instance, has no object here and must pass as a
        // free decoration.
        const QObject *object = objectOf(item);
        if (object ? m_objects.contains(object) : isFreeDecor(item))
            return true;
    }
    return false;
}

void BlockView::schemeSelectionChanged()
{
    const bool copy = hasSelectedSchemeItems();
    // The enabled signal goes out on a change of state only, selectionChanged below on every call.
    if (copy != m_copyEnabled) {
        m_copyEnabled = copy;
        emit copyEnabledChanged(copy);
    }
    // With tracing off the timer is still needed while some bus is highlighted, to take that away.
    if (m_busTrace || !m_tracedBuses.isEmpty())
        m_traceTimer->start();
    emit selectionChanged();
}

void BlockView::updateTrace()
{
    // The old highlighting goes first, whatever the flag says. Buses deleted since then have
    // become null and are skipped.
    for (const QPointer<BlockBusItem> &bus : qAsConst(m_tracedBuses))
        if (bus)
            bus->setTraced(false);
    m_tracedBuses.clear();
    if (!m_busTrace)
        return;
    for (QGraphicsItem *item : m_scene->selectedItems()) {
        if (item->type() != BlockItem::Type || !inScheme(static_cast<BlockItem *>(item)))
            continue;
        // A bus between two selected blocks is entered twice; that merely sets its mark twice and
        // clears it twice.
        for (BlockBusItem *bus : static_cast<BlockItem *>(item)->connectedBuses()) {
            bus->setTraced(true);
            m_tracedBuses.append(bus);
        }
    }
}

void BlockView::clipboardChanged()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    const bool paste = mime && mime->hasFormat(mimeType());
    // New content starts again with the smallest paste offset, even when it has the same format.
    m_pasteCount = 0;
    if (paste != m_pasteEnabled) {
        m_pasteEnabled = paste;
        emit pasteEnabledChanged(paste);
    }
}

void BlockView::selectAll()
{
    for (BlockItem *block : blocks())
        block->setSelected(true);
    for (BlockBusItem *bus : buses())
        bus->setSelected(true);
    for (QGraphicsItem *item : decors())
        if (isFreeDecor(item))
            item->setSelected(true);
}

void BlockView::removeSelected()
{
    QList<QGraphicsItem *> blocks, buses, decors;
    for (QGraphicsItem *item : selectedSchemeItems()) {
        if (item->type() == BlockItem::Type)
            blocks.append(item);
        else if (item->type() == BlockBusItem::Type)
            buses.append(item);
        else
            decors.append(item);
    }
    if (blocks.isEmpty() && buses.isEmpty() && decors.isEmpty())
        return;
    // Out of the scheme first, so that whoever hears of the removal sees
    // the scheme without the items, and the items still exist.
    for (QGraphicsItem *item : blocks + buses + decors)
        m_scene->removeItem(item);
    if (!blocks.isEmpty())
        report(BlockItemBase::BlockRemove, blocks);
    if (!buses.isEmpty())
        report(BlockItemBase::BusRemove, buses);
    qDeleteAll(buses);
    qDeleteAll(blocks);
    qDeleteAll(decors);
}

void BlockView::copyToClipboard()
{
    // Gathered for the BlockCopy report; buses and decorations are copied without one.
    QList<QGraphicsItem *> blocks;
    ChunkStream cs;
    const QList<QGraphicsItem *> selected = selectedSchemeItems();
    for (QGraphicsItem *item : selected) {
        if (item->type() == BlockItem::Type) {
            auto *block = static_cast<BlockItem *>(item);
            ChunkStream record;
            record.add(ClipBlockModel, block->saveModel())
                .add(ClipBlockState, block->save())
                .add(ClipBlockData, BlockItemBase::carriedData(block));
            cs.add(ClipBlock, record.data());
            blocks.append(block);
        }
    }
    for (QGraphicsItem *item : selected)
        if (item->type() == BlockBusItem::Type)
            cs.add(ClipBus, static_cast<BlockBusItem *>(item)->save());
    // Decorations that DecorStream cannot write are left out, and the rest of the selection is
    // still copied.
    for (QGraphicsItem *item : selected) {
        if (item->type() == BlockItem::Type || item->type() == BlockBusItem::Type
            || !DecorStream::isKnown(item))
            continue;
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // The stream version is fixed, and readClipboard sets the same one, so that programs built
        // with different Qt versions read the same bytes.
        out.setVersion(ChunkStream::PayloadStreamVersion);
        DecorStream::write(out, item);
        cs.addRaw(ClipDecor, bytes);
    }
    // With nothing to write, the clipboard keeps what it had.
    if (cs.chunks().isEmpty())
        return;
    auto *mime = new QMimeData;
    mime->setData(mimeType(), cs.data());
    // The clipboard takes the mime object over.
    QGuiApplication::clipboard()->setMimeData(mime);
    m_pasteCount = 0;
    if (!blocks.isEmpty())
        report(BlockItemBase::BlockCopy, blocks);
}

bool BlockView::readClipboard(const QByteArray &bytes, QList<BlockItem *> &blocks,
                              QList<BlockBusItem *> &buses, QList<QGraphicsItem *> &decors)
{
    // All or nothing: one damaged chunk deletes whatever was read so far and leaves the three
    // lists empty. On success the caller owns the items, none of which is in a scene.
    auto refuse = [&](const char *what) {
        qDeleteAll(blocks);
        qDeleteAll(buses);
        qDeleteAll(decors);
        blocks.clear();
        buses.clear();
        decors.clear();
        qWarning() << "[BlockView::readClipboard] Error: damaged clipboard content:" << what;
        return false;
    };
    ChunkStream cs;
    if (!cs.setSource(bytes))
        return refuse("chunk record");
    while (cs.read()) {
        switch (cs.id()) {
        case ClipBlock: {
            QByteArray record;
            ChunkStream r;
            if (!cs.get(record) || !r.setSource(record))
                return refuse("block record");
            QByteArray model, state;
            QVariantMap data;
            if (!r.value(ClipBlockModel, model) || !r.value(ClipBlockState, state))
                return refuse("block record");
            if (r.contains(ClipBlockData) && !r.value(ClipBlockData, data))
                return refuse("block item data");
            auto *block = new BlockItem;
            // Into the list before loading, so that refuse() deletes a block whose bytes turn out
            // damaged; buses below do the same.
            blocks.append(block);
            // The model first: it makes the pins, and the state then sets properties on them by
            // pin text.
            if (!block->loadModel(model) || !block->load(state))
                return refuse("block");
            BlockItemBase::setCarriedData(block, data);
            break;
        }
        case ClipBus: {
            QByteArray record;
            auto *bus = new BlockBusItem;
            buses.append(bus);
            if (!cs.get(record) || !bus->load(record))
                return refuse("bus");
            break;
        }
        case ClipDecor: {
            const QByteArray payload = cs.payload();
            QDataStream in(payload);
            in.setVersion(ChunkStream::PayloadStreamVersion);
            QGraphicsItem *item = DecorStream::read(in);
            if (!item)
                return refuse("decoration");
            decors.append(item);
            break;
        }
        default:
            break;  // written by a newer program
        }
    }
    return true;
}

void BlockView::pasteFromClipboard()
{
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(mimeType()))
        return;
    QList<BlockItem *> blocks;
    QList<BlockBusItem *> buses;
    QList<QGraphicsItem *> decors;
    if (!readClipboard(mime->data(mimeType()), blocks, buses, decors))
        return;
    // Repeated pastes step away from each other: with a grid step of 20 the first is moved by 40
    // in x and y, the second by 80. Whole grid steps keep aligned items aligned.
    ++m_pasteCount;
    const qreal d = 2.0 * m_gridStep * m_pasteCount;
    const QPointF offset(d, d);
    m_scene->clearSelection();
    // From here to the reset addItem collects what it adds and report() stays silent.
    m_pasting = true;
    m_pasted.clear();
    // The blocks and buses read serve as patterns: the scheme gets copies, and the patterns are
    // deleted below. Decorations go in themselves, so they must not be deleted.
    if (!blocks.isEmpty())
        copyBlocks(blocks, offset);
    if (!buses.isEmpty())
        copyBuses(buses, offset);
    for (QGraphicsItem *item : qAsConst(decors)) {
        item->setPos(item->pos() + offset);
        addItem(item, true);
    }
    m_pasting = false;
    qDeleteAll(blocks);
    qDeleteAll(buses);
    // Bus ends find their pins by place: blocks and buses were moved by the same offset, so an end
    // that lay on a pin lies on its copy.
    reconnectAll();
    // Taken over and cleared before the selection changes and the report call other code.
    const QList<QGraphicsItem *> pasted = m_pasted;
    m_pasted.clear();
    for (QGraphicsItem *item : pasted)
        if (item->scene() == m_scene && (item->flags() & QGraphicsItem::ItemIsSelectable))
            item->setSelected(true);
    report(BlockItemBase::ItemsPaste, pasted);
}

void BlockView::report(BlockItemBase::Action action, const QList<QGraphicsItem *> &items)
{
    // A paste sends one ItemsPaste in place of an add report for each item.
    if (m_pasting)
        return;
    emit schemeAction(action, items);
}

// ---- Hooks -------------------------------------------------------------------------

void BlockView::loadBus(BlockBusItem *) {}

// The copies enter through addItem, which is how a paste learns what to select and report. The
// items passed in stay with the caller.
void BlockView::copyBlocks(QList<BlockItem *> items, QPointF offset)
{
    for (BlockItem *block : qAsConst(items)) {
        BlockItem *copy = block->copy();
        copy->setPos(block->pos() + offset);
        addItem(copy, true);
    }
}

void BlockView::copyBuses(QList<BlockBusItem *> items, QPointF offset)
{
    for (BlockBusItem *bus : qAsConst(items)) {
        BlockBusItem *copy = bus->copy();
        copy->movePolyline(offset);
        addItem(copy, true);
    }
}

// The order of the three calls: newBusStarted when the drag begins, newBusCreated once a new bus
// is in the scheme, newBusFinished at the end. The last also comes after a cancelled drag and
// after a drop that joined an existing bus, where newBusCreated is left out.
void BlockView::newBusStarted(int) {}

void BlockView::newBusCreated(BlockBusItem *) {}

void BlockView::newBusFinished() {}

// ---- Zoom --------------------------------------------------------------------------

void BlockView::zoomIn()
{
    // At the limit the scale stays, but the thumbnail is still shown. The cached grid has to go
    // because its line spacing depends on the scale.
    if (transform().m11() * 1.25 <= MaxZoom)
        scale(1.25, 1.25);
    _updateBack();
    thumbShow();
}

void BlockView::zoomOut()
{
    if (transform().m11() * 0.8 >= MinZoom)
        scale(0.8, 0.8);
    _updateBack();
    thumbShow();
}

void BlockView::zoomReset()
{
    resetTransform();
    _updateBack();
    thumbShow();
}

// ---- Mouse -------------------------------------------------------------------------

void BlockView::mousePressEvent(QMouseEvent *event)
{
    m_pressViewPos = event->pos();
    m_lastViewPos = event->pos();
    m_pressScenePos = mapToScene(event->pos());
    m_dragMoved = false;
    // A further button pressed in the middle of a drag neither starts another drag nor reaches the
    // scene.
    if (m_drag != Drag::None) {
        event->accept();
        return;
    }
    if ((event->button() == Qt::MiddleButton || event->button() == Qt::RightButton) && m_scenePanning) {
        m_drag = Drag::Pan;
        QGraphicsView::mousePressEvent(event);
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QGraphicsView::mousePressEvent(event);
        return;
    }
    QGraphicsItem *item = itemAt(event->pos());
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Pins are tried before buses and blocks: a plain press on one starts a bus, not a move of its
    // block. With a modifier held, or with drawing by mouse off, the press goes on to the cases
    // below.
    if (item && item->type() == BlockItemPin::Type && m_connectByMouse && mods == Qt::NoModifier) {
        auto *pin = static_cast<BlockItemPin *>(item);
        if (inScheme(pin->block())) {
            m_drag = Drag::NewBus;
            m_dragPin = pin;
            m_routed = false;
            newBusStarted(pin->busType());
            auto *bus = new BlockBusItem;
            bus->setBusType(pin->busType());
            bus->setSquareNodes(m_squareNodes);
            // Put straight into the scene and not through addItem: the trial bus is drawn, yet it
            // is not listed, not found by busAt, and can be deleted without a report.
            m_scene->addItem(bus);
            bus->setPolyline({pin->scenePos(), m_pressScenePos});
            bus->attach(0, pin);
            m_dragBus = bus;
            say(tr("Let go on another pin to join the two pins; Esc cancels"), pin);
            event->accept();
            return;
        }
    }
    if (item && item->type() == BlockBusItem::Type && m_objects.contains(objectOf(item))) {
        auto *bus = static_cast<BlockBusItem *>(item);
        if (bus->isInteractive()) {
            const QPointF local = bus->mapFromScene(m_pressScenePos);
            // Five viewport pixels in scene units, so bus parts are equally easy to hit at any
            // zoom: 2.5 units at zoom 2, 10 at zoom 0.5.
            const qreal tolerance = 5 / qMax<qreal>(transform().m11(), MinZoom);
            const int node = bus->nodeAt(local, tolerance);
            // A node goes before the segments that meet in it, so at most one of the two indexes
            // is valid.
            const int segment = node < 0 ? bus->segmentAt(local, tolerance) : -1;
            if (!bus->isSelected()) {
                m_scene->clearSelection();
                bus->setSelected(true);
            }
            // The base class does not see this press; otherwise the scene would handle it too,
            // beside the node or segment drag. Modifiers without a case below just select the bus.
            event->accept();
            if (mods == Qt::ShiftModifier && segment >= 0) {
                if (bus->addPoint(segment, snapped(local)) >= 0)
                    report(BlockItemBase::BusPointAdd, {bus});
            } else if (mods == Qt::ShiftModifier && node >= 0) {
                if (bus->removePoint(node))
                    report(BlockItemBase::BusPointRemove, {bus});
            } else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && segment >= 0) {
                if (bus->removeSegment(segment))
                    report(BlockItemBase::BusSegmentRemove, {bus});
            } else if (mods == Qt::ControlModifier && node >= 0) {
                // A branch from the node: what follows the pointer is added
                // after the bus's own nodes and segments.
                m_drag = Drag::NewSegment;
                m_dragBus = bus;
                m_dragIndex = node;
                // These counts are what truncate() needs to cut the trial branch off again on each
                // move and on cancelling.
                m_branchNodes = bus->nodeCount();
                m_branchSegments = bus->segments().size();
                m_routed = false;
                say(tr("Let go where the branch ends, on a pin to join it"), bus);
            } else if (mods == Qt::NoModifier && node >= 0) {
                m_drag = Drag::Node;
                m_dragBus = bus;
                m_dragIndex = node;
            } else if (mods == Qt::NoModifier && segment >= 0) {
                m_drag = Drag::Segment;
                m_dragBus = bus;
                m_dragIndex = segment;
            }
            return;
        }
    }
    // The base class first: it settles the selection, and the list of blocks to watch is taken
    // from that. Qt itself moves the movable items during the drag.
    QGraphicsView::mousePressEvent(event);
    // Blocks the press may start to move: the selected ones.
    m_movedBlocks.clear();
    // A press on a pin or a decoration counts for the block it belongs to.
    QGraphicsItem *top = item;
    while (top && top->parentItem())
        top = top->parentItem();
    if (top && top->type() == BlockItem::Type && inScheme(static_cast<BlockItem *>(top))
        && (top->flags() & QGraphicsItem::ItemIsMovable)) {
        m_drag = Drag::Blocks;
        // The starting positions tell finishBlockMove which blocks really moved.
        for (QGraphicsItem *selected : m_scene->selectedItems())
            if (selected->type() == BlockItem::Type && inScheme(static_cast<BlockItem *>(selected)))
                m_movedBlocks.append(
                    qMakePair(QPointer<BlockItem>(static_cast<BlockItem *>(selected)), selected->pos()));
    }
}

void BlockView::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF scenePos = mapToScene(event->pos());
    switch (m_drag) {
    case Drag::Pan: {
        const QPoint delta = event->pos() - m_lastViewPos;
        m_lastViewPos = event->pos();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - delta.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - delta.y());
        m_dragMoved = true;
        event->accept();
        return;
    }
    case Drag::NewBus:
        if (m_dragBus && m_dragPin)
            routeNewBus(scenePos);
        event->accept();
        return;
    case Drag::NewSegment:
        if (m_dragBus)
            routeBranch(scenePos);
        event->accept();
        return;
    case Drag::Node:
        if (m_dragBus) {
            // The node leaves its pin with the first move, so a click that does not move keeps the
            // joint up to the release.
            if (m_dragBus->nodePin(m_dragIndex))
                m_dragBus->attach(m_dragIndex, nullptr);
            // Follows the pointer freely; the snap to the grid comes with the release.
            m_dragBus->moveNode(m_dragIndex, m_dragBus->mapFromScene(scenePos));
            m_dragMoved = true;
        }
        event->accept();
        return;
    case Drag::Segment:
        if (m_dragBus && m_dragIndex < m_dragBus->segments().size()) {
            // The whole way since the press is snapped and what was already applied is taken off.
            // With a step of 20, 33 units give 40; if 20 were applied before, the segment moves by
            // another 20. Snapping each small move by itself would lose most of them.
            const QPointF delta = snapped(scenePos - m_pressScenePos) - m_segmentShift;
            if (!delta.isNull()) {
                // A copy, since the calls below change the bus. Both end nodes leave their pins,
                // as the segment moves away from them.
                const BlockBusItem::Segment s = m_dragBus->segments().at(m_dragIndex);
                m_dragBus->attach(s.first, nullptr);
                m_dragBus->attach(s.second, nullptr);
                m_dragBus->moveSegment(m_dragIndex, delta);
                m_segmentShift += delta;
                m_dragMoved = true;
            }
        }
        event->accept();
        return;
    default:
        QGraphicsView::mouseMoveEvent(event);
        // Hints belong to a pointer that moves without a button; during a block move the status
        // bar is left alone.
        if (!(event->buttons() & (Qt::LeftButton | Qt::MiddleButton | Qt::RightButton)))
            updateHint(event->pos());
        return;
    }
}

void BlockView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPointF scenePos = mapToScene(event->pos());
    const Drag drag = m_drag;
    // Reset before the work below, so that hooks and listeners called from it find no drag in
    // progress.
    m_drag = Drag::None;
    switch (drag) {
    case Drag::Pan:
        QGraphicsView::mouseReleaseEvent(event);
        return;
    case Drag::NewBus:
        finishNewBus(scenePos);
        event->accept();
        return;
    case Drag::Node:
        if (BlockBusItem *bus = m_dragBus) {
            const int node = m_dragIndex;
            bus->moveNode(node, bus->mapFromScene(snapped(scenePos)));
            // A node with at most one segment is an end and may join a pin; a bend dropped on a
            // pin stays a bend.
            if (bus->nodeDegree(node) <= 1)
                attachEnd(bus, node);
            if (m_dragMoved)
                report(BlockItemBase::BusPointMove, {bus});
        }
        m_dragBus.clear();
        event->accept();
        return;
    case Drag::NewSegment:
        if (BlockBusItem *bus = m_dragBus) {
            // A Ctrl+click that did not move adds nothing.
            if (m_dragMoved) {
                // Forces one more route to the release point, even if the target equals the last
                // one.
                m_routed = false;
                routeBranch(scenePos);
            } else {
                bus->truncate(m_branchNodes, m_branchSegments);
            }
            // Dragged back to its start, a branch leaves no new node, and then there is nothing to
            // report. Otherwise the last node is the branch's end.
            if (m_dragMoved && bus->nodeCount() > m_branchNodes) {
                attachEnd(bus, bus->nodeCount() - 1);
                report(BlockItemBase::BusSegmentAdd, {bus});
            }
        }
        clearHint();
        m_dragBus.clear();
        event->accept();
        return;
    case Drag::Segment:
        if (BlockBusItem *bus = m_dragBus) {
            if (m_dragIndex < bus->segments().size()) {
                const BlockBusItem::Segment s = bus->segments().at(m_dragIndex);
                for (int node : {s.first, s.second})
                    if (bus->nodeDegree(node) <= 1)
                        attachEnd(bus, node);
            }
            if (m_dragMoved)
                report(BlockItemBase::BusSegmentMove, {bus});
        }
        // The sum belongs to one drag; left over, it would shift the next segment's first move.
        m_segmentShift = QPointF();
        m_dragBus.clear();
        event->accept();
        return;
    case Drag::Blocks:
        // The base class ends its own move first, so finishBlockMove reads the final positions.
        QGraphicsView::mouseReleaseEvent(event);
        finishBlockMove();
        return;
    default:
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
}

QVector<QRectF> BlockView::obstacles() const
{
    // The bodies in scene coordinates, without pins and stubs. Hidden blocks do not block a route,
    // and the ghost is not in m_blocks at all.
    QVector<QRectF> bodies;
    bodies.reserve(m_blocks.size());
    for (const BlockItem *block : m_blocks)
        if (block->scene() == m_scene && block->isVisible())
            bodies.append(block->mapRectToScene(block->bodyRect()));
    return bodies;
}

QVector<QPointF> BlockView::routeBetween(const BusRoute::End &a, const BusRoute::End &b) const
{
    return BusRoute::route(a, b, obstacles(), m_gridStep);
}

void BlockView::routeNewBus(const QPointF &scenePos)
{
    // The start pin is left out, or a pointer still on it would make it its own target. Over
    // another pin the route jumps to that pin's attachment point, elsewhere to the grid.
    BlockItemPin *target = pinAt(scenePos, m_dragPin);
    const QPointF to = target ? target->scenePos() : snapped(scenePos);
    // The route follows the pointer from grid point to grid point.
    if (m_routed && to == m_routedTo)
        return;
    m_routed = true;
    m_routedTo = to;
    m_dragBus->setPolyline(routeBetween(endOf(m_dragPin), target ? endOf(target) : freeEnd(to)));
    // Joined again after each new polyline, whose first node lies on the start pin.
    m_dragBus->attach(0, m_dragPin);
}

void BlockView::routeBranch(const QPointF &scenePos)
{
    BlockBusItem *bus = m_dragBus;
    // The bus may have changed since the press: the branch must start from one of the bus's own
    // nodes, and there must be as many nodes left as truncate() is to keep.
    if (m_dragIndex < 0 || m_dragIndex >= m_branchNodes || bus->nodeCount() < m_branchNodes)
        return;
    BlockItemPin *target = pinAt(scenePos);
    const QPointF to = target ? target->scenePos() : snapped(scenePos);
    if (m_routed && to == m_routedTo)
        return;
    m_routed = true;
    m_routedTo = to;
    // The trial branch of the last move is cut off before the next one is added, so the bus holds
    // at most one.
    bus->truncate(m_branchNodes, m_branchSegments);
    const QPointF from = bus->mapToScene(bus->nodePos(m_dragIndex));
    if ((from - to).manhattanLength() < 1e-6)
        return;
    // A node on a pin leaves it outward, as a bus drawn from the pin does.
    BlockItemPin *pin = bus->nodePin(m_dragIndex);
    const BusRoute::End start = pin ? endOf(pin) : freeEnd(from);
    QVector<QPointF> points = routeBetween(start, target ? endOf(target) : freeEnd(to));
    // Routes are made in scene coordinates, the bus takes its own.
    for (QPointF &p : points)
        p = bus->mapFromScene(p);
    bus->addBranch(m_dragIndex, points);
    m_dragMoved = true;
}

BlockBusItem *BlockView::sharedBus(const BlockItemPin *a, const BlockItemPin *b) const
{
    // The bus being drawn hangs on its start pin already but is not in the set, so it cannot be
    // mistaken for a shared one. The const_cast serves the look-up in a list of non-const
    // pointers.
    for (BlockBusItem *bus : a->buses())
        if (m_objects.contains(bus) && bus->connectedPins().contains(const_cast<BlockItemPin *>(b)))
            return bus;
    return nullptr;
}

BlockBusItem *BlockView::joinableBus(const BlockItemPin *pin, int busType) const
{
    for (BlockBusItem *bus : pin->buses()) {
        if (!m_objects.contains(bus) || !bus->isInteractive() || bus->busType() != busType)
            continue;
        // A limit below 2 means no limit. With a limit of 2 a bus with two ends is full; with 3 it
        // takes one more.
        if (bus->maxEndpoints() < 2 || bus->endpointCount() < bus->maxEndpoints())
            return bus;
    }
    return nullptr;
}

void BlockView::joinBus(BlockBusItem *bus, BlockItemPin *carrier, BlockItemPin *joining)
{
    // The carrier is on the bus already and keeps its end; the joining pin gets a branch. If the
    // carrier holds no node of this bus, nothing is changed.
    int from = -1;
    for (int node = 0; node < bus->nodeCount() && from < 0; ++node)
        if (bus->nodePin(node) == carrier)
            from = node;
    if (from < 0)
        return;
    // The branch starts where the bus has left the carrier's block: one
    // grid step out on the segment that leaves the pin, or that segment's
    // far node, so the carrier keeps its end.
    if (bus->nodeDegree(from) == 1) {
        const QVector<BlockBusItem::Segment> segments = bus->segments();
        for (int i = 0; i < segments.size(); ++i) {
            const BlockBusItem::Segment s = segments.at(i);
            if (s.first != from && s.second != from)
                continue;
            const int far = s.first == from ? s.second : s.first;
            const QPointF p = bus->nodePos(from), q = bus->nodePos(far);
            // With a step of 20 and a carrier facing right at (100, 40), a segment to (200, 40)
            // gets a node at (120, 40). If the segment runs down to another pin's end at (100,
            // 100), that point is off it, and the middle, snapped to (100, 80), is used. The far
            // node itself serves when it is a bend or a free end, or when the middle does not fall
            // inside the segment.
            const QPointF out = p + endOf(carrier).out * m_gridStep;
            const QPointF middle = bus->mapFromScene(snapped(bus->mapToScene((p + q) / 2)));
            if (withinSegment(out, p, q))
                from = bus->addPoint(i, out);
            else if (bus->nodeDegree(far) > 1 || !bus->nodePin(far) || !withinSegment(middle, p, q))
                from = far;
            else
                from = bus->addPoint(i, middle);
            // The node has a single segment, so there is no second one to look at; the copied list
            // is also out of date after addPoint.
            break;
        }
    }
    branchTo(bus, from, joining);
}

void BlockView::branchTo(BlockBusItem *bus, int from, BlockItemPin *joining)
{
    // The route starts in any direction, as the branch leaves from a node on the line, and arrives
    // at the pin from its outer side.
    QVector<QPointF> points = routeBetween(freeEnd(bus->mapToScene(bus->nodePos(from))), endOf(joining));
    for (QPointF &p : points)
        p = bus->mapFromScene(p);
    const int last = bus->addBranch(from, points);
    // A negative index means that no branch was added, so there is no end to join.
    if (last >= 0)
        bus->attach(last, joining);
}

BlockBusItem *BlockView::busAt(const QPointF &scenePos, const BlockBusItem *except, int *node,
                               int *segment) const
{
    const qreal tolerance = 5 / qMax<qreal>(transform().m11(), MinZoom);
    BlockBusItem *found = nullptr;
    *node = *segment = -1;
    // Goes through the buses in order of addition: the first node hit ends the search, while a
    // segment is remembered and gives way to a later bus's node. On a miss both indexes stay -1;
    // on a hit exactly one is set.
    for (BlockBusItem *bus : buses()) {
        if (bus == except || !bus->isInteractive())
            continue;
        const QPointF local = bus->mapFromScene(scenePos);
        const int n = bus->nodeAt(local, tolerance);
        const int s = n < 0 ? bus->segmentAt(local, tolerance) : -1;
        // A node of one bus goes before a segment of another.
        if (n >= 0 || (s >= 0 && !found)) {
            found = bus;
            *node = n;
            *segment = s;
            if (n >= 0)
                break;
        }
    }
    return found;
}

QString BlockView::joinAt(BlockBusItem *bus, int node, int segment, const QPointF &scenePos,
                          BlockItemPin *joining)
{
    // Returns an empty string when the pin was joined, otherwise the reason for the user. These
    // refusals come before the bus is touched.
    if (bus->busType() != joining->busType())
        return tr("that bus is of another bus type");
    if (bus->connectedPins().contains(joining))
        return tr("the pin is on that bus already");
    if (bus->maxEndpoints() >= 2 && bus->endpointCount() >= bus->maxEndpoints())
        return tr("that bus takes no more ends");
    if (node >= 0 && bus->nodePin(node)) {
        // A node on a pin: the branch leaves the bus beside the pin, which
        // keeps its end.
        joinBus(bus, bus->nodePin(node), joining);
        return QString();
    }
    if (node < 0) {
        // On the segment, at the grid point nearest the drop that lies on
        // it; at one of its nodes when the segment is too short for one.
        const BlockBusItem::Segment s = bus->segments().at(segment);
        const QPointF a = bus->nodePos(s.first), b = bus->nodePos(s.second);
        const QPointF ab = b - a;
        const qreal length2 = QPointF::dotProduct(ab, ab);
        // Where p falls along the segment, as a fraction from 0 at its first node to 1 at its
        // second; 0 for a segment of no length.
        const auto along = [&](const QPointF &p) {
            return length2 > 0 ? QPointF::dotProduct(p - a, ab) / length2 : 0.0;
        };
        const QPointF local = bus->mapFromScene(scenePos);
        // The drop is projected onto the segment, snapped, and projected again, because a grid
        // point may lie beside a slanting segment. On (0, 0) to (100, 0) with a step of 20, a drop
        // at (47, 3) gives 0.47, then the grid point (40, 0), so t is 0.4; a drop at (6, 0) snaps
        // to 0 and takes the first node.
        const qreal t =
            along(bus->mapFromScene(snapped(bus->mapToScene(a + qBound<qreal>(0, along(local), 1) * ab))));
        const qreal end = 1e-6;
        if (t <= end || length2 <= 0)
            node = s.first;
        else if (t >= 1 - end)
            node = s.second;
        else
            node = bus->addPoint(segment, a + t * ab);
        if (node < 0)
            return tr("the bus cannot take a node there");
        // The drop snapped to an end that sits on a pin, so it is handled like a drop on that
        // node.
        if (bus->nodePin(node)) {
            joinBus(bus, bus->nodePin(node), joining);
            return QString();
        }
    }
    branchTo(bus, node, joining);
    return QString();
}

void BlockView::finishNewBus(const QPointF &scenePos)
{
    BlockBusItem *bus = m_dragBus;
    BlockItemPin *start = m_dragPin;
    // Cleared before anything else runs, so the hooks and reports below find no half-finished
    // drag.
    m_dragBus.clear();
    m_dragPin.clear();
    // The trial bus was deleted during the drag; the start hook still gets its counterpart.
    if (!bus) {
        newBusFinished();
        return;
    }
    BlockItemPin *end = pinAt(scenePos, start);
    // No bus is made if the start pin has left the scheme, or if the pointer was let go on no pin
    // and less than 8 viewport pixels from the press, which counts as a click. A drop on another
    // pin counts at any distance.
    if (!start || !inScheme(start->block())
        || (!end
            && QLineF(scenePos, m_pressScenePos).length() < 8 / qMax<qreal>(transform().m11(), MinZoom))) {
        delete bus;
        clearHint();
        newBusFinished();
        return;
    }
    int node = -1, segment = -1;
    BlockBusItem *line = end ? nullptr : busAt(scenePos, bus, &node, &segment);
    if (line) {
        // Let go on a bus: the pin joins it there, as a branch drawn from
        // that point would; a free end beside the line would join nothing.
        delete bus;
        const QString refused = joinAt(line, node, segment, scenePos, start);
        if (refused.isEmpty()) {
            report(BlockItemBase::BusSegmentAdd, {line});
            say(tr("Pin %1 joined the bus there").arg(pinLabel(start)), line);
        } else {
            say(tr("Pin %1 did not join the bus: %2. Drop the bus on a pin to join it")
                    .arg(pinLabel(start), refused),
                line);
        }
        newBusFinished();
        return;
    }
    if (end) {
        // Pins that share a bus get no second one beside it; a pin that is
        // on a bus takes the other pin onto that bus. The new bus goes.
        BlockBusItem *shared = sharedBus(start, end);
        // Both searches ask for the start pin's bus type, so a pin is not taken onto a bus of
        // another type.
        BlockBusItem *toEnd = shared ? nullptr : joinableBus(end, start->busType());
        BlockBusItem *toStart = shared ? nullptr : joinableBus(start, start->busType());
        if (shared || toEnd || toStart) {
            delete bus;
            if (shared) {
                m_scene->clearSelection();
                shared->setSelected(true);
                say(tr("Pins %1 and %2 are on one bus already").arg(pinLabel(start), pinLabel(end)), end);
            } else if (toEnd && toStart) {
                // Two separate buses are not merged; the user is told how to join them by hand.
                say(tr("Pins %1 and %2 are on two buses already: Ctrl+drag from a node of one bus to the "
                       "other pin joins it")
                        .arg(pinLabel(start), pinLabel(end)),
                    end);
            } else {
                // Just one pin has a bus with room: that pin is the carrier and the other one
                // joins. If neither has one, the code goes on and makes a new bus.
                BlockBusItem *joined = toEnd ? toEnd : toStart;
                joinBus(joined, toEnd ? end : start, toEnd ? start : end);
                report(BlockItemBase::BusSegmentAdd, {joined});
                say(tr("Pin %1 joined the bus of pin %2")
                        .arg(pinLabel(toEnd ? start : end), pinLabel(toEnd ? end : start)),
                    end);
            }
            newBusFinished();
            return;
        }
    }
    // Routed once more to the real end, since the last move may have been elsewhere, and before
    // the joins, which go by node index.
    bus->setPolyline(routeBetween(endOf(start), end ? endOf(end) : freeEnd(snapped(scenePos))));
    bus->attach(0, start);
    if (end)
        bus->attach(bus->nodes().size() - 1, end);
    // A drawn bus takes its type's look and properties, as a loaded one.
    loadBus(bus);
    addItem(bus, true);
    if (end)
        clearHint();
    else
        say(tr("The bus of pin %1 ends free: drop its end on a pin or on a bus to join it")
                .arg(pinLabel(start)),
            bus);
    newBusCreated(bus);
    newBusFinished();
}

void BlockView::cancelNewBus()
{
    // Called for Esc and by removeAll. An unfinished branch is cut off its bus, which stays; other
    // kinds of drag are left running.
    if (m_drag == Drag::NewSegment) {
        m_drag = Drag::None;
        if (m_dragBus)
            m_dragBus->truncate(m_branchNodes, m_branchSegments);
        m_dragBus.clear();
        clearHint();
        return;
    }
    if (m_drag != Drag::NewBus)
        return;
    m_drag = Drag::None;
    BlockBusItem *bus = m_dragBus;
    // The members are cleared first, so nothing can reach the bus while it is being deleted.
    m_dragBus.clear();
    m_dragPin.clear();
    delete bus;
    clearHint();
    newBusFinished();
}

// ---- Hints ---------------------------------------------------------------------------

void BlockView::say(const QString &text, QObject *about)
{
    // The word stays until the pointer moves onto something else.
    m_hintItem = about;
    // No part of the item: updateHint sets the part itself after calling this. For a pin the part
    // is -1 as well, so a message about a pin stays while the pointer rests on it.
    m_hintPart = -1;
    m_hintShown = !text.isEmpty();
    QStatusTipEvent tip(text);
    // The event climbs through the parent widgets until a main window shows it in its status bar.
    QCoreApplication::sendEvent(this, &tip);
}

void BlockView::clearHint()
{
    // An empty text goes out only if a hint of this view is up; otherwise it would wipe out a
    // message somebody else put there.
    if (m_hintShown)
        say(QString(), nullptr);
    m_hintItem.clear();
}

void BlockView::updateHint(const QPoint &viewPos)
{
    QString hint;
    QObject *about = nullptr;
    int part = -1;
    QGraphicsItem *item = itemAt(viewPos);
    if (item && item->type() == BlockItemPin::Type) {
        auto *pin = static_cast<BlockItemPin *>(item);
        if (m_connectByMouse && inScheme(pin->block())) {
            about = pin;
            hint = pin->buses().isEmpty()
                       ? tr("Pin %1: drag from it to another pin to draw a bus").arg(pinLabel(pin))
                       : tr("Pin %1: drag from it to another pin to take that pin onto its bus; Ctrl+drag "
                            "from a bus node draws a branch")
                             .arg(pinLabel(pin));
        }
    } else if (item && item->type() == BlockBusItem::Type && m_objects.contains(objectOf(item))) {
        auto *bus = static_cast<BlockBusItem *>(item);
        if (bus->isInteractive()) {
            const QPointF local = bus->mapFromScene(mapToScene(viewPos));
            const qreal tolerance = 5 / qMax<qreal>(transform().m11(), MinZoom);
            const int node = bus->nodeAt(local, tolerance);
            const int segment = node < 0 ? bus->segmentAt(local, tolerance) : -1;
            about = bus;
            if (node >= 0) {
                part = node;
                hint = tr("Bus node: drag to move it, Ctrl+drag to draw a branch from it, Shift+click to "
                          "remove the bend");
            } else if (segment >= 0) {
                // Nodes take the part numbers from 0 and segments the ones after them: on a bus
                // with 3 nodes, segment 0 is part 3. So moving from a node to a segment counts as
                // a change.
                part = bus->nodeCount() + segment;
                hint = tr("Bus segment: drag to move it, Shift+click to add a bend, Ctrl+Shift+click to "
                          "remove it with its free end");
            } else {
                about = nullptr;
            }
        }
    }
    // Nothing new under the pointer, so no event for each pixel of movement. The last test is for
    // a hinted item that was deleted: its weak pointer is null and equals the empty spot, but its
    // text is still up and has to go.
    if (about == m_hintItem.data() && part == m_hintPart && (about || !m_hintShown))
        return;
    if (hint.isEmpty() && !m_hintShown) {
        m_hintItem = about;
        m_hintPart = part;
        return;
    }
    say(hint, about);
    m_hintPart = part;
}

bool BlockView::viewportEvent(QEvent *event)
{
    // During a drag the instruction stays, even if the pointer leaves the view.
    if (event->type() == QEvent::Leave && m_drag == Drag::None)
        clearHint();
    return QGraphicsView::viewportEvent(event);
}

void BlockView::finishBlockMove()
{
    QList<QGraphicsItem *> moved;
    QVector<QPair<QPointer<BlockItem>, QPair<QPointF, QPointF>>> snaps;
    for (const auto &entry : qAsConst(m_movedBlocks)) {
        BlockItem *block = entry.first;
        // Deleted blocks and those back at their starting position are neither snapped nor
        // reported, so a plain click on a block reports nothing.
        if (!block || block->pos() == entry.second)
            continue;
        moved.append(block);
        snaps.append(qMakePair(entry.first, qMakePair(block->pos(), snapped(block->pos()))));
    }
    m_movedBlocks.clear();
    if (moved.isEmpty())
        return;
    // With the animation this runs later: blocks deleted meanwhile drop out.
    QList<QPointer<BlockItem>> movedBlocks;
    for (QGraphicsItem *item : qAsConst(moved))
        movedBlocks.append(static_cast<BlockItem *>(item));
    // Runs when the blocks are at their snapped places. The bus ends are joined first, so that
    // whoever hears of the move sees the new connections.
    auto done = [this, movedBlocks] {
        if (m_postMoveConnect)
            reconnectAll();
        QList<QGraphicsItem *> items;
        for (const QPointer<BlockItem> &block : movedBlocks)
            if (block && block->scene() == m_scene)
                items.append(block);
        if (!items.isEmpty())
            report(BlockItemBase::BlockMove, items);
    };
    if (!m_blockAnimation) {
        for (const auto &snap : qAsConst(snaps))
            if (snap.first)
                snap.first->setPos(snap.second.second);
        done();
        return;
    }
    // Moves the blocks from where they were dropped to the grid point within 120 ms; the joins and
    // the report wait for its end. The lambda holds copies of the weak pointers, so a block
    // deleted on the way is skipped.
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(120);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [snaps](const QVariant &value) {
        const qreal t = value.toReal();
        for (const auto &snap : snaps)
            if (snap.first)
                snap.first->setPos(snap.second.first + (snap.second.second - snap.second.first) * t);
    });
    connect(animation, &QVariantAnimation::finished, this, done);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void BlockView::mouseDoubleClickEvent(QMouseEvent *event)
{
    QGraphicsItem *item = itemAt(event->pos());
    QGraphicsView::mouseDoubleClickEvent(event);
    // A double click on a pin, caption or block decoration counts for the block.
    while (item && item->parentItem())
        item = item->parentItem();
    if (!item)
        return;
    if (item->type() == BlockItem::Type && inScheme(static_cast<BlockItem *>(item)))
        emit blockDoubleClicked(static_cast<BlockItem *>(item));
    else if (item->type() == BlockBusItem::Type && m_objects.contains(objectOf(item)))
        emit busDoubleClicked(static_cast<BlockBusItem *>(item));
}

void BlockView::keyPressEvent(QKeyEvent *event)
{
    // Esc ends a bus or branch being drawn; in other cases it goes on to the base class like any
    // key.
    if (event->key() == Qt::Key_Escape && (m_drag == Drag::NewBus || m_drag == Drag::NewSegment)) {
        cancelNewBus();
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

void BlockView::wheelEvent(QWheelEvent *event)
{
    // With Ctrl an event gives one zoom step, however large its angle. One without a vertical part
    // does nothing, but it is still accepted, so the view does not scroll.
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->angleDelta().y() > 0)
            zoomIn();
        else if (event->angleDelta().y() < 0)
            zoomOut();
        event->accept();
        return;
    }
    QGraphicsView::wheelEvent(event);
}
