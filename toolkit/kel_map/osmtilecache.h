#pragma once
// The tiles of one map view: a memory cache bounded by decoded bytes, and a
// folder of PNG files that a thread of its own writes
//
//   <root>/<TileIndex::cacheDir()>/<TileIndex::hashName()>
//
// (root: "map_osm" in the per-user data folder unless set). getTile answers
// the view's drawing with the tile or with the part of its nearest cached
// ancestor that covers it, and asks the downloader for what is missing.
// File paths are built from the tile's numbers alone, so nothing from
// outside names a file beyond the root.
//
// Bounds: memory 64 MiB plus the view's share (updateCacheSize); the write
// queue holds at most MaxQueuedWrites tiles (the oldest are not written and
// are downloaded again once they leave memory); the folder is trimmed,
// oldest files first, to MapSettings::diskCacheBytes(); a tile file over
// OSMDownloader::MaxTileBytes is not read.
//
// Threads: everything but the writer runs in the GUI thread. Stopping (the
// destructor) takes at most the tile being written and one file of a
// folder scan or trim, however large the folder.

#include "osmtileindex.h"

#include <kel_map/kel_map_export.h>

#include <QByteArray>
#include <QCache>
#include <QDir>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRectF>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class OSMDownloader;

class KEL_MAP_EXPORT OSMTileCache : public QThread
{
    Q_OBJECT

public:
    static constexpr int BaseCost = 64 * 1024 * 1024;
    static constexpr int MaxQueuedWrites = 256;

    // downloader: asked for missing tiles; not owned, may be null.
    explicit OSMTileCache(OSMDownloader *downloader, QObject *parent = nullptr);
    ~OSMTileCache() override;

    // "map_osm/" in the per-user data folder.
    static QString defaultRoot();
    QString cacheRoot() const;
    // Creates the folder when missing; the memory cache stays.
    void setCacheRoot(const QString &path);

    void setViewCost(int bytes);
    void updateCacheSize();
    int maxCost() const { return m_memory.maxCost(); }
    int totalCost() const { return m_memory.totalCost(); }

    // Whether memory holds the tile or its file exists (not decoded).
    bool hasTile(const OSM::TileIndex &index) const;
    // Memory, then disk; never downloads.
    OSM::TilePixmap getTileFromCache(const OSM::TileIndex &index);
    // The tile, or its nearest cached ancestor with source narrowed to the
    // part that covers the tile (source comes in as (0, 0, 256, 256)); an
    // empty tile when neither is at hand. Queues a missing tile.
    OSM::TilePixmap getTile(const OSM::TileIndex &index, QRectF &source);

    // From the downloader: a decoded tile and the bytes it came as (written
    // to disk as they are; empty: the image is encoded).
    void tileDownloaded(const OSM::TileIndex &index, const QPixmap &pixmap,
                        const QByteArray &png = QByteArray());
    void saveTile(const OSM::TilePixmap &tile, const QByteArray &png = QByteArray());

    int queuedWrites() const;

signals:
    void tileReady(OSM::TilePixmap tile);

protected:
    void run() override;

private:
    struct Write
    {
        OSM::TileIndex index;
        QByteArray png;
        QImage image;
    };
    void writeToDisk(const Write &write, const QString &root);
    void trimDisk(const QString &root, qint64 limit);
    // -1 when stopped before the end.
    qint64 folderBytes(const QString &root) const;

    OSMDownloader *m_downloader;
    QString m_root;  // with a trailing "/"; guarded by m_lock
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    int m_viewCost = 0;
    QList<Write> m_writes;
    QCache<quint64, OSM::TilePixmap> m_memory;
    // Raised under m_lock (so the writer's wait cannot miss it) and read
    // without it by the folder's scans and trims.
    std::atomic<bool> m_stop{false};
    // Writer thread only.
    qint64 m_diskBytes = -1;
    QString m_diskRoot;
};
