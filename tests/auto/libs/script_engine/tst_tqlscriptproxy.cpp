// The global TQL as scripts use it, on a headless engine: logs and operator
// messages, sleeps (through a recording sleep function), dates, random
// numbers, delayed calls, properties with bound commands, variables and saved
// values with and without a running variables database, the objects TQL
// makes, scripts, widgets, the form description and resources. Variables a
// script sets come back after a restart, and their history is in the SQLite
// file and, when the configuration chooses it, in a real InfluxDB.

#include <common/influxdfixture.h>
#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <script_engine/tqldebughandler.h>
#include <script_engine/tqlscriptengine.h>
#include <script_engine/tqlscriptproxy.h>
#include <shared/tqpluginsloader.h>
#include <shared/tqruntime.h>

#include <kel/kelutils.h>

#include <QElapsedTimer>
#include <QJSEngine>
#include <QLabel>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <memory>

// ---- A packet plug-in that records the commands sent ------------------------------

class ProxyTestPacket : public TQPluginBasePacket
{
    Q_OBJECT

public:
    // builtin() finds the plug-in by this name, so the text must match the one used in
    // initTestCase().
    QString name() const override { return QStringLiteral("ProxyTestPacket"); }
    // Notes the command's name and its argument values instead of talking to a device. The two
    // objects are not looked at, and the returned bytes are just the name in UTF-8; the tests
    // check the list, not these bytes.
    QByteArray sendPacket(TQL::Object &, TQL::Object &, TQL::Command &command) override
    {
        sent.append(qMakePair(command.name, command.argumentValues));
        return command.name.toUtf8();
    }

    // Static, so that tests can read it without a pointer to the registered plug-in. It outlives
    // each test, which is why init() empties it.
    static QList<QPair<QString, QMap<QString, QVariant>>> sent;
};
QList<QPair<QString, QMap<QString, QVariant>>> ProxyTestPacket::sent;

namespace {

// Kept outside the test class because recordSleep() is a free function and has no object to write
// to. The unit is microseconds, whichever sleep function the script called.
QList<qint64> recordedSleeps;
// Returns at once, so a row such as sleep(3600) takes no real time.
void recordSleep(qint64 us)
{
    recordedSleeps.append(us);
}

// 2024-03-01 01:30:00 local time: early in the day, after a leap day, far
// from any change of summer time.
QDateTime fixedNow()
{
    return QDateTime(QDate(2024, 3, 1), QTime(1, 30), Qt::LocalTime);
}

// Both name and type must fit; the result is null when no plug-in does. The pointer is the
// loader's own entry, not a copy, so callers must not delete it.
TQPluginBase *builtin(const QString &name, TQPluginBase::PluginType type)
{
    for (const auto &info : TQPluginsLoader::builtinPlugins())
        if (info.plugin->name() == name && info.plugin->type() == type)
            return info.plugin;
    return nullptr;
}

// The store text is filled in before parseStore() runs, so keep that order.
TQL::ScriptVariable variable(const QString &name)
{
    TQL::ScriptVariable v;
    v.name = name;
    v.storeText = QStringLiteral("inf");
    v.parseStore();
    return v;
}

// The first column of every row, read through a connection of its own.
QVariantList column(const QString &file, const QString &statement)
{
    QVariantList values;
    {
        // A named connection leaves the default connection, and those with other names, untouched.
        // The inner block matters: the database handle and the query must be gone before
        // removeDatabase(), or Qt warns that the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            // A statement that fails, for example on a table that does not exist, leaves the list
            // empty. The caller's comparison then reports it.
            if (q.exec(statement))
                while (q.next())
                    values.append(q.value(0));
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return values;
}

// Spins until the clock shows another value, so two samples taken before and after it get
// different millisecond stamps. The wait is a millisecond at most on a steady clock.
void nextMillisecond()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    while (QDateTime::currentMSecsSinceEpoch() == now) {}
}

}  // namespace

// Qt Test runs initTestCase() once, then init() and cleanup() around each test function and each
// data row. So every row has its own engine, working directory and server data, while the message
// capture, the packet plug-in and the InfluxDB server are shared by the whole run.
class TestScriptProxy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void slotOrder();
    void logAndMessage();
    void sleeps_data();
    void sleeps();
    void platformSleep();
    void lastDate_data();
    void lastDate();
    void randomNumbers();
    void delayedCalls();
    void delayedCallError();
    void delayedCallsDieWithEngine();
    void propertiesAndCommands();
    void variablesWithoutDatabase();
    void madeObjects();
    void scriptsWidgetsForm();
    void resources_data();
    void resources();
    void resourceLinkOutside();
    void variablesSurviveRestart_data();
    void variablesSurviveRestart();

private:
    // Runs code in the global scope of the current engine, so a var declared in one call is still
    // there in the next. A script error is printed and handed back as the result, and does not
    // fail the test by itself: callers have to check the value or isError().
    QJSValue eval(const QString &code)
    {
        const QJSValue result = m_engine->jsEngine()->evaluate(code);
        if (result.isError())
            qWarning().noquote() << "script error:" << result.toString();
        return result;
    }
    // The file that selects the databases. init() and cleanup() both remove it, so a row that
    // wrote it cannot change the stores of the next one.
    QString configPath() const { return KEL::userPath(KEL::UserConfig, QStringLiteral("server")); }
    void buildServerData();

    std::unique_ptr<MessageCapture> m_messages;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TQLScriptEngine> m_engine;
    ScratchHome m_home;
    QString m_oldCwd;
    QString m_data;
    // Borrowed from the plug-in loader. Its id goes into the commands that buildServerData()
    // makes, so it has to be set before the first init().
    TQPluginBase *m_packet = nullptr;
    InfluxdFixture m_influx;
    // The search for the server and its start happen at most once in a run. The outcome stays in
    // the two fields below.
    bool m_influxTried = false;
    bool m_influxStarted = false;
    QString m_influxWhy;
};

