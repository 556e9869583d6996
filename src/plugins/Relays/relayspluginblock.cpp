/*
 * Builds the object tree of a relay block from its stored document and mirrors switching commands
 * back into that tree. objectsOf reads the chunks in one pass: a relay or group record first
 * becomes a plain struct, then a child object whose commands carry prefilled argument templates.
 * Along the way it collects two maps for the block object, from relay index to name and from group
 * index to member relays. applyCommand finds the children a command touches through those maps, so
 * keys and index strings must be formed alike on both sides. The remaining methods declare the
 * block type with its pins and drawing, and open the editor.
 */
#include "relayspluginblock.h"

#include "relaysconstants.h"
#include "relaysdesigner.h"
#include <module_designer/moduledocument.h>

#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>

// Outside any namespace, as Q_INIT_RESOURCE requires: the block's drawing
// is a resource of the library's own.
static void initModelResource()
{
    Q_INIT_RESOURCE(tql_relays_core_model);
}

namespace {

namespace Doc = Relays::Document;

// Builds an argument template from key and value pairs. A key listed twice keeps its last value,
// because insert replaces.
TQL::Command entry(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    TQL::Command command;
    for (const auto &v : values)
        command.argumentValues.insert(QLatin1String(v.first), v.second);
    return command;
}

// The four switching commands of a relay or group object, or of the block
// object (which takes the index as an argument).
void addSwitching(TQL::Object &object, int target, const QString &prefix, const QVariant &index)
{
    const QString id = QLatin1String(Relays::IdKey);
    const QString value = QLatin1String(Relays::ValueKey);
    const QString ms = QLatin1String(Relays::DelayKey);
    // An invalid QVariant stands for the block object, where the caller names the id. Index 0 is a
    // valid QVariant, so relay 0 is not mistaken for "no index".
    const bool byArgument = !index.isValid();
    const auto names = [&](const QStringList &more) { return byArgument ? QStringList{id} + more : more; };
    // With a fixed index the id sits in the template itself: relay 5 gets a template with id 5,
    // while the block object's template has none and declares id as an argument.
    const auto with = [&](TQL::Command c) {
        if (!byArgument)
            c.argumentValues.insert(id, index);
        return c;
    };
    // The fixed value is not needed to tell off from on, since the type does that; it is there for
    // applyCommand, which mirrors the value without looking at which switching command it was.
    object.addCommand(prefix + QStringLiteral("off"), names({}),
                      with(entry({{Relays::TargetKey, target},
                                  {Relays::TypeKey, Relays::OffCommand},
                                  {Relays::ValueKey, false}})));
    object.addCommand(
        prefix + QStringLiteral("on"), names({}),
        with(entry(
            {{Relays::TargetKey, target}, {Relays::TypeKey, Relays::OnCommand}, {Relays::ValueKey, true}})));
    object.addCommand(prefix + QStringLiteral("set"), names({value}),
                      with(entry({{Relays::TargetKey, target}, {Relays::TypeKey, Relays::SetCommand}})));
    // The template holds false, so applyCommand records the relay as off at once and does not show
    // it as on while the delay runs.
    object.addCommand(prefix + QStringLiteral("on_and_off"), names({ms}),
                      with(entry({{Relays::TargetKey, target},
                                  {Relays::TypeKey, Relays::OnAndOffCommand},
                                  {Relays::ValueKey, false}})));
}

// One relay row as read. A chunk missing from the record leaves the default given here.
struct RelayRecord
{
    int index = 0;
    // Bit g set means the relay belongs to group g: 0x0005 puts it into groups 0 and 2.
    quint16 groups = 0;
    int type = 0;
    QString name;
    QString comment;
};

struct GroupRecord
{
    int index = 0;
    QString name;
    QString comment;
    // Stays false when the record has no such chunk, and objectsOf then leaves the group out.
    bool used = false;
};

// The outer stream must stand on a relay chunk, whose content is read as a stream of its own. The
// fields may come in any order.
RelayRecord readRelay(const ChunkStream &outer)
{
    ChunkStream record = ModuleDocument::nestedAt(outer);
    RelayRecord r;
    while (record.read()) {
        switch (record.id()) {
        case Doc::RelayIndex:
            record.get(r.index);
            break;
        case Doc::RelayGroups:
            record.get(r.groups);
            break;
        case Doc::RelayType:
            record.get(r.type);
            break;
        case Doc::RelayName:
            record.get(r.name);
            break;
        case Doc::RelayComment:
            record.get(r.comment);
            break;
        // Ids not listed above are passed over, so a record with additional chunks still reads.
        default:
            break;
        }
    }
    return r;
}

GroupRecord readGroup(const ChunkStream &outer)
{
    ChunkStream record = ModuleDocument::nestedAt(outer);
    GroupRecord g;
    while (record.read()) {
        switch (record.id()) {
        case Doc::GroupIndex:
            record.get(g.index);
            break;
        case Doc::GroupName:
            record.get(g.name);
            break;
        case Doc::GroupComment:
            record.get(g.comment);
            break;
        case Doc::GroupUsed:
            record.get(g.used);
            break;
        default:
            break;
        }
    }
    return g;
}

TQL::Object relayObject(const RelayRecord &r)
{
    const QString value = QLatin1String(Relays::ValueKey);
    TQL::Object relay;
    relay.comment = r.comment;
    relay.addProperty(QLatin1String(Relays::IdKey), r.index);
    // The marker is how applyCommand and the packet plug-in's receivePacket tell a relay from a
    // group or the block object, which also have an id.
    relay.addProperty(QLatin1String(Relays::RelayMarker), true);
    relay.addProperty(value, false);
    addSwitching(relay, Relays::RelayTarget, QString(), r.index);
    relay.addCommand(QStringLiteral("get"), entry({{Relays::IdKey, r.index},
                                                   {Relays::TargetKey, Relays::RelayTarget},
                                                   {Relays::TypeKey, Relays::ReadCommand}}));
    relay.addEvent(QStringLiteral("state"), QStringList{value},
                   entry({{Relays::IdKey, r.index},
                          {Relays::TargetKey, Relays::RelayTarget},
                          {Relays::TypeKey, Relays::StateEvent}}));
    // The name must be that of the command addSwitching registers, here with an empty prefix.
    relay.bindProperty(value, QStringLiteral("set"));
    return relay;
}

// A group has no value, get or state of its own; switching it changes the values of its member
// relays in applyCommand.
TQL::Object groupObject(const GroupRecord &g)
{
    TQL::Object group;
    group.comment = g.comment;
    group.addProperty(QLatin1String(Relays::IdKey), g.index);
    group.addProperty(QLatin1String(Relays::GroupMarker), true);
    addSwitching(group, Relays::GroupTarget, QString(), g.index);
    return group;
}

}  // namespace

