/*
 * Traces which blocks a generating block reaches, builds an object for each block of the view and
 * saves the published ones as server data. generate drives it all: it builds the objects, runs
 * gatherBlocks once for reading and once for writing, adds the traced paths and plug-in chains,
 * checks the names, and then saves. The tracing methods share the visited marks kept as item data
 * on pins and blocks, so a trace has to begin with resetTraceState, as gatherBlocks does. The
 * reasons for left-out blocks are worked out separately, from the buses alone, without marks or
 * plug-ins.
 */
#include "server_data_generator.h"

#include "core.h"
#include "schemeprocess.h"

#include <neb/nbiodevice.h>
#include <shared/tqbase.h>
#include <shared/tqlflags.h>
#include <shared/tqlserverdata.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>

#include <QDebug>
#include <QSet>

namespace {

// Item data slot holding the block's device type id, the key into the storage's blockTypes.
constexpr int DataTypeId = 2000;
constexpr int DataTraced = 2003;

TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

bool traced(const QGraphicsItem *item)
{
    // An item that was never marked holds an invalid variant, which reads as false, so it counts
    // as not visited.
    return item->data(DataTraced).toBool();
}

void mark(QGraphicsItem *item, bool on = true)
{
    item->setData(DataTraced, on);
}

TQPluginBaseBus *busPluginOf(BlockBusItem *bus)
{
    return qobject_cast<TQPluginBaseBus *>(core()->busPlugin(bus));
}

}  // namespace

TQServerDataGenerator::TQServerDataGenerator(QObject *parent)
    : QObject(parent)
{}

NBStringList TQServerDataGenerator::TracedBlock::devices() const
{
    NBStringList list;
    // Keeps the second half of each pair, the device path, in order and with duplicates.
    for (const auto &p : pathes)
        list.append(NBString(p.second));
    return list;
}

int TQServerDataGenerator::blockFlags(const BlockItem *block)
{
    // Giving 0 for null lets farBlocks ask about a pin's block without a check of its own: a null
    // block is then simply no gateway.
    return block ? block->propertyValueByName(QStringLiteral("__flags__")).toInt() : 0;
}

QString TQServerDataGenerator::gatePin(BlockItem *a, BlockItem *b) const
{
    if (!view || !a || !b)
        return QString();
    BlockBusItem *bus = view->connectionBus(a, b);
    // The pin is looked up on a, so swapping the arguments asks for the pin at the other end of
    // the same link.
    BlockItemPin *pin = bus ? a->pinAtBus(bus) : nullptr;
    return pin ? pin->text() : QString();
}

void TQServerDataGenerator::resetTraceState()
{
    if (!view)
        return;
    for (BlockBusItem *bus : view->buses())
        mark(bus, false);
    for (BlockItem *block : view->blocks()) {
        mark(block, false);
        for (BlockItemPin *pin : block->pins())
            mark(pin, false);
    }
}

QList<BlockItemPin *> TQServerDataGenerator::connectedPins(BlockItemPin *pin)
{
    QList<BlockItemPin *> out;
    // A visited pin yields nothing, so the result depends on what was traced before. With pins A,
    // B and C on one bus without a plug-in, asking for A returns B and C and marks all three;
    // asking for B afterwards returns an empty list.
    if (!pin || traced(pin))
        return out;
    mark(pin);
    for (BlockBusItem *bus : pin->buses()) {
        if (!bus)
            continue;
        TQPluginBaseBus *plugin = busPluginOf(bus);
        for (BlockItemPin *other : bus->connectedPins()) {
            if (other == pin || traced(other))
                continue;
            // Marked before the plug-in is asked, so a pin is judged once per trace, from the
            // first pin that meets it.
            mark(other);
            if (!plugin || plugin->isConnected(pin, other))
                out.append(other);
        }
    }
    return out;
}

QList<TQServerDataGenerator::TracedBlock> TQServerDataGenerator::getNeighbourBlocks(BlockItem *block,
                                                                                    bool read)
{
    QList<TracedBlock> out;
    if (!block)
        return out;
    QSet<const QGraphicsItem *> seen;
    for (BlockItemPin *pin : block->pins()) {
        const QList<BlockItemPin *> reached = connectedPins(pin);
        for (BlockItemPin *other : reached) {
            BlockItem *far = other->block();
            // A far block is entered once, with the first pin that reached it; further links to
            // the same block add no second entry.
            if (seen.contains(other) || seen.contains(far))
                continue;
            seen.insert(other);
            seen.insert(far);
            TracedBlock entry;
            entry.block = far;
            entry.pin = other;
            const QList<BlockBusItem *> buses = pin->buses();
            TQPluginBaseBus *plugin = buses.isEmpty() ? nullptr : busPluginOf(buses.first());
            if (plugin) {
                entry.pathes = read ? plugin->readPathes(pin, other) : plugin->writePathes(pin, other);
            } else {
                const QString device = pin->propertyValueByName(QStringLiteral("device")).toString();
                // Without a valid device path the entry is still added, with empty pathes: the
                // block counts as reached all the same.
                if (isFullpathValid(device))
                    entry.pathes.append(qMakePair(pin->text(), device));
            }
            out.append(entry);
        }
    }
    return out;
}

