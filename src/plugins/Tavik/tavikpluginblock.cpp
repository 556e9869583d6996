/*
 * Builds a block's object tree from a saved designer document and later keeps the group values in
 * it current. The stored bytes are unpacked into a chunk stream, every group chunk is decoded into
 * a plain record, and records that pass the checks become child objects. Commands and events carry
 * their frame code, event code and, in a child, the group number as stored argument values. Frames
 * are matched against these values, and applyCommand reads them again to find the child whose
 * value must change.
 */
#include "tavikpluginblock.h"

#include "tavikconstants.h"
#include "tavikdesigner.h"
#include <module_designer/moduledocument.h>

#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QDebug>
#include <QFile>
#include <QSet>

// Outside any namespace, as Q_INIT_RESOURCE requires: the block's drawing
// is a resource of the library's own.
static void initModelResource()
{
    Q_INIT_RESOURCE(tql_contacts_core_model);
}

namespace {

namespace Doc = Tavik::Document;

struct EventName
{
    Tavik::Event code;
    const char *name;
};

// Changed must stay first: groupObject takes Events[0] for a switch, while the button loop and the
// root's entries recognise it by its code.
constexpr EventName Events[] = {
    {Tavik::Changed, "changed"},
    {Tavik::Pressed, "pressed"},
    {Tavik::Released, "released"},
    {Tavik::DoublePressed, "double_pressed"},
    {Tavik::LongPressed, "long_pressed"},
    {Tavik::Clicked, "clicked"},
    {Tavik::LongLongPressed, "long_long_pressed"},
};

constexpr int GetType = Tavik::GetGroupState;  // 27
constexpr int StateType = Tavik::GroupState;   // 28
constexpr int EventType = Tavik::GroupEvent;   // 49

// Event 0 marks the get and state entries, which have no event code. The frame matching compares
// this value only for codes other than GroupState.
TQL::Command entry(int type, int event)
{
    TQL::Command command;
    command.argumentValues.insert(QLatin1String(Tavik::TypeKey), type);
    command.argumentValues.insert(QLatin1String(Tavik::EventKey), event);
    return command;
}

TQL::Command groupEntry(int type, int event, int group)
{
    TQL::Command command = entry(type, event);
    command.argumentValues.insert(QLatin1String(Tavik::IdKey), group);
    return command;
}

struct GroupRecord
{
    bool hasPins = false;
    int number = 0;
    int typeIndex = 0;
    QString name;
    QString comment;
};

// A field whose chunk is absent keeps its default, so a row without a HasPins chunk counts as
// having no pins and is later left out. Unknown chunk ids are skipped.
GroupRecord readGroup(const ChunkStream &outer)
{
    ChunkStream record = ModuleDocument::nestedAt(outer);
    GroupRecord g;
    while (record.read()) {
        switch (record.id()) {
        case Doc::HasPins:
            record.get(g.hasPins);
            break;
        case Doc::Number:
            record.get(g.number);
            break;
        case Doc::TypeIndex:
            record.get(g.typeIndex);
            break;
        case Doc::Name:
            record.get(g.name);
            break;
        case Doc::Comment:
            record.get(g.comment);
            break;
        default:
            break;
        }
    }
    return g;
}

// A type index that is neither switch nor button still gives a usable child, with get and state
// but no events of its own.
TQL::Object groupObject(const GroupRecord &g)
{
    const QString value = QLatin1String(Tavik::ValueKey);
    TQL::Object group;
    group.comment = g.comment;
    group.addProperty(QLatin1String(Tavik::IdKey), g.number);
    group.addProperty(QLatin1String(Tavik::GroupMarker), true);
    group.addProperty(value, 0);
    group.addCommand(QStringLiteral("get"), groupEntry(GetType, 0, g.number));
    group.addEvent(QStringLiteral("state"), QStringList{value}, groupEntry(StateType, 0, g.number));
    if (g.typeIndex == Doc::SwitchIndex) {
        group.addEvent(QLatin1String(Events[0].name), QStringList{value},
                       groupEntry(EventType, Events[0].code, g.number));
    } else if (g.typeIndex == Doc::ButtonIndex) {
        // A button gets six of the seven events in the table. They pass no arguments, whereas
        // state and changed pass the value.
        for (const EventName &e : Events)
            if (e.code != Tavik::Changed)
                group.addEvent(QLatin1String(e.name), groupEntry(EventType, e.code, g.number));
    }
    return group;
}

QString nameProperty(int group)
{
    return QString::fromLatin1(Tavik::GroupNameProperty).arg(group);
}

}  // namespace

QString TavikPluginBlock::name() const
{
    return QLatin1String(Tavik::PluginName);
}

QString TavikPluginBlock::description() const
{
    return QStringLiteral("Read Tavik Designer save file and create list with acceptable responses");
}

QString TavikPluginBlock::version() const
{
    return QStringLiteral("0.1");
}

TQL::Object TavikPluginBlock::createObject(const BlockItem *block)
{
    if (!block)
        return TQL::Object();
    return objectsOf(block->propertyValueByName(QLatin1String(Tavik::ConfigurationProperty)).toByteArray());
}

