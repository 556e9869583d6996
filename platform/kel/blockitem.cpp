/*
 * Draws the blocks of a block scheme and keeps their pins, decorations and captions as child
 * items, which move and are deleted with the block. The parent item decides which block a pin
 * belongs to, while the block's pin list gives the order for placing, saving and searching. When a
 * block moves or its pins are arranged, the buses held by its pins are told, so that their ends
 * follow. A block is stored as two records, a model (look, pins, decorations) and a state
 * (position, Z value, properties). The model is loaded first, since the state only fills pins that
 * exist.
 */
#include "blockitem.h"

#include "blockformat_p.h"
#include "chunkstream.h"
#include "decorstream.h"

#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHash>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace {

// These numbers are written into the saved bytes, so a changed or reused one would make existing
// records read wrongly. The readers skip ids they don't know, so a new kind of chunk can take a
// new number.
enum ModelChunk : quint32 {
    ModelSize = 1,
    ModelColor = 2,
    ModelPinsMargin = 3,
    ModelPin = 4,
    ModelDecors = 5,
};
// Ids inside one pin's nested record. They may repeat the numbers of ModelChunk because each
// ModelPin chunk is opened by a ChunkStream of its own.
enum ModelPinChunk : quint32 {
    PinText = 1,
    PinSide = 2,
    PinBusType = 3,
    PinProperties = 4,
};
// The numbers are part of the saved form here too. StatePin repeats, once for each pin, in the
// order of the pin list.
enum StateChunk : quint32 {
    StatePos = 1,
    StateZ = 2,
    StateProperties = 3,
    StatePin = 4,
};
enum StatePinChunk : quint32 {
    StatePinText = 1,
    StatePinProperties = 2,
};

const QFont &pinFont()
{
    // Built on the first call rather than at program start, because Qt fonts need the application
    // object to exist.
    static const QFont font = [] {
        QFont f;
        f.setPixelSize(10);
        return f;
    }();
    return font;
}

// The width of a pin's label. Pins of one device type share their texts,
// so a scheme measures each text once (GUI thread only, like every item).
qreal labelWidth(const QString &text)
{
    static const QFontMetricsF metrics(pinFont());
    static QHash<QString, qreal> widths;
    auto it = widths.constFind(text);
    if (it != widths.constEnd())
        return it.value();
    // Bounds the memory the cache can take: when a new text meets 4096 stored widths, all are
    // dropped and measured again as they are needed.
    if (widths.size() >= 4096)
        widths.clear();
    const qreal width = metrics.horizontalAdvance(text);
    widths.insert(text, width);
    return width;
}

qreal labelHeight()
{
    static const qreal height = QFontMetricsF(pinFont()).height();
    return height;
}

}  // namespace

// ---- Base ------------------------------------------------------------------

BlockItemBase::BlockItemBase(QGraphicsItem *parent)
    : QGraphicsObject(parent)
{}

// Two ranges of sixteen item-data keys travel with a copied item; carriedData walks the same
// ranges, so both must change together.
bool BlockItemBase::isCarriedKey(int key)
{
    return (key >= 1000 && key <= 1015) || (key >= 2000 && key <= 2015);
}

// Keys become decimal strings, since a QVariantMap is keyed by text: data under 1003 is stored as
// "1003". Keys without a value are left out, and a null item gives an empty map.
QVariantMap BlockItemBase::carriedData(const QGraphicsItem *item)
{
    QVariantMap data;
    if (!item)
        return data;
    for (int first : {1000, 2000}) {
        for (int key = first; key <= first + 15; ++key) {
            const QVariant value = item->data(key);
            if (value.isValid())
                data.insert(QString::number(key), value);
        }
    }
    return data;
}

// Entries whose key isn't a number or lies outside the carried ranges are ignored. Carried keys
// that the map lacks keep their present value on the item; they are not cleared.
void BlockItemBase::setCarriedData(QGraphicsItem *item, const QVariantMap &data)
{
    if (!item)
        return;
    for (auto it = data.cbegin(); it != data.cend(); ++it) {
        bool ok = false;
        const int key = it.key().toInt(&ok);
        if (ok && isCarriedKey(key))
            item->setData(key, it.value());
    }
}

// ---- Pin -------------------------------------------------------------------

BlockItemPin::BlockItemPin(const QString &text, int busType, Qt::Alignment alignment, BlockItem *block)
    : BlockItemBase(block)
    , m_text(text)
    , m_busType(busType)
    , m_alignment(alignment)
{
    updateLabel();
    // The pin enters its block's list by itself, so code that creates one with a block must not
    // append it again. Without a block it stays unlisted until BlockItem::addPin takes it.
    if (block)
        block->m_pins.append(this);
}

