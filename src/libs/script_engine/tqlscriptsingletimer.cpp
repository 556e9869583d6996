/*
 * Fires one script function from a coarse Qt timer, where m_timerId is -1 while nothing is pending
 * and m_started remembers when the delay began.
 */
#include "tqlscriptsingletimer.h"

#include "tqlscriptengine.h"
#include <shared/tqtaskmark.h>

#include <QTimerEvent>

#include <algorithm>

TQLScriptSingleTimer::TQLScriptSingleTimer(TQLScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{}

void TQLScriptSingleTimer::start()
{
    stop();
    m_timerId = startTimer(std::max(0, m_delay), Qt::CoarseTimer);
    m_started.start();
}

void TQLScriptSingleTimer::stop()
{
    if (m_timerId >= 0)
        killTimer(m_timerId);
    m_timerId = -1;
}

void TQLScriptSingleTimer::setDelay(int msec)
{
    m_delay = msec;
    if (m_timerId < 0)
        return;
    killTimer(m_timerId);
    // Changed to 1000 ms when 300 have passed, 700 remain; changed to 200, the result is 0 and it
    // fires on the next event loop pass.
    const qint64 remaining = std::max<qint64>(0, qint64(msec) - m_started.elapsed());
    m_timerId = startTimer(int(remaining), Qt::CoarseTimer);
}

void TQLScriptSingleTimer::setFunction(QJSValue func)
{
    m_function = func;
}

void TQLScriptSingleTimer::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId)
        return;
    // Stopped before the call, so the function can start() the timer again.
    stop();
    if (!m_function.isCallable())
        return;
    const TQTaskMark mark("a script's single-shot timer");
    const QJSValue result = m_function.call();
    if (m_engine)
        m_engine->checkJSValue(result);
}
