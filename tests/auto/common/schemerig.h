#pragma once
// Schemes of the system designer built in code for its tests and benchmark
// (header only: users link tql_architect_core themselves):
// device types put straight into the project storage (no database file),
// blocks of those types prepared as the scheme view prepares them, and
// buses joining their pins.
//
// Types: 1 "Server" (Computer, block plug-in "Server"), 2 "Device" (no
// flags; the object has the command "set" = "01 07 64" and the event
// "state"), 3 "Gateway" (Gateway, gateway plug-in "Gate"), 4 "Always"
// (AlwaysConnected). Bus types: 1 "plain" (no plug-in), 2 "traced" (bus
// plug-in "Trace").

#include <common/devicedbfixture.h>
#include <kel/blockview.h>
#include <shared/blocktype.h>
#include <shared/tqlflags.h>
#include <shared/tqpluginbase.h>
#include <tql_architect/core.h>
#include <tql_architect/designer_view.h>

#include <QDir>
#include <QStringList>

namespace SchemeRig {

enum Type { Server = 1, Device = 2, Gateway = 3, Always = 4 };
enum Bus { Plain = 1, Traced = 2 };

inline TQDesignerCore *core()
{
    return TQDesignerCore::instance();
}

inline TQL::Command hexCommand(TQL::PacketFlag flag, const QString &text)
{
    TQL::Command command;
    command.flags = flag;
    command.argumentValues.insert(QStringLiteral("__text__"), text);
    return command;
}

// The drawing of a type: a body with the pins on its left side.
inline QByteArray modelOf(const QStringList &pins, int busType)
{
    BlockItem block;
    block.setSize(QSizeF(80, 20 * (pins.size() + 1)));
    for (const QString &pin : pins)
        block.addPin(Qt::AlignLeft, busType, pin, false);
    block.arrangePins();
    return block.saveModel();
}

// The device types and bus types above, replacing what the storage held.
inline void fillStorage(TQDatabaseStorage &storage = core()->projectStorage)
{
    storage.unload();
    BlockType server;
    server.id = Server;
    server.name = QStringLiteral("Server");
    server.block_plugin = QStringLiteral("Server");
    server.flags = TQL::Computer;
    BlockType device;
    device.id = Device;
    device.name = QStringLiteral("Device");
    device.flags = 0;
    device.object.addProperty(QStringLiteral("shared"), QStringLiteral("type"));
    device.object.commands.insert(QStringLiteral("set"), hexCommand(TQL::Input, QStringLiteral("01 07 64")));
    device.object.commands.insert(QStringLiteral("state"),
                                  hexCommand(TQL::Output, QStringLiteral("02 07 %0")));
    TQL::Object channel;
    channel.commands.insert(QStringLiteral("on"), hexCommand(TQL::Input, QStringLiteral("03 %id")));
    device.object.addObject(QStringLiteral("ch_%id"), channel);
    BlockType gateway;
    gateway.id = Gateway;
    gateway.name = QStringLiteral("Gateway");
    gateway.gateway_plugin = QStringLiteral("Gate");
    gateway.flags = TQL::Gateway;
    BlockType always;
    always.id = Always;
    always.name = QStringLiteral("Always");
    always.flags = TQL::AlwaysConnected;
    always.object.commands.insert(QStringLiteral("ping"), hexCommand(TQL::Input, QStringLiteral("05")));
    always.object.commands.insert(QStringLiteral("pong"), hexCommand(TQL::Output, QStringLiteral("06")));
    server.model = modelOf({QStringLiteral("485"), QStringLiteral("eth")}, Plain);
    device.model = modelOf({QStringLiteral("bus")}, Plain);
    gateway.model = modelOf({QStringLiteral("up"), QStringLiteral("d1"), QStringLiteral("d2")}, Plain);
    always.model = modelOf({QStringLiteral("p")}, Plain);
    device.properties.addProperty(QStringLiteral("name"), QStringLiteral("dev"));
    device.properties.addProperty(QStringLiteral("id"), 1);
    TQPluginBaseBlock::configurePin(device, QStringLiteral("bus"), QStringLiteral("plain"),
                                    QStringLiteral("HexLang"));
    device.pins_properties[QStringLiteral("bus")].addProperty(QStringLiteral("device"), QString());
    server.pins_properties[QStringLiteral("485")].addProperty(QStringLiteral("device"), QString());
    server.properties.addProperty(QStringLiteral("name"), QStringLiteral("server"));
    for (const BlockType &t : {server, device, gateway, always})
        storage.blockTypes.insert(t.id, t);
    BusType plain;
    plain.id = Plain;
    plain.name = QStringLiteral("plain");
    BusType traced;
    traced.id = Traced;
    traced.name = QStringLiteral("traced");
    traced.plugin = QStringLiteral("Trace");
    storage.buses.insert(plain.id, plain);
    storage.buses.insert(traced.id, traced);
}

// The types above as a project database file, opened as the project's.
inline bool openDatabase(const QString &file)
{
    {
        TQDatabaseStorage storage;
        fillStorage(storage);
        DeviceDbFixture::Connection c(file);
        if (!storage.save(c.db))
            return false;
    }
    core()->setDatabaseFile(file);
    return core()->projectStorage.srcBlocks.size() == 4;
}

// The folder as the open project (its current directory), the plug-ins
// beside the test loaded, and the types above as its database "db.dat".
inline bool openProject(const QString &folder)
{
    core()->projectDir = folder;
    if (!QDir::setCurrent(folder))
        return false;
    core()->reloadPlugins();
    return openDatabase(QDir(folder).filePath(QStringLiteral("db.dat")));
}

// A block of the type with the pins (each of the bus type), named, at x.
inline BlockItem *addBlock(BlockView &view, int type, const QString &name, const QStringList &pins,
                           int busType = Plain, qreal x = 0)
{
    auto *block = new BlockItem;
    block->setData(2000, type);
    block->setData(2001, 0);
    block->setSize(QSizeF(80, 20 * (pins.size() + 1)));
    for (const QString &pin : pins)
        block->addPin(Qt::AlignLeft, busType, pin, false);
    block->arrangePins();
    block->addProperty(QStringLiteral("name"), name);
    block->setPos(x, 0);
    core()->prepareBlock(block);
    view.addItem(block, true);
    return block;
}

// What the main window does for a drop: a copy of the prepared block of
// the type, named uniquely; null for a type the storage lacks. Storage 0
// is the project's device database, 1 the types of block plug-ins.
inline BlockItem *dropped(TQDesignerView &view, int id, const QPointF &pos, int storage = 0)
{
    BlockItem *source = core()->getStorage(storage)->srcBlocks.value(id);
    if (!source)
        return nullptr;
    BlockItem *block = source->copy();
    view.setUniqueName(block);
    block->setPos(pos);
    block->setData(2000, id);
    block->setData(2001, storage);
    core()->prepareBlock(block);
    view.addItem(block, true);
    return block;
}

inline BlockItemPin *pin(BlockItem *block, const QString &text)
{
    return block->pinByText(text);
}

// A bus of the first pin's bus type joining the pins, in order.
inline BlockBusItem *join(BlockView &view, const QList<BlockItemPin *> &pins)
{
    BlockBusItem *bus = view.connectPins(pins.value(0), pins.value(1));
    for (int i = 2; bus && i < pins.size(); ++i)
        bus->connectPin(pins.at(i));
    return bus;
}

}  // namespace SchemeRig
