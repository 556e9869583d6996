/*
 * Reads the stopwatch as whole milliseconds: lround makes 2.5 ms a 3, and reset() counts from
 * zero.
 */
#include "tqlscripttimemeasurer.h"

#include <cmath>

TQLScriptTimeMeasurer::TQLScriptTimeMeasurer(TQLScriptEngine *engine, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
{}

int TQLScriptTimeMeasurer::elapsed() const
{
    return int(std::lround(m_measurer.elapsedMs()));
}

void TQLScriptTimeMeasurer::reset()
{
    m_measurer.restart();
}
