#pragma once
// A point in time as whole seconds plus nanoseconds, read from the system
// clocks. The monotonic clock never jumps with wall-clock changes, so it is the
// one to measure intervals with.

#include <QtGlobal>
#include <neb/neb_export.h>

struct NEB_EXPORT NBSystemTime
{
    qint64 seconds = 0;
    qint64 nanoseconds = 0;  // 0 .. 999 999 999

    // monotonic: CLOCK_MONOTONIC (time since some boot-time point); otherwise
    // CLOCK_REALTIME (time since 1970-01-01 UTC).
    static NBSystemTime current(bool monotonic = true);

    double toSeconds() const { return double(seconds) + double(nanoseconds) / 1e9; }
    // Seconds from this point to `later` (negative when `later` is earlier).
    double secondsTo(const NBSystemTime &later) const;
    // Whole milliseconds from this point to `later`, nanoseconds carried.
    qint64 msecsTo(const NBSystemTime &later) const;

    bool isNull() const { return seconds == 0 && nanoseconds == 0; }
    bool operator==(const NBSystemTime &o) const
    {
        return seconds == o.seconds && nanoseconds == o.nanoseconds;
    }
    bool operator!=(const NBSystemTime &o) const { return !(*this == o); }
    bool operator<(const NBSystemTime &o) const
    {
        return seconds < o.seconds || (seconds == o.seconds && nanoseconds < o.nanoseconds);
    }
};
