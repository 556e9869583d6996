// The tile key, the tile cache (memory, ancestor fallback, the disk folder
// and its writer thread) and the downloader against a loopback tile server.
#include <common/httppeer.h>
#include <common/maptiles.h>
#include <common/messagecapture.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testcertificates.h>
#include <kel_map/mapsettings.h>
#include <kel_map/osmdownloader.h>
#include <kel_map/osmtilecache.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using OSM::TileIndex;
using OSM::TilePixmap;

// Runs the tile cache and the downloader as a pair against a loopback server and a temporary disk
// folder. The link goes both ways: the cache asks the downloader for tiles it misses, and the
// downloader passes finished tiles to the cache set with setCache(). A request that ends, well or
// badly, gives tileDone, while tileReady comes only for a usable tile. Many tests hold or shape
// the server's answers to stop the pair in a known state. Teardown first unlinks the cache from
// the downloader, then destroys the cache, then the downloader.
class tst_OSMTileCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void tileKey_data();
    void tileKey();
    void tileValidity_data();
    void tileValidity();
    void pixmapBytes();

    void downloadReachesMemoryAndDisk();
    void sameTileTwiceIsOneRequest();
    void forcedTileIsAskedAgain();
    void ancestorCoversMissingTile_data();
    void ancestorCoversMissingTile();
    void missingRootTileHasNoAncestor();
    void damagedFileIsDownloadedAgain();
    void failedRequestsEndAndAreAskedAgain_data();
    void failedRequestsEndAndAreAskedAgain();
    void clearQueueLetsRunningRequestsFinish();
    void requestsInFlightAreBounded();
    void destroyingWithRequestsRunningReportsNothing();
    void destroyingWithQueuedWritesIsPrompt();
    void diskFolderIsTrimmedOldestFirst();
    void httpsTrustsOnlyKnownAuthority();

private:
    // Builds the path where the cache keeps a tile, such as 114/12.2200.1343 below the root,
    // without a file extension. Tests use it both to look for written files and to plant their
    // own.
    QString tileFile(const TileIndex &t) const
    {
        return m_root->path() + QLatin1Char('/') + t.cacheDir() + QLatin1Char('/') + t.hashName();
    }
    // Makes a tile with its picture and no download, for tests that fill the cache through
    // saveTile().
    TilePixmap tile(int zoom, int x, int y) const
    {
        return TilePixmap(TileIndex(zoom, x, y), QPixmap::fromImage(MapTiles::image(zoom, x, y)));
    }

    ScratchHome m_home;
    std::unique_ptr<HttpPeer> m_peer;
    std::unique_ptr<QTemporaryDir> m_root;
    // Declared before m_cache, which was built with its address: members are destroyed in reverse
    // order, so the cache goes first here too.
    std::unique_ptr<OSMDownloader> m_downloader;
    std::unique_ptr<OSMTileCache> m_cache;
};

void tst_OSMTileCache::initTestCase()
{
    QVERIFY(m_home.apply());
    QVERIFY(MapSettings::setUserAgent(QStringLiteral("TQL-tests/1.0 (tiles)")));
}

// Every test gets its own server, disk folder, downloader and cache, so no tile in memory or on
// disk carries over. The downloader is made first because the cache needs it, and the link back
// can only be set once both exist.
void tst_OSMTileCache::init()
{
    m_peer = std::make_unique<HttpPeer>();
    QVERIFY(m_peer->listen());
    // The default handler serves a picture for each tile; tests that need other answers replace it
    // before their first request.
    m_peer->setHandler(MapTiles::handler());
    QVERIFY(MapSettings::setTileBase(m_peer->baseUrl()));
    m_root = std::make_unique<QTemporaryDir>();
    m_downloader = std::make_unique<OSMDownloader>();
    m_cache = std::make_unique<OSMTileCache>(m_downloader.get());
    m_cache->setCacheRoot(m_root->path());
    m_downloader->setCache(m_cache.get());
}

