#pragma once
// Block plug-in of Zigbee2MQTT devices: gives a block the property
// "friendly_name", the name under which the bridge knows the device. The
// server data generator copies it onto the block's object, where the
// ZigBee2MQTT script plug-in maps reports to the object by it.

#include <shared/tqpluginbase.h>

class ZigBee2MQTTPluginBlock : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    QString name() const override;
    QString description() const override;
    QString version() const override;
    QList<PropertyStorage::Property> addProperties(const BlockItem *block, PropertyStorage current) override;
};
