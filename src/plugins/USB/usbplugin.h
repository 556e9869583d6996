#pragma once
// The bus plug-in of USB buses: a USB link joins one host (a computer
// such as the main server) and one device. It gives blocks and pins their
// USB properties, tells the tracer which blocks a USB bus connects, and
// checks each bus for one host and for device versions the host supports.
// Device paths keep the default (the pin's "device", a "ser://" port).

#include <shared/tqpluginbase.h>

class USBPlugin : public TQPluginBaseBus
{
    Q_OBJECT

public:
    QString name() const override { return QStringLiteral("USB bus plugin"); }
    QString description() const override { return QStringLiteral("Plugin for USB bus"); }
    QString version() const override { return QStringLiteral("alpha"); }

    QList<PropertyStorage::Property> addProperties(const BlockBusItem *bus, PropertyStorage current) override;
    QList<PropertyStorage::Property> addPropertiesToPin(const BlockItemPin *pin,
                                                        PropertyStorage current) override;
    QList<PropertyStorage::Property> addPropertiesToBlock(const BlockItem *block,
                                                          PropertyStorage current) override;
    void checkBus(BlockBusItem *bus) override;
    bool isConnected(BlockItemPin *a, BlockItemPin *b) override;
};