void tst_OSMTileCache::cleanup()
{
    // The downloader may be missing, since some tests destroy it themselves. Unlinking comes
    // first, or it would keep a pointer to a destroyed cache.
    if (m_downloader)
        m_downloader->setCache(nullptr);
    m_cache.reset();
    m_downloader.reset();
    m_peer.reset();
    // The folder goes last, once the cache and its writer thread can no longer write into it.
    m_root.reset();
}

void tst_OSMTileCache::tileKey_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint64>("hash");
    QTest::newRow("world") << 0 << 0 << 0 << "0"
                           << "0.0.0" << quint64(0);
    // The hash packs zoom into the low 8 bits, x from bit 8 and y from bit 32: 3 + 5 * 256 + 2 *
    // 2^32 = 8589935875.
    QTest::newRow("3/5/2") << 3 << 5 << 2 << "7"
                           << "3.5.2" << (quint64(3) | quint64(5) << 8 | quint64(2) << 32);
    QTest::newRow("12/2200/1343") << 12 << 2200 << 1343 << "114"
                                  << "12.2200.1343"
                                  << (quint64(12) | quint64(2200) << 8 | quint64(1343) << 32);
    // The largest x at zoom 19 is 2^19 - 1 = 524287, which fills bits 8 to 26 and so stays clear
    // of y. The empty folder means that the exact folder is not compared for this row.
    QTest::newRow("19 corner") << 19 << 524287 << 524287 << QString() << "19.524287.524287"
                               << (quint64(19) | quint64(524287) << 8 | quint64(524287) << 32);
}

void tst_OSMTileCache::tileKey()
{
    QFETCH(int, zoom);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(quint64, hash);
    const TileIndex t(zoom, x, y);
    QCOMPARE(t.hash(), hash);
    QCOMPARE(t.hashName(), name);
    if (!dir.isEmpty())
        QCOMPARE(t.cacheDir(), dir);
    // Whatever the key, the folder name is a number from 0 to 255, so the root holds at most 256
    // tile folders.
    const int sub = t.cacheDir().toInt();
    QVERIFY(sub >= 0 && sub <= 255);
}

// Zoom z has 2^z tiles along each axis, numbered from 0: one at zoom 0, so x = 1 is outside, and
// 524288 at zoom 19, the deepest level accepted.
void tst_OSMTileCache::tileValidity_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<bool>("valid");
    QTest::newRow("world") << 0 << 0 << 0 << true;
    QTest::newRow("beyond the world") << 0 << 1 << 0 << false;
    QTest::newRow("negative x") << 5 << -1 << 3 << false;
    QTest::newRow("negative zoom") << -1 << 0 << 0 << false;
    QTest::newRow("last of 19") << 19 << 524287 << 0 << true;
    QTest::newRow("zoom 20") << 20 << 0 << 0 << false;
    // 2^40 does not fit a 32-bit int, so this row tries a zoom far past what a plain int shift
    // could count.
    QTest::newRow("huge zoom") << 40 << 0 << 0 << false;
}

void tst_OSMTileCache::tileValidity()
{
    QFETCH(int, zoom);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(bool, valid);
    QCOMPARE(TileIndex(zoom, x, y).isValid(), valid);
    // No tile outside the pyramid is ever asked for.
    QCOMPARE(m_downloader->queueTile(TileIndex(zoom, x, y), false), valid);
}

void tst_OSMTileCache::pixmapBytes()
{
    // 256 * 256 pixels at 4 bytes each make 262144; a tile that has only an index counts as 0
    // bytes and as empty.
    QCOMPARE(tile(1, 0, 0).pixmapBytes(), 262144);
    QCOMPARE(TilePixmap(TileIndex(1, 0, 0)).pixmapBytes(), 0);
    QVERIFY(TilePixmap(TileIndex(1, 0, 0)).isEmpty());
}

