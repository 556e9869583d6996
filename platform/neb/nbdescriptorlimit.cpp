/*
 * Reads and raises the soft RLIMIT_NOFILE through getrlimit and setrlimit, and counts open
 * descriptors by listing /proc/self/fd.
 */
#include "nbdescriptorlimit.h"

#include <dirent.h>
#include <sys/resource.h>

qint64 NBDescriptorLimit::current()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

qint64 NBDescriptorLimit::raiseTo(qint64 wanted)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    if (limit.rlim_cur == RLIM_INFINITY)
        return -1;
    if (wanted > 0 && limit.rlim_cur < rlim_t(wanted)) {
        rlimit raised = limit;
        // The hard limit caps the request: wanted 8192 with soft 1024 and hard 4096 gives 4096.
        raised.rlim_cur =
            limit.rlim_max == RLIM_INFINITY ? rlim_t(wanted) : qMin(limit.rlim_max, rlim_t(wanted));
        // When setrlimit fails, limit keeps the old values, so the unchanged soft limit is
        // returned.
        if (raised.rlim_cur > limit.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return qint64(limit.rlim_cur);
}

int NBDescriptorLimit::openCount()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = 0;
    // Leaves out the "." and ".." entries.
    while (const dirent *entry = ::readdir(dir))
        count += entry->d_name[0] != '.';
    ::closedir(dir);
    return count - 1;  // the directory's own descriptor
}
