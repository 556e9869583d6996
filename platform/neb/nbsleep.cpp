/*
 * Sleeps with nanosleep and, when a signal interrupts, goes on with the time left.
 */
#include "nbsleep.h"

#include <cerrno>
#include <time.h>

void nbUSleep(qint64 us)
{
    if (us <= 0)
        return;
    timespec req{time_t(us / 1000000), long(us % 1000000) * 1000};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}
