/*
 * Keeps the project's objects up to date from Zigbee2MQTT reports and carries commands to the
 * bridge. init() files the root's children by friendly_name; start() connects, subscribes to the
 * bridge's topics and asks for the device list. Each arriving message goes through procMsg(),
 * which logs a device list or finds the object a report belongs to, updates its properties and
 * then tries its events with matchEvent(). The devices table links the two halves, so init() has
 * to run before reports can reach an object.
 */
#include "zigbee2mqttpluginscript.h"

#include "mqttconstants.h"
#include "mqtttopic.h"
#include <neb/nbjson.h>
#include <neb/nbnetworkaddress.h>
#include <shared/tqruntime.h>

#include <QDebug>
#include <QJsonArray>
#include <QLocale>
#include <QStringList>

#include <cmath>

using namespace MQTTConstants;

ZigBee2MQTTPluginScript::ZigBee2MQTTPluginScript()
    : m_connection(QString::fromLatin1(ZigBee2MQTTScriptName))
{
    // Only topic and text are used here: this plug-in sets no matcher, because procMsg() finds the
    // receiver from the topic itself.
    connect(&m_connection, &MQTTConnection::messageArrived, this,
            [this](const QString &topic, const QString &text) { procMsg(topic, text); });
    connect(&m_connection, &MQTTConnection::connectionLost, this, &ZigBee2MQTTPluginScript::disconnected);
}

ZigBee2MQTTPluginScript::~ZigBee2MQTTPluginScript()
{
    destroy();
}

QString ZigBee2MQTTPluginScript::name() const
{
    return QString::fromLatin1(ZigBee2MQTTScriptName);
}

QString ZigBee2MQTTPluginScript::description() const
{
    return QStringLiteral("ZigBee2MQTT script plugin");
}

QString ZigBee2MQTTPluginScript::version() const
{
    return QStringLiteral("1.0");
}

void ZigBee2MQTTPluginScript::init()
{
    // The table holds plain pointers into root.children, not copies. It is rebuilt from nothing
    // here, and init() must run again after objects in that map are removed or replaced, or
    // procMsg() would write through stale pointers.
    devices.clear();
    TQL::Object &root = TQRuntime::instance()->serverData.root;
    for (auto it = root.children.begin(); it != root.children.end(); ++it) {
        // Looks at direct children of the root only. When two share a friendly_name, the later one
        // in the map's order replaces the earlier and gets the reports.
        const QString friendlyName = it->property(QString::fromLatin1(FriendlyName)).toString();
        // An empty name would take reports on "zigbee2mqtt/" for an
        // unrelated object.
        if (!friendlyName.isEmpty())
            devices.insert(friendlyName, &it.value());
    }
}

void ZigBee2MQTTPluginScript::destroy()
{
    // Ends only the connection; the devices table stays, so a later start() can go on using it.
    m_connection.stop();
}

QList<TQPluginBase::PluginAction> ZigBee2MQTTPluginScript::addProjectActions()
{
    PluginAction edit;
    edit.name = QStringLiteral("edit");
    edit.text = QStringLiteral("Edit");
    edit.flags = 0;
    edit.icon = ConfigureIcon;
    edit.tooltip = QStringLiteral("Edit configuration");
    return {edit};
}

bool ZigBee2MQTTPluginScript::checkProjectAction(const PluginAction &action)
{
    Q_UNUSED(action)
    return true;
}

void ZigBee2MQTTPluginScript::runProjectAction(const PluginAction &action)
{
    // The bridge keeps its own configuration: there is nothing to edit here.
    Q_UNUSED(action)
}

TQL::Object ZigBee2MQTTPluginScript::createObject()
{
    TQL::Object child;
    // The names cmd, arg0, event and a0 belong together with processCommand(), which reads arg0
    // and raises event with a0.
    child.addCommand(QStringLiteral("cmd"), QStringList{QStringLiteral("arg0")}, TQL::Command());
    child.addEvent(QStringLiteral("event"), QStringList{QStringLiteral("a0")}, TQL::Command());
    TQL::Object object;
    object.addObject(QStringLiteral("child"), child);
    return object;
}

bool ZigBee2MQTTPluginScript::processCommand(TQL::Object &block, TQL::Object &holder, TQL::Command &command)
{
    Q_UNUSED(block)
    qDebug() << "processCommand" << holder.name << command.name << command.argumentValues;
    // Echoes the command as an event: arg0 = 5 invokes the holder's event with a0 = 5. A command
    // without arg0 passes an invalid QVariant.
    TQL::Command event = holder.event(QStringLiteral("event"));
    event.invoke({{QStringLiteral("a0"), command.argumentValues.value(QStringLiteral("arg0"))}});
    return true;
}

