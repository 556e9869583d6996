/*
 * Turns a stored designer document into a tree of objects with commands, and describes the
 * gateway's block type. createObject() only fetches the bytes from the block; objectsOf() does the
 * work and depends on nothing but its argument. It runs in three passes: ballasts, groups, then
 * the scene commands of the root. The ballast pass has to come first, because it gathers the scene
 * numbers and the group mask that the later passes use. A command here is just a map of kind,
 * address byte and level or command number, from which the packet plug-in builds a frame.
 */
#include "dalipluginblock.h"

#include "daliconstants.h"
#include "dalirs485driver.h"

#include <kel/blockitem.h>
#include <kel/kelutils.h>
#include <kel/qnbconfig.h>
#include <shared/blocktype.h>
#include <shared/tqbase.h>

#include <QDebug>
#include <QFile>
#include <QMap>
#include <QSet>

#include <algorithm>

namespace {

using Driver = DALIRS485Driver;

constexpr int BroadcastCommandAddress = 0xFF;
// Group k, counted from zero, takes two address bytes from here: 0x80 + 2k for levels and the next
// one for commands. For k = 3 these are 0x86 and 0x87.
constexpr int GroupPowerBase = 0x80;
constexpr int SceneRecallBase = 16;  // DALI commands 16..31 recall scenes 0..15
constexpr int NoLevel = 255;         // a scene the ballast does not take part in

// Carries no level, as needed by "set", which names the level as its argument.
TQL::Command levelCommand(int address)
{
    TQL::Command command;
    command.argumentValues.insert(QLatin1String(Dali::CommandTypeKey), int(Dali::LevelCommand));
    command.argumentValues.insert(QLatin1String(Dali::AddressKey), address);
    return command;
}

// The level is a percentage; the packet plug-in scales it, so 100 is sent as 254.
TQL::Command levelCommand(int address, int level)
{
    TQL::Command command = levelCommand(address);
    command.argumentValues.insert(QLatin1String(Dali::LevelKey), level);
    return command;
}

TQL::Command daliCommand(int address, int number)
{
    TQL::Command command;
    command.argumentValues.insert(QLatin1String(Dali::CommandTypeKey), int(Dali::DaliCommand));
    command.argumentValues.insert(QLatin1String(Dali::AddressKey), address);
    command.argumentValues.insert(QLatin1String(Dali::CommandKey), number);
    return command;
}

// "set", "off", "on", "up", "down", "min", "max" and the property "level"
// bound to "set", for a ballast or a group reached at these address bytes.
void addLampCommands(TQL::Object &object, int powerAddress, int commandAddress)
{
    const QString level = QLatin1String(Dali::LevelKey);
    object.addProperty(level, 0.0);
    object.addCommand(QStringLiteral("set"), QStringList{level}, levelCommand(powerAddress));
    // "off" and "on" are sent as the levels 0 and 100, so they use the power address, not the
    // command address.
    object.addCommand(QStringLiteral("off"), levelCommand(powerAddress, 0));
    object.addCommand(QStringLiteral("on"), levelCommand(powerAddress, 100));
    // In DALI the lowest bit of the address byte tells whether the data byte is a level (0) or a
    // command number (1), hence the second address.
    object.addCommand(QStringLiteral("up"), daliCommand(commandAddress, Driver::Up));
    object.addCommand(QStringLiteral("down"), daliCommand(commandAddress, Driver::Down));
    object.addCommand(QStringLiteral("min"), daliCommand(commandAddress, Driver::RecallMinLevel));
    object.addCommand(QStringLiteral("max"), daliCommand(commandAddress, Driver::RecallMaxLevel));
    object.bindProperty(level, QStringLiteral("set"));
}

// A scene level as a percentage with two decimals, rounded half up.
float scenePercent(int level)
{
    // Works in hundredths of a percent, and 127 is half the divisor. Level 127 gives 1270127 / 254
    // = 5000, that is 50.00; level 254 gives 10000, that is 100.00.
    return float((level * 10000 + 127) / 254) / 100.0f;
}

// Ballasts, groups and the root share this, so a scene is recalled by the same command name on
// each of them.
QString sceneCommand(const QString &cName)
{
    return QStringLiteral("goto_") + cName;
}

}  // namespace

