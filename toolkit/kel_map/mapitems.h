/*
 * Declares the tree of overlay items: a base with anchor, transform values and a link to the view,
 * a geometry layer with pen and brush, and below it shapes in item units, shapes with geo
 * vertices, and text; images derive straight from the base. Items are painted through draw and
 * told of changes through two hooks. The link to the view is private, and MapView, as a friend,
 * can set it. As draw sets the bounding rectangle, an item not yet painted has an empty one.
 */
#pragma once
// Overlay items of a MapView: markers anchored at a geo coordinate (x
// latitude, y longitude) sized in metres or pixels, polygons and polylines
// with geo vertices, ellipses and sectors, text and images. Plain objects:
// the view owns the items added to it, draws them in the order of adding
// and hit-tests the interactive ones for hovering and clicks. Shapes in
// item units have y pointing up.

#include <kel_map/kel_map_export.h>

#include <QBrush>
#include <QCursor>
#include <QFont>
#include <QMap>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QMetaType>
#include <QVariant>

class MapView;
class QPainter;

class KEL_MAP_EXPORT MapItemBase
{
    friend class MapView;

public:
    MapItemBase() = default;
    // Virtual because the owning view holds its items as base pointers.
    virtual ~MapItemBase();
    // A copy would carry the view pointer without being one of the view's items, so copying is
    // ruled out.
    MapItemBase(const MapItemBase &) = delete;
    MapItemBase &operator=(const MapItemBase &) = delete;

    virtual void draw(QPainter *painter) = 0;
    // Hooks for derived classes, empty here. updatePosition calls both, this one first, whether or
    // not the coordinate really changed.
    virtual void potitionChanged() {}
    virtual void zoomChanged() {}

    void setPosition(const QPointF &geo);
    // Projects the stored position again and runs the hooks, but asks for no repaint; setPosition
    // does both.
    void updatePosition();
    void setOffset(const QPointF &pixels);
    void setScale(const QPointF &factors);
    void scale(const QPointF &factors);
    void setRotation(double degrees);
    void rotate(double degrees);
    void setVisible(bool visible);
    void setInteracive(bool interactive);
    void setCursor(const QCursor &cursor);
    // Meant for draw, in the pixel coordinates it paints in. Scale, rotation and offset are not
    // included, as the draw methods don't apply them.
    void setBoundingRect(const QRectF &rect) { m_boundingRect = rect; }

    QPointF position() const { return m_position; }
    QPointF normalizedPosition() const { return m_normPosition; }
    QPointF offset() const { return m_offset; }
    QPointF scaleFactors() const { return m_scale; }
    double rotation() const { return m_rotation; }
    bool isVisible() const { return m_visible; }
    bool isInteractive() const { return m_interactive; }
    bool isScaleExempt() const { return m_scaleExempt; }
    QCursor cursor() const { return m_cursor; }
    QRectF boundingRect() const { return m_boundingRect; }
    MapView *view() const { return m_view; }

    // A key that was never set gives an invalid QVariant.
    QVariant userData(int key) const { return m_userData.value(key); }
    void setUserData(int key, const QVariant &value) { m_userData.insert(key, value); }

    // The view's widget point of a normalised point, in whole pixels; the
    // point itself without a view.
    QPointF mapToView(const QPointF &norm) const;
    // Metres per widget pixel there; 1 without a view.
    double scalePx2M(const QPointF &norm) const;
    void updateParent();

    // The normalised Web-Mercator point of a geo coordinate.
    static QPointF geoToNorm(const QPointF &geo);

protected:
    // Follows m_position through updatePosition. Until the first call it is (0, 0), the north-west
    // corner of the map, and not the projection of latitude 0, longitude 0, which is (0.5, 0.5).
    QPointF m_normPosition;
    bool m_scaleExempt = false;

private:
    // Null while the item is in no view; repaint requests are then dropped and the conversions
    // fall back to fixed results.
    MapView *m_view = nullptr;
    bool m_visible = true;
    bool m_interactive = false;
    double m_rotation = 0.0;
    QPointF m_position;
    QPointF m_scale{1.0, 1.0};
    QPointF m_offset;
    QRectF m_boundingRect;
    QCursor m_cursor;
    QMap<int, QVariant> m_userData;
};

class KEL_MAP_EXPORT MapItemGeometryBase : public MapItemBase
{
public:
    virtual void updatePolygon() {}
    void setPen(const QPen &pen);
    void setBrush(const QBrush &brush);
    QPen pen() const { return m_pen; }
    QBrush brush() const { return m_brush; }
    // The normalised vertices of geo shapes; shapes in item units leave this empty and keep their
    // own polygon.
    const QPolygonF &points() const { return m_points; }

protected:
    QPolygonF m_points;
    QPen m_pen{QBrush(Qt::black), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin};
    QBrush m_brush{Qt::white, Qt::SolidPattern};
};

// Base of shapes whose points are offsets from the anchor, in metres or pixels. In metres they
// grow and shrink with the zoom; in pixels they keep their size.
class KEL_MAP_EXPORT MapItemNonGeoGeometryBase : public MapItemGeometryBase
{
public:
    enum Units { Meters = 0, Pixels = 1 };

