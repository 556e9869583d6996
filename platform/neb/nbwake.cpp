/*
 * Puts threads to sleep on 32-bit counters and wakes them through Linux futex calls. A wake-up
 * moves the counter before it calls the kernel, and wait() passes the ticket read earlier, so the
 * kernel does not put the thread to sleep once the two differ. The relay hands out its words
 * through one shared index, which the thread that starts a round and its helpers advance together.
 */
#include "nbwake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

static_assert(sizeof(std::atomic<quint32>) == sizeof(quint32), "a futex word is 32 bits");

namespace {

long futex(const std::atomic<quint32> *word, int op, quint32 value)
{
    return ::syscall(SYS_futex, reinterpret_cast<const quint32 *>(word), op | FUTEX_PRIVATE_FLAG, value,
                     nullptr, nullptr, 0);
}

#ifdef SYS_futex_waitv
long waitOnTwo(const std::atomic<quint32> *a, quint32 aValue, const std::atomic<quint32> *b, quint32 bValue)
{
    futex_waitv waiters[2] = {};
    waiters[0].uaddr = reinterpret_cast<std::uintptr_t>(a);
    waiters[0].val = aValue;
    waiters[0].flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
    waiters[1].uaddr = reinterpret_cast<std::uintptr_t>(b);
    waiters[1].val = bValue;
    waiters[1].flags = FUTEX_32 | FUTEX_PRIVATE_FLAG;
    return ::syscall(SYS_futex_waitv, waiters, 2u, 0u, nullptr, 0);
}
#endif

bool probeWaitOnTwo()
{
#ifdef SYS_futex_waitv
    // Words that already differ from the values given: the call returns at
    // once, EAGAIN where it exists.
    std::atomic<quint32> a{1};
    std::atomic<quint32> b{1};
    // A kernel without the call fails with ENOSYS instead, which counts as no support.
    return waitOnTwo(&a, 0, &b, 0) == -1 && errno == EAGAIN;
#else
    return false;
#endif
}

}  // namespace

void NBWake::wakeOne()
{
    m_word.fetch_add(1);
    futex(&m_word, FUTEX_WAKE, 1);
}

void NBWake::wakeAll()
{
    m_word.fetch_add(1);
    futex(&m_word, FUTEX_WAKE, INT_MAX);
}

void NBWakeRelay::wakeAll()
{
    m_next.store(0);
    help(Words);
}

int NBWakeRelay::help(int most)
{
    int woken = 0;
    // Looked at first, so a round long over costs a load, and the counter
    // grows by at most the helpers of one round.
    while (woken < most && m_next.load() < Words) {
        // Two threads may both have seen 15 in the check above: one takes word 15, the other gets
        // 16 and stops, so each word is handed out once.
        const int i = m_next.fetch_add(1);
        if (i >= Words)
            break;
        m_words[i].wakeAll();
        ++woken;
    }
    return woken;
}

bool NBWake::canWaitOnTwo()
{
    static const bool can = probeWaitOnTwo();
    return can;
}

void NBWake::wait(const NBWake &own, quint32 ownTicket, const NBWake *shared, quint32 sharedTicket)
{
#ifdef SYS_futex_waitv
    if (shared && canWaitOnTwo()) {
        // The result is not looked at: a moved word, a signal and a real wake-up all send the
        // caller back to look for work.
        waitOnTwo(&own.m_word, ownTicket, &shared->m_word, sharedTicket);
        return;
    }
#else
    Q_UNUSED(shared)
    Q_UNUSED(sharedTicket)
#endif
    futex(&own.m_word, FUTEX_WAIT, ownTicket);
}
