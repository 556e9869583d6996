/*
 * Implements the tree of objects with their properties, children and commands, and the records it
 * is stored in. Lookups and add functions work on one node, while the apply and swap functions
 * also go down through the children. Each object, command and plug-in command is a record of
 * numbered chunks, nested in its parent's payload. A reader resets its target, decodes the chunks
 * it knows and marks its stream damaged on failure; each enclosing reader sees that status and
 * passes it up to the outermost stream.
 */
#include "tqlobject.h"

#include "tqlrecord_p.h"
#include "tqruntime.h"
#include <kel/chunkstream.h>
#include <neb/nbiodevice.h>

#include <functional>

namespace {

// Runs when the library's static objects are set up; the comma expression registers both types and
// leaves 0 as the value.
const int commandMetaTypes =
    (qRegisterMetaType<TQL::Command>("TQL::Command"), qRegisterMetaType<TQL::Command *>("TQL::Command*"), 0);

// Real trees are a handful of levels deep; the limit only stops a forged
// record from recursing until the stack runs out.
constexpr int MaxDepth = 256;
// operator>> has no parameter for the depth, so it is kept here, one count per thread, so that
// parallel reads do not add up.
thread_local int readDepth = 0;

// The destructor lowers the count on every way out, early returns included. Level 256 is still
// read, level 257 is too deep.
struct DepthGuard
{
    DepthGuard() { ++readDepth; }
    ~DepthGuard() { --readDepth; }
    bool tooDeep() const { return readDepth > MaxDepth; }
};

void markDamaged(QDataStream &in)
{
    // Keeps an earlier error, such as reading past the end, instead of covering it.
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
}

// Qt's map form written by hand so each value is an embedded record.
template <class T>
QByteArray mapPayload(const QMap<QString, T> &map)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    // Every stream of a nested payload is prepared before its first value, when writing and when
    // reading; a stream left out would risk reading the bytes differently.
    TQLRecord::prepare(s);
    s << quint32(map.size());
    // Goes from the last key to the first: keys a and b are written as 2, b, a. readMap() accepts
    // any order, so only the stored bytes depend on it.
    auto it = map.constEnd();
    while (it != map.constBegin()) {
        --it;
        s << it.key() << it.value();
    }
    return bytes;
}

// The runtime and blockPlugin pointers are not part of the record; applyRuntime() and
// applyBlockPlugin() must set them again after loading.
QByteArray commandRecord(const TQL::Command &c)
{
    QByteArray pluginCommands;
    {
        QDataStream s(&pluginCommands, QIODevice::WriteOnly);
        TQLRecord::prepare(s);
        s << quint32(c.pluginCommands.size());
        for (const TQL::PluginCommand &pc : c.pluginCommands)
            s << pc;
    }
    ChunkStream cs;
    cs.add(1, qint32(c.flags));
    cs.add(2, c.comment);
    // Added raw because readPluginCommands() expects the count as the payload's first field.
    cs.addRaw(3, pluginCommands);
    cs.add(4, QStringList(c.devicePaths));
    cs.add(5, c.argumentNames);
    cs.add(6, c.argumentValues);
    cs.add(7, c.boundProperty);
    cs.add(8, c.packet);
    return cs.data();
}

// Reads Qt's map form. Keys are inserted, so a repeated key keeps its last
// value instead of turning the map into a multi-map; a stream error empties
// the map, as Qt's own map reader does.
template <class T>
bool readMap(const QByteArray &payload, QMap<QString, T> &map)
{
    map.clear();
    QDataStream s(payload);
    TQLRecord::prepare(s);
    quint32 count = 0;
    s >> count;
    // The count comes from the record, so nothing is reserved for it. A count of a million with
    // two entries behind it ends at the third read.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        QString key;
        T value;
        s >> key >> value;
        if (s.status() == QDataStream::Ok)
            map.insert(key, value);
    }
    if (s.status() != QDataStream::Ok) {
        map.clear();
        return false;
    }
    return true;
}

bool readPluginCommands(const QByteArray &payload, QVector<TQL::PluginCommand> &list)
{
    list.clear();
    QDataStream s(payload);
    TQLRecord::prepare(s);
    quint32 count = 0;
    s >> count;
    // Stops at the first error, as in readMap(); a list that breaks off is emptied, not kept in
    // part.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        TQL::PluginCommand pc;
        s >> pc;
        if (s.status() == QDataStream::Ok)
            list.append(pc);
    }
    if (s.status() != QDataStream::Ok) {
        list.clear();
        return false;
    }
    return true;
}

template <class Fn>
void forEachMatching(QMap<QString, TQL::Command> &commands, TQL::PacketFlags flag, Fn fn)
{
    // Iterates by reference, so fn changes the stored commands in place; it must not add or remove
    // entries of the map.
    for (TQL::Command &c : commands)
        if (TQL::matches(c.flags, flag))
            fn(c);
}

}  // namespace

