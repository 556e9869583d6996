/*
 * Builds the object tree of a room-sensor block and folds commands and answers back into it.
 * objectsOf() gives every command and event entry a template whose type is a protocol code, and
 * applyCommand() switches on that code to decide which properties change. createBlockTypes()
 * describes the block with its default address, its drawing and two pins that name the same packet
 * plug-in, so the codes put into the entries here have to be those that plug-in encodes and
 * matches.
 */
#include "vemlapluginblock.h"

#include "vemlaconstants.h"
#include "vemladesigner.h"

#include <kel/blockitem.h>
#include <shared/blocktype.h>

#include <QFile>

// Outside any namespace, as Q_INIT_RESOURCE requires: the block's drawing
// is a resource of the library's own.
static void initModelResource()
{
    Q_INIT_RESOURCE(tql_rcm_core_model);
}

namespace {

// The measured values a status answer brings, as the root's properties.
constexpr const char *StatusKeys[] = {Vemla::StatusKey, Vemla::HumidityKey, Vemla::TemperatureKey,
                                      Vemla::Co2Key, Vemla::LightKey};

}  // namespace

QString VemlaPluginBlock::name() const
{
    return QLatin1String(Vemla::BlockPluginName);
}

QString VemlaPluginBlock::description() const
{
    return QStringLiteral("Accept Vemla data");
}

QString VemlaPluginBlock::version() const
{
    return QStringLiteral("0.2");
}

TQL::Object VemlaPluginBlock::createObject(const BlockItem *block)
{
    // A null block gets the tree of address 0 instead of being dereferenced; toInt() also gives 0
    // for a property that is no number.
    return objectsOf(block ? block->propertyValueByName(QLatin1String(Vemla::IdKey)).toInt() : 0);
}

TQL::Object VemlaPluginBlock::objectsOf(int id)
{
    const QString type = QLatin1String(Vemla::TypeKey);
    const QString value = QLatin1String(Vemla::ValueKey);
    const QString visible = QLatin1String(Vemla::VisibleKey);
    // One template, copied into each entry as it is added.
    TQL::Command entry;
    // The address is inserted once and stays in the template, so every entry added below carries
    // it.
    entry.argumentValues.insert(QLatin1String(Vemla::IdKey), id);

    TQL::Object root;
    root.addProperty(QLatin1String(Vemla::IdKey), id);
    QStringList statusNames;
    // The keys serve twice here: as root properties starting at 0 and, in the same order, as the
    // argument names of the "state" event. applyCommand() walks the same array, so a key added
    // there reaches all three places.
    for (const char *key : StatusKeys) {
        root.addProperty(QLatin1String(key), 0);
        statusNames.append(QLatin1String(key));
    }
    // The code has to be overwritten before each entry is added, or the new entry would carry the
    // code of the one before it.
    entry.argumentValues.insert(type, int(Vemla::StatusRequest));
    root.addCommand(QStringLiteral("get"), entry);
    entry.argumentValues.insert(type, int(Vemla::Status));
    root.addEvent(QStringLiteral("state"), statusNames, entry);
    entry.argumentValues.insert(type, int(Vemla::SendTime));
    root.addCommand(QStringLiteral("sendTime"), entry);

    TQL::Object reference;
    reference.addProperty(value, 0);
    entry.argumentValues.insert(type, int(Vemla::SetSetTemperature));
    reference.addCommand(QStringLiteral("set"), QStringList{value}, entry);
    entry.argumentValues.insert(type, int(Vemla::GetSetTemperature));
    reference.addCommand(QStringLiteral("get"), entry);
    entry.argumentValues.insert(type, int(Vemla::SetTemperature));
    reference.addEvent(QStringLiteral("state"), QStringList{value}, entry);
    reference.bindProperty(value, QStringLiteral("set"));
    root.addObject(QStringLiteral("ref_T"), reference);

    TQL::Object display;
    display.addProperty(visible, 0);
    entry.argumentValues.insert(type, int(Vemla::SetDisplay));
    display.addCommand(QStringLiteral("set"), QStringList{visible}, entry);
    // "on" and "off" share the code of "set", but fix the value in the template instead of naming
    // it as an argument.
    entry.argumentValues.insert(visible, true);
    display.addCommand(QStringLiteral("on"), entry);
    entry.argumentValues.insert(visible, false);
    display.addCommand(QStringLiteral("off"), entry);
    // Without this removal the "get" and "state" entries would carry the false left over from
    // "off".
    entry.argumentValues.remove(visible);
    entry.argumentValues.insert(type, int(Vemla::GetDisplay));
    display.addCommand(QStringLiteral("get"), entry);
    entry.argumentValues.insert(type, int(Vemla::Display));
    display.addEvent(QStringLiteral("state"), QStringList{visible}, entry);
    display.bindProperty(visible, QStringLiteral("set"));
    root.addObject(QStringLiteral("display"), display);
    return root;
}

void VemlaPluginBlock::applyCommand(TQL::Object &block, TQL::Object &object, TQL::Command &command)
{
    const QMap<QString, QVariant> &values = command.argumentValues;
    switch (values.value(QLatin1String(Vemla::TypeKey)).toInt()) {
    // The measured values sit on the root, so they are written to block; the cases below write to
    // the child object.
    case Vemla::Status:
        for (const char *key : StatusKeys)
            block.addProperty(QLatin1String(key), values.value(QLatin1String(key)));
        break;
    // The command and the module's report land in the same property: the value sent shows without
    // waiting for an answer, and a later report overwrites it.
    case Vemla::SetSetTemperature:
    case Vemla::SetTemperature:
        object.addProperty(QLatin1String(Vemla::ValueKey), values.value(QLatin1String(Vemla::ValueKey)));
        break;
    case Vemla::SetDisplay:
    case Vemla::Display:
        object.addProperty(QLatin1String(Vemla::VisibleKey), values.value(QLatin1String(Vemla::VisibleKey)));
        break;
    // Requests such as "get" and "sendTime" bring no value to mirror and leave the tree as it is.
    default:
        break;
    }
}

TQBlockWidgetBase *VemlaPluginBlock::createEditor()
{
    // Each call makes a new window without a parent, so Qt's parent ownership will not delete it.
    return new VemlaDesigner;
}

QList<BlockType> VemlaPluginBlock::createBlockTypes()
{
    BlockType type;
    type.name = QLatin1String(Vemla::BlockTypeName);
    type.description = QStringLiteral("Room sensors controller");
    type.block_plugin = QLatin1String(Vemla::BlockPluginName);
    // A new block starts at address 1; createObject() reads it back under the same key.
    type.properties.addProperty(QLatin1String(Vemla::IdKey), 1, QString(), 0);
    type.properties.addProperty(QStringLiteral("name"), QStringLiteral("vemla"), QString(), 0);
    // The resource has to be registered before the drawing is opened from it.
    initModelResource();
    QFile model(QStringLiteral(":/Vemla.blockmodel"));
    // When the drawing cannot be opened, the block type is still returned, with its model left
    // unset.
    if (model.open(QIODevice::ReadOnly))
        type.model = model.readAll();
    configurePin(type, QLatin1String(Vemla::Rs485Pin), QLatin1String(Vemla::Rs485Bus),
                 QLatin1String(Vemla::PacketPluginName));
    configurePin(type, QLatin1String(Vemla::UsbPin), QLatin1String(Vemla::UsbBus),
                 QLatin1String(Vemla::PacketPluginName));
    return {type};
}
