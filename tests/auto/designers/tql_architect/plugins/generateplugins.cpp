// Plug-ins that a generation and a check call: a block plug-in with a
// main-window editor, a generate action, device types, an object of its
// own and a check; a bus plug-in that judges connections and gives paths;
// a packet and a gateway plug-in whose ids end up in plug-in chains.
#include <kel/blockbusitem.h>
#include <kel/blockitem.h>
#include <shared/blocktype.h>
#include <shared/tqblockwidgetbase.h>
#include <shared/tqpluginbase.h>
#include <shared/tqpluginfactory.h>

#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>

namespace {

using Property = PropertyStorage::Property;
using PluginAction = TQPluginBase::PluginAction;

PluginAction makeAction(const QString &name, const QString &text, int flags, int icon = TQPluginBase::NoIcon)
{
    PluginAction action;
    action.name = name;
    action.text = text;
    action.flags = flags;
    action.icon = icon;
    return action;
}

class ServerEditor : public QMainWindow, public TQBlockWidgetBase
{
public:
    ServerEditor()
    {
        setObjectName(QStringLiteral("serverEditor"));
        auto *central = new QLabel(QStringLiteral("central"));
        central->setObjectName(QStringLiteral("editorCentral"));
        setCentralWidget(central);
        menuBar()->addAction(QStringLiteral("Read"));
        menuBar()->addAction(QStringLiteral("Write"));
        auto *dock = new QDockWidget(QStringLiteral("Log"), this);
        dock->setWidget(new QLabel(QStringLiteral("log")));
        addDockWidget(Qt::RightDockWidgetArea, dock);
    }
    QWidget *widget() override { return this; }