void tst_OSMTileCache::downloadReachesMemoryAndDisk()
{
    QSignalSpy ready(m_cache.get(), &OSMTileCache::tileReady);
    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    // getTile() takes this rectangle in and may narrow it to the part of an ancestor to draw. It
    // stays whole when the tile itself is found.
    QRectF source(0, 0, 256, 256);
    const TileIndex wanted(12, 2200, 1343);
    // The miss returns an empty tile at once, and the same call queues the download that the next
    // line waits for.
    QVERIFY(m_cache->getTile(wanted, source).isEmpty());
    QVERIFY(ready.wait(10000));
    QCOMPARE(ready.first().first().value<TilePixmap>().index, wanted);
    QCOMPARE(done.count(), 1);

    QCOMPARE(m_peer->requestCount(), 1);
    const HttpPeer::Request r = m_peer->request(0);
    QCOMPARE(r.method, QByteArray("GET"));
    QCOMPARE(r.target, QByteArray("/12/2200/1343.png"));
    QCOMPARE(r.headers.value("user-agent"), QByteArray("TQL-tests/1.0 (tiles)"));

    const TilePixmap got = m_cache->getTile(wanted, source);
    QCOMPARE(got.index, wanted);
    QCOMPARE(source, QRectF(0, 0, 256, 256));
    // One pixel is compared with the colour MapTiles gives these coordinates, to show that the
    // picture belongs to this tile.
    QCOMPARE(got.pixmap.toImage().pixelColor(128, 20).rgb(), MapTiles::colour(12, 2200, 1343).rgb());

    // On disk under the tile's sub-folder, as the PNG the server sent.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tileFile(wanted)), 10000);
    QCOMPARE(tileFile(wanted), m_root->path() + "/114/12.2200.1343");
    QFile f(tileFile(wanted));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // These are the first four bytes of the PNG signature.
    QCOMPARE(f.read(4).toHex(), QByteArray("89504e47"));
    QCOMPARE(m_downloader->inFlightCount(), 0);
}

void tst_OSMTileCache::sameTileTwiceIsOneRequest()
{
    m_peer->setHandler([](const HttpPeer::Request &) { return HttpPeer::Answer::held(); });
    const TileIndex t(3, 5, 2);
    QVERIFY(m_downloader->queueTile(t, false));
    // Refused while the first request is still waiting or running, since no answer has come
    // between the two calls.
    QVERIFY(!m_downloader->queueTile(t, false));
    QVERIFY(m_peer->waitForRequests(1));
    // In flight now: still refused.
    QTRY_COMPARE(m_downloader->inFlightCount(), 1);
    QVERIFY(!m_downloader->queueTile(t, false));
    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    HttpPeer::Answer a;
    a.body = MapTiles::png(3, 5, 2);
    a.contentType = "image/png";
    QVERIFY(m_peer->respond(0, a));
    QVERIFY(done.wait(10000));
    QCOMPARE(m_peer->requestCount(), 1);
    QVERIFY(!m_cache->getTileFromCache(t).isEmpty());
}

void tst_OSMTileCache::forcedTileIsAskedAgain()
{
    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    const TileIndex t(4, 1, 1);
    QVERIFY(m_downloader->queueTile(t, false));
    // The second argument set to true passes over the check for duplicates, so the same tile makes
    // two requests and ends twice.
    QVERIFY(m_downloader->queueTile(t, true));
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);
    QCOMPARE(m_peer->requestCount(), 2);
    QCOMPARE(m_peer->request(1).target, QByteArray("/4/1/1.png"));
}

