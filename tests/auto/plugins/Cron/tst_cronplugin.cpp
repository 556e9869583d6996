// The cron plug-in under the real script engine, its schedules on a clock
// the test sets: ids, errors, what reaches the script and when.

#include "walkedclock.h"
#include <Cron/cronplugin.h>
#include <common/messagecapture.h>
#include <common/scriptrun.h>
#include <shared/tqpluginsloader.h>

#include <QtTest>

#include <ctime>

namespace {

// Functions and signal handlers write to the same array, so a test can check their order as well
// as their number. removeId is filled in by the test once the id is known.
const char Script[] = R"js(
var calls = [];
function f(on) { calls.push("f " + on); }
function g(on) { calls.push("g " + on); }
function removeMe(on) { calls.push("removeMe " + on); Cron.removeSchedule(removeId); }
function clearAll(on) { calls.push("clearAll " + on); Cron.removeAll(); }
var removeId = 0;
Cron.activated.connect(function(name) { calls.push("activated " + name); });
Cron.deactivated.connect(function(name) { calls.push("deactivated " + name); });
)js";

// ISO text without a zone is read as local time, which initTestCase sets to UTC.
QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODate);
}

}  // namespace

// Time moves just when a test sets the clock; no test waits for a timer. init starts a fresh
// script engine, add goes through the script, checkAt sets the time and runs the checks, and calls
// returns what reached the script. The plug-in itself is made once and lives through all the
// tests, so cleanup has to empty it and its id counter never starts over.
class tst_CronPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void identity();
    void idsNeverReused();
    void errorsReported_data();
    void errorsReported();
    void callsWhileMatching();
    void matchingWhenAddedCallsAtOnce();
    void invalidEditKeepsTheSchedule();
    void editKeepsIdAndFunction();
    void removedScheduleIsSilent();
    void sameFunctionTwice();
    void removedFromItsOwnFunction();
    void teardownRemovesAll();

private:
    int add(const QString &pattern, const QString &function);
    // The clock set to a time, and every schedule's check run at it, in
    // the order of their ids.
    void checkAt(const QString &time);
    QString calls();

    // The plug-in is built on this clock, so assigning to now changes the time its evaluators see.
    WalkedClock m_clock;
    CronPlugin *m_plugin = nullptr;  // a built-in: the loader's list owns it
    ScriptRun m_run;
};

void tst_CronPlugin::initTestCase()
{
    qputenv("TZ", "UTC");
    // The C library takes up the changed TZ at this call.
    tzset();
    m_plugin = new CronPlugin(m_clock.clock());
    // Must come before init, so that the plug-in is in the loader's list when the script engine
    // starts.
    TQPluginsLoader::addBuiltinPlugin(m_plugin);
}

void tst_CronPlugin::init()
{
    // A Monday, at a time that matches none of the patterns the tests add while it stands, so
    // adding them calls nothing.
    m_clock.now = at("2024-06-03T07:30:00");
    QString error;
    QVERIFY2(m_run.start(TQL::ServerData(), QString::fromLatin1(Script), &error), qPrintable(error));
}

void tst_CronPlugin::cleanup()
{
    m_plugin->removeAll();
    m_run.stop();
}

int tst_CronPlugin::add(const QString &pattern, const QString &function)
{
    // Both values go between single quotes, so neither may contain one. The result is the new id,
    // or 0 for a refused pattern.
    return m_run.eval(QStringLiteral("Cron.addSchedule('%1', '%2')").arg(pattern, function)).toInt();
}

void tst_CronPlugin::checkAt(const QString &time)
{
    // The clock is set before the checks, as each evaluator compares its pattern with the time it
    // reads during its own check.
    m_clock.now = at(time);
    for (const CronPlugin::CronData &data : m_plugin->schedules())
        WalkedClock::check(*data.cron);
}

// Reading also empties the list, so each comparison covers just what happened since the one
// before. With no calls the text is empty and equals QString().
QString tst_CronPlugin::calls()
{
    const QString text = m_run.eval(QStringLiteral("calls.join('; ')")).toString();
    m_run.eval(QStringLiteral("calls = []"));
    return text;
}

void tst_CronPlugin::identity()
{
    QCOMPARE(m_plugin->name(), QStringLiteral("Cron"));
    QCOMPARE(m_plugin->description(), QStringLiteral("Cron scheduller plugin"));
    QCOMPARE(m_plugin->version(), QStringLiteral("1.1"));
    QCOMPARE(m_plugin->type(), TQPluginBase::Script);
    QCOMPARE(m_run.eval(QStringLiteral("Cron.help()")).toString(),
             QStringLiteral("[Minute] [Hour] [Day] [Month] [DayofWeek] [Year]"));
    QCOMPARE(m_run.eval(QStringLiteral("Cron.lastError()")).toString(), QString());
}

