#pragma once
// The key of a tile of the Web-Mercator tile pyramid and a tile with its
// image, shared by the tile cache, the downloader and the map view. Both are
// registered meta-types so they travel through queued signals.

#include <kel_map/kel_map_export.h>

#include <QMetaType>
#include <QPixmap>
#include <QString>

namespace OSM {

// Deepest zoom level a tile server is asked for.
constexpr int MaxZoom = 19;

struct KEL_MAP_EXPORT TileIndex
{
    qint32 zoom = 0;
    qint32 x = 0;  // column, 0 at longitude -180, eastwards
    qint32 y = 0;  // row, 0 at the projection's northern edge, southwards

    TileIndex() = default;
    TileIndex(qint32 z, qint32 col, qint32 row)
        : zoom(z)
        , x(col)
        , y(row)
    {}

    // Zoom 0..MaxZoom and both coordinates within 0..2^zoom - 1.
    bool isValid() const;
    // Bits 0-7 the zoom, 8-31 x, 32-55 y: the key of the memory cache and of
    // the downloader's tiles in flight.
    quint64 hash() const;
    // "zoom.x.y", the tile's file name.
    QString hashName() const;
    // The tile's sub-folder, "0" to "255", from the key alone.
    QString cacheDir() const;

    bool operator==(const TileIndex &o) const { return zoom == o.zoom && x == o.x && y == o.y; }
    bool operator!=(const TileIndex &o) const { return !(*this == o); }
};

struct KEL_MAP_EXPORT TilePixmap
{
    TileIndex index;
    QPixmap pixmap;

    TilePixmap() = default;
    TilePixmap(const TileIndex &i, const QPixmap &p = QPixmap())
        : index(i)
        , pixmap(p)
    {}

    bool isEmpty() const { return pixmap.isNull(); }
    // Decoded bytes of the pixmap, its cost in the memory cache.
    int pixmapBytes() const;
};

// Registers both meta-types; later calls do nothing.
KEL_MAP_EXPORT void registerMetaTypes();

}  // namespace OSM

Q_DECLARE_METATYPE(OSM::TileIndex)
Q_DECLARE_METATYPE(OSM::TilePixmap)
