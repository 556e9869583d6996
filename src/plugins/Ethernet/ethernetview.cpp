/*
 * Models the sockets of networked devices as a block scheme: a block holds a device's name and
 * address, a pin one socket, and buses join pins of equal bus type. Blocks enter through
 * addNewBlock or load; addPinsToVariableBlocks has to run before connectBlocks, which joins the
 * pins present at that moment. updateEthBlock changes a block in place and keeps the sockets that
 * stay, with their buses. Block and pin properties are the shared state: the ethBlockProperties
 * readers and getPathes take names, addresses and ports from them. save and load turn the whole
 * scheme into chunks and back.
 */
#include "ethernetview.h"

#include <kel/alignedtextitem.h>
#include <kel/chunkstream.h>
#include <neb/nbiodevice.h>

#include <QDataStream>
#include <QDebug>
#include <QMap>
#include <QMetaEnum>

namespace {

constexpr int CaptionAlignment = Qt::AlignHCenter | Qt::AlignTop;  // 36
constexpr int LabelFlags = 9;
constexpr int HiddenInternal = 6;
constexpr int Fixed = 1;
constexpr int Hidden = 2;
// Sets TCP sockets apart from UDP sockets of the same port: port 5000 gives bus type 9096 for TCP
// and 5000 for UDP, so connectBlocks does not group the two.
constexpr int TcpBusBase = 4096;

QString captionText(const QString &name, const QString &ip)
{
    return name + QLatin1Char('\n') + ip;
}

// Looks at the last decor alone and returns null when that is no text, so callers test the result.
// The type check is what makes the static_cast valid.
AlignedTextItem *caption(const BlockItem *block)
{
    const QList<QGraphicsItem *> decors = block->decors();
    if (decors.isEmpty() || decors.last()->type() != AlignedTextItem::Type)
        return nullptr;
    return static_cast<AlignedTextItem *>(decors.last());
}

// A socket that goes takes its connections with it.
void removePinAndBuses(BlockItem *block, BlockItemPin *pin)
{
    // The buses are read before the pin is removed, because the pin is not used again after
    // removePin.
    const QList<BlockBusItem *> buses = pin->buses();
    block->removePin(pin);
    qDeleteAll(buses);
}

}  // namespace

// ---- Sockets --------------------------------------------------------------------------------

QString EthernetView::EthernetPin::name() const
{
    // The text doubles as the socket's key on a block: addBlockPins and updateEthBlock find pins
    // by it through pinByText, so equal kind and port must keep giving equal text.
    const char *key = QMetaEnum::fromType<PortType>().valueToKey(type);
    return QString::fromLatin1(key ? key : "") + QLatin1Char(':') + QString::number(port);
}

// The kind's number is used directly as an index into the name list. That works because the
// PortType values run from 0 without gaps in declared order; ethPinProperties goes the way back by
// name.
KEL::Enum EthernetView::EthernetPin::typeEnum() const
{
    return KEL::Enum(portTypeNames(), type);
}

int EthernetView::EthernetPin::busType() const
{
    return (type == TCP_Server || type == TCP_Client) ? port + TcpBusBase : port;
}

// Equality ignores the editable and variable flags, so the first socket of a kind and port wins: a
// mirror UDP_Sender 5000 added after a fixed one is dropped, and the fixed one's flags stay.
void EthernetView::addToSet(PinSet &set, const EthernetPin &pin)
{
    if (!set.contains(pin))
        set.append(pin);
}

QStringList EthernetView::portTypeNames()
{
    const QMetaEnum e = QMetaEnum::fromType<PortType>();
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i)
        names.append(QString::fromLatin1(e.key(i)));
    return names;
}

// ---- View -----------------------------------------------------------------------------------

EthernetView::EthernetView(QWidget *parent)
    : BlockView(parent)
{
    setSceneMargin(1024);
    setScenePanning(false);
    setAcceptDrops(true);
}

BlockItem *EthernetView::findBlock(const QString &name) const
{
    const QList<BlockItem *> all = blocks();
    for (int i = all.size() - 1; i >= 0; --i)
        if (all.at(i)->propertyValueByName(QStringLiteral("name")).toString() == name)
            return all.at(i);
    return nullptr;
}