void tst_CronPlugin::idsNeverReused()
{
    MessageCapture log(MessageCapture::Quiet);
    // The counter goes on from the tests before; what counts is the order.
    const int first = add(QStringLiteral("0 8 * * * *"), QStringLiteral("f"));
    QVERIFY(first >= 1);
    QCOMPARE(add(QStringLiteral("0 8 * * *"), QStringLiteral("f")), 0);
    // The refused pattern used up an id as well: if first is 5, the failure takes 6 and this
    // schedule gets 7.
    QCOMPARE(add(QStringLiteral("0 9 * * * *"), QStringLiteral("f")), first + 2);
    m_run.eval(QStringLiteral("Cron.removeAll()"));
    QVERIFY(m_plugin->schedules().isEmpty());
    // Removing all schedules does not set the counter back.
    QCOMPARE(add(QStringLiteral("0 9 * * * *"), QStringLiteral("f")), first + 3);
    m_run.eval(QStringLiteral("Cron.removeSchedule(%1)").arg(first + 3));
    QCOMPARE(add(QStringLiteral("0 9 * * * *"), QStringLiteral("f")), first + 4);
    // An id no schedule has changes nothing.
    m_run.eval(QStringLiteral("Cron.removeSchedule(999); Cron.editSchedule(999, '* * * * * *')"));
    QCOMPARE(m_plugin->schedules().size(), 1);
    QCOMPARE(m_plugin->schedules().first().id, first + 4);
}

void tst_CronPlugin::errorsReported_data()
{
    // One row for each stage of refusal: the number of fields, a value outside its range, and the
    // syntax of a field. In the second row the 0 stands in the day of the week, which runs from 1
    // to 7.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("error");
    QTest::newRow("five fields") << "* * * * *"
                                 << "Wrong number of fields: expected 6, got 5";
    QTest::newRow("out of range") << "0 0 * * 0 *"
                                  << "Value 0 out of range [1;7]";
    QTest::newRow("no range beginning") << "-5 * * * * *"
                                        << "Syntax error at -5: range has no beginning";
}

void tst_CronPlugin::errorsReported()
{
    QFETCH(QString, pattern);
    QFETCH(QString, error);
    MessageCapture log(MessageCapture::Quiet);
    QCOMPARE(add(pattern, QStringLiteral("f")), 0);
    QCOMPARE(m_run.eval(QStringLiteral("Cron.lastError()")).toString(), error);
    // Logged exactly once, with the same text that lastError gives the script.
    QCOMPARE(log.matching(QStringLiteral("[CronPlugin] ") + error).size(), 1);
    QVERIFY(m_plugin->schedules().isEmpty());
    // The next good pattern clears it.
    QVERIFY(add(QStringLiteral("0 8 * * * *"), QStringLiteral("f")) > 0);
    QCOMPARE(m_run.eval(QStringLiteral("Cron.lastError()")).toString(), QString());
}

void tst_CronPlugin::callsWhileMatching()
{
    QVERIFY(add(QStringLiteral("* 8 * * 1-5 *"), QStringLiteral("f")) > 0);
    checkAt("2024-06-03T07:59:00");
    QCOMPARE(calls(), QString());
    checkAt("2024-06-03T08:00:00");
    checkAt("2024-06-03T08:01:00");
    // The function is called at each check that matches, not just on the change: two checks, two
    // calls, each followed by its signal.
    QCOMPARE(calls(), QStringLiteral("f true; activated f; f true; activated f"));
    checkAt("2024-06-03T09:00:00");
    checkAt("2024-06-03T09:01:00");
    // Leaving the match is reported once; the check at 09:01 adds nothing.
    QCOMPARE(calls(), QStringLiteral("f false; deactivated f"));
    // Saturday: nothing.
    checkAt("2024-06-08T08:30:00");
    QCOMPARE(calls(), QString());
}

void tst_CronPlugin::matchingWhenAddedCallsAtOnce()
{
    m_clock.now = at("2024-06-03T08:00:40");
    // The pattern counts in whole minutes, so 08:00:40 still matches 0 8. Adding runs the first
    // check itself, without checkAt.
    QVERIFY(add(QStringLiteral("0 8 * * * *"), QStringLiteral("f")) > 0);
    QCOMPARE(calls(), QStringLiteral("f true; activated f"));
    checkAt("2024-06-03T08:01:00");
    QCOMPARE(calls(), QStringLiteral("f false; deactivated f"));
}

void tst_CronPlugin::invalidEditKeepsTheSchedule()
{
    MessageCapture log(MessageCapture::Quiet);
    const int id = add(QStringLiteral("0 8 * * * *"), QStringLiteral("f"));
    QVERIFY(id > 0);
    m_run.eval(QStringLiteral("Cron.editSchedule(%1, '* * 8')").arg(id));
    QCOMPARE(m_run.eval(QStringLiteral("Cron.lastError()")).toString(),
             QStringLiteral("Wrong number of fields: expected 6, got 3"));
    QCOMPARE(log.matching(QStringLiteral("[CronPlugin] Wrong number of fields: expected 6, got 3")).size(),
             1);
    QCOMPARE(m_plugin->schedules().size(), 1);
    // The new pattern is refused before the old evaluator is given up, so the schedule goes on as
    // it was.
    QCOMPARE(m_plugin->schedules().first().cron->pattern(), QStringLiteral("0 8 * * * *"));
    checkAt("2024-06-03T08:00:00");
    QCOMPARE(calls(), QStringLiteral("f true; activated f"));
}

