// The project as scripts see it: script objects built from the object tree
// and from the objects of script plug-ins (command functions, event objects,
// property accessors), variable accessors, the form's widgets as globals,
// handler dispatch for device events and widget signals, and product
// buttons.
//
// Names from the project become parts of generated script text. Each one is
// checked first: a name that would change the generated code is refused like
// a statement that fails, with a debug line, and gets no accessor.

#include "tqlscriptengine.h"

#include <shared/tqbase.h>
#include <shared/tqruntime.h>
#include <shared/tqtaskmark.h>

#include <QAbstractButton>
#include <QDebug>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QSet>
#include <QWidget>

#include <algorithm>

namespace {

// Texts placed between double quotes of generated code.
bool isQuotable(const QString &name)
{
    for (const QChar c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n') || c == QChar(0x2028) || c == QChar(0x2029))
            return false;
    }
    return true;
}

// An empty list passes, so a command without arguments still gets its function.
bool allCNames(const QStringList &names)
{
    return std::all_of(names.begin(), names.end(), [](const QString &n) { return isCName(n); });
}

// Compares with the flag itself instead of testing for non-zero, so a flag made of several bits
// counts only when all of them are set.
bool holds(TQL::PacketFlags flags, TQL::PacketFlag flag)
{
    return (flags & flag) == flag;
}

}  // namespace

QJSValue TQLScriptEngine::evaluateGenerated(const QString &code)
{
    return m_engine->evaluate(code, QString(), 1);
}

// Returns a function that makes command functions for one argument list. The text is compiled once
// per list and kind; the command's id is bound afterwards, when the caller calls the factory. For
// the arguments a and b the project kind yields function(a,b) {TQL.__sendCommand($id, [a,b]);}.
QJSValue TQLScriptEngine::commandFactory(const QStringList &argumentNames, bool plugin)
{
    const QString arguments = argumentNames.join(QLatin1Char(','));
    // The leading letter keeps the two kinds apart in one table: the list a,b is stored as "pa,b"
    // for plug-ins and as "sa,b" for the project.
    const QString key = (plugin ? QLatin1Char('p') : QLatin1Char('s')) + arguments;
    auto it = m_commandFactories.constFind(key);
    if (it != m_commandFactories.constEnd())
        return *it;
    // The made function keeps the argument list as its own parameters, so
    // it takes, names and passes on exactly the arguments the command
    // declares. "$" is no part of a C name: the factory's parameters never
    // shadow an argument.
    const QString code =
        plugin ? QStringLiteral("(function($id, $plugin) {return function(%1) {TQL.__processCommand($id, "
                                "$plugin, [%1]);};})")
                     .arg(arguments)
               : QStringLiteral("(function($id) {return function(%1) {TQL.__sendCommand($id, [%1]);};})")
                     .arg(arguments);
    const QJSValue factory = evaluateGenerated(code);
    // Errors are stored too: a list that does not compile gives the same error value for the next
    // command that has it, without another evaluation. The stored values belong to m_engine and
    // are of no use to another engine.
    m_commandFactories.insert(key, factory);
    return factory;
}

// Defines a getter and setter for the name on the target; both carry only the id and look the
// value up at each access. Returns undefined on success and an error value otherwise. The
// accessors are not configurable, so defining the same name on the same target again makes
// defineProperty throw, and that error is what the caller gets.
QJSValue TQLScriptEngine::defineAccessor(QJSValue target, const QString &name, qint64 id, bool variable)
{
    // A reference, so that the function compiled below lands in the member and later calls find it
    // there.
    QJSValue &factory = variable ? m_variableAccessor : m_propertyAccessor;
    if (factory.isUndefined()) {
        factory = evaluateGenerated(
            variable
                ? QStringLiteral("(function(o, id, n) {Object.defineProperty(o, n, {get: function( ) {return "
                                 "TQL.__varGet(id);},set: function(v) {return TQL.__varSet(id, v);}});})")
                : QStringLiteral("(function(o, id, n) {Object.defineProperty(o, n, {get: function( ) {return "
                                 "TQL.__propGet(id, n);},set: function(v) {return TQL.__propSet(id, n, "
                                 "v);}});})"));
    }
    if (!factory.isCallable())
        return factory;
    // QJSValue has no constructor for 64-bit integers; a double holds whole numbers exactly up to
    // 2 to the power of 53. The name travels as a call argument here and does not become part of
    // the text.
    return factory.call({target, QJSValue(double(id)), QJSValue(name)});
}

