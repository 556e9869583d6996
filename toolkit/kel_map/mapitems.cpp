/*
 * Places, shapes and paints the items a map view shows over its map. Setters store a value and ask
 * the view for a repaint; a position is projected to normalised coordinates when set and turned
 * into pixels only for drawing. Each draw paints around the origin and leaves its pixel bounds in
 * setBoundingRect, so the bounds are those of the last painting. Shapes in item units are divided
 * by a scale refreshed on zoom changes, while geo shapes map each vertex through the view.
 */
#include "mapitems.h"

#include "mapview.h"

#include <QFontMetrics>
#include <QPainter>
#include <QtMath>

#include <cmath>

// ---- MapItemBase ------------------------------------------------------------

MapItemBase::~MapItemBase()
{
    // An item deleted on its own leaves the view first, so the view does not keep a pointer to it.
    if (m_view)
        m_view->removeItem(this);
}

// x comes from the longitude, 0 at -180 and 1 at 180 degrees; y runs from north to south. Latitude
// 0, longitude 0 gives (0.5, 0.5). Latitudes beyond about 85.05 degrees fall outside 0 to 1.
QPointF MapItemBase::geoToNorm(const QPointF &geo)
{
    const double lat = qDegreesToRadians(geo.x());
    return QPointF((180.0 + geo.y()) / 360.0, (1.0 - std::asinh(std::tan(lat)) / M_PI) / 2.0);
}

void MapItemBase::setPosition(const QPointF &geo)
{
    m_position = geo;
    updatePosition();
    updateParent();
}

void MapItemBase::updatePosition()
{
    // The normalised point must be set before the hooks run, as zoomChanged reads it. That hook is
    // called on a move too, because metres per pixel change with latitude.
    m_normPosition = geoToNorm(m_position);
    potitionChanged();
    zoomChanged();
}

void MapItemBase::setOffset(const QPointF &pixels)
{
    m_offset = pixels;
    updateParent();
}

void MapItemBase::setScale(const QPointF &factors)
{
    m_scale = factors;
    updateParent();
}

void MapItemBase::scale(const QPointF &factors)
{
    m_scale = QPointF(m_scale.x() * factors.x(), m_scale.y() * factors.y());
    updateParent();
}

void MapItemBase::setRotation(double degrees)
{
    m_rotation = degrees;
    updateParent();
}

void MapItemBase::rotate(double degrees)
{
    // Brings the sum back to one turn: 350 + 20 gives 10, and 10 - 30 gives -20, then 340. A sum
    // that is no finite number resets to 0. setRotation, by contrast, stores its value as given.
    double r = std::fmod(m_rotation + degrees, 360.0);
    if (!std::isfinite(r))
        r = 0.0;
    if (r < 0.0)
        r += 360.0;
    m_rotation = r;
    updateParent();
}

void MapItemBase::setVisible(bool visible)
{
    m_visible = visible;
    updateParent();
}

void MapItemBase::setInteracive(bool interactive)
{
    m_interactive = interactive;
    updateParent();
}

void MapItemBase::setCursor(const QCursor &cursor)
{
    m_cursor = cursor;
    updateParent();
}

QPointF MapItemBase::mapToView(const QPointF &norm) const
{
    // Without a view there is no pixel grid, so the normalised point passes through unchanged.
    return m_view ? QPointF(m_view->mapFromNorm(norm)) : norm;
}

double MapItemBase::scalePx2M(const QPointF &norm) const
{
    return m_view ? m_view->scalePx2M(norm) : 1.0;
}

void MapItemBase::updateParent()
{
    if (m_view)
        m_view->update();
}

// ---- Geometry bases ---------------------------------------------------------

void MapItemGeometryBase::setPen(const QPen &pen)
{
    m_pen = pen;
    updateParent();
}

void MapItemGeometryBase::setBrush(const QBrush &brush)
{
    m_brush = brush;
    updateParent();
}

void MapItemNonGeoGeometryBase::zoomChanged()
{
    // Mercator stretches with latitude, so the scale is taken at the item's own position, not at
    // the view's centre.
    const double m = scalePx2M(m_normPosition);
    // A degenerate view (pole, zero size) keeps the last usable scale.
    if (std::isfinite(m) && m > 0.0)
        m_metersPerPixel = m;
}

void MapItemNonGeoGeometryBase::setUnits(Units units)
{
    m_units = units;
    updateParent();
}

