/*
 * Hosts one JavaScript engine at a time and carries a script from text to running code. create()
 * fills the global object, the load functions produce the expanded script text, start() evaluates
 * it and only then connects widgets and devices, and remove() takes it all down. m_engine is the
 * state the methods share: while it is null, some create it and others do nothing. Errors meet in
 * checkJSValue() and emitError(), which translate the line to its source file and report through
 * the event queue.
 */
#include "tqlscriptengine.h"

#include "tqldebughandler.h"
#include "tqlscriptconsole.h"
#include "tqlscriptproxy.h"
#include "tqlscriptquery.h"
#include "tqlscriptsingletimer.h"
#include "tqlscripttimemeasurer.h"
#include "tqlscripttimer.h"
#include <shared/tqbase.h>
#include <shared/tqruntime.h>
#include <shared/tqserver.h>
#include <shared/tqtaskmark.h>

#include <QDebug>
#include <QFile>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QQmlEngine>
#include <QQmlError>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <QtQml>

namespace {

// The lambda initialises a function-local static, so registration happens once per process,
// however many engines create() makes.
void registerScriptTypes()
{
    // Functions of TQL return these; the QML type system must know them.
    static const bool registered = [] {
        qmlRegisterAnonymousType<QTimer>("TQL", 0);
        qmlRegisterAnonymousType<TQLScriptSingleTimer>("TQL", 0);
        qmlRegisterAnonymousType<TQLScriptQuery>("TQL", 0);
        qmlRegisterAnonymousType<TQLScriptTimeMeasurer>("TQL", 0);
        return true;
    }();
    Q_UNUSED(registered)
}

// The file an error value was raised in, as the script engine names it
// ("file:main.qs", "file:///dir/main.qs"); empty when it has none.
QString errorFile(const QJSValue &value)
{
    const QJSValue file = value.property(QStringLiteral("fileName"));
    if (!file.isString())
        return QString();
    const QString text = file.toString();
    if (text.startsWith(QLatin1String("file:")))
        return QUrl(text).toLocalFile();
    return text;
}

}  // namespace

TQLScriptEngine::TQLScriptEngine(QObject *parent)
    : QObject(parent)
    , m_connection(this)
    , m_variablesDatabase(this)
{
    // A child, so that helpers holding only the engine find it by name.
    m_projectObject.setParent(this);
    // The name is also the global name create() publishes the wrapper under. Being a member, the
    // object is destroyed before the QObject base deletes children, and by then it has left the
    // child list.
    m_projectObject.setObjectName(QStringLiteral("Project"));

    connect(&m_connection, &TQLScriptConnection::received, this, &TQLScriptEngine::eventReceived);
    connect(&m_connection, &TQLScriptConnection::logIOEvent, this, &TQLScriptEngine::logIO);
    connect(&m_variablesDatabase, &TQLVariablesDatabase::variableHistoryAdded, this,
            &TQLScriptEngine::variableHistoryAdded);
    // Stores that cannot be used go to the log as errors.
    connect(&m_variablesDatabase, &TQLVariablesDatabase::problem, this,
            [this](const QString &text) { emit log(text, TQServer::LogError); });
    // This sender and the runtime below are reached through instance(), so every engine object
    // alive receives their signals.
    connect(TQLDebugHandler::instance(), &TQLDebugHandler::printed, this, &TQLScriptEngine::logToWidget);
    connect(TQRuntime::instance(), &TQRuntime::invokeCommand, this, &TQLScriptEngine::invokeCommand);

    m_creatableClasses = {&QTimer::staticMetaObject, &TQLScriptSingleTimer::staticMetaObject,
                          &TQLScriptQuery::staticMetaObject, &TQLScriptTimeMeasurer::staticMetaObject};

    // The timer belongs to this object, not to a run, so it also ticks while there is no
    // JavaScript engine.
    m_gcTimer = startTimer(5000, Qt::CoarseTimer);
}

TQLScriptEngine::~TQLScriptEngine()
{
    // Runs here, while the members it stops still exist. The runtime's pointer is cleared below
    // only if it still names this object, since another engine may have put itself there.
    remove();
    TQRuntime *runtime = TQRuntime::instance();
    if (runtime->scriptEngine == this)
        runtime->scriptEngine = nullptr;
}

