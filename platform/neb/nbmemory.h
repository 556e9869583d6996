#pragma once
// What this process's memory comes to, as its allocator and the kernel
// count it: the bytes of allocations still held (what a heap profiler
// counts as leaked when they are never freed), what the allocator has
// taken from the system for them, and the resident memory with its peak.
//
// The heap figures are the allocator's own books (glibc's mallinfo2 over
// all arenas; the sanitizer's allocator in an AddressSanitizer build), so
// they are cheap enough to read at any time, from any thread, and do not
// move with pages the kernel has or has not reclaimed.

#include <neb/neb_export.h>

#include <QString>

class NEB_EXPORT NBMemory
{
public:
    struct Figures
    {
        // Bytes of live allocations; -1 when the allocator keeps no books.
        qint64 heapInUse = -1;
        // Bytes the allocator holds from the system, in use or free.
        qint64 heapHeld = -1;
        // Resident memory now and at its highest (VmRSS, VmHWM), in KiB.
        qint64 residentKiB = -1;
        qint64 peakResidentKiB = -1;
        int threads = -1;
    };

    static Figures figures();
    // Hands the free pages the allocator holds back to the system (glibc's
    // malloc_trim over every arena). Costs a walk over the free memory:
    // for an occasional call, not one per allocation.
    static void releaseFreePages();
    // Lets the allocator make at most one arena per processor core (glibc
    // makes up to eight), unless GLIBC_TUNABLES chooses. A program with
    // many short-lived threads otherwise spreads what outlives them over
    // eight times as many arenas, whose pages it never gets back. Called
    // first thing in main(), before other threads exist.
    static void limitArenas();
    // "heap 12345 KiB in use (20480 KiB held), resident 45678 KiB
    // (peak 56789 KiB), 9 threads": a log line's worth, plain decimal
    // numbers (parsers rely on the form).
    static QString describe(const Figures &figures);
};