BlockItemPin::~BlockItemPin()
{
    // A pin deleted on its own leaves its block's list.
    if (BlockItem *owner = block())
        owner->m_pins.removeAll(this);
}

// The text is also the key by which pinByText and BlockItem::load find the pin, so a state saved
// under the old text no longer matches after a change.
void BlockItemPin::setText(const QString &text)
{
    m_text = text;
    updateLabel();
}

void BlockItemPin::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    updateLabel();
}

// Reduces any alignment to one of four sides, testing right, then top, then bottom. AlignRight |
// AlignTop therefore counts as right, and a value with none of the three, zero included, counts as
// left.
Qt::Alignment BlockItemPin::side(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return Qt::AlignRight;
    if (alignment & Qt::AlignTop)
        return Qt::AlignTop;
    if (alignment & Qt::AlignBottom)
        return Qt::AlignBottom;
    return Qt::AlignLeft;
}

// Derived from the parent item on each call, so there is no second pointer to keep in step when a
// pin is moved to another block. Null when the parent is not a BlockItem.
BlockItem *BlockItemPin::block() const
{
    return qobject_cast<BlockItem *>(parentObject());
}

// Entries of deleted buses turn null by themselves and are skipped here; they stay in m_buses
// until the next detachBus. The result is a separate list, so a caller can go through it while
// m_buses changes.
QList<BlockBusItem *> BlockItemPin::buses() const
{
    QList<BlockBusItem *> list;
    for (const QPointer<BlockBusItem> &bus : m_buses)
        if (bus)
            list.append(bus);
    return list;
}

// A bus is listed once, however many of its ends lie on this pin.
void BlockItemPin::attachBus(BlockBusItem *bus)
{
    for (const QPointer<BlockBusItem> &b : qAsConst(m_buses))
        if (b == bus)
            return;
    m_buses.append(bus);
}

// Goes backwards so that a removal doesn't shift entries still to be visited, and drops the
// entries of deleted buses on the way: detaching B from [A, null, B] leaves [A].
void BlockItemPin::detachBus(BlockBusItem *bus)
{
    for (int i = m_buses.size() - 1; i >= 0; --i)
        if (!m_buses.at(i) || m_buses.at(i) == bus)
            m_buses.removeAt(i);
}

void BlockItemPin::updateLabel()
{
    // boundingRect includes m_labelRect, so the scene has to be told before the rectangle changes,
    // or its index would keep the old bounds.
    prepareGeometryChange();
    const qreal w = labelWidth(m_text);
    const qreal h = labelHeight();
    // The pin's origin is its connection point outside the block, and the label goes past the stub
    // to the inner side. For a right pin with a label 30 wide, the label runs from x = -StubLength
    // - 33 to -StubLength - 3, so it ends 3 inside the block's edge.
    switch (side(m_alignment)) {
    case Qt::AlignRight:
        m_labelRect = QRectF(-StubLength - 3 - w, -h / 2, w, h);
        break;
    case Qt::AlignTop:
        m_labelRect = QRectF(-w / 2, StubLength + 2, w, h);
        break;
    case Qt::AlignBottom:
        m_labelRect = QRectF(-w / 2, -StubLength - 2 - h, w, h);
        break;
    default:
        m_labelRect = QRectF(StubLength + 3, -h / 2, w, h);
        break;
    }
    update();
}

QRectF BlockItemPin::boundingRect() const
{
    // The square reaches 3 beyond the stub in every direction, so it holds the stub on any side,
    // with its pen width and the dot.
    const qreal l = StubLength + 3;
    return QRectF(-l, -l, 2 * l, 2 * l) | m_labelRect;
}

QPainterPath BlockItemPin::shape() const
{
    QPainterPath path;
    // Only a small square around the connection point counts as a hit; the stub and the label
    // don't, although boundingRect covers them.
    path.addRect(QRectF(-4, -4, 8, 8));
    return path;
}