void ZigBee2MQTTPluginScript::start(const QString &address, const QString &client, const QString &username,
                                    const QString &password)
{
    NBNetworkAddress parsed = NBNetworkAddress::fromString(address);
    // Port 0 means none was given, and 1883 is filled in.
    if (parsed.isValid() && parsed.port() == 0)
        parsed.setPort(DefaultPort);
    const QString uri = QStringLiteral("tcp://") + (parsed.isValid() ? parsed.toString() : address);
    if (!parsed.isValid()) {
        // An unusable address still ends the earlier client, so commands do not keep going to the
        // previous broker.
        destroy();
        qDebug().noquote() << "[ZigBee2MQTTPluginScript::start] Failed to connect: no address"
                           << MQTTTopic::readable(address);
        emit disconnected(QStringLiteral("Failed to connect to %1: it is no address").arg(uri));
        return;
    }
    if (!username.isEmpty() || !password.isEmpty())
        qWarning().noquote() << "[ZigBee2MQTTPluginScript::start] Warning: the credentials for" << uri
                             << "go over plain TCP, unencrypted";
    // Replaces the earlier client; commands the bridge's broker did not
    // acknowledge go out first.
    QString why;
    const int rc = m_connection.start(uri, client, username, password, &why);
    if (rc != 0) {
        qDebug().noquote()
            << QStringLiteral("[ZigBee2MQTTPluginScript::start] Failed to connect to %1 as %2: %3 (code %4)")
                   .arg(uri, MQTTTopic::readable(client), why)
                   .arg(rc);
        emit disconnected(QStringLiteral("Failed to connect to %1: %2").arg(uri, why));
    }
    // Also reached after a failed connect, where subscribe() returns early without a client and
    // otherwise logs the failure. The bridge topics need their own subscriptions because "+" in
    // zigbee2mqtt/+ covers a single level. All three come before the request below, so that the
    // device list it asks for finds its subscription in place.
    for (const char *topic : {TopicBridgeLog, TopicBridgeDevices, TopicDeviceReports})
        subscribe(QString::fromLatin1(topic));
    // Without a connection the request is dropped, not kept for the next
    // one: that start asks again.
    if (m_connection.isConnected())
        publish(QString::fromLatin1(TopicDevicesGet), QString());
}

void ZigBee2MQTTPluginScript::subscribe(const QString &topic)
{
    if (!m_connection.isCreated())
        return;
    QString why;
    const int rc = m_connection.subscribe(topic, &why);
    // There is no binding to take back here, unlike in MQTTPlugin::subscribe(), so a failure is
    // only logged.
    if (rc != 0)
        qDebug().noquote()
            << QStringLiteral("[ZigBee2MQTTPluginScript::subscribe] Failed to subscribe to %1: %2 (code %3)")
                   .arg(MQTTTopic::readable(topic), why)
                   .arg(rc);
}

void ZigBee2MQTTPluginScript::publish(const QString &topic, const QString &msg)
{
    m_connection.publish(topic, msg);
}

bool ZigBee2MQTTPluginScript::isProtectedProperty(const QString &name)
{
    // Keys that a report may not overwrite. A changed friendly_name, for one, would no longer
    // agree with the key under which init() filed the object.
    return name == QLatin1String(FriendlyName) || name == QLatin1String("id") || name == QLatin1String("name")
           || name.startsWith(QLatin1Char('_'));
}

void ZigBee2MQTTPluginScript::procMsg(const QString &topic, const QString &text)
{
    const QJsonDocument document = NBJson::parse(text.toUtf8());

    // The bridge's own topics share the prefix of the device topics, so they are sorted out before
    // the device lookup.
    if (topic == QLatin1String(TopicBridgeDevices)) {
        logDevices(document);
        return;
    }
    if (topic == QLatin1String(TopicBridgeLog))
        return;
    const QLatin1String prefix(TopicPrefix);
    if (!topic.startsWith(prefix))
        return;
    // "zigbee2mqtt/lamp" is looked up as "lamp"; a device without an object in the project is
    // ignored.
    TQL::Object *device = devices.value(topic.mid(prefix.size()), nullptr);
    if (!device)
        return;

    // Qt gives an empty object when the document holds something else, such as an array; no
    // property changes then.
    const QJsonObject report = document.object();
    for (auto it = report.constBegin(); it != report.constEnd(); ++it) {
        const QString key = it.key();
        // A report updates properties the object already has and never adds one, so the project
        // decides which values are kept.
        if (isProtectedProperty(key) || !device->properties.contains(key))
            continue;
        // Values keep their JSON type. All properties are written before the first event is tried,
        // so an event handler sees the new state of the whole report.
        device->properties.insert(key, it.value().toVariant());
    }
    // On objects of the server data, Input marks the events the device
    // reports; commands are never tried, so no report publishes anything.
    for (auto it = device->commands.begin(); it != device->commands.end(); ++it)
        if (int(it->flags) == TQL::Input)
            tryEvent(report, it.value());
}