void TestScriptProxy::initTestCase()
{
    QVERIFY(m_home.apply());
    // Registered before any engine exists, because init() calls loadPlugins() on each new engine
    // and the commands refer to this plug-in.
    TQPluginsLoader::addBuiltinPlugin(new ProxyTestPacket);
    m_packet = builtin(QStringLiteral("ProxyTestPacket"), TQPluginBase::Packet);
    // A failure here makes Qt Test skip all test functions, which is needed because
    // buildServerData() uses the pointer without a check.
    QVERIFY(m_packet);
    // The engine's handler first, so that the capture sees every line.
    TQLDebugHandler::instance();
    m_messages = std::make_unique<MessageCapture>();
    // Taken before init() moves the process into a temporary directory for the first time;
    // cleanup() goes back here.
    m_oldCwd = QDir::currentPath();
    m_data = TestFiles::dataFile(QStringLiteral("proxy"));
    QVERIFY(QFile::exists(m_data + QStringLiteral("/res/hello.txt")));
}

void TestScriptProxy::cleanupTestCase()
{
    m_influx.kill();
    m_messages.reset();
    TQRuntime *runtime = TQRuntime::instance();
    // The runtime is a singleton that outlives this class, so the data whose commands name the
    // test plug-in is taken out of it.
    runtime->serverData = TQL::ServerData();
    runtime->formJson.clear();
    runtime->testMode = false;
}

void TestScriptProxy::init()
{
    // The variables database keeps its files in the working directory.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Must come before the engine is made: the history file is later opened by the relative path
    // projects/Plant_history.dat, which has to lead into this test's own folder.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    // The configuration is read when the engine is made, so an old file has to go before that.
    QFile::remove(configPath());
    // From here on scripts do not really wait; platformSleep() switches this off again for itself.
    TQLScriptProxy::setSleepFunction(&recordSleep);
    recordedSleeps.clear();
    ProxyTestPacket::sent.clear();
    m_messages->clear();
    buildServerData();
    m_engine = std::make_unique<TQLScriptEngine>();
    m_engine->loadPlugins();
    m_engine->create();
}

void TestScriptProxy::cleanup()
{
    // The engine goes first, since stopping it writes queued values and its working directory must
    // still be there.
    m_engine.reset();
    TQLScriptProxy::setSleepFunction(nullptr);
    TQRuntime::instance()->formJson.clear();
    // Reset here and not at the end of the test that sets it, because a failed check returns from
    // the test function early while cleanup() still runs.
    TQRuntime::instance()->testMode = false;
    QFile::remove(configPath());
    // Leave the temporary directory before the next line deletes it, so that the process never
    // stands in a folder that is gone.
    QDir::setCurrent(m_oldCwd);
    m_dir.reset();
}

// Room1 with the command setLevel(level), the plain property level and the
// property power bound to the one-argument command setPower(v).
void TestScriptProxy::buildServerData()
{
    TQL::ServerData data;
    TQL::Object room;
    room.addProperty("level", 5);
    room.addProperty("power", 0);
    TQL::Command setLevel;
    setLevel.flags = TQL::Output;  // a command in server data
    setLevel.argumentNames = QStringList{"level"};
    setLevel.pluginCommands = {TQL::PluginCommand{{}, m_packet->id(), nullptr}};
    setLevel.devicePaths = NBStringList{NBString("test://dev")};
    room.commands.insert("setLevel", setLevel);
    // A copy keeps the flags, the plug-in command and the device path. Only the argument name and
    // the bound property differ, so both commands end up in ProxyTestPacket::sendPacket().
    TQL::Command setPower = setLevel;
    setPower.argumentNames = QStringList{"v"};
    setPower.boundProperty = "power";
    room.commands.insert("setPower", setPower);
    data.root.addObject("Room1", room);
    // The project name turns up in the names of the stores: Plant_history.dat for SQLite and
    // TQL_Plant_history for InfluxDB.
    data.projectProperties.addProperty("name", "Plant");
    data.resourceDir = m_data + QStringLiteral("/res");
    // Tests that need ids or pointers look the room up in the runtime afterwards and do not use
    // the local objects built here.
    TQRuntime::instance()->setServerData(data);
}

// Compares the slots with a fixed list, in order of declaration. A slot that is added, removed,
// renamed or moved fails here, since it would shift the index of those after it.
void TestScriptProxy::slotOrder()
{
    // Their meta-object indices are part of the script interface.
    const QStringList expected = {
        "__sendCommand", "__processCommand", "__varGet",    "__varSet",        "__propGet", "__propSet",
        "log",           "message",          "usleep",      "msleep",          "sleep",     "lastDate",
        "randomInt",     "randomFloat",      "getVariable", "setVariable",     "load",      "save",
        "formJSON",      "getScript",        "getResource", "getWidget",       "newTimer",  "newSingleTimer",
        "newQuery",      "newTimeMeasurer",  "delayCall",   "cancelDelayCall", "isTest",    "isRelease"};
    const QMetaObject &meta = TQLScriptProxy::staticMetaObject;
    QStringList names;
    // Starting at methodOffset() leaves out the methods inherited from the base classes.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Public);
        const QString name = QString::fromLatin1(method.name());
        // The meta-object has an extra entry, right after the full one and with the same name, for
        // each argument that may be left out. Only neighbours are folded, so a name that came up
        // again further down would still break the comparison.
        if (names.isEmpty() || names.last() != name)  // shorter forms of default arguments
            names << name;
    }
    QCOMPARE(names, expected);
    // Seven defaults give eight forms of lastDate.
    int lastDateForms = 0;
    // The comparison counts as 0 or 1, so the sum is the number of entries with that name: from
    // seven arguments down to none.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        lastDateForms += meta.method(i).name() == "lastDate";
    QCOMPARE(lastDateForms, 8);
}

