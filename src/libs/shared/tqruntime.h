#pragma once
// The process-wide runtime: the loaded server data and project, the device
// connection, the project variables, the objects of the loaded panel form and
// the script cache over the object tree. Everything here is used from the
// main thread; only instance() may be called from anywhere.

#include "scriptcache.h"
#include "tqlscriptenginebase.h"
#include "tqlscriptvariable.h"
#include "tqlserverdata.h"
#include "tqlserverproject.h"
#include <kel/propertystorage.h>
#include <kel/qnbconnection.h>
#include <shared/tql_shared_export.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>

class QJSEngine;

class TQL_SHARED_EXPORT TQRuntime : public QObject
{
    Q_OBJECT

public:
    // Created on first use (also during static initialisation, when built-in
    // plug-ins register) and destroyed at program exit.
    static TQRuntime *instance();

    QJSEngine *jsEngine = nullptr;                // set by the script engine host while it runs
    TQLScriptEngineBase *scriptEngine = nullptr;  // null when no script runs
    ScriptCache cache;
    TQL::ServerData serverData;
    TQL::ServerProject project;
    QString schemeFile;    // given to the project designer with -tql
    QString databaseFile;  // and -tql_db
    QNBConnection connection;
    QList<TQL::ScriptVariable> variables;
    // Widgets of the loaded panel form. Guarded: a form can be deleted (a
    // closed window) before the list is emptied, and its widgets then read
    // as null.
    QList<QPointer<QObject>> formObjects;
    // Plug-in properties as the running program uses them, by plug-in id.
    QMap<unsigned int, PropertyStorage> pluginProperties;
    QByteArray formJson;  // layout of the loaded form, for scripts
    double uiScale = 1.0;
    bool testMode = false;  // a project designer's local test run

    // Takes all four fields and the plug-in properties. Does not renumber:
    // the cache must be rebuilt by the caller before it is used again.
    void setServerData(const TQL::ServerData &data);
    // Loads the server data ("dat") and the variables ("var") named by the
    // hand-off file "_ui_config_" in the working directory, then rebuilds the
    // cache. Missing keys or files leave empty values; nothing is reported.
    // TQL_UI_CONFIG may name the hand-off instead, in a folder only this
    // user can enter. The hand-off is read only when it is a plain file of
    // this user (no link) and small; its relative names are taken from its
    // own folder.
    void openFromCmdFile();
    // Replaces the form widgets (a form loader's createdWidgets).
    void setFormObjects(const QList<QObject *> &objects);

signals:
    // Emitted by TQL::Command::invoke; the script engine host answers it by
    // sending the command and storing its answer in *result.
    void invokeCommand(TQL::Command *command, QVariantList arguments, QVariant *result);

private:
    TQRuntime();
};