void tst_CronPlugin::editKeepsIdAndFunction()
{
    const int id = add(QStringLiteral("* 8 * * * *"), QStringLiteral("g"));
    checkAt("2024-06-03T08:00:00");
    QCOMPARE(calls(), QStringLiteral("g true; activated g"));
    // The old evaluator goes without a word, even while active; the new
    // one matches now and says so.
    m_run.eval(QStringLiteral("Cron.editSchedule(%1, '* 8-9 * * * *')").arg(id));
    QCOMPARE(calls(), QStringLiteral("g true; activated g"));
    QCOMPARE(m_plugin->schedules().size(), 1);
    QCOMPARE(m_plugin->schedules().first().id, id);
    QCOMPARE(m_plugin->schedules().first().script, QStringLiteral("g"));
    m_run.eval(QStringLiteral("Cron.editSchedule(%1, '0 12 * * * *')").arg(id));
    // The time is still 08:00, which 0 12 does not match, so there is no call with true; and the
    // replaced evaluator sends no false although it was active.
    QCOMPARE(calls(), QString());
    QCOMPARE(m_run.eval(QStringLiteral("Cron.lastError()")).toString(), QString());
}

void tst_CronPlugin::removedScheduleIsSilent()
{
    const int id = add(QStringLiteral("* 8 * * * *"), QStringLiteral("f"));
    checkAt("2024-06-03T08:00:00");
    QCOMPARE(calls(), QStringLiteral("f true; activated f"));
    // Taken before the removal, to follow the evaluator after the plug-in has let go of it.
    QPointer<QCron> evaluator = m_plugin->schedules().first().cron;
    m_run.eval(QStringLiteral("Cron.removeSchedule(%1)").arg(id));
    QVERIFY(m_plugin->schedules().isEmpty());
    // Even a check still due from its timer reaches nobody.
    if (evaluator) {
        // At 09:00 an attached evaluator would report false.
        m_clock.now = at("2024-06-03T09:00:00");
        WalkedClock::check(*evaluator);
    }
    // No event loop is running here, so the deferred deletion has to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(evaluator.isNull());
    QCOMPARE(calls(), QString());
}

void tst_CronPlugin::sameFunctionTwice()
{
    const int a = add(QStringLiteral("* 8 * * * *"), QStringLiteral("f"));
    const int b = add(QStringLiteral("* 8-9 * * * *"), QStringLiteral("f"));
    // Equal function names do not merge: there are two schedules with ids of their own.
    QVERIFY(a > 0 && b == a + 1);
    checkAt("2024-06-03T08:59:00");
    QCOMPARE(calls(), QStringLiteral("f true; activated f; f true; activated f"));
    checkAt("2024-06-03T09:00:00");
    // At 09:00 the first schedule ends and the second still matches. The calls come in the order
    // of the ids.
    QCOMPARE(calls(), QStringLiteral("f false; deactivated f; f true; activated f"));
    m_run.eval(QStringLiteral("Cron.removeSchedule(%1)").arg(b));
    checkAt("2024-06-03T10:00:00");
    // The first reported its end at 09:00, and the second is gone before it could.
    QCOMPARE(calls(), QString());
}

void tst_CronPlugin::removedFromItsOwnFunction()
{
    const int id = add(QStringLiteral("* 8 * * * *"), QStringLiteral("removeMe"));
    // The id is known just after adding, so the script gets it now, before the check that uses it.
    m_run.eval(QStringLiteral("removeId = %1").arg(id));
    add(QStringLiteral("* 8 * * * *"), QStringLiteral("clearAll"));
    checkAt("2024-06-03T08:00:00");
    // Each function removes its own schedule while it is being called, yet the activated signal
    // still follows, and the second schedule is still checked after the first is gone.
    QCOMPARE(calls(), QStringLiteral("removeMe true; activated removeMe; clearAll true; activated clearAll"));
    QVERIFY(m_plugin->schedules().isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    checkAt("2024-06-03T09:00:00");
    QCOMPARE(calls(), QString());
}

void tst_CronPlugin::teardownRemovesAll()
{
    add(QStringLiteral("* 8 * * * *"), QStringLiteral("f"));
    add(QStringLiteral("* 9 * * * *"), QStringLiteral("g"));
    QCOMPARE(m_plugin->schedules().size(), 2);
    // The script engine's removal calls destroy on every plug-in.
    m_run.stop();
    // Stopping the engine is enough; removeAll was not called.
    QVERIFY(m_plugin->schedules().isEmpty());
    QString error;
    // Started again so that cleanup finds the engine running, as after the other tests.
    QVERIFY(m_run.start(TQL::ServerData(), QString::fromLatin1(Script), &error));
}

// A core application is enough, as nothing here opens a window.
QTEST_GUILESS_MAIN(tst_CronPlugin)
#include "tst_cronplugin.moc"