void TQServerDataGenerator::farBlocks(BlockItem *block, const QList<BlockItem *> &path, QList<Far> &out)
{
    // A block that is no gateway is left unmarked and ends the search here, so nothing is traced
    // through it.
    if (!(blockFlags(block) & TQL::Gateway))
        return;
    mark(block);
    for (BlockItemPin *pin : block->pins()) {
        const QList<BlockItemPin *> reached = connectedPins(pin);
        for (BlockItemPin *other : reached) {
            BlockItem *next = other->block();
            if (!(blockFlags(next) & TQL::Gateway))
                break;
            if (traced(next))
                continue;
            // Marked before the recursion, so that a ring of gateways comes to an end.
            mark(next);
            // The path stops short of next itself; only the recursion gets it appended. From G0
            // over G1 to G2 this records G1 with an empty path and G2 with the path G1. Each
            // branch extends its own copy.
            out.append(Far{other, path});
            farBlocks(next, path + QList<BlockItem *>{next}, out);
        }
    }
}

QList<BlockItemPin *> TQServerDataGenerator::getFarBlocks(BlockItem *block)
{
    QList<Far> far;
    // Marks are not cleared here: a caller that wants a fresh search runs resetTraceState first.
    if (block)
        farBlocks(block, {}, far);
    QList<BlockItemPin *> out;
    for (const Far &f : qAsConst(far))
        out.append(f.pin);
    return out;
}

QList<TQServerDataGenerator::TracedBlock> TQServerDataGenerator::gatherBlocks(BlockItem *block, bool read)
{
    if (!view || !block)
        return {};
    // Cleared once for the whole trace, not per neighbour, so a gateway found beyond one neighbour
    // is not found again beyond the next. The starting block's own pins are all marked after the
    // neighbour step, so the search does not lead back to it.
    resetTraceState();
    QList<TracedBlock> out = getNeighbourBlocks(block, read);
    QList<TracedBlock> beyond;
    for (const TracedBlock &neighbour : qAsConst(out)) {
        QList<Far> far;
        farBlocks(neighbour.block, {}, far);
        while (!far.isEmpty()) {
            const Far last = far.takeLast();
            // The neighbour is put in front of the path, since farBlocks leaves out the block it
            // starts from. For G2 reached over G0 and G1 the gates are G0, G1 when reading and G1,
            // G0 when writing.
            QList<BlockItem *> gates{neighbour.block};
            gates += last.path;
            if (!read)
                std::reverse(gates.begin(), gates.end());
            TracedBlock entry;
            entry.block = last.pin->block();
            entry.pin = last.pin;
            // A far gateway takes the device paths of the neighbour it lies beyond, not those of
            // its own pin.
            entry.pathes = neighbour.pathes;
            entry.gates = gates;
            beyond.append(entry);
        }
    }
    return out + beyond;
}

// ---- Objects --------------------------------------------------------------------------------

QMap<QString, QVariant> TQServerDataGenerator::visibleProperties(const PropertyStorage *storage)
{
    QMap<QString, QVariant> out;
    if (!storage)
        return out;
    for (const PropertyStorage::Property &p : *storage)
        if (!(p.flags & TQL::Hidden))
            out.insert(p.name, p.value);
    return out;
}

