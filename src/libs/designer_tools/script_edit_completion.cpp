// Completion of the script editor: which sources answer which chain of
// names before the cursor.

#include "script_edit.h"

#include <script_engine/tqlscriptconsole.h>
#include <script_engine/tqlscriptproxy.h>
#include <shared/tqbase.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>
#include <shared/tqserver.h>

#include <QMetaMethod>
#include <QMetaProperty>

namespace {

using Entries = QList<QCodeEdit::ACEntry>;

// Filters by the typed text and keeps the order of the source list. Most completion sources pass
// through here or apply the same matchWritten test themselves.
Entries matching(const Entries &entries, const QString &written)
{
    Entries out;
    for (const QCodeEdit::ACEntry &entry : entries)
        if (QCodeEdit::matchWritten(entry.name, written))
            out.append(entry);
    return out;
}

// The entry offered once a chain has reached a signal or a described command, as in
// "ui.button.clicked.", where the script can attach a handler.
QCodeEdit::ACEntry connectEntry()
{
    return QCodeEdit::ACEntry(QStringLiteral("function"), QStringLiteral("connect(function)"), QString());
}

// Looks for an exact name and returns the first hit, so with duplicate names the order of the list
// decides. Deleted plug-ins fail the cast and are passed over; null means that no live plug-in has
// the name. The caller does not own the result.
TQPluginBase *pluginNamed(const QList<QPointer<QObject>> &plugins, const QString &name)
{
    for (const QPointer<QObject> &object : plugins)
        if (auto *plugin = qobject_cast<TQPluginBase *>(object.data()))
            if (plugin->name() == name)
                return plugin;
    return nullptr;
}

// Finds a live form widget by its exact object name, or null. The first one in the runtime's list
// wins. Unnamed widgets cannot be hit by accident, because firstWord stops an empty word before
// walk() gets here.
const QObject *formWidgetNamed(const QString &name)
{
    for (const QPointer<QObject> &widget : qAsConst(TQRuntime::instance()->formObjects))
        if (widget && widget->objectName() == name)
            return widget;
    return nullptr;
}

QString className(const QObject *object)
{
    return QString::fromLatin1(object->metaObject()->className());
}

}  // namespace

// Picks the source by the length of the chain. For "ui.panel.bu" the scope is {"ui", "panel"} and
// written is "bu"; with no scope, the names visible everywhere are offered. A single word goes to
// oneWord first, which may settle the answer alone. When it returns false it may still have put
// groups into out, and firstWord then carries on with the same list.
QList<QCodeEdit::ACGroup> ScriptEdit::autoCompletitionList(const QStringList &scope,
                                                           const QString &written) const
{
    if (scope.isEmpty())
        return topLevel(written);
    QList<ACGroup> out;
    if (scope.size() == 1 && oneWord(scope.first(), written, out))
        return out;
    firstWord(scope, written, out);
    return out;
}