QStringList EthernetView::getPathes(const QString &from, const QString &to, bool write) const
{
    QStringList out;
    const BlockItem *a = findBlock(from);
    // An unknown first block ends in an empty list, whereas an unknown partner falls back to the
    // first block's own sockets below.
    if (!a)
        return out;
    const QString ipA = a->propertyValueByName(QStringLiteral("ip")).toString();
    const BlockItem *b = findBlock(to);
    if (!b) {
        // The partner is not in the view: the block's own sockets.
        for (BlockBusItem *bus : a->connectedBuses()) {
            const BlockItemPin *pa = a->pinAtBus(bus);
            if (!pa)
                continue;
            const QString path = QStringLiteral("eth://")
                                 + pa->propertyValueByName(QStringLiteral("type")).toString()
                                 + QLatin1Char(':') + ipA + QLatin1Char(':')
                                 + pa->propertyValueByName(QStringLiteral("port")).toString();
            out.append(NBIODevice::normalizeFullPath(path));
        }
        return out;
    }
    const QString ipB = b->propertyValueByName(QStringLiteral("ip")).toString();
    for (BlockBusItem *bus : a->connectedBuses()) {
        // The cast serves the pointer comparison alone, since the list holds non-const pointers;
        // the block is not changed through it.
        if (!bus->connectedBlocks().contains(const_cast<BlockItem *>(b)))
            continue;
        const BlockItemPin *pa = a->pinAtBus(bus);
        const BlockItemPin *pb = b->pinAtBus(bus);
        if (!pa || !pb)
            continue;
        const QVariant type = pa->propertyValueByName(QStringLiteral("type"));
        // left(3) cuts the kind down to its protocol: "TCP_Server" becomes "TCP" and "UDP_Sender"
        // becomes "UDP".
        const QString kind = type.userType() == qMetaTypeId<KEL::Enum>()
                                 ? type.value<KEL::Enum>().selectedName().left(3)
                                 : QString();
        const QString portA = pa->propertyValueByName(QStringLiteral("port")).toString();
        const QString portB = pb->propertyValueByName(QStringLiteral("port")).toString();
        QString rest;
        QString suffix;
        // Other kinds than UDP name the partner's address and port, and the write flag makes no
        // difference to them.
        if (kind != QLatin1String("UDP")) {
            rest = ipB + QLatin1Char(':') + portB;
        } else if (write) {
            rest = ipB + QLatin1Char(':') + portB + QLatin1Char(':') + ipB + QLatin1Char(':') + portB;
            suffix = QStringLiteral("(wo)");
        } else {
            rest = ipA + QLatin1Char(':') + portA;
            suffix = QStringLiteral("(ro)");
        }
        // The direction mark is appended after normalizing, so normalizeFullPath gets the bare
        // path.
        out.append(NBIODevice::normalizeFullPath(QStringLiteral("eth://") + kind + QLatin1Char(':') + rest)
                   + suffix);
    }
    return out;
}

EthernetView::EthernetPin EthernetView::ethPinProperties(const BlockItemPin *pin) const
{
    EthernetPin p;
    if (!pin) {
        // Port -1 marks "no socket" for a null pin; readers accept ports above 0 only.
        p.port = -1;
        return p;
    }
    p.port = pin->propertyValueByName(QStringLiteral("port")).toInt();
    p.variable = pin->propertyValueByName(QStringLiteral("variable")).toBool();
    const QVariant type = pin->propertyValueByName(QStringLiteral("type"));
    const QString selected =
        type.userType() == qMetaTypeId<KEL::Enum>() ? type.value<KEL::Enum>().selectedName() : QString();
    // indexOf gives -1 for a name that is not in the list, and qMax turns that into 0, which is
    // TCP_Server. The kind read here is therefore a valid PortType value.
    p.type = qMax(0, portTypeNames().indexOf(selected));
    return p;
}

EthernetView::EthernetBlock EthernetView::ethBlockProperties(const BlockItem *block) const
{
    EthernetBlock d;
    if (!block)
        return d;
    d.name = block->propertyValueByName(QStringLiteral("name")).toString();
    d.ip = block->propertyValueByName(QStringLiteral("ip")).toString();
    d.variable = block->propertyValueByName(QStringLiteral("variable")).toBool();
    d.pos = block->pos();
    for (const BlockItemPin *pin : block->pins()) {
        const EthernetPin p = ethPinProperties(pin);
        // A pin whose port is 0 or negative does not count as a socket. When the result is handed
        // back to updateEthBlock, such a pin is among those removed.
        if (p.port > 0)
            addToSet(d.pins, p);
    }
    return d;
}

EthernetView::EthernetBlock EthernetView::ethBlockProperties(const QString &name) const
{
    // An unknown name yields a default block with an empty name, which updateEthBlock ignores.
    return ethBlockProperties(findBlock(name));
}

