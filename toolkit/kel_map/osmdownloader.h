#pragma once
// Fetches missing map tiles from the tile server
//
//   GET <MapSettings::tileBase()>/<zoom>/<x>/<y>.png
//
// with the settings' User-Agent and hands every tile that decodes to the
// tile cache (tileDownloaded). Wanted tiles wait in a first-in-first-out
// queue that refuses a tile already queued or in flight unless forced; a
// thread of its own moves them to the GUI thread, where the network
// requests run.
//
// Bounds: the queue holds at most MaxQueued tiles (the oldest give way; a
// tile dropped so is asked for again when the view misses it), at most
// MaxInFlight requests run at once, an answer over MaxTileBytes is cut off
// and a request that does not finish within TimeoutMs fails.
//
// Threads: construct, queue and destroy in the GUI thread.

#include "osmtileindex.h"

#include <kel_map/kel_map_export.h>

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

class QNetworkAccessManager;
class OSMTileCache;

class KEL_MAP_EXPORT OSMDownloader : public QThread
{
    Q_OBJECT

public:
    static constexpr int MaxQueued = 4096;
    static constexpr int MaxInFlight = 6;
    static constexpr qint64 MaxTileBytes = 4 * 1024 * 1024;
    static constexpr int TimeoutMs = 30000;

    explicit OSMDownloader(QObject *parent = nullptr);
    ~OSMDownloader() override;

    // Where decoded tiles go; not owned (null: nowhere).
    void setCache(OSMTileCache *cache) { m_cache = cache; }

    // Queues the tile: false when it is queued or in flight already (unless
    // forced) or is no tile of the pyramid.
    bool queueTile(const OSM::TileIndex &index, bool force);
    // Appends all, without de-duplication.
    void queueTiles(const QList<OSM::TileIndex> &tiles);
    // Empties the queue; requests already started still finish.
    void clearQueue();
    int queuedCount() const;
    int inFlightCount() const;

    // GUI thread: sends the request of one tile.
    void requestTile(const OSM::TileIndex &index);

signals:
    // After every finished tile request, successful or not, once the tile
    // (if any) is in the cache and its key has left the in-flight set.
    void tileDone();
    // The same, naming the tile.
    void tileFinished(OSM::TileIndex index);

protected:
    void run() override;

private:
    void completed(const OSM::TileIndex &index, class QNetworkReply *reply);
    void finish(const OSM::TileIndex &index);
    bool enqueueLocked(const OSM::TileIndex &index);

    OSMTileCache *m_cache = nullptr;
    QNetworkAccessManager *m_network;
    mutable QMutex m_lock;
    QWaitCondition m_wake;
    QList<OSM::TileIndex> m_queue;
    QSet<quint64> m_inFlight;
    bool m_stop = false;
};