// Makes an error value without throwing it, so callers can handle a refused name and a failed
// evaluation through the same isError() test.
QJSValue TQLScriptEngine::refusedName(const QString &name)
{
    return m_engine->newErrorObject(QJSValue::SyntaxError,
                                    QStringLiteral("Name unusable in script: %1").arg(name));
}

void TQLScriptEngine::debugLine(const QJSValue &error)
{
    qDebug().noquote() << error.toString();
}

// The targets array is new for each event object, so that one event's listeners are not mixed with
// another's; connect and call are the same two values in all of them.
QJSValue TQLScriptEngine::newEventObject()
{
    QJSValue event = m_engine->newObject();
    event.setProperty(QStringLiteral("targets"), m_engine->newArray(0));
    event.setProperty(QStringLiteral("connect"), m_eventConnect);
    event.setProperty(QStringLiteral("call"), m_eventCall);
    return event;
}

// Builds the script's view of the project and then of the script plug-ins. Within the loop the
// wrapper has to be set on the global object before its property accessors are made, because
// createScriptObjectProperties finds its targets by walking down from there.
void TQLScriptEngine::createBlockObjects()
{
    if (!m_engine)
        create(false);
    TQRuntime *runtime = TQRuntime::instance();
    TQL::Object &root = runtime->serverData.root;
    // Numbers first: generated code carries them.
    runtime->cache.clear();
    runtime->cache.build(root, QString());

    QJSValue global = m_engine->globalObject();
    for (auto it = root.children.begin(); it != root.children.end(); ++it) {
        TQL::Object &object = it.value();
        // createScriptObject copies this pointer into each command it meets, next to a pointer to
        // the command's owner. Both point into the tree itself, so its objects must stay where
        // they are for as long as commands are dispatched.
        m_currentBlockObject = &object;
        // Applied before the wrapper is made, so that createScriptObject reads the object as the
        // block plug-in left it.
        if (TQPluginBase *plugin = pluginsLoader.getPlugin(object.pluginId).plugin)
            object.applyBlockPlugin(plugin);
        global.setProperty(it.key(), createScriptObject(object, 0));
        createScriptObjectProperties(object, QStringList{it.key()});
    }
    root.applyRuntime(runtime);

    const auto scriptPlugins = pluginsLoader.getPlugins(TQPluginBase::Script);
    for (const auto &info : scriptPlugins) {
        auto *plugin = qobject_cast<TQPluginBaseScript *>(info.plugin);
        if (!plugin)
            continue;
        // The plug-in's tree gets its numbers before its wrappers are made, as above. The cache is
        // not cleared again, since the project's objects are looked up in it as well.
        plugin->scriptObject = plugin->createObject();
        plugin->scriptObject.applyRuntime(runtime);
        runtime->cache.build(plugin->scriptObject, plugin->name());
        // A QJSValue copy refers to the same JavaScript object, so children set on the wrapper
        // appear under the global that bears the plug-in's name. If that global is not an object,
        // setProperty does nothing.
        QJSValue wrapper = global.property(plugin->name());
        for (auto it = plugin->scriptObject.children.begin(); it != plugin->scriptObject.children.end(); ++it)
            wrapper.setProperty(it.key(), createScriptObject(it.value(), plugin->id()));
    }
}

