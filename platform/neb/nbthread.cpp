/*
 * Runs a begin/run/end cycle on a pthread and lets other threads stop, await or cancel it. The
 * loop calls begin() once, run() repeatedly with an optional pause, and end() when it leaves
 * normally. One mutex guards the flags, and one condition variable serves both the pause and the
 * waiters, so each wait tests its own flag. A finished thread still has to be joined, which
 * wait(), terminate() or the next start() does.
 */
#include "nbthread.h"

#include "nbconditionvariable.h"

#include <QDebug>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <time.h>

// Raw pthreads rather than std::thread: terminate() needs pthread_cancel,
// and cancellation must be switched off around the loop's own waits (a
// cancelled wait inside a noexcept standard-library call would abort the
// process).
class NBThreadPrivate
{
public:
    std::mutex mutex;
    std::condition_variable cond;  // wakes the pause and the waiters
    pthread_t handle{};
    bool started = false;   // handle is valid and not yet joined or detached
    bool finished = false;  // the loop has left, end() included
    bool stopping = false;
    int pauseMs = 0;

    static void *entry(void *arg);
    void loop(NBThread *q);
    bool waitFinished(std::unique_lock<std::mutex> &lock, int timeoutMs);
    void join(std::unique_lock<std::mutex> &lock);
};

namespace {

// Restores the previous state rather than a fixed one, so scopes nest: sleepUnlessStopped() called
// from run() switches cancellation off and leaves it enabled again afterwards.
struct CancelState
{
    explicit CancelState(int state) { pthread_setcancelstate(state, &old); }
    ~CancelState() { pthread_setcancelstate(old, nullptr); }
    int old = 0;
};

}  // namespace

void *NBThreadPrivate::entry(void *arg)
{
    auto *q = static_cast<NBThread *>(arg);
    q->t->loop(q);
    return nullptr;
}

void NBThreadPrivate::loop(NBThread *q)
{
    // A new pthread starts out cancellable; from here on, only the scopes around begin(), run()
    // and end() allow it.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    // Marks the end also when a cancellation unwinds the stack.
    struct Finish
    {
        NBThreadPrivate *p;
        ~Finish()
        {
            pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
            std::lock_guard<std::mutex> lock(p->mutex);
            p->finished = true;
            p->cond.notify_all();
        }
    } finish{this};

    {
        CancelState cancellable(PTHREAD_CANCEL_ENABLE);
        q->begin();
    }
    for (;;) {
        {
            // Tested before each run(), so a stop during begin() skips run() altogether but still
            // reaches end().
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                break;
        }
        {
            CancelState cancellable(PTHREAD_CANCEL_ENABLE);
            q->run();
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (pauseMs > 0)
            cond.wait_for(lock, std::chrono::milliseconds(pauseMs), [this] { return stopping; });
    }
    CancelState cancellable(PTHREAD_CANCEL_ENABLE);
    q->end();
}

// Returns whether the loop has finished; a negative timeout waits without limit, and 0 only
// checks.
bool NBThreadPrivate::waitFinished(std::unique_lock<std::mutex> &lock, int timeoutMs)
{
    if (timeoutMs < 0) {
        cond.wait(lock, [this] { return finished; });
        return true;
    }
    return cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return finished; });
}

void NBThreadPrivate::join(std::unique_lock<std::mutex> &lock)
{
    if (!started)
        return;
    // Cleared before the mutex is released, so a second waiter that gets in during pthread_join()
    // sees nothing left to join.
    started = false;
    const pthread_t h = handle;
    lock.unlock();
    pthread_join(h, nullptr);  // the loop has finished: this returns at once
    lock.lock();
}

NBThread::NBThread(const QString &name)
    : NBObject(name)
    , t(std::make_unique<NBThreadPrivate>())
{
    registerClass(QStringLiteral("NBThread"));
}

NBThread::~NBThread()
{
    if (isRunning()) {
        qWarning("[NBThread::~NBThread] %s %s still running; stopping it from the base destructor",
                 qPrintable(className()), qPrintable(name()));
        if (!stopAndWait(10000))
            terminate();
    } else {
        wait(0);  // joins a finished thread
    }
}

bool NBThread::start(int pauseMs)
{
    std::unique_lock<std::mutex> lock(t->mutex);
    if (t->started && !t->finished)
        return false;
    // The previous loop ended but was never joined; its handle must be released before
    // pthread_create() overwrites it.
    if (t->started)
        t->join(lock);
    t->finished = false;
    t->stopping = false;
    t->pauseMs = pauseMs;
    // The mutex stays held until started is set, so a new thread that calls isCurrentThread() at
    // once blocks until the handle is valid.
    const int rc = pthread_create(&t->handle, nullptr, &NBThreadPrivate::entry, this);
    if (rc != 0) {
        qWarning("[NBThread::start] cannot create a thread: %s", strerror(rc));
        return false;
    }
    t->started = true;
    return true;
}

void NBThread::stop()
{
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->stopping = true;
        t->cond.notify_all();
    }
    // Called without the mutex, which is not recursive, so an override can use methods such as
    // isRunning() that lock it.
    stopRequested();
}

bool NBThread::wait(int timeoutMs)
{
    if (isCurrentThread()) {
        qWarning("[NBThread::wait] a thread cannot wait for itself");
        return false;
    }
    std::unique_lock<std::mutex> lock(t->mutex);
    if (!t->started)
        return true;
    if (!t->waitFinished(lock, timeoutMs))
        return false;
    t->join(lock);
    return true;
}

bool NBThread::stopAndWait(int timeoutMs)
{
    stop();
    return wait(timeoutMs);
}

void NBThread::terminate()
{
    if (isCurrentThread()) {
        qWarning("[NBThread::terminate] a thread cannot terminate itself");
        return;
    }
    std::unique_lock<std::mutex> lock(t->mutex);
    if (!t->started)
        return;
    t->stopping = true;
    t->cond.notify_all();
    lock.unlock();
    stopRequested();
    // Another caller may have joined the thread while the mutex was free, and a joined handle must
    // not be cancelled, hence the second test of started.
    lock.lock();
    if (!t->started)
        return;
    if (!t->finished) {
        qWarning("[NBThread::terminate] cancelling %s %s", qPrintable(className()), qPrintable(name()));
        pthread_cancel(t->handle);
        if (!t->waitFinished(lock, 1000)) {
            qCritical("[NBThread::terminate] %s %s did not reach a cancellation point; leaving it detached",
                      qPrintable(className()), qPrintable(name()));
            pthread_detach(t->handle);
            // A detached handle can no longer be joined; with started cleared, later wait() calls
            // return true without touching it.
            t->started = false;
            return;
        }
    }
    t->join(lock);
}

bool NBThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->started && !t->finished;
}

// Stays true after the loop has ended, until the next start() resets it.
bool NBThread::isStopping() const
{
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->stopping;
}

bool NBThread::isCurrentThread() const
{
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->started && pthread_equal(t->handle, pthread_self());
}

// Returns true after the full time and false as soon as a stop is requested, even if that happened
// before the call; a negative time counts as 0.
bool NBThread::sleepUnlessStopped(int ms)
{
    CancelState noCancel(PTHREAD_CANCEL_DISABLE);
    std::unique_lock<std::mutex> lock(t->mutex);
    return !t->cond.wait_for(lock, std::chrono::milliseconds(qMax(0, ms)), [this] { return t->stopping; });
}

