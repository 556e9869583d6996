#pragma once

#include <neb/neb_export.h>

#include <QtGlobal>

// Blocks the calling thread for `us` microseconds, in 64 bits so that long
// waits do not overflow. A value at or below zero returns at once (a
// computed wait that came out negative must not turn into a huge unsigned
// sleep). Signals do not cut the sleep short.
NEB_EXPORT void nbUSleep(qint64 us);
