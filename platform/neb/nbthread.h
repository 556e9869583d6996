#pragma once
// Platform thread: begin() once, then run() over and over (one pass per
// call, with an optional pause between passes) until a stop is requested,
// then end(). All three run on the new thread. An NBThread is an NBObject,
// so a thread class can declare events and handlers.
//
// A subclass must stop its thread in its own destructor (stopAndWait()):
// once the subclass part is destroyed, run() can no longer be called safely.
// The base destructor stops and waits as a last resort and logs that it had
// to.

#include "nbobject.h"
#include <neb/neb_export.h>

#include <memory>

class NBThreadPrivate;

class NEB_EXPORT NBThread : public NBObject
{
public:
    explicit NBThread(const QString &name = QString());
    ~NBThread() override;

    // Starts the thread. pauseMs > 0 sleeps that long between passes (cut
    // short by a stop request). False when it is already running or the
    // thread cannot be created.
    bool start(int pauseMs = 0);
    // Asks the loop to end after the current pass; does not wait.
    void stop();
    // Waits for the thread to end, at most timeoutMs (negative: no limit).
    // True when it has ended (or never ran). Refused from the thread itself.
    bool wait(int timeoutMs = -1);
    bool stopAndWait(int timeoutMs = -1);
    // Last resort for a thread that did not end within a wait: cancels it at
    // its next cancellation point (sleep, blocking read or write, nbUSleep)
    // and waits up to a second more. A pass that never reaches such a point
    // cannot be ended; the thread is then left detached and this is logged.
    void terminate();

    bool isRunning() const;
    // True once stop() was called, until the next start(); run() checks it
    // to end a long pass early.
    bool isStopping() const;
    // True when called on this object's thread.
    bool isCurrentThread() const;

protected:
    virtual void begin() {}
    virtual void run() {}
    virtual void end() {}

    // Sleeps up to ms milliseconds on the thread, returning early (false)
    // when a stop is requested; true when the full time passed.
    bool sleepUnlessStopped(int ms);
    // Called by stop() and terminate() on the stopping thread, after the
    // stop flag is set and with no lock of the thread held: a pass that
    // waits on a condition of its own (a queue, say) is woken here, so a
    // thread can sleep until it has work instead of polling.
    virtual void stopRequested() {}

private:
    friend class NBThreadPrivate;
    std::unique_ptr<NBThreadPrivate> t;
};