QString DALIPluginBlock::name() const
{
    return QLatin1String(Dali::PluginName);
}

QString DALIPluginBlock::description() const
{
    return QStringLiteral("Read DALI Designer save file and create list with acceptable commands");
}

QString DALIPluginBlock::version() const
{
    return QStringLiteral("0.2");
}

TQL::Object DALIPluginBlock::createObject(const BlockItem *block)
{
    // Without a block the result is an empty object, just as for an empty document.
    if (!block)
        return TQL::Object();
    return objectsOf(block->propertyValueByName(QLatin1String(Dali::ConfigurationProperty)).toByteArray());
}

TQL::Object DALIPluginBlock::objectsOf(const QByteArray &configuration)
{
    TQL::Object root;
    // Text after the first zero byte is ignored; without a zero byte the whole array is read.
    const int end = configuration.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? configuration : configuration.left(end));
    if (text.isEmpty())
        return root;
    QNBConfig config;
    config.parse(text);

    // A count of zero or less skips the ballast loop, which leaves the tree without objects.
    int count = QString2int(config.value(QStringLiteral("ballasts_count")));
    if (count > Dali::MaxBallasts) {
        // The designer never writes more; a larger count would only keep the
        // generator busy for nothing.
        qWarning("[DALIPluginBlock::createObject] \"ballasts_count\" %d is more than a bus carries; "
                 "the first %d ballasts are read",
                 count, Dali::MaxBallasts);
        count = Dali::MaxBallasts;
    }

    QMap<QString, int> sceneNumbers;             // scene name to the number last read
    QMap<QString, QSet<int>> sceneNumbersSeen;  // every number a scene name had
    // Bit g - 1 is set once a ballast that was read belongs to group g; groups without such a
    // member get no object.
    quint32 groupMask = 0;
    for (int i = 0; i < count; ++i) {
        const QString prefix = QStringLiteral("ballast.%1.").arg(i);
        const QString name = config.value(prefix + QStringLiteral("name"));
        // A ballast without a name is left out entirely, so its scenes and groups do not count
        // either.
        if (name.isEmpty())
            continue;
        const int address = QString2int(config.value(prefix + QStringLiteral("address")));
        // Address 64, for example, would give 2 * 64 = 128, which is the first group's power
        // address.
        if (!Driver::checkShortAddr(address)) {
            // Its address bytes would reach another ballast or a group.
            qWarning("[DALIPluginBlock::createObject] ballast \"%s\" has the address %d, not 0 to 63; left out",
                     qPrintable(name), address);
            continue;
        }
        TQL::Object ballast;
        for (int s = 0; s < Dali::SceneCount; ++s) {
            const QString scene = prefix + QStringLiteral("scene.%1.").arg(s);
            const QString sceneName =
                config.value(scene + QStringLiteral("name"), QStringLiteral("scene %1").arg(s));
            // A missing level reads as NoLevel, so a scene that the document does not mention is
            // skipped below.
            const int level = QString2int(config.value(scene + QStringLiteral("level"), QString::number(NoLevel)));
            if (level < 0 || level >= NoLevel || sceneName.isEmpty())
                continue;
            // A later ballast overwrites the number of an equally named scene. The set beside it
            // keeps all numbers, so that the clash can be reported after the loop.
            sceneNumbers.insert(sceneName, s);
            sceneNumbersSeen[sceneName].insert(s);
            const QString cName = toCName(sceneName);
            if (cName.isEmpty())
                continue;
            ballast.addProperty(QStringLiteral("scene_") + cName + QStringLiteral("_level"),
                                scenePercent(level));
            // Uses this ballast's own scene number, so its command stays right even when other
            // ballasts number the name differently. Address 5 and scene 3 give address byte 11 and
            // command 19.
            ballast.addCommand(sceneCommand(cName), daliCommand(2 * address + 1, SceneRecallBase + s));
        }
        ballast.addProperty(QStringLiteral("id"), QString2int(config.value(prefix + QStringLiteral("id"))));
        addLampCommands(ballast, 2 * address, 2 * address + 1);
        root.addObject(name, ballast);
        // Only the low 16 bits are kept, one for each group.
        groupMask |= quint32(QString2int(config.value(prefix + QStringLiteral("groups")))) & 0xFFFF;
    }

    for (auto it = sceneNumbersSeen.cbegin(); it != sceneNumbersSeen.cend(); ++it) {
        if (it.value().size() < 2)
            continue;
        // A QSet has no fixed order; sorting makes the warning read the same each time.
        QList<int> numbers = it.value().values();
        std::sort(numbers.begin(), numbers.end());
        QStringList texts;
        for (int n : numbers)
            texts.append(QString::number(n));
        qWarning("[DALIPluginBlock::createObject] scene \"%s\" has the numbers %s on different ballasts; "
                 "group and building-wide commands recall scene %d",
                 qPrintable(it.key()), qPrintable(texts.join(QStringLiteral(", "))), sceneNumbers.value(it.key()));
    }

    for (int g = 1; g <= Dali::GroupCount; ++g) {
        // g counts from one, as in the document's keys, while bits and addresses count from zero:
        // group 4 is bit 3 and uses 0x86 and 0x87.
        if (!(groupMask & (1u << (g - 1))))
            continue;
        const QString name = config.value(QStringLiteral("groups.%1").arg(g));
        if (name.isEmpty())
            continue;
        const int k = g - 1;
        TQL::Object group;
        addLampCommands(group, GroupPowerBase + 2 * k, GroupPowerBase + 2 * k + 1);
        // A group gets a command for each scene name found on any ballast, whether or not its own
        // members take part in that scene.
        for (auto it = sceneNumbers.cbegin(); it != sceneNumbers.cend(); ++it) {
            const QString cName = toCName(it.key());
            if (!cName.isEmpty())
                group.addCommand(sceneCommand(cName),
                                 daliCommand(GroupPowerBase + 2 * k + 1, SceneRecallBase + it.value()));
        }
        root.addObject(name, group);
    }

    // Scene commands on the root go to the broadcast address and so reach all ballasts on the bus.
    for (auto it = sceneNumbers.cbegin(); it != sceneNumbers.cend(); ++it) {
        const QString cName = toCName(it.key());
        if (!cName.isEmpty())
            root.addCommand(sceneCommand(cName), daliCommand(BroadcastCommandAddress, SceneRecallBase + it.value()));
    }
    return root;
}

