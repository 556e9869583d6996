#pragma once
// A Web-Mercator tile map: 256-pixel tiles of zoom levels 0 to 19 shown at
// a free, fractional zoom, panned by dragging and zoomed by the wheel about
// the cursor, with overlay items (mapitems.h) drawn on top and signals for
// clicks on the map and for clicks on, entering and leaving of interactive
// items. Tiles come from the view's tile cache, which asks the view's
// downloader for what is missing (two threads of their own); the view can
// also fetch every tile of the visible area down to a deeper level behind a
// progress dialog.
//
// Coordinates: geo points are (latitude, longitude) in degrees, x the
// latitude; normalised points (u, v) lie in the unit square of the
// projection, u eastwards, v southwards, (0.5, 0.5) at latitude 0,
// longitude 0.
//
// GUI thread only.

#include "osmtileindex.h"

#include <kel_map/kel_map_export.h>

#include <QBrush>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QVector>
#include <QWidget>

class MapItemBase;
class OSMDownloader;
class OSMTileCache;

class KEL_MAP_EXPORT MapView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QPointF center READ center WRITE setCenter)
    Q_PROPERTY(double zoom READ zoomPower WRITE setZoom)

public:
    static constexpr int MaxLevel = OSM::MaxZoom;
    static constexpr double MaxZoomPower = 20.0;

    explicit MapView(QWidget *parent = nullptr);
    ~MapView() override;

    QSize sizeHint() const override { return QSize(200, 200); }

    QPointF center() const;
    void setCenter(const QPointF &geo);
    double zoomPower() const { return m_zoomPower; }
    void setZoom(double power) { zoomTo(power); }
    int tileLevel() const { return m_tileLevel; }
    QPointF normalizedCenter() const { return m_center; }
    QRectF viewRect() const { return m_viewRect; }

    QPointF mapToNorm(const QPointF &widget) const;
    QPoint mapFromNorm(const QPointF &norm) const;
    double scalePx2M(const QPointF &norm) const;

    static QPointF normToGeo(const QPointF &norm);
    static QPointF geoToNorm(const QPointF &geo);

    // The view owns what it holds; adding twice is ignored.
    void addItem(MapItemBase *item);
    // Hands the item back (not deleted, no repaint).
    void removeItem(MapItemBase *item);
    const QVector<MapItemBase *> &items() const { return m_items; }
    MapItemBase *hoveredItem() const { return m_hovered; }

    QString cachePath() const;
    void setCachePath(const QString &path);
    OSMTileCache *tileCache() const { return m_cache; }
    OSMDownloader *downloader() const { return m_downloader; }

    // The visible tiles at the current level and their descendants down to
    // maximum, in fetch order (no more than limit + 1 are collected).
    QVector<OSM::TileIndex> collectTiles(int maximum, int limit) const;
    // Fetches what collectTiles gives behind a progress dialog (tiles
    // already cached are skipped unless force); fewer than 4 tiles, or
    // more than MapSettings::bulkTileLimit(), do nothing. Returns the
    // tiles fetched.
    int downloadCurrentView(int maximum, bool force = false);

    void drawBackground();
    void drawItems(QPainter *painter);
    void updateMouse(const QPoint &widget);
    void updateViewRect();
    void updateZoomLevel();
    void zoomLevelChanged(int level);
    void checkZoom();
    void checkCenter();

public slots:
    void zoom(double factor);
    void zoom(double factor, QPoint anchor);
    void zoomTo(double level);
    void centerTo(QPointF coord);

signals:
    void mapClicked(QPointF coordinate);
    void itemClicked(MapItemBase *item);
    void itemEntered(MapItemBase *item);
    void itemLeaved(MapItemBase *item);
    // The bulk download's dialog is up (for callers that drive it).
    void bulkDownloadStarted(int tiles);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct VisibleTiles
    {
        int firstColumn = 0, firstRow = 0, endColumn = 0, endRow = 0;
    };
    VisibleTiles visibleTiles() const;
    QTransform itemTransform(const MapItemBase *item) const;

    OSMDownloader *m_downloader;
    OSMTileCache *m_cache;
    MapItemBase *m_hovered = nullptr;
    QPointF m_center{0.5, 0.5};
    QPointF m_pressPoint;
    QPoint m_lastPosition;
    QPoint m_pressPosition;
    QPixmap m_background;
    QRectF m_viewRect{0.0, 0.0, 1.0, 1.0};
    QVector<MapItemBase *> m_items;
    QBrush m_checker;
    bool m_dragging = false;
    bool m_bulkDownload = false;
    double m_zoomPower = 0.0;
    double m_scale = 256.0;
    int m_tileLevel = 0;
    int m_tilesPerSide = 1;
};
