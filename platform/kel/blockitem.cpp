#include "blockitem.h"

#include <QPainter>

namespace {

constexpr qreal kPinSize = 8;

}  // namespace

// ---- Pin -------------------------------------------------------------------

BlockItemPin::BlockItemPin(const QString &text, int busType, Qt::Alignment alignment, BlockItem *block)
    : QGraphicsObject(block)
    , m_text(text)
    , m_busType(busType)
    , m_alignment(alignment)
{
    if (block)
        block->m_pins.append(this);
}

BlockItemPin::~BlockItemPin()
{
    // A pin deleted on its own leaves its block's list.
    if (BlockItem *owner = block())
        owner->m_pins.removeAll(this);
}

void BlockItemPin::setText(const QString &text)
{
    m_text = text;
    update();
}

BlockItem *BlockItemPin::block() const
{
    return qobject_cast<BlockItem *>(parentObject());
}

QRectF BlockItemPin::boundingRect() const
{
    return QRectF(-kPinSize / 2, -kPinSize / 2, kPinSize, kPinSize);
}

void BlockItemPin::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->drawRect(boundingRect());
}

// ---- Block -----------------------------------------------------------------

BlockItem::BlockItem(QGraphicsItem *parent)
    : QGraphicsObject(parent)
{}

BlockItem::~BlockItem()
{
    // The pins are child items and go with the block.
    m_pins.clear();
}

BlockItemPin *BlockItem::addPin(Qt::Alignment side, int busType, const QString &text)
{
    return new BlockItemPin(text, busType, side, this);
}

void BlockItem::addPin(BlockItemPin *pin)
{
    if (!pin || m_pins.contains(pin))
        return;
    if (BlockItem *owner = pin->block())
        owner->m_pins.removeAll(pin);
    pin->setParentItem(this);
    m_pins.append(pin);
}

BlockItemPin *BlockItem::pinByText(const QString &text) const
{
    for (BlockItemPin *pin : m_pins)
        if (pin->text() == text)
            return pin;
    return nullptr;
}

void BlockItem::removePin(BlockItemPin *pin)
{
    if (m_pins.contains(pin))
        delete pin;
}

void BlockItem::clearPins()
{
    const QList<BlockItemPin *> pins = m_pins;
    qDeleteAll(pins);
}

void BlockItem::setSize(const QSizeF &size)
{
    prepareGeometryChange();
    m_size = size;
}

QRectF BlockItem::boundingRect() const
{
    return QRectF(QPointF(0, 0), m_size);
}

void BlockItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    painter->drawRect(boundingRect());
}

// ---- Bus -------------------------------------------------------------------

BlockBusItem::BlockBusItem(QGraphicsItem *parent)
    : QGraphicsObject(parent)
{}

QList<BlockItemPin *> BlockBusItem::connectedPins() const
{
    QList<BlockItemPin *> pins;
    for (const QPointer<BlockItemPin> &pin : m_pins)
        if (pin)
            pins.append(pin);
    return pins;
}

QList<BlockItem *> BlockBusItem::connectedBlocks() const
{
    QList<BlockItem *> blocks;
    for (BlockItemPin *pin : connectedPins())
        if (BlockItem *block = pin->block())
            if (!blocks.contains(block))
                blocks.append(block);
    return blocks;
}

void BlockBusItem::connectPin(BlockItemPin *pin)
{
    if (pin && !connectedPins().contains(pin))
        m_pins.append(pin);
}

void BlockBusItem::disconnectPin(BlockItemPin *pin)
{
    m_pins.removeAll(pin);
}

QRectF BlockBusItem::boundingRect() const
{
    QRectF rect;
    for (BlockItemPin *pin : connectedPins())
        rect |= mapFromItem(pin, pin->boundingRect()).boundingRect();
    return rect;
}

void BlockBusItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const QList<BlockItemPin *> pins = connectedPins();
    for (int i = 1; i < pins.size(); ++i)
        painter->drawLine(mapFromItem(pins.at(i - 1), QPointF()), mapFromItem(pins.at(i), QPointF()));
}