    // Bytes starting with "bad" are refused; the editor then holds its
    // defaults, as a real one does. The address goes to the property
    // "address".
    QString fileExtension() const override { return QStringLiteral("srv"); }
    void reset() override { m_bytes = "defaults"; }
    bool load(QByteArray data) override
    {
        if (data.startsWith("bad"))
            return false;
        m_bytes = data;
        return true;
    }
    QByteArray save() const override { return m_bytes; }
    void setAddress(int address) override { setProperty("address", address); }

private:
    QByteArray m_bytes;
};

// Files named by the block's "dat_file" and "cm_file"; runAction counts
// its calls in the dynamic property "ran" and keeps the last action's name
// in "lastAction". Actions: "generate" (generates, closes the dialog),
// "edit", "apply" (applies the dialog's properties first; enabled while the
// block's "ready" is true) and "update" (sets the block's "note" to
// "updated"; the dialog reloads).
class ServerBlock : public TQPluginBaseBlock
{
public:
    QString name() const override { return QStringLiteral("Server"); }
    QList<Property> projectProperties() const override
    {
        return {Property(QStringLiteral("server_port"), 13361, QStringLiteral("port of the server"))};
    }
    QList<PluginAction> addActions(const BlockItem *) override
    {
        return {makeAction(QStringLiteral("generate"), QStringLiteral("Generate"),
                           GenerateDatabase | CloseDialog),
                makeAction(QStringLiteral("edit"), QStringLiteral("Edit"), 0, EditIcon),
                makeAction(QStringLiteral("apply"), QStringLiteral("Apply and run"), ApplyProperties),
                makeAction(QStringLiteral("update"), QStringLiteral("Update"), UpdateProperties)};
    }
    bool checkAction(const BlockItem *block, const PluginAction &action) override
    {
        return action.name != QLatin1String("apply")
               || block->propertyValueByName(QStringLiteral("ready")).toBool();
    }
    void runAction(BlockItem *block, const PluginAction &action, const PropertyStorage &) override
    {
        setProperty("ran", property("ran").toInt() + 1);
        setProperty("lastAction", action.name);
        setProperty("lastFlags", action.flags);
        if (action.name == QLatin1String("update"))
            block->setPropertyValue(QStringLiteral("note"), QStringLiteral("updated"));
    }
    QString generatedDatabaseFile(const BlockItem *block) override
    {
        // Which project the host had said it was, when it asked.
        setProperty("namedFor", projectPropertyStorage.propertyValueByName(QStringLiteral("name")));
        return block->propertyValueByName(QStringLiteral("dat_file")).toString();
    }
    QString generatedConnectionFile(const BlockItem *block) override
    {
        return block->propertyValueByName(QStringLiteral("cm_file")).toString();
    }
    TQL::Object createObject(const BlockItem *) override
    {
        TQL::Object object;
        object.addProperty(QStringLiteral("origin"), QStringLiteral("plugin"));
        object.addProperty(QStringLiteral("shared"), QStringLiteral("plugin"));
        object.addProperty(QStringLiteral("name"), QStringLiteral("from-plugin"));
        return object;
    }
    QList<QPair<QString, QString>> addDatabaseProperties(const BlockItem *) override
    {
        return {{QStringLiteral("db_prop"), QStringLiteral("x")},
                {QStringLiteral("origin"), QStringLiteral("db")}};
    }
    void checkBlock(BlockItem *block) override
    {
        emit __message(1, QStringLiteral("checked ")
                              + block->propertyValueByName(QStringLiteral("name")).toString());
    }
    TQBlockWidgetBase *createEditor() override { return new ServerEditor; }
    QList<BlockType> createBlockTypes() override
    {
        BlockType relay;
        relay.id = 99;
        relay.name = QStringLiteral("Relay");
        relay.block_plugin = name();
        configurePin(relay, QStringLiteral("bus"), QStringLiteral("plain"), QStringLiteral("Frame"));
        BlockType dimmer;
        dimmer.name = QStringLiteral("Dimmer");
        BlockType meter;
        meter.name = QStringLiteral("Meter");
        return {relay, dimmer, meter};
    }
};

// A pin whose "reject" is true is never connected; the paths name the
// direction and the far pin. Actions: "tune" (applies the dialog's
// properties first; enabled while the bus's "ready" is true) and "close"
// (closes the dialog); runAction counts its calls in "ran" and keeps the
// last action's name in "lastAction".
class TraceBus : public TQPluginBaseBus
{
public:
    QString name() const override { return QStringLiteral("Trace"); }
    QList<PluginAction> addActions(const BlockBusItem *) override
    {
        return {makeAction(QStringLiteral("tune"), QStringLiteral("Tune"), ApplyProperties),
                makeAction(QStringLiteral("close"), QStringLiteral("Close"), CloseDialog)};
    }
    bool checkAction(const BlockBusItem *bus, const PluginAction &action) override
    {
        return action.name != QLatin1String("tune")
               || bus->propertyValueByName(QStringLiteral("ready")).toBool();
    }
    void runAction(BlockBusItem *, const PluginAction &action) override
    {
        setProperty("ran", property("ran").toInt() + 1);
        setProperty("lastAction", action.name);
    }
    bool isConnected(BlockItemPin *, BlockItemPin *to) override
    {
        return !to->propertyValueByName(QStringLiteral("reject")).toBool();
    }
    QList<QPair<QString, QString>> readPathes(BlockItemPin *from, BlockItemPin *to) override
    {
        return {{from->text(), QStringLiteral("tcp://read.") + to->text() + QStringLiteral(":1")}};
    }
    QList<QPair<QString, QString>> writePathes(BlockItemPin *from, BlockItemPin *to) override
    {
        return {{from->text(), QStringLiteral("tcp://write.") + to->text() + QStringLiteral(":2")}};
    }
    void checkBus(BlockBusItem *) override { emit __message(2, QStringLiteral("bus checked")); }
};

class FramePacket : public TQPluginBasePacket
{
public:
    QString name() const override { return QStringLiteral("Frame"); }
};

class GatePlugin : public TQPluginBase
{
public:
    QString name() const override { return QStringLiteral("Gate"); }
    PluginType type() const override { return Gateway; }
};

}  // namespace

TQL_PLUGIN(ServerBlock, TraceBus, FramePacket, GatePlugin)
