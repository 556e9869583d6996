/*
 * Builds the script editor's fixed lists and keeps its project names in step with the runtime. The
 * constructor creates the highlighter and loads the built-in completion entries; later the host
 * pushes project names in through the setters. A setter whose names are coloured swaps a
 * highlighter rule through replaceRule and then recolours the shown document, while the others
 * just store data for completion. setBlockObjects and updateACObjects take a snapshot of the
 * TQRuntime singleton, so they must be called again when forms or server data change. Link hooks
 * turn a clicked entry into the gotoDoc signal.
 */
#include "script_edit.h"

#include "script_common.h"
#include <script_engine/tqlscriptengine.h>
#include <shared/tqpluginbase.h>
#include <shared/tqruntime.h>

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

// Outside any namespace, as Q_INIT_RESOURCE asks.
static void initDesignerToolsResources()
{
    Q_INIT_RESOURCE(designer_tools);
}

namespace {

// Properties that are not asked for stay unset in the format rather than being set to a normal
// weight or upright style.
QTextCharFormat styleFormat(bool bold, bool italic = false)
{
    QTextCharFormat format;
    if (bold)
        format.setFontWeight(QFont::Bold);
    if (italic)
        format.setFontItalic(true);
    return format;
}

// Names from the project become literal patterns: cut at the parameter
// list, then escaped.
QStringList literalWords(const QStringList &names)
{
    QStringList out;
    out.reserve(names.size());
    for (const QString &name : names) {
        // A signature such as "move(x, y)" has its bracket at index 4 and is cut to "move"; a name
        // without a bracket gives -1 and is kept whole.
        const int open = name.indexOf(QLatin1Char('('));
        const QString word = (open < 0 ? name : name.left(open)).trimmed();
        // Blank names, and names that begin with the bracket, are empty by now. An empty pattern
        // would match at every position, so they are dropped.
        if (!word.isEmpty())
            out.append(QRegularExpression::escape(word));
    }
    return out;
}

}  // namespace

ScriptEdit::ScriptEdit(QWidget *parent)
    : QCodeEdit(parent)
    , highlighter(new ScriptHighlighter(nullptr))
{
    initDesignerToolsResources();
    // This name is what scripts write to reach the project object: completion compares words with
    // it, and updateACObjects colours it.
    project.setObjectName(QStringLiteral("Project"));
    // The editor owns the highlighter, not a document, so one instance can move between documents
    // in documentChanged and is deleted with the editor.
    highlighter->setParent(this);
    if (document())
        highlighter->setDocument(document());
    registerGroups(this);

    // These lists are loaded once and kept whole; completion filters them by the typed text on
    // each request.
    builtinKeywords = ScriptCommon::acKeywords();
    builtinFunctions = ScriptCommon::acFunctions();
    builtinObjects = ScriptCommon::acObjects();
    builtinNamespaces = ScriptCommon::acNamespaces();
    mathConstants = ScriptCommon::acMathConst();
    mathFunctions = ScriptCommon::acMathFunc();
    numberConstants = ScriptCommon::acNumberConst();
    numberFunctions = ScriptCommon::acNumberFunc();

    const QString json = ScriptCommon::hrefRoot() + QStringLiteral("JSON/");
    for (const char *name : {"stringify(object)", "parse(string)"}) {
        ACEntry entry(QStringLiteral("function"), QString::fromLatin1(name), QString());
        // The link is the name without its parameters: "stringify(object)" gives the JSON root
        // followed by "stringify".
        entry.link = QUrl(json + entry.name.left(entry.name.indexOf(QLatin1Char('('))));
        jsonMembers.append(entry);
    }

    // Rules that never change; their ids are not kept.
    highlighter->addCustomRule(mathFunctions, QColor(64, 128, 128), QTextCharFormat());
    highlighter->addCustomRule(builtinNamespaces, QColor(130, 40, 180), QTextCharFormat());
    highlighter->addCustomRule(QStringList{QStringLiteral("log"), QStringLiteral("message")},
                               QColor(114, 114, 222), styleFormat(true, true));
    highlighter->addCustomRule(QStringList{QStringLiteral(".log")}, QColor(114, 114, 222), QTextCharFormat());

    // The keys are type names as they appear in a scanned variable's type; firstWord looks a
    // variable's members up by them.
    classMembers.insert(QStringLiteral("String"), ScriptCommon::aclString());
    classMembers.insert(QStringLiteral("Array"), ScriptCommon::aclArray());
    classMembers.insert(QStringLiteral("Boolean"), ScriptCommon::aclBoolean());
    classMembers.insert(QStringLiteral("Number"), ScriptCommon::aclNumber());
}

