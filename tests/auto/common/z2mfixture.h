#pragma once
// Server data of Zigbee2MQTT devices as the system designer generates it:
// top-level objects with the block property "friendly_name", their
// Zigbee2MQTT events ("body" patterns) and commands ("path" and "body",
// coded by the Zigbee2MQTT packet plug-in). Built as a device type marks
// its entries (Input commands, Output events), then with the directions
// exchanged, as server data is written.

#include <MQTT/mqttconstants.h>
#include <shared/tqlserverdata.h>
#include <shared/tqpluginbase.h>

#include <QStringList>
#include <QVariantMap>

namespace Z2MFixture {

inline TQL::Command entry(const QString &path, const QString &body, const QStringList &arguments = {})
{
    TQL::Command c;
    if (!path.isNull())
        c.argumentValues.insert(QStringLiteral("path"), path);
    c.argumentValues.insert(QStringLiteral("body"), body);
    c.argumentNames = arguments;
    TQL::PluginCommand coded;
    coded.pluginId =
        TQPluginBase::makeId(QString::fromLatin1(MQTTConstants::ZigBee2MQTTPacketName), TQPluginBase::Packet);
    c.pluginCommands.append(coded);
    return c;
}

// A lamp: properties state, brightness and id; events on (state:ON), off
// ("state":"OFF"), level (brightness:%level), report (empty body: every
// report); command set ("brightness":%level on path "set").
inline TQL::Object lamp(const QString &friendlyName, int id = 7)
{
    TQL::Object o;
    if (!friendlyName.isNull())
        o.addProperty(QString::fromLatin1(MQTTConstants::FriendlyName), friendlyName);
    o.addProperty(QStringLiteral("id"), id);
    o.addProperty(QStringLiteral("state"), QString());
    o.addProperty(QStringLiteral("brightness"), 0.0);
    o.addProperty(QStringLiteral("_marker"), 1);
    o.addEvent(QStringLiteral("on"), entry(QString(), QStringLiteral("state:ON")));
    o.addEvent(QStringLiteral("off"), entry(QString(), QStringLiteral("\"state\":\"OFF\"")));
    o.addEvent(QStringLiteral("level"), {QStringLiteral("level")},
               entry(QString(), QStringLiteral("brightness:%level"), {QStringLiteral("level")}));
    o.addEvent(QStringLiteral("report"), entry(QString(), QString()));
    o.addCommand(
        QStringLiteral("set"), {QStringLiteral("level")},
        entry(QStringLiteral("set"), QStringLiteral("\"brightness\":%level"), {QStringLiteral("level")}));
    o.swapIOFlags();
    return o;
}

}  // namespace Z2MFixture