void TQLScriptEngine::loadPlugins()
{
    // Two passes are needed: the table must hold every plug-in before it is copied to the first
    // one. Entries without an instance are skipped, and of two plug-ins with the same id the later
    // one stays in the table.
    pluginsLoader.loadPlugins();
    QMap<quint32, TQPluginBase *> table;
    const auto plugins = pluginsLoader.loadedPlugins();
    for (const auto &info : plugins)
        if (info.plugin)
            table.insert(info.plugin->id(), info.plugin);
    for (const auto &info : plugins)
        if (info.plugin)
            info.plugin->siblingPlugins = table;
}

void TQLScriptEngine::create(bool recreate)
{
    if (recreate)
        remove();

    TQRuntime *runtime = TQRuntime::instance();
    // The globals are built once per JavaScript engine; a repeated create(false) skips this block
    // and only refreshes Project below.
    if (!m_engine) {
        m_engine = new QQmlEngine;
        connect(m_engine, &QQmlEngine::warnings, this, &TQLScriptEngine::engineWarnings);
        runtime->jsEngine = m_engine;
        runtime->scriptEngine = this;

        // Both belong to the JavaScript engine and die with it.
        QJSValue proxy = m_engine->newQObject(new TQLScriptProxy(this));
        QJSValue console = m_engine->newQObject(new TQLScriptConsole(this));

        QJSValue global = m_engine->globalObject();
        // Scripts that write new QTimer() get a TQLScriptTimer, not Qt's own class.
        global.setProperty(QStringLiteral("QTimer"),
                           m_engine->newQMetaObject(&TQLScriptTimer::staticMetaObject));
        global.setProperty(QStringLiteral("Qt"), m_engine->newQMetaObject(qt_getQtMetaObject()));
        global.setProperty(QStringLiteral("TQServer"), m_engine->newQMetaObject(&TQServer::staticMetaObject));
        registerScriptTypes();
        global.setProperty(QStringLiteral("TQL"), proxy);
        global.setProperty(QStringLiteral("TQLConsole"), console);

        QJSValue builtinConsole = global.property(QStringLiteral("console"));
        // Only clear is replaced; the other functions of the built-in console stay as they are.
        builtinConsole.setProperty(QStringLiteral("clear"), console.property(QStringLiteral("clear")));
        global.setProperty(QStringLiteral("console"), builtinConsole);

        // The same functions as in TQL, so a script may write sleep(...) as well as
        // TQL.sleep(...).
        for (const char *name : {"usleep", "msleep", "sleep", "message", "log", "lastDate"}) {
            const QString key = QString::fromLatin1(name);
            global.setProperty(key, proxy.property(key));
        }

        // Uses this.targets, so it must be called as a method of an object that has a targets
        // array. Adding the same function twice makes it run twice.
        m_eventConnect = m_engine->evaluate(QStringLiteral("(function(f) {this.targets.push(f);})"));
        // Handlers run in the order they were added: with targets [f, g], a call with (o, 1, 2)
        // runs f(1, 2), then g(1, 2). Their return values are dropped, and one that throws ends
        // the loop, so those after it do not run.
        m_eventCall = m_engine->evaluate(QStringLiteral(
            "(function(o, ...args) {for (var i in o.targets) o.targets[i].apply(null, args);})"));

        const auto scriptPlugins = pluginsLoader.getPlugins(TQPluginBase::Script);
        for (const auto &info : scriptPlugins) {
            TQPluginBase *plugin = info.plugin;
            // Plug-ins belong to the loader, never to the JavaScript engine.
            QQmlEngine::setObjectOwnership(plugin, QQmlEngine::CppOwnership);
            QJSValue wrapper = m_engine->newQObject(plugin);
            const QMetaObject *meta = plugin->metaObject();
            // Starting at enumeratorOffset() takes the plug-in class's own enums and leaves out
            // inherited ones. Each key becomes a plain number on the wrapper: keys A = 0 and B = 4
            // are read as name.A and name.B.
            for (int e = meta->enumeratorOffset(); e < meta->enumeratorCount(); ++e) {
                const QMetaEnum enumerator = meta->enumerator(e);
                for (int k = 0; k < enumerator.keyCount(); ++k)
                    wrapper.setProperty(QString::fromLatin1(enumerator.key(k)), enumerator.value(k));
            }
            global.setProperty(plugin->name(), wrapper);
        }
    }

    // Setting an invalid QVariant removes a dynamic property. The loop walks a returned list of
    // names, so removing properties does not disturb it.
    for (const QByteArray &name : m_projectObject.dynamicPropertyNames())
        m_projectObject.setProperty(name.constData(), QVariant());
    QQmlEngine::setObjectOwnership(&m_projectObject, QQmlEngine::CppOwnership);
    // The script engine keeps one wrapper per object: what the project no
    // longer has must go from it too.
    QJSValue project = m_engine->newQObject(&m_projectObject);
    for (const QString &name : qAsConst(m_projectScriptNames))
        project.deleteProperty(name);
    m_projectScriptNames.clear();
    const PropertyStorage &properties = runtime->serverData.projectProperties;
    for (const auto &property : properties) {
        // Each value is stored twice: as a dynamic property for C++ readers of projectObject(),
        // and on the wrapper for scripts. The name is remembered so that the next create() can
        // delete it from the wrapper.
        m_projectObject.setProperty(property.name.toLatin1().constData(), property.value);
        project.setProperty(property.name, m_engine->toScriptValue(property.value));
        m_projectScriptNames.append(property.name);
    }
    const auto plugins = pluginsLoader.loadedPlugins();
    // Plug-ins already sharing this storage are skipped, so repeated calls assign only where
    // something differs.
    for (const auto &info : plugins)
        if (info.plugin && !info.plugin->projectPropertyStorage.isSharedWith(properties))
            info.plugin->projectPropertyStorage = properties;
    m_engine->globalObject().setProperty(m_projectObject.objectName(), project);
}