// Wraps one object and, by recursion, its children. On the way it also completes the C++ commands
// with the name, owner, block object and plug-in data that invokeCommand, eventReceived and
// processCommand depend on. A plug-in id of 0 stands for the project's own tree.
QJSValue TQLScriptEngine::createScriptObject(TQL::Object &object, unsigned int pluginId)
{
    QJSValue scriptObject = m_engine->newObject();
    // Server data is written with the directions exchanged, script plug-ins
    // build their objects without: the flags mean opposite things.
    const TQL::PacketFlag functionFlag = pluginId == 0 ? TQL::Output : TQL::Input;
    // A command flagged Output is thus a function in the project's tree but an event object in a
    // script plug-in's tree.
    const TQL::PacketFlag eventFlag = pluginId == 0 ? TQL::Input : TQL::Output;

    for (auto it = object.commands.begin(); it != object.commands.end(); ++it) {
        TQL::Command &command = it.value();
        // Stays undefined for a command with neither flag; its property is then still set, with
        // undefined as the value.
        QJSValue value;
        command.name = it.key();
        command.owner = &object;
        command.blockObject = m_currentBlockObject;
        if (!command.pluginCommands.isEmpty()) {
            // The first plug-in command is the primary one and the rest are extras: of three,
            // number 0 fills the primary fields and numbers 1 and 2 go into extraPluginCommands.
            const TQL::PluginCommand &primary = command.pluginCommands.first();
            command.primaryValues = primary.values;
            command.primaryPluginId = primary.pluginId;
            command.packetPlugin = pluginsLoader.getPlugin(primary.pluginId).plugin;
            // Built again for every run of the same tree: start afresh.
            command.extraPluginCommands.clear();
            for (int i = 1; i < command.pluginCommands.size(); ++i) {
                // A copy, so the plug-in pointer is filled in for the extra list only and the
                // entry in pluginCommands stays as it was.
                TQL::PluginCommand extra = command.pluginCommands.at(i);
                extra.plugin = pluginsLoader.getPlugin(extra.pluginId).plugin;
                command.extraPluginCommands.append(extra);
            }
            // Must follow the code above, so that the packet plug-in gets a command whose primary
            // and extra fields are complete. The cast gives null for a missing plug-in as well as
            // for one of another kind.
            if (auto *packet = qobject_cast<TQPluginBasePacket *>(command.packetPlugin)) {
                packet->prepareCommand(command.blockObject ? *command.blockObject : m_noBlock, object,
                                       command);
            }
        }

        if (holds(command.flags, functionFlag)) {
            if (!allCNames(command.argumentNames)) {
                value = refusedName(command.argumentNames.join(QLatin1Char(',')));
            } else {
                QJSValue factory = commandFactory(command.argumentNames, pluginId != 0);
                if (!factory.isCallable())
                    value = factory;  // the argument list does not compile: its error
                else if (pluginId == 0)
                    value = factory.call({QJSValue(uint(command.id))});
                else
                    value = factory.call({QJSValue(uint(command.id)), QJSValue(uint(pluginId))});
            }
        }
        // A command with both flags ends up as an event object: this assignment replaces the
        // function, or its error, made above.
        if (holds(command.flags, eventFlag))
            value = newEventObject();

        if (value.isError())
            debugLine(value);
        else
            scriptObject.setProperty(it.key(), value);
    }

    // Children are set after the commands, so a child with the same name as a command takes that
    // command's place in the wrapper.
    for (auto it = object.children.begin(); it != object.children.end(); ++it)
        scriptObject.setProperty(it.key(), createScriptObject(it.value(), pluginId));
    return scriptObject;
}

// Makes the property accessors for one object and the objects below it. The path holds the names
// from the global scope down to this object, so the wrappers along it must already be in place.
void TQLScriptEngine::createScriptObjectProperties(TQL::Object &object, const QStringList &path)
{
    // One unusable part refuses the properties of this object and, since the path is handed down,
    // of the whole subtree below it, with one debug line for each property.
    const bool pathUsable = allCNames(path);
    for (auto it = object.properties.cbegin(); it != object.properties.cend(); ++it) {
        const QString &name = it.key();
        QJSValue result;
        if (!pathUsable || !isQuotable(name)) {
            result = refusedName(pathUsable ? name : path.join(QLatin1Char('.')));
        } else {
            // The object as the dotted path names it from the global scope.
            QJSValue target = m_engine->globalObject();
            for (const QString &part : path)
                target = target.property(part);
            // The accessor holds the object's number and not its address; __propGet and __propSet
            // look the object up in the cache each time.
            result = defineAccessor(target, name, object.id, false);
        }
        if (result.isError())
            debugLine(result);
    }
    for (auto it = object.children.begin(); it != object.children.end(); ++it)
        createScriptObjectProperties(it.value(), path + QStringList{it.key()});
}