QString RelaysPluginBlock::name() const
{
    return QLatin1String(Relays::PluginName);
}

QString RelaysPluginBlock::description() const
{
    return QStringLiteral("Read Relays Designer save file and create list with acceptable commands");
}

QString RelaysPluginBlock::version() const
{
    return QStringLiteral("0.1");
}

TQL::Object RelaysPluginBlock::createObject(const BlockItem *block)
{
    if (!block)
        return TQL::Object();
    return objectsOf(block->propertyValueByName(QLatin1String(Relays::ConfigurationProperty)).toByteArray());
}

// Needs nothing but the document's bytes. Relay records must come before the group records in the
// stream, because a group takes its member list as collected up to that point.
TQL::Object RelaysPluginBlock::objectsOf(const QByteArray &document)
{
    TQL::Object root;
    if (document.isEmpty())
        return root;
    ChunkStream stream;
    ModuleDocument::unpack(document, &stream);
    QVariantMap idMap;
    QVariantMap groupMap;
    // One list per group, sized up front so that both the bit loop and the checked group index
    // stay within it.
    QVector<QVariantList> members(Relays::GroupCount);
    QSet<QString> reported;
    const auto add = [&](const QString &name, const TQL::Object &object) {
        // The set limits the warning to one per name, even when three rows share it.
        if (root.children.contains(name) && !reported.contains(name)) {
            reported.insert(name);
            qWarning("[RelaysPluginBlock::createObject] Warning: the name \"%s\" is given twice; the later "
                     "relay or group takes it",
                     qPrintable(name));
        }
        root.addObject(name, object);
    };
    while (stream.read()) {
        if (stream.id() == Doc::Relay) {
            const RelayRecord r = readRelay(stream);
            // A row without a type or a name gets no child, no map entry and no place in a group.
            if (r.type == Relays::NoRelay || r.name.isEmpty())
                continue;
            if (r.index < 0 || r.index >= Relays::MaxRelays) {
                // Frames carry the index in one byte, and 255 reads every relay.
                qWarning(
                    "[RelaysPluginBlock::createObject] Warning: relay %d of \"%s\" is no relay index of a "
                    "module; left out",
                    r.index, qPrintable(r.name));
                continue;
            }
            // QVariantMap has string keys, so index 7 is stored as "7"; applyCommand builds the
            // same string to look it up.
            idMap.insert(QString::number(r.index), r.name);
            // With index 3 and group bits 0x0005, 3 is appended to the lists of groups 0 and 2.
            for (int g = 0; g < Relays::GroupCount; ++g)
                if (r.groups & (1u << g))
                    members[g].append(r.index);
            add(r.name, relayObject(r));
        } else if (stream.id() == Doc::Group) {
            const GroupRecord g = readGroup(stream);
            if (!g.used || g.name.isEmpty())
                continue;
            // Must precede members.at, which does not allow an index outside the list.
            if (g.index < 0 || g.index >= Relays::GroupCount) {
                qWarning("[RelaysPluginBlock::createObject] Warning: group %d of \"%s\" is no group of a "
                         "module; left out",
                         g.index, qPrintable(g.name));
                continue;
            }
            // A used group without relays still gets an entry, holding an empty list.
            groupMap.insert(QString::number(g.index), members.at(g.index));
            add(g.name, groupObject(g));
        }
    }
    root.addProperty(QLatin1String(Relays::IdMapProperty), idMap);
    root.addProperty(QLatin1String(Relays::GroupMapProperty), groupMap);

    addSwitching(root, Relays::RelayTarget, QString(), QVariant());
    const QString id = QLatin1String(Relays::IdKey);
    root.addCommand(
        QStringLiteral("get"), QStringList{id},
        entry({{Relays::TargetKey, Relays::RelayTarget}, {Relays::TypeKey, Relays::ReadCommand}}));
    // The id covers all relays at once. It never reaches the mirror as a relay number, as
    // applyCommand returns early on a read.
    root.addCommand(QStringLiteral("get_all"), entry({{Relays::TargetKey, Relays::RelayTarget},
                                                      {Relays::TypeKey, Relays::ReadCommand},
                                                      {Relays::IdKey, int(Relays::AllRelays)}}));
    root.addEvent(QStringLiteral("state"), QStringList{id, QLatin1String(Relays::ValueKey)},
                  entry({{Relays::TargetKey, Relays::RelayTarget}, {Relays::TypeKey, Relays::StateEvent}}));
    // The prefix keeps these commands apart from the relay ones added above: "group_off" stands
    // beside "off".
    addSwitching(root, Relays::GroupTarget, QStringLiteral("group_"), QVariant());
    return root;
}