void TestScriptProxy::logAndMessage()
{
    QPlainTextEdit view;
    m_engine->setLogView(&view);
    QSignalSpy logs(m_engine.get(), &TQLScriptEngine::log);
    QSignalSpy debug(m_engine.get(), &TQLScriptEngine::debug);
    QSignalSpy messages(m_engine.get(), &TQLScriptEngine::message);

    // Both spellings are tried, the global function and the method of TQL. A level that is left
    // out arrives as 0.
    eval("log('x'); TQL.log('y', 3);");
    QCOMPARE(logs.count(), 2);
    QCOMPARE(logs.at(0), (QVariantList{"x", 0}));
    QCOMPARE(logs.at(1), (QVariantList{"y", 3}));
    QVERIFY(messages.isEmpty());

    eval("message('x'); TQL.message('door open', 2);");
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0), (QVariantList{"x", 0}));
    QCOMPARE(messages.at(1), (QVariantList{"door open", 2}));
    // Each message is also sent out as a debug line with the prefix "Msg: ", and the log view
    // shows the same text. The level is not part of it.
    QCOMPARE(debug.count(), 2);
    QCOMPARE(debug.at(0).at(0).toString(), QStringLiteral("Msg: x"));
    QCOMPARE(debug.at(1).at(0).toString(), QStringLiteral("Msg: door open"));
    QCOMPARE(view.toPlainText(), QStringLiteral("Msg: x\nMsg: door open"));
    QCOMPARE(logs.count(), 2);  // messages are not log entries
}

// Each row gives a script call, the microseconds the sleep function must receive and the start of
// the expected warning. The factors are 1000000 for sleep, 1000 for msleep and 1 for usleep, so
// sleep(0.25) gives 250000.
void TestScriptProxy::sleeps_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<qint64>("us");
    QTest::addColumn<QString>("warning");  // the one log line's start; empty for none
    const qint64 max = TQLScriptProxy::maxSleepMicroseconds;
    const QString waits = QStringLiteral("[TQLScriptProxy::sleep] Warning: the script's thread waits");
    const QString cut = QStringLiteral("[TQLScriptProxy::sleep] Warning: a sleep of");
    QTest::newRow("sleep quarter") << "sleep(0.25)" << qint64(250000) << QString();
    QTest::newRow("msleep 3") << "msleep(3)" << qint64(3000) << QString();
    QTest::newRow("usleep 17") << "TQL.usleep(17)" << qint64(17) << QString();
    // 0.0000015 s is 1.5 microseconds, which rounds up to 2; cutting off the fraction would give
    // 1.
    QTest::newRow("TQL.sleep") << "TQL.sleep(0.0000015)" << qint64(2) << QString();
    // -2.6 microseconds becomes -3, so rounding goes to the nearest whole number for negative
    // values too.
    QTest::newRow("rounds away from zero") << "sleep(-0.0000026)" << qint64(-3) << QString();
    QTest::newRow("negative ms") << "TQL.msleep(-5)" << qint64(-5000) << QString();
    // The limit holds in both directions: -1e12 s would be -1e18 microseconds and is cut to -max.
    // A negative value brings no warning, however large.
    QTest::newRow("very negative") << "sleep(-1e12)" << -max << QString();
    // NaN has no integer value, so it has to be caught before the conversion; it counts as no wait
    // at all.
    QTest::newRow("NaN") << "sleep(NaN)" << qint64(0) << QString();
    // The warning starts above 10 seconds, not at it: 10000000 is still silent and 10000001 in the
    // next row is not.
    QTest::newRow("10 s, no warning") << "usleep(10000000)" << qint64(10000000) << QString();
    QTest::newRow("just over 10 s") << "usleep(10000001)" << qint64(10000001) << waits;
    QTest::newRow("12 s") << "sleep(12)" << qint64(12000000) << waits;
    QTest::newRow("hours") << "sleep(3600)" << qint64(3600000000) << waits;
    // 2147484 ms is 2147484000 microseconds, just above the largest 32-bit int, 2147483647. The
    // product must be formed in 64 bits.
    QTest::newRow("ms beyond int microseconds") << "msleep(2147484)" << qint64(2147484000) << waits;
    // The largest int of milliseconds just reaches the limit, so it is passed on whole with the
    // ordinary warning and not the one about a sleep that was cut.
    QTest::newRow("longest msleep") << "msleep(2147483647)" << max << waits;
    // 3e9 s would be 3e15 microseconds. The value is cut to the limit, and this warning takes the
    // place of the other one: a row expects exactly one line.
    QTest::newRow("beyond the longest") << "sleep(3e9)" << max << cut;
    QTest::newRow("infinite") << "sleep(Infinity)" << max << cut;
}

void TestScriptProxy::sleeps()
{
    QFETCH(QString, script);
    QFETCH(qint64, us);
    QFETCH(QString, warning);
    QSignalSpy logs(m_engine.get(), &TQLScriptEngine::log);
    QVERIFY(!eval(script).isError());
    // Comparing the whole list also proves that the sleep function was called exactly once.
    QCOMPARE(recordedSleeps, QList<qint64>{us});
    QCOMPARE(logs.count(), warning.isEmpty() ? 0 : 1);
    if (!warning.isEmpty()) {
        // A log entry holds the text first and the level second; warnings have level 2.
        QCOMPARE(logs.at(0).at(1).toInt(), 2);
        QVERIFY2(logs.at(0).at(0).toString().startsWith(warning), qPrintable(logs.at(0).at(0).toString()));
    }
}