// Two lookups are kept in step here: groupOfName leads from a name to its group, and the root's
// name properties lead from a group to its name. Only the second outlives the call, and
// applyCommand depends on it.
TQL::Object TavikPluginBlock::objectsOf(const QByteArray &document)
{
    TQL::Object root;
    // Returning here also leaves out the root's own get, state and events, which a document
    // without usable groups would still receive.
    if (document.isEmpty())
        return root;
    ChunkStream stream;
    ModuleDocument::unpack(document, &stream);
    QMap<QString, int> groupOfName;  // the group whose object a name holds
    QSet<QString> reported;
    while (stream.read()) {
        if (stream.id() != Doc::Group)
            continue;
        const GroupRecord g = readGroup(stream);
        // Rows without pins or a name are dropped before the range check, so they cause no
        // warning.
        if (!g.hasPins || g.name.isEmpty())
            continue;
        if (g.number < 0 || g.number >= Tavik::MaxGroups) {
            // Frames carry one byte: the object would read another group.
            qWarning("[TavikPluginBlock::createObject] Warning: group %d of \"%s\" is no group number of a "
                     "module; left out",
                     g.number, qPrintable(g.name));
            continue;
        }
        // If group 3 and then group 7 are named "Hall", the name property of 3 is removed and
        // "Hall" is recorded for 7. A state of group 3 then finds no name in applyCommand and
        // changes nothing. The same name with the same number is no clash.
        const auto earlier = groupOfName.constFind(g.name);
        if (earlier != groupOfName.cend() && earlier.value() != g.number) {
            // The later group takes the name; events of the earlier one must
            // not reach its object.
            root.properties.remove(nameProperty(earlier.value()));
            if (!reported.contains(g.name)) {
                reported.insert(g.name);
                qWarning("[TavikPluginBlock::createObject] Warning: groups %d and %d are both named \"%s\"; "
                         "the later one keeps the name",
                         earlier.value(), g.number, qPrintable(g.name));
            }
        }
        // A group number given twice: its name is the later row's.
        const QString previous = root.property(nameProperty(g.number)).toString();
        // If group 4 is first "A" and then "B", the claim on "A" must go. Otherwise a later group
        // 9 named "A" would remove the name property of 4, which by then says "B".
        if (!previous.isEmpty() && previous != g.name)
            groupOfName.remove(previous);
        groupOfName.insert(g.name, g.number);
        root.addProperty(nameProperty(g.number), g.name);
        root.addObject(g.name, groupObject(g));
    }

    const QString id = QLatin1String(Tavik::IdKey);
    const QString value = QLatin1String(Tavik::ValueKey);
    // The root's entries store no group number, so id is an argument here: the caller names the
    // group in get, and the event reports it.
    root.addCommand(QStringLiteral("get"), QStringList{id}, entry(GetType, 0));
    root.addEvent(QStringLiteral("state"), QStringList{id, value}, entry(StateType, 0));
    for (const EventName &e : Events)
        root.addEvent(QLatin1String(e.name),
                      e.code == Tavik::Changed ? QStringList{id, value} : QStringList{id},
                      entry(EventType, e.code));
    return root;
}

// The child is looked up by the group number in the command, not taken from the object passed in,
// so an entry raised on the root updates the same child.
void TavikPluginBlock::applyCommand(TQL::Object &block, TQL::Object &, TQL::Command &command)
{
    const QMap<QString, QVariant> &values = command.argumentValues;
    const int type = values.value(QLatin1String(Tavik::TypeKey)).toInt();
    const int event = values.value(QLatin1String(Tavik::EventKey)).toInt();
    // Type 28 passes with any event code and type 49 only with Changed. Presses, releases and
    // clicks therefore leave the stored value alone.
    if (!(type == EventType && event == Tavik::Changed) && type != StateType)
        return;
    const int group = values.value(QLatin1String(Tavik::IdKey)).toInt();
    const QString name = block.property(nameProperty(group)).toString();
    // The contains test keeps the indexing below from being reached with a name that has no child.
    if (name.isEmpty() || !block.children.contains(name))
        return;
    block.children[name].addProperty(QLatin1String(Tavik::ValueKey),
                                     values.value(QLatin1String(Tavik::ValueKey)).toInt());
}

TQBlockWidgetBase *TavikPluginBlock::createEditor()
{
    // The window is created without a parent and no pointer to it is kept here.
    return new TavikDesigner;
}

QList<BlockType> TavikPluginBlock::createBlockTypes()
{
    BlockType type;
    type.name = QLatin1String(Tavik::BlockTypeName);
    type.description = QStringLiteral("Dry contacts controller");
    type.block_plugin = QLatin1String(Tavik::PluginName);
    type.properties.addProperty(QLatin1String(Tavik::IdKey), 1, QString(), 0);
    type.properties.addProperty(QStringLiteral("name"), QStringLiteral("tavik"), QString(), 0);
    // The resource must be registered before the file is opened. If opening fails, the type is
    // still returned, with its model left unset.
    initModelResource();
    QFile model(QStringLiteral(":/Tavik.blockmodel"));
    if (model.open(QIODevice::ReadOnly))
        type.model = model.readAll();
    configurePin(type, QLatin1String(Tavik::Rs485Pin), QLatin1String(Tavik::Rs485Bus),
                 QLatin1String(Tavik::PluginName));
    configurePin(type, QLatin1String(Tavik::UsbPin), QLatin1String(Tavik::UsbBus),
                 QLatin1String(Tavik::PluginName));
    return {type};
}
