#pragma once

#include <neb/neb_export.h>
// A uniformly distributed double from -1 to 1 (the upper end excluded),
// from Qt's process-wide, securely seeded generator. Callable from any thread.
NEB_EXPORT double randomd();