void tst_OSMTileCache::ancestorCoversMissingTile_data()
{
    QTest::addColumn<TileIndex>("wanted");
    QTest::addColumn<TileIndex>("cached");
    QTest::addColumn<QRectF>("source");
    QTest::newRow("odd x, odd y") << TileIndex(5, 9, 7) << TileIndex(4, 4, 3) << QRectF(128, 128, 128, 128);
    QTest::newRow("even x, even y") << TileIndex(5, 8, 6) << TileIndex(4, 4, 3) << QRectF(0, 0, 128, 128);
    QTest::newRow("odd x, even y") << TileIndex(5, 9, 6) << TileIndex(4, 4, 3) << QRectF(128, 0, 128, 128);
    // Two levels up the ancestor covers 4 by 4 tiles, so each has 256 / 4 = 64 pixels. Tile 9, 6
    // lies in 9 / 4 = 2 and 6 / 4 = 1 with remainders 1 and 2, which gives the offset 64, 128.
    QTest::newRow("two levels up") << TileIndex(5, 9, 6) << TileIndex(3, 2, 1) << QRectF(64, 128, 64, 64);
    // At zoom 2 the world tile is split in four along each axis, so x = 3 starts at 3 * 64 = 192.
    QTest::newRow("world") << TileIndex(2, 3, 0) << TileIndex(0, 0, 0) << QRectF(192, 0, 64, 64);
}

// On a miss getTile() returns the nearest cached ancestor under the ancestor's own index and
// narrows the rectangle to the part that covers the wanted tile. The answers are held so that the
// wanted tile cannot arrive and hide this.
void tst_OSMTileCache::ancestorCoversMissingTile()
{
    QFETCH(TileIndex, wanted);
    QFETCH(TileIndex, cached);
    QFETCH(QRectF, source);
    m_peer->setHandler([](const HttpPeer::Request &) { return HttpPeer::Answer::held(); });
    m_cache->saveTile(tile(cached.zoom, cached.x, cached.y));
    QRectF r(0, 0, 256, 256);
    const TilePixmap got = m_cache->getTile(wanted, r);
    QCOMPARE(got.index, cached);
    QCOMPARE(r, source);
    // The wanted tile is asked for, its ancestors never.
    QVERIFY(m_peer->waitForRequests(1));
    QCOMPARE(m_peer->request(0).target,
             QStringLiteral("/%1/%2/%3.png").arg(wanted.zoom).arg(wanted.x).arg(wanted.y).toLatin1());
}

void tst_OSMTileCache::missingRootTileHasNoAncestor()
{
    m_peer->setHandler([](const HttpPeer::Request &) { return HttpPeer::Answer::held(); });
    QRectF r(0, 0, 256, 256);
    QVERIFY(m_cache->getTile(TileIndex(0, 0, 0), r).isEmpty());
    // Zoom 0 has no parent, so the search finds nothing and the rectangle must stay as it was
    // given.
    QCOMPARE(r, QRectF(0, 0, 256, 256));
    QVERIFY(m_peer->waitForRequests(1));
    QCOMPARE(m_peer->request(0).target, QByteArray("/0/0/0.png"));
    // Outside the pyramid: nothing asked, nothing found.
    QVERIFY(m_cache->getTile(TileIndex(3, 8, 0), r).isEmpty());
    // The request for the world tile is already in flight and no longer counted as queued, so a
    // waiting entry could only come from x = 8, one past the last tile of zoom 3.
    QCOMPARE(m_downloader->queuedCount(), 0);
}

void tst_OSMTileCache::damagedFileIsDownloadedAgain()
{
    const TileIndex t(6, 10, 20);
    QVERIFY(QDir(m_root->path()).mkpath(t.cacheDir()));
    QFile broken(tileFile(t));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The file starts with a whole PNG signature, so a look at its first bytes is not enough to
    // find the damage; the picture has to be decoded.
    broken.write("\x89PNG\r\n\x1a\n but then nothing of a picture");
    broken.close();

    QVERIFY(m_cache->getTileFromCache(t).isEmpty());
    QSignalSpy ready(m_cache.get(), &OSMTileCache::tileReady);
    QRectF r(0, 0, 256, 256);
    // The unreadable file counts as a miss, so this call asks the server for the tile.
    QVERIFY(m_cache->getTile(t, r).isEmpty());
    QVERIFY(ready.wait(10000));
    QVERIFY(!m_cache->getTileFromCache(t).isEmpty());
    const QByteArray expected = MapTiles::png(6, 10, 20);
    // The writer thread replaces the file some time after tileReady, so its size is polled until
    // it equals that of the served picture.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(tileFile(t)).size() == expected.size(), 10000);
}

