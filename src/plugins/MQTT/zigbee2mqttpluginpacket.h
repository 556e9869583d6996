#pragma once
// Packet plug-in of Zigbee2MQTT device commands: a command becomes a JSON
// publication on the bridge's topic of the device,
// "zigbee2mqtt/<friendly_name>[/<path>]", sent through the ZigBee2MQTT
// script plug-in's client; no bytes go to any device connection. Device
// reports come in through the script plug-in, not through here.
//
// A command keeps its data in its argument values: "path" (appended to the
// device topic) and "body" (comma-separated name:value pairs, the inside of
// the published object), where "%name" stands for the call's argument name.

#include <shared/tqpluginbase.h>

#include <QString>
#include <QVariantMap>

class ZigBee2MQTTPluginPacket : public TQPluginBasePacket
{
    Q_OBJECT

public:
    QString name() const override;
    QString description() const override;
    QString version() const override;
    QByteArray sendPacket(TQL::Object &block, TQL::Object &holder, TQL::Command &command) override;
    TQPacketWidgetBase *createEditor() override;

    // "{" body "}" with every "%name" whose whole word names an argument
    // value replaced by that value's text, JSON-escaped (the body supplies
    // the quotes). Other placeholders stay as written.
    static QString payload(const QString &body, const QVariantMap &values);
    // The device topic with the path, or an empty text without a friendly
    // name (nothing is published then).
    static QString topic(const QString &friendlyName, const QString &path);
    // The characters of text as they stand inside a JSON string.
    static QString jsonEscaped(const QString &text);
};
