#include "nbsleep.h"

#include <cerrno>
#include <time.h>

void nbUSleep(int us)
{
    if (us <= 0)
        return;
    timespec req{us / 1000000, long(us % 1000000) * 1000};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}
