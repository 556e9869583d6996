/*
 * Builds the pieces of a small demo project: two object types with HexLang command texts, a
 * variables file, a connection file and a lamp picture. lampType() and sensorType() return types
 * whose commands have no route yet. placed() turns such a type into a usable object by adding its
 * address and sending its commands to one device path and plugin, whose id hexLangId() can look
 * up. The functions that write files don't depend on each other and report success as a bool.
 */
#include "demoblocks.h"

#include <hexlang/hexlang.h>
#include <kel/connectionedit.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqpluginsloader.h>

#include <QImage>
#include <QPainter>
#include <QRadialGradient>

namespace DemoBlocks {

const char ProjectName[] = "TQL demo";
const char AccessKey[] = "demo";

namespace {

TQL::Command entry(TQL::PacketFlag flag, const QString &text)
{
    TQL::Command command;
    command.flags = flag;
    command.argumentValues.insert(QStringLiteral("__text__"), text);
    command.argumentNames = HexLang::getUserArguments(text);
    return command;
}

// Replaces any earlier route and descends into the children, so for a lamp it reaches both "set"
// and the "changed" of State. Children added afterwards stay without a route.
void route(TQL::Object &object, const QString &devicePath, quint32 plugin)
{
    for (TQL::Command &command : object.commands) {
        command.pluginCommands = {TQL::PluginCommand{{}, plugin, nullptr}};
        command.devicePaths = NBStringList{NBString(devicePath)};
    }
    for (TQL::Object &child : object.children)
        route(child, devicePath, plugin);
}

}  // namespace

quint32 hexLangId()
{
    for (const TQPluginsLoader::PluginInfo &info : TQPluginsLoader::builtinPlugins())
        if (info.plugin && info.plugin->name() == QLatin1String("HexLang"))
            return info.plugin->id();
    // Zero stands for "not found", so a caller should check for it before routing commands.
    return 0;
}

TQL::Object lampType()
{
    TQL::Object lamp;
    lamp.commands.insert(QStringLiteral("set"), entry(TQL::Output, QStringLiteral("A1 %address %0[level]")));
    TQL::Object state;
    state.commands.insert(QStringLiteral("changed"),
                          entry(TQL::Input, QStringLiteral("B1 %address %0[level]")));
    lamp.addObject(QStringLiteral("State"), state);
    return lamp;
}

TQL::Object sensorType()
{
    TQL::Object sensor;
    sensor.commands.insert(QStringLiteral("read"), entry(TQL::Output, QStringLiteral("A2 %address")));
    TQL::Object temperature;
    temperature.commands.insert(QStringLiteral("changed"),
                                entry(TQL::Input, QStringLiteral("B2 %address %0[degrees]")));
    sensor.addObject(QStringLiteral("Temperature"), temperature);
    return sensor;
}

TQL::Object placed(TQL::Object type, int address, const QString &devicePath, quint32 plugin)
{
    // The property name must match the %address in the command texts.
    type.addProperty(QStringLiteral("address"), address);
    route(type, devicePath, plugin);
    return type;
}

bool writeVariables(const QString &path)
{
    QList<TQL::ScriptVariable> variables;
    for (const auto &v : {qMakePair(QStringLiteral("lamp_level"), QStringLiteral("1 d")),
                          qMakePair(QStringLiteral("temperature"), QStringLiteral("7 d"))}) {
        TQL::ScriptVariable variable;
        variable.name = v.first;
        variable.storeText = v.second;
        // Takes no argument, so storeText has to be set first.
        variable.parseStore();
        variables.append(variable);
    }
    return TQL::ScriptVariable::saveToFile(path, variables);
}

bool writeConnection(const QString &path, const QList<QPair<QString, QString>> &devices)
{
    ConnectionEdit edit;
    edit.setName(QStringLiteral("demo"));
    for (const auto &device : devices)
        edit.addDevice(device.first, device.second);
    return edit.saveToCMFile(path);
}

bool drawLamp(const QString &path)
{
    QImage image(64, 64, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(32, 26, 26);
    glow.setColorAt(0, QColor(255, 250, 200));
    glow.setColorAt(1, QColor(255, 190, 40));
    p.setBrush(glow);
    p.setPen(QPen(QColor(120, 90, 20), 2));
    p.drawEllipse(QPointF(32, 26), 20, 20);
    p.setBrush(QColor(130, 130, 130));
    // The bulb reaches down to y = 46 and the base starts at 44; drawn later, the base covers the
    // overlap and leaves no gap.
    p.drawRect(QRectF(24, 44, 16, 12));
    // The painter must release the image before it is saved.
    p.end();
    return image.save(path);
}

}  // namespace DemoBlocks