// The name is written under two keys. findBlock and ethBlockProperties read "name", not "name: ",
// so the two have to be set together or lookups and the label drift apart.
void EthernetView::setBlockProperties(BlockItem *block, const EthernetBlock &d)
{
    block->addProperty(QStringLiteral("name: "), d.name, QString(), LabelFlags);
    block->addProperty(QStringLiteral("name"), d.name, QString(), HiddenInternal);
    block->addProperty(QStringLiteral("ip"), d.ip, QString(), d.editable ? 0 : Fixed);
    block->addProperty(QStringLiteral("variable"), d.variable, QString(), HiddenInternal);
}

// The position depends on the block's width, so this has to follow each resize: a width of 140
// puts the caption at x 70, a variable block's 280 at x 140.
void EthernetView::placeCaption(BlockItem *block)
{
    // Centred on the top edge, hanging into the body.
    if (AlignedTextItem *text = caption(block))
        text->setPos(block->size().width() / 2, 0);
}

// The order matters: addBlockPins sets the height from the number of sockets, the resize then sets
// the width and keeps that height, and the search for a free place needs the final size. The block
// joins the view last, so that search compares it with the others.
BlockItem *EthernetView::addNewBlock(const EthernetBlock &d)
{
    auto *block = new BlockItem;
    block->addDecor(new AlignedTextItem(captionText(d.name, d.ip), Qt::Alignment(CaptionAlignment)));
    setBlockProperties(block, d);
    addBlockPins(block, d.pins);
    block->_resize(QSizeF(blockWidth, block->size().height()));
    placeCaption(block);
    // Bus ends find their sockets by position when a stored view is loaded:
    // a block over another (two pins of one device get its position) would
    // hand its buses to the other's sockets. It goes below instead.
    QPointF pos = d.pos;
    // After a move all blocks are checked again, because the new place may cover another one. With
    // a body 60 high at y 0 and blocks at 0 to 60 and 70 to 130, y goes to 80 and then to 150.
    // Each move goes further down, so the loop ends.
    for (bool moved = true; moved;) {
        moved = false;
        const QRectF body(pos, block->size());
        for (const BlockItem *other : blocks()) {
            const QRectF taken(other->pos(), other->size());
            if (body.intersects(taken)) {
                pos.setY(taken.bottom() + 20);
                moved = true;
                break;
            }
        }
    }
    block->setPos(pos);
    addItem(block);
    return block;
}

// Adds the sockets the block does not have yet, matched by text, so calling it again with the same
// set adds no duplicates. Existing pins keep their properties and buses.
void EthernetView::addBlockPins(BlockItem *block, const PinSet &pins)
{
    if (!block)
        return;
    for (const EthernetPin &p : pins) {
        const QString text = p.name();
        if (block->pinByText(text))
            continue;
        BlockItemPin *pin = block->addPin(p.variable ? Qt::AlignRight : Qt::AlignLeft, p.busType(), text);
        // An editable socket of the device gets 0, a mirror that is not editable gets 1 | 2 = 3.
        // Mirrors sit on the right side and the others on the left.
        const int flags = (p.editable ? 0 : Fixed) | (p.variable ? Hidden : 0);
        pin->addProperty(QStringLiteral("port"), p.port, QString(), flags);
        pin->addProperty(QStringLiteral("type"), QVariant::fromValue(p.typeEnum()),
                         QStringLiteral("Port type"), flags);
        pin->addProperty(QStringLiteral("variable"), p.variable, QString(), HiddenInternal);
        pin->addProperty(QStringLiteral("Auto socket"), text, QString(), p.variable ? Fixed : Hidden);
    }
    // All pins of the block are counted, not just the new ones, since the fuller side sets the
    // height: 3 on the left and 1 on the right give 20 * 3 + 20 = 80.
    int left = 0;
    int right = 0;
    for (const BlockItemPin *pin : block->pins()) {
        if (BlockItemPin::side(pin->alignment()) == Qt::AlignRight)
            ++right;
        else
            ++left;
    }
    block->_resize(QSizeF(block->size().width(), 20 * qMax(left, right) + 20));
    placeCaption(block);
}

// Keeps pins by pointer, so the list must hold pins of this very block; removeEthVariablePins
// compares by kind and port instead. An empty list removes all sockets together with their buses.
void EthernetView::removeEthRedundantPins(BlockItem *block, const QList<BlockItemPin *> &keep)
{
    if (!block)
        return;
    for (BlockItemPin *pin : block->pins())
        if (!keep.contains(pin))
            removePinAndBuses(block, pin);
}