void TestScriptProxy::platformSleep()
{
    // A null function brings back the platform's own sleep, so this test really waits.
    TQLScriptProxy::setSleepFunction(nullptr);
    // Negative waits return at once instead of turning into huge unsigned ones.
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!eval("msleep(-1000); sleep(-3600); usleep(-1); sleep(-0.0000026)").isError());
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    // A real one blocks at least as long as asked.
    clock.restart();
    eval("msleep(20)");
    // The clock counts whole milliseconds, so a wait of 20 may be read as 19.
    QVERIFY(clock.elapsed() >= 19);
    // Shows that none of these calls went through recordSleep().
    QVERIFY(recordedSleeps.isEmpty());
}

// The first column is the argument list as script text, pasted between the brackets of lastDate().
// The arguments are years, months, days, hours, minutes, seconds and milliseconds to go back;
// negative ones count as nothing.
void TestScriptProxy::lastDate_data()
{
    QTest::addColumn<QString>("args");
    QTest::addColumn<QDateTime>("expected");
    // From the fixed clock's 2024-03-01 01:30:00 (local time).
    const auto at = [](int y, int M, int d, int h, int m, int s = 0, int z = 0) {
        return QDateTime(QDate(y, M, d), QTime(h, m, s, z), Qt::LocalTime);
    };
    QTest::newRow("now") << "" << at(2024, 3, 1, 1, 30);
    QTest::newRow("negative year ignored") << "-1" << at(2024, 3, 1, 1, 30);
    QTest::newRow("all negative") << "-1, -2, -3, -4, -5, -6, -7" << at(2024, 3, 1, 1, 30);
    QTest::newRow("a year") << "1" << at(2023, 3, 1, 1, 30);
    QTest::newRow("two months") << "0, 2" << at(2024, 1, 1, 1, 30);
    QTest::newRow("one day, the leap day") << "0, 0, 1" << at(2024, 2, 29, 1, 30);
    // Pins the order of the steps. Year and month first give 2023-02-01, and one day less is
    // 2023-01-31. Taking the day off first would start from the leap day and end on the 29th of
    // January.
    QTest::newRow("year, month and day") << "1, 1, 1" << at(2023, 1, 31, 1, 30);
    // The time part reaches back across midnight: never a time later today.
    QTest::newRow("2 hours") << "0, 0, 0, 2" << at(2024, 2, 29, 23, 30);
    // 23 hours before 01:30 is 02:30 of the previous day, so the date changes although no day was
    // asked for.
    QTest::newRow("23 hours") << "0, 0, 0, 23" << at(2024, 2, 29, 2, 30);
    QTest::newRow("48 hours") << "0, 0, 0, 48" << at(2024, 2, 28, 1, 30);
    QTest::newRow("minutes") << "0, 0, 0, 0, 90" << at(2024, 3, 1, 0, 0);
    // 30.250 s before 01:30:00.000 is 01:29:29.750, so the milliseconds borrow from the seconds.
    QTest::newRow("seconds and ms") << "0, 0, 0, 0, 0, 30, 250" << at(2024, 3, 1, 1, 29, 29, 750);
    QTest::newRow("day and hour, minus ignored") << "0, 0, 1, 1, -5" << at(2024, 2, 29, 0, 30);
}

void TestScriptProxy::lastDate()
{
    QFETCH(QString, args);
    QFETCH(QDateTime, expected);
    // The fixed clock is set just around the one call and taken away before the checks, because a
    // check that fails returns at once and would leave it in place for later tests.
    TQLScriptProxy::setClockFunction(&fixedNow);
    const QJSValue result = eval("lastDate(" + args + ")");
    TQLScriptProxy::setClockFunction(nullptr);
    QVERIFY(result.isDate());
    QCOMPARE(result.toDateTime().toLocalTime(), expected);
}

// Checks ranges over many draws, not exact values. With 64 draws from the full range, the chance
// that none falls in the upper half is 1 in 2 to the power of 64, so a failure there means a range
// that is too small.
void TestScriptProxy::randomNumbers()
{
    // The maximum itself is never returned, so a maximum of 1 leaves only 0.
    QVERIFY(
        eval("var ok = true; for (var i = 0; i < 100; ++i) ok = ok && TQL.randomInt(1) === 0; ok").toBool());
    QVERIFY(eval("var ok = true; for (var i = 0; i < 500; ++i) { var r = TQL.randomInt(10);"
                 " ok = ok && r >= 0 && r < 10 && r === Math.floor(r); } ok")
                .toBool());
    // Without a maximum, the whole 32-bit range.
    QVERIFY(
        eval("var high = false, ok = true; for (var i = 0; i < 64; ++i) { var r = TQL.randomInt();"
             " ok = ok && r >= 0 && r <= 4294967295 && r === Math.floor(r); high = high || r >= 2147483648; }"
             " ok && high")
            .toBool());
    // The spread is checked as well: 500 even draws practically always include one below 0.25 and
    // one above 0.75.
    QVERIFY(eval("var ok = true, lo = 1, hi = 0; for (var i = 0; i < 500; ++i) { var f = TQL.randomFloat();"
                 " ok = ok && f >= 0 && f <= 1; lo = Math.min(lo, f); hi = Math.max(hi, f); }"
                 " ok && lo < 0.25 && hi > 0.75")
                .toBool());
}

