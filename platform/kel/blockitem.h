#pragma once
// Items of block schemes: a block (a device) with pins in order and
// decorations, and buses (blockbusitem.h) that join pins. Each item is a
// graphics object and a PropertyStorage; a pin's "device" property names
// the device full path behind it.
//
// Threads and ownership: GUI thread only. A block owns its pins and its
// decorations (child items, deleted with it). A bus keeps weak references
// to the pins its ends lie on and a pin to the buses attached to it, so
// either side may be deleted first; the scheme view (blockview.h) owns the
// items of its scene.
//
// Byte forms (docs/platform.md), version-2 ChunkStream records whose ids
// later versions only add to:
// - the model (saveModel/loadModel): outline, colour, pins margin, pins
//   with text, side, bus type and properties, decorations;
// - the own state (save/load): position, Z value, properties, and the
//   properties of the pins by pin text.
// The readers take the bytes as outside input: every count and length is
// checked against the bytes that remain, and damage is reported by the
// result with the item left as it was (an unknown decoration kind ends
// the decoration list and is reported, the rest is kept).

#include "propertystorage.h"
#include <kel/kel_export.h>

#include <QColor>
#include <QGraphicsObject>
#include <QList>
#include <QPointer>
#include <QSizeF>
#include <QVariantMap>

class BlockBusItem;
class BlockItem;
class QGraphicsSimpleTextItem;

class KEL_EXPORT BlockItemBase : public QGraphicsObject, public PropertyStorage
{
    Q_OBJECT

public:
    // What the scheme view reports through BlockView::schemeAction.
    enum Action {
        BlockAdd = 1,
        BlockMove = 2,
        BlockRemove = 3,
        BlockCopy = 4,
        BusAdd = 5,
        BusRemove = 6,
        BusPointAdd = 7,
        BusPointMove = 8,
        BusPointRemove = 9,
        BusSegmentAdd = 10,
        BusSegmentMove = 11,
        BusSegmentRemove = 12,
        ItemsPaste = 13,
    };
    Q_ENUM(Action)

    // Item data keys of the toolkit (QGraphicsItem::data).
    enum DataKey {
        // DecorMark on a decoration of the scheme; decors() lists these.
        DataDecor = 1001,
        // The text of a text decoration as typed in the drawing tool: a
        // template that the designer fills from properties, while the item
        // shows the filled text.
        DataDecorTemplate = 1003,
        // false: the decoration belongs to a block (BlockItem::addDecor);
        // the view never removes, copies or selects it on its own. Absent
        // counts as true.
        DataDecorFree = 1004,
        // true: the drawing tool edits the decoration (text, look, size, Z
        // order) even as a child of a block; otherwise it edits only the
        // scheme's own decorations.
        DataDecorEditable = 1010,
    };
    enum { DecorMark = 4 };

    // Item data that travels with an item through copy(), the clipboard
    // and the decoration form: keys 1000 to 1015 (the toolkit's and the
    // designer's decoration keys) and 2000 to 2015 (the designer's block
    // keys), as a map from the key in decimal to the value.
    static QVariantMap carriedData(const QGraphicsItem *item);
    static void setCarriedData(QGraphicsItem *item, const QVariantMap &data);
    static bool isCarriedKey(int key);

    explicit BlockItemBase(QGraphicsItem *parent = nullptr);
};

// A pin sits on one side of its block: its position (in block coordinates)
// is the outer end of its stub, where bus ends attach.
class KEL_EXPORT BlockItemPin : public BlockItemBase
{
    Q_OBJECT

public:
    enum { Type = UserType + 2 };
    // Length of the stub between the block's edge and the attachment point.
    static constexpr qreal StubLength = 10;

    // A pin of a block is a child item of it; the block owns it.
    explicit BlockItemPin(const QString &text = QString(), int busType = 0,
                          Qt::Alignment alignment = Qt::AlignLeft, BlockItem *block = nullptr);
    ~BlockItemPin() override;
    int type() const override { return Type; }

    QString text() const { return m_text; }
    void setText(const QString &text);
    int busType() const { return m_busType; }
    void setBusType(int busType) { m_busType = busType; }
    // The side: Qt::AlignLeft, AlignRight, AlignTop or AlignBottom (1, 2,
    // 32, 64); any other value is laid out as the left side.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);
    static Qt::Alignment side(Qt::Alignment alignment);
    BlockItem *block() const;
    // Buses attached to the pin, in the order they were attached.
    QList<BlockBusItem *> buses() const;

