#pragma once
// What a thread is busy with, for a watchdog on another thread to name when
// that thread is held. A mark names a task for its scope; marks nest, and
// the innermost one counts. The text must be a string literal: a watchdog
// may read it after the scope has ended.
//
// Cheap enough for every timer tick and script call: a few stores into a
// slot of the thread's own. Threads: each thread writes only its own slot;
// a watchdog reads the slot of the thread it watches (slot(), taken on that
// thread), which lives as long as that thread.

#include <shared/tql_shared_export.h>

#include <atomic>

class TQL_SHARED_EXPORT TQTaskMark
{
public:
    using Slot = std::atomic<const char *>;

    explicit TQTaskMark(const char *task) noexcept;
    ~TQTaskMark();
    TQTaskMark(const TQTaskMark &) = delete;
    TQTaskMark &operator=(const TQTaskMark &) = delete;

    // The calling thread's slot: the innermost mark's text, null outside
    // every mark.
    static Slot *slot() noexcept;

private:
    Slot *m_slot;
    const char *m_outer;
};
