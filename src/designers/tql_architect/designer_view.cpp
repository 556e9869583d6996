/*
 * Edits a scheme of blocks, buses and decorations, storing it as a chunk stream and taking new
 * blocks by drag and drop. Each block carries a device type id and a source number, which lead
 * through the core to the storage that supplies its model; buses always use databaseStorage.
 * Loading, copying and database changes share one pattern: refresh an item from its storage,
 * prepare it, then add or reconnect it. A drag shows only a ghost, and the drop emits a request
 * instead of creating the block itself.
 */
#include "designer_view.h"

#include "core.h"

#include <kel/chunkstream.h>
#include <kel/decorstream.h>
#include <kel/keltypes.h>
#include <kel/kelutils.h>
#include <shared/tqlflags.h>

#include <QDataStream>
#include <QDebug>
#include <QDragEnterEvent>
#include <QGraphicsScene>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

// Keys for QGraphicsItem::setData. Every path that creates a block here sets both values, because
// save writes them into the block's record and copyBlocks passes them on to the copy.
constexpr int DataTypeId = 2000;
constexpr int DataSource = 2001;
// Used by both save and load, so that the two agree on how the streamed values are laid out.
constexpr int StreamVersion = ChunkStream::PayloadStreamVersion;

// Halves go upwards: 2.5 gives 3, -2.5 gives -2.
qreal nearest(qreal v)
{
    return std::floor(v + 0.5);
}

QPoint nearestPoint(const QPointF &p)
{
    return QPoint(int(nearest(p.x())), int(nearest(p.y())));
}

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

const QString NameProperty = QStringLiteral("name");

}  // namespace

constexpr char TQDesignerView::MimeFormat[];

TQDesignerView::TQDesignerView(QWidget *parent)
    : BlockView(parent)
{
    setAcceptDrops(true);
    // Drops arrive at the viewport, which the view set up before this.
    viewport()->setAcceptDrops(true);
    setScenePanning(true);
    setSceneMargin(1024);
    setBusSquareNodes(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(core(), &TQDesignerCore::changed, this, &TQDesignerView::changedDB);
    connect(core(), &TQDesignerCore::updateFileWatcherRequest, this, &TQDesignerView::updateFileWatcher);
}

// ---- Scheme bytes ---------------------------------------------------------------------

QByteArray TQDesignerView::save()
{
    // Chunk 1 holds all buses, chunk 2 all decorations, and chunk 3 is repeated once for each
    // block. The first two are added raw and load streams straight from their payload; a block
    // record goes through add, so load unwraps it with ChunkStream::decode first.
    ChunkStream scheme(2);
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        const QList<BlockBusItem *> all = buses();
        out << qint32(all.size());
        for (const BlockBusItem *bus : all)
            out << bus->save();
        scheme.addRaw(1, bytes);
    }
    {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        DecorStream::writeList(out, decors());
        scheme.addRaw(2, bytes);
    }
    for (const BlockItem *block : blocks()) {
        ChunkStream record(2);
        // The source goes in ahead of the type, out of numeric order, because loadBlockRecord
        // looks up the storage as soon as it meets chunk 1 and the source must be on the block by
        // then. The saved state comes last so that it is applied on top of the model.
        record.add(3, qint32(block->data(DataSource).toInt()));
        record.add(1, qint32(block->data(DataTypeId).toInt()));
        record.add(2, block->save());
        scheme.add(3, record.data());
    }
    reconnectAll();
    emit changedScheme();
    return scheme.data();
}

