#pragma once
// The script engine host: runs a project's server-side JavaScript.
//
// It owns a QML engine (used through the QJSEngine interface), fills its
// global object with the script interface (TQL, TQLConsole, console, QTimer,
// Qt, TQServer, Project, every script plug-in under its name), turns the
// runtime's object tree into script objects with command functions, events
// and property accessors, loads the main script with its includes, runs it,
// connects handler functions to widget signals and device events, and
// reports every script error with the file and line where the faulty text
// stands.
//
// Calling order of the hosts:
//   1. construct; setLogView (designer); loadPlugins() once;
//   2. per run: assignVariables, assignForm, createBlockObjects and
//      assignConnection (in the host's order), then prepare();
//   3. set scriptDirectory, then loadFromProject (or loadFromText/File);
//   4. start(); when it returns true, started();
//   5. remove() at the end of the run (the destructor runs it too).
// assignForm, assignVariables, createBlockObjects and loadFromText create
// the JavaScript engine when there is none; assignConnection needs one.
//
// Everything runs on the thread that owns the object (the GUI thread).

#include "tqlscriptconnection.h"
#include "tqlvariablesdatabase.h"
#include <script_engine/tql_script_engine_export.h>
#include <shared/tqlscriptenginebase.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverproject.h>
#include <shared/tqpluginsloader.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVector>

