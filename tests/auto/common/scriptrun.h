#pragma once
// One run of the real script engine in the test's process, as the server
// runs one: the server data into the runtime, the plug-ins (the built-ins
// the test registered among them), the block objects, the device pool, the
// script, start. Script state is read back by evaluating expressions.

#include <script_engine/tqlscriptengine.h>
#include <shared/tqruntime.h>

#include <QJSEngine>
#include <QJSValue>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QString>

#include <memory>

class ScriptRun
{
public:
    ScriptRun() = default;
    ~ScriptRun() { stop(); }

    // False (with the script's first error in *error) when it does not run.
    bool start(const TQL::ServerData &data, const QString &script, QString *error)
    {
        TQRuntime *runtime = TQRuntime::instance();
        runtime->setServerData(data);
        m_engine = std::make_unique<TQLScriptEngine>();
        m_errors = std::make_unique<QSignalSpy>(m_engine.get(), &TQLScriptEngine::error);
        m_engine->loadPlugins();
        m_engine->createBlockObjects();
        m_engine->assignConnection(&runtime->connection);
        m_engine->prepare();
        m_engine->loadFromText(script, QStringLiteral("main.qs"));
        const bool ok = m_engine->start();
        if (ok)
            m_engine->started();
        if (!ok && error)
            *error = firstError();
        return ok;
    }
    void stop()
    {
        m_errors.reset();
        m_engine.reset();
        TQRuntime::instance()->serverData = TQL::ServerData();
    }

    TQLScriptEngine *engine() const { return m_engine.get(); }
    template <class T>
    T *plugin(const QString &name) const
    {
        return qobject_cast<T *>(m_engine->pluginsLoader.getPlugin(name, TQPluginBase::Script).plugin);
    }

    // The value of a script expression, through JSON ("undefined" for none).
    QString json(const QString &expression) const
    {
        const QJSValue v =
            m_engine->jsEngine()->evaluate(QStringLiteral("JSON.stringify(%1)").arg(expression));
        return v.isUndefined() ? QStringLiteral("undefined") : v.toString();
    }
    QJSValue eval(const QString &expression) const { return m_engine->jsEngine()->evaluate(expression); }

    QString firstError() const
    {
        if (!m_errors || m_errors->isEmpty())
            return QString();
        const QList<QVariant> e = m_errors->first();
        return QStringLiteral("%1:%2: %3")
            .arg(e.value(1).toString())
            .arg(e.value(0).toInt())
            .arg(e.value(2).toString());
    }
    int errorCount() const { return m_errors ? m_errors->count() : 0; }

private:
    std::unique_ptr<TQLScriptEngine> m_engine;
    std::unique_ptr<QSignalSpy> m_errors;
};