// Only pins marked variable can go, so fixed sockets on the same block stay even when they are not
// in the set.
void EthernetView::removeEthVariablePins(BlockItem *block, const PinSet &keep)
{
    if (!block)
        return;
    for (BlockItemPin *pin : block->pins())
        if (pin->propertyValueByName(QStringLiteral("variable")).toBool()
            && !keep.contains(ethPinProperties(pin)))
            removePinAndBuses(block, pin);
}

// Names are first turned into blocks through findBlock, so of several blocks with one name the
// last stays and the others are deleted. An empty list empties the view of blocks. Buses are left
// to removeRedundantBuses.
void EthernetView::removeRedundantBlocks(const QStringList &names)
{
    QList<BlockItem *> keep;
    for (const QString &name : names)
        if (BlockItem *b = findBlock(name))
            keep.append(b);
    for (BlockItem *block : blocks())
        if (!keep.contains(block))
            delete block;
}

// Gives each variable block the counterpart of every fixed socket in the view. UDP_Sender 5000
// calls for UDP_Receiver 5000 and the other way round; both TCP kinds call for TCP_Client. Two
// devices with the same socket yield one mirror, since the set drops repeats.
void EthernetView::addPinsToVariableBlocks()
{
    PinSet mirrors;
    for (const BlockItem *block : blocks()) {
        for (const BlockItemPin *pin : block->pins()) {
            const EthernetPin p = ethPinProperties(pin);
            // Mirrors are left out as sources: otherwise a mirrored UDP_Receiver 5000 would itself
            // call for a UDP_Sender 5000, and the set would grow with sockets no device has.
            if (p.port <= 0 || p.variable)
                continue;
            EthernetPin m;
            m.port = p.port;
            m.editable = false;
            m.variable = true;
            if (p.type == UDP_Sender)
                m.type = UDP_Receiver;
            else if (p.type == UDP_Receiver)
                m.type = UDP_Sender;
            else
                m.type = TCP_Client;
            addToSet(mirrors, m);
        }
    }
    for (BlockItem *block : blocks()) {
        if (!block->propertyValueByName(QStringLiteral("variable")).toBool())
            continue;
        // Outdated mirrors go first, while those still wanted stay in place with their buses;
        // addBlockPins then fills in the missing ones and moves the caption to suit the doubled
        // width.
        removeEthVariablePins(block, mirrors);
        block->_resize(QSizeF(2 * blockWidth, block->size().height()));
        addBlockPins(block, mirrors);
    }
}

// Joins the pins of one bus type through a common pin instead of pairwise. If blocks A, B and C
// are met in this order with bus type 5000, the group is C, B, A, and C's pin is connected to
// those of B and A.
void EthernetView::connectBlocks()
{
    // Bus type -> pins, the most recently met first; groups in the order
    // their first pin was met.
    QList<int> order;
    // The map would run through the bus types in ascending order, so the list beside it keeps the
    // order in which they were met.
    QMap<int, QList<BlockItemPin *>> groups;
    for (BlockItem *block : blocks()) {
        for (BlockItemPin *pin : block->pins()) {
            if (!groups.contains(pin->busType()))
                order.append(pin->busType());
            groups[pin->busType()].prepend(pin);
        }
    }
    for (int type : qAsConst(order)) {
        const QList<BlockItemPin *> group = groups.value(type);
        for (BlockItemPin *pin : group)
            connectPins(group.first(), pin);
    }
    reconnectAll();
}

// Sockets found by text keep their pins and buses. If a block has TCP_Server:502 and
// UDP_Sender:5000 and the new data lists 502 and a sender on 6000, the first stays, the second
// goes with its buses and a new pin is added. Mirrors are refreshed after that because they follow
// from the fixed sockets, and buses left without blocks are dropped last.
void EthernetView::updateEthBlock(BlockItem *block, const EthernetBlock &d)
{
    // An empty name means there was no block to read from, so nothing is changed rather than all
    // sockets being removed.
    if (!block || d.name.isEmpty())
        return;
    setBlockProperties(block, d);
    QList<BlockItemPin *> kept;
    PinSet toAdd;
    for (const EthernetPin &p : d.pins) {
        BlockItemPin *pin = block->pinByText(p.name());
        if (pin)
            kept.append(pin);
        else
            addToSet(toAdd, p);
    }
    removeEthRedundantPins(block, kept);
    addBlockPins(block, toAdd);
    addPinsToVariableBlocks();
    removeRedundantBuses();
    reconnectAll();
    if (AlignedTextItem *text = caption(block)) {
        text->setText(captionText(d.name, d.ip));
        placeCaption(block);
    }
}