void BlockItemPin::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    // The end of the stub that touches the block, opposite to the side the pin sits on: a right
    // pin lies to the right of the block, so its stub runs left.
    QPointF edge;
    switch (side(m_alignment)) {
    case Qt::AlignRight:
        edge = QPointF(-StubLength, 0);
        break;
    case Qt::AlignTop:
        edge = QPointF(0, StubLength);
        break;
    case Qt::AlignBottom:
        edge = QPointF(0, -StubLength);
        break;
    default:
        edge = QPointF(StubLength, 0);
        break;
    }
    painter->setPen(QPen(QColor(0x40, 0x40, 0x40), 1.5));
    painter->drawLine(QPointF(0, 0), edge);
    painter->setBrush(QColor(0x40, 0x40, 0x40));
    painter->drawEllipse(QPointF(0, 0), 2, 2);
    if (!m_text.isEmpty()) {
        painter->setFont(pinFont());
        painter->setPen(Qt::black);
        painter->drawText(m_labelRect, Qt::AlignCenter, m_text);
    }
}

// ---- Block -----------------------------------------------------------------

BlockItem::BlockItem(QGraphicsItem *parent)
    : BlockItemBase(parent)
{
    // Without ItemSendsGeometryChanges Qt doesn't report position changes to itemChange, and the
    // bus ends would stay behind when the block moves.
    setFlags(ItemIsMovable | ItemIsSelectable | ItemSendsGeometryChanges);
    setZValue(1);
}

BlockItem::~BlockItem()
{
    // The pins, decorations and caption are child items and go with the block.
    m_pins.clear();
    m_decors.clear();
    m_caption = nullptr;
}

BlockItem *BlockItem::copy() const
{
    auto *c = new BlockItem;
    // The model has to come before the state, because load only fills pins that exist already. The
    // new pins are attached to no bus.
    c->loadModel(saveModel());
    c->load(save());
    setCarriedData(c, carriedData(this));
    c->setFlags(flags());
    c->setOpacity(opacity());
    c->setVisible(isVisible());
    return c;
}

// The first pin in list order wins when several share a text; null when none has it.
BlockItemPin *BlockItem::pinByText(const QString &text) const
{
    for (BlockItemPin *pin : m_pins)
        if (pin->text() == text)
            return pin;
    return nullptr;
}

BlockItemPin *BlockItem::pinAtBus(const BlockBusItem *bus) const
{
    // Needed because an entry of m_buses turns null when its bus is deleted: a null argument would
    // match such an entry and return a pin with no such bus.
    if (!bus)
        return nullptr;
    for (BlockItemPin *pin : m_pins)
        for (const QPointer<BlockBusItem> &b : pin->m_buses)
            if (b == bus)
                return pin;
    return nullptr;
}

BlockItemPin *BlockItem::addPin(Qt::Alignment side, int busType, const QString &text, bool update)
{
    // The constructor appends the pin to m_pins. With update false the pin stays unplaced until
    // arrangePins runs, which lets a caller add several pins and arrange them once.
    auto *pin = new BlockItemPin(text, busType, side, this);
    if (update)
        arrangePins();
    return pin;
}

void BlockItem::addPin(BlockItemPin *pin, bool update)
{
    if (!pin || m_pins.contains(pin))
        return;
    // Has to happen before the new parent is set, since block() reads the parent and would then
    // name this block, leaving the pin in the old owner's list.
    if (BlockItem *owner = pin->block())
        owner->m_pins.removeAll(pin);
    pin->setParentItem(this);
    m_pins.append(pin);
    if (update)
        arrangePins();
}

// The pin's destructor takes it out of m_pins. A pin of another block is left alone, and the
// remaining pins keep their places until arrangePins is called.
void BlockItem::removePin(BlockItemPin *pin)
{
    if (m_pins.contains(pin))
        delete pin;
}

void BlockItem::clearPins()
{
    // Works on a copy because each deleted pin removes itself from m_pins, which would change the
    // list during the loop.
    const QList<BlockItemPin *> pins = m_pins;
    qDeleteAll(pins);
}

// Hands the pins over to the caller, who then owns them: they have no parent and belong to no
// scene.
QList<BlockItemPin *> BlockItem::takePins()
{
    const QList<BlockItemPin *> pins = m_pins;
    m_pins.clear();
    for (BlockItemPin *pin : pins) {
        // Clearing the parent alone would leave the pin in the scene as a top-level item, still
        // owned by it, hence the removal that follows.
        pin->setParentItem(nullptr);
        if (pin->scene())
            pin->scene()->removeItem(pin);
    }
    return pins;
}