void TestScriptProxy::delayedCalls()
{
    // f() makes a new function per tag, while s1 and s2 share one function object. The same
    // function scheduled twice must get two ids and run twice.
    eval("var calls = [];\n"
         "function f(tag) { return function() { calls.push(tag); }; }\n"
         "var a = TQL.delayCall(10, f('a'));\n"
         "var b = TQL.delayCall(10, f('b'));\n"
         "var same = function() { calls.push('s'); };\n"
         "var s1 = TQL.delayCall(0, same), s2 = TQL.delayCall(0, same);\n");
    QVERIFY(eval("a > 0 && b > 0 && a !== b && s1 !== s2").toBool());
    // No event loop runs between these calls, so the 10 ms timer cannot have fired yet. Cancelling
    // works once; a second try, or an id that was never given out, returns false.
    QVERIFY(eval("TQL.cancelDelayCall(a)").toBool());
    QVERIFY(!eval("TQL.cancelDelayCall(a)").toBool());
    QVERIFY(!eval("TQL.cancelDelayCall(12345)").toBool());
    // Waiting here lets the timers run. The two calls without delay come first, then b; a is
    // missing because it was cancelled.
    QTRY_COMPARE_WITH_TIMEOUT(eval("calls.join(',')").toString(), QStringLiteral("s,s,b"), 5000);
    // A call that ran is no longer pending.
    QVERIFY(!eval("TQL.cancelDelayCall(b)").toBool());
    // A negative delay runs at the next pass, not never.
    eval("TQL.delayCall(-100, f('n'))");
    QTRY_COMPARE_WITH_TIMEOUT(eval("calls.join(',')").toString(), QStringLiteral("s,s,b,n"), 5000);
}

void TestScriptProxy::delayedCallError()
{
    m_engine->loadFromText("var after = 0;\n"
                           "var id = TQL.delayCall(0, function() {\n"
                           "  throw new Error('late failure');\n"
                           "});\n"
                           "TQL.delayCall(5, function() { after++; });\n",
                           "main.qs");
    // The spy is in place before the script starts. The delayed calls themselves run only once
    // errors.wait() turns the event loop.
    QSignalSpy errors(m_engine.get(), &TQLScriptEngine::error);
    QVERIFY(m_engine->start());
    QVERIFY(errors.wait(5000));
    QCOMPARE(errors.at(0).at(0).toInt(), 3);
    QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("main.qs"));
    QCOMPARE(errors.at(0).at(2).toString(), QStringLiteral("Error: late failure"));
    // The failed call is gone; the other still runs.
    QVERIFY(!eval("TQL.cancelDelayCall(id)").toBool());
    // An exception in one delayed call must not stop the timers of the others.
    QTRY_COMPARE_WITH_TIMEOUT(eval("after").toInt(), 1, 5000);
}

void TestScriptProxy::delayedCallsDieWithEngine()
{
    QSignalSpy logs(m_engine.get(), &TQLScriptEngine::log);
    // A QPointer turns null when its object is deleted, which is how the test sees the end of the
    // proxy.
    QPointer<QObject> proxy = eval("TQL").toQObject();
    QVERIFY(proxy);
    eval("TQL.delayCall(0, function() { log('late'); })");
    m_engine->remove();
    // Delivers only the pending deleteLater() requests. Timers do not run here, so the proxy goes
    // while its call is still waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(proxy.isNull());
    // Gives a timer without delay the chance to fire, so that the empty log below means something.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(logs.isEmpty());
}

void TestScriptProxy::propertiesAndCommands()
{
    TQRuntime *runtime = TQRuntime::instance();
    m_engine->createBlockObjects();
    m_engine->assignConnection(&runtime->connection);
    // A reference into the runtime's own data, so the checks below see what the script changed.
    TQL::Object &room = runtime->serverData.root.children["Room1"];
    // Ids are given out at run time, so the script text is put together with the real one.
    const QString oid = QString::number(room.id);

    // Bound property: stored, and its command sent once with the value.
    QCOMPARE(eval("TQL.__propSet(" + oid + ", 'power', 7)").toInt(), 7);
    QCOMPARE(room.properties.value("power").toInt(), 7);
    QCOMPARE(ProxyTestPacket::sent.size(), 1);
    QCOMPARE(ProxyTestPacket::sent.at(0).first, QStringLiteral("setPower"));
    QCOMPARE(ProxyTestPacket::sent.at(0).second.value("v").toInt(), 7);

    // Plain property (also a new one): only stored.
    QCOMPARE(eval("TQL.__propSet(" + oid + ", 'level', 9)").toInt(), 9);
    QCOMPARE(eval("TQL.__propSet(" + oid + ", 'fresh', 'new')").toString(), QStringLiteral("new"));
    QCOMPARE(eval("TQL.__propGet(" + oid + ", 'fresh')").toString(), QStringLiteral("new"));
    QCOMPARE(room.properties.value("level").toInt(), 9);
    // Still 1: neither writing level nor creating fresh has sent a command, since no command is
    // bound to them.
    QCOMPARE(ProxyTestPacket::sent.size(), 1);

    // Unknown objects: undefined, nothing changed or sent.
    QVERIFY(eval("TQL.__propSet(99999, 'power', 1) === undefined").toBool());
    QVERIFY(eval("TQL.__propGet(99999, 'power') === undefined").toBool());
    QCOMPARE(ProxyTestPacket::sent.size(), 1);

    // A command by its number, with its arguments in order.
    TQL::Command *setLevel = nullptr;
    // The script interface addresses commands by id only, so the test first finds the id by name.
    // Only Room1 has a command with this name.
    for (TQL::Command *c : runtime->cache.commandsById)
        if (c->name == QLatin1String("setLevel"))
            setLevel = c;
    QVERIFY(setLevel);
    // Arguments go in as an array and are matched to argumentNames by position, so [42] arrives as
    // level = 42.
    eval("TQL.__sendCommand(" + QString::number(setLevel->id) + ", [42])");
    QCOMPARE(ProxyTestPacket::sent.size(), 2);
    QCOMPARE(ProxyTestPacket::sent.at(1).first, QStringLiteral("setLevel"));
    QCOMPARE(ProxyTestPacket::sent.at(1).second.value("level").toInt(), 42);
}

