#pragma once
// The global TQLConsole of scripts. Its clear() also serves as clear() of the
// built-in console and empties the engine's log view; the other functions
// exist so that scripts written for it run, and do nothing.

#include <QObject>
#include <QString>
#include <QVariant>
#include <script_engine/tql_script_engine_export.h>

class TQLScriptEngine;

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptConsole : public QObject
{
    Q_OBJECT

public:
    explicit TQLScriptConsole(TQLScriptEngine *engine, QObject *parent = nullptr);

    // The parameters are named: the script editor offers these slots with
    // their parameter names ("assert(condition, msg)").
public slots:
    void log(QString msg) { Q_UNUSED(msg) }
    void warn(QString msg) { Q_UNUSED(msg) }
    void _def_assert(QVariant condition, QString msg)
    {
        Q_UNUSED(condition)
        Q_UNUSED(msg)
    }
    void time(QString msg) { Q_UNUSED(msg) }
    void count(QString msg) { Q_UNUSED(msg) }
    void exception(QString msg) { Q_UNUSED(msg) }
    void clear();

private:
    TQLScriptEngine *m_engine;
};