// Each side counts its own pins in list order, starting one margin from the corner. With a size of
// 80 x 60 and a margin of 20, the second right pin goes to (80 + StubLength, 40). The spacing
// doesn't depend on the block's size, so many pins can run past the corner.
void BlockItem::arrangePins()
{
    const qreal l = BlockItemPin::StubLength;
    int left = 0, right = 0, top = 0, bottom = 0;
    for (BlockItemPin *pin : qAsConst(m_pins)) {
        switch (BlockItemPin::side(pin->alignment())) {
        case Qt::AlignRight:
            pin->setPos(m_size.width() + l, m_pinsMargin * ++right);
            break;
        case Qt::AlignTop:
            pin->setPos(m_pinsMargin * ++top, -l);
            break;
        case Qt::AlignBottom:
            pin->setPos(m_pinsMargin * ++bottom, m_size.height() + l);
            break;
        default:
            pin->setPos(-l, m_pinsMargin * ++left);
            break;
        }
    }
    // Moving a pin inside the block doesn't change the block's own position, so itemChange won't
    // report it; the buses have to be told here.
    pinsMoved();
}

// A bus attached to several pins of the block appears once, at the place of the first such pin.
QList<BlockBusItem *> BlockItem::connectedBuses() const
{
    QList<BlockBusItem *> buses;
    for (BlockItemPin *pin : m_pins)
        for (BlockBusItem *bus : pin->buses())
            if (!buses.contains(bus))
                buses.append(bus);
    return buses;
}

// The pins stay where they were; _resize also arranges them for the new size.
void BlockItem::setSize(const QSizeF &size)
{
    prepareGeometryChange();
    m_size = size;
    placeCaption();
}

// The caption item exists only while there is text: an empty text deletes it, and the next one
// creates it again.
void BlockItem::setCaption(const QString &text)
{
    if (text.isEmpty()) {
        delete m_caption;
        m_caption = nullptr;
        return;
    }
    if (!m_caption) {
        m_caption = new QGraphicsSimpleTextItem(this);
        QFont font;
        font.setPixelSize(11);
        font.setBold(true);
        m_caption->setFont(font);
        m_caption->setBrush(QColor(0x20, 0x20, 0x20));
        // Lets mouse presses pass through the caption to what lies below it.
        m_caption->setAcceptedMouseButtons(Qt::NoButton);
    }
    m_caption->setText(text);
    placeCaption();
}

QString BlockItem::caption() const
{
    return m_caption ? m_caption->text() : QString();
}

void BlockItem::placeCaption()
{
    if (!m_caption)
        return;
    const QRectF r = m_caption->boundingRect();
    // Centred under the block, below the stubs of the bottom pins. A caption 50 wide under a block
    // 80 wide starts at x = 15; one 100 wide starts at -10 and sticks out equally on both sides.
    m_caption->setPos((m_size.width() - r.width()) / 2, m_size.height() + BlockItemPin::StubLength + 2);
}

void BlockItem::_resize(const QSizeF &size)
{
    setSize(size);
    arrangePins();
}

void BlockItem::setColor(const QColor &color)
{
    m_color = color;
    update();
}

// Only stores the spacing; the pins move at the next arrangePins. A value out of range changes
// nothing and returns false.
bool BlockItem::setPinsMargin(int margin)
{
    if (margin < MinPinsMargin || margin > MaxPinsMargin)
        return false;
    m_pinsMargin = margin;
    return true;
}

// The block takes ownership by becoming the item's parent. An item already in the list, or the
// block itself, is ignored.
void BlockItem::addDecor(QGraphicsItem *item)
{
    if (!item || item == this || m_decors.contains(item))
        return;
    item->setParentItem(this);
    item->setData(DataDecorFree, false);
    m_decors.append(item);
}

void BlockItem::removeDecor(QGraphicsItem *item)
{
    // Only an item found in this block's list is deleted; any other stays untouched.
    if (!m_decors.removeAll(item))
        return;
    delete item;
}

void BlockItem::clearDecors()
{
    const QList<QGraphicsItem *> decors = m_decors;
    m_decors.clear();
    qDeleteAll(decors);
}

QRectF BlockItem::boundingRect() const
{
    // Leaves room for the outline, which is drawn centred on the body's edge: the pen of a
    // selected block is 2 wide and reaches 1 outside.
    return bodyRect().adjusted(-2, -2, 2, 2);
}

void BlockItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const bool selected = option->state & QStyle::State_Selected;
    painter->setPen(selected ? QPen(QColor(0x20, 0x60, 0xd0), 2) : QPen(m_color.darker(170), 1));
    painter->setBrush(m_color);
    painter->drawRoundedRect(bodyRect(), 3, 3);
}

