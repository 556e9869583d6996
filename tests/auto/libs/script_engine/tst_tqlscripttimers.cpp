// Script timers, polling queries, stopwatches: their timings (checked with
// tolerances), states and signals; errors thrown by the functions they call.

#include <script_engine/tqlscriptengine.h>
#include <script_engine/tqlscriptquery.h>
#include <script_engine/tqlscriptsingletimer.h>
#include <script_engine/tqlscripttimemeasurer.h>

#include <QElapsedTimer>
#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>

// Coarse timers may fire up to 5 % late; the event loop adds a little more.
static const int Slack = 150;

// Runs single timers, polling queries and a stopwatch against the real clock, with script
// functions evaluated in a live engine. Recorder functions store the time of each call in a script
// array, which calls() turns into milliseconds since the recorder was made; tests compare these
// with bounds widened by Slack. Timers fire only while the event loop runs, so the tests wait with
// QTRY macros, spies or qWait. The engine is renewed for each test, and the timers and queries are
// locals that go before it does.
class TestScriptTimers : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void singleTimerDefaultDelay();
    void singleTimerSetDelay_data();
    void singleTimerSetDelay();
    void singleTimerStopAndRestart();
    void singleTimerError();

    void queryStartOnceWithoutAnswer();
    void queryPeriodicAcceptedThenMissed();
    void queryTwoFunctions();
    void queryAcceptWhenStopped();
    void querySignalsSeeOldState();
    void queryErrorKeepsPolling();

    void timeMeasurer();

private:
    // A script function that records when it is called; calls() gives the
    // milliseconds from the recorder's creation.
    QJSValue recorder(const QString &name);
    QList<int> calls(const QString &name);

    QScopedPointer<TQLScriptEngine> m_engine;
};

void TestScriptTimers::init()
{
    // A fresh engine keeps script globals apart: "asked" is a number in one test and an array in
    // another.
    m_engine.reset(new TQLScriptEngine);
    m_engine->create();
}

void TestScriptTimers::cleanup()
{
    // Qt Test calls this after the test function has returned, when its local timers and queries
    // are already destroyed.
    m_engine.reset();
}

// Stores an empty array under the name and the start time under the name with "_t0" added. Calling
// it again with the same name starts a new record.
QJSValue TestScriptTimers::recorder(const QString &name)
{
    QJSEngine *js = m_engine->jsEngine();
    QJSValue global = js->globalObject();
    global.setProperty(name, js->newArray());
    // Passed as a double, which holds millisecond times since the epoch exactly and matches what
    // Date.now() gives in the script.
    global.setProperty(name + "_t0", double(QDateTime::currentMSecsSinceEpoch()));
    // The outer function binds the array to "list", so each recorder keeps pushing to its own
    // array.
    return js->evaluate("(function(list) { return function() { list.push(Date.now()); }; })")
        .call({global.property(name)});
}

// Subtracts the start time from each recorded time: a call 1003 ms after the recorder was made
// gives 1003. An unused recorder gives an empty list.
QList<int> TestScriptTimers::calls(const QString &name)
{
    QJSEngine *js = m_engine->jsEngine();
    const double t0 = js->globalObject().property(name + "_t0").toNumber();
    QList<int> result;
    const QVariantList list = js->globalObject().property(name).toVariant().toList();
    for (const QVariant &v : list)
        result.append(int(v.toDouble() - t0));
    return result;
}

