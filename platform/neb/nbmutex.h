#pragma once
// Plain (non-recursive) mutex: locking it twice on one thread deadlocks, as
// with std::mutex. It satisfies the standard Lockable requirements, so
// std::lock_guard and std::unique_lock work on it as well as NBMutexLocker.

#include <mutex>
#include <neb/neb_export.h>

class NBConditionVariable;

class NEB_EXPORT NBMutex
{
public:
    NBMutex() = default;
    NBMutex(const NBMutex &) = delete;
    NBMutex &operator=(const NBMutex &) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    friend class NBConditionVariable;
    std::mutex m_mutex;
};

// Holds a mutex for the lifetime of a scope.
class NEB_EXPORT NBMutexLocker
{
public:
    explicit NBMutexLocker(NBMutex &mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~NBMutexLocker() { m_mutex.unlock(); }
    NBMutexLocker(const NBMutexLocker &) = delete;
    NBMutexLocker &operator=(const NBMutexLocker &) = delete;

private:
    NBMutex &m_mutex;
};
