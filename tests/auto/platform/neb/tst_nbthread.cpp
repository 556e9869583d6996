/*
 * Checks a thread class that repeats run() in passes, a timer that ticks on a thread of its own,
 * and a bounded blocking queue. The helper threads leave their results in atomics or under a
 * mutex, and the test thread polls these with the QTRY macros, whose timeouts are upper bounds and
 * not expected durations. Stopping gets the closest look: between passes, in a stuck pass, from
 * outside a tick and from within one.
 */
#include <QtTest>

#include <neb/nbblockingqueue.h>
#include <neb/nbsleep.h>
#include <neb/nbthread.h>
#include <neb/nbtimemeasurer.h>
#include <neb/nbtimer.h>

#include <atomic>
#include <thread>

class Worker : public NBThread
{
public:
    // The thread must end here, while the members below and the overrides still exist; the base
    // destructor runs after they are gone.
    ~Worker() override { stopAndWait(); }
    QStringList trace() const
    {
        NBMutexLocker lock(mutex);
        return steps;
    }
    int passes() const { return runs.load(); }

protected:
    void begin() override { record("begin"); }
    void run() override
    {
        // Only the first pass is recorded, or the trace would grow with every pass. The counter is
        // not reset by a restart, so a second run adds "begin" and "end" but no "run".
        if (runs++ == 0)
            record("run");
    }
    void end() override { record("end"); }

private:
    void record(const QString &s)
    {
        NBMutexLocker lock(mutex);
        steps << s;
    }
    mutable NBMutex mutex;
    QStringList steps;
    std::atomic<int> runs{0};
};

// A pass that never returns by itself, only at a cancellation point.
class Stuck : public NBThread
{
public:
    std::atomic<bool> inside{false};

protected:
    void run() override
    {
        inside = true;
        for (;;)
            nbUSleep(1000);
    }
};

class tst_NBThread : public QObject
{
    Q_OBJECT
private slots:
    void beginRunEnd();
    void pauseBetweenPassesIsInterruptible();
    void waitTimesOut();
    void terminateStuckThread();
    void timerTicks();
    void timerStopEndsTicks();
    void timerSubMillisecond();
    void timerIntervalClamped_data();
    void timerIntervalClamped();
    void timerStopFromTick();
    void queueCapacity();
    void queueDirectLocking();
};

void tst_NBThread::beginRunEnd()
{
    Worker w;
    QVERIFY(w.start());
    QVERIFY(!w.start());  // already running
    // More than one pass is awaited because the counter rises before "run" is recorded; a later
    // pass proves that the first one has finished.
    QTRY_VERIFY_WITH_TIMEOUT(w.passes() > 10, 5000);
    QVERIFY(w.isRunning());
    QVERIFY(w.stopAndWait(5000));
    QVERIFY(!w.isRunning());
    QCOMPARE(w.trace(), (QStringList{"begin", "run", "end"}));
    // It can run again.
    QVERIFY(w.start());
    // The fourth entry is the second "begin", after "begin", "run" and "end" of the first run.
    QTRY_COMPARE_WITH_TIMEOUT(w.trace().size(), 4, 5000);
    QVERIFY(w.stopAndWait(5000));
    QCOMPARE(w.trace().last(), QString("end"));
}

void tst_NBThread::pauseBetweenPassesIsInterruptible()
{
    Worker w;
    QVERIFY(w.start(60 * 60 * 1000));  // one pass an hour
    QTRY_COMPARE_WITH_TIMEOUT(w.passes(), 1, 5000);
    NBTimeMeasurer m;
    // The thread is in a pause of 3,600,000 ms, so it must be woken from it to end within the 5000
    // ms allowed.
    QVERIFY(w.stopAndWait(5000));
    QVERIFY(m.elapsed() < 5.0);
}

void tst_NBThread::waitTimesOut()
{
    Worker w;
    QVERIFY(w.wait(0));  // never started
    QVERIFY(w.start());
    // wait() does not ask the thread to stop, so it times out on a running one.
    QVERIFY(!w.wait(10));
    QVERIFY(w.stopAndWait(5000));
}

void tst_NBThread::terminateStuckThread()
{
#if defined(__SANITIZE_ADDRESS__)
    // Its run-time checks fail on the stack that a cancellation unwinds.
    QSKIP("AddressSanitizer cannot follow a cancelled thread");
#endif
    Stuck s;
    QVERIFY(s.start());
    // Stopping before run() is entered could succeed, and the next check needs it to fail.
    QTRY_VERIFY_WITH_TIMEOUT(s.inside.load(), 5000);
    QVERIFY(!s.stopAndWait(50));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^\\[NBThread::terminate\\] cancelling"));
    s.terminate();
    // Checked without a delay: terminate() may not return before the thread has ended.
    QVERIFY(!s.isRunning());
    QVERIFY(s.wait(0));
}

