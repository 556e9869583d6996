/*
 * Derives the picture from a centre, a fractional zoom power and the widget's size: checkZoom
 * gives the scale, updateViewRect the visible part of the unit square and updateZoomLevel the
 * whole tile level. Mouse, wheel and resize events change these values and then redraw the tiles
 * into a background pixmap, which paintEvent copies before it draws the items. A tile the cache
 * lacks shows as a checker pattern until tileReady brings a redraw. The bulk download runs in a
 * nested event loop and holds those redraws back until it ends.
 */
#include "mapview.h"

#include "mapitems.h"
#include "mapsettings.h"
#include "osmdownloader.h"
#include "osmtilecache.h"

#include <kel/keldisplay.h>

#include <QApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressDialog>
#include <QWheelEvent>
#include <QtMath>

#include <cmath>
#include <functional>
#include <limits>

MapView::MapView(QWidget *parent)
    : QWidget(parent)
    , m_downloader(new OSMDownloader)
    , m_cache(new OSMTileCache(m_downloader))
{
    m_downloader->setCache(m_cache);
    qRegisterMetaType<MapItemBase *>("MapItemBase*");
    setAttribute(Qt::WA_MouseTracking);
    // Hovering needs move events while no button is held, and Qt sends those only with tracking
    // on.
    setMouseTracking(true);
    // During a bulk download a redraw for every arriving tile would be wasted, so
    // downloadCurrentView draws once at its end instead.
    connect(m_cache, &OSMTileCache::tileReady, this, [this] {
        if (!m_bulkDownload)
            drawBackground();
    });
    QPixmap checker(32, 32);
    checker.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is copied into the brush.
        QPainter p(&checker);
        p.fillRect(16, 0, 16, 16, Qt::lightGray);
        p.fillRect(0, 16, 16, 16, Qt::lightGray);
    }
    m_checker = QBrush(checker);
    zoomTo(0);
}

MapView::~MapView()
{
    const QVector<MapItemBase *> items = m_items;
    // The list is emptied and each item's view pointer cleared before the delete, so an item's
    // destructor finds no view to call back into.
    m_items.clear();
    m_hovered = nullptr;
    for (MapItemBase *item : items) {
        item->m_view = nullptr;
        delete item;
    }
    // The cache goes first: it asks the downloader for tiles.
    m_downloader->setCache(nullptr);
    delete m_cache;
    delete m_downloader;
}

QPointF MapView::normToGeo(const QPointF &norm)
{
    // v = 0.5 gives latitude 0, v = 0 about 85.05 degrees and v = 1 about -85.05, the limits of
    // the square map; u = 0.75 gives longitude 90.
    return QPointF(qRadiansToDegrees(std::atan(std::sinh(M_PI - 2.0 * M_PI * norm.y()))),
                   360.0 * norm.x() - 180.0);
}

QPointF MapView::geoToNorm(const QPointF &geo)
{
    return MapItemBase::geoToNorm(geo);
}

QPointF MapView::center() const
{
    return normToGeo(m_center);
}

void MapView::setCenter(const QPointF &geo)
{
    centerTo(geo);
}

void MapView::centerTo(QPointF coord)
{
    const QPointF norm = geoToNorm(coord);
    // A latitude at a pole or beyond gives no finite point: the edge.
    m_center = QPointF(std::isfinite(norm.x()) ? norm.x() : m_center.x(),
                       std::isnan(norm.y()) ? m_center.y() : norm.y());
    // An infinite v let through above becomes 0 or 1 here, so this must run before the view
    // rectangle is built from the centre.
    checkCenter();
    updateViewRect();
    drawBackground();
}

void MapView::checkCenter()
{
    m_center = QPointF(qBound(0.0, m_center.x(), 1.0), qBound(0.0, m_center.y(), 1.0));
}

void MapView::zoomTo(double level)
{
    if (std::isnan(level))
        return;
    m_zoomPower = level;
    // Infinity needs no test of its own, since it is bounded here to 0 or MaxZoomPower; that must
    // happen before the tile level is rounded from it.
    checkZoom();
    updateZoomLevel();
    drawBackground();
}