// Gathers everything that can begin an expression. Runtime data is read afresh on each call, so
// new blocks and widgets show up without a setter, while variables, classes and enumerations come
// from what the setters and the scanner stored. Groups are appended even when nothing matches, so
// the caller must accept empty ones.
QList<QCodeEdit::ACGroup> ScriptEdit::topLevel(const QString &written) const
{
    TQRuntime *runtime = TQRuntime::instance();
    QList<ACGroup> out;
    out.append({GlobalVariablesGroup, matching(docVariables, written)});

    Entries widgets;
    for (const QPointer<QObject> &widget : qAsConst(runtime->formObjects)) {
        if (!widget)
            continue;  // deleted with its form
        const QString name = widget->objectName();
        if (!name.isEmpty() && matchWritten(name, written))
            widgets.append(ACEntry(className(widget), name, QString()));
    }
    // form is a QPointer, so "ui" disappears from the list once the shown form is deleted.
    if (form && matchWritten(QStringLiteral("ui"), written))
        widgets.append(ACEntry(className(form), QStringLiteral("ui"), QString()));
    out.append({WidgetsGroup, widgets});

    Entries blocks;
    const QMap<QString, TQL::Object> &children = runtime->serverData.root.children;
    // The block's text becomes the entry's description; the key is the name that scripts write.
    for (auto it = children.cbegin(); it != children.cend(); ++it)
        if (matchWritten(it.key(), written))
            blocks.append(ACEntry(QStringLiteral("block"), it.key(), it->text));
    out.append({BlocksGroup, blocks});

    Entries pluginEntries;
    for (const QPointer<QObject> &object : plugins)
        if (auto *plugin = qobject_cast<TQPluginBase *>(object.data()))
            if (matchWritten(plugin->name(), written))
                pluginEntries.append(ACEntry(plugin->version(), plugin->name(), plugin->description()));
    out.append({PluginObjectsGroup, pluginEntries});

    out.append({FunctionsGroup, matching(builtinFunctions, written) + matching(docFunctions, written)});

    Entries classes;
    for (const QMetaObject *type : creatableTypes) {
        // The type can be used unchecked because setCreatableObjects drops null pointers.
        const QString name = QString::fromLatin1(type->className());
        if (matchWritten(name, written))
            classes.append(ACEntry(QStringLiteral("class"), name, QString()));
    }
    out.append({ClassesGroup, classes + matching(docClasses, written)});

    Entries projectVariables;
    for (const QString &name : variables)
        if (matchWritten(name, written))
            projectVariables.append(ACEntry(QStringLiteral("var"), name, QString()));
    out.append({ProjectVariablesGroup, projectVariables});

    Entries namespaces = matching(builtinNamespaces, written);
    // Widget class names are offered as namespaces because oneWord answers them with the class's
    // enumeration keys.
    for (auto it = widgetEnums.cbegin(); it != widgetEnums.cend(); ++it)
        if (matchWritten(it.key(), written))
            namespaces.append(ACEntry(QStringLiteral("enum"), it.key(), QString()));
    out.append({NamespacesGroup, namespaces});

    out.append({KeywordsGroup, matching(builtinKeywords, written) + matching(builtinObjects, written)});

    const QString connection = runtime->connection.objectName();
    // An unnamed connection cannot be written in a script, so its group is left out altogether.
    if (!connection.isEmpty()) {
        Entries entries;
        if (matchWritten(connection, written))
            entries.append(ACEntry(QStringLiteral("QNBConnection"), connection, QString()));
        out.append({ConnectionGroup, entries});
    }

    Entries projectEntries;
    if (matchWritten(project.objectName(), written))
        projectEntries.append(ACEntry(QStringLiteral("proj"), project.objectName(), QString()));
    out.append({ProjectGroup, projectEntries});
    return out;
}

// Handles words whose meaning does not depend on an object in the project. Returning true ends
// completion with the groups in out; returning false lets firstWord look for project objects of
// the same name and add to what is there. The fixed words are tested first, so they win over a
// widget or variable with the same name.
bool ScriptEdit::oneWord(const QString &word, const QString &written, QList<ACGroup> &out) const
{
    if (word == QLatin1String("Qt")) {
        // The Qt namespace has no instance; its meta-object is the source of enumerations such as
        // Qt::AlignmentFlag, whose keys are listed flat with the enumeration's name as their type.
        const QMetaObject &qt = *qt_getQtMetaObject();
        Entries keys;
        for (int i = 0; i < qt.enumeratorCount(); ++i) {
            const QMetaEnum e = qt.enumerator(i);
            for (int k = 0; k < e.keyCount(); ++k)
                if (matchWritten(QString::fromLatin1(e.key(k)), written))
                    keys.append(
                        ACEntry(QString::fromLatin1(e.name()), QString::fromLatin1(e.key(k)), QString()));
        }
        out = {{QtNamespaceGroup, keys}};
        return true;
    }
    if (word == QLatin1String("Math")) {
        out = {{FunctionsGroup, matching(mathFunctions, written)},
               {ConstantsGroup, matching(mathConstants, written)}};
        return true;
    }
    // This answers for the word "Number" itself. The members of a variable whose type is Number
    // come from classMembers in firstWord.
    if (word == QLatin1String("Number")) {
        out = {{FunctionsGroup, matching(numberFunctions, written)},
               {ConstantsGroup, matching(numberConstants, written)}};
        return true;
    }
    if (word == QLatin1String("TQServer")) {
        // The static meta-object is enough here: no server instance is needed, and so neither
        // children nor dynamic properties are listed.
        out = compFromMeta(TQServer::staticMetaObject, written);
        return true;
    }
    if (word == QLatin1String("TQL")) {
        out = compFromMeta(TQLScriptProxy::staticMetaObject, written);
        return true;
    }
    if (word == QLatin1String("console")) {
        out = compFromMeta(TQLScriptConsole::staticMetaObject, written);
        return true;
    }
    // No return follows, so the search goes on and objects of the project that bear this name can
    // still add their members.
    if (word == QLatin1String("JSON"))
        out.append({FunctionsGroup, matching(jsonMembers, written)});
    // value() gives an empty list for a word that is not a known widget class, and the step is
    // then skipped. As above, a match does not end the search.
    const QList<QMetaEnum> enums = widgetEnums.value(word);
    if (!enums.isEmpty()) {
        Entries keys;
        for (const QMetaEnum &e : enums)
            for (int k = 0; k < e.keyCount(); ++k)
                if (matchWritten(QString::fromLatin1(e.key(k)), written))
                    keys.append(
                        ACEntry(QString::fromLatin1(e.name()), QString::fromLatin1(e.key(k)), QString()));
        out.append({ConstantsGroup, keys});
    }
    return false;
}

