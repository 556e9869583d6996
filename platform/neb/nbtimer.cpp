#include "nbtimer.h"

#include <QDebug>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

using Clock = std::chrono::steady_clock;

class NBTimerPrivate
{
public:
    mutable std::mutex mutex;
    std::condition_variable cond;
    std::thread thread;
    std::chrono::nanoseconds interval{};
    Clock::time_point last;  // the last deadline reached, or the start
    bool stopping = false;
    bool rescheduled = false;

    void loop(NBTimer *q);
    bool onTimerThread() const { return thread.get_id() == std::this_thread::get_id(); }
};

namespace {

std::chrono::nanoseconds toInterval(double ms)
{
    // A day is a generous ceiling and keeps deadline arithmetic far from
    // overflow; NaN counts as too small.
    constexpr double dayMs = 24.0 * 3600 * 1000;
    if (!(ms >= NBTimer::MinimumIntervalMs))
        ms = NBTimer::MinimumIntervalMs;
    else if (ms > dayMs)
        ms = dayMs;
    return std::chrono::nanoseconds(qint64(ms * 1e6));
}

}  // namespace

void NBTimerPrivate::loop(NBTimer *q)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        const Clock::time_point next = last + interval;
        if (cond.wait_until(lock, next, [this] { return stopping || rescheduled; })) {
            rescheduled = false;  // a new interval or a restart: recompute the deadline
            continue;
        }
        last = next;
        int skipped = 0;
        const auto late = Clock::now() - last;
        if (late >= interval) {
            skipped = int(std::min<qint64>(late / interval, std::numeric_limits<int>::max()));
            last += interval * skipped;
        }
        lock.unlock();
        q->raiseEvent(QStringLiteral("tickEvent"), static_cast<void *>(q), skipped);
        lock.lock();
    }
}

NBTimer::NBTimer(double intervalMs, const QString &name)
    : NBObject(name)
    , t(std::make_unique<NBTimerPrivate>())
{
    registerClass(QStringLiteral("NBTimer"));
    registerEvent<void *, int>(QStringLiteral("tickEvent"), {QStringLiteral("__d"), QStringLiteral("delim")});
    t->interval = toInterval(intervalMs);
}

NBTimer::~NBTimer()
{
    std::unique_lock<std::mutex> lock(t->mutex);
    if (t->thread.joinable() && t->onTimerThread()) {
        // Deleted from its own tick handler: the loop must not touch the
        // object again, which it cannot promise.
        qCritical("[NBTimer::~NBTimer] timer deleted from its own tick; detaching its thread");
        t->stopping = true;
        t->thread.detach();
        return;
    }
    lock.unlock();
    stop();
}

void NBTimer::start(double intervalMs)
{
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        t->interval = toInterval(intervalMs);
    }
    start();
}

void NBTimer::start()
{
    std::unique_lock<std::mutex> lock(t->mutex);
    if (t->thread.joinable()) {
        if (!t->stopping || t->onTimerThread()) {
            // Running, or restarted from its own tick after a stop there.
            t->stopping = false;
            t->last = Clock::now();
            t->rescheduled = true;
            t->cond.notify_all();
            return;
        }
        // Stopped from its own tick and not yet ended: collect the thread.
        std::thread old = std::move(t->thread);
        lock.unlock();
        old.join();
        lock.lock();
    }
    t->stopping = false;
    t->rescheduled = false;
    t->last = Clock::now();
    t->thread = std::thread([this] { t->loop(this); });
}

void NBTimer::stop()
{
    std::unique_lock<std::mutex> lock(t->mutex);
    t->stopping = true;
    t->cond.notify_all();
    if (!t->thread.joinable() || t->onTimerThread())
        return;
    std::thread old = std::move(t->thread);
    lock.unlock();
    old.join();
}

bool NBTimer::isRunning() const
{
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->thread.joinable() && !t->stopping;
}

void NBTimer::setInterval(double ms)
{
    std::lock_guard<std::mutex> lock(t->mutex);
    t->interval = toInterval(ms);
    t->rescheduled = true;
    t->cond.notify_all();
}

double NBTimer::interval() const
{
    std::lock_guard<std::mutex> lock(t->mutex);
    return double(t->interval.count()) / 1e6;
}
