// The block view on a big scheme, beside a bare QGraphicsScene.
//
//   tql_bench_blockview [--blocks N] [--buses M] [--runs R] [--quick]
//
// The scheme: N blocks (default 2,000) of 8 pins (two on each side) and 2
// aligned texts each, in rows; M buses (default 4,000), each from a right
// pin of a block to a left pin of the next one, along three straight
// segments. Per run, in a new view:
//   load       the blocks' model and state bytes and the buses' bytes into
//              new items added to the view (BlockItem::loadModel, load,
//              BlockBusItem::load, BlockView::addItem);
//   reconnect  BlockView::reconnectAll (every bus end finds its pin through
//              the scene's index; the first query builds the index);
//   repaint    the whole scene rendered into a 1920 x 1080 image.
// The peer: as many plain items in a bare QGraphicsScene (a rectangle per
// block and per pin, a simple text per block text and per pin label, a
// path per bus) built from a QDataStream of the same geometry, and
// rendered the same way. It has no pins to connect; its first look-up,
// which builds the scene's index as the view's reconnectAll does, is timed
// on its own. Figures: median and p99 of the runs, and the ratios of the
// medians.

#include <common/benchstats.h>
#include <kel/alignedtextitem.h>
#include <kel/blockview.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

const QString Bench = QStringLiteral("blockview");

struct Scheme
{
    QByteArray items;     // the toolkit's bytes: models, states, buses
    QByteArray geometry;  // the same drawing as plain shapes, for the peer
    int blocks = 0;
    int buses = 0;
};

// Builds the scheme with the toolkit and writes both forms.
Scheme makeScheme(int blockCount, int busCount)
{
    Scheme scheme;
    scheme.blocks = blockCount;
    scheme.buses = busCount;
    const int columns = int(std::ceil(std::sqrt(double(blockCount))));
    BlockView view;
    QList<BlockItem *> blocks;
    for (int i = 0; i < blockCount; ++i) {
        auto *block = new BlockItem;
        block->setSize(QSizeF(120, 100));
        block->setColor(QColor(0xa0, 0xc8, 0xf0));
        const Qt::Alignment sides[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignTop, Qt::AlignBottom};
        int n = 0;
        for (Qt::Alignment side : sides)
            for (int k = 0; k < 2; ++k, ++n)
                block->addPin(side, 1, QStringLiteral("p%1").arg(n), false);
        block->arrangePins();
        block->addProperty(QStringLiteral("name"), QStringLiteral("device_%1").arg(i));
        auto *title =
            new AlignedTextItem(QStringLiteral("Device %1").arg(i), Qt::AlignHCenter | Qt::AlignTop);
        title->setPos(60, 30);
        auto *note = new AlignedTextItem(QStringLiteral("address %1").arg(i % 247 + 1),
                                         Qt::AlignHCenter | Qt::AlignTop);
        note->setPos(60, 55);
        block->addDecor(title);
        block->addDecor(note);
        block->setPos((i % columns) * 220, (i / columns) * 200);
        view.addItem(block);
        blocks.append(block);
    }
    QList<BlockBusItem *> buses;
    for (int k = 0; k < busCount && blockCount > 1; ++k) {
        BlockItem *from = blocks.at((k / 2) % blockCount);
        BlockItem *to = blocks.at((k / 2 + 1) % blockCount);
        buses.append(
            view.connectPins(from->pinByText(k % 2 ? "p3" : "p2"), to->pinByText(k % 2 ? "p1" : "p0")));
    }

    QDataStream items(&scheme.items, QIODevice::WriteOnly);
    items.setVersion(12);
    items << qint32(blocks.size());
    for (BlockItem *block : qAsConst(blocks))
        items << block->saveModel() << block->save();
    items << qint32(buses.size());
    for (BlockBusItem *bus : qAsConst(buses))
        items << bus->save();

    QDataStream geometry(&scheme.geometry, QIODevice::WriteOnly);
    geometry.setVersion(12);
    geometry << qint32(blocks.size());
    for (BlockItem *block : qAsConst(blocks)) {
        geometry << block->sceneBoundingRect() << block->color() << qint32(block->pins().size());
        for (BlockItemPin *pin : block->pins())
            geometry << pin->scenePos() << pin->text();
        geometry << qint32(block->decors().size());
        for (QGraphicsItem *decor : block->decors())
            geometry << decor->scenePos() << static_cast<AlignedTextItem *>(decor)->text();
    }
    geometry << qint32(buses.size());
    for (BlockBusItem *bus : qAsConst(buses))
        geometry << QPolygonF(bus->nodes()) << bus->color();
    return scheme;
}

// The whole scheme scaled into the image; the scheme's rectangle is known
// beforehand (the same for both sides).
void render(QGraphicsScene *scene, const QRectF &source, QImage &image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    scene->render(&painter, QRectF(image.rect()), source);
}