// An edited port shows up as a property that no longer fits the pin's text: port 5000 changed to
// 6000 gives a name no pin has, so the old pin is replaced by a new one.
void EthernetView::updateEthBlock(BlockItem *block)
{
    updateEthBlock(block, ethBlockProperties(block));
}

void EthernetView::removeRedundantBuses()
{
    for (BlockBusItem *bus : buses()) {
        if (bus->connectedBlocks().isEmpty()) {
            qDebug() << "delete bus" << bus;
            delete bus;
        }
    }
    removeJunk();
}

// ---- Stored form ----------------------------------------------------------------------------

QByteArray EthernetView::save()
{
    ChunkStream record(2);
    QByteArray busBytes;
    {
        QDataStream out(&busBytes, QIODevice::WriteOnly);
        // The stream version is fixed so that the bytes do not depend on the default of the Qt
        // version in use; load has to set the same one.
        out.setVersion(ChunkStream::PayloadStreamVersion);
        const QList<BlockBusItem *> all = buses();
        out << quint32(all.size());
        for (const BlockBusItem *bus : all)
            out << bus->save();
    }
    // Stored raw because load opens this payload directly as a data stream, while values stored
    // with add are unpacked there by ChunkStream::decode.
    record.addRaw(1, busBytes);
    for (const BlockItem *block : blocks()) {
        // The parts are applied in stored order on loading, so the model is in place before the
        // state is read.
        ChunkStream nested(2);
        nested.add(1, block->saveModel());
        nested.add(2, block->save());
        record.add(3, nested.data());
    }
    reconnectAll();
    return record.data();
}

// Nothing is cleared first, so the loaded items join those already in the view. Damage costs the
// smallest part that can be cut out: one bus, the rest of the bus list or one block.
void EthernetView::load(const QByteArray &bytes)
{
    ChunkStream record;
    if (!record.setSource(bytes))
        qWarning() << "[EthernetView::load] Error: damaged socket view, reading what comes before the damage";
    for (const ChunkStream::Chunk &chunk : record.chunks()) {
        if (chunk.id == 1) {
            QDataStream in(chunk.payload);
            in.setVersion(ChunkStream::PayloadStreamVersion);
            quint32 count = 0;
            in >> count;
            // Each bus takes at least its 4-byte length: a larger count is damage.
            if (in.status() != QDataStream::Ok || count > quint32(chunk.payload.size() / 4)) {
                // Only the bus list is given up here; the block chunks after it are still read.
                qWarning() << "[EthernetView::load] Error: damaged bus list";
                continue;
            }
            for (quint32 i = 0; i < count; ++i) {
                QByteArray busState;
                in >> busState;
                if (in.status() != QDataStream::Ok) {
                    qWarning() << "[EthernetView::load] Error: damaged bus list";
                    break;
                }
                auto *bus = new BlockBusItem;
                // The byte array itself was read whole, so only this bus is dropped and the next
                // can follow. After a stream error the start of the next bus is unknown, which is
                // why the check above leaves the loop. The bus is not in the scene yet and must be
                // deleted here.
                if (!bus->load(busState)) {
                    qWarning() << "[EthernetView::load] Error: damaged bus skipped";
                    delete bus;
                    continue;
                }
                addItem(bus);
            }
        } else if (chunk.id == 3) {
            QByteArray blockBytes;
            if (!ChunkStream::decode(chunk.payload, blockBytes)) {
                qWarning() << "[EthernetView::load] Error: damaged block skipped";
                continue;
            }
            ChunkStream nested;
            // The first failure stops the remaining parts, and the block is then discarded whole
            // instead of being shown half loaded. Parts with other numbers are passed over.
            bool ok = nested.setSource(blockBytes);
            auto *block = new BlockItem;
            for (const ChunkStream::Chunk &part : nested.chunks()) {
                if (!ok)
                    break;
                QByteArray value;
                if (part.id == 1)
                    ok = ChunkStream::decode(part.payload, value) && block->loadModel(value);
                else if (part.id == 2)
                    ok = ChunkStream::decode(part.payload, value) && block->load(value);
            }
            if (!ok) {
                qWarning() << "[EthernetView::load] Error: damaged block skipped";
                delete block;
                continue;
            }
            addItem(block);
        }
    }
    // The buses come before the blocks in the stored form, and their ends find sockets by
    // position, so reconnecting has to wait until all items are in the scene.
    reconnectAll();
    drawSceneThumb();
    thumbShow();
}

void EthernetView::fitView()
{
    if (scene())
        fitInView(scene()->itemsBoundingRect(), Qt::KeepAspectRatio);
}
