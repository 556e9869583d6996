#pragma once
// Plug-in interface. A plug-in is an object of a class derived from one of
// the kind bases below; it lives in a plug-in library (see tqpluginfactory.h
// and docs/plugins.md) or inside a program as a built-in plug-in. Every hook
// has a harmless default, and hosts always call the hook: a plug-in
// overrides only what it needs.
//
// The order of the virtual operations is part of the binary interface
// between programs and separately built plug-in libraries: new operations go
// at the end of a class, never between existing ones.

#include "tqlobject.h"
#include <kel/propertystorage.h>
#include <shared/tql_shared_export.h>

#include <QIcon>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

class BlockBusItem;
class BlockItem;
class BlockItemPin;
class BlockType;
class TQBlockWidgetBase;
class TQPacketWidgetBase;
class TQRuntime;

class TQL_SHARED_EXPORT TQPluginBase : public QObject
{
    Q_OBJECT

public:
    enum PluginType { None = 0, Block, Bus, Packet, Script, Gateway, Extra };
    Q_ENUM(PluginType)

    enum PluginFlag {};
    Q_DECLARE_FLAGS(PluginFlags, PluginFlag)
    Q_FLAG(PluginFlags)

    // What the host does around an action of a properties dialog.
    enum PluginActionFlag {
        GenerateDatabase = 1,  // write the connection and server data files first
        CloseDialog = 2,       // close the dialog as accepted afterwards
        ApplyProperties = 4,   // store the dialog's edited properties first
        UpdateProperties = 8,  // reload the dialog's properties afterwards
    };
    Q_DECLARE_FLAGS(PluginActionFlags, PluginActionFlag)
    Q_FLAG(PluginActionFlags)

    enum PluginActionIcon { NoIcon = 0, EditIcon, ConfigureIcon, RunIcon, BurnIcon, CustomIcon };
    Q_ENUM(PluginActionIcon)

    struct PluginAction
    {
        QString name;   // what the plug-in compares when asked to run it
        QString text;   // button text
        int flags = 0;  // PluginActionFlag bits
        int icon = NoIcon;
        QIcon customIcon;  // for CustomIcon
        QString tooltip;
    };

    TQPluginBase();

    virtual QString name() const = 0;
    virtual PluginType type() const { return None; }
    virtual QString description() const { return QStringLiteral("No description"); }
    virtual QString version() const { return QStringLiteral("0.0"); }
    virtual int flags() const { return 0; }
    // Bracket each run of the host (script engine start and removal).
    virtual void init() {}
    virtual void destroy() {}
    virtual QList<PropertyStorage::Property> projectProperties() const { return {}; }
    virtual QList<PropertyStorage::Property> globalProperties() const { return {}; }
    virtual QList<PluginAction> addProjectActions() { return {}; }
    virtual bool checkProjectAction(const PluginAction & /*action*/) { return true; }
    virtual void runProjectAction(const PluginAction & /*action*/) {}

    // The hash of the name followed by the decimal kind number. Stored
    // plug-in properties are keyed by it, so it must be the same in every
    // program: the platform's stable string hash, never qHash.
    quint32 id() const;
    static quint32 makeId(const QString &name, int type);
    // The text the id hashes; the loader registers plug-ins under it.
    static QString makeKey(const QString &name, int type);

    // Calls a script function of the running script; invalid without one.
    QVariant call(const QString &name, QList<QVariant> args);
    // A loaded plug-in of that kind and name, from the index a host gave.
    TQPluginBase *anotherPlugin(PluginType type, const QString &name) const;
    // This plug-in's own properties in the runtime.
    QVariant pluginProperty(const QString &name) const;
    void setPluginProperty(const QString &name, const QVariant &value);

    TQRuntime *runtime = nullptr;  // set by the loader; not owned
    // The project's properties as the host last gave them: the script
    // engine host when it makes its engine, the system designer before a
    // block action (and the generated file names that go with it).
    PropertyStorage projectPropertyStorage;
    QMap<quint32, TQPluginBase *> siblingPlugins;  // all loaded plug-ins by id; not owned

signals:
    // A message of class mc (TQL::MessageClass: 1 warning, 2 error) for the
    // host's message list.
    void __message(int mc, QString t);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TQPluginBase::PluginActionFlags)

// Device types of the block scheme: their properties and actions, the object
// they generate and their designer window.
class TQL_SHARED_EXPORT TQPluginBaseBlock : public TQPluginBase
{
    Q_OBJECT

public:
    PluginType type() const override { return Block; }
    QString description() const override { return QStringLiteral("Block plugin"); }

    virtual QList<PropertyStorage::Property> addProperties(const BlockItem * /*block*/,
                                                           PropertyStorage /*current*/)
    {
        return {};
    }
    virtual QList<PluginAction> addActions(const BlockItem * /*block*/) { return {}; }
    virtual QList<QPair<QString, QString>> addDatabaseProperties(const BlockItem * /*block*/) { return {}; }
    virtual bool checkAction(const BlockItem * /*block*/, const PluginAction & /*action*/) { return true; }
    virtual void checkBlock(BlockItem * /*block*/) {}
    virtual void runAction(BlockItem * /*block*/, const PluginAction & /*action*/,
                           const PropertyStorage & /*properties*/)
    {}
    virtual QString generatedDatabaseFile(const BlockItem * /*block*/) { return QString(); }
    virtual QString generatedConnectionFile(const BlockItem * /*block*/) { return QString(); }
    virtual TQL::Object createObject(const BlockItem * /*block*/) { return TQL::Object(); }
    // Called right after a command of the block became bytes, and after an
    // event of the block was received and handled.
    virtual void applyCommand(TQL::Object & /*block*/, TQL::Object & /*object*/, TQL::Command & /*command*/)
    {}
    // The designer window; the caller owns it.
    virtual TQBlockWidgetBase *createEditor() { return nullptr; }
    virtual QList<BlockType> createBlockTypes();

