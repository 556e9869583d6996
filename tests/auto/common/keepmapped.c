/*
 * Preloaded into every program of the sanitized test suite (CTest's
 * LD_PRELOAD, cmake/TqlTesting.cmake): dlclose() leaves the library
 * mapped, as if it had been opened with RTLD_NODELETE, and its static
 * destructors run when the process exits.
 *
 * Why: LeakSanitizer checks for leaks when the process exits, after
 * libraries that others opened and closed are gone. What such a library
 * kept in its own globals (a table it set up once, say) then looks lost,
 * because the globals that point to it are no longer mapped; and every frame
 * of its code in an allocation stack is an unknown address, so no
 * suppression rule can name the library. Mesa's GLX closes its driver with
 * the X connection, and which of the driver's blocks are left depends on
 * the processor the driver was set up for. Kept mapped, the driver's
 * globals are seen as any library's, and its frames keep their names.
 *
 * Our own libraries are never unmapped anyway (NBPluginLoader opens plug-ins
 * with RTLD_NODELETE; Qt leaves its plug-ins loaded on glibc), so this changes
 * nothing for them. Built without sanitizers: programs that are not ours
 * (Xvfb, the brokers and servers the tests start) inherit it too.
 */
#define _GNU_SOURCE
#include <dlfcn.h>

int dlclose(void *handle)
{
    /* The handle stays valid for dlsym(): nothing is unloaded. */
    (void)handle;
    return 0;
}