void TQLScriptEngine::remove()
{
    // The order matters: device traffic and the running script end first, the plug-ins clean up
    // while the JavaScript engine still exists, and the engine is deleted last.
    m_connection.stop();
    abort();
    const auto plugins = pluginsLoader.loadedPlugins();
    for (const auto &info : plugins)
        if (info.plugin)
            info.plugin->destroy();
    m_variablesDatabase.stop();
    TQRuntime *runtime = TQRuntime::instance();
    runtime->cache.clear();
    runtime->jsEngine = nullptr;
    // A repeated call, or one before create(), ends here after stopping the parts that exist
    // without an engine.
    if (!m_engine)
        return;
    // Stored QJSValues refer to the engine and must be released before it is deleted; a new member
    // of that type needs its reset here too.
    m_eventConnect = QJSValue();
    m_eventCall = QJSValue();
    m_commandFactories.clear();
    m_propertyAccessor = QJSValue();
    m_variableAccessor = QJSValue();
    m_projectScriptNames.clear();
    m_lastResult = QJSValue();
    delete m_engine;
    m_engine = nullptr;
}

void TQLScriptEngine::abort()
{
    // Running script code ends with an error, and the flag stays set on this engine afterwards.
    // remove() relies on deleting the engine rather than clearing it.
    if (m_engine)
        m_engine->setInterrupted(true);
}

void TQLScriptEngine::assignConnection(QNBConnection *connection)
{
    m_connection.assignConnection(connection);
    if (!connection || !m_engine || connection->objectName().isEmpty())
        return;
    // newQObject() would otherwise hand a pool without a parent to the garbage collector, which
    // could delete it.
    QQmlEngine::setObjectOwnership(connection, QQmlEngine::CppOwnership);
    m_engine->globalObject().setProperty(connection->objectName(), m_engine->newQObject(connection));
}

void TQLScriptEngine::loadFromText(const QString &text, const QString &fileName)
{
    if (!m_engine)
        create(false);
    m_scripts.clear();
    // Kept as a property of the engine; loadFromProject() reads it back to look up the remaining
    // scripts.
    m_engine->setProperty("_dir", scriptDirectory.absolutePath());
    m_scripts.insert(fileName, text);
    m_scriptFileName = fileName;
    // Includes are expanded first, so their text goes through the rewrite too. m_scripts keeps the
    // main script as it was written.
    m_scriptText = prepareScript(processScriptIncludes(text, fileName));
}

void TQLScriptEngine::loadFromFile(const QString &path)
{
    // Cleared before opening, so a file that cannot be read leaves an empty script, not the
    // previous one.
    m_scriptFileName.clear();
    m_scriptText.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray data = file.readAll();
    // The text ends at the first zero byte: "ab\0cd" loads as "ab".
    const int zero = data.indexOf('\0');
    if (zero >= 0)
        data.truncate(zero);
    loadFromText(QString::fromUtf8(data), path);
}

void TQLScriptEngine::loadFromProject(const TQL::ServerProject &project)
{
    // Must come first: it creates the engine read on the next line and empties m_scripts, which
    // the loop then adds to.
    loadFromText(project.mainScriptText(scriptDirectory), project.mainScript);
    const QString directory = m_engine->property("_dir").toString();
    for (const QString &name : project.scriptFiles) {
        // The main script and names already stored are not read again. What is added here is only
        // kept for scripts(), not evaluated, so a file that does not open is logged and skipped.
        if (m_scripts.contains(name))
            continue;
        QFile file(findFile(name, QStringLiteral("qs"), directory));
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug() << "[TQLScriptEngine::loadFromProject] Can`t open" << name;
            continue;
        }
        m_scripts.insert(name, QString::fromUtf8(file.readAll()));
    }
}

