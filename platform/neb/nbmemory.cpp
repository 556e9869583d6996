/*
 * Gathers memory figures from two sources, the allocator's counters and the kernel's status text,
 * and renders them as one line. A compile-time switch takes the heap numbers from the sanitizer's
 * allocator in an AddressSanitizer build and makes the two calls that tune glibc's allocator do
 * nothing there. A figure whose source can't be read keeps its initial -1.
 */
#include "nbmemory.h"

#include <QFile>
#include <QLocale>
#include <QThread>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define NB_SANITIZED_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NB_SANITIZED_HEAP 1
#endif
#endif

#ifdef NB_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#endif

namespace {

// The fields of /proc/self/status the figures take, in KiB (or a count).
void readStatus(NBMemory::Figures *f)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // skip is the length of the label with its colon: "VmRSS:  1234 kB" is cut and trimmed to
    // "1234 kB", whose first word gives 1234.
    const auto value = [](const QByteArray &line, int skip) {
        return line.mid(skip).trimmed().split(' ').value(0).toLongLong();
    };
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            f->residentKiB = value(line, 6);
        else if (line.startsWith("VmHWM:"))
            f->peakResidentKiB = value(line, 6);
        else if (line.startsWith("Threads:"))
            f->threads = int(value(line, 8));
    }
}

QString kib(qint64 bytes)
{
    // Rounds to the nearest KiB: 511 bytes give 0, 512 give 1 and 1536 give 2.
    return QLocale::c().toString((bytes + 512) / 1024) + QStringLiteral(" KiB");
}

}  // namespace

NBMemory::Figures NBMemory::figures()
{
    Figures f;
#ifdef NB_SANITIZED_HEAP
    f.heapInUse = qint64(__sanitizer_get_current_allocated_bytes());
    f.heapHeld = qint64(__sanitizer_get_heap_size());
#else
    // In use: the chunks handed out from the arenas and the blocks mapped
    // on their own; held: the arenas' memory besides.
    const struct mallinfo2 m = ::mallinfo2();
    // A block mapped on its own counts in both sums: 300 bytes of chunks in 1000 of arena plus 200
    // mapped give 500 in use and 1200 held.
    f.heapInUse = qint64(m.uordblks + m.hblkhd);
    f.heapHeld = qint64(m.arena + m.hblkhd);
#endif
    readStatus(&f);
    return f;
}

void NBMemory::releaseFreePages()
{
#ifndef NB_SANITIZED_HEAP
    ::malloc_trim(0);
#endif
}

void NBMemory::limitArenas()
{
#ifndef NB_SANITIZED_HEAP
    if (qEnvironmentVariable("GLIBC_TUNABLES").contains(QLatin1String("arena_max")))
        return;
    ::mallopt(M_ARENA_MAX, qMax(1, QThread::idealThreadCount()));
#endif
}

QString NBMemory::describe(const Figures &f)
{
    const QLocale c = QLocale::c();
    return QStringLiteral("heap %1 in use (%2 held), resident %3 (peak %4), %5 threads")
        .arg(kib(f.heapInUse), kib(f.heapHeld), c.toString(f.residentKiB) + QStringLiteral(" KiB"),
             c.toString(f.peakResidentKiB) + QStringLiteral(" KiB"))
        .arg(f.threads);
}
