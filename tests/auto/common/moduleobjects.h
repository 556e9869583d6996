#pragma once
// Server data of RS-485 blocks as the system designer generates it, for
// the tests and benchmarks that run them on the real server: the objects
// of a relay, a dry-contact and a room-sensor block with the commands and
// events their block types give them, and of a Modbus device with one read
// command and one event. Built as a device type marks its entries (Input
// commands, Output events), then as the generator writes them: directions
// exchanged, every entry coded by the packet plug-in named, the device
// path on every entry, the block's "id" and "name" properties.

#include <shared/tqlobject.h>
#include <shared/tqpluginbase.h>

#include <QStringList>
#include <QVariantMap>

namespace ModuleObjects {

inline TQL::Command entry(const QVariantMap &values)
{
    TQL::Command c;
    c.argumentValues = values;
    return c;
}

// The block object in server data form; with a block plug-in named, the
// object records it as its maker, so that the server lets that plug-in
// mirror the block's commands and events.
inline TQL::Object generated(TQL::Object object, const QString &packetPlugin, const QString &devicePath,
                             int id, const QString &name, const QString &blockPlugin = QString())
{
    if (!blockPlugin.isEmpty())
        object.pluginId = TQPluginBase::makeId(blockPlugin, TQPluginBase::Block);
    object.swapIOFlags();
    const QVector<TQL::PluginCommand> coded{
        TQL::PluginCommand{{}, TQPluginBase::makeId(packetPlugin, TQPluginBase::Packet), nullptr}};
    for (TQL::PacketFlag flag : {TQL::Input, TQL::Output}) {
        object.applyPluginCommands(coded, flag);
        object.applyPathes(NBStringList{devicePath}, flag);
    }
    object.addProperty(QStringLiteral("id"), id);
    object.addProperty(QStringLiteral("name"), name);
    return object;
}

// A relay module: the block-level commands and the state event, and one
// relay object per name (relay i named names[i]).
inline TQL::Object relays(const QStringList &names)
{
    TQL::Object block;
    const QStringList id{QStringLiteral("id")};
    const QStringList idValue{QStringLiteral("id"), QStringLiteral("value")};
    const QStringList idMs{QStringLiteral("id"), QStringLiteral("ms")};
    for (int target : {1, 2}) {
        const QString prefix = target == 2 ? QStringLiteral("group_") : QString();
        block.addCommand(prefix + "off", id, entry({{"target", target}, {"type", 1}, {"value", false}}));
        block.addCommand(prefix + "on", id, entry({{"target", target}, {"type", 2}, {"value", true}}));
        block.addCommand(prefix + "set", idValue, entry({{"target", target}, {"type", 3}}));
        block.addCommand(prefix + "on_and_off", idMs,
                         entry({{"target", target}, {"type", 4}, {"value", false}}));
    }
    block.addCommand(QStringLiteral("get"), id, entry({{"target", 1}, {"type", 5}}));
    block.addCommand(QStringLiteral("get_all"), entry({{"target", 1}, {"type", 5}, {"id", 255}}));
    block.addEvent(QStringLiteral("state"), idValue, entry({{"target", 1}, {"type", 10}}));
    QVariantMap idMap;
    for (int i = 0; i < names.size(); ++i) {
        TQL::Object relay;
        relay.addProperty(QStringLiteral("id"), i);
        relay.addProperty(QStringLiteral("_relay"), true);
        relay.addProperty(QStringLiteral("value"), false);
        relay.addCommand(QStringLiteral("on"),
                         entry({{"id", i}, {"target", 1}, {"type", 2}, {"value", true}}));
        relay.addCommand(QStringLiteral("off"),
                         entry({{"id", i}, {"target", 1}, {"type", 1}, {"value", false}}));
        relay.addCommand(QStringLiteral("get"), entry({{"id", i}, {"target", 1}, {"type", 5}}));
        relay.addEvent(QStringLiteral("state"), {QStringLiteral("value")},
                       entry({{"id", i}, {"target", 1}, {"type", 10}}));
        block.addObject(names.at(i), relay);
        idMap.insert(QString::number(i), names.at(i));
    }
    block.addProperty(QStringLiteral("_id_map"), idMap);
    return block;
}

// A dry-contact module: the block-level get, state and group events, and
// one group object per (number, name, button) with its entries.
struct Group
{
    int number;
    QString name;
    bool button;
};
inline TQL::Object contacts(const QList<Group> &groups)
{
    static const char *const events[] = {"changed",      "pressed", "released",         "double_pressed",
                                         "long_pressed", "clicked", "long_long_pressed"};
    TQL::Object block;
    const QStringList id{QStringLiteral("id")};
    const QStringList idValue{QStringLiteral("id"), QStringLiteral("value")};
    for (const Group &g : groups) {
        TQL::Object group;
        group.addProperty(QStringLiteral("id"), g.number);
        group.addProperty(QStringLiteral("_group"), true);
        group.addProperty(QStringLiteral("value"), 0);
        group.addCommand(QStringLiteral("get"), entry({{"type", 27}, {"event", 0}, {"id", g.number}}));
        group.addEvent(QStringLiteral("state"), {QStringLiteral("value")},
                       entry({{"type", 28}, {"event", 0}, {"id", g.number}}));
        for (int e = g.button ? 2 : 1; e <= (g.button ? 7 : 1); ++e)
            group.addEvent(QLatin1String(events[e - 1]),
                           e == 1 ? QStringList{QStringLiteral("value")} : QStringList{},
                           entry({{"type", 49}, {"event", e}, {"id", g.number}}));
        block.addObject(g.name, group);
        block.addProperty(QStringLiteral("_idm%1").arg(g.number), g.name);
    }
    block.addCommand(QStringLiteral("get"), id, entry({{"type", 27}, {"event", 0}}));
    block.addEvent(QStringLiteral("state"), idValue, entry({{"type", 28}, {"event", 0}}));
    for (int e = 1; e <= 7; ++e)
        block.addEvent(QLatin1String(events[e - 1]), e == 1 ? idValue : id,
                       entry({{"type", 49}, {"event", e}}));
    return block;
}

// A room sensor at address n: get, sendTime and state on the block, the
// set temperature "ref_T" and the "display".
inline TQL::Object roomSensor(int n)
{
    TQL::Object root;
    for (const char *key : {"status", "H", "T", "CO2", "L"})
        root.addProperty(QLatin1String(key), 0);
    root.addCommand(QStringLiteral("get"), entry({{"id", n}, {"type", 16}}));
    root.addEvent(QStringLiteral("state"),
                  {QStringLiteral("status"), QStringLiteral("H"), QStringLiteral("T"), QStringLiteral("CO2"),
                   QStringLiteral("L")},
                  entry({{"id", n}, {"type", 17}}));
    root.addCommand(QStringLiteral("sendTime"), entry({{"id", n}, {"type", 54}}));
    TQL::Object ref;
    ref.addProperty(QStringLiteral("value"), 0);
    ref.addCommand(QStringLiteral("set"), {QStringLiteral("value")}, entry({{"id", n}, {"type", 24}}));
    ref.addCommand(QStringLiteral("get"), entry({{"id", n}, {"type", 25}}));
    ref.addEvent(QStringLiteral("state"), {QStringLiteral("value")}, entry({{"id", n}, {"type", 26}}));
    root.addObject(QStringLiteral("ref_T"), ref);
    TQL::Object display;
    display.addProperty(QStringLiteral("visible"), 0);
    display.addCommand(QStringLiteral("set"), {QStringLiteral("visible")}, entry({{"id", n}, {"type", 30}}));
    display.addCommand(QStringLiteral("on"), entry({{"id", n}, {"type", 30}, {"visible", true}}));
    display.addCommand(QStringLiteral("off"), entry({{"id", n}, {"type", 30}, {"visible", false}}));
    display.addCommand(QStringLiteral("get"), entry({{"id", n}, {"type", 31}}));
    display.addEvent(QStringLiteral("state"), {QStringLiteral("visible")}, entry({{"id", n}, {"type", 32}}));
    root.addObject(QStringLiteral("display"), display);
    return root;
}

// A Modbus device: the command "read" (function, start address, count)
// and the event "value" that decodes its reply under the argument "value".
inline TQL::Object modbusReader(int function, int address, int count)
{
    TQL::Object o;
    o.addCommand(QStringLiteral("read"),
                 entry({{"function", function}, {"address", address}, {"count", count}}));
    o.addEvent(QStringLiteral("value"), {QStringLiteral("value")},
               entry({{"function", function}, {"address", address}, {"count", count}, {"value", "value"}}));
    return o;
}

}  // namespace ModuleObjects