QVariant BlockItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // This change is sent after the move, so the pins already have their new scene positions when
    // the buses ask for them.
    if (change == ItemPositionHasChanged)
        pinsMoved();
    // Bus ends follow the pins only while moves are reported: whatever
    // flags a caller sets, that one stays.
    if (change == ItemFlagsChange)
        return QVariant(value.toUInt() | quint32(ItemSendsGeometryChanges));
    return BlockItemBase::itemChange(change, value);
}

void BlockItem::pinsMoved()
{
    for (BlockItemPin *pin : qAsConst(m_pins))
        for (BlockBusItem *bus : pin->buses())
            bus->pinMoved(pin);
}

// ---- Model and state bytes ---------------------------------------------------

QByteArray BlockItem::saveModel() const
{
    ChunkStream cs;
    // The block's position is left out because it belongs to the state, and the pins' positions
    // because loadModel works them out again through arrangePins.
    cs.add(ModelSize, m_size).add(ModelColor, m_color).add(ModelPinsMargin, qint32(m_pinsMargin));
    for (const BlockItemPin *pin : m_pins) {
        ChunkStream p;
        p.add(PinText, pin->text())
            .add(PinSide, qint32(pin->alignment()))
            .add(PinBusType, qint32(pin->busType()))
            .add(PinProperties, static_cast<const PropertyStorage &>(*pin));
        cs.add(ModelPin, p.data());
    }
    QByteArray decors;
    {
        QDataStream out(&decors, QIODevice::WriteOnly);
        // A fixed stream version keeps the bytes the same whatever Qt version writes them;
        // loadModel sets the same one.
        out.setVersion(ChunkStream::PayloadStreamVersion);
        DecorStream::writeList(out, m_decors);
    }
    cs.addRaw(ModelDecors, decors);
    return cs.data();
}

// Reads everything into local variables first and touches the block only when the whole record is
// accepted. False has two meanings: after damage the block is unchanged, but after a decoration of
// an unknown kind the model has been applied with the decorations read up to there.
bool BlockItem::loadModel(const QByteArray &bytes)
{
    struct Pin
    {
        QString text;
        qint32 side = Qt::AlignLeft;
        qint32 busType = 0;
        PropertyStorage properties;
    };
    // A chunk missing from the record leaves these defaults, not the block's present values; load
    // does the opposite and keeps what the block has.
    QSizeF size(80, 60);
    QColor color(0xcc, 0xcc, 0xcc);
    qint32 margin = 20;
    QVector<Pin> pins;
    QList<QGraphicsItem *> decors;
    bool decorsComplete = true;

    auto refuse = [&](const char *what) {
        // Until addDecor gives them a parent, the decorations read so far belong to this function
        // alone and would leak on an early return.
        qDeleteAll(decors);
        qWarning() << "[BlockItem::loadModel] Error: damaged block model:" << what;
        return false;
    };
    ChunkStream cs;
    if (!cs.setSource(bytes))
        return refuse("chunk record");
    while (cs.read()) {
        switch (cs.id()) {
        case ModelSize:
            if (!cs.get(size) || !BlockFormat::isSane(size))
                return refuse("size");
            break;
        case ModelColor:
            if (!cs.get(color))
                return refuse("colour");
            break;
        case ModelPinsMargin:
            if (!cs.get(margin) || margin < MinPinsMargin || margin > MaxPinsMargin)
                return refuse("pins margin");
            break;
        case ModelPin: {
            QByteArray record;
            ChunkStream p;
            if (!cs.get(record) || !p.setSource(record))
                return refuse("pin record");
            Pin pin;
            while (p.read()) {
                bool ok = true;
                switch (p.id()) {
                case PinText:
                    ok = p.get(pin.text);
                    break;
                case PinSide:
                    ok = p.get(pin.side);
                    break;
                case PinBusType:
                    ok = p.get(pin.busType);
                    break;
                case PinProperties:
                    ok = p.get(pin.properties);
                    break;
                default:
                    break;  // written by a newer program
                }
                if (!ok)
                    return refuse("pin field");
            }
            pins.append(pin);
            break;
        }
        case ModelDecors: {
            // Should the record hold a second decoration chunk, it replaces the first, whose items
            // have no other owner.
            qDeleteAll(decors);
            decors.clear();
            const QByteArray payload = cs.payload();
            QDataStream in(payload);
            in.setVersion(ChunkStream::PayloadStreamVersion);
            // An incomplete list with the stream still in order means an unknown kind, and what
            // was read is kept; a stream error means damage, and the whole model is refused.
            decorsComplete = DecorStream::readList(in, decors);
            if (in.status() != QDataStream::Ok)
                return refuse("decorations");
            break;
        }
        default:
            break;  // written by a newer program
        }
    }

    // Nothing is refused from here on. The old pins are deleted, so buses attached to them lose
    // those connections even if the new model has pins of the same texts.
    clearPins();
    clearDecors();
    prepareGeometryChange();
    m_size = size;
    m_color = color;
    m_pinsMargin = margin;
    for (const Pin &p : qAsConst(pins)) {
        auto *pin = new BlockItemPin(p.text, p.busType, Qt::Alignment(p.side), this);
        // Assigns only the property part of the pin; its text, bus type and place in the block are
        // not affected.
        static_cast<PropertyStorage &>(*pin) = p.properties;
    }
    for (QGraphicsItem *item : qAsConst(decors))
        addDecor(item);
    // Needs the size, the margin and all the pins in place, since it computes every position from
    // them.
    arrangePins();
    placeCaption();
    update();
    if (!decorsComplete)
        qWarning() << "[BlockItem::loadModel] Warning: a decoration of an unknown kind ends the list;"
                   << decors.size() << "decorations read";
    return decorsComplete;
}