// Resolves the first word in order of precedence: the connection, the project object, a scanned
// variable of a known type, and then whatever walk() finds. The first three are answered from that
// word alone; only walk() follows the later words of the scope.
void ScriptEdit::firstWord(const QStringList &scope, const QString &written, QList<ACGroup> &out) const
{
    const QString &word = scope.first();
    if (word.isEmpty())
        return;  // a chain that starts at no name (a call's result)
    const QNBConnection &connection = TQRuntime::instance()->connection;
    if (!connection.objectName().isEmpty() && word == connection.objectName()) {
        objectStep(&connection, connection.metaObject(), written, out);
        return;
    }
    if (word == project.objectName()) {
        // The properties that updateACObjects copied onto this object are dynamic, so objectStep
        // lists them along with the built-in ones.
        objectStep(&project, project.metaObject(), written, out);
        return;
    }
    // Only the first variable of this name counts. If its type is neither a built-in class nor a
    // creatable one, the loop ends and walk() tries the name as a widget, block or plug-in.
    for (const ACEntry &variable : docVariables) {
        if (variable.name != word)
            continue;
        const auto members = classMembers.constFind(variable.type);
        if (members != classMembers.cend()) {
            // This assigns rather than appends, so groups that oneWord left in out are replaced by
            // the members of the variable's type.
            out = compFromBuiltin(*members, written);
            return;
        }
        for (const QMetaObject *type : creatableTypes) {
            if (QLatin1String(type->className()) == variable.type) {
                // A scanned variable has a type but no live object, so only what the class
                // declares can be offered.
                objectStep(nullptr, type, written, out);
                return;
            }
        }
        break;
    }
    walk(scope, written, out);
}