void MapItemNonGeoGeometryBase::drawShape(QPainter *painter, const QPolygonF &shape, bool closed)
{
    // k is item units per pixel, and the minus turns y from up to down: at 2 metres per pixel the
    // point (10, 4) is painted at (5, -2).
    const double k = unitScale();
    QPolygonF pixels;
    pixels.reserve(shape.size());
    for (const QPointF &p : shape)
        pixels.append(QPointF(p.x() / k, -p.y() / k));
    painter->setPen(m_pen);
    if (closed) {
        painter->setBrush(m_brush);
        // With the odd-even rule, an area that the outline encloses twice stays unfilled.
        painter->drawPolygon(pixels, Qt::OddEvenFill);
    } else {
        painter->setBrush(Qt::NoBrush);
        painter->drawPolyline(pixels);
    }
    // The bounds follow the vertices only; the pen's width is not added.
    setBoundingRect(pixels.boundingRect());
}

// ---- Ellipse, polygon, polyline -------------------------------------------------

MapItemEllipse::MapItemEllipse(const QRectF &rect)
{
    setEllipse(rect);
}

MapItemEllipse::MapItemEllipse(const QPointF &center, double rx, double ry)
{
    setEllipse(center, rx, ry);
}

void MapItemEllipse::setEllipse(const QRectF &rect)
{
    m_rect = rect;
    rebuild();
    updateParent();
}

void MapItemEllipse::setEllipse(const QPointF &center, double rx, double ry)
{
    setEllipse(QRectF(center.x() - rx, center.y() - ry, 2 * rx, 2 * ry));
}

void MapItemEllipse::setStartAngle(double degrees)
{
    m_start = degrees;
    rebuild();
    updateParent();
}

void MapItemEllipse::setEndAngle(double degrees)
{
    m_end = degrees;
    rebuild();
    updateParent();
}

// Recomputes the cached outline from rectangle and angles. Angles run clockwise from the top, as x
// takes the sine and y, pointing up, the cosine: 0 is up, 90 is right. A sector from 0 to 90
// becomes the centre, 31 arc points and the centre again, 33 points in all.
void MapItemEllipse::rebuild()
{
    m_outline.clear();
    const QPointF c = m_rect.center();
    const double a = m_rect.width() / 2.0;
    const double b = m_rect.height() / 2.0;
    // Equal angles stand for the whole ellipse, which needs no centre vertex.
    const bool sector = m_start != m_end;
    if (!sector) {
        m_start = 0.0;
        m_end = 360.0;
    } else {
        m_outline.append(c);
        // Reversed angles are swapped, so 90 to 0 draws the same sector as 0 to 90.
        if (m_start > m_end)
            std::swap(m_start, m_end);
    }
    // Angles that are no numbers, or a span beyond one turn, would make the
    // loop endless or the outline huge: one turn at most.
    if (!std::isfinite(m_start) || !std::isfinite(m_end))
        m_start = m_end = 0.0;
    const double end = std::min(m_end, m_start + 360.0);
    for (int i = 0;; ++i) {
        // Each angle is computed from the step number, so rounding errors don't add up over the
        // turn. A full turn takes 121 points, the last one on top of the first.
        const double t = m_start + 3.0 * i;
        if (t > end)
            break;
        const double r = qDegreesToRadians(t);
        m_outline.append(QPointF(c.x() + a * std::sin(r), c.y() + b * std::cos(r)));
    }
    if (sector)
        m_outline.append(c);
}

void MapItemEllipse::draw(QPainter *painter)
{
    drawShape(painter, m_outline, true);
}

MapItemPolygon::MapItemPolygon(const QPolygonF &polygon)
    : m_polygon(polygon)
{}

void MapItemPolygon::setPolygon(const QPolygonF &polygon)
{
    m_polygon = polygon;
    updateParent();
}

void MapItemPolygon::draw(QPainter *painter)
{
    drawShape(painter, m_polygon, true);
}

MapItemPolyline::MapItemPolyline(const QPolygonF &polyline)
    : m_polyline(polyline)
{}

void MapItemPolyline::setPolyline(const QPolygonF &polyline)
{
    m_polyline = polyline;
    updateParent();
}

void MapItemPolyline::draw(QPainter *painter)
{
    drawShape(painter, m_polyline, false);
}

// ---- Geo shapes ---------------------------------------------------------------

namespace {

// Projects the vertices once, when the shape is set; painting then only needs the cheaper step to
// pixels.
QPolygonF normalised(const QPolygonF &geo)
{
    QPolygonF out;
    out.reserve(geo.size());
    for (const QPointF &p : geo)
        out.append(MapItemBase::geoToNorm(p));
    return out;
}

// Gives each vertex as a pixel offset from the item's own position, since draw paints around the
// origin. It is worked out anew for each painting, so panning and zooming need no update of the
// stored points.
QPolygonF relativePixels(const MapItemGeometryBase &item, const QPolygonF &norm)
{
    const QPointF p0 = item.mapToView(item.normalizedPosition());
    QPolygonF out;
    out.reserve(norm.size());
    for (const QPointF &n : norm)
        out.append(item.mapToView(n) - p0);
    return out;
}

}  // namespace

