/*
 * Polls a condition while turning the event loop, and reads the monotonic clock.
 */
#include "testwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <time.h>

qint64 steadyNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // done() is asked before the clock, so a zero timeout still gets a look.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(500);
    }
    return true;
}