bool TQDesignerView::load(const QByteArray &bytes)
{
    // Replaces the present blocks and buses. Damage does not stop the reading: whatever decodes is
    // added, and the result is false if some part was lost. Empty input is a valid empty scheme
    // and gives true.
    const QList<BlockBusItem *> oldBuses = buses();
    qDeleteAll(oldBuses);
    const QList<BlockItem *> oldBlocks = blocks();
    qDeleteAll(oldBlocks);
    if (bytes.isEmpty()) {
        emit changedScheme();
        return true;
    }
    ChunkStream scheme;
    bool whole = scheme.setSource(bytes);
    while (scheme.read()) {
        const quint32 id = scheme.id();
        if (id != 1 && id != 2 && id != 3)
            continue;
        const QByteArray payload = scheme.payload();
        QDataStream in(payload);
        in.setVersion(StreamVersion);
        if (id == 1) {
            // A 12-byte payload leaves 8 bytes after the count, so a count of 2 passes and 3 is
            // rejected before the loop starts. The initial -1 is itself an invalid count.
            qint32 count = -1;
            in >> count;
            // Each bus takes at least its four length bytes.
            if (in.status() != QDataStream::Ok || count < 0 || count > (payload.size() - 4) / 4) {
                whole = false;
                continue;
            }
            for (qint32 i = 0; i < count; ++i) {
                QByteArray busBytes;
                in >> busBytes;
                // Once the stream fails, the start of the next bus is unknown, so the loop ends. A
                // bus whose own bytes are bad, as handled below, has been read in full and only
                // that one is skipped.
                if (in.status() != QDataStream::Ok) {
                    whole = false;
                    break;
                }
                auto *bus = new BlockBusItem;
                if (!bus->load(busBytes)) {
                    // The bus has not been added to the view yet, so nothing else would free it.
                    delete bus;
                    whole = false;
                    continue;
                }
                // The type's data is fetched before the bus is added, so it does not enter the
                // view without it.
                loadBus(bus);
                addItem(bus, true);
            }
        } else if (id == 2) {
            QList<QGraphicsItem *> items;
            // A false result still leaves the items read so far in the list, and they are added
            // below.
            if (!DecorStream::readList(in, items))
                whole = false;
            for (QGraphicsItem *item : qAsConst(items)) {
                item->setData(BlockItemBase::DataDecor, int(BlockItemBase::DecorMark));
                addItem(item, true);
            }
        } else {
            QByteArray record;
            if (!ChunkStream::decode(payload, record) || !loadBlockRecord(record))
                whole = false;
        }
    }
    if (!whole)
        qWarning().noquote()
            << "[TQDesignerView::load] Warning: the scheme is damaged; read as far as it went";
    // Has to wait for the end of the loop: save writes the buses ahead of the blocks, so while
    // chunk 1 is read the blocks they join do not exist yet.
    reconnectAll();
    drawSceneThumb();
    thumbShow();
    emit changedScheme();
    return whole;
}

bool TQDesignerView::loadBlockRecord(const QByteArray &bytes)
{
    ChunkStream record;
    bool whole = record.setSource(bytes);
    // The block is added at the end even when parts of its record were unreadable. The false
    // result only tells load that the scheme is not whole.
    auto *block = new BlockItem;
    while (record.read()) {
        switch (record.id()) {
        case 3: {
            qint32 source = 0;
            if (record.get(source))
                block->setData(DataSource, int(source));
            else
                whole = false;
            break;
        }
        case 1: {
            qint32 type = 0;
            if (record.get(type)) {
                block->setData(DataTypeId, int(type));
                // The model must be in place before chunk 2 restores the saved state into the
                // block.
                core()->getStorage(block)->loadBlockModel(block);
            } else {
                whole = false;
            }
            break;
        }
        case 2: {
            QByteArray state;
            if (!record.get(state) || !block->load(state))
                whole = false;
            break;
        }
        default:
            break;
        }
    }
    // Looked up again after the loop, so this step also runs for a record whose type chunk was
    // missing or damaged.
    TQDatabaseStorage *storage = core()->getStorage(block);
    storage->loadBlock(block, false);
    core()->prepareBlock(block);
    addItem(block, true);
    return whole;
}

// ---- Names ----------------------------------------------------------------------------------

