#pragma once
// A clock the test sets, for evaluators made with it. Their timers are
// walked by hand: step() moves the clock on by the wait an evaluator asked
// for and runs its check, so a test goes through days or years at once.

#include <Cron/qcron.h>

#include <QDateTime>
#include <QMetaObject>

class WalkedClock
{
public:
    QDateTime now;

    QCron::Clock clock()
    {
        return [this] { return now; };
    }
    // The evaluator's check at the clock's time, as its timer would run it.
    static void check(QCron &cron) { QMetaObject::invokeMethod(&cron, "_checkState", Qt::DirectConnection); }
    // On by the pending wait, then the check; false when nothing waits.
    bool step(QCron &cron)
    {
        const int wait = cron.pendingWait();
        if (wait < 0)
            return false;
        now = now.addMSecs(wait);
        check(cron);
        return true;
    }
};
