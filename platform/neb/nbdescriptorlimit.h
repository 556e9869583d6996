#pragma once
// The process's limit on open descriptors (RLIMIT_NOFILE), which bounds
// how many sockets a server or relay may hold at once. The soft limit of
// a login shell or a service is often 1,024 while the hard limit allows
// far more: a program that needs more raises its own soft limit (programs
// it starts inherit it).

#include <neb/neb_export.h>

#include <QtGlobal>

class NEB_EXPORT NBDescriptorLimit
{
public:
    // The soft limit; -1 when there is none (or it cannot be read).
    static qint64 current();
    // Raises the soft limit to `wanted`, or as far as the hard limit
    // allows; never lowers it. The soft limit after the call (-1: none).
    static qint64 raiseTo(qint64 wanted);
    // Descriptors this process holds open now; -1 when that cannot be read.
    static int openCount();
};
