#pragma once
// The block plug-in of a simple gateway: a block with two pins that passes
// packets between its sides. For each direction it declares a label, a
// mode (pack or unpack) and a packet header and footer; a device type that
// sets "fixed properties" locks and hides them.

#include <shared/tqpluginbase.h>

class SimpleGWPlugin : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    QString name() const override { return QStringLiteral("Simple gateway"); }
    QString version() const override { return QStringLiteral("0.2"); }

    QList<PropertyStorage::Property> addProperties(const BlockItem *block, PropertyStorage current) override;
};