// Makes each project variable a global that scripts read and assign by its bare name, while the
// value itself stays in the database.
void TQLScriptEngine::assignVariables(const QList<TQL::ScriptVariable> &variables)
{
    if (!m_engine)
        create(false);
    // The list goes to the database first, because the accessors below need the ids that
    // variables() reports.
    m_variablesDatabase.assignEngine(this, variables);
    const QMap<int, TQLVariablesDatabase::Variable> numbered = m_variablesDatabase.variables();
    for (const TQLVariablesDatabase::Variable &variable : numbered) {
        QJSValue result;
        if (!isQuotable(variable.name)) {
            result = refusedName(variable.name);
        } else {
            result = defineAccessor(m_engine->globalObject(), variable.name, variable.id, true);
        }
        if (result.isError())
            debugLine(result);
    }
}

// Publishes the form as ui and its named widgets as globals. With a null form only the widget
// table is emptied; globals set for an earlier form stay.
void TQLScriptEngine::assignForm(QWidget *form)
{
    m_widgets.clear();
    if (!form)
        return;
    if (!m_engine)
        create(false);
    QJSValue global = m_engine->globalObject();
    // Set before wrapping: newQObject leaves an object without a parent to the JavaScript garbage
    // collector unless its ownership was set explicitly, and the form would then be deleted along
    // with its last script reference.
    QQmlEngine::setObjectOwnership(form, QQmlEngine::CppOwnership);
    global.setProperty(QStringLiteral("ui"), m_engine->newQObject(form));

    QSet<QByteArray> classes;
    const QList<QWidget *> children = form->findChildren<QWidget *>();
    for (QWidget *widget : children) {
        // Qt gives such names to the inner parts of its compound widgets, for example the line
        // edit of a spin box. They get no global and no class entry.
        const QString name = widget->objectName();
        if (name.startsWith(QLatin1String("qt_")))
            continue;
        const QMetaObject *meta = widget->metaObject();
        const QByteArray className(meta->className());
        // Each class becomes a global once, however many widgets share it; its enum values can be
        // reached through it. Widgets without a name count here too.
        if (!classes.contains(className)) {
            classes.insert(className);
            global.setProperty(QString::fromLatin1(className), m_engine->newQMetaObject(meta));
        }
        if (!name.isEmpty()) {
            m_widgets.insert(name, widget);
            QQmlEngine::setObjectOwnership(widget, QQmlEngine::CppOwnership);
            global.setProperty(name, m_engine->newQObject(widget));
        }
        // Unique: assigning the same form again must not make one click run
        // the command twice.
        if (widget->inherits("TQLButton"))
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                connect(button, &QAbstractButton::clicked, this, &TQLScriptEngine::buttonClicked,
                        Qt::UniqueConnection);
    }
}

// Connects script functions to widget signals by their names. A function on_slider_valueChanged
// leads to the text slider.valueChanged.connect(on_slider_valueChanged);. The engine must exist,
// the script must have defined its handlers, and assignForm must have published the widgets, since
// the text finds them as globals.
void TQLScriptEngine::connectToWidgets()
{
    QJSValue global = m_engine->globalObject();
    // The list holds guarded pointers, so a widget deleted in the meantime reads as null and is
    // skipped.
    const QList<QPointer<QObject>> widgets = TQRuntime::instance()->formObjects;
    for (QObject *widget : widgets) {
        if (!widget)
            continue;
        const QString name = widget->objectName();
        const QMetaObject *meta = widget->metaObject();
        // A signal with a default argument is listed more than once, as clicked(bool) and
        // clicked() are; without this set the handler would be connected for each entry and run
        // several times per click.
        QSet<QByteArray> seen;
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray signal = method.name();
            if (seen.contains(signal))
                continue;  // only the first overload counts
            seen.insert(signal);
            const QString signalName = QString::fromLatin1(signal);
            const QString handler = QStringLiteral("on_%1_%2").arg(name, signalName);
            if (!global.property(handler).isCallable())
                continue;
            // Checked only once a handler is found, so widgets with odd names that no script
            // function refers to cause no debug lines.
            if (!isCName(name)) {
                debugLine(refusedName(name));
                continue;
            }
            evaluateGenerated(QStringLiteral("%1.%2.connect(%3);").arg(name, signalName, handler));
        }
    }
}

