#pragma once

#include <neb/neb_export.h>

#include <QtGlobal>

#include <atomic>

// A wake-up word a thread sleeps on, alone or together with one that many
// threads share. Whoever hands work to one sleeper wakes it with wakeOne();
// whoever hands the same work to all of them (a state packet to every
// panel) wakes them all with one wakeAll(), in one call to the kernel
// instead of one per thread, so the last is woken about as soon as the
// first.
//
// A sleeper takes ticket() of each word, then looks for work, then calls
// wait() with the tickets: a wake-up between its look and its sleep makes
// wait() return at once, so none is lost.
class NEB_EXPORT NBWake
{
public:
    NBWake() = default;
    NBWake(const NBWake &) = delete;
    NBWake &operator=(const NBWake &) = delete;

    quint32 ticket() const { return m_word.load(); }
    void wakeOne();
    void wakeAll();

    // Sleeps until `own` or `shared` (which may be null) moved past its
    // ticket; may return early (a signal), so the caller looks again.
    static void wait(const NBWake &own, quint32 ownTicket, const NBWake *shared, quint32 sharedTicket);
    // Whether the kernel sleeps on two words at once (Linux 5.16 and
    // later); without it a sleeper waits on its own word only and must be
    // woken with wakeOne().
    static bool canWaitOnTwo();

private:
    std::atomic<quint32> m_word{0};
};