ScriptEdit::~ScriptEdit() = default;

void ScriptEdit::registerGroups(QCodeEdit *edit)
{
    // This method is static and can run without any ScriptEdit having been built, so it registers
    // the resources itself before the ":/icons/" paths are used.
    initDesignerToolsResources();
    // Each row carries its id explicitly, so the order of rows does not have to follow the enum.
    // The names are only marked for translation here, since a static table is filled once.
    static const struct
    {
        int id;
        ACClassType type;
        const char *name;
        const char *icon;
    } groups[] = {
        {KeywordsGroup, ACPlain, QT_TR_NOOP("Keywords"), ":/icons/code-keyword.png"},
        {WidgetsGroup, ACPlain, QT_TR_NOOP("Widgets"), ":/icons/code-widget.png"},
        {ClassesGroup, ACPlain, QT_TR_NOOP("Classes"), ":/icons/code-struct.png"},
        {LocalVariablesGroup, ACPlain, QT_TR_NOOP("Local variables"), ":/icons/code-local-var.png"},
        {GlobalVariablesGroup, ACPlain, QT_TR_NOOP("Global variables"), ":/icons/code-glob-var.png"},
        {ProjectVariablesGroup, ACPlain, QT_TR_NOOP("Project variables"), ":/icons/code-var.png"},
        {ConstantsGroup, ACPlain, QT_TR_NOOP("Constants"), ":/icons/code-variable.png"},
        {BlocksGroup, ACPlain, QT_TR_NOOP("Blocks"), ":/icons/code-block.png"},
        {NamespacesGroup, ACNamespace, QT_TR_NOOP("Namespaces"), ":/icons/code-union.png"},
        {PropertiesGroup, ACPlain, QT_TR_NOOP("Properties"), ":/icons/code-property.png"},
        {FunctionsGroup, ACFunction, QT_TR_NOOP("Functions"), ":/icons/code-function.png"},
        {SignalsGroup, ACFunction, QT_TR_NOOP("Signals"), ":/icons/code-signal.png"},
        {ConnectionGroup, ACPlain, QT_TR_NOOP("Connection"), ":/icons/nbconnection.png"},
        {ProjectGroup, ACPlain, QT_TR_NOOP("Project"), ":/icons/code-project.png"},
        {QtNamespaceGroup, ACPlain, QT_TR_NOOP("Qt namespace"), ":/icons/code-qt.png"},
        {PluginObjectsGroup, ACNamespace, QT_TR_NOOP("Plugin Objects"), ":/icons/plugin.png"},
    };
    // Translating here, and not in the table, picks up the language installed at the time of each
    // call.
    for (const auto &group : groups)
        edit->registerAutoCompletitionClass(group.id, group.type, tr(group.name),
                                            QIcon(QString::fromLatin1(group.icon)));
}

QString ScriptEdit::docPath(const QTextDocument *document)
{
    // A null document and one without the property both give an empty string.
    return document ? document->property("_path").toString() : QString();
}

QString ScriptEdit::docTitle(const QTextDocument *document)
{
    return document ? document->property("_title").toString() : QString();
}

void ScriptEdit::setDocPath(QTextDocument *document, const QString &path)
{
    if (!document)
        return;
    document->setProperty("_path", path);
    // baseName() stops at the first dot, so "lib/tools.min.js" gets the title "tools". Path and
    // title are set together so that they cannot drift apart.
    document->setProperty("_title", QFileInfo(path).baseName());
}

void ScriptEdit::rehighlight()
{
    highlighter->rehighlight();
}

// Swaps one colour rule for another. The id is passed by reference so that the caller's member
// names the new rule and the next call removes that one, which keeps repeated updates from piling
// up rules. Nothing is recoloured here: callers do it afterwards, so updateACObjects can swap two
// rules and pay for one pass.
void ScriptEdit::replaceRule(int &id, const QStringList &words, const QColor &colour,
                             const QTextCharFormat &format)
{
    highlighter->removeCustomRule(id);
    id = highlighter->addCustomRule(literalWords(words), colour, format);
}

void ScriptEdit::setVariables(const QStringList &names)
{
    variables = names;
    replaceRule(variablesRule, variables, QColor(140, 80, 140), styleFormat(true));
    rehighlight();
}

