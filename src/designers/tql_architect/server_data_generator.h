#pragma once
// Turns the scheme into the server data file (".dat"): one object per
// block the generating block reaches, with the device paths it is reached
// through and the chain of packet and gateway plug-ins that code its
// traffic.
//
// Tracing walks pin -> bus -> pin. Bus plug-ins judge which pins on their
// bus are connected (isConnected) and what device paths a connection has
// (readPathes, writePathes); a bus without a plug-in connects every pin
// on it and takes the path from the starting pin's "device" property.
// Blocks flagged Gateway are crossed to reach further gateway blocks; each
// of those gets as gates the gateways of its own depth-first path from
// the neighbour on (reversed for the write direction), so the plug-in
// chain never wraps traffic through another branch. Visited items carry
// item data 2003 = true until the next trace clears them.
//
// Generation says, in the check list, which blocks of the scheme get no
// object and why, so that a block drawn but not joined does not vanish
// from the server data unnoticed.
//
// GUI thread only; the scheme must not change while a trace runs.

#include <kel/blockview.h>
#include <kel/propertystorage.h>
#include <neb/nbstring.h>
#include <shared/tqlobject.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>

class TQServerDataGenerator : public QObject
{
    Q_OBJECT

public:
    using Pathes = QList<QPair<QString, QString>>;

    struct TracedBlock
    {
        BlockItem *block = nullptr;
        BlockItemPin *pin = nullptr;  // the pin of block it was reached through
        Pathes pathes;                // (label, device full path)
        QList<BlockItem *> gates;     // gateways crossed, in trace order

        NBStringList devices() const;
    };

    explicit TQServerDataGenerator(QObject *parent = nullptr);

    // The scheme that is traced; while it is null every trace is empty.
    QPointer<BlockView> view;

    // The block's "__flags__" (its device type's TQL::BlockFlag set), 0
    // without it.
    static int blockFlags(const BlockItem *block);
    // The text of a's pin on the bus joining a and b; empty without one.
    QString gatePin(BlockItem *a, BlockItem *b) const;
    void resetTraceState();
    // The not yet visited pins the pin's buses connect it to; marks what it
    // visits (a pin a plug-in rejects stays marked).
    QList<BlockItemPin *> connectedPins(BlockItemPin *pin);
    QList<TracedBlock> getNeighbourBlocks(BlockItem *block, bool read);
    // For a gateway, the pins through which further gateways are reached,
    // depth first. The gateway itself is marked, so a cycle never brings it
    // back as its own far block.
    QList<BlockItemPin *> getFarBlocks(BlockItem *block);
    // One whole trace: neighbours, then the gateways beyond them.
    QList<TracedBlock> gatherBlocks(BlockItem *block, bool read);

    // The object of one block (number: its 1-based place among the view's
    // blocks, 0 for a preview).
    TQL::Object generateObject(BlockItem *block, int number);
    static QMap<QString, QVariant> visibleProperties(const PropertyStorage *storage);
    void applyTracedToObject(TQL::Object &object, const TracedBlock &traced, TQL::PacketFlag flag);

    // Writes the server data for the generating block (TQL::ServerData::save:
    // a temporary file renamed on success, so a failed run keeps the old
    // file). False, reported through TQDesignerCore::reportGenerateError,
    // when the path lies outside the project folder, published blocks
    // share a name or have none (a device would vanish from the file), or
    // the write failed. An empty path writes nothing: the plug-in asked for
    // no file (a warning in the check list).
    bool generate(BlockItem *block, const QString &path, const PropertyStorage &projectProperties);
    // Why generation from the generating block gives the block no object.
    QString whyLeftOut(const BlockItem *block, const BlockItem *generating) const;

private:
    // Every block of the scheme but the generating one that gets no object
    // is said in the check list ("No object in the server data") and the
    // log, with why.
    void reportLeftOut(BlockItem *generating, const QList<BlockItem *> &blocks,
                       const QList<BlockItem *> &published);
    struct Far
    {
        BlockItemPin *pin;
        QList<BlockItem *> path;  // gateways between the searched one and pin's block
    };
    void farBlocks(BlockItem *block, const QList<BlockItem *> &path, QList<Far> &out);
};