    QRectF boundingRect() const override;
    // A small square around the attachment point: what a bus end finds.
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

private:
    friend class BlockBusItem;
    friend class BlockItem;
    void attachBus(BlockBusItem *bus);
    void detachBus(BlockBusItem *bus);
    void updateLabel();

    QString m_text;
    int m_busType = 0;
    Qt::Alignment m_alignment;
    QRectF m_labelRect;
    QList<QPointer<BlockBusItem>> m_buses;
};

class KEL_EXPORT BlockItem : public BlockItemBase
{
    Q_OBJECT

public:
    enum { Type = UserType + 1 };
    static constexpr int MinPinsMargin = 2;
    static constexpr int MaxPinsMargin = 255;

    explicit BlockItem(QGraphicsItem *parent = nullptr);
    ~BlockItem() override;
    int type() const override { return Type; }

    // A new block (no parent, not in a scene) with this block's model,
    // state, carried item data and flags.
    virtual BlockItem *copy() const;

    // Own state, applied on a block that has its model already.
    QByteArray save() const;
    bool load(const QByteArray &bytes);
    // Outline, colour, pins margin, pins, decorations; loading replaces
    // pins and decorations and lays the pins out.
    QByteArray saveModel() const;
    bool loadModel(const QByteArray &bytes);

    // The block's pins in block order.
    QList<BlockItemPin *> pins() const { return m_pins; }
    // The first pin with this text, or null.
    BlockItemPin *pinByText(const QString &text) const;
    // The first pin (in block order) that the bus is attached to, or null.
    BlockItemPin *pinAtBus(const BlockBusItem *bus) const;
    // A new pin at the end of the list; update lays the pins out again.
    BlockItemPin *addPin(Qt::Alignment side, int busType, const QString &text, bool update = true);
    // Takes an existing pin (e.g. of another block) into this block.
    void addPin(BlockItemPin *pin, bool update = true);
    // Removes and deletes the pin.
    void removePin(BlockItemPin *pin);
    void clearPins();
    // The pins leave the block undestroyed (no parent, no scene); the
    // caller owns them.
    QList<BlockItemPin *> takePins();
    // Each pin on its side, in pin order, one pins margin apart: the n-th
    // pin of a side (from 1) lies n margins from the side's start (top or
    // left), at the stub's length outside the edge.
    void arrangePins();
    // Buses attached to the pins: pins in order, each pin's buses in
    // attachment order, each bus once.
    QList<BlockBusItem *> connectedBuses() const;

    QSizeF size() const { return m_size; }
    // The body's size; pins stay where they are.
    void setSize(const QSizeF &size);
    // The body's size, pins laid out again.
    void _resize(const QSizeF &size);
    // The body in item coordinates: (0, 0) to the size.
    QRectF bodyRect() const { return QRectF(QPointF(0, 0), m_size); }
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    int pinsMargin() const { return m_pinsMargin; }
    // False (nothing changed) outside 2 to 255.
    bool setPinsMargin(int margin);

    // Decorations (texts, shapes, pictures) drawn with the block, in the
    // order added. addDecor takes the item over as a child; removeDecor
    // deletes it.
    QList<QGraphicsItem *> decors() const { return m_decors; }
    void addDecor(QGraphicsItem *item);
    void removeDecor(QGraphicsItem *item);
    void clearDecors();

    // A line centred under the body, clear of the bottom pins' stubs (a
    // scheme shows the block's name there). Not a decoration: it is not
    // saved, copied or edited, and takes no mouse button. Empty: none.
    void setCaption(const QString &text);
    QString caption() const;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    friend class BlockItemPin;
    // Bus ends on the pins follow them.
    void pinsMoved();
    void placeCaption();

    QList<BlockItemPin *> m_pins;
    QList<QGraphicsItem *> m_decors;
    QGraphicsSimpleTextItem *m_caption = nullptr;  // a child, goes with the block
    QSizeF m_size{80, 60};
    QColor m_color{0xcc, 0xcc, 0xcc};
    int m_pinsMargin = 20;
};

#include "blockbusitem.h"