void TQLScriptEngine::prepare()
{
    m_connection.prepareConnection();
}

bool TQLScriptEngine::start()
{
    if (!m_engine)
        create(false);
    // Plug-ins are initialised before the evaluation because the script's top-level code may
    // already use them.
    const auto plugins = pluginsLoader.loadedPlugins();
    for (const auto &info : plugins)
        if (info.plugin)
            info.plugin->init();
    m_lastResult = m_engine->evaluate(m_scriptText, m_scriptFileName, 1);
    const bool ok = checkJSValue(m_lastResult);
    // Handler functions exist only once the script has run, so widgets and devices are connected
    // after it. After an error neither happens, while the plug-ins stay initialised until
    // remove().
    if (ok) {
        connectToWidgets();
        m_connection.start();
    }
    return ok;
}

void TQLScriptEngine::started()
{
    if (!m_engine)
        return;
    QJSValue function = m_engine->globalObject().property(QStringLiteral("server_started"));
    const TQTaskMark mark("the script's server_started()");
    if (function.isCallable())
        checkJSValue(function.call());
}

QVariant TQLScriptEngine::call(const QString &function, const QList<QVariant> &arguments)
{
    if (!m_engine)
        return QVariant();
    QJSValue callee = m_engine->globalObject().property(function);
    if (!callee.isCallable())
        return QVariant();
    const TQTaskMark mark("a script function called by the server");
    QJSValueList values;
    values.reserve(arguments.size());
    for (const QVariant &argument : arguments)
        values.append(m_engine->toScriptValue(argument));
    const QJSValue result = callee.call(values);
    // An error is reported here, and the returned variant is then the converted error value.
    checkJSValue(result);
    return result.toVariant();
}

void TQLScriptEngine::sendCommand(int id, const QVector<QVariant> &arguments)
{
    m_connection.sendCommand(id, arguments);
}

bool TQLScriptEngine::checkJSValue(const QJSValue &value)
{
    if (!value.isError())
        return true;
    const int line = value.property(QStringLiteral("lineNumber")).toInt();
    const QString text = value.toString();
    const QString stack = value.property(QStringLiteral("stack")).toString();
    // Text evaluated on its own (a button's command) names its own file;
    // only lines of the loaded script go through the include table.
    const QString file = errorFile(value);
    if (!file.isEmpty() && file != m_scriptFileName) {
        // Queued, so receivers run after the failing script call has returned. The lambda holds
        // copies, and the event is dropped if this object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, line, file, text, stack] { emit error(line, file, text, stack); },
            Qt::QueuedConnection);
        return false;
    }
    emitError(line, text, stack);
    return false;
}

void TQLScriptEngine::emitError(int line, const QString &text, const QString &stack)
{
    const QPair<QString, int> at = mapLine(line);
    QMetaObject::invokeMethod(
        this, [this, at, text, stack] { emit error(at.second, at.first, text, stack); },
        Qt::QueuedConnection);
}

void TQLScriptEngine::engineWarnings(const QList<QQmlError> &warnings)
{
    if (warnings.isEmpty())
        return;
    // Only the first warning of a batch is reported, without a stack.
    emitError(warnings.first().line(), warnings.first().toString(), QString());
}

void TQLScriptEngine::logToWidget(const QString &message)
{
    emit debug(message);
    if (m_logView)
        m_logView->appendPlainText(message);
}

void TQLScriptEngine::clearLogWidget()
{
    if (m_logView)
        m_logView->clear();
}

QJSEngine *TQLScriptEngine::jsEngine() const
{
    return m_engine;
}

void TQLScriptEngine::setLogView(QPlainTextEdit *view)
{
    // Held in a QPointer, which becomes null when the view is deleted, so the log functions then
    // skip it.
    m_logView = view;
}

QPlainTextEdit *TQLScriptEngine::logView() const
{
    return m_logView;
}

void TQLScriptEngine::collectGarbage()
{
    const TQTaskMark mark("the script's garbage collection");
    if (m_engine)
        m_engine->collectGarbage();
}

void TQLScriptEngine::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_gcTimer) {
        collectGarbage();
        return;
    }
    QObject::timerEvent(event);
}
