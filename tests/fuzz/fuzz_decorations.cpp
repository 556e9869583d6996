// Decorations in their Qt data stream form (DecorStream): scheme files and
// block models carry lists of them. Whatever reads writes back to bytes
// that read to the same items, and the items can be painted.
#define TQL_FUZZ_WIDGETS
#include "fuzzcommon.h"
#include <kel/decorstream.h>

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = TqlFuzz::bytes(data, size);
    QDataStream in(input);
    in.setVersion(12);
    QList<QGraphicsItem *> items;
    DecorStream::readList(in, items);

    QByteArray written;
    {
        QDataStream out(&written, QIODevice::WriteOnly);
        out.setVersion(12);
        DecorStream::writeList(out, items);
    }
    QDataStream back(written);
    back.setVersion(12);
    QList<QGraphicsItem *> again;
    if (!DecorStream::readList(back, again) || again.size() != items.size())
        abort();
    QByteArray rewritten;
    {
        QDataStream out(&rewritten, QIODevice::WriteOnly);
        out.setVersion(12);
        DecorStream::writeList(out, again);
    }
    if (rewritten != written)
        abort();
    qDeleteAll(again);

    QGraphicsScene scene;
    for (QGraphicsItem *item : items)
        scene.addItem(item);
    QImage image(48, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    scene.render(&painter, QRectF(0, 0, 48, 32), scene.itemsBoundingRect());
    return 0;
}