// Follows the chain name by name along two possible tracks: object, a live QObject, and
// description, a block or plug-in from the server data, with found telling that the second is in
// use. The first word chooses the track and each later word goes one level down. Reaching a signal
// or a described command ends the walk early, with at most "connect" on offer. When the words run
// out, the members of the place reached are listed.
void ScriptEdit::walk(const QStringList &scope, const QString &written, QList<ACGroup> &out) const
{
    const QObject *object = nullptr;
    TQL::Object description;
    bool found = false;
    for (int i = 0; i < scope.size(); ++i) {
        const QString &word = scope.at(i);
        if (i == 0) {
            // "ui" without a shown form leaves object null; a further word then returns with
            // nothing, and objectStep ignores the null at the end.
            if (word == QLatin1String("ui")) {
                object = form.data();
                continue;
            }
            // A form widget comes before blocks and plug-ins of the same name.
            object = formWidgetNamed(word);
            if (object)
                continue;
            const QMap<QString, TQL::Object> &blocks = TQRuntime::instance()->serverData.root.children;
            const auto block = blocks.constFind(word);
            if (block != blocks.cend()) {
                description = *block;
                found = true;
            }
            // A plug-in of the name shadows a block of the name; without
            // one the block's description stays.
            if (TQPluginBase *plugin = pluginNamed(plugins, word)) {
                // A plug-in uses both tracks: the description supplies its commands and events,
                // and the live object its Qt members. A plug-in without a stored description gets
                // an empty one.
                object = plugin;
                description = pluginObjects.value(word);
                found = true;
            }
            continue;
        }
        if (found) {
            // value() returns a default-constructed command for an unknown word, so non-zero flags
            // mean that the command exists. Otherwise the word is taken as a child.
            if (description.commands.value(word).flags != 0) {
                if (matchWritten(QStringLiteral("connect"), written))
                    out.append({FunctionsGroup, {connectEntry()}});
                return;
            }
            // An unknown child gives an empty description, and the words after it find nothing
            // either. The value is replaced, so the parent level is not kept.
            description = description.children.value(word);
            continue;
        }
        if (!object)
            return;
        const QMetaObject *meta = object->metaObject();
        const QByteArray name = word.toLatin1();
        // Signals are looked up before children, so a signal wins over a child of the same name.
        // The comparison is by bare name, whatever the parameters, and the count includes
        // inherited signals.
        for (int m = 0; m < meta->methodCount(); ++m) {
            const QMetaMethod method = meta->method(m);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name) {
                out.append({FunctionsGroup, {connectEntry()}});
                return;
            }
        }
        // findChild searches the whole tree below, so "ui.ok" reaches a button nested inside a
        // panel. With no such child, object becomes null and the next word ends the walk.
        object = object->findChild<QObject *>(word);
    }

    if (found) {
        Entries functions, events;
        // The typed text is matched against the bare key, and the argument names are added for
        // display: "setLevel" with arguments "value" and "time" is shown as "setLevel(value,
        // time)". Keys with a leading underscore stay hidden.
        for (auto it = description.commands.cbegin(); it != description.commands.cend(); ++it) {
            if (it.key().startsWith(QLatin1Char('_')) || !matchWritten(it.key(), written))
                continue;
            const QString text =
                QStringLiteral("%1(%2)").arg(it.key(), it->argumentNames.join(QStringLiteral(", ")));
            // The flags are compared as a whole, so a command that carries both directions is
            // listed neither as a function nor as a signal.
            if (it->flags == TQL::PacketFlags(TQL::Output))
                functions.append(ACEntry(QStringLiteral("function"), text, it->comment));
            else if (it->flags == TQL::PacketFlags(TQL::Input))
                events.append(ACEntry(QStringLiteral("signal"), text, it->comment));
        }
        out.append({FunctionsGroup, functions});
        out.append({SignalsGroup, events});

        Entries properties;
        // The current value of the property serves as the description of its entry.
        for (auto it = description.properties.cbegin(); it != description.properties.cend(); ++it)
            if (!it.key().startsWith(QLatin1Char('_')) && matchWritten(it.key(), written))
                properties.append(ACEntry(QString::fromLatin1(it->typeName()), it.key(), it->toString()));
        out.append({PropertiesGroup, properties});

        Entries children;
        for (auto it = description.children.cbegin(); it != description.children.cend(); ++it)
            if (matchWritten(it.key(), written))
                children.append(ACEntry(QStringLiteral("Object"), it.key(), it->text));
        out.append({BlocksGroup, children});
    }
    // For a plain block object is null and this adds nothing. For a plug-in it appends the Qt
    // members, so out can then hold two lists under one group id.
    objectStep(object, object ? object->metaObject() : nullptr, written, out);
}

// Lists the members of the place a chain has reached. With an object it offers direct children,
// class members and dynamic properties; with a null object and a class, only the class members;
// with neither, nothing. Whenever object is set, meta must be set too, because it is dereferenced
// below.
void ScriptEdit::objectStep(const QObject *object, const QMetaObject *meta, const QString &written,
                            QList<ACGroup> &out) const
{
    if (!object && !meta)
        return;
    if (object) {
        Entries children;
        // Only direct children are listed, although walk() also accepts deeper ones when they are
        // named. Children without a name cannot be written in a chain and are left out.
        for (const QObject *child : object->children()) {
            const QString name = child->objectName();
            if (!name.isEmpty() && matchWritten(name, written))
                children.append(ACEntry(className(child), name, QString()));
        }
        out.append({WidgetsGroup, children});
    }
    out.append(compFromMeta(*meta, written));
    if (object) {
        Entries dynamic;
        // Dynamic properties are not part of the meta-object, so compFromMeta cannot see them.
        // Names starting with "__" or "h__" are held back, as are those that isCName rejects.
        for (const QByteArray &property : object->dynamicPropertyNames()) {
            const QString name = QString::fromLatin1(property);
            if (name.startsWith(QLatin1String("__")) || name.startsWith(QLatin1String("h__"))
                || !isCName(name))
                continue;
            if (matchWritten(name, written))
                dynamic.append(ACEntry(QString::fromLatin1(object->property(property.constData()).typeName()),
                                       name, QString()));
        }
        out.append({WidgetsGroup, dynamic});
    }
}