void MapView::checkZoom()
{
    m_zoomPower = qBound(0.0, m_zoomPower, MaxZoomPower);
    const int side = qMax(1, qMin(width(), height()));
    // The shorter side times m_scale is the width of the whole map in pixels, 256 * 2^zoom at an
    // appScale of 1. A widget of 800 by 400 at zoom 2 gets 4 * 256 / 400 = 2.56, and 400 * 2.56 =
    // 1024.
    m_scale = std::pow(2.0, m_zoomPower) * 256.0 / (side / appScale(this));
    updateViewRect();
}

void MapView::updateViewRect()
{
    const int s = qMin(width(), height());
    if (s < 1)
        return;
    // In the same example the view is 2 / 2.56 = 0.78 wide and 1 / 2.56 = 0.39 high. At a low zoom
    // the size can pass 1, so the rectangle may reach outside the unit square.
    const QSizeF size(double(width()) / s / m_scale, double(height()) / s / m_scale);
    m_viewRect = QRectF(m_center - QPointF(size.width() / 2, size.height() / 2), size);
    for (MapItemBase *item : qAsConst(m_items))
        item->zoomChanged();
}

void MapView::updateZoomLevel()
{
    // Zoom 2.4 shows level 2 enlarged, 2.6 shows level 3 reduced. From 19.5 on this gives 20,
    // which zoomLevelChanged brings back to MaxLevel.
    const int level = qRound(m_zoomPower);
    if (level != m_tileLevel)
        zoomLevelChanged(level);
}

void MapView::zoomLevelChanged(int level)
{
    m_tileLevel = qMax(0, qMin(level, int(MaxLevel)));
    m_tilesPerSide = 1 << m_tileLevel;
}

void MapView::zoom(double factor)
{
    zoom(factor, QPoint((width() - 1) / 2, (height() - 1) / 2));
}

void MapView::zoom(double factor, QPoint anchor)
{
    if (!std::isfinite(factor))
        return;
    // The map point under the anchor is taken before and after the change of scale and the centre
    // moves by the difference. The point so stays under the cursor, unless checkCenter has to
    // bound the centre.
    const QPointF a = mapToNorm(anchor);
    // The factor is added, not multiplied: 1 changes nothing and 1.3 goes 0.3 of a level deeper.
    m_zoomPower += factor - 1.0;
    checkZoom();
    const QPointF b = mapToNorm(anchor);
    m_center += a - b;
    checkCenter();
    // checkZoom has already given the rectangle its new size around the old centre, so it only has
    // to move.
    m_viewRect.moveTopLeft(m_center - QPointF(m_viewRect.width() / 2, m_viewRect.height() / 2));
    updateZoomLevel();
    drawBackground();
}

QPointF MapView::mapToNorm(const QPointF &p) const
{
    const double w = qMax(1, width());
    const double h = qMax(1, height());
    return QPointF(p.x() / w * m_viewRect.width(), p.y() / h * m_viewRect.height()) + m_viewRect.topLeft();
}

QPoint MapView::mapFromNorm(const QPointF &n) const
{
    const double x = (n.x() - m_viewRect.left()) / m_viewRect.width() * width();
    const double y = (n.y() - m_viewRect.top()) / m_viewRect.height() * height();
    // Far outside the widget (or no number at all) the point is clamped, so
    // an item there is drawn off-screen instead of at a wrapped position.
    const auto clamp = [](double v) { return std::isfinite(v) ? qRound(qBound(-1e8, v, 1e8)) : 0; };
    return QPoint(clamp(x), clamp(y));
}

double MapView::scalePx2M(const QPointF &n) const
{
    const double phi = qDegreesToRadians(normToGeo(n).x());
    // A pixel spans 1 / (256 * 2^zoom) of the map at an appScale of 1, so the 256 below cancels
    // and 156543.03 * cos(latitude) / 2^zoom remains. Zoom 1 at latitude 60 gives about 39136.
    const double across = qMax(m_viewRect.width(), m_viewRect.height()) / qMax(1, qMax(width(), height()));
    return 256.0 * across * std::cos(phi) * 156543.03;
}