class QJSEngine;
class QNBConnection;
class QPlainTextEdit;
class QQmlEngine;
class QQmlError;
class QRegularExpression;
class QWidget;

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptEngine : public QObject, public TQLScriptEngineBase
{
    Q_OBJECT

public:
    // One row of the include table: the expanded script's lines from
    // startLine up to the next row's start come from file, at the expanded
    // line minus lineShift.
    struct IncPart
    {
        int startLine = 1;
        int lineShift = 0;
        QString file;

        bool operator==(const IncPart &o) const
        {
            return startLine == o.startLine && lineShift == o.lineShift && file == o.file;
        }
    };

    explicit TQLScriptEngine(QObject *parent = nullptr);
    ~TQLScriptEngine() override;

    // Loads the plug-ins and gives each one the table of all of them.
    void loadPlugins();

    // Creates the JavaScript engine with its globals when there is none
    // (after remove() when recreate is set) and refreshes Project.
    void create(bool recreate = false);
    // Ends a run: stops the devices, interrupts the script, lets the
    // plug-ins clean up and deletes the JavaScript engine with every script
    // object.
    void remove();
    void abort();
    // Frees the script objects no one reaches any more; a timer does it
    // every 5 s, and a look at the memory the program holds does it first,
    // so that it sees what is held rather than what waits for the timer.
    void collectGarbage();

    // The device pool; published to scripts under its object name.
    void assignConnection(QNBConnection *connection);
    // The form becomes the global "ui", its named widgets globals of their
    // names, and product buttons run their command text when clicked.
    void assignForm(QWidget *form);
    // Gives the variables to the variables database (which opens the
    // project's file and numbers them), then one global accessor each.
    void assignVariables(const QList<TQL::ScriptVariable> &variables);
    // Script objects for the runtime's object tree and the objects of
    // script plug-ins.
    void createBlockObjects();

    void loadFromProject(const TQL::ServerProject &project);
    void loadFromText(const QString &text, const QString &fileName);
    void loadFromFile(const QString &path);
    void prepare();
    // Runs the loaded script; true when it raised no error.
    bool start();
    // Calls server_started() when the script defines it.
    void started();
    // A global script function; invalid when there is none.
    QVariant call(const QString &function, const QList<QVariant> &arguments) override;

    void sendCommand(int id, const QVector<QVariant> &arguments);
    void processCommand(int id, unsigned int pluginId, const QVector<QVariant> &arguments);

    QList<const QMetaObject *> creatableObjects() const { return m_creatableClasses; }
    // False, with an error report, when value is an error.
    bool checkJSValue(const QJSValue &value);
    // Maps the line of the expanded script to its file and reports it
    // (the signal error is always delivered through the event queue).
    void emitError(int line, const QString &text, const QString &stack);
    void clearLogWidget();

    // Script text (includes, rewrites, error lines).
    // A line that starts, after blanks or tabs, with include("name"), the
    // name in capture 1 (multi-line: "^" starts any line).
    static const QRegularExpression &includePattern();
    // Includes expanded per script at most.
    static constexpr int MaxIncludes = 100;
    QString processScriptIncludes(const QString &text, const QString &fileName);
    static QString prepareScript(const QString &text);
    static QString updateScript(const QString &text);
    // File and line in that file of a line of the expanded script.
    QPair<QString, int> mapLine(int line) const;
    QVector<IncPart> includeTable() const { return m_includeTable; }
    QString scriptText() const { return m_scriptText; }
    QString scriptFileName() const { return m_scriptFileName; }

    QJSEngine *jsEngine() const;
    QObject *projectObject() { return &m_projectObject; }
    // Main script, included files and the project's other scripts by name.
    const QMap<QString, QString> &scripts() const { return m_scripts; }
    // Named widgets of the assigned form.
    const QMap<QString, QObject *> &widgets() const { return m_widgets; }
    TQLScriptConnection &scriptConnection() { return m_connection; }
    TQLVariablesDatabase &variablesDatabase() { return m_variablesDatabase; }

    // The designer's log pane; console output and logToWidget texts are
    // appended to it. Not owned.
    void setLogView(QPlainTextEdit *view);
    QPlainTextEdit *logView() const;

    TQPluginsLoader pluginsLoader;
    // Where includes and project scripts are looked up; the server sets it
    // to the unpacked project before loadFromProject.
    QDir scriptDirectory;

public slots:
    void logToWidget(const QString &message);

signals:
    void error(int line, QString file, QString text, QString stack);
    // type is a TQServer::LogEntryType value.
    void log(QString text, int type);
    void logIO(QString message);
    void debug(QString text);
    void message(QString text, int type);
    void variableHistoryAdded(QString name, QPair<QDateTime, double> point);
    void variableHistoryRemoved(QString name, int count);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void eventReceived(TQL::Command *command, QVariantMap values);
    void invokeCommand(TQL::Command *command, QVariantList arguments, QVariant *result);
    void buttonClicked();
    void engineWarnings(const QList<QQmlError> &warnings);

private:
    QJSValue createScriptObject(TQL::Object &object, unsigned int pluginId);
    void createScriptObjectProperties(TQL::Object &object, const QStringList &path);
    void connectToWidgets();
    QJSValue newEventObject();
    // Evaluates generated code; a refused name gives an error value instead.
    QJSValue evaluateGenerated(const QString &code);
    // The compiled factory that makes the command functions of one argument
    // list (and kind: server data or a script plug-in): evaluated once per
    // engine and list, then called per command, which is far cheaper than
    // compiling one text per command.
    QJSValue commandFactory(const QStringList &argumentNames, bool plugin);
    // Defines the accessor pair of a property or variable on `target`
    // through one compiled function per engine.
    QJSValue defineAccessor(QJSValue target, const QString &name, qint64 id, bool variable);
    QJSValue refusedName(const QString &name);
    void debugLine(const QJSValue &error);

    QObject m_projectObject;
    QQmlEngine *m_engine = nullptr;
    QJSValue m_lastResult;
    QPointer<QPlainTextEdit> m_logView;
    TQLScriptConnection m_connection;
    TQLVariablesDatabase m_variablesDatabase;
    QList<const QMetaObject *> m_creatableClasses;
    QMap<QString, QString> m_scripts;
    QMap<QString, QObject *> m_widgets;
    QVector<IncPart> m_includeTable;
    QString m_scriptText;
    QString m_scriptFileName;
    TQL::Object *m_currentBlockObject = nullptr;
    // Stands in for the block of script plug-in entries while the server
    // data has no top-level object.
    TQL::Object m_noBlock;
    // The event object functions, made once per JavaScript engine.
    QJSValue m_eventConnect;
    QJSValue m_eventCall;
    // Command function factories by kind and argument list, and the accessor
    // factories; made on first use per JavaScript engine.
    QHash<QString, QJSValue> m_commandFactories;
    QJSValue m_propertyAccessor;
    QJSValue m_variableAccessor;
    QStringList m_projectScriptNames;  // set on the Project wrapper
    int m_gcTimer = -1;
};

Q_DECLARE_METATYPE(TQLScriptEngine::IncPart)