void ZigBee2MQTTPluginScript::logDevices(const QJsonDocument &document) const
{
    // A document that is no array gives an empty list, logged as 0 devices.
    const QJsonArray list = document.array();
    qDebug().noquote() << "[ZigBee2MQTT] devices" << list.size() << ":";
    for (const QJsonValue &value : list) {
        // An entry that is no object turns into an empty one and is logged as "unknown device"
        // with an empty address.
        const QJsonObject device = value.toObject();
        QString title = QStringLiteral("unknown device");
        if (device.contains(QLatin1String("description")))
            title = valueText(device.value(QLatin1String("description")));
        else if (device.contains(QLatin1String(FriendlyName)))
            title = valueText(device.value(QLatin1String(FriendlyName)));
        qDebug().noquote() << "\t" + title << "-" << valueText(device.value(QLatin1String("ieeeAddr")));
        if (device.contains(QLatin1String("power_source")))
            qDebug().noquote() << "\t\t" + valueText(device.value(QLatin1String("power_source")));
        if (device.contains(QLatin1String("last_seen")))
            qDebug().noquote() << "\t\t" + valueText(device.value(QLatin1String("last_seen")));
    }
}

// Gives the text that matchEvent() compares with a pattern, so a change of format here changes
// which events fire.
QString ZigBee2MQTTPluginScript::valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        // As JSON writes numbers: whole ones without exponent or fraction.
        const double d = value.toDouble();
        // The bound keeps the cast within qint64 and the number exact: 21.0 gives "21", while 21.5
        // goes on to the line below.
        if (std::trunc(d) == d && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        // Uses the fewest digits that read back as the same double, so 0.1 stays "0.1" and can
        // equal a pattern written that way.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        // What a missing key yields; it ends as an empty text.
        break;
    }
    return QString();
}

namespace {

// One double quote off each end, where there is one.
QString unquoted(QString text)
{
    // The ends are handled independently, and at most one quote goes from each.
    if (text.startsWith(QLatin1Char('"')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('"')))
        text.chop(1);
    return text;
}

}  // namespace

// Every usable pair of the body must fit the report. The body "action":"single","battery":%level
// fits {"action":"single","battery":97} and captures level = 97. With "action":"double" in the
// report the first pair already fails.
bool ZigBee2MQTTPluginScript::matchEvent(const QJsonObject &report, const QString &body,
                                         QVariantMap *captured)
{
    const QStringList parts = body.split(QLatin1Char(','));
    for (const QString &part : parts) {
        const QStringList pair = part.trimmed().split(QLatin1Char(':'));
        // A part that does not split into exactly two at the colon sets no condition. An empty
        // body is one such part, so it matches any report.
        if (pair.size() != 2)
            continue;
        const QString key = unquoted(pair.at(0));
        const QString pattern = unquoted(pair.at(1));
        // A key must be present even when its pattern is a placeholder.
        if (!report.contains(key))
            return false;
        const QJsonValue value = report.value(key);
        // Tested after the quotes are gone, so "%level" and %level capture alike. The value is
        // stored with its JSON type, not as text.
        if (pattern.startsWith(QLatin1Char('%'))) {
            captured->insert(pattern.mid(1), value.toVariant());
            continue;
        }
        // Compared as case-sensitive text: the pattern 1 fits both the number 1 and the string
        // "1", and true fits the boolean.
        if (valueText(value) != pattern)
            return false;
    }
    return true;
}

bool ZigBee2MQTTPluginScript::tryEvent(const QJsonObject &report, TQL::Command &event)
{
    // Local to this one try: a match that fails halfway may have captured values already, and they
    // are dropped with the map.
    QVariantMap captured;
    if (!matchEvent(report, event.argumentValues.value(QString::fromLatin1(ArgumentBody)).toString(),
                    &captured))
        return false;
    // The captured values become the event's arguments, named by the placeholders without their
    // "%".
    event.invoke(captured);
    return true;
}