void TestScriptProxy::variablesWithoutDatabase()
{
    // No assignVariables: the variables database does not run.
    QSignalSpy logs(m_engine.get(), &TQLScriptEngine::log);
    // The value comes back to the script even though nothing can store it; the two warnings are
    // the only sign.
    QCOMPARE(eval("TQL.__varSet(1, 5)").toInt(), 5);
    QCOMPARE(logs.count(), 2);
    QCOMPARE(logs.at(0), (QVariantList{"VarDB not running!", 2}));
    QCOMPARE(logs.at(1), (QVariantList{"HistoryDB not running!", 2}));

    logs.clear();
    // An unknown name or id reads as 0 and not as undefined, and writing to an unknown name does
    // not create it.
    QCOMPARE(eval("TQL.getVariable('nothing')").toNumber(), 0.0);
    QCOMPARE(eval("TQL.__varGet(-4)").toNumber(), 0.0);
    eval("TQL.setVariable('nothing', 3)");
    QCOMPARE(logs.count(), 2);  // still the warnings
    QCOMPARE(eval("TQL.getVariable('nothing')").toNumber(), 0.0);

    // Saved values are there at once, before any file has them.
    logs.clear();
    // Unlike variables, a key that was never saved gives undefined, so a script can tell it from a
    // saved 0.
    QVERIFY(eval("TQL.load(3) === undefined").toBool());
    eval("TQL.save(3, 'text'); TQL.save(4, 2.5)");
    QCOMPARE(eval("TQL.load(3)").toString(), QStringLiteral("text"));
    QCOMPARE(eval("TQL.load(4)").toNumber(), 2.5);
    QCOMPARE(logs.count(), 2);
    QCOMPARE(logs.at(0), (QVariantList{"VarDB not running!", 2}));

    // Objects and arrays would come back empty from the file: a warning.
    logs.clear();
    eval("TQL.save(5, {a: 1}); TQL.save(6, [1, 2])");
    QCOMPARE(eval("TQL.load(5).a").toInt(), 1);
    // Each of the two saves writes two lines, the one about the restart first. That is why entries
    // 0 and 2 are looked at.
    QCOMPARE(logs.count(), 4);
    QVERIFY(logs.at(0).at(0).toString().contains("until the restart"));
    QCOMPARE(logs.at(0).at(1).toInt(), 2);
    QVERIFY(logs.at(2).at(0).toString().contains("until the restart"));
}

void TestScriptProxy::madeObjects()
{
    // A plain timer, owned by the script engine.
    eval("var n = 0; var t = TQL.newTimer(); t.interval = 5; t.singleShot = true;"
         " t.timeout.connect(function() { n++; }); t.start();");
    QObject *timer = eval("t").toQObject();
    QVERIFY(qobject_cast<QTimer *>(timer));
    // Without a parent and with JavaScript ownership, the garbage collector may delete the object
    // once no script value refers to it. The global variable t keeps it alive while the test uses
    // the pointer.
    QVERIFY(!timer->parent());
    QCOMPARE(QQmlEngine::objectOwnership(timer), QQmlEngine::JavaScriptOwnership);
    QTRY_COMPARE_WITH_TIMEOUT(eval("n").toInt(), 1, 5000);

    // A single timer with its function, not started.
    eval("var fired = 0; var st = TQL.newSingleTimer(function() { fired++; });");
    auto *single = qobject_cast<TQLScriptSingleTimer *>(eval("st").toQObject());
    QVERIFY(single);
    QVERIFY(!single->parent());
    // Creating it with a function does not start it; the script has to call start(), here after
    // setting the delay.
    QVERIFY(!eval("st.isStarted()").toBool());
    eval("st.setDelay(0); st.start();");
    QTRY_COMPARE_WITH_TIMEOUT(eval("fired").toInt(), 1, 5000);

    // A query with the settings named in props; other keys are ignored.
    eval("var q = TQL.newQuery({queryTimeout: 1000, tryTimeout: '250', maxTries: 3, other: 9});");
    auto *query = qobject_cast<TQLScriptQuery *>(eval("q").toQObject());
    QVERIFY(query);
    QCOMPARE(query->queryTimeout(), 1000);
    // Given as the string '250' and converted to a number.
    QCOMPARE(query->tryTimeout(), 250);
    QCOMPARE(query->maxTries(), 3);
    // Not named in props, so the default stays. The same holds for the 5 tries of a query made
    // without any settings.
    QCOMPARE(query->maxMissQueries(), 2);
    QVERIFY(!query->isStarted());
    QCOMPARE(eval("TQL.newQuery().maxTries()").toInt(), 5);

    // A stopwatch, running.
    QVERIFY(eval("var w = TQL.newTimeMeasurer(); w.elapsed() >= 0 && w.elapsed() < 1000").toBool());
    QVERIFY(qobject_cast<TQLScriptTimeMeasurer *>(eval("w").toQObject()));
}