    // Declares a pin of a device type: its bus type name ("__bus__", hidden)
    // and the packet plug-in that codes its frames ("__plugin__", hidden and
    // internal). The pin's entry is created when the type has none.
    static void configurePin(BlockType &type, const QString &pin, const QString &bus, const QString &plugin);
};

// Pin properties written by configurePin and read by the system designer.
inline constexpr char TQ_Pin_Bus_type[] = "__bus__";
inline constexpr char TQ_Pin_Plugin_name[] = "__plugin__";

// A bus type: its properties and actions, and how connections through it are
// checked and traced.
class TQL_SHARED_EXPORT TQPluginBaseBus : public TQPluginBase
{
    Q_OBJECT

public:
    PluginType type() const override { return Bus; }
    QString description() const override { return QStringLiteral("Bus plugin"); }

    virtual QList<PropertyStorage::Property> addProperties(const BlockBusItem * /*bus*/,
                                                           PropertyStorage /*current*/)
    {
        return {};
    }
    virtual QList<PropertyStorage::Property> addPropertiesToPin(const BlockItemPin * /*pin*/,
                                                                PropertyStorage /*current*/)
    {
        return {};
    }
    virtual QList<PropertyStorage::Property> addPropertiesToBlock(const BlockItem * /*block*/,
                                                                  PropertyStorage /*current*/)
    {
        return {};
    }
    virtual QList<PluginAction> addActions(const BlockBusItem * /*bus*/) { return {}; }
    virtual bool checkAction(const BlockBusItem * /*bus*/, const PluginAction & /*action*/) { return true; }
    virtual void runAction(BlockBusItem * /*bus*/, const PluginAction & /*action*/) {}
    virtual void checkBus(BlockBusItem * /*bus*/) {}
    virtual void changed(BlockBusItem * /*bus*/) {}
    virtual bool isConnected(BlockItemPin * /*a*/, BlockItemPin * /*b*/) { return true; }
    // (name, device path) pairs through which the block on pin is read and
    // written. Default: the pin's text and its "device" property.
    virtual QList<QPair<QString, QString>> readPathes(BlockItemPin *pin, BlockItemPin *other);
    virtual QList<QPair<QString, QString>> writePathes(BlockItemPin *pin, BlockItemPin *other)
    {
        return readPathes(pin, other);
    }
};

// Turns commands into device bytes and device bytes into event values.
// block is the top-level object holding the command (its properties carry
// the device's addressing), object the one that owns it.
class TQL_SHARED_EXPORT TQPluginBasePacket : public TQPluginBase
{
    Q_OBJECT

public:
    PluginType type() const override { return Packet; }
    QString description() const override { return QStringLiteral("Packet plugin"); }

    // Once per command when the script engine builds its script objects.
    virtual void prepareCommand(TQL::Object & /*block*/, TQL::Object & /*object*/, TQL::Command & /*command*/)
    {}
    // Length of the expected answer frame; below 1 means any length.
    virtual int receiveSize() { return -1; }
    // Result bits: 1 the plug-in consumed data, 2 raise the command's event
    // with the values it filled.
    virtual int receivePacket(TQL::Object & /*block*/, TQL::Object & /*object*/, TQL::Command & /*command*/,
                              QByteArray /*data*/, QMap<QString, QVariant> & /*values*/)
    {
        return 0;
    }
    virtual QByteArray sendPacket(TQL::Object & /*block*/, TQL::Object & /*object*/,
                                  TQL::Command & /*command*/)
    {
        return QByteArray();
    }
    // The command's packet editor; the caller owns it.
    virtual TQPacketWidgetBase *createEditor() { return nullptr; }
};

// A service that the script engine exposes to a project's scripts.
class TQL_SHARED_EXPORT TQPluginBaseScript : public TQPluginBase
{
    Q_OBJECT

public:
    PluginType type() const override { return Script; }
    QString description() const override { return QStringLiteral("Script plugin"); }

    virtual TQL::Object createObject() { return TQL::Object(); }
    // A script called a command of scriptObject; the result is not used.
    virtual bool processCommand(TQL::Object & /*block*/, TQL::Object & /*object*/, TQL::Command & /*command*/)
    {
        return true;
    }

    TQL::Object scriptObject;  // filled from createObject() by the script engine
};

// A device watcher: the request that finds devices on a bus, the answer
// pattern ("%0" placeholders) and the designer program for such a device.
class TQL_SHARED_EXPORT TQPluginBaseExtra : public TQPluginBase
{
    Q_OBJECT

public:
    PluginType type() const override { return Extra; }
    QString description() const override { return QStringLiteral("Extra plugin"); }

    virtual QString deviceWatcherRequest() { return QString(); }
    virtual QString deviceWatcherAnswer() { return QString(); }
    virtual QString deviceWatcherDesignerName() { return QString(); }
    virtual QString deviceWatcherDesignerPath() { return QString(); }
    virtual QIcon deviceWatcherDesignerIcon() { return QIcon(); }
};
