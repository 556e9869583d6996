#pragma once
// A single-shot timer that calls one script function: each start() fires the
// function at most once, delay() ms later (1000 by default).

#include <QElapsedTimer>
#include <QJSValue>
#include <QObject>
#include <script_engine/tql_script_engine_export.h>

class TQLScriptEngine;

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptSingleTimer : public QObject
{
    Q_OBJECT

public:
    explicit TQLScriptSingleTimer(TQLScriptEngine *engine, QObject *parent = nullptr);

public slots:
    void start();
    void stop();
    // While running, the timer keeps firing msec after the last start(): the
    // time already passed is taken off the new delay.
    void setDelay(int msec);
    void setFunction(QJSValue func);
    int delay() const { return m_delay; }
    bool isStarted() const { return m_timerId >= 0; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    TQLScriptEngine *m_engine;
    QJSValue m_function;
    QElapsedTimer m_started;
    int m_timerId = -1;
    int m_delay = 1000;
};
