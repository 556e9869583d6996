// The Zigbee2MQTT block plug-in as the system designer asks it for a
// block's properties: its one property, merged with what the block stored.

#include <MQTT/zigbee2mqttpluginblock.h>
#include <shared/tqbase.h>

#include <QtTest>

class tst_ZigBee2MQTTPluginBlock : public QObject
{
    Q_OBJECT

private slots:
    void identity();
    void friendlyNameProperty();
};

void tst_ZigBee2MQTTPluginBlock::identity()
{
    ZigBee2MQTTPluginBlock block;
    QCOMPARE(block.name(), QStringLiteral("ZigBee2MQTT block plugin"));
    QCOMPARE(block.description(), QString());
    QCOMPARE(block.version(), QStringLiteral("0.1"));
    QCOMPARE(block.type(), TQPluginBase::Block);
    QVERIFY(!block.createEditor());
}

void tst_ZigBee2MQTTPluginBlock::friendlyNameProperty()
{
    ZigBee2MQTTPluginBlock block;
    const QList<PropertyStorage::Property> fresh = block.addProperties(nullptr, PropertyStorage());
    QCOMPARE(fresh.size(), 1);
    QCOMPARE(fresh.first().name, QStringLiteral("friendly_name"));
    QCOMPARE(fresh.first().comment, QStringLiteral("Zigbee2MQTT name"));
    QCOMPARE(fresh.first().value, QVariant(QString()));
    QCOMPARE(fresh.first().flags, 0);

    // The designer merges it with the block's stored properties: a stored
    // name survives, the property is marked as the plug-in's.
    PropertyStorage stored;
    stored.addProperty(QStringLiteral("friendly_name"), QStringLiteral("lamp"), QString(), 0);
    stored.addProperty(QStringLiteral("comment"), QStringLiteral("hall"), QString(), 0);
    PropertyStorage freshStorage;
    for (const PropertyStorage::Property &p : fresh)
        freshStorage.addProperty(p.name, p.value, p.comment, p.flags);
    const PropertyStorage merged = mergeProperties(stored, freshStorage);
    QCOMPARE(merged.propertyValueByName(QStringLiteral("friendly_name")).toString(), QStringLiteral("lamp"));
    QCOMPARE(merged.propertyValueByName(QStringLiteral("comment")).toString(), QStringLiteral("hall"));
}

QTEST_MAIN(tst_ZigBee2MQTTPluginBlock)
#include "tst_zigbee2mqttpluginblock.moc"
