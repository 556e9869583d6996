#pragma once
// A polling query for request-and-answer exchanges with devices. A cycle asks
// the query functions in turn: the current one is called every tryTimeout ms
// until the script calls accept() (then the next function is asked) or
// maxTries calls are spent. start() repeats cycles every queryTimeout ms.
//
// The query starts missed. A cycle in which every function was accepted
// makes it accepted (signal accepted); maxMissQueries spent cycles in a row
// make it missed again (signal missed). Each signal is emitted only on a
// change, before the new state is stored.

#include <QJSValue>
#include <QObject>
#include <QVector>
#include <script_engine/tql_script_engine_export.h>

class TQLScriptEngine;

class TQL_SCRIPT_ENGINE_EXPORT TQLScriptQuery : public QObject
{
    Q_OBJECT

public:
    explicit TQLScriptQuery(TQLScriptEngine *engine, QObject *parent = nullptr);

signals:
    void accepted();
    void missed();

public slots:
    void start();
    void startOnce();
    // Back to idle and missed, without a signal.
    void stop();
    void accept();
    void setQueryFunction(QJSValue func);
    void addQueryFunction(QJSValue func);
    void setQueryTimeout(int msec) { m_queryTimeout = msec; }
    void setTryTimeout(int msec) { m_tryTimeout = msec; }
    void setMaxTries(int max) { m_maxTries = max; }
    void setMaxMissQueries(int max) { m_maxMissQueries = max; }
    int queryTimeout() const { return m_queryTimeout; }
    int tryTimeout() const { return m_tryTimeout; }
    int maxTries() const { return m_maxTries; }
    int maxMissQueries() const { return m_maxMissQueries; }
    bool isStarted() const { return m_queryTimerId >= 0; }
    bool isAccepted() const { return !m_missed; }
    bool isMissed() const { return m_missed; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startQuery();
    void query();
    void tryTick();
    void setMissed(bool value);
    void killTryTimer();

    TQLScriptEngine *m_engine;
    QVector<QJSValue> m_functions;
    int m_maxTries = 5;
    int m_tries = 0;
    int m_tryTimeout = 500;
    int m_queryTimeout = 5000;
    int m_maxMissQueries = 2;
    int m_missedCycles = 0;
    int m_functionIndex = 0;
    int m_queryTimerId = -1;
    int m_tryTimerId = -1;
    bool m_missed = true;
    bool m_cycleAccepted = false;
};