// Works from the block object alone, so a command given on a child and the same one given on the
// block with an id lead to the same change.
void RelaysPluginBlock::applyCommand(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    const QMap<QString, QVariant> &values = command.argumentValues;
    const int target = values.value(QLatin1String(Relays::TargetKey)).toInt();
    const int type = values.value(QLatin1String(Relays::TypeKey)).toInt();
    const int id = values.value(QLatin1String(Relays::IdKey)).toInt();
    const bool value = values.value(QLatin1String(Relays::ValueKey)).toBool();
    // A read carries no value; going on would take the missing key as false and mark the relay as
    // off.
    if (type == Relays::ReadCommand)
        return;
    // Relay 3 gives the list {3}, group 2 the list stored under "2". An unknown group gives an
    // empty list, so nothing is written.
    QVariantList indexes;
    if (target == Relays::RelayTarget)
        indexes.append(id);
    else if (target == Relays::GroupTarget)
        indexes = block.property(QLatin1String(Relays::GroupMapProperty))
                      .toMap()
                      .value(QString::number(id))
                      .toList();
    const QVariantMap idMap = block.property(QLatin1String(Relays::IdMapProperty)).toMap();
    for (const QVariant &index : qAsConst(indexes)) {
        // The child's id is compared as well as its name, because names can repeat: if relays 1
        // and 4 share one, the child is that of the later relay, and a command for the other must
        // not change it.
        const QString name = idMap.value(QString::number(index.toInt())).toString();
        auto child = block.children.find(name);
        // A member without its object (or whose name a group took) is
        // skipped; the others still follow.
        if (name.isEmpty() || child == block.children.end()
            || !child->properties.contains(QLatin1String(Relays::RelayMarker))
            || child->property(QLatin1String(Relays::IdKey)).toInt() != index.toInt())
            continue;
        child->addProperty(QLatin1String(Relays::ValueKey), value);
    }
}

TQBlockWidgetBase *RelaysPluginBlock::createEditor()
{
    return new RelaysDesigner;
}

QList<BlockType> RelaysPluginBlock::createBlockTypes()
{
    BlockType type;
    type.name = QLatin1String(Relays::BlockTypeName);
    type.description = QStringLiteral("Relays controller");
    type.block_plugin = QLatin1String(Relays::PluginName);
    // This id is the module address, which the packet plug-in reads from the block object for its
    // frames; it is 1 unless changed.
    type.properties.addProperty(QLatin1String(Relays::IdKey), 1, QString(), 0);
    type.properties.addProperty(QStringLiteral("name"), QStringLiteral("relays"), QString(), 0);
    // The resource has to be registered before the file below is opened. If it cannot be opened,
    // the type is still returned, just without a drawing.
    initModelResource();
    QFile model(QStringLiteral(":/Relays.blockmodel"));
    if (model.open(QIODevice::ReadOnly))
        type.model = model.readAll();
    configurePin(type, QLatin1String(Relays::Rs485Pin), QLatin1String(Relays::Rs485Bus),
                 QLatin1String(Relays::PluginName));
    configurePin(type, QLatin1String(Relays::UsbPin), QLatin1String(Relays::UsbBus),
                 QLatin1String(Relays::PluginName));
    return {type};
}