    void zoomChanged() override;
    void setUnits(Units units);
    Units units() const { return m_units; }
    // Item units per pixel, the divisor used in drawShape: at 2.5 metres per pixel a radius of 50
    // metres becomes 20 pixels.
    double unitScale() const { return m_units == Pixels ? 1.0 : m_metersPerPixel; }

protected:
    // The shape in pixels (y down) drawn as a polygon or a polyline.
    void drawShape(QPainter *painter, const QPolygonF &shape, bool closed);

private:
    Units m_units = Meters;
    // Refreshed by zoomChanged even while the units are pixels, so a switch back to metres has a
    // current value. It stays 1 until a usable scale arrives.
    double m_metersPerPixel = 1.0;
};

// The rectangle and centre are in item units relative to the anchor, so a centre of (0, 0) puts
// the ellipse around the item's position.
class KEL_MAP_EXPORT MapItemEllipse : public MapItemNonGeoGeometryBase
{
public:
    explicit MapItemEllipse(const QRectF &rect);
    MapItemEllipse(const QPointF &center, double rx, double ry);

    void setEllipse(const QRectF &rect);
    void setEllipse(const QPointF &center, double rx, double ry);
    void setStartAngle(double degrees);
    void setEndAngle(double degrees);
    QRectF ellipse() const { return m_rect; }
    double startAngle() const { return m_start; }
    double endAngle() const { return m_end; }
    // The outline in item units, y up.
    const QPolygonF &outline() const { return m_outline; }

    void draw(QPainter *painter) override;

private:
    // Has to run after each change of rectangle or angles, because draw uses only the cached
    // outline.
    void rebuild();
    QRectF m_rect;
    QPolygonF m_outline;
    double m_start = 0.0;
    double m_end = 0.0;
};

class KEL_MAP_EXPORT MapItemPolygon : public MapItemNonGeoGeometryBase
{
public:
    explicit MapItemPolygon(const QPolygonF &polygon);
    void setPolygon(const QPolygonF &polygon);
    QPolygonF polygon() const { return m_polygon; }
    void draw(QPainter *painter) override;

private:
    QPolygonF m_polygon;
};

class KEL_MAP_EXPORT MapItemPolyline : public MapItemNonGeoGeometryBase
{
public:
    explicit MapItemPolyline(const QPolygonF &polyline);
    void setPolyline(const QPolygonF &polyline);
    QPolygonF polyline() const { return m_polyline; }
    void draw(QPainter *painter) override;

private:
    QPolygonF m_polyline;
};

// Vertices hold latitude in x and longitude in y. setPosition doesn't change them: the item's
// position only serves as the origin the pixels are counted from.
class KEL_MAP_EXPORT MapItemGeoPolygon : public MapItemGeometryBase
{
public:
    explicit MapItemGeoPolygon(const QPolygonF &geoPolygon);
    void setPolygon(const QPolygonF &geoPolygon);
    QPolygonF polygon() const { return m_polygon; }
    // Refreshes the normalised points from m_polygon; without it draw would go on painting the old
    // shape.
    void updatePolygon() override;
    void draw(QPainter *painter) override;

private:
    QPolygonF m_polygon;
};

class KEL_MAP_EXPORT MapItemGeoPolyline : public MapItemGeometryBase
{
public:
    explicit MapItemGeoPolyline(const QPolygonF &geoPolyline);
    void setPolyline(const QPolygonF &geoPolyline);
    QPolygonF polyline() const { return m_polyline; }
    void updatePolygon() override;
    void draw(QPainter *painter) override;

private:
    QPolygonF m_polyline;
};

class KEL_MAP_EXPORT MapItemText : public MapItemGeometryBase
{
public:
    explicit MapItemText(const QString &text);
    void setText(const QString &text);
    void setFont(const QFont &font);
    void setAlignment(Qt::Alignment alignment);
    QString text() const { return m_text; }
    QFont font() const { return m_font; }
    Qt::Alignment alignment() const { return m_alignment; }
    void draw(QPainter *painter) override;

private:
    // By default the text stands centred above its anchor.
    Qt::Alignment m_alignment = Qt::AlignHCenter | Qt::AlignBottom;
    QString m_text;
    QFont m_font;
};

class KEL_MAP_EXPORT MapItemImage : public MapItemBase
{
public:
    explicit MapItemImage(const QPixmap &pixmap);
    void setPixmap(const QPixmap &pixmap);
    void setAlignment(Qt::Alignment alignment);
    QPixmap pixmap() const { return m_pixmap; }
    Qt::Alignment alignment() const { return m_alignment; }
    void draw(QPainter *painter) override;

private:
    QPixmap m_pixmap;
    // By default the middle of the image lies on the anchor; a pin-like marker needs AlignBottom
    // instead.
    Qt::Alignment m_alignment = Qt::AlignCenter;
};
// Lets an item pointer travel in a QVariant; the variant does not own the item.
Q_DECLARE_METATYPE(MapItemBase *)