void ScriptEdit::setCreatableObjects(const QList<const QMetaObject *> &types)
{
    // Null entries are left out because completion calls className() on each stored type without
    // checking.
    creatableTypes.clear();
    for (const QMetaObject *type : types)
        if (type)
            creatableTypes.append(type);
}

void ScriptEdit::updateACPlugins()
{
    QStringList names;
    // A deleted plug-in leaves a null QPointer, and an object of another class fails the cast;
    // both are skipped.
    for (const QPointer<QObject> &object : qAsConst(plugins))
        if (auto *plugin = qobject_cast<TQPluginBase *>(object.data()))
            names.append(plugin->name());
    replaceRule(pluginsRule, names, QColor(180, 30, 90), styleFormat(true));
    rehighlight();
}

void ScriptEdit::setBlockObjects()
{
    // The keys of the root's children are the block names, the same map that completion reads when
    // it lists blocks.
    replaceRule(blocksRule, TQRuntime::instance()->serverData.root.children.keys(), QColor(21, 130, 117),
                QTextCharFormat());
    rehighlight();
}

void ScriptEdit::setPlugins(const QMap<QString, TQL::Object> &objects)
{
    // Only the descriptions that walk() follows are replaced; the coloured names come from the
    // plugins list through updateACPlugins.
    pluginObjects = objects;
}

void ScriptEdit::updateACObjects()
{
    TQRuntime *runtime = TQRuntime::instance();
    widgetEnums.clear();
    QStringList names;
    QSet<QString> classes;
    for (const QPointer<QObject> &widget : qAsConst(runtime->formObjects)) {
        if (!widget)
            continue;  // deleted with its form
        const QString name = widget->objectName();
        // Skipping here leaves out the widget's class as well, so its enumerations are collected
        // only if another widget of that class passes.
        if (name.startsWith(QLatin1String("qt_")))
            continue;
        names.append(name);
        const QMetaObject *meta = widget->metaObject();
        const QString className = QString::fromLatin1(meta->className());
        // Ten buttons of one class give ten names but a single enumeration entry, as the
        // enumerations belong to the class.
        if (classes.contains(className))
            continue;
        classes.insert(className);
        QList<QMetaEnum> enums;
        // Counting from 0 takes in the enumerations inherited from base classes too.
        for (int i = 0; i < meta->enumeratorCount(); ++i)
            enums.append(meta->enumerator(i));
        if (!enums.isEmpty())
            widgetEnums.insert(className, enums);
    }
    replaceRule(widgetsRule, names, QColor(100, 100, 10), QTextCharFormat());

    // Setting an invalid QVariant removes a dynamic property. Clearing comes before filling,
    // otherwise properties that have gone from the server data would still be completed. The loop
    // runs over a returned list, so removal does not disturb it.
    for (const QByteArray &name : project.dynamicPropertyNames())
        project.setProperty(name.constData(), QVariant());
    for (const PropertyStorage::Property &property : runtime->serverData.projectProperties)
        project.setProperty(property.name.toLatin1().constData(), property.value);
    replaceRule(projectRule, {project.objectName()}, QColor(0, 100, 0), styleFormat(true));
    rehighlight();
}

// Nothing to release: the highlighter stays attached until documentChanged gives it another
// document.
void ScriptEdit::documentUnset() {}

void ScriptEdit::documentChanged(QTextDocument *document)
{
    if (document)
        highlighter->setDocument(document);
}

bool ScriptEdit::linkValidate(const ACEntry &entry)
{
    // An entry without a position in a text, such as one with pos -1, leads nowhere and is not
    // offered as a link.
    return entry.pos >= 0 && document();
}

void ScriptEdit::linkClicked(const ACEntry &entry)
{
    // Ordinary entries already know their path and position. The include entry is shared by all
    // include lines, so its target has to be read from the text.
    if (entry.name != ScriptCommon::includeACName()) {
        emit gotoDoc(entry.path, entry.pos);
        return;
    }
    // textCursor() returns a copy, so selecting the line here does not change the selection the
    // user sees.
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::LineUnderCursor);
    const QString included = TQLScriptEngine::includePattern().match(cursor.selectedText()).captured(1);
    // With "/srv/app" as the current directory, "/srv/app/lib/a.js" becomes "lib/a.js". A line
    // that matches no include sends an empty path, and -1 leaves the cursor where it is.
    emit gotoDoc(included.isEmpty() ? QString() : QDir(QDir::currentPath()).relativeFilePath(included), -1);
}