MapItemGeoPolygon::MapItemGeoPolygon(const QPolygonF &geoPolygon)
{
    // The vertices already take their size from the view's zoom, so the item is marked as exempt
    // from scaling.
    m_scaleExempt = true;
    setPolygon(geoPolygon);
}

void MapItemGeoPolygon::setPolygon(const QPolygonF &geoPolygon)
{
    m_polygon = geoPolygon;
    updatePolygon();
    updateParent();
}

void MapItemGeoPolygon::updatePolygon()
{
    m_points = normalised(m_polygon);
}

void MapItemGeoPolygon::draw(QPainter *painter)
{
    const QPolygonF pixels = relativePixels(*this, m_points);
    painter->setPen(m_pen);
    painter->setBrush(m_brush);
    painter->drawPolygon(pixels, Qt::OddEvenFill);
    setBoundingRect(pixels.boundingRect());
}

MapItemGeoPolyline::MapItemGeoPolyline(const QPolygonF &geoPolyline)
{
    m_scaleExempt = true;
    setPolyline(geoPolyline);
}

void MapItemGeoPolyline::setPolyline(const QPolygonF &geoPolyline)
{
    m_polyline = geoPolyline;
    updatePolygon();
    updateParent();
}

void MapItemGeoPolyline::updatePolygon()
{
    m_points = normalised(m_polyline);
}

void MapItemGeoPolyline::draw(QPainter *painter)
{
    const QPolygonF pixels = relativePixels(*this, m_points);
    painter->setPen(m_pen);
    painter->setBrush(Qt::NoBrush);
    painter->drawPolyline(pixels);
    setBoundingRect(pixels.boundingRect());
}

// ---- Text and image -------------------------------------------------------------

MapItemText::MapItemText(const QString &text)
    : m_text(text)
{
    // Text has no background by default, unlike the white fill of the other geometry items;
    // setBrush gives it one.
    m_brush = QBrush(Qt::NoBrush);
}

void MapItemText::setText(const QString &text)
{
    m_text = text;
    updateParent();
}

void MapItemText::setFont(const QFont &font)
{
    m_font = font;
    updateParent();
}

void MapItemText::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    updateParent();
}

void MapItemText::draw(QPainter *painter)
{
    if (m_text.isEmpty())
        return;
    painter->setPen(m_pen);
    painter->setFont(m_font);
    const QRect extent = QFontMetrics(m_font).boundingRect(m_text);
    const int w = extent.width();
    const int h = extent.height();
    // QRect counts both corners, so the box is one pixel larger than w and h. With w = 40 it spans
    // 0 to 40; centred it spans -20 to 20, and right-aligned it moves by 41 to -41 to -1.
    QRect box(QPoint(0, 0), QPoint(w, h));
    if (m_alignment & Qt::AlignHCenter) {
        box.setLeft(-(w / 2));
        box.setRight(w - w / 2);
    } else if (m_alignment & Qt::AlignRight) {
        box.translate(-(w + 1), 0);
    }
    if (m_alignment & Qt::AlignVCenter) {
        box.setTop(-(h / 2));
        box.setBottom(h - h / 2);
    } else if (m_alignment & Qt::AlignBottom) {
        box.translate(0, -(h + 1));
    }
    // The background reaches 2 pixels past the text on the left and right; the bounding rectangle
    // leaves this margin out.
    painter->fillRect(box.adjusted(-2, 0, 2, 0), m_brush);
    painter->drawText(box, Qt::TextSingleLine, m_text);
    setBoundingRect(box);
}

MapItemImage::MapItemImage(const QPixmap &pixmap)
    : m_pixmap(pixmap)
{}

void MapItemImage::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    updateParent();
}

void MapItemImage::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    updateParent();
}

void MapItemImage::draw(QPainter *painter)
{
    // A null pixmap paints nothing and leaves the bounding rectangle as it was.
    if (m_pixmap.isNull())
        return;
    const double w = m_pixmap.width();
    const double h = m_pixmap.height();
    // Without alignment flags the image extends right and down from the anchor. AlignRight puts
    // its right edge there and AlignBottom its bottom edge. Halves are kept: a width of 25 centres
    // at -12.5.
    double x = 0.0, y = 0.0;
    if (m_alignment & Qt::AlignHCenter)
        x = -w / 2;
    else if (m_alignment & Qt::AlignRight)
        x -= w;
    if (m_alignment & Qt::AlignVCenter)
        y = -h / 2;
    else if (m_alignment & Qt::AlignBottom)
        y -= h;
    const QRectF target(x, y, w, h);
    painter->drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
    setBoundingRect(target);
}
