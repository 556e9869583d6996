#pragma once
// Bounded FIFO shared between producer and consumer threads. Besides the
// self-locking push()/pop(), the queue's mutex and its two conditions are
// reachable, so a caller can compose its own waits:
//
//     NBMutexLocker lock(q.mutex());
//     q.notFull().wait(q.mutex(), ms, [&] { return !q.isFullLocked(); });
//     q.enqueueLocked(item);
//     ... unlock, then q.notEmpty().signal();
//
// The *Locked members require the caller to hold mutex().

#include "nbconditionvariable.h"
#include "nbmutex.h"

#include <deque>
#include <utility>

template <typename T>
class NBBlockingQueue
{
public:
    // A capacity below 1 is taken as 1.
    explicit NBBlockingQueue(int capacity)
        : m_capacity(capacity < 1 ? 1 : capacity)
    {}
    NBBlockingQueue(const NBBlockingQueue &) = delete;
    NBBlockingQueue &operator=(const NBBlockingQueue &) = delete;

    int capacity() const { return m_capacity; }
    NBMutex &mutex() { return m_mutex; }
    NBConditionVariable &notEmpty() { return m_notEmpty; }
    NBConditionVariable &notFull() { return m_notFull; }

    int sizeLocked() const { return int(m_items.size()); }
    bool isEmptyLocked() const { return m_items.empty(); }
    bool isFullLocked() const { return int(m_items.size()) >= m_capacity; }
    // Appends even past the capacity; callers wait on notFull() first.
    void enqueueLocked(T item) { m_items.push_back(std::move(item)); }
    // The oldest item; the queue must not be empty.
    T dequeueLocked()
    {
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    // Waits up to timeoutMs (negative: no limit) for room, appends and wakes
    // one consumer. False, with the item not queued, on timeout.
    bool push(T item, int timeoutMs = -1)
    {
        {
            NBMutexLocker lock(m_mutex);
            if (!m_notFull.wait(m_mutex, timeoutMs, [this] { return !isFullLocked(); }))
                return false;
            enqueueLocked(std::move(item));
        }
        m_notEmpty.signal();
        return true;
    }

    // Waits up to timeoutMs (negative: no limit) for an item, takes the
    // oldest and wakes one producer. False on timeout.
    bool pop(T &item, int timeoutMs = -1)
    {
        {
            NBMutexLocker lock(m_mutex);
            if (!m_notEmpty.wait(m_mutex, timeoutMs, [this] { return !isEmptyLocked(); }))
                return false;
            item = dequeueLocked();
        }
        m_notFull.signal();
        return true;
    }

    int size()
    {
        NBMutexLocker lock(m_mutex);
        return sizeLocked();
    }

    void clear()
    {
        {
            NBMutexLocker lock(m_mutex);
            m_items.clear();
        }
        m_notFull.signalAll();
    }

private:
    const int m_capacity;
    NBMutex m_mutex;
    NBConditionVariable m_notEmpty;
    NBConditionVariable m_notFull;
    std::deque<T> m_items;
};
