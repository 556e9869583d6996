#pragma once
// Small block schemes built with the block view toolkit's own calls, for
// its tests, fuzz seeds and benchmark: a block with pins on all four sides,
// two decorations and properties, buses with a branch and a look.
// Header only: users link the kel library themselves.

#include <kel/alignedtextitem.h>
#include <kel/blockitem.h>
#include <kel/keltypes.h>

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStringList>

namespace BlockFixture {

// The pin texts of a device type's drawn model, in order; empty when the
// model does not load.
inline QStringList drawnPins(const QByteArray &model)
{
    BlockItem drawing;
    QStringList pins;
    if (!drawing.loadModel(model))
        return pins;
    for (const BlockItemPin *pin : drawing.pins())
        pins.append(pin->text());
    return pins;
}

// A small picture with a few colours.
inline QImage picture(int size = 12)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.fillRect(0, 0, size / 2, size / 2, QColor(0xd0, 0x20, 0x20));
    painter.fillRect(size / 2, size / 2, size - size / 2, size - size / 2, QColor(0x20, 0x60, 0xd0));
    return image;
}

// Decoration kinds by name: "text" (aligned), "simple", "rect", "ellipse",
// "line", "picture".
inline QGraphicsItem *decoration(const QString &kind, int n = 0)
{
    QGraphicsItem *item = nullptr;
    if (kind == QLatin1String("text")) {
        auto *text = new AlignedTextItem(QStringLiteral("%name (%id) ") + QString::number(n),
                                         Qt::AlignHCenter | Qt::AlignTop);
        QFont font;
        font.setPixelSize(11);
        text->setFont(font);
        text->setColor(QColor(0x20, 0x20, 0x80));
        item = text;
    } else if (kind == QLatin1String("simple")) {
        auto *text = new QGraphicsSimpleTextItem(QStringLiteral("label %1").arg(n));
        text->setBrush(Qt::darkGreen);
        item = text;
    } else if (kind == QLatin1String("rect")) {
        auto *rect = new QGraphicsRectItem(0, 0, 30, 12);
        rect->setPen(QPen(Qt::darkRed, 1.5, Qt::DashLine));
        rect->setBrush(QColor(0xff, 0xf0, 0xc0));
        item = rect;
    } else if (kind == QLatin1String("ellipse")) {
        auto *ellipse = new QGraphicsEllipseItem(0, 0, 14, 14);
        ellipse->setPen(QPen(Qt::black, 1));
        ellipse->setBrush(QBrush(Qt::yellow, Qt::Dense4Pattern));
        ellipse->setSpanAngle(270 * 16);
        item = ellipse;
    } else if (kind == QLatin1String("line")) {
        auto *line = new QGraphicsLineItem(0, 0, 40, 8);
        line->setPen(QPen(Qt::blue, 2));
        item = line;
    } else if (kind == QLatin1String("picture")) {
        auto *pixmap = new QGraphicsPixmapItem(QPixmap::fromImage(picture()));
        pixmap->setOffset(2, 3);
        pixmap->setTransformationMode(Qt::SmoothTransformation);
        item = pixmap;
    }
    if (item) {
        item->setPos(10 + 5 * n, 20 + 7 * n);
        item->setZValue(2 + n);
        item->setData(1003, QStringLiteral("template %1").arg(n));
        item->setData(1010, true);
    }
    return item;
}

// A block with two pins on each side (bus types 1 to 4), properties on the
// block and on pins, and two decorations of the given kinds.
inline BlockItem *block(const QString &name = QStringLiteral("pump"),
                        const QString &decor1 = QStringLiteral("text"),
                        const QString &decor2 = QStringLiteral("rect"))
{
    auto *b = new BlockItem;
    b->setSize(QSizeF(120, 100));
    b->setColor(QColor(0xa0, 0xc8, 0xf0));
    b->setPinsMargin(20);
    const Qt::Alignment sides[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignTop, Qt::AlignBottom};
    int n = 0;
    for (Qt::Alignment side : sides) {
        for (int i = 0; i < 2; ++i, ++n) {
            BlockItemPin *pin = b->addPin(side, 1 + n / 2, QStringLiteral("p%1").arg(n), false);
            pin->addProperty(QStringLiteral("device"), QStringLiteral("ser:///dev/ttyS%1").arg(n));
            if (n == 3)
                pin->addProperty(QStringLiteral("__plugin__"), QStringLiteral("HexLang"), QString(), 6);
        }
    }
    b->arrangePins();
    b->addProperty(QStringLiteral("name"), name, QStringLiteral("object name"));
    b->addProperty(QStringLiteral("id"), 17, QString(), 1);
    b->addProperty(QStringLiteral("mode"), QVariant::fromValue(KEL::Enum({"off", "auto"}, 1)));
    b->addDecor(decoration(decor1, 0));
    b->addDecor(decoration(decor2, 1));
    b->setPos(40, 60);
    b->setZValue(3);
    return b;
}

// A bus of bus type 2: a chain of three segments with a branch, a name,
// a look with both pictures, and properties.
inline BlockBusItem *bus()
{
    auto *bus = new BlockBusItem;
    bus->setGeometry({QPointF(0, 0), QPointF(50, 0), QPointF(50, 40), QPointF(100, 40), QPointF(50, 80)},
                     {{0, 1}, {1, 2}, {2, 3}, {2, 4}});
    bus->setBusType(2);
    bus->setMaxEndpoints(3);
    bus->setName(QStringLiteral("RS-485"));
    bus->setWidth(2.5);
    bus->setColor(QColor(0x20, 0x90, 0x40));
    bus->setBusImage(picture(10));
    bus->setEndpointImage(picture(6));
    bus->setBusImageScale(0.5);
    bus->setEndpointImageScale(2);
    bus->addProperty(QStringLiteral("length"), 12.5, QStringLiteral("metres"));
    bus->setZValue(-1);
    return bus;
}

}  // namespace BlockFixture