QByteArray BlockItem::save() const
{
    ChunkStream cs;
    cs.add(StatePos, pos())
        .add(StateZ, double(zValue()))
        .add(StateProperties, static_cast<const PropertyStorage &>(*this));
    // Each pin is saved with its text because load matches by text; a pin whose text the model no
    // longer has is passed over there.
    for (const BlockItemPin *pin : m_pins) {
        ChunkStream p;
        p.add(StatePinText, pin->text()).add(StatePinProperties, static_cast<const PropertyStorage &>(*pin));
        cs.add(StatePin, p.data());
    }
    return cs.data();
}

bool BlockItem::load(const QByteArray &bytes)
{
    struct PinState
    {
        QString text;
        PropertyStorage properties;
        bool hasProperties = false;
    };
    // Starts from the present values, so a chunk missing from the record leaves that part of the
    // block as it is. As in loadModel, nothing is applied until all of it has been read.
    QPointF position = pos();
    double z = zValue();
    PropertyStorage properties = *this;
    QVector<PinState> pinStates;

    auto refuse = [](const char *what) {
        qWarning() << "[BlockItem::load] Error: damaged block state:" << what;
        return false;
    };
    ChunkStream cs;
    if (!cs.setSource(bytes))
        return refuse("chunk record");
    while (cs.read()) {
        switch (cs.id()) {
        case StatePos:
            if (!cs.get(position) || !BlockFormat::isSane(position))
                return refuse("position");
            break;
        case StateZ:
            if (!cs.get(z) || !BlockFormat::isSane(z))
                return refuse("Z value");
            break;
        case StateProperties:
            if (!cs.get(properties))
                return refuse("properties");
            break;
        case StatePin: {
            QByteArray record;
            ChunkStream p;
            if (!cs.get(record) || !p.setSource(record))
                return refuse("pin record");
            PinState state;
            while (p.read()) {
                if (p.id() == StatePinText) {
                    if (!p.get(state.text))
                        return refuse("pin text");
                } else if (p.id() == StatePinProperties) {
                    if (!p.get(state.properties))
                        return refuse("pin properties");
                    state.hasProperties = true;
                }
            }
            pinStates.append(state);
            break;
        }
        default:
            break;  // written by a newer program
        }
    }

    // Goes through itemChange, so the ends of attached buses follow to the loaded position.
    setPos(position);
    setZValue(z);
    static_cast<PropertyStorage &>(*this) = properties;
    // Pins come from the model: each saved pin finds the first pin of its
    // text not matched yet, so pins of equal texts keep their own lists.
    QList<BlockItemPin *> open = m_pins;
    // For pins A, A, B and saved states A, B, A, the first state goes to the first A, the second
    // to B and the third to the remaining A. A state that finds no pin is dropped.
    for (const PinState &state : qAsConst(pinStates)) {
        for (int i = 0; i < open.size(); ++i) {
            if (open.at(i)->text() != state.text)
                continue;
            if (state.hasProperties)
                static_cast<PropertyStorage &>(*open.at(i)) = state.properties;
            // The pin counts as matched even when its state held no properties, so that a later
            // state of the same text goes to the next pin.
            open.removeAt(i);
            break;
        }
    }
    return true;
}