double elapsedMs(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

struct Times
{
    QVector<double> load, index, reconnect, repaint;
};

// One run of the block view; false when the loaded scheme is not whole.
bool runView(const Scheme &scheme, Times &times)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    auto view = std::make_unique<BlockView>();
    QElapsedTimer clock;
    clock.start();
    QDataStream in(scheme.items);
    in.setVersion(12);
    qint32 count = 0;
    in >> count;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray model, state;
        in >> model >> state;
        auto *block = new BlockItem;
        if (!block->loadModel(model) || !block->load(state))
            return false;
        view->addItem(block);
    }
    in >> count;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray bytes;
        in >> bytes;
        auto *bus = new BlockBusItem;
        if (!bus->load(bytes))
            return false;
        view->addItem(bus);
    }
    times.load << elapsedMs(clock);

    clock.restart();
    view->reconnectAll();
    times.reconnect << elapsedMs(clock);
    for (BlockBusItem *bus : view->buses())
        if (bus->connectedPins().size() != 2)
            return false;

    const QRectF source = view->scene()->itemsBoundingRect();
    clock.restart();
    render(view->scene(), source, image);
    times.repaint << elapsedMs(clock);
    return view->blocks().size() == scheme.blocks && view->buses().size() == scheme.buses;
}

void runPeer(const Scheme &scheme, Times &times)
{
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    auto scene = std::make_unique<QGraphicsScene>();
    QFont pinFont;
    pinFont.setPixelSize(10);
    QElapsedTimer clock;
    clock.start();
    QDataStream in(scheme.geometry);
    in.setVersion(12);
    qint32 blocks = 0;
    in >> blocks;
    for (qint32 i = 0; i < blocks; ++i) {
        QRectF body;
        QColor color;
        qint32 pins = 0;
        in >> body >> color >> pins;
        auto *rect = new QGraphicsRectItem(body);
        rect->setBrush(color);
        scene->addItem(rect);
        for (qint32 p = 0; p < pins; ++p) {
            QPointF tip;
            QString text;
            in >> tip >> text;
            auto *pin = new QGraphicsRectItem(QRectF(tip - QPointF(2, 2), QSizeF(4, 4)), rect);
            pin->setBrush(Qt::darkGray);
            auto *label = new QGraphicsSimpleTextItem(text, rect);
            label->setFont(pinFont);
            label->setPos(tip);
        }
        qint32 texts = 0;
        in >> texts;
        for (qint32 t = 0; t < texts; ++t) {
            QPointF pos;
            QString text;
            in >> pos >> text;
            auto *item = new QGraphicsSimpleTextItem(text, rect);
            item->setPos(pos);
        }
    }
    qint32 buses = 0;
    in >> buses;
    for (qint32 i = 0; i < buses; ++i) {
        QPolygonF nodes;
        QColor color;
        in >> nodes >> color;
        QPainterPath path;
        path.addPolygon(nodes);
        auto *item = new QGraphicsPathItem(path);
        item->setPen(QPen(color, 2));
        scene->addItem(item);
    }
    times.load << elapsedMs(clock);
    // The scene's index is built at its first look-up: here, so that the
    // repaint compares drawing with drawing (the view built its index in
    // reconnectAll).
    clock.restart();
    scene->items(QPointF(0, 0));
    times.index << elapsedMs(clock);
    const QRectF source = scene->itemsBoundingRect();
    clock.restart();
    render(scene.get(), source, image);
    times.repaint << elapsedMs(clock);
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int blockCount = 2000, busCount = 4000, runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick")) {
            blockCount = 200;
            busCount = 400;
            runs = 3;
        } else if (args.at(i) == QLatin1String("--blocks") && i + 1 < args.size()) {
            blockCount = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--buses") && i + 1 < args.size()) {
            busCount = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size()) {
            runs = qMax(1, args.at(++i).toInt());
        } else {
            fprintf(stderr, "usage: tql_bench_blockview [--blocks N] [--buses M] [--runs R] [--quick]\n");
            return 2;
        }
    }
    fprintf(stderr, "[bench] %s\n", qPrintable(benchMachine()));
    const Scheme scheme = makeScheme(blockCount, busCount);
    fprintf(stderr, "[bench] %d blocks, %d buses: %d bytes of items, %d bytes of plain geometry\n",
            scheme.blocks, scheme.buses, int(scheme.items.size()), int(scheme.geometry.size()));
    Times view, peer;
    for (int r = 0; r < runs; ++r) {
        if (!runView(scheme, view)) {
            fprintf(stderr, "[bench] the loaded scheme is not whole\n");
            return 1;
        }
        runPeer(scheme, peer);
    }
    const QString size = QStringLiteral("%1 blocks, %2 buses").arg(scheme.blocks).arg(scheme.buses);
    const BenchStats load = benchStats(view.load), peerLoad = benchStats(peer.load);
    const BenchStats repaint = benchStats(view.repaint), peerRepaint = benchStats(peer.repaint);
    benchResult(Bench, QStringLiteral("block view: load from bytes, ") + size, load, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("bare scene: load from a data stream"), peerLoad, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("block view: reconnectAll"), benchStats(view.reconnect),
                QStringLiteral("ms"), QStringLiteral("builds the scene's index first"));
    benchResult(Bench, QStringLiteral("bare scene: first look-up (builds the index)"), benchStats(peer.index),
                QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("block view: full repaint 1920x1080"), repaint, QStringLiteral("ms"));
    benchResult(Bench, QStringLiteral("bare scene: full repaint 1920x1080"), peerRepaint,
                QStringLiteral("ms"));
    benchValue(Bench, QStringLiteral("load: block view / bare scene"), load.median / peerLoad.median,
               QStringLiteral("x"));
    benchValue(Bench, QStringLiteral("repaint: block view / bare scene"), repaint.median / peerRepaint.median,
               QStringLiteral("x"));
    return 0;
}