void TestScriptTimers::singleTimerDefaultDelay()
{
    TQLScriptSingleTimer timer(m_engine.data());
    QCOMPARE(timer.delay(), 1000);
    QJSEngine *js = m_engine->jsEngine();
    // Lets the script function ask for the timer's state while the timer is calling it.
    js->globalObject().setProperty("timer", js->newQObject(&timer));
    QJSValue f = js->evaluate("var started = []; (function() { started.push(timer.isStarted()); })");
    QJSValue rec = recorder("fired");
    // Joins both functions into one, so that a single firing records the state first and then the
    // time.
    timer.setFunction(js->evaluate("(function(a, b) { return function() { a(); b(); }; })").call({f, rec}));
    timer.start();
    QVERIFY(timer.isStarted());
    QTRY_COMPARE_WITH_TIMEOUT(calls("fired").size(), 1, 3000);
    const int at = calls("fired").first();
    // The lower bound is 5 % under the delay, because a coarse timer may also fire early.
    QVERIFY2(at >= 950 && at <= 1000 + Slack, qPrintable(QString::number(at)));
    // Not started any more inside its own function; once only.
    QCOMPARE(js->evaluate("started.join(',')").toString(), QStringLiteral("false"));
    QVERIFY(!timer.isStarted());
    QTest::qWait(300);
    QCOMPARE(calls("fired").size(), 1);
}

// expectedAt counts from start(), not from the change of delay, which comes 200 ms later. A new
// delay of 300 leaves 100 ms to wait; one of 100 has already run out, so the timer fires at once,
// at about 200.
void TestScriptTimers::singleTimerSetDelay_data()
{
    QTest::addColumn<int>("newDelay");
    QTest::addColumn<int>("expectedAt");
    QTest::newRow("shortened to 300") << 300 << 300;
    QTest::newRow("already passed") << 100 << 200;
}

void TestScriptTimers::singleTimerSetDelay()
{
    QFETCH(int, newDelay);
    QFETCH(int, expectedAt);
    TQLScriptSingleTimer timer(m_engine.data());
    timer.setFunction(recorder("fired"));
    timer.start();
    QTest::qWait(200);
    timer.setDelay(newDelay);
    QCOMPARE(timer.delay(), newDelay);
    QVERIFY(timer.isStarted());
    QTRY_COMPARE_WITH_TIMEOUT(calls("fired").size(), 1, 2000);
    const int at = calls("fired").first();
    // Both upper bounds, 450 and 350, lie well below the default delay of 1000, so a timer that
    // ignored the change would fail.
    QVERIFY2(at >= expectedAt - 20 && at <= expectedAt + Slack, qPrintable(QString::number(at)));
}

void TestScriptTimers::singleTimerStopAndRestart()
{
    TQLScriptSingleTimer timer(m_engine.data());
    timer.setDelay(100);
    timer.setFunction(recorder("fired"));
    timer.start();
    timer.stop();
    QVERIFY(!timer.isStarted());
    timer.setDelay(50);  // a stopped timer only stores the delay
    QVERIFY(!timer.isStarted());
    // Longer than both the old delay of 100 and the new one of 50, so a timer still running would
    // have fired.
    QTest::qWait(200);
    QVERIFY(calls("fired").isEmpty());

    // The function and the stored delay survive stop() and a firing, so start() alone is enough
    // each time.
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(calls("fired").size(), 1, 2000);
    timer.start();
    QTRY_COMPARE_WITH_TIMEOUT(calls("fired").size(), 2, 2000);

    // Not callable: nothing to call, nothing reported.
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    timer.setFunction(QJSValue(5));
    timer.start();
    QTRY_VERIFY_WITH_TIMEOUT(!timer.isStarted(), 2000);
    // Script errors arrive through the event queue, so pending events are handled before counting
    // none.
    QCoreApplication::processEvents();
    QCOMPARE(errors.count(), 0);
}

void TestScriptTimers::singleTimerError()
{
    TQLScriptSingleTimer timer(m_engine.data());
    timer.setDelay(10);
    // Evaluating this only yields the function; the error is thrown later, when the timer calls
    // it.
    timer.setFunction(m_engine->jsEngine()->evaluate("(function() { throw new Error('late'); })"));
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    timer.start();
    QVERIFY(errors.wait(2000));
    QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("Error: late"));
}

