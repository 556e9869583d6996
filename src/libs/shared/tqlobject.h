#pragma once
// The project's object tree: named objects with properties, child objects and
// one table of commands and events, and the records they are stored in.
//
// Record form (object trees in server data files and device types): a
// ChunkStream of version 2 carried as one QByteArray.
//   object:         1 comment, 2 text, 3 properties, 4 children, 5 commands,
//                   6 pluginId
//   command:        1 flags (int32), 2 comment, 3 pluginCommands, 4 devicePaths,
//                   5 argumentNames, 6 argumentValues, 7 boundProperty, 8 packet
//   plug-in command: 1 values, 2 pluginId
// Children and commands are a 32-bit count, then key and record per entry
// from the last key to the first (Qt's own map order); pluginCommands are a
// 32-bit count, then one record per element.

#include "tqlflags.h"
#include <neb/nbstring.h>
#include <shared/tql_shared_export.h>

#include <QDataStream>
#include <QFlags>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

class TQPluginBase;
class TQRuntime;

namespace TQL {

class Object;

// One plug-in command of an entry: what a packet plug-in needs to build or
// match the entry's frames.
struct TQL_SHARED_EXPORT PluginCommand
{
    QMap<QString, QVariant> values;
    quint32 pluginId = 0;
    TQPluginBase *plugin = nullptr;  // resolved by the script engine; not stored
};

// A command or an event of an object. The pointers are links into structures
// owned elsewhere (plug-ins by the loader, objects by the runtime's tree);
// a command never owns them and copies carry them as they are.
class TQL_SHARED_EXPORT Command
{
public:
    quint32 id = 0;  // script cache number; not stored
    QString comment;
    QStringList objectPath;  // names down to the owning object; not stored
    QStringList argumentNames;
    QMap<QString, QVariant> argumentValues;
    PacketFlags flags;
    QString boundProperty;
    NBStringList devicePaths;  // normalised full paths
    QVector<PluginCommand> pluginCommands;
    QString packet;  // device-type packet this entry refers to

    // Filled at run time, never stored:
    QString name;
    QVector<PluginCommand> extraPluginCommands;
    QMap<QString, QVariant> primaryValues;
    quint32 primaryPluginId = 0;
    TQPluginBase *packetPlugin = nullptr;
    TQPluginBase *blockPlugin = nullptr;
    Object *blockObject = nullptr;
    Object *owner = nullptr;
    TQRuntime *runtime = nullptr;

    // Exchanges the Input and Output bits; other bits stay.
    void swapIOFlag();
    // One value per argument name, in order; invalid where a name has none.
    QVector<QVariant> obtainUserArguments() const;
    // Stores values by position under the argument names; extra values or
    // names are left alone.
    void applyUserArguments(const QVector<QVariant> &values);
    // Hands the entry with its arguments (in argument-name order) to the
    // runtime's invokeCommand signal and returns what the receiver answered.
    // Without a runtime link: an invalid value, nothing emitted.
    QVariant invoke(const QMap<QString, QVariant> &arguments);
};

// A node of the tree, stored under its name in its parent's children.
class TQL_SHARED_EXPORT Object
{
public:
    quint32 id = 0;  // script cache number; not stored
    QString comment;
    QStringList parentPath;  // names down to the parent; not stored
    QString text;
    QMap<QString, QVariant> properties;  // names beginning "_" are hidden in views
    QMap<QString, Object> children;
    QMap<QString, Command> commands;  // commands and events in one table
    quint32 pluginId = 0;             // block plug-in that created the object
    QString name;                     // the key in the parent's children; not stored
    // Bound property name to the entry of this object bound to it; rebuilt
    // by the script cache, not stored.
    QMap<QString, Command *> boundCommands;

    QVariant property(const QString &name) const;
    Object &addProperty(const QString &name, const QVariant &value);
    Object object(const QString &name) const;
    Object &addObject(const QString &name, const Object &object);
    // Moves a child to a new key, replacing a child already stored there.
    void renameObject(const QString &oldName, const QString &newName);

    // The entry of that name when its flags are exactly Input (command) or
    // exactly Output (event); otherwise an empty command.
    Command command(const QString &name) const;
    Command event(const QString &name) const;
    // Store a copy with the flags set to exactly Input (commands) or Output
    // (events), and optionally the argument names.
    Object &addCommand(const QString &name, const Command &command);
    Object &addCommand(const QString &name, const QStringList &argumentNames, const Command &command);
    Object &addEvent(const QString &name, const Command &event);
    Object &addEvent(const QString &name, const QStringList &argumentNames, const Command &event);
    void bindProperty(const QString &propertyName, const QString &commandName);

    // Recursive operations: this object's entries first, then the children,
    // depth first, in key order. An entry matches flag f when its flags hold
    // every bit of f (for f = 0: when its flags are 0).
    void applyPathes(const NBStringList &paths, PacketFlags flag);
    void applyPluginCommands(const QVector<PluginCommand> &pluginCommands, PacketFlags flag);
    void swapIOFlags();
    void applyRuntime(TQRuntime *runtime);
    void applyBlockPlugin(TQPluginBase *plugin);
};

// True when flags match f in the sense above (Qt's flag test).
TQL_SHARED_EXPORT bool matches(PacketFlags flags, PacketFlags f);

}  // namespace TQL

Q_DECLARE_METATYPE(TQL::Command)
Q_DECLARE_METATYPE(TQL::Command *)

// Records inside an enclosing stream (one QByteArray each). Readers start from
// an empty value; a damaged record leaves the stream in an error state with
// the fields read so far. Trees nested deeper than any project needs
// (256 levels) read as damaged rather than exhausting the stack.
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const TQL::Object &object);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, TQL::Object &object);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, TQL::Command &command);
TQL_SHARED_EXPORT QDataStream &operator<<(QDataStream &out, const TQL::PluginCommand &command);
TQL_SHARED_EXPORT QDataStream &operator>>(QDataStream &in, TQL::PluginCommand &command);