void TQDesignerView::setUniqueName(BlockItem *block)
{
    // Call this before the block joins the scheme: the loop below does not leave the block itself
    // out, so its own name would count as taken.
    if (!block || !block->isPropertyExists(NameProperty))
        return;
    QStringList taken;
    for (const BlockItem *other : blocks())
        if (other->isPropertyExists(NameProperty))
            taken.append(other->propertyValueByName(NameProperty).toString());
    block->setPropertyValue(NameProperty,
                            uniqueName(block->propertyValueByName(NameProperty).toString(), taken));
}

// ---- Drag and drop ------------------------------------------------------------------------

QByteArray TQDesignerView::dragPayload(int id, int source)
{
    // Two 32-bit integers in QDataStream's default big-endian order, 8 bytes in all: id 5 with
    // source 1 gives 00 00 00 05 00 00 00 01.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(id) << qint32(source);
    return bytes;
}

bool TQDesignerView::readPayload(const QByteArray &bytes, int *id, int *source)
{
    // Only the exact length that dragPayload produces is accepted. The outputs are written after
    // both numbers have been read, so a failed call leaves them untouched.
    if (bytes.size() != 8)
        return false;
    QDataStream in(bytes);
    qint32 a = 0;
    qint32 b = 0;
    in >> a >> b;
    if (in.status() != QDataStream::Ok)
        return false;
    *id = a;
    *source = b;
    return true;
}

QPointF TQDesignerView::snapPosition(const QPointF &scenePos, qreal bodyHeight, int gridStep)
{
    // A step of zero or less becomes 1, which avoids a division by zero and snaps to whole units.
    // The body is raised by half its height less 5, so the cursor ends up near its middle. With
    // position (37, 52), height 30 and step 10, x is nearest(3.7) * 10 = 40 and y is nearest((52 -
    // 10) / 10) * 10 = 40.
    const qreal g = gridStep > 0 ? gridStep : 1;
    return QPointF(nearest(scenePos.x() / g) * g, nearest((scenePos.y() - (bodyHeight * 0.5 - 5)) / g) * g);
}

QPointF TQDesignerView::placeAt(const QPointF &viewPos, const BlockItem *block) const
{
    // mapToScene takes whole pixels for a point, so the event's fractional position is rounded
    // first.
    const QPointF scenePos = mapToScene(nearestPoint(viewPos));
    return snapPosition(scenePos, block ? block->bodyRect().height() : 0, gridStep());
}

void TQDesignerView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const QByteArray payload = event->mimeData()->data(QString::fromLatin1(MimeFormat));
    int id = 0;
    int source = 0;
    if (payload.isEmpty() || !readPayload(payload, &id, &source))
        return;
    TQDatabaseStorage *storage = core()->getStorage(source);
    const auto it = storage->srcBlocks.constFind(id);
    if (it == storage->srcBlocks.cend() || !it.value())
        return;
    // A copy, so that naming and moving the ghost leaves the storage's own block as it is. The
    // name is made unique before setGhost, and the position is worked out last because it depends
    // on the body's height.
    BlockItem *ghost = it.value()->copy();
    ghost->setData(DataTypeId, id);
    ghost->setData(DataSource, source);
    core()->prepareBlock(ghost);
    setUniqueName(ghost);
    ghost->setPos(placeAt(event->posF(), ghost));
    setGhost(ghost);
}

void TQDesignerView::dragMoveEvent(QDragMoveEvent *event)
{
    if (event->mimeData()->formats().contains(QString::fromLatin1(MimeFormat))) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    if (BlockItem *shown = ghost())
        shown->setPos(placeAt(event->posF(), shown));
}

void TQDesignerView::dragLeaveEvent(QDragLeaveEvent *event)
{
    clearGhost();
    event->accept();
}