// Filters ready-made member groups and keeps their order. Unlike compFromMeta, it drops a group in
// which nothing matches, so the result may be empty.
QList<QCodeEdit::ACGroup> ScriptEdit::compFromBuiltin(const QList<ACGroup> &groups,
                                                      const QString &written) const
{
    QList<ACGroup> out;
    for (const ACGroup &group : groups) {
        const Entries kept = matching(group.second, written);
        if (!kept.isEmpty())
            out.append({group.first, kept});
    }
    return out;
}

// Turns a class description into completion entries. The indexes run from the base classes to the
// derived one, so inherited members are included. The four groups are returned in a fixed order
// even when empty.
QList<QCodeEdit::ACGroup> ScriptEdit::compFromMeta(const QMetaObject &meta, const QString &written) const
{
    Entries slotEntries, signalEntries;
    QSet<QString> seen;
    for (int i = 0; i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const bool isSignal = method.methodType() == QMetaMethod::Signal;
        // Only public slots and signals pass; constructors and methods that are merely invokable
        // are of other kinds and are skipped.
        if ((!isSignal && method.methodType() != QMetaMethod::Slot) || method.access() != QMetaMethod::Public)
            continue;
        // A slot declared as "_def_open(QString)" is offered as "open". The prefix has to go
        // before the next test, which hides names that begin with an underscore.
        QString signature = QString::fromLatin1(method.methodSignature());
        if (signature.startsWith(QLatin1String("_def_")))
            signature.remove(0, 5);
        if (signature.startsWith(QLatin1Char('_')) || signature.startsWith(QLatin1String("deleteLater")))
            continue;
        // moc lists a method with default arguments first in full and then in shorter forms, so
        // keeping the first shows the longest parameter list. The set is shared by slots and
        // signals, so a name appears in just one of the two groups.
        const QString name = signature.left(signature.indexOf(QLatin1Char('(')));
        if (seen.contains(name))
            continue;  // only the first overload is offered
        seen.insert(name);
        if (!matchWritten(name, written))
            continue;
        QStringList parameters;
        for (const QByteArray &parameter : method.parameterNames())
            parameters.append(QString::fromLatin1(parameter));
        QString type = QString::fromLatin1(method.typeName());
        if (type.isEmpty())
            type = QStringLiteral("function");
        // The entry shows parameter names, not their types: "resize(int,int)" with parameters w
        // and h becomes "resize(w, h)".
        const ACEntry entry(type, QStringLiteral("%1(%2)").arg(name, parameters.join(QStringLiteral(", "))),
                            QString());
        (isSignal ? signalEntries : slotEntries).append(entry);
    }

    Entries properties;
    for (int i = 0; i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        const QString name = QString::fromLatin1(property.name());
        if (matchWritten(name, written))
            properties.append(ACEntry(QString::fromLatin1(property.typeName()), name, QString()));
    }

    Entries keys;
    for (int i = 0; i < meta.enumeratorCount(); ++i) {
        // Keys of different enumerations share one flat list; the enumeration's name in the type
        // column tells them apart.
        const QMetaEnum e = meta.enumerator(i);
        for (int k = 0; k < e.keyCount(); ++k)
            if (matchWritten(QString::fromLatin1(e.key(k)), written))
                keys.append(ACEntry(QString::fromLatin1(e.name()), QString::fromLatin1(e.key(k)), QString()));
    }
    return {{FunctionsGroup, slotEntries},
            {SignalsGroup, signalEntries},
            {PropertiesGroup, properties},
            {ConstantsGroup, keys}};
}