void tst_NBThread::timerTicks()
{
    // What the ticks write is declared first: the timer's thread runs until
    // the timer is destroyed, which is then before them.
    std::atomic<int> ticks{0};
    std::atomic<void *> sender{nullptr};
    NBTimer timer;
    timer.connectEvent("tickEvent", [&](void *d, int) {
        sender = d;
        ++ticks;
    });
    QVERIFY(!timer.isRunning());
    timer.start(5);
    QVERIFY(timer.isRunning());
    QCOMPARE(timer.interval(), 5.0);
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 5, 5000);
    QCOMPARE(sender.load(), static_cast<void *>(&timer));
}

void tst_NBThread::timerStopEndsTicks()
{
    std::atomic<int> ticks{0};
    NBTimer timer(2);
    timer.connectEvent("tickEvent", [&] { ++ticks; });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 5000);
    timer.stop();
    QVERIFY(!timer.isRunning());
    // Read after stop() has returned, so a tick still in progress at that point would raise the
    // count and fail the test. The 20 ms sleep leaves room for ten intervals of 2 ms.
    const int after = ticks;
    nbUSleep(20000);
    QCOMPARE(ticks.load(), after);
    // Restart after stop.
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(ticks > after, 5000);
}

void tst_NBThread::timerSubMillisecond()
{
    std::atomic<int> ticks{0};
    NBTimer timer;
    timer.connectEvent("tickEvent", [&] { ++ticks; });
    timer.setInterval(0.1);
    timer.start();
    // Many ticks come long before a millisecond timer could give them.
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 200, 10000);
}

void tst_NBThread::timerIntervalClamped_data()
{
    QTest::addColumn<double>("requested");
    QTest::addColumn<double>("effective");
    QTest::newRow("0.1") << 0.1 << 0.1;
    QTest::newRow("zero") << 0.0 << 0.1;
    QTest::newRow("negative") << -5.0 << 0.1;
    // Every ordered comparison with NaN is false, so a plain "less than 0.1" check would let it
    // through.
    QTest::newRow("nan") << qQNaN() << 0.1;
    QTest::newRow("20") << 20.0 << 20.0;
}

void tst_NBThread::timerIntervalClamped()
{
    QFETCH(double, requested);
    QFETCH(double, effective);
    NBTimer timer;
    timer.setInterval(requested);
    QCOMPARE(timer.interval(), effective);
}

void tst_NBThread::timerStopFromTick()
{
    std::atomic<int> ticks{0};
    NBTimer timer(1);
    // stop() is called on the timer's own thread here, so it must not wait for that thread to end.
    // The count must then stay at 3, though the 10 ms sleep has room for ten more ticks.
    timer.connectEvent("tickEvent", [&] {
        if (++ticks == 3)
            timer.stop();
    });
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!timer.isRunning(), 5000);
    nbUSleep(10000);
    QCOMPARE(ticks.load(), 3);
}

void tst_NBThread::queueCapacity()
{
    NBBlockingQueue<int> q(2);
    QCOMPARE(q.capacity(), 2);
    QVERIFY(q.push(1, 0));
    QVERIFY(q.push(2, 0));
    QVERIFY(!q.push(3, 10));  // full: times out, nothing queued
    QCOMPARE(q.size(), 2);
    int v = 0;
    // A producer blocked on a full queue gets through once a consumer takes.
    std::thread producer([&] { q.push(3); });
    QVERIFY(q.pop(v, 5000));
    QCOMPARE(v, 1);
    // Joined before the next pop, so that 3 is certain to be queued behind 2 and the pops with
    // timeout 0 cannot come too early.
    producer.join();
    QVERIFY(q.pop(v, 0));
    QCOMPARE(v, 2);
    QVERIFY(q.pop(v, 0));
    QCOMPARE(v, 3);
    QVERIFY(!q.pop(v, 10));
    // A capacity of 0 is raised to 1, since such a queue could never accept an item.
    QCOMPARE(NBBlockingQueue<int>(0).capacity(), 1);
}

void tst_NBThread::queueDirectLocking()
{
    // The way a paced sender uses the queue: wait on its conditions under
    // its own mutex.
    NBBlockingQueue<QByteArray> q(1);
    std::thread consumer([&] {
        for (int i = 0; i < 3; ++i) {
            QByteArray item;
            {
                NBMutexLocker lock(q.mutex());
                // The mutex is released during the wait and held again afterwards. The condition
                // is tested before sleeping too, so a signal sent before this thread waits is not
                // lost.
                q.notEmpty().wait(q.mutex(), 5000, [&] { return !q.isEmptyLocked(); });
                // The wait may have ended by timeout, with the queue still empty.
                if (!q.isEmptyLocked())
                    item = q.dequeueLocked();
            }
            // Sent after the lock is released, so the woken producer need not block on the mutex.
            // Each side signals the condition the other waits on; with a capacity of 1 they take
            // turns.
            q.notFull().signal();
        }
    });
    for (int i = 0; i < 3; ++i) {
        {
            NBMutexLocker lock(q.mutex());
            QVERIFY(q.notFull().wait(q.mutex(), 5000, [&] { return !q.isFullLocked(); }));
            q.enqueueLocked(QByteArray::number(i));
        }
        q.notEmpty().signal();
    }
    consumer.join();
    QCOMPARE(q.size(), 0);
}

// Provides a QCoreApplication without any GUI.
QTEST_GUILESS_MAIN(tst_NBThread)
#include "tst_nbthread.moc"
