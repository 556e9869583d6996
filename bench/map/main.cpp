// The map library's busy paths, each beside a peer in the same run:
//
//   write    tiles handed to the cache until its writer thread has put them
//            all on disk, beside a plain loop writing the same PNG bytes
//            through QSaveFile into the same folder layout
//   download tiles fetched by the downloader (at most 6 at once) from a
//            loopback server, beside curl --parallel --parallel-max 6 on the
//            same URLs from the same server
//   pan      one drag step of a 1920 x 1080 view with every tile in memory
//            (the background redrawn), beside a bare QPainter drawing the
//            same tiles into a pixmap of the same size
//
// Run: tql_bench_map [--quick]  (offscreen platform unless one is chosen)

#include <common/benchstats.h>
#include <common/httppeer.h>
#include <common/maptiles.h>
#include <common/scratchhome.h>
#include <kel_map/mapsettings.h>
#include <kel_map/mapview.h>
#include <kel_map/osmdownloader.h>
#include <kel_map/osmtilecache.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>

namespace {

const char Bench[] = "map";

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QVector<OSM::TileIndex> tiles(int count)
{
    QVector<OSM::TileIndex> list;
    for (int i = 0; i < count; ++i)
        list.append(OSM::TileIndex(12, 2000 + i % 64, 1300 + i / 64));
    return list;
}

void benchWrite(int count, int rounds)
{
    const QVector<OSM::TileIndex> list = tiles(count);
    QVector<QByteArray> png;
    QVector<QPixmap> pixmaps;
    for (const OSM::TileIndex &t : list) {
        png.append(MapTiles::png(t.zoom, t.x, t.y));
        pixmaps.append(QPixmap::fromImage(MapTiles::image(t.zoom, t.x, t.y)));
    }
    QVector<double> cache, plain;
    for (int r = 0; r < rounds; ++r) {
        {
            QTemporaryDir dir;
            OSMTileCache c(nullptr);
            c.setCacheRoot(dir.path());
            QElapsedTimer clock;
            clock.start();
            // Handed in no faster than the bounded write queue takes them,
            // so every tile is written (a full queue drops the oldest).
            for (int i = 0; i < count; ++i) {
                while (c.queuedWrites() >= OSMTileCache::MaxQueuedWrites)
                    QThread::yieldCurrentThread();
                c.saveTile(OSM::TilePixmap(list.at(i), pixmaps.at(i)), png.at(i));
            }
            const QString last = dir.path() + '/' + list.last().cacheDir() + '/' + list.last().hashName();
            waitUntil([&] { return c.queuedWrites() == 0 && QFileInfo::exists(last); }, 60000);
            cache.append(clock.nsecsElapsed() / 1e6);
            int written = 0;
            for (const OSM::TileIndex &t : list)
                written += QFileInfo::exists(dir.path() + '/' + t.cacheDir() + '/' + t.hashName()) ? 1 : 0;
            if (written != count)
                fprintf(stderr, "[bench map] only %d of %d tiles written\n", written, count);
        }
        {
            QTemporaryDir dir;
            QElapsedTimer clock;
            clock.start();
            QDir root(dir.path());
            for (int i = 0; i < count; ++i) {
                // Folders made as the writer makes them: when missing.
                if (!root.exists(list.at(i).cacheDir()))
                    root.mkdir(list.at(i).cacheDir());
                QSaveFile f(dir.path() + '/' + list.at(i).cacheDir() + '/' + list.at(i).hashName());
                f.open(QIODevice::WriteOnly);
                f.write(png.at(i));
                f.commit();
            }
            plain.append(clock.nsecsElapsed() / 1e6);
        }
    }
    const BenchStats a = benchStats(cache), b = benchStats(plain);
    const QString n = QStringLiteral("%1 tiles").arg(count);
    benchResult(Bench, "write: tile cache writer", a, "ms", n);
    benchResult(Bench, "write: plain QSaveFile loop", b, "ms", n);
    benchValue(Bench, "write: ratio cache / plain", a.median / b.median, "x");
}

void benchDownload(int count, int rounds)
{
    HttpPeer peer;
    if (!peer.listen()) {
        fprintf(stderr, "[bench map] no loopback server\n");
        return;
    }
    peer.setHandler(MapTiles::handler());
    MapSettings::setTileBase(peer.baseUrl());
    const QVector<OSM::TileIndex> list = tiles(count);
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    QVector<double> ours, theirs;
    for (int r = 0; r < rounds; ++r) {
        {
            QTemporaryDir dir;
            OSMDownloader d;
            OSMTileCache c(&d);
            c.setCacheRoot(dir.path());
            d.setCache(&c);
            int done = 0;
            QObject::connect(&d, &OSMDownloader::tileDone, [&] { ++done; });
            QElapsedTimer clock;
            clock.start();
            for (const OSM::TileIndex &t : list)
                d.queueTile(t, false);
            waitUntil([&] { return done == count; }, 120000);
            ours.append(clock.nsecsElapsed() / 1e6);
            d.setCache(nullptr);
        }
        if (!curl.isEmpty()) {
            // curl prints nothing; the tiles go to /dev/null. The event
            // loop must turn for the server, so curl runs beside it.
            QStringList args{QStringLiteral("-s"), QStringLiteral("--parallel"),
                             QStringLiteral("--parallel-max"), QStringLiteral("6")};
            for (const OSM::TileIndex &t : list)
                args << QStringLiteral("%1/%2/%3/%4.png").arg(peer.baseUrl()).arg(t.zoom).arg(t.x).arg(t.y)
                     << QStringLiteral("-o") << QStringLiteral("/dev/null");
            QProcess p;
            QElapsedTimer clock;
            clock.start();
            p.start(curl, args);
            waitUntil([&] { return p.state() == QProcess::NotRunning; }, 120000);
            theirs.append(clock.nsecsElapsed() / 1e6);
        }
    }
    const QString n = QStringLiteral("%1 tiles, loopback").arg(count);
    const BenchStats a = benchStats(ours);
    benchResult(Bench, "download: downloader", a, "ms", n);
    if (!theirs.isEmpty()) {
        const BenchStats b = benchStats(theirs);
        benchResult(Bench, "download: curl --parallel-max 6", b, "ms", n);
        benchValue(Bench, "download: ratio downloader / curl", a.median / b.median, "x");
    }
}

void benchPan(int steps)
{
    // Every tile of the view at hand first, from the loopback server.
    HttpPeer peer;
    peer.listen();
    peer.setHandler(MapTiles::handler());
    MapSettings::setTileBase(peer.baseUrl());
    QTemporaryDir dir;
    MapView view;
    view.setCachePath(dir.path());
    view.resize(1920, 1080);
    view.show();
    view.setCenter(QPointF(48.137, 11.575));
    view.zoomTo(12.4);
    const QVector<OSM::TileIndex> visible = view.collectTiles(view.tileLevel(), 10000);
    waitUntil(
        [&] {
            for (const OSM::TileIndex &t : visible)
                if (!view.tileCache()->hasTile(t))
                    return false;
            return true;
        },
        60000);
    QVector<QPixmap> pixmaps;
    for (const OSM::TileIndex &t : visible)
        pixmaps.append(view.tileCache()->getTileFromCache(t).pixmap);

    QVector<double> ours, bare;
    const QPoint from(900, 500);
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &press);
    QMouseEvent start(QEvent::MouseMove, from + QPoint(20, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &start);
    QPixmap target(1920, 1080);
    // The tiles at the size and in the grid the view draws them.
    const double side = 1920.0 / (view.viewRect().width() * (1 << view.tileLevel()));
    const int firstX = visible.first().x, firstY = visible.first().y;
    for (int i = 0; i < steps; ++i) {
        const int dx = (i % 2) ? 3 : -3;
        QMouseEvent move(QEvent::MouseMove, from + QPoint(20 + dx, 0), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QElapsedTimer clock;
        clock.start();
        QApplication::sendEvent(&view, &move);
        ours.append(clock.nsecsElapsed() / 1e3);

        clock.restart();
        target.fill(Qt::gray);
        QPainter p(&target);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int k = 0; k < pixmaps.size(); ++k)
            p.drawPixmap(
                QRectF((visible.at(k).x - firstX) * side - dx, (visible.at(k).y - firstY) * side, side, side),
                pixmaps.at(k), QRectF(0, 0, 256, 256));
        p.end();
        bare.append(clock.nsecsElapsed() / 1e3);
    }
    const QString n = QStringLiteral("1920x1080, %1 tiles").arg(visible.size());
    const BenchStats a = benchStats(ours), b = benchStats(bare);
    benchResult(Bench, "pan: map view step", a, "us", n);
    benchResult(Bench, "pan: bare painter", b, "us", n);
    benchValue(Bench, "pan: ratio view / bare", a.median / b.median, "x");
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ScratchHome home;
    home.apply();
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type >= QtWarningMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    fprintf(stderr, "[bench map] %s\n", qPrintable(benchMachine()));
    benchWrite(quick ? 100 : 1000, quick ? 2 : 5);
    benchDownload(quick ? 60 : 600, quick ? 2 : 5);
    benchPan(quick ? 50 : 400);
    return 0;
}