void tst_OSMTileCache::failedRequestsEndAndAreAskedAgain_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("drop");
    QTest::newRow("404") << 404 << QByteArray("missing") << false;
    QTest::newRow("500") << 500 << QByteArray() << false;
    // This body is sent as image/png with status 200, so neither the status nor the content type
    // makes it a tile.
    QTest::newRow("text body") << 200 << QByteArray("<html>rate limited</html>") << false;
    QTest::newRow("empty body") << 200 << QByteArray() << false;
    // The 8 bytes of the PNG signature and 8 letters make the 16 bytes given as the length.
    QTest::newRow("png magic, no image") << 200 << QByteArray("\x89PNG\r\n\x1a\nxxxxxxxx", 16) << false;
    QTest::newRow("over the size bound") << 200 << QByteArray(5 * 1024 * 1024, 'x') << false;
    QTest::newRow("connection dropped") << 0 << QByteArray() << true;
}

// Each kind of failure must still give tileDone and free its place in flight, give no tileReady
// and leave nothing in the cache. The tile must not be barred either: the next miss asks for it
// again.
void tst_OSMTileCache::failedRequestsEndAndAreAskedAgain()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, drop);
    m_peer->setHandler([&](const HttpPeer::Request &) {
        if (drop)
            return HttpPeer::Answer::dropped();
        HttpPeer::Answer a;
        a.status = status;
        a.body = body;
        a.contentType = "image/png";
        return a;
    });
    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    QSignalSpy ready(m_cache.get(), &OSMTileCache::tileReady);
    const TileIndex t(7, 3, 4);
    QRectF r(0, 0, 256, 256);
    QVERIFY(m_cache->getTile(t, r).isEmpty());
    QVERIFY(done.wait(10000));
    QCOMPARE(ready.count(), 0);
    QCOMPARE(m_downloader->inFlightCount(), 0);
    QVERIFY(m_cache->getTileFromCache(t).isEmpty());
    // The next drawing that misses it asks again.
    m_peer->setHandler(MapTiles::handler());
    // The count is taken here and not assumed to be 1, because the network layer may repeat a
    // request whose connection was dropped.
    const int asked = m_peer->requestCount();
    QVERIFY(m_cache->getTile(t, r).isEmpty());
    QVERIFY(ready.wait(10000));
    QCOMPARE(m_peer->requestCount(), asked + 1);
}

void tst_OSMTileCache::clearQueueLetsRunningRequestsFinish()
{
    m_peer->setHandler([](const HttpPeer::Request &) { return HttpPeer::Answer::held(); });
    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    for (int x = 0; x < 3; ++x)
        QVERIFY(m_downloader->queueTile(TileIndex(2, x, 0), false));
    // All three have to be with the server before the queue is cleared, so that clearQueue() meets
    // running requests and not waiting ones.
    QVERIFY(m_peer->waitForRequests(3));
    m_downloader->clearQueue();
    for (int id : m_peer->held()) {
        int z = 0, x = 0, y = 0;
        // Held requests need not be in the order they were queued, so each path is parsed to send
        // back the picture for its own tile.
        QVERIFY(MapTiles::parse(m_peer->request(id).path(), &z, &x, &y));
        HttpPeer::Answer a;
        a.body = MapTiles::png(z, x, y);
        a.contentType = "image/png";
        QVERIFY(m_peer->respond(id, a));
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 3, 10000);
    for (int x = 0; x < 3; ++x)
        QVERIFY(!m_cache->getTileFromCache(TileIndex(2, x, 0)).isEmpty());
}

