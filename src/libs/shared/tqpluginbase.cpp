/*
 * Shared base behaviour for plug-ins, whose name and type are hashed into one id. That id both
 * finds sibling plug-ins and selects a plug-in's property storage in the runtime singleton, so
 * name() and type() must stay constant once either is in use. The block and bus bases add pin
 * setup and path reading.
 */
#include "tqpluginbase.h"

#include "blocktype.h"
#include "tqruntime.h"
#include <kel/blockitem.h>
#include <neb/nbstring.h>

TQPluginBase::TQPluginBase() = default;

QString TQPluginBase::makeKey(const QString &name, int type)
{
    return name + QString::number(type);
}

quint32 TQPluginBase::makeId(const QString &name, int type)
{
    return NBString::hash(makeKey(name, type));
}

quint32 TQPluginBase::id() const
{
    return makeId(name(), type());
}

QVariant TQPluginBase::call(const QString &name, QList<QVariant> args)
{
    // Without a runtime or script engine the call yields an invalid QVariant.
    if (!runtime || !runtime->scriptEngine)
        return QVariant();
    return runtime->scriptEngine->call(name, args);
}

TQPluginBase *TQPluginBase::anotherPlugin(PluginType type, const QString &name) const
{
    // Matches only entries filed under makeId() of the same name and type; otherwise null.
    return siblingPlugins.value(makeId(name, type), nullptr);
}

QVariant TQPluginBase::pluginProperty(const QString &name) const
{
    return TQRuntime::instance()->pluginProperties.value(id()).propertyValueByName(name);
}

void TQPluginBase::setPluginProperty(const QString &name, const QVariant &value)
{
    TQRuntime::instance()->pluginProperties[id()].addProperty(name, value, QString(), 0);
}

QList<BlockType> TQPluginBaseBlock::createBlockTypes()
{
    return {};
}

void TQPluginBaseBlock::configurePin(BlockType &type, const QString &pin, const QString &bus,
                                     const QString &plugin)
{
    // A reference, so both properties land in the type's own storage for this pin.
    PropertyStorage &storage = type.pins_properties[pin];
    storage.addProperty(QString::fromLatin1(TQ_Pin_Bus_type), bus, QString(), 2);
    storage.addProperty(QString::fromLatin1(TQ_Pin_Plugin_name), plugin, QString(), 6);
}

QList<QPair<QString, QString>> TQPluginBaseBus::readPathes(BlockItemPin *pin, BlockItemPin * /*other*/)
{
    if (!pin)
        return {};
    // One pair: pin text, then its device property.
    return {qMakePair(pin->text(), pin->propertyValueByName(QStringLiteral("device")).toString())};
}
