#pragma once
// The object scripts see as the global TQL: the one door from script code to
// the runtime. The accessors that the engine generates for block commands,
// object properties and project variables call its "__" slots with the
// numbers of the script cache and the variables database.
//
// The slots are declared in a fixed order (their meta-object indices are
// part of the script interface); new slots go after the existing ones.

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

class TQLScriptEngine;

class TQLScriptProxy : public QObject
{
    Q_OBJECT

public:
    explicit TQLScriptProxy(TQLScriptEngine *engine, QObject *parent = nullptr);

public slots:
    void __sendCommand(int id, QVariantList args);
    void __processCommand(int id, uint pid, QVariantList args);
    // Project variables by the numbers of the variables database: unknown
    // ids read 0 and are not stored.
    QVariant __varGet(int id);
    // Stores the value (as a number); warns in the log while the variables
    // database or a history store is not running.
    QVariant __varSet(int id, QVariant v);
    // Undefined for an unknown object or property.
    QVariant __propGet(int oid, QString prop);
    // Stores the value; a one-argument command bound to the property is sent
    // with it. Undefined (and nothing changed) for an unknown object.
    QVariant __propSet(int oid, QString prop, QVariant v);
    // Type is a TQServer::LogEntryType value.
    void log(QString s, int type = 0);

private:
    TQLScriptEngine *m_engine;
};