namespace TQL {

bool matches(PacketFlags flags, PacketFlags f)
{
    // All bits of f must be set: Input matches flags 1 and 3, both bits together match only 3. The
    // second part keeps an f of 0 from matching everything; it matches only flags of 0.
    return (flags & f) == f && (f != 0 || flags == 0);
}

// ---- Command ------------------------------------------------------------

void Command::swapIOFlag()
{
    // Both bits are read before either is written. Input becomes Output and the reverse; both or
    // none stay as they are.
    const bool in = flags.testFlag(Input);
    const bool out = flags.testFlag(Output);
    flags.setFlag(Input, out);
    flags.setFlag(Output, in);
}

QVector<QVariant> Command::obtainUserArguments() const
{
    // The values follow the order of argumentNames. A name without a value gives an invalid
    // QVariant, so later positions do not shift.
    QVector<QVariant> values;
    values.reserve(argumentNames.size());
    for (const QString &name : argumentNames)
        values.append(argumentValues.value(name));
    return values;
}

void Command::applyUserArguments(const QVector<QVariant> &values)
{
    // With three names and two values the third argument keeps what it had; surplus values are
    // ignored.
    const int n = qMin(values.size(), argumentNames.size());
    for (int i = 0; i < n; ++i)
        argumentValues.insert(argumentNames.at(i), values.at(i));
}

QVariant Command::invoke(const QMap<QString, QVariant> &arguments)
{
    if (!runtime)
        return QVariant();
    // Turns named arguments into positional ones: names the command does not declare are dropped,
    // missing ones become invalid. The stored argumentValues are not consulted.
    QVariantList values;
    values.reserve(argumentNames.size());
    for (const QString &name : argumentNames)
        values.append(arguments.value(name));
    QVariant result;
    // The result is a local variable, so a receiver must write it before emit returns. That takes
    // a direct or blocking connection.
    emit runtime->invokeCommand(this, values, &result);
    return result;
}

// ---- Object -------------------------------------------------------------

QVariant Object::property(const QString &name) const
{
    return properties.value(name);
}

Object &Object::addProperty(const QString &name, const QVariant &value)
{
    properties.insert(name, value);
    return *this;
}

Object Object::object(const QString &name) const
{
    // Returns a copy, or a default Object for an unknown name; changing it does not change the
    // tree.
    return children.value(name);
}

Object &Object::addObject(const QString &name, const Object &object)
{
    children.insert(name, object);
    return *this;
}

void Object::renameObject(const QString &oldName, const QString &newName)
{
    // Without the test for a missing child, take() would return a default Object and insert it
    // under the new name.
    if (oldName == newName || !children.contains(oldName))
        return;
    // A child that already has the new name is replaced.
    children.insert(newName, children.take(oldName));
}

Command Object::command(const QString &name) const
{
    const Command c = commands.value(name);
    // Compares the whole flags word, so an entry with both bits set is neither a command here nor
    // an event in event().
    return c.flags == PacketFlags(Input) ? c : Command();
}

Command Object::event(const QString &name) const
{
    const Command c = commands.value(name);
    return c.flags == PacketFlags(Output) ? c : Command();
}

Object &Object::addCommand(const QString &name, const Command &command)
{
    Command &c = commands.insert(name, command).value();
    // The direction is set on the stored copy and overrides the flags the caller passed in.
    c.flags = Input;
    return *this;
}

Object &Object::addCommand(const QString &name, const QStringList &argumentNames, const Command &command)
{
    addCommand(name, command);
    // Replaces the names the passed command brought along. The entry exists by now, so operator[]
    // adds nothing.
    commands[name].argumentNames = argumentNames;
    return *this;
}

Object &Object::addEvent(const QString &name, const Command &event)
{
    Command &c = commands.insert(name, event).value();
    c.flags = Output;
    return *this;
}

Object &Object::addEvent(const QString &name, const QStringList &argumentNames, const Command &event)
{
    addEvent(name, event);
    commands[name].argumentNames = argumentNames;
    return *this;
}

void Object::bindProperty(const QString &propertyName, const QString &commandName)
{
    // Uses find(), because operator[] would create a command for an unknown name; such a name is
    // ignored.
    auto it = commands.find(commandName);
    if (it != commands.end())
        it->boundProperty = propertyName;
}

void Object::applyPathes(const NBStringList &paths, PacketFlags flag)
{
    NBStringList normalized;
    normalized.reserve(paths.size());
    for (const QString &p : paths)
        normalized.append(NBIODevice::normalizeFullPath(p));
    // Normalised once; the recursion below hands the finished list down.
    std::function<void(Object &)> apply = [&](Object &o) {
        // The paths replace a command's earlier list and are not added to it.
        forEachMatching(o.commands, flag, [&](Command &c) { c.devicePaths = normalized; });
        for (Object &child : o.children)
            apply(child);
    };
    apply(*this);
}

void Object::applyPluginCommands(const QVector<PluginCommand> &pluginCommands, PacketFlags flag)
{
    // Children are visited even when no command of this object matches.
    forEachMatching(commands, flag, [&](Command &c) { c.pluginCommands = pluginCommands; });
    for (Object &child : children)
        child.applyPluginCommands(pluginCommands, flag);
}

void Object::swapIOFlags()
{
    // Changes what command() and event() find, and a second call restores the first state.
    for (Command &c : commands)
        c.swapIOFlag();
    for (Object &child : children)
        child.swapIOFlags();
}

void Object::applyRuntime(TQRuntime *runtime)
{
    // Sets a plain pointer in every command, whatever its direction. The runtime must outlive its
    // use there, or be replaced by another call; commands added later are not reached.
    for (Command &c : commands)
        c.runtime = runtime;
    for (Object &child : children)
        child.applyRuntime(runtime);
}

void Object::applyBlockPlugin(TQPluginBase *plugin)
{
    for (Command &c : commands)
        c.blockPlugin = plugin;
    for (Object &child : children)
        child.applyBlockPlugin(plugin);
}

}  // namespace TQL

