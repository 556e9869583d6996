/*
 * Runs ask-and-answer cycles on two coarse timers. The query timer begins a cycle, and the try
 * timer repeats the current function until the script's accept() moves on to the next one or the
 * tries run out. Timer events and script calls meet in shared counters, which startQuery() resets
 * for one cycle and stop() resets altogether.
 */
#include "tqlscriptquery.h"

#include "tqlscriptengine.h"

#include <QTimerEvent>

#include <algorithm>

TQLScriptQuery::TQLScriptQuery(TQLScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{}

void TQLScriptQuery::start()
{
    startOnce();
    m_queryTimerId = startTimer(std::max(0, m_queryTimeout), Qt::CoarseTimer);
}

void TQLScriptQuery::startOnce()
{
    // Also puts the state back to missed and ends a running query timer, so a second start() does
    // not leave two of them ticking.
    stop();
    startQuery();
}

void TQLScriptQuery::stop()
{
    if (m_queryTimerId >= 0)
        killTimer(m_queryTimerId);
    m_queryTimerId = -1;
    killTryTimer();
    m_tries = 0;
    m_missedCycles = 0;
    m_functionIndex = 0;
    m_missed = true;
    m_cycleAccepted = false;
}

void TQLScriptQuery::accept()
{
    m_missedCycles = 0;
    ++m_functionIndex;
    if (m_functionIndex < m_functions.size()) {
        // The next try tick asks the next function.
        m_tries = 0;
        return;
    }
    killTryTimer();
    m_cycleAccepted = true;
    setMissed(false);
    m_functionIndex = 0;
}

void TQLScriptQuery::setQueryFunction(QJSValue func)
{
    m_functions = {func};
}

void TQLScriptQuery::addQueryFunction(QJSValue func)
{
    m_functions.append(func);
}

void TQLScriptQuery::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_queryTimerId)
        startQuery();
    else if (event->timerId() == m_tryTimerId)
        tryTick();
}

void TQLScriptQuery::startQuery()
{
    killTryTimer();
    m_cycleAccepted = false;
    m_functionIndex = 0;
    m_tries = 0;
    // The timer runs before the function is asked, so a function that
    // accepts or stops at once is not asked again.
    m_tryTimerId = startTimer(std::max(0, m_tryTimeout), Qt::CoarseTimer);
    query();
}

void TQLScriptQuery::query()
{
    if (m_functionIndex >= m_functions.size())
        return;
    QJSValue function = m_functions.at(m_functionIndex);
    if (!function.isCallable())
        return;
    // The script may call accept() or stop() from inside this call, so no counter is touched after
    // it.
    const QJSValue result = function.call();
    if (m_engine)
        m_engine->checkJSValue(result);
}

void TQLScriptQuery::tryTick()
{
    ++m_tries;
    // With maxTries 5, startQuery() makes the first call and ticks 1 to 4 repeat it; tick 5 ends
    // the cycle, which leaves the last call a full tryTimeout to be answered.
    if (m_tries < m_maxTries) {
        query();
        return;
    }
    killTryTimer();
    if (m_cycleAccepted)
        return;
    ++m_missedCycles;
    if (m_missedCycles >= m_maxMissQueries)
        setMissed(true);
}

void TQLScriptQuery::setMissed(bool value)
{
    if (value == m_missed)
        return;
    // Handlers still read the old state.
    if (value)
        emit missed();
    else
        emit accepted();
    m_missed = value;
}

void TQLScriptQuery::killTryTimer()
{
    if (m_tryTimerId >= 0)
        killTimer(m_tryTimerId);
    m_tryTimerId = -1;
}