void TestScriptTimers::queryStartOnceWithoutAnswer()
{
    // The defaults: 5 tries, 500 ms apart.
    TQLScriptQuery query(m_engine.data());
    QCOMPARE(query.maxTries(), 5);
    QCOMPARE(query.tryTimeout(), 500);
    QCOMPARE(query.queryTimeout(), 5000);
    QCOMPARE(query.maxMissQueries(), 2);
    QSignalSpy accepted(&query, &TQLScriptQuery::accepted);
    QSignalSpy missed(&query, &TQLScriptQuery::missed);
    query.setQueryFunction(recorder("asked"));
    query.startOnce();
    // isStarted() tells of periodic polling only, so it is false even while the tries of a single
    // cycle are still running.
    QVERIFY(!query.isStarted());
    QCOMPARE(calls("asked").size(), 1);  // the first call at once

    QTRY_COMPARE_WITH_TIMEOUT(calls("asked").size(), 5, 5000);
    const QList<int> at = calls("asked");
    for (int i = 1; i < at.size(); ++i) {
        const int step = at.at(i) - at.at(i - 1);
        // Steps between neighbouring calls are checked, not times from the start, so lateness does
        // not add up over the tries.
        QVERIFY2(step >= 450 && step <= 500 + Slack, qPrintable(QString::number(step)));
    }
    // Longer than one try timeout, so a sixth try would show up.
    QTest::qWait(700);
    QCOMPARE(calls("asked").size(), 5);
    QVERIFY(query.isMissed());
    QCOMPARE(accepted.count(), 0);
    // One unanswered cycle leaves the state at missed without sending the signal.
    QCOMPARE(missed.count(), 0);
}

void TestScriptTimers::queryPeriodicAcceptedThenMissed()
{
    TQLScriptQuery query(m_engine.data());
    // Three tries of 40 ms take 120 ms, which fits well inside a cycle of 300 ms.
    query.setQueryTimeout(300);
    query.setTryTimeout(40);
    query.setMaxTries(3);
    QJSEngine *js = m_engine->jsEngine();
    js->globalObject().setProperty("query", js->newQObject(&query));
    // The device answers the first two questions only.
    query.setQueryFunction(js->evaluate("var asked = 0; (function() { if (++asked <= 2) query.accept(); })"));
    QSignalSpy accepted(&query, &TQLScriptQuery::accepted);
    QSignalSpy missed(&query, &TQLScriptQuery::missed);
    QElapsedTimer clock;
    clock.start();
    query.start();
    QVERIFY(query.isStarted());
    // start() asks at once and the function accepts inside that call, so the signal is there
    // before the event loop has run.
    QCOMPARE(accepted.count(), 1);
    QVERIFY(query.isAccepted());

    // Cycles 3 and 4 stay silent: missed at the end of cycle 4, once.
    QVERIFY(missed.wait(3000));
    const qint64 at = clock.elapsed();
    // Cycle 4 starts at 3 * 300 = 900 ms, asks at 900, 940 and 980, and its last try runs out at
    // 1020. The bounds come to 950 and 1470.
    QVERIFY2(at >= 3 * 300 + 2 * 40 - 30 && at <= 3 * 300 + 3 * 40 + 3 * Slack,
             qPrintable(QString::number(at)));
    QVERIFY(query.isMissed());
    // More than two further silent cycles: the signal must not repeat while the state stays
    // missed.
    QTest::qWait(700);
    QCOMPARE(missed.count(), 1);
    // Still one after two answered cycles: the signal marks the change to accepted, not each
    // answer.
    QCOMPARE(accepted.count(), 1);
    // A stopped query asks nothing more.
    query.stop();
    const int asked = js->evaluate("asked").toInt();
    QTest::qWait(400);
    QCOMPARE(js->evaluate("asked").toInt(), asked);
    QVERIFY(!query.isStarted());
}

