#include "nbconditionvariable.h"

bool NBConditionVariable::wait(NBMutex &mutex, int timeoutMs)
{
    // The caller already holds the mutex: adopt it for the wait and hand it
    // back locked.
    std::unique_lock<std::mutex> lock(mutex.m_mutex, std::adopt_lock);
    bool signalled = true;
    if (timeoutMs < 0)
        m_cond.wait(lock);
    else
        signalled = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs)) == std::cv_status::no_timeout;
    lock.release();
    return signalled;
}
