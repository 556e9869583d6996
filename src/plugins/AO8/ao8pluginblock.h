#pragma once
// The block plug-in of the eight-channel output module "AO8": a name for
// each channel, for the device type and its scripts to use.

#include <shared/tqpluginbase.h>

class AO8PluginBlock : public TQPluginBaseBlock
{
    Q_OBJECT

public:
    QString name() const override { return QStringLiteral("AO8"); }
    QString description() const override { return QString(); }
    QString version() const override { return QStringLiteral("0.1"); }

    QList<PropertyStorage::Property> addProperties(const BlockItem *block, PropertyStorage current) override;
};
