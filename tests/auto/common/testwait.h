#pragma once
// Time and waiting in tests and benchmarks: one steady clock that every
// process of this machine shares, and a wait that keeps the event loop
// turning while it polls.

#include <QtGlobal>

#include <functional>

// Steady clock in nanoseconds (CLOCK_MONOTONIC): times taken by a test, by
// the threads it runs and by the programs it started compare directly.
qint64 steadyNs();

// Runs the event loop until done() holds or timeoutMs passed; false on
// time-out.
bool waitUntil(const std::function<bool()> &done, int timeoutMs);
