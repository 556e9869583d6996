#include "osmtilecache.h"

#include "mapsettings.h"
#include "osmdownloader.h"

#include <kel/kelutils.h>
#include <kel/nbqt.h>

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <limits>

OSMTileCache::OSMTileCache(OSMDownloader *downloader, QObject *parent)
    : QThread(parent)
    , m_downloader(downloader)
{
    OSM::registerMetaTypes();
    setCacheRoot(defaultRoot());
    updateCacheSize();
    start();
}

OSMTileCache::~OSMTileCache()
{
    {
        QMutexLocker locker(&m_lock);
        m_stop = true;
        m_wake.wakeAll();
    }
    // The writer finishes the tile it is writing and leaves a trim of the
    // folder at its next file; the queued tiles are not written.
    wait();
}

QString OSMTileCache::defaultRoot()
{
    return KEL::userPath(KEL::UserData, QStringLiteral("map_osm")) + QLatin1Char('/');
}

QString OSMTileCache::cacheRoot() const
{
    QMutexLocker locker(&m_lock);
    return m_root;
}

void OSMTileCache::setCacheRoot(const QString &path)
{
    QString root = path;
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    qDebug().noquote() << "[OSMTileCache] Cache dir" << root;
    if (!QDir().mkpath(root))
        qWarning().noquote() << "[OSMTileCache::setCacheRoot] Error: can`t create" << root;
    QMutexLocker locker(&m_lock);
    m_root = root;
}

void OSMTileCache::setViewCost(int bytes)
{
    m_viewCost = qBound(0, bytes, std::numeric_limits<int>::max() - BaseCost);
}

void OSMTileCache::updateCacheSize()
{
    m_memory.setMaxCost(BaseCost + m_viewCost);
}

int OSMTileCache::queuedWrites() const
{
    QMutexLocker locker(&m_lock);
    return m_writes.size();
}

bool OSMTileCache::hasTile(const OSM::TileIndex &index) const
{
    if (const OSM::TilePixmap *held = m_memory.object(index.hash()))
        if (!held->isEmpty())
            return true;
    return index.isValid()
           && QFileInfo(cacheRoot() + index.cacheDir() + QLatin1Char('/') + index.hashName()).isFile();
}

OSM::TilePixmap OSMTileCache::getTileFromCache(const OSM::TileIndex &index)
{
    if (const OSM::TilePixmap *held = m_memory.object(index.hash()))
        return *held;
    OSM::TilePixmap result(index);
    if (!index.isValid())
        return result;
    const QString file = cacheRoot() + index.cacheDir() + QLatin1Char('/') + index.hashName();
    const QFileInfo info(file);
    if (!info.isFile())
        return result;
    QFile f(file);
    if (info.size() <= OSMDownloader::MaxTileBytes && f.open(QIODevice::ReadOnly)) {
        const QImage image = imageFromPng(f.read(OSMDownloader::MaxTileBytes));
        if (!image.isNull())
            result.pixmap = QPixmap::fromImage(image);
    }
    // A file that does not decode leaves a null entry: the tile counts as
    // missing until a download replaces it.
    m_memory.insert(index.hash(), new OSM::TilePixmap(result), result.pixmapBytes());
    return result;
}

OSM::TilePixmap OSMTileCache::getTile(const OSM::TileIndex &index, QRectF &source)
{
    const OSM::TilePixmap tile = getTileFromCache(index);
    if (!tile.isEmpty()) {
        source = QRectF(tile.pixmap.rect());
        return tile;
    }
    if (!index.isValid())
        return OSM::TilePixmap(index);
    if (m_downloader)
        m_downloader->queueTile(index, false);
    int childX[OSM::MaxZoom + 1];
    int childY[OSM::MaxZoom + 1];
    int steps = 0;
    OSM::TileIndex up = index;
    while (up.zoom > 0) {
        childX[steps] = up.x % 2;
        childY[steps] = up.y % 2;
        ++steps;
        up = OSM::TileIndex(up.zoom - 1, up.x / 2, up.y / 2);
        const OSM::TilePixmap ancestor = getTileFromCache(up);
        if (ancestor.isEmpty())
            continue;
        QRectF r = source;
        for (int i = steps - 1; i >= 0; --i) {
            r.setSize(r.size() / 2);
            r.moveLeft(r.left() + childX[i] * r.width());
            r.moveTop(r.top() + childY[i] * r.height());
        }
        source = r;
        return ancestor;
    }
    return OSM::TilePixmap(index);
}