void MapView::addItem(MapItemBase *item)
{
    if (!item || m_items.contains(item))
        return;
    // An item belongs to one view at a time; its former view has to let go of it first, or both
    // would delete it.
    if (item->m_view)
        item->m_view->removeItem(item);
    m_items.append(item);
    item->m_view = this;
    item->updatePosition();
    update();
}

void MapView::removeItem(MapItemBase *item)
{
    const int i = m_items.indexOf(item);
    if (i < 0)
        return;
    m_items.remove(i);
    // The pointer is dropped without an itemLeaved, so that no later event uses an item its new
    // owner may have deleted.
    if (m_hovered == item)
        m_hovered = nullptr;
    item->m_view = nullptr;
}

QString MapView::cachePath() const
{
    return m_cache->cacheRoot();
}

void MapView::setCachePath(const QString &path)
{
    m_cache->setCacheRoot(path);
    drawBackground();
}

MapView::VisibleTiles MapView::visibleTiles() const
{
    const int n = m_tilesPerSide;
    VisibleTiles v;
    // The end column and row are exclusive, and all bounds stay within 0 to n where the view
    // reaches past the map. With n = 4, a left edge of 0.3 and a width of 0.5 give floor(1.2) = 1
    // and ceil(3.2) = 4, so columns 1 to 3.
    const auto clampTile = [n](double t) { return int(qBound(0.0, t, double(n))); };
    v.firstColumn = clampTile(std::floor(n * m_viewRect.left()));
    v.firstRow = clampTile(std::floor(n * m_viewRect.top()));
    v.endColumn = clampTile(std::ceil(n * (m_viewRect.left() + m_viewRect.width())));
    v.endRow = clampTile(std::ceil(n * (m_viewRect.top() + m_viewRect.height())));
    return v;
}

void MapView::drawBackground()
{
    if (m_background.size() != size())
        m_background = QPixmap(size());
    // A widget without area gives a null pixmap, on which no painter can start.
    if (m_background.isNull()) {
        update();
        return;
    }
    m_background.fill(palette().color(QPalette::Window));
    const int s = qMin(width(), height());
    const int S = qMax(width(), height());
    if (s >= 1) {
        const VisibleTiles v = visibleTiles();
        // T is the drawn side of a tile: with an appScale of 1 it is 256 pixels at zoom 2 and
        // about 315 at zoom 2.3, where level 2 is stretched by 2^0.3. x0 and y0 are the view's
        // corner in pixels from the map's corner.
        const double T = S * (1.0 / m_tilesPerSide) / qMax(m_viewRect.width(), m_viewRect.height());
        const double x0 = m_viewRect.left() * s * m_scale;
        const double y0 = m_viewRect.top() * s * m_scale;
        QPainter painter(&m_background);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int x = v.firstColumn; x < v.endColumn; ++x) {
            for (int y = v.firstRow; y < v.endRow; ++y) {
                const QRectF target(x * T - x0, y * T - y0, T, T);
                QRectF source(0, 0, 256, 256);
                const OSM::TilePixmap tile = m_cache->getTile(OSM::TileIndex(m_tileLevel, x, y), source);
                if (tile.isEmpty())
                    painter.fillRect(target, m_checker);
                else
                    painter.drawPixmap(target, tile.pixmap, source);
            }
        }
    }
    update();
}

QTransform MapView::itemTransform(const MapItemBase *item) const
{
    // QTransform applies the last call first: the item is scaled, rotated, shifted by its offset
    // and then placed. The offset is thus in unrotated, unscaled pixels with y upwards, so (10, 5)
    // means 10 right and 5 up.
    QTransform t;
    const QPoint at = mapFromNorm(item->normalizedPosition());
    t.translate(at.x(), at.y());
    t.translate(item->offset().x(), -item->offset().y());
    t.rotate(item->rotation());
    if (!item->isScaleExempt())
        t.scale(item->scaleFactors().x(), item->scaleFactors().y());
    return t;
}

void MapView::drawItems(QPainter *painter)
{
    const QTransform kept = painter->transform();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    for (MapItemBase *item : qAsConst(m_items)) {
        if (!item->isVisible())
            continue;
        painter->setTransform(itemTransform(item) * kept);
        // Keeps a pen, brush or clip set by one item from reaching the next.
        painter->save();
        item->draw(painter);
        painter->restore();
    }
    painter->setTransform(kept);
}