TQL::Object TQServerDataGenerator::generateObject(BlockItem *block, int number)
{
    TQL::Object object;
    if (!block)
        return object;
    auto *plugin = qobject_cast<TQPluginBaseBlock *>(core()->blockPlugin(block));
    if (plugin) {
        object = plugin->createObject(block);
        object.pluginId = plugin->id();
    }
    // Set after createObject, so the number replaces an id the plug-in may have given.
    object.id = quint32(number);
    object.comment = block->propertyValueByName(QStringLiteral("comment")).toString();
    const QMap<QString, QVariant> visible = visibleProperties(block);
    // For a property of the same name the earlier source wins: first what createObject set, then
    // the block's visible properties, then the plug-in's database properties.
    for (auto it = visible.cbegin(); it != visible.cend(); ++it)
        if (!object.properties.contains(it.key()))
            object.properties.insert(it.key(), it.value());
    if (plugin) {
        const QList<QPair<QString, QString>> extra = plugin->addDatabaseProperties(block);
        for (const auto &p : extra)
            if (!object.properties.contains(p.first))
                object.properties.insert(p.first, p.second);
    }
    const NBMap<int, BlockType> &types = core()->getStorage(block)->blockTypes;
    const auto type = types.constFind(block->data(DataTypeId).toInt());
    // An unknown type id gives an empty object. The preparation for this block works on a local
    // object, not on the entry in the storage.
    TQL::Object typeObject = type == types.cend() ? TQL::Object() : type->object;
    TQDesignerCore::prepareObject(typeObject, block);
    TQDesignerCore::mergeObject(object, typeObject);
    return object;
}

void TQServerDataGenerator::applyTracedToObject(TQL::Object &object, const TracedBlock &traced,
                                                TQL::PacketFlag flag)
{
    QVector<TQL::PluginCommand> chain;
    TQL::PluginCommand first;
    // The packet plug-in of the traced pin comes first and carries the object's own properties;
    // one command per gateway follows in gates order. Two gates thus make a chain of three
    // commands.
    first.values = object.properties;
    first.pluginId = quint32(core()->packetPluginID(traced.pin));
    chain.append(first);
    for (BlockItem *gate : traced.gates) {
        TQL::PluginCommand step;
        step.values = visibleProperties(gate);
        step.pluginId = quint32(core()->packetGatewayID(gate));
        chain.append(step);
    }
    object.applyPathes(traced.devices(), flag);
    object.applyPluginCommands(chain, flag);
}

// ---- Generation -----------------------------------------------------------------------------

namespace {

QString labelOf(const BlockItem *block)
{
    const QString name = block->propertyValueByName(QStringLiteral("name")).toString();
    return name.isEmpty() ? TQServerDataGenerator::tr("the generating block")
                          : QStringLiteral("\"%1\"").arg(name);
}

// The blocks whose pins share a bus with one of the block's pins.
QList<BlockItem *> busNeighbours(const BlockItem *block)
{
    // Neither marks nor bus plug-ins are consulted, so the answer does not depend on the last
    // trace.
    QList<BlockItem *> out;
    for (const BlockItemPin *pin : block->pins())
        for (const BlockBusItem *bus : pin->buses())
            for (BlockItem *other : bus->connectedBlocks())
                if (other != block && !out.contains(other))
                    out.append(other);
    return out;
}

}  // namespace

QString TQServerDataGenerator::whyLeftOut(const BlockItem *block, const BlockItem *generating) const
{
    // The tests run from the block's own pins outwards, and each message holds only because the
    // earlier tests did not apply.
    const QList<BlockItemPin *> pins = block->pins();
    if (pins.isEmpty())
        return tr("it has no pins, and its device type is not always connected");
    bool onBus = false;
    for (const BlockItemPin *pin : pins)
        onBus |= !pin->buses().isEmpty();
    if (!onBus)
        return tr("none of its pins is on a bus");
    if (busNeighbours(block).isEmpty())
        return tr("its buses join no other block");
    // The two share a bus and yet the block was not published, which leaves the plug-in's verdict
    // as the reason.
    if (busNeighbours(generating).contains(const_cast<BlockItem *>(block)))
        return tr("the bus plug-in of its bus does not connect it to %1").arg(labelOf(generating));
    // Over buses and blocks, whatever the plug-ins judge.
    QList<const BlockItem *> reached{generating};
    // The list grows while it is walked, so the loop goes by index and reads the size anew each
    // time. It ends because a block is appended only once.
    for (int i = 0; i < reached.size(); ++i)
        for (BlockItem *next : busNeighbours(reached.at(i)))
            if (!reached.contains(next))
                reached.append(next);
    if (!reached.contains(block))
        return tr("no bus leads to it from %1").arg(labelOf(generating));
    return tr("it is reached from %1 only through other blocks, and beyond the blocks on the buses of %1 "
              "only gateway blocks are traced")
        .arg(labelOf(generating));
}

void TQServerDataGenerator::reportLeftOut(BlockItem *generating, const QList<BlockItem *> &blocks,
                                          const QList<BlockItem *> &published)
{
    for (BlockItem *b : blocks) {
        if (b == generating || published.contains(b))
            continue;
        const QString why = whyLeftOut(b, generating);
        qWarning().noquote() << "[TQServerDataGenerator::generate] Warning: block"
                             << b->propertyValueByName(QStringLiteral("name")).toString()
                             << "gets no object in the server data:" << why;
        // The log line above is written even when there is no check list to add to.
        if (core()->schemeProcess)
            core()->schemeProcess->addItem(TQL::Warning, tr("No object in the server data"), b, why);
    }
}

