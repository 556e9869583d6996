// Block models (BlockItem::loadModel): device type records in databases and
// exchange files, Ethernet views in bus properties, plug-in resources. A
// model that loads saves to bytes that load again to the same bytes, and
// the block with its pins and decorations can be painted.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <kel/blockitem.h>

#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    QGraphicsScene scene;
    auto *block = new BlockItem;
    scene.addItem(block);
    if (block->loadModel(input)) {
        const QByteArray saved = block->saveModel();
        BlockItem again;
        if (!again.loadModel(saved) || again.saveModel() != saved)
            abort();
        BlockItem *copy = block->copy();
        if (copy->saveModel() != saved)
            abort();
        delete copy;
    }
    block->arrangePins();
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 48, 32), block->sceneBoundingRect() | block->childrenBoundingRect());
    return 0;
}
