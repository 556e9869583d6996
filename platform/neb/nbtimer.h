#pragma once
// Periodic timer on a thread of its own. Each tick raises the event
// "tickEvent" (void *__d, int delim) on the timer's thread: __d is the timer
// itself, delim the number of ticks skipped before this one because a
// handler ran longer than the interval (usually 0).
//
// Ticks follow absolute deadlines on the monotonic clock (start + n x
// interval), so a slow handler does not make the timer drift, and a late
// tick is not followed by a burst of catch-up ticks. The first tick comes
// one interval after start().

#include "nbobject.h"
#include <neb/neb_export.h>

#include <memory>

class NBTimerPrivate;

class NEB_EXPORT NBTimer : public NBObject
{
public:
    static constexpr double MinimumIntervalMs = 0.1;

    explicit NBTimer(double intervalMs = 1000.0, const QString &name = QString());
    // Stops the timer and waits for a running tick.
    ~NBTimer() override;

    // Sets the interval, then starts; on a running timer the deadlines start
    // again from now.
    void start(double intervalMs);
    void start();
    // Stops and waits for a tick in progress to return (when called from a
    // tick handler it returns at once and no further tick follows). A handler
    // must therefore not wait for a lock that the stopping thread holds.
    void stop();
    bool isRunning() const;

    // Milliseconds between ticks, at least MinimumIntervalMs (smaller, zero,
    // negative and non-finite values are raised to it). On a running timer
    // the next deadline becomes the last tick plus the new interval.
    void setInterval(double ms);
    double interval() const;

private:
    std::unique_ptr<NBTimerPrivate> t;
};