void TQDesignerView::dropEvent(QDropEvent *event)
{
    // Comes before the checks, so a drop that is turned down does not leave a ghost behind.
    clearGhost();
    const QByteArray payload = event->mimeData()->data(QString::fromLatin1(MimeFormat));
    int id = 0;
    int source = 0;
    if (event->dropAction() != Qt::CopyAction || payload.isEmpty() || !readPayload(payload, &id, &source))
        return;
    event->accept();
    // The position is sent in viewport pixels, neither mapped to the scene nor snapped; a receiver
    // can get the ghost's placing from placeAt.
    emit newBlockRequest(id, source, nearestPoint(event->posF()));
}

// ---- Database, file watcher, copies -----------------------------------------------------

void TQDesignerView::changedDB()
{
    // Buses and blocks are all refreshed before the single reconnect, so connections are made
    // against the new data only.
    for (BlockBusItem *bus : buses())
        loadBus(bus);
    for (BlockItem *block : blocks()) {
        core()->getStorage(block)->loadBlock(block, true);
        core()->prepareBlock(block);
    }
    reconnectAll();
}

void TQDesignerView::updateFileWatcher()
{
    QFileSystemWatcher &watcher = core()->fileWatcher;
    QStringList watched = watcher.files();
    QStringList wanted;
    for (const BlockItem *block : blocks()) {
        for (const PropertyStorage::Property &p : *block) {
            if (!TQL::hasFlag(p.flags, TQL::InstallFileWatcher))
                continue;
            // The two path types are kept out of the string branch even if they convert to
            // QString, so their path comes from their own field below.
            if (p.value.canConvert<QString>() && p.value.userType() != qMetaTypeId<KEL::File>()
                && p.value.userType() != qMetaTypeId<KEL::Dir>())
                wanted.append(p.value.toString());
            else if (p.value.canConvert<KEL::File>())
                wanted.append(p.value.value<KEL::File>().path);
            else if (p.value.canConvert<KEL::Dir>())
                wanted.append(p.value.value<KEL::Dir>().path);
        }
    }
    // Properties left blank would give empty paths, and blocks sharing a file would list it twice.
    // Both lists are then sorted so that order alone does not count as a difference and make the
    // watcher drop and add its paths again.
    wanted.removeAll(QString());
    wanted.removeDuplicates();
    std::sort(wanted.begin(), wanted.end());
    std::sort(watched.begin(), watched.end());
    if (wanted != watched) {
        if (!watched.isEmpty())
            watcher.removePaths(watched);
        if (!wanted.isEmpty())
            watcher.addPaths(wanted);
    }
    // A watched file changed: the panels that follow the selection show
    // what it holds now.
    if (sender() == core() && scene())
        emit scene()->selectionChanged();
}

void TQDesignerView::loadBus(BlockBusItem *bus)
{
    core()->databaseStorage()->loadBus(bus);
}

void TQDesignerView::copyBlocks(QList<BlockItem *> items, QPointF offset)
{
    for (const BlockItem *source : qAsConst(items)) {
        auto *block = new BlockItem;
        block->setData(DataTypeId, source->data(DataTypeId).toInt());
        block->setData(DataSource, source->data(DataSource).toInt());
        core()->getStorage(block)->loadBlock(block, true);
        // Assigns only the property part of the block, after loadBlock, so the source's edited
        // values replace those the database supplied. The position is not part of it and is set
        // separately below.
        static_cast<PropertyStorage &>(*block) = static_cast<const PropertyStorage &>(*source);
        block->setPos(source->pos() + offset);
        core()->prepareBlock(block);
        addItem(block, true);
    }
}

void TQDesignerView::copyBuses(QList<BlockBusItem *> items, QPointF offset)
{
    for (const BlockBusItem *source : qAsConst(items)) {
        BlockBusItem *bus = source->copy();
        core()->databaseStorage()->loadBus(bus);
        // Puts the source's property values back in case loadBus replaced them with those of the
        // bus type.
        static_cast<PropertyStorage &>(*bus) = static_cast<const PropertyStorage &>(*source);
        // A bus is shifted by moving its polyline, where a block is shifted by setPos.
        bus->movePolyline(offset);
        addItem(bus, true);
    }
}