void OSMTileCache::tileDownloaded(const OSM::TileIndex &index, const QPixmap &pixmap, const QByteArray &png)
{
    saveTile(OSM::TilePixmap(index, pixmap), png);
}

void OSMTileCache::saveTile(const OSM::TilePixmap &tile, const QByteArray &png)
{
    if (!tile.index.isValid())
        return;
    // QCache may delete what it is given at once (a tile over the budget),
    // so the copies for the signal and the disk are made first.
    Write write{tile.index, png, png.isEmpty() ? tile.pixmap.toImage() : QImage()};
    m_memory.insert(tile.index.hash(), new OSM::TilePixmap(tile), tile.pixmapBytes());
    emit tileReady(tile);
    QMutexLocker locker(&m_lock);
    for (const Write &queued : qAsConst(m_writes))
        if (queued.index == tile.index)
            return;
    if (m_writes.size() >= MaxQueuedWrites)
        m_writes.removeFirst();
    m_writes.append(write);
    m_wake.wakeOne();
}

void OSMTileCache::run()
{
    QMutexLocker locker(&m_lock);
    while (!m_stop) {
        if (m_writes.isEmpty()) {
            m_wake.wait(&m_lock);
            continue;
        }
        const Write write = m_writes.takeFirst();
        const QString root = m_root;
        locker.unlock();
        writeToDisk(write, root);
        locker.relock();
    }
}

void OSMTileCache::writeToDisk(const Write &write, const QString &root)
{
    QDir dir(root);
    const QString sub = write.index.cacheDir();
    if (!dir.exists(sub) && !dir.mkdir(sub))
        return;
    QByteArray bytes = write.png;
    if (bytes.isEmpty())
        bytes = imageToPng(write.image);
    if (bytes.isEmpty())
        return;
    // Written through a temporary file renamed into place: a crash
    // mid-write never leaves a broken tile.
    const QString file = dir.absoluteFilePath(sub + QLatin1Char('/') + write.index.hashName());
    const qint64 before = QFileInfo(file).size();
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return;
    if (m_diskRoot != root || m_diskBytes < 0) {
        m_diskRoot = root;
        m_diskBytes = folderBytes(root);
        if (m_diskBytes < 0)
            return;  // stopped while counting
    } else {
        m_diskBytes += bytes.size() - before;
    }
    const qint64 limit = MapSettings::diskCacheBytes();
    if (m_diskBytes > limit)
        trimDisk(root, limit);
}

namespace {

// The tile files of a cache folder: only names the cache writes (sub-folder
// 0..255, file zoom.x.y) count and are ever removed, so a root that was set
// to a folder holding other files loses none of them. False when stop was
// raised before every file was visited.
template <class Visit>
bool forEachTileFile(const QString &root, const std::atomic<bool> &stop, Visit visit)
{
    static const QRegularExpression tileName(QStringLiteral("^\\d{1,2}\\.\\d{1,7}\\.\\d{1,7}$"));
    const QDir dir(root);
    for (int sub = 0; sub < 256; ++sub) {
        if (stop)
            return false;
        const QString folder = QString::number(sub);
        if (!dir.exists(folder))
            continue;
        const QFileInfoList files = QDir(dir.filePath(folder)).entryInfoList(QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo &info : files) {
            if (stop)
                return false;
            if (tileName.match(info.fileName()).hasMatch())
                visit(info);
        }
    }
    return true;
}

}  // namespace

qint64 OSMTileCache::folderBytes(const QString &root) const
{
    qint64 total = 0;
    if (!forEachTileFile(root, m_stop, [&](const QFileInfo &info) { total += info.size(); }))
        return -1;
    return total;
}

void OSMTileCache::trimDisk(const QString &root, qint64 limit)
{
    // Down to nine tenths, so that the scan does not run for every tile.
    // A large folder takes seconds: every step gives way to a stop.
    struct File
    {
        QString path;
        qint64 size;
        QDateTime modified;
    };
    QVector<File> files;
    qint64 total = 0;
    m_diskBytes = -1;  // counted afresh unless the trim gets to its end
    if (!forEachTileFile(root, m_stop, [&](const QFileInfo &info) {
            files.append({info.filePath(), info.size(), info.lastModified()});
            total += info.size();
        }))
        return;
    std::sort(files.begin(), files.end(),
              [](const File &a, const File &b) { return a.modified < b.modified; });
    const qint64 target = limit / 10 * 9;
    for (const File &f : qAsConst(files)) {
        if (total <= target)
            break;
        if (m_stop)
            return;
        if (QFile::remove(f.path))
            total -= f.size;
    }
    m_diskBytes = total;
}
