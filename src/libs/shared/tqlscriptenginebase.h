#pragma once
// The one call that plug-ins make into a running script: a named script
// function with arguments. The script engine host implements it; the runtime
// holds it while a script runs.

#include <QList>
#include <QString>
#include <QVariant>
#include <shared/tql_shared_export.h>

class TQL_SHARED_EXPORT TQLScriptEngineBase
{
public:
    virtual QVariant call(const QString &function, const QList<QVariant> &arguments) = 0;

protected:
    // Never deleted through this interface: the engine host owns itself.
    ~TQLScriptEngineBase() = default;
};
