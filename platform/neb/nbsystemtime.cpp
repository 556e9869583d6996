/*
 * Reads the system clocks and computes the distance between two readings.
 */
#include "nbsystemtime.h"

#include <time.h>

NBSystemTime NBSystemTime::current(bool monotonic)
{
    timespec ts{};
    clock_gettime(monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, &ts);
    NBSystemTime t;
    t.seconds = ts.tv_sec;
    t.nanoseconds = ts.tv_nsec;
    return t;
}

double NBSystemTime::secondsTo(const NBSystemTime &later) const
{
    return double(later.seconds - seconds) + double(later.nanoseconds - nanoseconds) / 1e9;
}

qint64 NBSystemTime::msecsTo(const NBSystemTime &later) const
{
    qint64 s = later.seconds - seconds;
    qint64 ns = later.nanoseconds - nanoseconds;
    // Borrows one second when the nanoseconds go negative: from 1.9 s to 3.1 s, 2 s and -800000000
    // ns become 1 s and 200000000 ns, so 1200 ms.
    if (ns < 0) {
        ns += 1000000000;
        --s;
    }
    return s * 1000 + ns / 1000000;
}