bool TQServerDataGenerator::generate(BlockItem *block, const QString &path,
                                     const PropertyStorage &projectProperties)
{
    if (!view || !block)
        return false;
    // Kept apart from the error below: an empty path gives a warning entry and does not go through
    // reportGenerateError.
    if (path.isEmpty()) {
        qDebug() << "[TQServerDataGenerator::generate] The plug-in names no server data file";
        if (core()->schemeProcess)
            core()->schemeProcess->addMessage(TQL::Warning,
                                              tr("No server data file was named: nothing written"));
        return false;
    }
    const QString file = TQDesignerCore::projectFilePath(path);
    if (file.isEmpty()) {
        core()->reportGenerateError(
            tr("The file \"%1\" lies outside the project folder: not written!").arg(path));
        return false;
    }

    TQL::ServerData data;
    if (!projectProperties.isEmpty())
        data.projectProperties = projectProperties;
    data.pluginProperties = TQRuntime::instance()->pluginProperties;

    const QList<BlockItem *> blocks = view->blocks();
    QMap<BlockItem *, TQL::Object> objects;
    QList<BlockItem *> published;
    // Keeps the order of first publication without duplicates: always-connected blocks in view
    // order, then those of the read trace.
    auto publish = [&](BlockItem *b) {
        if (!published.contains(b))
            published.append(b);
    };
    int number = 0;
    for (BlockItem *b : blocks) {
        // Counts blocks that are later left out as well, so ids in the file can have gaps: with A,
        // B and C in the view and B unpublished, the ids are 1 and 3.
        ++number;
        TQL::Object object = generateObject(b, number);
        // Such a block is published whether or not a trace reaches it, and gets the same single
        // command for both directions, with plug-in id 0 when it has no pins.
        if (blockFlags(b) & TQL::AlwaysConnected) {
            publish(b);
            const QList<BlockItemPin *> pins = b->pins();
            TQL::PluginCommand command;
            command.pluginId = quint32(pins.isEmpty() ? 0 : core()->packetPluginID(pins.first()));
            object.applyPluginCommands({command}, TQL::Input);
            object.applyPluginCommands({command}, TQL::Output);
        }
        objects.insert(b, object);
    }
    const QList<TracedBlock> readTrace = gatherBlocks(block, true);
    const QList<TracedBlock> writeTrace = gatherBlocks(block, false);
    for (const TracedBlock &t : readTrace)
        publish(t.block);
    // The read trace is applied as Output and the write trace as Input; swapIOFlags is then called
    // on each published object before it is added. The two steps belong together, and changing one
    // means changing the other.
    for (const TracedBlock &t : readTrace)
        if (objects.contains(t.block))
            applyTracedToObject(objects[t.block], t, TQL::Output);
    for (const TracedBlock &t : writeTrace)
        if (objects.contains(t.block))
            applyTracedToObject(objects[t.block], t, TQL::Input);

    // A name shared by published blocks would keep one of them and drop
    // the others from the file without a word.
    QMap<QString, int> names;
    // Only published blocks are counted, so a block that gets no object may share a name without
    // stopping the run.
    for (BlockItem *b : qAsConst(published))
        ++names[b->propertyValueByName(QStringLiteral("name")).toString()];
    QStringList clashes;
    // One nameless block is enough to refuse. The names Lamp, Lamp and an empty one give two
    // clashes, the empty name first, as the map is sorted by key.
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (it.key().isEmpty() || it.value() > 1)
            clashes.append(it.key().isEmpty() ? tr("(empty name)") : it.key());
    if (!clashes.isEmpty()) {
        core()->reportGenerateError(
            tr("Some blocks has equal or empty names: %1. The server data is not written.")
                .arg(clashes.join(QStringLiteral(", "))));
        return false;
    }

    // Comes after the name check, so a run refused for its names adds no entries about left-out
    // blocks.
    reportLeftOut(block, blocks, published);

    for (BlockItem *b : qAsConst(published)) {
        TQL::Object &object = objects[b];
        object.swapIOFlags();
        data.root.addObject(b->propertyValueByName(QStringLiteral("name")).toString(), object);
    }
    if (!data.save(file)) {
        core()->reportGenerateError(tr("Can`t write file \"%1\"!").arg(file));
        return false;
    }
    return true;
}