void MapView::updateMouse(const QPoint &p)
{
    MapItemBase *hit = nullptr;
    for (MapItemBase *item : qAsConst(m_items)) {
        if (!item->isVisible() || !item->isInteractive())
            continue;
        bool invertible = false;
        // The point is taken back into the item's own coordinates, so turned and scaled items are
        // tested against their plain rectangle. An item scaled to zero has no inverse and cannot
        // be hit. The loop runs on after a hit because later items are drawn on top.
        const QTransform inverse = itemTransform(item).inverted(&invertible);
        if (invertible && item->boundingRect().contains(inverse.map(QPointF(p))))
            hit = item;
    }
    if (hit)
        setCursor(hit->cursor());
    else
        unsetCursor();
    if (hit != m_hovered) {
        MapItemBase *old = m_hovered;
        // Set before the signals go out, so a slot that asks hoveredItem gets the new state.
        m_hovered = hit;
        if (old)
            emit itemLeaved(old);
        if (hit)
            emit itemEntered(hit);
    }
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    m_dragging = false;
    m_lastPosition = event->localPos().toPoint();
    m_pressPosition = m_lastPosition;
    // Fixed at the press, so mapClicked names the point pressed even if the mouse moves a little
    // before the release.
    m_pressPoint = normToGeo(mapToNorm(m_lastPosition));
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->localPos().toPoint();
    if (event->buttons() == Qt::LeftButton) {
        if (m_dragging) {
            const QPoint d = at - m_lastPosition;
            const int s = qMax(1, qMin(width(), height()));
            // m_scale * s is the map's width in pixels: at zoom 2 and an appScale of 1, a drag of
            // 256 pixels moves the centre by 256 / 1024 = 0.25.
            m_center -= QPointF(d) / (m_scale * s);
            checkCenter();
            m_lastPosition = at;
            updateViewRect();
            drawBackground();
        } else if ((at - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
            // The next step moves the map by the whole way from the press,
            // so the point taken stays under the cursor.
            m_dragging = true;
        }
    }
    updateMouse(at);
}

void MapView::mouseReleaseEvent(QMouseEvent *)
{
    if (!m_dragging) {
        if (m_hovered)
            emit itemClicked(m_hovered);
        else
            emit mapClicked(m_pressPoint);
    }
    m_dragging = false;
}

// QWidget would treat the double click as another press. Here the first press keeps its position,
// and the second release still emits a click.
void MapView::mouseDoubleClickEvent(QMouseEvent *) {}

void MapView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const int d = delta.x() != 0 ? delta.x() : delta.y();
    // A usual wheel step of 120 gives 120 / 400 + 1 = 1.3, which zoom takes as 0.3 of a level.
    zoom(d / 400.0 + 1.0, event->position().toPoint());
}

void MapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_background);
    drawItems(&painter);
    painter.end();
    // Items and map can move under a resting mouse, which sends no move event, so the hover state
    // is checked again after each paint. The painter is ended first because this can emit signals.
    updateMouse(mapFromGlobal(QCursor::pos()));
}

void MapView::resizeEvent(QResizeEvent *)
{
    // Computed in 64 bits and capped below, since the cache takes an int; 800 by 600 gives 1056 *
    // 856 * 12 = 10847232.
    const qint64 cost = qint64(width() + 256) * (height() + 256) * 12;
    m_cache->setViewCost(int(qMin<qint64>(cost, std::numeric_limits<int>::max())));
    m_cache->updateCacheSize();
    // m_scale depends on the shorter side, so it is computed anew; the zoom power stays and a
    // larger widget shows more map, not a larger one.
    checkZoom();
    updateZoomLevel();
    updateViewRect();
    drawBackground();
}

