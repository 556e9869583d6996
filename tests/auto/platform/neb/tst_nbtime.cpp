/*
 * Checks the timing, waiting and random helpers against real clocks and threads. Qt Test runs the
 * private slots one by one and feeds a test from the slot of the same name ending in _data, where
 * there is one. The tests share no state: each builds the clocks, mutexes and conditions it needs.
 */
#include <QtTest>

#include <neb/nbconditionvariable.h>
#include <neb/nbmutex.h>
#include <neb/nbrandom.h>
#include <neb/nbsleep.h>
#include <neb/nbsystemtime.h>
#include <neb/nbtimemeasurer.h>

#include <atomic>
#include <thread>

class tst_NBTime : public QObject
{
    Q_OBJECT
private slots:
    void sleepNonPositiveReturnsAtOnce_data();
    void sleepNonPositiveReturnsAtOnce();
    void sleepWaits();
    void systemTimeMonotonic();
    void msecsToCarries_data();
    void msecsToCarries();
    void measurerRestart();
    void conditionTimesOut();
    void conditionSignalledFromThread();
    void randomRange();
};

void tst_NBTime::sleepNonPositiveReturnsAtOnce_data()
{
    QTest::addColumn<int>("us");
    QTest::newRow("zero") << 0;
    QTest::newRow("-3") << -3;
    // The smallest int has no positive counterpart in int. Read as unsigned it would be 2147483648
    // microseconds, about 36 minutes.
    QTest::newRow("int min") << std::numeric_limits<int>::min();
}

void tst_NBTime::sleepNonPositiveReturnsAtOnce()
{
    QFETCH(int, us);
    NBTimeMeasurer m;
    nbUSleep(us);
    // Generous bound: a negative value read as unsigned would sleep for an hour.
    QVERIFY(m.elapsed() < 1.0);
}

void tst_NBTime::sleepWaits()
{
    NBTimeMeasurer m;
    nbUSleep(3000);
    // 3000 microseconds are 3.0 ms. There is no upper bound, because a busy machine may wake the
    // thread late.
    QVERIFY(m.elapsedMs() >= 3.0);
}

void tst_NBTime::systemTimeMonotonic()
{
    NBSystemTime prev = NBSystemTime::current(true);
    for (int i = 0; i < 1000; ++i) {
        const NBSystemTime now = NBSystemTime::current(true);
        QVERIFY(!(now < prev));
        QVERIFY(now.nanoseconds >= 0 && now.nanoseconds < 1000000000);
        prev = now;
    }
    // The wall clock is in this century.
    QVERIFY(NBSystemTime::current(false).seconds > 1600000000);
}

void tst_NBTime::msecsToCarries_data()
{
    QTest::addColumn<qint64>("s1");
    QTest::addColumn<qint64>("ns1");
    QTest::addColumn<qint64>("s2");
    QTest::addColumn<qint64>("ns2");
    QTest::addColumn<qint64>("ms");
    QTest::newRow("same second") << qint64(10) << qint64(100000000) << qint64(10) << qint64(600000000)
                                 << qint64(500);
    // From 10.9 s to 11.1 s the nanoseconds differ by -800000000, so the whole second has to make
    // up for it: 1000 - 800 = 200 ms.
    QTest::newRow("carry") << qint64(10) << qint64(900000000) << qint64(11) << qint64(100000000)
                           << qint64(200);
    QTest::newRow("whole seconds") << qint64(10) << qint64(0) << qint64(12) << qint64(0) << qint64(2000);
}

void tst_NBTime::msecsToCarries()
{
    QFETCH(qint64, s1);
    QFETCH(qint64, ns1);
    QFETCH(qint64, s2);
    QFETCH(qint64, ns2);
    QFETCH(qint64, ms);
    NBSystemTime a{s1, ns1};
    NBSystemTime b{s2, ns2};
    QCOMPARE(a.msecsTo(b), ms);
    // A fraction such as 0.2 has no exact binary form, hence the rounding before the comparison.
    QCOMPARE(qRound64(a.secondsTo(b) * 1000), ms);
}

void tst_NBTime::measurerRestart()
{
    NBTimeMeasurer m;
    nbUSleep(2000);
    QVERIFY(m.elapsed() >= 0.002);
    m.restart();
    QVERIFY(m.elapsed() < 0.002 + 1.0);  // restarted, not still counting from construction
    NBSystemTime past = NBSystemTime::current(true);
    // Moving the start back gives a long elapsed time without a sleep of five seconds.
    past.seconds -= 5;
    m.restart(past);
    QVERIFY(m.elapsed() >= 5.0);
}

void tst_NBTime::conditionTimesOut()
{
    NBMutex mutex;
    NBConditionVariable cond;
    NBMutexLocker locker(mutex);
    QVERIFY(!cond.wait(mutex, 5));
    // With a predicate the result follows the predicate: false until the timeout fails, true
    // succeeds without a signal.
    QVERIFY(!cond.wait(mutex, 5, [] { return false; }));
    QVERIFY(cond.wait(mutex, 5, [] { return true; }));
    // The mutex is held again after the waits.
    QVERIFY(!mutex.tryLock());
}

void tst_NBTime::conditionSignalledFromThread()
{
    NBMutex mutex;
    NBConditionVariable cond;
    bool ready = false;
    std::thread worker([&] {
        NBMutexLocker locker(mutex);
        ready = true;
        cond.signal();
    });
    {
        NBMutexLocker locker(mutex);
        // The worker may signal before this wait begins; the predicate then finds ready set, so
        // the early signal is not missed. Both sides touch ready under the mutex.
        QVERIFY(cond.wait(mutex, 10000, [&] { return ready; }));
    }
    worker.join();
}

void tst_NBTime::randomRange()
{
    bool negative = false, positive = false;
    for (int i = 0; i < 10000; ++i) {
        const double r = randomd();
        QVERIFY(r >= -1.0 && r <= 1.0);
        // Both outer quarters of the range must turn up, so a generator limited to 0 to 1 fails.
        negative |= r < -0.5;
        positive |= r > 0.5;
    }
    QVERIFY(negative && positive);
}

QTEST_GUILESS_MAIN(tst_NBTime)
#include "tst_nbtime.moc"
