/*
 * Derives a tile's memory key, file name and sub-folder from its three numbers, and works out the
 * cost of a decoded image.
 */
#include "osmtileindex.h"

#include <limits>

namespace OSM {

bool TileIndex::isValid() const
{
    // Checked before the shift, which needs a count within range. Zoom 2 gives side 4.
    if (zoom < 0 || zoom > MaxZoom)
        return false;
    const qint32 side = qint32(1) << zoom;
    return x >= 0 && x < side && y >= 0 && y < side;
}

quint64 TileIndex::hash() const
{
    return (quint64(quint32(zoom)) & 0xFFu) | ((quint64(quint32(x)) & 0xFFFFFFu) << 8)
           | ((quint64(quint32(y)) & 0xFFFFFFu) << 32);
}

QString TileIndex::hashName() const
{
    return QStringLiteral("%1.%2.%3").arg(zoom).arg(x).arg(y);
}

QString TileIndex::cacheDir() const
{
    // In a valid tile this is zoom xor twice y's low seven bits: zoom 3, y 5 gives 3 ^ 10 = 9.
    // Another formula would no longer find files already stored.
    const quint64 key = hash();
    return QString::number(unsigned((key ^ (key >> 31)) & 0xFFu));
}

int TilePixmap::pixmapBytes() const
{
    if (pixmap.isNull())
        return 0;
    const qint64 bytes = qint64(pixmap.width()) * pixmap.height() * pixmap.depth() / 8;
    return int(qMin<qint64>(bytes, std::numeric_limits<int>::max()));
}

void registerMetaTypes()
{
    static const bool once = [] {
        qRegisterMetaType<TileIndex>("OSM::TileIndex");
        qRegisterMetaType<TilePixmap>("OSM::TilePixmap");
        return true;
    }();
    Q_UNUSED(once)
}

}  // namespace OSM
