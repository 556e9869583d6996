/*
 * Numbers the objects and commands below a root and fills the three lookup tables with pointers to
 * them. build() starts the recursive number() for each top-level object; the counters run on
 * between calls, so several trees built without a clear() between them get distinct numbers.
 */
#include "scriptcache.h"

#include <neb/nbcout.h>

void ScriptCache::clear()
{
    commandsById.clear();
    objectsById.clear();
    commandsByDevice.clear();
    lastCommandId = 0;
    lastObjectId = 0;
}

void ScriptCache::build(TQL::Object &root, const QString &prefix)
{
    for (auto it = root.children.begin(); it != root.children.end(); ++it) {
        it->name = it.key();
        // With prefix "main" an object "led" gets the path {"main", "led"}, without one {"led"}.
        const QStringList path = prefix.isEmpty() ? QStringList{it.key()} : QStringList{prefix, it.key()};
        number(it.value(), path);
    }
}

void ScriptCache::number(TQL::Object &object, const QStringList &path)
{
    // Bindings of an earlier numbering must not survive; the loop below binds anew.
    object.boundCommands.clear();
    object.id = ++lastObjectId;
    objectsById.insert(object.id, &object);

    for (auto it = object.commands.begin(); it != object.commands.end(); ++it) {
        TQL::Command &c = it.value();
        c.id = ++lastCommandId;
        c.name = it.key();
        c.objectPath = path;
        if (!c.boundProperty.isEmpty()) {
            // A bound property is written through the entry's one argument;
            // with none or several there is nothing to write it to.
            if (c.argumentNames.size() == 1)
                object.boundCommands.insert(c.boundProperty, &c);
            else
                nbDebug() << "[ScriptCache] Warning: ignore binded property for command" << c.name;
        }
        commandsById.insert(c.id, &c);
        // A path listed twice in devicePaths adds the command twice to that device's list.
        if (c.flags.testFlag(TQL::Input))
            for (const QString &device : c.devicePaths)
                commandsByDevice[device].append(&c);
    }

    for (auto it = object.children.begin(); it != object.children.end(); ++it) {
        it->parentPath = path;
        it->name = it.key();
        number(it.value(), path + QStringList{it.key()});
    }
}
