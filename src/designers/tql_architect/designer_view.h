#pragma once
// The scheme of the open project: the block view with what it does not
// know itself, device types and where they come from.
//
// Blocks carry item data 2000 (device type id) and 2001 (source: 0 the
// project database, 1 the plug-ins' block types, any other an empty
// storage), set before they join the scheme.
//
// Drag payload "TQDesignerBlockID": two qint32 in a default QDataStream
// (big-endian), type id then source. A drop only asks for the block
// (newBlockRequest); the main window makes it.
//
// Scheme bytes (save/load): a version-2 ChunkStream, every value in a Qt
// data stream of version 12:
//   1  every bus: qint32 count, then one QByteArray of BlockBusItem::save()
//      per bus
//   2  every decoration: the toolkit's decoration list
//   3  one block (repeated, in block order): a QByteArray holding a
//      version-2 ChunkStream {3 source (qint32), 1 type id (qint32),
//      2 BlockItem::save()}, always in that order, since the reader acts on
//      each chunk as it comes (the model is taken from the source's storage).
// Unknown chunk ids are skipped. The bytes come from files that may come
// from anywhere, so load checks every part and says whether it read them
// whole; what it could read is kept in the view.
//
// GUI thread only; the view owns its scene items, the ghost included.

#include <kel/blockview.h>

#include <QByteArray>
#include <QPoint>
#include <QPointF>

class TQDesignerView : public BlockView
{
    Q_OBJECT

public:
    static constexpr char MimeFormat[] = "TQDesignerBlockID";

    explicit TQDesignerView(QWidget *parent = nullptr);

    QByteArray save();
    // False when the bytes were damaged anywhere: the view then holds what
    // could be read, and the caller must not take it for the whole scheme.
    bool load(const QByteArray &bytes);
    // A name that no other block of the view has (blocks without "name"
    // are left alone).
    void setUniqueName(BlockItem *block);

    // The drag payload of a device type, and its reading; false for a
    // payload that is not exactly two integers.
    static QByteArray dragPayload(int id, int source);
    static bool readPayload(const QByteArray &bytes, int *id, int *source);
    // Where a block lands under a point of the view (widget coordinates):
    // on the grid, its body's middle a little above the cursor.
    QPointF placeAt(const QPointF &viewPos, const BlockItem *block) const;
    // The same from scene coordinates and a grid step.
    static QPointF snapPosition(const QPointF &scenePos, qreal bodyHeight, int gridStep);

public slots:
    // Re-applies the device database to every bus and block.
    void changedDB();
    // Makes the core's file watcher watch exactly the files that block
    // properties flagged InstallFileWatcher name.
    void updateFileWatcher();

    void loadBus(BlockBusItem *bus) override;
    void copyBlocks(QList<BlockItem *> items, QPointF offset) override;
    void copyBuses(QList<BlockBusItem *> items, QPointF offset) override;

signals:
    void changedScheme();
    void newBlockRequest(int id, int source, QPoint view_pos);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    bool loadBlockRecord(const QByteArray &bytes);
};