QVector<OSM::TileIndex> MapView::collectTiles(int maximum, int limit) const
{
    const int deepest = qMin(maximum, int(MaxLevel));
    QVector<OSM::TileIndex> tiles;
    // Depth first, parent before children, children in the order
    // (2x, 2y), (2x, 2y + 1), (2x + 1, 2y), (2x + 1, 2y + 1).
    std::function<bool(const OSM::TileIndex &)> walk = [&](const OSM::TileIndex &t) {
        // Lets the list grow to limit + 1 and no further, which tells the caller that the limit
        // was passed without walking the rest. Each level has four times the tiles of the one
        // above: one tile and two levels below it make 1 + 4 + 16 = 21.
        if (tiles.size() > limit)
            return false;
        tiles.append(t);
        if (t.zoom >= deepest)
            return true;
        for (int dx = 0; dx < 2; ++dx)
            for (int dy = 0; dy < 2; ++dy)
                if (!walk(OSM::TileIndex(t.zoom + 1, 2 * t.x + dx, 2 * t.y + dy)))
                    return false;
        return true;
    };
    const VisibleTiles v = visibleTiles();
    for (int x = v.firstColumn; x < v.endColumn; ++x)
        for (int y = v.firstRow; y < v.endRow; ++y)
            if (!walk(OSM::TileIndex(m_tileLevel, x, y)))
                return tiles;
    return tiles;
}

int MapView::downloadCurrentView(int maximum, bool force)
{
    // The nested event loop below can deliver a second call while the first still runs.
    if (m_bulkDownload)
        return 0;
    const int limit = MapSettings::bulkTileLimit();
    QVector<OSM::TileIndex> collected = collectTiles(maximum, limit);
    if (collected.size() < 4)
        return 0;
    if (collected.size() > limit) {
        qWarning().noquote() << "[MapView::downloadCurrentView] Error: more than" << limit
                             << "tiles asked for; nothing fetched";
        return 0;
    }
    QVector<OSM::TileIndex> tiles;
    for (const OSM::TileIndex &t : qAsConst(collected))
        if (force || !m_cache->hasTile(t))
            tiles.append(t);
    if (tiles.isEmpty())
        return 0;

    QProgressDialog dialog;
    dialog.setWindowTitle(tr("MapView"));
    dialog.setLabelText(tr("Downloading ..."));
    dialog.setCancelButtonText(tr("Cancel"));
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setMaximum(tiles.size());
    dialog.setValue(0);
    // Tiles the view queued earlier would otherwise be fetched ahead of the chain.
    m_downloader->clearQueue();

    // Only the completions of this chain's own tiles count: a tile the view
    // asked for by itself finishing meanwhile must not close the dialog
    // before every collected tile was fetched.
    int next = 0;
    int done = 0;
    OSM::TileIndex current;
    QEventLoop loop;
    const auto queueNext = [&] {
        current = tiles.at(next++);
        m_downloader->queueTile(current, true);
    };
    const QMetaObject::Connection finished = connect(
        m_downloader, &OSMDownloader::tileFinished, &dialog,
        [&](const OSM::TileIndex &index) {
            // After the last tile done equals next, so a second completion of that tile, from a
            // request of the view's own, is not counted twice.
            if (index != current || done >= next)
                return;
            // tileFinished also comes for a failed request, so one missing tile does not stop the
            // chain; done counts it as well.
            ++done;
            if (next >= tiles.size()) {
                loop.quit();
                dialog.hide();
            } else {
                queueNext();
            }
            // Comes last because setValue on a modal progress dialog processes events: another
            // tile can finish inside it and must find done, next and current up to date.
            dialog.setValue(done);
        },
        Qt::DirectConnection);
    connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
        m_downloader->clearQueue();
        loop.quit();
    });
    // The view may be deleted while the loop runs. Its destroyed signal then ends the loop, and no
    // member is touched afterwards.
    QPointer<MapView> self(this);
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);

    m_bulkDownload = true;
    queueNext();
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    emit bulkDownloadStarted(tiles.size());
    // A quit before exec is lost, so the loop is not entered if the slots of bulkDownloadStarted
    // have already let the chain finish or cancelled it.
    if (done < tiles.size() && !dialog.wasCanceled())
        loop.exec();
    if (!self)
        return done;
    disconnect(finished);
    dialog.hide();
    m_bulkDownload = false;
    drawBackground();
    return done;
}