// With several functions, each accept() moves on to the next one, and only the accept() for the
// last completes the cycle and sends the signal.
void TestScriptTimers::queryTwoFunctions()
{
    TQLScriptQuery query(m_engine.data());
    query.setTryTimeout(60);
    QJSEngine *js = m_engine->jsEngine();
    js->evaluate("var asked = [];");
    query.setQueryFunction(js->evaluate("(function() { asked.push('a'); })"));
    query.addQueryFunction(js->evaluate("(function() { asked.push('b'); })"));
    QSignalSpy accepted(&query, &TQLScriptQuery::accepted);
    query.startOnce();
    QCOMPARE(js->evaluate("asked.join('')").toString(), QStringLiteral("a"));

    query.accept();  // the first answered: the next try asks the second
    QCOMPARE(accepted.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(js->evaluate("asked.join('')").toString(), QStringLiteral("ab"), 2000);
    // A partly answered cycle still counts as missed.
    QVERIFY(query.isMissed());
    query.accept();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(query.isAccepted());
    // The cycle is complete: nothing is asked again.
    QTest::qWait(200);
    QCOMPARE(js->evaluate("asked.join('')").toString(), QStringLiteral("ab"));
}

// accept() works without a start: it sets the state and sends the signal, but does not begin
// asking.
void TestScriptTimers::queryAcceptWhenStopped()
{
    TQLScriptQuery query(m_engine.data());
    query.setQueryFunction(recorder("asked"));
    QSignalSpy accepted(&query, &TQLScriptQuery::accepted);
    query.accept();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(query.isAccepted());
    QVERIFY(!query.isStarted());
    QTest::qWait(100);
    QVERIFY(calls("asked").isEmpty());

    // stop returns to missed without a signal.
    QSignalSpy missed(&query, &TQLScriptQuery::missed);
    query.stop();
    QVERIFY(query.isMissed());
    QCOMPARE(missed.count(), 0);
}

void TestScriptTimers::querySignalsSeeOldState()
{
    TQLScriptQuery query(m_engine.data());
    bool missedInHandler = false;
    // Runs directly inside accept(), so it reads the state at the moment of the signal. The flag
    // starts false, so a handler that is never called fails the test as well.
    connect(&query, &TQLScriptQuery::accepted, this, [&] { missedInHandler = query.isMissed(); });
    query.accept();
    QVERIFY(missedInHandler);
    // The state changes only after the signal's handlers have returned; code that needs the new
    // state must not read it in a handler.
    QVERIFY(query.isAccepted());
}

void TestScriptTimers::queryErrorKeepsPolling()
{
    TQLScriptQuery query(m_engine.data());
    query.setTryTimeout(30);
    query.setMaxTries(3);
    QJSEngine *js = m_engine->jsEngine();
    // The counter goes up before the throw, so it counts failed calls too.
    query.setQueryFunction(
        js->evaluate("var tries = 0; (function() { tries++; throw new Error('no device'); })"));
    QSignalSpy errors(m_engine.data(), &TQLScriptEngine::error);
    query.startOnce();
    QTRY_COMPARE_WITH_TIMEOUT(js->evaluate("tries").toInt(), 3, 2000);
    // Each failing try reports its own error. They come through the event queue and may lag behind
    // the counter, hence a separate wait.
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 3, 2000);
    QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("Error: no device"));
}

void TestScriptTimers::timeMeasurer()
{
    // A clock started before each start of the measurer bounds it, however
    // long a loaded machine keeps this thread waiting (it rounds, so one
    // millisecond more). The measurer is read first.
    QElapsedTimer clock;
    clock.start();
    TQLScriptTimeMeasurer measurer(m_engine.data());
    // Measuring begins at construction, without a start call. The value is read into a variable
    // first, so that the clock, started earlier and read later, must show at least as much.
    int read = measurer.elapsed();
    QVERIFY(read >= 0 && read <= clock.elapsed() + 1);
    // Lets a good amount of time build up, so that a reset() without effect would exceed the
    // restarted clock below.
    QTRY_VERIFY_WITH_TIMEOUT(measurer.elapsed() >= 120, 2000);
    clock.restart();
    measurer.reset();
    read = measurer.elapsed();
    QVERIFY2(read <= clock.elapsed() + 1, qPrintable(QString::number(read)));
}

// Supplies the application object and main(); the timers and queued signals above need its event
// loop.
QTEST_MAIN(TestScriptTimers)
#include "tst_tqlscripttimers.moc"
