/*
 * Offers the property friendly_name for a block, without looking at the block or at the properties
 * it already has.
 */
#include "zigbee2mqttpluginblock.h"

#include "mqttconstants.h"

QString ZigBee2MQTTPluginBlock::name() const
{
    return QString::fromLatin1(MQTTConstants::ZigBee2MQTTBlockName);
}

QString ZigBee2MQTTPluginBlock::description() const
{
    return QString();
}

QString ZigBee2MQTTPluginBlock::version() const
{
    return QStringLiteral("0.1");
}

QList<PropertyStorage::Property> ZigBee2MQTTPluginBlock::addProperties(const BlockItem *block,
                                                                       PropertyStorage current)
{
    // Neither argument affects the result; a name left empty is passed over by the script
    // plug-in's init().
    Q_UNUSED(block)
    Q_UNUSED(current)
    return {PropertyStorage::Property(QString::fromLatin1(MQTTConstants::FriendlyName), QString(),
                                      QStringLiteral("Zigbee2MQTT name"), 0)};
}
