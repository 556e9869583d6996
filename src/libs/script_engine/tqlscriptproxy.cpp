#include "tqlscriptproxy.h"

#include "tqlscriptengine.h"
#include "tqruntime.h"

TQLScriptProxy::TQLScriptProxy(TQLScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{
}

void TQLScriptProxy::__sendCommand(int id, QVariantList args)
{
    m_engine->sendCommand(id, args.toVector());
}

void TQLScriptProxy::__processCommand(int id, uint pid, QVariantList args)
{
    m_engine->processCommand(id, pid, args.toVector());
}

QVariant TQLScriptProxy::__varGet(int id)
{
    return QVariant(m_engine->variablesDatabase().variableValue(id));
}

QVariant TQLScriptProxy::__varSet(int id, QVariant v)
{
    TQLVariablesDatabase &database = m_engine->variablesDatabase();
    database.setVariableValue(id, v.toDouble());
    if (!database.isRunning())
        emit m_engine->log(QStringLiteral("VarDB not running!"), 2);
    if (!database.isHistoryDBRunning())
        emit m_engine->log(QStringLiteral("HistoryDB not running!"), 2);
    return v;
}

QVariant TQLScriptProxy::__propGet(int oid, QString prop)
{
    const TQL::Object *object = TQRuntime::instance()->cache.objectsById.value(quint32(oid));
    if (!object)
        return QVariant();
    return object->properties.value(prop);
}

QVariant TQLScriptProxy::__propSet(int oid, QString prop, QVariant v)
{
    TQL::Object *object = TQRuntime::instance()->cache.objectsById.value(quint32(oid));
    if (!object)
        return QVariant();
    object->properties.insert(prop, v);
    if (const TQL::Command *bound = object->boundCommands.value(prop))
        __sendCommand(int(bound->id), QVariantList{v});
    return v;
}

void TQLScriptProxy::log(QString s, int type)
{
    emit m_engine->log(s, type);
}