// Ten tiles are queued at once: MaxInFlight of them go out and the rest wait.
void tst_OSMTileCache::requestsInFlightAreBounded()
{
    m_peer->setHandler([](const HttpPeer::Request &) { return HttpPeer::Answer::held(); });
    for (int x = 0; x < 10; ++x)
        QVERIFY(m_downloader->queueTile(TileIndex(4, x, 0), false));
    QVERIFY(m_peer->waitForRequests(OSMDownloader::MaxInFlight));
    QTRY_COMPARE(m_downloader->inFlightCount(), OSMDownloader::MaxInFlight);
    QCOMPARE(m_downloader->queuedCount(), 10 - OSMDownloader::MaxInFlight);
    // One answer lets the next one go.
    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    HttpPeer::Answer a;
    a.status = 404;
    // A 404 frees its place just as a picture would, which lets the next waiting tile go.
    QVERIFY(m_peer->respond(m_peer->held().first(), a));
    QVERIFY(m_peer->waitForRequests(OSMDownloader::MaxInFlight + 1));
    QCOMPARE(m_downloader->queuedCount(), 10 - OSMDownloader::MaxInFlight - 1);
    m_peer->dropHeld();
}

void tst_OSMTileCache::destroyingWithRequestsRunningReportsNothing()
{
    m_peer->setHandler([](const HttpPeer::Request &) { return HttpPeer::Answer::held(); });
    for (int x = 0; x < 3; ++x)
        QVERIFY(m_downloader->queueTile(TileIndex(3, x, 1), false));
    QVERIFY(m_peer->waitForRequests(3));
    int done = 0;
    connect(m_downloader.get(), &OSMDownloader::tileDone, this, [&] { ++done; });
    m_downloader->setCache(nullptr);
    // Collects messages from here on, so that a warning raised while the running requests are torn
    // down fails the test.
    MessageCapture log;
    m_downloader.reset();
    QCOMPARE(log.warnings(), QStringList());
    QCOMPARE(done, 0);
    m_peer->dropHeld();
    // Gives signals still waiting in the event loop the chance to arrive before the count is
    // checked again.
    QCoreApplication::processEvents();
    QCOMPARE(done, 0);
}

// Saves tiles faster than the writer thread is expected to store them, then destroys the cache.
// The destructor must stop the writer without working through the queue, so it returns within a
// second and fewer than 200 files exist.
void tst_OSMTileCache::destroyingWithQueuedWritesIsPrompt()
{
    for (int x = 0; x < 200; ++x)
        m_cache->saveTile(tile(8, x, 1));
    QVERIFY(m_cache->queuedWrites() <= OSMTileCache::MaxQueuedWrites);
    QElapsedTimer clock;
    clock.start();
    // The downloader outlives the cache here, so it has to let go of it first.
    m_downloader->setCache(nullptr);
    m_cache.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    int written = 0;
    for (int x = 0; x < 200; ++x)
        written += QFileInfo::exists(tileFile(TileIndex(8, x, 1))) ? 1 : 0;
    QVERIFY2(written < 200, "queued tiles were written after the stop");
}