void DALIPluginBlock::applyCommand(TQL::Object &, TQL::Object &, TQL::Command &)
{
}

TQBlockWidgetBase *DALIPluginBlock::createEditor()
{
    // This library carries no designer window: hosts show the block's
    // properties only.
    return nullptr;
}

QList<BlockType> DALIPluginBlock::createBlockTypes()
{
    BlockType type;
    type.name = QLatin1String(Dali::BlockTypeName);
    type.description = QStringLiteral("DALI control device with RS-485 and USB-Serial interfaces");
    type.block_plugin = QLatin1String(Dali::PluginName);
    // New blocks start with gateway address 1; sendPacket() reads this property for every frame.
    type.properties.addProperty(QLatin1String(Dali::GatewayProperty), 1, QString(), 0);
    type.properties.addProperty(QStringLiteral("name"), QStringLiteral("dali"), QString(), 0);
    QFile model(QStringLiteral(":/Dali.blockmodel"));
    // If the resource cannot be opened, the type is still returned, only without a model.
    if (model.open(QIODevice::ReadOnly))
        type.model = model.readAll();
    configurePin(type, QLatin1String(Dali::Rs485Pin), QLatin1String(Dali::Rs485Bus), QLatin1String(Dali::PluginName));
    configurePin(type, QLatin1String(Dali::UsbPin), QLatin1String(Dali::UsbBus), QLatin1String(Dali::PluginName));
    return {type};
}
