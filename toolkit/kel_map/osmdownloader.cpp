/*
 * Passes wanted tiles through a mutex-guarded queue to a worker thread, which only paces them: it
 * posts each one back to the object's own thread, where the request is sent and answered. A tile's
 * key enters the in-flight set in run and leaves it in finish, which also wakes the worker. Every
 * way out of requestTile must therefore reach finish, or a slot stays taken.
 */
#include "osmdownloader.h"

#include "mapsettings.h"
#include "osmtilecache.h"

#include <kel/nbqt.h>

#include <QDebug>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

OSMDownloader::OSMDownloader(QObject *parent)
    : QThread(parent)
    , m_network(new QNetworkAccessManager)
{
    OSM::registerMetaTypes();
    // The thread starts last, when the members that run uses are in place.
    start();
}

OSMDownloader::~OSMDownloader()
{
    {
        QMutexLocker locker(&m_lock);
        m_stop = true;
        m_wake.wakeAll();
    }
    // The lock is released before this wait, since run must take it again to see m_stop and
    // return.
    wait();
    // Requests still running go with the manager and report nothing: their
    // completions would run on a downloader half gone.
    // (A null sender would disconnect nothing.)
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        QObject::disconnect(reply, nullptr, this, nullptr);
    delete m_network;
}

bool OSMDownloader::enqueueLocked(const OSM::TileIndex &index)
{
    // The caller holds m_lock. A tile dropped here gets no tileFinished.
    if (m_queue.size() >= MaxQueued) {
        const OSM::TileIndex dropped = m_queue.takeFirst();
        qDebug().noquote() << "[OSMDownloader::queueTile] queue full, dropped" << dropped.hashName();
    }
    m_queue.append(index);
    m_wake.wakeOne();
    return true;
}

bool OSMDownloader::queueTile(const OSM::TileIndex &index, bool force)
{
    if (!index.isValid())
        return false;
    QMutexLocker locker(&m_lock);
    if (m_queue.contains(index) || m_inFlight.contains(index.hash())) {
        if (!force)
            return false;
    }
    return enqueueLocked(index);
}

void OSMDownloader::queueTiles(const QList<OSM::TileIndex> &tiles)
{
    QMutexLocker locker(&m_lock);
    for (const OSM::TileIndex &index : tiles)
        if (index.isValid())
            enqueueLocked(index);
}

void OSMDownloader::clearQueue()
{
    QMutexLocker locker(&m_lock);
    // No signal is sent for the tiles removed, so whoever waits for one must stop waiting by
    // itself.
    m_queue.clear();
}

int OSMDownloader::queuedCount() const
{
    QMutexLocker locker(&m_lock);
    return m_queue.size();
}

int OSMDownloader::inFlightCount() const
{
    QMutexLocker locker(&m_lock);
    return m_inFlight.size();
}

void OSMDownloader::run()
{
    QMutexLocker locker(&m_lock);
    while (!m_stop) {
        // The stop flag is checked under the lock before every wait, so the
        // wake-up of the destructor cannot be lost.
        if (m_queue.isEmpty() || m_inFlight.size() >= MaxInFlight) {
            // Releases the lock while asleep; a queued tile, a finished request or the destructor
            // wakes it, and the conditions are then tested again.
            m_wake.wait(&m_lock);
            continue;
        }
        const OSM::TileIndex index = m_queue.takeFirst();
        // Entered under the same lock that took the tile from the queue, so queueTile finds it in
        // one place or the other.
        m_inFlight.insert(index.hash());
        // Only posts the call, so holding the lock here cannot block against the thread that runs
        // requestTile.
        QMetaObject::invokeMethod(
            this, [this, index] { requestTile(index); }, Qt::QueuedConnection);
    }
}

void OSMDownloader::requestTile(const OSM::TileIndex &index)
{
    // Zoom 3, column 4, row 2 asks for "/3/4/2.png". The base is read for each request, so a
    // changed setting holds from the next tile on.
    const QUrl url(MapSettings::tileBase()
                   + QStringLiteral("/%1/%2/%3.png").arg(index.zoom).arg(index.x).arg(index.y));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, MapSettings::userAgent());
    request.setTransferTimeout(TimeoutMs);
    QNetworkReply *reply = url.isValid() ? m_network->get(request) : nullptr;
    if (!reply) {
        // Without a reply the tile would stay in flight for good.
        qWarning().noquote() << "[OSMDownloader::requestTile] Error: no request for" << url.toString();
        finish(index);
        return;
    }
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 when the server names no length, so the bytes received are checked too. The
        // abort makes the reply finish with an error, and completed still frees the slot.
        if (received > MaxTileBytes || total > MaxTileBytes) {
            qWarning().noquote() << "[OSMDownloader::requestTile] Error: tile over" << MaxTileBytes
                                 << "bytes refused";
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, index, reply] { completed(index, reply); });
}

void OSMDownloader::completed(const OSM::TileIndex &index, QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug().noquote() << "[OSMDownloader::completed] Error:"
                           << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error())
                           << index.hashName();
    } else {
        // One byte more than allowed is read, so a body that is too long shows by its size and is
        // not decoded.
        const QByteArray body = reply->read(MaxTileBytes + 1);
        const QImage image = body.size() <= MaxTileBytes ? imageFromPng(body) : QImage();
        // An answer that is no image is not cached, but the tile still finishes below.
        if (!image.isNull() && m_cache)
            m_cache->tileDownloaded(index, QPixmap::fromImage(image), body);
    }
    finish(index);
}

void OSMDownloader::finish(const OSM::TileIndex &index)
{
    {
        QMutexLocker locker(&m_lock);
        m_inFlight.remove(index.hash());
        m_wake.wakeOne();
    }
    // Sent after the lock is released: a slot may queue the next tile at once, as the bulk
    // download does, and the mutex is not recursive.
    emit tileDone();
    emit tileFinished(index);
}
