#pragma once
// Items of block schemes: a block (a device) with pins in order, and buses
// that join pins. Each item is a graphics item and a PropertyStorage; a
// pin's "device" property names the device full path behind it.
//
// This is the small core the object model needs; the scheme view with its
// editing, drawing and model bytes builds on it.

#include "propertystorage.h"
#include <kel/kel_export.h>

#include <QGraphicsObject>
#include <QList>
#include <QPointer>
#include <QSizeF>

class BlockItem;

class KEL_EXPORT BlockItemPin : public QGraphicsObject, public PropertyStorage
{
    Q_OBJECT

public:
    // A pin of a block is a child item of it; the block owns it.
    explicit BlockItemPin(const QString &text = QString(), int busType = 0,
                          Qt::Alignment alignment = Qt::AlignLeft, BlockItem *block = nullptr);
    ~BlockItemPin() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    int busType() const { return m_busType; }
    void setBusType(int busType) { m_busType = busType; }
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment; }
    BlockItem *block() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QString m_text;
    int m_busType = 0;
    Qt::Alignment m_alignment;
};

class KEL_EXPORT BlockItem : public QGraphicsObject, public PropertyStorage
{
    Q_OBJECT

public:
    explicit BlockItem(QGraphicsItem *parent = nullptr);
    ~BlockItem() override;

    // The block's pins in block order.
    QList<BlockItemPin *> pins() const { return m_pins; }
    BlockItemPin *addPin(Qt::Alignment side, int busType, const QString &text);
    // Takes an existing pin (e.g. of another block) into this block.
    void addPin(BlockItemPin *pin);
    // The first pin with this text, or null.
    BlockItemPin *pinByText(const QString &text) const;
    // Removes and deletes the pin.
    void removePin(BlockItemPin *pin);
    void clearPins();

    QSizeF size() const { return m_size; }
    void setSize(const QSizeF &size);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    friend class BlockItemPin;
    QList<BlockItemPin *> m_pins;
    QSizeF m_size{80, 60};
};

class KEL_EXPORT BlockBusItem : public QGraphicsObject, public PropertyStorage
{
    Q_OBJECT

public:
    explicit BlockBusItem(QGraphicsItem *parent = nullptr);

    // Pins the bus joins, in the order they were attached. Pins deleted
    // meanwhile drop out.
    QList<BlockItemPin *> connectedPins() const;
    QList<BlockItem *> connectedBlocks() const;
    void connectPin(BlockItemPin *pin);
    void disconnectPin(BlockItemPin *pin);

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    QList<QPointer<BlockItemPin>> m_pins;
};
