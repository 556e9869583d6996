#pragma once

#include <neb/neb_export.h>
// Blocks the calling thread for `us` microseconds. A value at or below zero
// returns at once (a computed wait that came out negative must not turn into
// a huge unsigned sleep). Signals do not cut the sleep short.
NEB_EXPORT void nbUSleep(int us);