// ---- Records --------------------------------------------------------------

QDataStream &operator<<(QDataStream &out, const TQL::Object &object)
{
    // The chunk numbers are the stored format; the switch in operator>> must use the same ones.
    ChunkStream cs;
    cs.add(1, object.comment);
    cs.add(2, object.text);
    cs.add(3, object.properties);
    cs.addRaw(4, mapPayload(object.children));

    QByteArray commands;
    {
        QDataStream s(&commands, QIODevice::WriteOnly);
        TQLRecord::prepare(s);
        s << quint32(object.commands.size());
        auto it = object.commands.constEnd();
        while (it != object.commands.constBegin()) {
            --it;
            // The record is written as a byte array but read by the operator>> of Command as a
            // ChunkStream, so both forms must have the same bytes.
            s << it.key() << commandRecord(it.value());
        }
    }
    cs.addRaw(5, commands);
    cs.add(6, object.pluginId);
    return out << cs;
}

QDataStream &operator>>(QDataStream &in, TQL::Object &object)
{
    object = TQL::Object();
    DepthGuard depth;
    ChunkStream cs;
    in >> cs;
    // The chunks are taken from the stream by now, but their payloads stay unopened, which ends
    // the recursion. The mark makes readMap() fail at each level above.
    if (depth.tooDeep()) {
        markDamaged(in);
        return in;
    }
    bool ok = true;
    // A chunk that is absent leaves its field at the default, and an unknown number is skipped.
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        switch (c.id) {
        case 1:
            ok &= TQLRecord::decode(c.payload, object.comment);
            break;
        case 2:
            ok &= TQLRecord::decode(c.payload, object.text);
            break;
        case 3:
            ok &= TQLRecord::decode(c.payload, object.properties);
            break;
        case 4:
            ok &= readMap(c.payload, object.children);
            break;
        case 5:
            ok &= readMap(c.payload, object.commands);
            break;
        case 6:
            ok &= TQLRecord::decode(c.payload, object.pluginId);
            break;
        default:
            break;
        }
    }
    // The &= lets decoding go on after a failure, so other fields may be filled in a damaged
    // object; callers must look at the stream's status.
    if (!ok)
        markDamaged(in);
    return in;
}

QDataStream &operator>>(QDataStream &in, TQL::Command &command)
{
    command = TQL::Command();
    ChunkStream cs;
    in >> cs;
    bool ok = true;
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        switch (c.id) {
        case 1: {
            qint32 flags = 0;
            ok &= TQLRecord::decode(c.payload, flags);
            command.flags = TQL::PacketFlags(flags);
            break;
        }
        case 2:
            ok &= TQLRecord::decode(c.payload, command.comment);
            break;
        case 3:
            ok &= readPluginCommands(c.payload, command.pluginCommands);
            break;
        case 4: {
            // commandRecord() stores the paths as a plain QStringList, so they are decoded as that
            // type and then converted.
            QStringList paths;
            ok &= TQLRecord::decode(c.payload, paths);
            command.devicePaths = paths;
            break;
        }
        case 5:
            ok &= TQLRecord::decode(c.payload, command.argumentNames);
            break;
        case 6:
            ok &= TQLRecord::decode(c.payload, command.argumentValues);
            break;
        case 7:
            ok &= TQLRecord::decode(c.payload, command.boundProperty);
            break;
        case 8:
            ok &= TQLRecord::decode(c.payload, command.packet);
            break;
        default:
            break;
        }
    }
    if (!ok)
        markDamaged(in);
    return in;
}

QDataStream &operator<<(QDataStream &out, const TQL::PluginCommand &command)
{
    ChunkStream cs;
    // These numbers are separate from those of Object and Command, as each record type counts its
    // own chunks.
    cs.add(1, command.values).add(2, command.pluginId);
    return out << cs;
}

QDataStream &operator>>(QDataStream &in, TQL::PluginCommand &command)
{
    command = TQL::PluginCommand();
    ChunkStream cs;
    in >> cs;
    bool ok = true;
    for (const ChunkStream::Chunk &c : cs.chunks()) {
        if (c.id == 1)
            ok &= TQLRecord::decode(c.payload, command.values);
        else if (c.id == 2)
            ok &= TQLRecord::decode(c.payload, command.pluginId);
    }
    if (!ok)
        markDamaged(in);
    return in;
}
