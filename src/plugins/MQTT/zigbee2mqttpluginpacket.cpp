/*
 * Turns a device command into a JSON publication. sendPacket() builds the topic from the block's
 * friendly_name and the command's path, lets payload() fill the body's placeholders from the
 * argument values, and publishes through the ZigBee2MQTT script plug-in. Its result is an empty
 * byte array on each path, so the return value does not tell whether anything was published.
 */
#include "zigbee2mqttpluginpacket.h"

#include "mqttconstants.h"
#include "zigbee2mqttpluginscript.h"
#include "zigbee2mqttppacketwidget.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

using namespace MQTTConstants;

QString ZigBee2MQTTPluginPacket::name() const
{
    return QString::fromLatin1(ZigBee2MQTTPacketName);
}

QString ZigBee2MQTTPluginPacket::description() const
{
    return QString();
}

QString ZigBee2MQTTPluginPacket::version() const
{
    return QStringLiteral("0.1");
}

TQPacketWidgetBase *ZigBee2MQTTPluginPacket::createEditor()
{
    return new ZigBee2MQTTPPacketWidget;
}

QString ZigBee2MQTTPluginPacket::jsonEscaped(const QString &text)
{
    // Qt's writer escapes quotes, backslashes and control characters; the
    // quotes it puts around the string are not the value's.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Cuts the leading [" and the trailing "], two bytes each; an empty text gives [""], four
    // bytes, and so an empty result.
    return QString::fromUtf8(json.mid(2, json.size() - 4));
}

// With value = 50, the body "brightness":%value becomes {"brightness":50}. Matches are taken from
// the body alone, so a "%" inside an inserted value is not expanded again.
QString ZigBee2MQTTPluginPacket::payload(const QString &body, const QVariantMap &values)
{
    static const QRegularExpression placeholder(QStringLiteral("%(\\w+)"));
    QString result = QStringLiteral("{");
    int done = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(body);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        // done stays where it is, so the next copy takes the unknown placeholder along as plain
        // text.
        if (!values.contains(name))
            continue;
        result += body.midRef(done, match.capturedStart() - done);
        result += jsonEscaped(values.value(name).toString());
        done = match.capturedEnd();
    }
    result += body.midRef(done);
    result += QLatin1Char('}');
    return result;
}

QString ZigBee2MQTTPluginPacket::topic(const QString &friendlyName, const QString &path)
{
    if (friendlyName.isEmpty())
        return QString();
    // "lamp" with path "set" gives zigbee2mqtt/lamp/set; without a path there is no trailing
    // slash.
    return QLatin1String(TopicPrefix) + friendlyName + (path.isEmpty() ? QString() : QLatin1Char('/') + path);
}

QByteArray ZigBee2MQTTPluginPacket::sendPacket(TQL::Object &block, TQL::Object &holder, TQL::Command &command)
{
    Q_UNUSED(holder)
    auto *script = qobject_cast<ZigBee2MQTTPluginScript *>(
        anotherPlugin(Script, QString::fromLatin1(ZigBee2MQTTScriptName)));
    if (!script)
        return QByteArray();
    const QString friendlyName = block.property(QString::fromLatin1(FriendlyName)).toString();
    const QString path = command.argumentValues.value(QString::fromLatin1(ArgumentPath)).toString();
    const QString target = topic(friendlyName, path);
    if (target.isEmpty()) {
        qWarning().noquote() << "[ZigBee2MQTTPluginPacket::sendPacket] Error: block" << block.name
                             << "has no friendly_name; command" << command.name << "not published";
        return QByteArray();
    }
    // The whole argument map is passed, so %path is replaced like any other argument.
    const QString text = payload(command.argumentValues.value(QString::fromLatin1(ArgumentBody)).toString(),
                                 command.argumentValues);
    script->publish(target, text);
    qDebug().noquote() << "[ZigBee2MQTTPluginPacket::sendPacket]" << target << text;
    return QByteArray();
}