// Works only as a slot reached through a signal, because sender() is null on a direct call.
void TQLScriptEngine::buttonClicked()
{
    QObject *button = sender();
    if (!m_engine || !button || !button->inherits("TQLButton"))
        return;
    const QString command = button->property("command").toString();
    if (command.isEmpty())
        return;
    const TQTaskMark mark("a button's script command");
    // Errors raised by the text carry this file name, for example TQLButton(start) for a button
    // named start.
    checkJSValue(m_engine->evaluate(command, QStringLiteral("TQLButton(%1)").arg(button->objectName()), 1));
}

// Offers a received command to the script in two ways, one after the other: first to a global
// handler function, then to the listeners of the event object. For the path dev, relay and the
// name state these are on_dev_relay_state and dev.relay.state.
void TQLScriptEngine::invokeCommand(TQL::Command *command, QVariantList arguments, QVariant *result)
{
    Q_UNUSED(result)
    if (!m_engine || !command)
        return;
    const TQTaskMark mark("a script command handler");
    QJSValueList values;
    values.reserve(arguments.size());
    for (const QVariant &argument : arguments)
        values.append(m_engine->toScriptValue(argument));

    QJSValue global = m_engine->globalObject();
    const QString handlerName =
        QStringLiteral("on_") + command->objectPath.join(QLatin1Char('_')) + QLatin1Char('_') + command->name;
    QJSValue handler = global.property(handlerName);
    if (handler.isCallable())
        checkJSValue(handler.call(values));

    // A missing step gives undefined, and so do the steps after it, so a path the script does not
    // have ends quietly at the check of "call" below.
    QJSValue event = global;
    for (const QString &name : command->objectPath)
        event = event.property(name);
    event = event.property(command->name);
    // A command function in that place is no event: its own "call" would
    // send the command.
    if (event.isCallable())
        return;
    QJSValue call = event.property(QStringLiteral("call"));
    if (!call.isCallable())
        return;
    // The event goes in as the first argument, ahead of the received values: for 5 and "a" the
    // call is call(event, 5, "a").
    checkJSValue(call.call(QJSValueList{event} + values));
}

// Passes the received values to the command's own invoke() first and to the block plug-in second.
void TQLScriptEngine::eventReceived(TQL::Command *command, QVariantMap values)
{
    if (!m_engine || !command)
        return;
    const TQTaskMark mark("a device event for the script");
    command->invoke(values);

    // The block plug-in sees the received values, the entry keeps its own.
    const QMap<QString, QVariant> kept = command->argumentValues;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        command->argumentValues.insert(it.key(), it.value());
    auto *block = qobject_cast<TQPluginBaseBlock *>(command->blockPlugin);
    if (block && command->blockObject && command->owner)
        block->applyCommand(*command->blockObject, *command->owner, *command);
    // A return added above must not skip this line, or the received values would stay in the entry
    // as its own.
    command->argumentValues = kept;
}

// The far end of the functions that commandFactory makes for script plug-ins, reached through
// TQL.__processCommand. An unknown plug-in, or a command without an owner, ends the call silently.
void TQLScriptEngine::processCommand(int id, unsigned int pluginId, const QVector<QVariant> &arguments)
{
    auto *plugin = qobject_cast<TQPluginBaseScript *>(pluginsLoader.getPlugin(pluginId).plugin);
    if (!plugin)
        return;
    // Cache keys are unsigned; the cast turns a negative int back into the same 32 bits, so -1
    // looks up 4294967295.
    TQL::Command *command = TQRuntime::instance()->cache.commandsById.value(quint32(id));
    if (!command || !command->owner)
        return;
    // The arguments go into a copy, so those of one call do not become the cached command's values
    // for the next.
    TQL::Command copy = *command;
    // Names and values are paired by position: names a and b with the single value 1 set a and
    // leave b as the entry has it. Functions from commandFactory pass one value for each declared
    // name, so an argument left out in the script arrives as an undefined entry, not as a shorter
    // list.
    const int count = std::min(arguments.size(), command->argumentNames.size());
    for (int i = 0; i < count; ++i)
        copy.argumentValues.insert(command->argumentNames.at(i), arguments.at(i));
    plugin->processCommand(command->blockObject ? *command->blockObject : m_noBlock, *command->owner, copy);
}
