#pragma once
// Condition variable used with NBMutex. The caller holds the mutex around
// wait(), exactly as with pthread condition variables; wait() releases it
// while blocked and holds it again when it returns.

#include "nbmutex.h"
#include <neb/neb_export.h>

#include <chrono>
#include <condition_variable>

class NEB_EXPORT NBConditionVariable
{
public:
    NBConditionVariable() = default;
    NBConditionVariable(const NBConditionVariable &) = delete;
    NBConditionVariable &operator=(const NBConditionVariable &) = delete;

    // Waits for a signal or until timeoutMs milliseconds have passed (a
    // negative timeout waits without limit). Returns false on timeout. Like
    // every condition variable it may also wake without a signal: callers
    // re-check their condition, or use the predicate form below.
    bool wait(NBMutex &mutex, int timeoutMs = -1);

    // Waits until pred() is true or the timeout has passed; returns pred().
    template <typename Pred>
    bool wait(NBMutex &mutex, int timeoutMs, Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
        bool result;
        if (timeoutMs < 0) {
            m_cond.wait(lock, pred);
            result = true;
        } else {
            result = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
        }
        lock.release();
        return result;
    }

    void signal() { m_cond.notify_one(); }
    void signalAll() { m_cond.notify_all(); }

private:
    std::condition_variable m_cond;
};
