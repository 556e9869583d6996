#pragma once
// Stopwatch on the monotonic clock. It starts when constructed. Not locked:
// an owner that shares one between threads guards it.

#include "nbsystemtime.h"
#include <neb/neb_export.h>

class NEB_EXPORT NBTimeMeasurer
{
public:
    NBTimeMeasurer() { restart(); }

    void restart() { m_start = NBSystemTime::current(true); }
    // Measure from a given point of the monotonic clock.
    void restart(const NBSystemTime &start) { m_start = start; }
    NBSystemTime startTime() const { return m_start; }

    // Time since the start, in seconds and in milliseconds.
    double elapsed() const { return m_start.secondsTo(NBSystemTime::current(true)); }
    double elapsedMs() const { return elapsed() * 1000.0; }

private:
    NBSystemTime m_start;
};