void tst_OSMTileCache::diskFolderIsTrimmedOldestFirst()
{
    QVERIFY(MapSettings::setDiskCacheBytes(1024 * 1024));
    // Old tiles already there: 12 files of 100 kB, the first the oldest.
    const QDateTime old = QDateTime::currentDateTime().addDays(-30);
    QStringList oldFiles;
    // Twelve files of 100,000 bytes make 1,200,000, which is 151,424 over the limit of 1,048,576.
    // Counting these files alone, removing the two oldest is enough.
    for (int i = 0; i < 12; ++i) {
        const TileIndex t(9, i, 9);
        QVERIFY(QDir(m_root->path()).mkpath(t.cacheDir()));
        QFile f(tileFile(t));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100 * 1000, char(i)));
        // The times lie one minute apart, so the first file is clearly the oldest and the last the
        // newest.
        QVERIFY(f.setFileTime(old.addSecs(i * 60), QFileDevice::FileModificationTime));
        oldFiles << tileFile(t);
    }
    // Files the cache did not write stay, however old and big.
    QStringList foreign{m_root->path() + "/notes.txt", m_root->path() + "/0/notes.txt",
                        m_root->path() + "/0/9.1.9.tmp"};
    QVERIFY(QDir(m_root->path()).mkpath("0"));
    for (const QString &name : foreign) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(600 * 1000, 'n'));
        // One day older than the oldest tile, and 1,800,000 bytes together, these would be the
        // first to go if age and size alone decided. The .tmp name differs from a tile's name only
        // by its suffix.
        QVERIFY(f.setFileTime(old.addDays(-1), QFileDevice::FileModificationTime));
    }
    const TileIndex fresh(10, 1, 1);
    // Storing a new tile is what sets off the trimming, which runs after the call returns, so both
    // effects are polled for.
    m_cache->saveTile(tile(10, 1, 1));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(tileFile(fresh)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(oldFiles.first()), 10000);
    QVERIFY(QFileInfo::exists(oldFiles.last()));
    QVERIFY(QFileInfo::exists(tileFile(fresh)));
    for (const QString &name : foreign)
        QVERIFY2(QFileInfo::exists(name), qPrintable(name));
    // Undoes the small disk limit, which would otherwise stay for later tests. It drops the user
    // agent as well, so that is set again.
    MapSettings::reload();
    QVERIFY(MapSettings::setUserAgent(QStringLiteral("TQL-tests/1.0 (tiles)")));
}

void tst_OSMTileCache::httpsTrustsOnlyKnownAuthority()
{
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    TestCertificates certificates;
    QString error;
    QVERIFY2(certificates.make(&error), qPrintable(error));
    HttpPeer secure;
    QVERIFY(secure.listen(certificates));
    secure.setHandler(MapTiles::handler());
    QVERIFY(MapSettings::setTileBase(secure.baseUrl()));

    QSignalSpy done(m_downloader.get(), &OSMDownloader::tileDone);
    QSignalSpy ready(m_cache.get(), &OSMTileCache::tileReady);
    QVERIFY(m_downloader->queueTile(TileIndex(1, 1, 1), false));
    QVERIFY(done.wait(10000));
    // The refused connection still ends in tileDone, but offers no tile, and no HTTP request
    // reaches the server.
    QCOMPARE(ready.count(), 0);
    QCOMPARE(secure.requestCount(), 0);

    // Trust is added only after the refusal has been seen, since it then holds for the whole
    // process.
    certificates.trustInThisProcess();
    // A new manager, so the refused authority is not remembered.
    m_downloader->setCache(nullptr);
    m_cache.reset();
    m_downloader = std::make_unique<OSMDownloader>();
    m_cache = std::make_unique<OSMTileCache>(m_downloader.get());
    m_cache->setCacheRoot(m_root->path());
    m_downloader->setCache(m_cache.get());
    // The first spy watched the cache destroyed above, so the new one needs its own.
    QSignalSpy ready2(m_cache.get(), &OSMTileCache::tileReady);
    QVERIFY(m_downloader->queueTile(TileIndex(1, 1, 1), false));
    QVERIFY(ready2.wait(10000));
    QCOMPARE(secure.requestCount(), 1);
    QCOMPARE(secure.request(0).target, QByteArray("/1/1/1.png"));
    // The secure peer is a local variable and goes at the return, before cleanup() runs. The
    // objects that talk to it are therefore torn down here.
    m_downloader->setCache(nullptr);
    m_cache.reset();
    m_downloader.reset();
    QVERIFY(MapSettings::setTileBase(m_peer->baseUrl()));
}

TQL_NETNS_TEST_MAIN(tst_OSMTileCache)
#include "tst_osmtilecache.moc"