void TestScriptProxy::scriptsWidgetsForm()
{
    TQRuntime *runtime = TQRuntime::instance();
    QWidget form;
    auto *label = new QLabel(&form);
    label->setObjectName("label1");
    m_engine->assignForm(&form);
    m_engine->loadFromText("var here = 1;\n", "main.qs");
    QVERIFY(m_engine->start());

    // Scripts are found by the name given when they were loaded. An unknown script gives an empty
    // string, while an unknown widget gives null.
    QCOMPARE(eval("TQL.getScript('main.qs')").toString(), QStringLiteral("var here = 1;\n"));
    QCOMPARE(eval("TQL.getScript('other.qs')").toString(), QString());
    QCOMPARE(eval("TQL.getWidget('label1')").toQObject(), label);
    QVERIFY(eval("TQL.getWidget('none') === null").toBool());

    // The form's description as the runtime holds it, up to a zero byte.
    QCOMPARE(eval("TQL.formJSON()").toString(), QString());
    // The literal is split after \x9f because a hex escape takes all hex digits that follow, and
    // the "e" of the name would become part of it.
    const char raw[] = "{\"class\":\"QWidget\",\"name\":\"Gr\xc3\xbc\xc3\x9f"
                       "e\"}\0junk";
    // The length is given because the text has a zero byte in the middle; without it the array
    // would end there and the cut in formJSON() would not be tested. The 1 taken off is the
    // literal's own closing zero.
    runtime->formJson = QByteArray(raw, sizeof(raw) - 1);
    QCOMPARE(eval("TQL.formJSON()").toString(), QStringLiteral("{\"class\":\"QWidget\",\"name\":\"Grüße\"}"));
    QCOMPARE(eval("JSON.parse(TQL.formJSON()).name").toString(), QStringLiteral("Grüße"));

    QVERIFY(!eval("TQL.isTest()").toBool());
    QVERIFY(eval("TQL.isRelease()").toBool());
    // The flag is changed while the engine runs, so both functions must read it at each call and
    // give opposite answers.
    runtime->testMode = true;
    QVERIFY(eval("TQL.isTest()").toBool());
    QVERIFY(!eval("TQL.isRelease()").toBool());
}

// The third column is only the end of the line, since the full path in front of it depends on
// where the test data lies.
void TestScriptProxy::resources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("line");  // the end of the debug line; empty: none
    QTest::newRow("file") << "hello.txt" << QByteArray("Hello resource\n") << QString();
    QTest::newRow("below") << "sub/inner.txt" << QByteArray("inner\n") << QString();
    QTest::newRow("missing") << "missing" << QByteArray() << "res/missing";
    QTest::newRow("folder") << "sub" << QByteArray() << "res/sub";
    QTest::newRow("parent") << "../secret.txt" << QByteArray()
                            << "res/../secret.txt (not a name inside the resource folder)";
    // Refused although it would lead to a file inside the folder: a name with ".." is turned down
    // whatever it resolves to.
    QTest::newRow("parent inside") << "sub/../hello.txt" << QByteArray()
                                   << "(not a name inside the resource folder)";
    QTest::newRow("absolute") << m_data + "/secret.txt" << QByteArray()
                              << "(not a name inside the resource folder)";
    // An empty name passes the check of the name but leads to the folder itself, which does not
    // count as being inside. Hence the other reason in the line.
    QTest::newRow("empty") << "" << QByteArray() << "res/ (outside the resource folder)";
}

void TestScriptProxy::resources()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, line);
    m_messages->clear();
    // Handed over as a value and not pasted into the script, so no character in a path needs
    // escaping.
    QJSValue quoted = m_engine->jsEngine()->toScriptValue(name);
    m_engine->jsEngine()->globalObject().setProperty("resourceName", quoted);
    const QJSValue result = eval("TQL.getResource(resourceName)");
    // A resource that cannot be read gives empty data and no script error; the reason is found
    // only in the debug line.
    QCOMPARE(result.toVariant().toByteArray(), content);
    const QStringList lines = m_messages->matching("Can`t open");
    if (line.isEmpty()) {
        QVERIFY(lines.isEmpty());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("[TQLScriptProxy::getResource] Can`t open "),
             qPrintable(lines.first()));
    QVERIFY2(lines.first().endsWith(line), qPrintable(lines.first()));
}

void TestScriptProxy::resourceLinkOutside()
{
    // A link inside the folder that points out of it is not followed; one
    // that stays inside is.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir("res"));
    QVERIFY(QFile::copy(m_data + "/secret.txt", dir.path() + "/secret.txt"));
    QVERIFY(QFile::copy(m_data + "/res/hello.txt", dir.path() + "/res/hello.txt"));
    QVERIFY(QFile::link(dir.path() + "/secret.txt", dir.path() + "/res/escape"));
    QVERIFY(QFile::link(dir.path() + "/res/hello.txt", dir.path() + "/res/alias"));
    // Changed in the runtime while the engine exists, so getResource() has to look the folder up
    // at each call. The next init() puts the normal folder back.
    TQRuntime::instance()->serverData.resourceDir = dir.path() + "/res";

    QCOMPARE(eval("TQL.getResource('escape')").toVariant().toByteArray(), QByteArray());
    // The name "escape" is harmless in itself; it is refused because of where the link leads.
    QCOMPARE(m_messages->matching("(outside the resource folder)").size(), 1);
    QCOMPARE(eval("TQL.getResource('alias')").toVariant().toByteArray(), QByteArray("Hello resource\n"));

    // Without a resource folder nothing is read (not even from "/").
    TQRuntime::instance()->serverData.resourceDir.clear();
    QCOMPARE(eval("TQL.getResource('etc/hostname')").toVariant().toByteArray(), QByteArray());
    QCOMPARE(m_messages->matching("(no resource folder)").size(), 1);
}

