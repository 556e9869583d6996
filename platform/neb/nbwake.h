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

// Wakes the sleepers of many words with the help of those woken first.
// Waking a thread costs the waker a few microseconds of kernel work (more
// under a hypervisor) whether the wake-ups come in one call or in many; a
// relay spreads that work: the waker starts a round and wakes words one by
// one, and each sleeper woken by it may wake some of the words that are
// left before doing its own work, so the last word is woken after a few
// rounds of wake-ups, not after all of them in a row. The waker itself
// goes on until every word of the round is woken, so no word is missed
// when no sleeper helps.
class NEB_EXPORT NBWakeRelay
{
public:
    static constexpr int Words = 16;

    // The word sleeper `slot` waits on (any number; sleepers spread over
    // the words by it).
    const NBWake &word(int slot) const { return m_words[unsigned(slot) % unsigned(Words)]; }
    // Starts a round in which every word is woken once, and wakes words of
    // it until none is left.
    void wakeAll();
    // Wakes up to `most` words of the round under way that nobody has
    // woken yet; returns how many it woke.
    int help(int most);

private:
    NBWake m_words[Words];
    std::atomic<int> m_next{Words};  // the next word of the round to wake
};