void TestScriptProxy::variablesSurviveRestart_data()
{
    QTest::addColumn<bool>("influx");
    QTest::newRow("sqlite") << false;
    QTest::newRow("influxdb and sqlite") << true;
}

void TestScriptProxy::variablesSurviveRestart()
{
    QFETCH(bool, influx);
    if (influx) {
        if (!m_influxTried) {
            m_influxTried = true;
            m_influx.program = InfluxdFixture::findProgram();
            if (!m_influx.program.isEmpty())
                m_influxStarted = m_influx.start(&m_influxWhy);
        }
        // A missing program skips this row only, but a program that is there and does not start is
        // a failure.
        if (m_influx.program.isEmpty())
            QSKIP("influxd (Debian package influxdb) is not installed; this case needs a real InfluxDB 1.x");
        QVERIFY2(m_influxStarted, qPrintable(m_influxWhy));
        QFile config(configPath());
        QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // InfluxDB is the first store and SQLite the second, so the same samples go to both and
        // the SQLite checks below hold for both rows.
        config.write(QStringLiteral("variables_database = influxdb\ninfluxdb_address = %1\n"
                                    "variables_database_second = sqlite\n")
                         .arg(m_influx.address())
                         .toUtf8());
        // Closing writes the buffered text to disk before makeEngine() reads it.
        config.close();
    }
    const QList<TQL::ScriptVariable> variables = {variable("temperature"), variable("humidity")};
    // The configuration is read when the engine is made.
    const auto makeEngine = [&] {
        // Replaces the engine from init(), which was made before the configuration file was
        // written and so knows nothing of it.
        m_engine = std::make_unique<TQLScriptEngine>();
        TQLVariablesDatabase &database = m_engine->variablesDatabase();
        database.setTimeLimits(20.0, 5.0);
        for (TQLHistoryDatabaseBase *store : database.historyStores()) {
            store->setTimeLimits(3.0, 10.0, 10.0);
            if (auto *influxStore = qobject_cast<TQLHistoryDatabaseInfluxDB *>(store))
                influxStore->setRequestTimeout(2000);
        }
        // Without a configuration file there is one history store; with the one above there are
        // two.
        QCOMPARE(database.historyStores().size(), influx ? 2 : 1);
        m_engine->assignVariables(variables);
    };

    makeEngine();
    QSignalSpy logs(m_engine.get(), &TQLScriptEngine::log);
    // Covers the ways to set a value: assignment to the variable's own name, setVariable(), and
    // save() with a text and a number.
    m_engine->loadFromText("temperature = 21.5;\n"
                           "TQL.setVariable('humidity', 40);\n"
                           "TQL.save(7, 'kept');\n"
                           "TQL.save(8, 2.5);\n",
                           "main.qs");
    QVERIFY(m_engine->start());
    nextMillisecond();  // a sample per millisecond is kept
    eval("temperature = 22.5");
    // An empty log means that neither database gave the "not running" warnings seen in
    // variablesWithoutDatabase().
    QVERIFY2(logs.isEmpty(), qPrintable(logs.value(0).value(0).toString()));
    // The ids are fetched while the engine lives, because the SQLite tables are named after them,
    // as var followed by the id.
    const int temperature = m_engine->variablesDatabase().variableID("temperature");
    const int humidity = m_engine->variablesDatabase().variableID("humidity");
    QVERIFY(temperature > 0 && humidity > 0);
    m_engine.reset();  // a restart: the stop writes what is queued

    // The history of each variable, oldest first.
    const QString history = QStringLiteral("projects/Plant_history.dat");
    QCOMPARE(column(history, QStringLiteral("SELECT value FROM var%1 ORDER BY time").arg(temperature)),
             (QVariantList{21.5, 22.5}));
    QCOMPARE(column(history, QStringLiteral("SELECT value FROM var%1 ORDER BY time").arg(humidity)),
             (QVariantList{40.0}));
    if (influx) {
        const QJsonArray points =
            m_influx.values("SELECT \"temperature\" FROM \"temperature\"", "TQL_Plant_history");
        // Each point is an array with the time first and the value second.
        QCOMPARE(points.size(), 2);
        QCOMPARE(points.at(0).toArray().at(1).toDouble(), 21.5);
        QCOMPARE(points.at(1).toArray().at(1).toDouble(), 22.5);
    }

    makeEngine();
    // The values are read while the script first runs, so they must be restored before its first
    // line and not some time after the start.
    m_engine->loadFromText("var t = temperature, h = humidity, k = TQL.load(7), n = TQL.load(8);\n",
                           "main.qs");
    QVERIFY(m_engine->start());
    QCOMPARE(eval("t").toNumber(), 22.5);
    QCOMPARE(eval("h").toNumber(), 40.0);
    QCOMPARE(eval("TQL.getVariable('humidity')").toNumber(), 40.0);
    QCOMPARE(eval("k").toString(), QStringLiteral("kept"));
    QCOMPARE(eval("n").toNumber(), 2.5);
    // The plots' history is read back from the first store.
    const auto points = m_engine->variablesDatabase().getVariableHistory("temperature");
    // Still two points: restoring the last value and reading it adds no sample to the history.
    QCOMPARE(points.size(), 2);
    QCOMPARE(points.at(0).second, 21.5);
    QCOMPARE(points.at(1).second, 22.5);
    m_engine.reset();
}

// Makes the application object that the widgets in these tests need. The include below brings in
// the generated meta-object code, which is necessary because the Q_OBJECT classes are defined in
// this source file and not in a header.
QTEST_MAIN(TestScriptProxy)
#include "tst_tqlscriptproxy.moc"
