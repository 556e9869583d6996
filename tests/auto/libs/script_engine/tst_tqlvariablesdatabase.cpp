// The variables database on real SQLite files in a scratch working folder,
// with the history stores the "server" configuration chooses; the InfluxDB
// cases run against a real influxd started here.

#include <script_engine/tqlvariablesdatabase.h>

#include <common/influxdfixture.h>
#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>

#include <kel/kelutils.h>
#include <shared/tqlscriptvariable.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Variable = TQLHistoryDatabaseBase::Variable;

namespace {

// The script engine as the variables database sees it: an object whose child
// "Project" carries the project name.
class EngineStub : public QObject
{
public:
    // A null projectName leaves the "name" property unset, which is not the same as setting it to
    // an empty string. The "unnamed" row of projectNamesStayInsideProjects relies on this to reach
    // the fallback file name.
    explicit EngineStub(const QString &projectName)
    {
        // The project object is a child of the stub and goes with it. The object name has to be in
        // place before assignEngine() is called with the stub.
        auto *project = new QObject(this);
        project->setObjectName(QStringLiteral("Project"));
        if (!projectName.isNull())
            project->setProperty("name", projectName);
    }
};

// Builds a variable as the tests hand it to assignEngine(). storeText is the keep time: "inf"
// keeps samples for ever, "1 m" keeps one minute, and text that cannot be read, such as "?" or
// "soon", keeps none. parseStore() works on storeText, so it has to come after the assignment.
TQL::ScriptVariable scriptVariable(const QString &name, const QString &storeText = QStringLiteral("inf"))
{
    TQL::ScriptVariable v;
    v.name = name;
    v.storeText = storeText;
    v.parseStore();
    return v;
}

// Rows of a statement run on a file through a connection of its own, as an
// operator's sqlite3 would; each row's columns joined by "|".
QStringList sql(const QString &file, const QString &statement)
{
    // Failures come back as rows too ("open failed", "error: ..."), so a QCOMPARE on the result
    // shows the reason in its output, and a QTRY_COMPARE simply tries again, for example while a
    // table is not there yet.
    QStringList rows;
    const QString name = QStringLiteral("check");
    {
        // The inner block ends the life of the query and the connection object before
        // removeDatabase(). Qt warns that a connection is still in use, and breaks its queries, if
        // a QSqlDatabase or QSqlQuery on it is alive at that point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            return {QStringLiteral("open failed")};
        QSqlQuery q(db);
        if (!q.exec(statement))
            rows << QStringLiteral("error: ") + q.lastError().text();
        // After a failed exec() there is no result set, so next() is false at once and the error
        // text stays the only row.
        while (q.next()) {
            QStringList columns;
            for (int i = 0; i < q.record().count(); ++i)
                columns << q.value(i).toString();
            rows << columns.join(QLatin1Char('|'));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Prepares a database file before the code under test opens it. SQLite creates the file if it is
// missing but not its folder, so callers make "projects" first. The result is false if the file
// does not open or a statement fails.
bool sqlExec(const QString &file, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        // The && skips every statement after the first failure, so a fixture is never built
        // further on a broken step.
        for (const QString &s : statements)
            ok = ok && q.exec(s);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    return ok;
}

// Sets a value in a millisecond of its own, so that history stores keyed by
// time keep every sample.
void setInOwnMillisecond(TQLVariablesDatabase &db, int id, double value)
{
    // The sample takes its time inside the call, so the clock is read again
    // after it: on a slow run the call itself can cross into the next
    // millisecond, and two samples in one millisecond are one InfluxDB point.
    static qint64 last = 0;
    // A busy wait, as a sleep could overshoot by far more than a millisecond. With last = 1000 the
    // loop ends when the clock shows 1001, so the new sample is stamped 1001 or later. last is
    // static and so shared by all variables and databases of the run, which also keeps samples of
    // different variables apart.
    while (QDateTime::currentMSecsSinceEpoch() <= last) {}
    db.setVariableValue(id, value);
    last = QDateTime::currentMSecsSinceEpoch();
}

// Names of the history stores in the order the database holds them. The order matters to the
// tests: the first store is the one the history is read from at start.
QStringList storeNames(const TQLVariablesDatabase &db)
{
    QStringList names;
    for (const TQLHistoryDatabaseBase *store : db.historyStores())
        names << store->objectName();
    return names;
}

}  // namespace

// Cases run in the order the slots are declared, each in a fresh working folder and without a
// "server" file unless the case writes one. A typical case prepares files or configuration, starts
// a database with startDatabase(), changes values, and then reads the SQLite files through sql()
// on a separate connection. Restarts are played by destroying the database and starting another on
// the same project name.
class tst_TQLVariablesDatabase : public QObject
{
    Q_OBJECT

private:
    // init() and cleanup() delete the file at this path, so the scratch home has to be applied
    // before either of them runs; initTestCase() does that and stops the run if it fails.
    QString configPath() const { return KEL::userPath(KEL::UserConfig, QStringLiteral("server")); }

    // Replaces the whole "server" file. It has to be called before a TQLVariablesDatabase is
    // constructed, because the constructor already chooses the history stores from it. The text is
    // flushed and the file closed when f goes out of scope at the end of the function.
    void writeConfig(const QString &text)
    {
        QFile f(configPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        // The configuration can hold influxdb_password, so only the owner may read or write it.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    // InfluxDB comes first and SQLite second; influxFirstAndSqliteSecond depends on that order.
    // The address is that of the shared server, so the server has to be started before this is
    // called.
    void useInfluxAndSqlite()
    {
        writeConfig(QStringLiteral("variables_database = influxdb\ninfluxdb_address = %1\n"
                                   "variables_database_second = sqlite\n")
                        .arg(m_influx.address()));
    }

    // A database with time limits that suit tests; storeStart bounds the
    // start of a history store that fails.
    std::unique_ptr<TQLVariablesDatabase> makeDatabase(double storeStart = 3.0)
    {
        // The history stores exist as soon as the constructor returns, which is why their limits
        // can be set here, ahead of assignEngine(). Limits set after the start would come too late
        // to bound a store that fails to start.
        auto db = std::make_unique<TQLVariablesDatabase>();
        db->setTimeLimits(20.0, 5.0);
        for (TQLHistoryDatabaseBase *store : db->historyStores()) {
            store->setTimeLimits(storeStart, 10.0, 10.0);
            // The store list holds base class pointers. Only an InfluxDB store has a request
            // timeout, so the cast picks it out and leaves a SQLite store alone.
            if (auto *influx = qobject_cast<TQLHistoryDatabaseInfluxDB *>(store))
                influx->setRequestTimeout(2000);
        }
        return db;
    }

    // Creates a database and starts it for a project. Since only the values in vars are handed
    // over, a variable left out of the list is unknown to the database even if the file still has
    // its row.
    std::unique_ptr<TQLVariablesDatabase>
    startDatabase(const QString &project, const QList<TQL::ScriptVariable> &vars, double storeStart = 3.0)
    {
        auto db = makeDatabase(storeStart);
        // The stub dies when this function returns, while the database lives on. Every test that
        // starts its database here therefore also checks that the engine is needed only during
        // assignEngine().
        EngineStub engine(project);
        db->assignEngine(&engine, vars);
        return db;
    }

    void requireInflux()
    {
        if (m_influx.program.isEmpty())
            QSKIP("influxd (Debian package influxdb) is not installed; this case needs a real InfluxDB 1.x");
        QVERIFY2(m_influxStarted, qPrintable(m_influxWhy));
    }

    // Held for the whole run, unlike m_dir, which is replaced for each case.
    ScratchHome m_home;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_oldCwd;
    InfluxdFixture m_influx;
    // Read together with m_influx.program: false with an empty program means influxd was not
    // found, and false with a program means that it did not start, with the reason in m_influxWhy.
    // influxKilledMidRun() sets both again after its restart.
    bool m_influxStarted = false;
    QString m_influxWhy;

private slots:
    void initTestCase()
    {
        // Comes first, as the configuration path and the server below are used only once the
        // scratch home is in place.
        QVERIFY(m_home.apply());
        m_oldCwd = QDir::currentPath();
        m_influx.program = InfluxdFixture::findProgram();
        // One server is shared by the InfluxDB cases. They stay apart through their project names,
        // since each project has a database of its own, such as "TQL_both_history" or
        // "TQL_crash_history". A failed start is only noted here, so the SQLite cases still run.
        if (!m_influx.program.isEmpty())
            m_influxStarted = m_influx.start(&m_influxWhy);
    }

    // QtTest calls this before each case and also before each data row, so no row sees files of
    // another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The database names its files relative to the working folder ("projects/plant.dat"), so
        // changing the folder is what puts them in the scratch folder.
        QVERIFY(QDir::setCurrent(m_dir->path()));
        QFile::remove(configPath());
    }

    // Runs after a failed case as well, so a test that returns early leaves neither a
    // configuration nor a working folder to the next one.
    void cleanup()
    {
        QFile::remove(configPath());
        // Leave the folder before it is deleted; otherwise the process would stand in a folder
        // that no longer exists, and on some platforms the removal would fail.
        QDir::setCurrent(m_oldCwd);
        m_dir.reset();
    }

    void cleanupTestCase() { m_influx.kill(); }

    void firstStartAndRestart()
    {
        // The quote in "it's" would end a string early in a statement put together without
        // escaping, so this name checks the writing and the reading of names in SQL.
        const QList<TQL::ScriptVariable> vars = {scriptVariable(QStringLiteral("a")),
                                                 scriptVariable(QStringLiteral("b")),
                                                 scriptVariable(QStringLiteral("it's"))};
        auto db = startDatabase(QStringLiteral("plant"), vars);
        QVERIFY(db->isRunning());
        QCOMPARE(db->fileName(), QStringLiteral("projects/plant.dat"));
        // The rows are there as soon as assignEngine() has returned, so a plain compare will do.
        // Ids are given in list order from 1, and a new value is 0.
        QCOMPARE(
            sql(QStringLiteral("projects/plant.dat"),
                QStringLiteral("SELECT id,name,desc,value FROM variables")),
            QStringList({QStringLiteral("1|a||0"), QStringLiteral("2|b||0"), QStringLiteral("3|it's||0")}));
        const int a = db->variableID(QStringLiteral("a"));
        QCOMPARE(a, 1);
        QCOMPARE(db->variableID(QStringLiteral("b")), 2);
        QCOMPARE(db->variableID(QStringLiteral("it's")), 3);
        QCOMPARE(db->variableValue(a), 0.0);
        QCOMPARE(db->variables().keys(), QList<int>({1, 2, 3}));

        db->setVariableValue(a, 5.0);
        db->setVariableValue(3, -2.5);
        // A changed value reaches the file some time after setVariableValue() returns, so the
        // compare is repeated until it holds. Only id 1 is awaited; the value of id 3 is checked
        // after the restart.
        QTRY_COMPARE(sql(QStringLiteral("projects/plant.dat"),
                         QStringLiteral("SELECT value FROM variables WHERE id=1")),
                     QStringList(QStringLiteral("5")));
        // Destroying the database finishes its writing, so the next one starts on complete files.
        db.reset();

        // A variable added since gets a new row; the others keep theirs.
        auto again = startDatabase(QStringLiteral("plant"),
                                   {scriptVariable(QStringLiteral("c")), scriptVariable(QStringLiteral("a")),
                                    scriptVariable(QStringLiteral("it's"))});
        // The list is now in another order, and "c" stands first. Ids follow the names in the file
        // and not the position: "a" and "it's" keep 1 and 3 with their values, and "c" gets 4, the
        // first id after the three rows.
        QCOMPARE(again->variableValue(again->variableID(QStringLiteral("a"))), 5.0);
        QCOMPARE(again->variableValue(again->variableID(QStringLiteral("it's"))), -2.5);
        QCOMPARE(again->variableID(QStringLiteral("c")), 4);
        QCOMPARE(again->variableValue(4), 0.0);
        // "b" still has its row, which is why "c" did not get 2, but it is not in this project's
        // list and so has no id here.
        QCOMPARE(again->variableID(QStringLiteral("b")), -1);
        // The sample is back from the history store.
        QCOMPARE(again->getVariableHistory(QStringLiteral("a")).size(), 1);
        QCOMPARE(again->getVariableHistory(QStringLiteral("a")).first().second, 5.0);
    }

    void valuesAndSamples()
    {
        auto db = startDatabase(QStringLiteral("plant"),
                                {scriptVariable(QStringLiteral("a")),
                                 scriptVariable(QStringLiteral("none"), QStringLiteral("?"))});
        const int a = db->variableID(QStringLiteral("a"));
        const int none = db->variableID(QStringLiteral("none"));
        QSignalSpy added(db.get(), &TQLVariablesDatabase::variableHistoryAdded);

        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // Several of these changes can fall in the same millisecond. The history in memory must
        // keep all ten even so, unlike a store whose key is the time.
        for (int i = 1; i <= 10; ++i)
            db->setVariableValue(a, i);
        db->setVariableValue(none, 7.0);
        db->setVariableValue(-1, 3.0);   // ignored
        db->setVariableValue(999, 3.0);  // no such variable: ignored

        // Ten changes of "a" and one of "none" make 11. The signal is sent for a variable that
        // keeps no history too, and not for the two ids that do not exist.
        QCOMPARE(added.size(), 11);
        // Index 9 is the tenth change, the last one of "a"; the change of "none" follows it at
        // index 10.
        QCOMPARE(added.at(9).at(0).toString(), QStringLiteral("a"));
        const auto point = added.at(9).at(1).value<TQLVariablesDatabase::HistoryPoint>();
        QCOMPARE(point.second, 10.0);
        QVERIFY(point.first.toMSecsSinceEpoch() >= before);

        // Kept for ever: every sample; keep time unreadable: none.
        const auto history = db->getVariableHistory(QStringLiteral(" a "));
        QCOMPARE(history.size(), 10);
        QCOMPARE(history.first().second, 1.0);
        QCOMPARE(history.last().second, 10.0);
        QVERIFY(history.first().first >= quint64(before));
        // The calls that take a name for history trim blanks and tabs around it, while
        // variableID() below wants the exact name and gives -1 for " a ".
        QCOMPARE(db->getVariableValue(QStringLiteral("\ta ")).second, 10.0);
        QCOMPARE(db->getVariableValue(QStringLiteral("a")).first, qint64(history.last().first));
        QCOMPARE(db->variableValue(none), 7.0);
        QCOMPARE(db->getVariableHistory(QStringLiteral("none")).size(), 0);
        // getVariableValue() answers from the history, not from the current value. "none" has the
        // value 7 but no samples, so it gives time 0 and value 0, the same as a name that does not
        // exist.
        QCOMPARE(db->getVariableValue(QStringLiteral("none")), qMakePair(qint64(0), 0.0));
        QCOMPARE(db->getVariableValue(QStringLiteral("missing")), qMakePair(qint64(0), 0.0));
        QVERIFY(db->getVariableHistory(QStringLiteral("missing")).isEmpty());
        QCOMPARE(db->variableID(QStringLiteral(" a ")), -1);
        // An id that does not exist reads as 0.0, so callers cannot tell it from a variable whose
        // value is 0.
        QCOMPARE(db->variableValue(-1), 0.0);
        QCOMPARE(db->variableValue(999), 0.0);

        // Ten changes within a period reach the file as the last one.
        QTRY_COMPARE(sql(QStringLiteral("projects/plant.dat"),
                         QStringLiteral("SELECT value FROM variables WHERE id=%1").arg(a)),
                     QStringList(QStringLiteral("10")));
    }

    void historyIsTrimmedToTheKeepTime()
    {
        // Samples of an earlier run: one from an hour ago, one from a second ago.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Both files are made by hand in the layout the database itself uses: one row per variable
        // in plant.dat, and in plant_history.dat a table var<id> per variable, keyed by the time
        // in milliseconds.
        QVERIFY(QDir().mkpath(QStringLiteral("projects")));
        QVERIFY(sqlExec(QStringLiteral("projects/plant.dat"),
                        {QStringLiteral("CREATE TABLE variables (id integer primary key, name varchar(256), "
                                        "desc varchar(1024), value real)"),
                         QStringLiteral("INSERT INTO variables VALUES (1,'minute','',2)"),
                         QStringLiteral("INSERT INTO variables VALUES (2,'forever','',2)")}));
        QStringList history;
        for (int id : {1, 2})
            history << QStringLiteral("CREATE TABLE var%1 (time integer(8) primary key, value real)").arg(id)
                    << QStringLiteral("INSERT INTO var%1 VALUES (%2, 1)").arg(id).arg(now - 3600000)
                    << QStringLiteral("INSERT INTO var%1 VALUES (%2, 2)").arg(id).arg(now - 1000);
        QVERIFY(sqlExec(QStringLiteral("projects/plant_history.dat"), history));

        auto db = startDatabase(QStringLiteral("plant"),
                                {scriptVariable(QStringLiteral("minute"), QStringLiteral("1 m")),
                                 scriptVariable(QStringLiteral("forever"))});
        using Points = NBVector<NBPair<quint64, double>>;
        // "1 m" is 60000 ms. The sample 3600000 ms old is past that and is dropped at the start,
        // the one 1000 ms old stays; "forever" keeps both.
        QCOMPARE(db->getVariableHistory(QStringLiteral("minute")), Points({{quint64(now - 1000), 2.0}}));
        QCOMPARE(db->getVariableHistory(QStringLiteral("forever")),
                 Points({{quint64(now - 3600000), 1.0}, {quint64(now - 1000), 2.0}}));
        // The current value comes from the variables file and is not touched by the trimming.
        QCOMPARE(db->variableValue(1), 2.0);
    }

    // What a plot is given (getVariableHistory, which the server's plot
    // channel sends) after a restart on stored samples and one new value:
    // times relative to the start.
    void plotGetsTheKeptSamples_data()
    {
        QTest::addColumn<QString>("keep");
        QTest::addColumn<QList<qint64>>("stored");
        QTest::addColumn<QList<qint64>>("kept");
        QTest::addColumn<bool>("newKept");

        // 64 bits are needed: the 720 hours of the "inf" row are 2592000000 ms, more than a 32-bit
        // int can hold.
        const qint64 hour = 3600000;
        QTest::newRow("keep not reached")
            << "1 m" << QList<qint64>{-30000, -1000} << QList<qint64>{-30000, -1000} << true;
        QTest::newRow("expired at the start")
            << "1 m" << QList<qint64>{-hour, -1000} << QList<qint64>{-1000} << true;
        QTest::newRow("all expired") << "1 m" << QList<qint64>{-2 * hour, -hour} << QList<qint64>{} << true;
        // Samples stored before the clock was set back an hour stay in front.
        QTest::newRow("clock set back") << "1 m" << QList<qint64>{-hour, hour} << QList<qint64>{hour} << true;
        QTest::newRow("inf") << "inf" << QList<qint64>{-720 * hour, -1000}
                             << QList<qint64>{-720 * hour, -1000} << true;
        QTest::newRow("none") << "soon" << QList<qint64>{-1000} << QList<qint64>{} << false;
    }

    void plotGetsTheKeptSamples()
    {
        QFETCH(QString, keep);
        QFETCH(QList<qint64>, stored);
        QFETCH(QList<qint64>, kept);
        QFETCH(bool, newKept);

        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(QDir().mkpath(QStringLiteral("projects")));
        QVERIFY(sqlExec(QStringLiteral("projects/plant.dat"),
                        {QStringLiteral("CREATE TABLE variables (id integer primary key, name varchar(256), "
                                        "desc varchar(1024), value real)"),
                         QStringLiteral("INSERT INTO variables VALUES (1,'level','',2)")}));
        QStringList history{QStringLiteral("CREATE TABLE var1 (time integer(8) primary key, value real)")};
        // Each sample's value is its own offset, so a sample that is kept under a wrong time or
        // mixed up with another shows in the comparison.
        for (qint64 t : qAsConst(stored))
            history << QStringLiteral("INSERT INTO var1 VALUES (%1, %2)").arg(now + t).arg(double(t));
        QVERIFY(sqlExec(QStringLiteral("projects/plant_history.dat"), history));

        auto db = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("level"), keep)});
        // The database stamps the sample with its own clock, so the exact time is unknown here;
        // before and after bracket it.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        db->setVariableValue(1, 7.5);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        NBVector<NBPair<quint64, double>> plot = db->getVariableHistory(QStringLiteral("level"));
        if (newKept) {
            QVERIFY(!plot.isEmpty());
            // The new sample is taken off the end, which leaves only the stored ones to be
            // compared with kept. It must also be what getVariableValue() reports, even where an
            // earlier entry has a later time.
            const NBPair<quint64, double> last = plot.takeLast();
            QCOMPARE(last.second, 7.5);
            QVERIFY(qint64(last.first) >= before && qint64(last.first) <= after);
            QCOMPARE(db->getVariableValue(QStringLiteral("level")), qMakePair(qint64(last.first), 7.5));
        } else {
            // With an unreadable keep time neither the stored sample nor the new one counts, so
            // there is no latest sample to report.
            QCOMPARE(db->getVariableValue(QStringLiteral("level")), qMakePair(qint64(0), 0.0));
        }
        NBVector<NBPair<quint64, double>> expected;
        for (qint64 t : qAsConst(kept))
            expected.append(qMakePair(quint64(now + t), double(t)));
        QCOMPARE(plot, expected);
    }

    void scriptValues_data()
    {
        // The two values of a row differ in type, so the second save must replace the type in the
        // file along with the value. stored is what SQLite's typeof() gives for the second.
        QTest::addColumn<QVariant>("first");
        QTest::addColumn<QVariant>("second");
        QTest::addColumn<QString>("stored");
        QTest::newRow("number") << QVariant(QStringLiteral("first")) << QVariant(42.5)
                                << QStringLiteral("real");
        QTest::newRow("text") << QVariant(1) << QVariant(QStringLiteral("it's")) << QStringLiteral("text");
        // The length is given because the first byte is zero: taken as a C string the array would
        // be empty. A value cut at a zero byte on its way to the file and back would fail the
        // comparison.
        QTest::newRow("bytes") << QVariant(1) << QVariant(QByteArray("\x00\x01\xff", 3))
                               << QStringLiteral("blob");
    }

    void scriptValues()
    {
        QFETCH(QVariant, first);
        QFETCH(QVariant, second);
        QFETCH(QString, stored);
        auto db = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("a"))});
        // A key that was never saved gives an invalid QVariant, so it can be told from a saved 0
        // or an empty text.
        QVERIFY(!db->scriptVariableValue(7).isValid());
        // Two saves under one key within one period: both written, in order.
        db->setScriptVariableValue(7, first);
        db->setScriptVariableValue(7, second);
        db->setScriptVariableValue(-3, QStringLiteral("negative keys are keys too"));
        // The new value can be read back at once, before it has reached the file.
        QCOMPARE(db->scriptVariableValue(7), second);
        QTRY_COMPARE(sql(QStringLiteral("projects/plant.dat"),
                         QStringLiteral("SELECT typeof(value) FROM script_variables WHERE id=7")),
                     QStringList(stored));
        db.reset();

        auto again = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("a"))});
        // Compared as a QVariant, so the type has to survive the restart as well as the content.
        QCOMPARE(again->scriptVariableValue(7), second);
        QCOMPARE(again->scriptVariableValue(-3).toString(), QStringLiteral("negative keys are keys too"));
    }

    void stopWritesWhatIsQueued()
    {
        auto db = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("a"))});
        db->setVariableValue(1, 8.0);
        db->setScriptVariableValue(1, QStringLiteral("last words"));
        // The changes above may still be waiting for their period. stop() must return only when
        // they are written, so the checks below compare once and do not retry.
        db->stop();
        QVERIFY(!db->isRunning());
        QCOMPARE(sql(QStringLiteral("projects/plant.dat"), QStringLiteral("SELECT value FROM variables")),
                 QStringList(QStringLiteral("8")));
        QCOMPARE(
            sql(QStringLiteral("projects/plant.dat"), QStringLiteral("SELECT value FROM script_variables")),
            QStringList(QStringLiteral("last words")));
        // The history file goes through a store of its own, so it is checked separately: stop()
        // has to finish that store's queue as well.
        QCOMPARE(sql(QStringLiteral("projects/plant_history.dat"), QStringLiteral("SELECT value FROM var1")),
                 QStringList(QStringLiteral("8")));
    }

    void migratesTheOldHistoryTable()
    {
        // The old layout has one history table for all variables inside plant.dat, with vind
        // holding the variable's id. The new one has a table var<id> for each in
        // plant_history.dat.
        QVERIFY(QDir().mkpath(QStringLiteral("projects")));
        QVERIFY(sqlExec(QStringLiteral("projects/plant.dat"),
                        {QStringLiteral("CREATE TABLE variables (id integer primary key, name varchar(256), "
                                        "desc varchar(1024), value real)"),
                         QStringLiteral("INSERT INTO variables VALUES (1,'a','',1)"),
                         QStringLiteral("INSERT INTO variables VALUES (2,'b','',2)"),
                         QStringLiteral("INSERT INTO variables VALUES (9,'gone','',9)"),
                         QStringLiteral("CREATE TABLE history (vind integer, time integer, value real)"),
                         QStringLiteral("INSERT INTO history VALUES (1,100,1.5)"),
                         QStringLiteral("INSERT INTO history VALUES (1,200,2.5)"),
                         QStringLiteral("INSERT INTO history VALUES (1,200,9.9)"),  // same millisecond
                         QStringLiteral("INSERT INTO history VALUES (2,150,3)"),
                         QStringLiteral("INSERT INTO history VALUES (9,300,4)")}));
        // A row of an earlier, interrupted migration is already there.
        QVERIFY(sqlExec(QStringLiteral("projects/plant_history.dat"),
                        {QStringLiteral("CREATE TABLE var1 (time integer(8) primary key, value real)"),
                         QStringLiteral("INSERT INTO var1 VALUES (100,1.5)")}));

        // Capturing starts before the database does, as the migration and its messages are over by
        // the time startDatabase() returns.
        MessageCapture log;
        auto db = startDatabase(QStringLiteral("plant"),
                                {scriptVariable(QStringLiteral("a")), scriptVariable(QStringLiteral("b"))});
        QVERIFY(
            log.contains(QStringLiteral("[TQLVariablesDatabase] Migrating from old history database ...")));
        QVERIFY(log.contains(QStringLiteral("[TQLVariablesDatabase] Migrate success")));

        const QString file = QStringLiteral("projects/plant_history.dat");
        // The old table is removed after a successful migration, so the next start does not
        // migrate again. contains() on the list looks for a table of exactly that name.
        QVERIFY(!sql(QStringLiteral("projects/plant.dat"), QStringLiteral("SELECT name FROM sqlite_master"))
                     .contains(QStringLiteral("history")));
        // The row at 100 was there before and must be neither doubled nor an error that stops the
        // rest; 200 is added next to it.
        QCOMPARE(sql(file, QStringLiteral("SELECT * FROM var1 ORDER BY time")),
                 QStringList({QStringLiteral("100|1.5"), QStringLiteral("200|2.5")}));
        QCOMPARE(sql(file, QStringLiteral("SELECT * FROM var2")), QStringList(QStringLiteral("150|3")));
        // Rows of a variable the project no longer has are kept too.
        QCOMPARE(sql(file, QStringLiteral("SELECT * FROM var9")), QStringList(QStringLiteral("300|4")));
        // The migrated samples are already loaded in this same run, without another restart.
        QCOMPARE(db->getVariableHistory(QStringLiteral("a")).size(), 2);
    }

    void failedMigrationKeepsTheOldTable()
    {
        QVERIFY(QDir().mkpath(QStringLiteral("projects")));
        QVERIFY(sqlExec(QStringLiteral("projects/plant.dat"),
                        {QStringLiteral("CREATE TABLE history (vind integer, time integer, value real)"),
                         QStringLiteral("INSERT INTO history VALUES (1,100,1.5)")}));
        // The history file cannot be opened.
        QVERIFY(QDir().mkpath(QStringLiteral("projects/plant_history.dat")));

        MessageCapture log;
        // The store can never start here, so its start limit is waited out; 0.3 keeps that short.
        auto db = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("a"))}, 0.3);
        QVERIFY(log.contains(QStringLiteral("[TQLVariablesDatabase] Migrate failed")));
        // The only copy of the samples is still the old table, so it must stay whole for a later
        // start to try again.
        QCOMPARE(sql(QStringLiteral("projects/plant.dat"), QStringLiteral("SELECT * FROM history")),
                 QStringList(QStringLiteral("1|100|1.5")));
        // The values part works without history.
        QVERIFY(db->isRunning());
        QVERIFY(!db->isHistoryDBRunning());
    }

    void configuration_data()
    {
        QTest::addColumn<QString>("config");  // null: no file
        QTest::addColumn<QStringList>("stores");
        const QString sqlite = QStringLiteral("TQLHistoryDatabaseSQLite");
        const QString influx = QStringLiteral("TQLHistoryDatabaseInfluxDB");
        QTest::newRow("no file") << QString() << QStringList{sqlite};
        // The file exists and sets something else, so this row checks a missing key where the row
        // above checks a missing file. Both give SQLite.
        QTest::newRow("empty file") << QStringLiteral("max_failures = 3\n") << QStringList{sqlite};
        QTest::newRow("influxdb + sqlite")
            << QStringLiteral("variables_database = influxdb\nvariables_database_second = sqlite\n")
            << QStringList{influx, sqlite};
        QTest::newRow("sqlite + influxdb")
            << QStringLiteral("variables_database = sqlite\nvariables_database_second = influxdb\n")
            << QStringList{sqlite, influx};
        QTest::newRow("sqlite + sqlite")
            << QStringLiteral("variables_database = sqlite\nvariables_database_second = sqlite\n")
            << QStringList{sqlite};
        QTest::newRow("influxdb alone")
            << QStringLiteral("variables_database = influxdb\n") << QStringList{influx};
        // The quotes keep the leading blank in the value. It still has to count as the same store
        // as the first, as two stores on one database would write each sample twice.
        QTest::newRow("second repeats the first")
            << QStringLiteral("variables_database = influxdb\nvariables_database_second = \" influxdb\"\n")
            << QStringList{influx};
        // An unknown name gives no store at all; SQLite is the default only where the key is
        // missing. The same goes for "SQLite" in the next row, as names are compared with their
        // case.
        QTest::newRow("unknown") << QStringLiteral("variables_database = mysql\n") << QStringList();
        QTest::newRow("case matters") << QStringLiteral("variables_database = SQLite\n") << QStringList();
    }

    void configuration()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, stores);
        if (!config.isNull())
            writeConfig(config);
        // Only constructed, never started: the choice of stores is made in the constructor.
        TQLVariablesDatabase db;
        QCOMPARE(storeNames(db), stores);
        // No store has been started yet, so any store in the list makes this false. With an empty
        // list there is nothing that is not running, and the answer is true.
        QCOMPARE(db.isHistoryDBRunning(), stores.isEmpty());
    }

    void withoutStoresTheValuesStillWork()
    {
        writeConfig(QStringLiteral("variables_database = none\n"));
        auto db = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("a"))});
        QVERIFY(db->isRunning());
        // True although there is no store: code that waits for the history to be ready must not
        // wait for ever when none is configured.
        QVERIFY(db->isHistoryDBRunning());
        db->setVariableValue(1, 4.0);
        QTRY_COMPARE(sql(QStringLiteral("projects/plant.dat"), QStringLiteral("SELECT value FROM variables")),
                     QStringList(QStringLiteral("4")));
        QVERIFY(!QFile::exists(QStringLiteral("projects/plant_history.dat")));
    }

    void projectNamesStayInsideProjects_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << QStringLiteral("plant 2") << QStringLiteral("projects/plant 2.dat");
        QTest::newRow("unnamed") << QString() << QStringLiteral("projects/unnamed.dat");
        // Traced: the slashes of "../../evil" become underscores, giving ".._.._evil", and then
        // the leading dot does too, giving "_._.._evil". Dots further in are harmless once no
        // slash is left, so they stay.
        QTest::newRow("parent") << QStringLiteral("../../evil") << QStringLiteral("projects/_._.._evil.dat");
        QTest::newRow("absolute") << QStringLiteral("/tmp/evil") << QStringLiteral("projects/_tmp_evil.dat");
        QTest::newRow("hidden") << QStringLiteral(".hidden") << QStringLiteral("projects/_hidden.dat");
        // A NUL would end the name early in a C call and so make the file opened differ from the
        // one named; it is replaced like a slash.
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                             << QStringLiteral("projects/a_b.dat");
    }

    void projectNamesStayInsideProjects()
    {
        QFETCH(QString, project);
        QFETCH(QString, file);
        auto db = startDatabase(project, {scriptVariable(QStringLiteral("a"))});
        // One change makes both files come into use; stop() then has them written before the
        // folder is listed.
        db->setVariableValue(1, 1.0);
        db->stop();
        QCOMPARE(db->fileName(), file);
        QVERIFY(QFile::exists(file));
        const QStringList inside = QDir(QStringLiteral("projects")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(inside.size(), 2);  // the variables and the history file
        // Nothing but "projects" may lie in the working folder, hidden entries included. A name
        // that got out of "projects" by one level would show up here.
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList(QStringLiteral("projects")));
    }

    void nullEngineStartsNothing()
    {
        TQLVariablesDatabase db;
        // Has to be set up before the call. QtTest fails the case if the message never comes, so
        // this line checks the message as well as hiding it.
        QTest::ignoreMessage(QtDebugMsg, "[TQLVariablesDatabase] Error: Invalid engine!");
        db.assignEngine(nullptr, {scriptVariable(QStringLiteral("a"))});
        QVERIFY(!db.isRunning());
        QVERIFY(db.variables().isEmpty());
    }

    void unopenedFileKeepsHistory_data()
    {
        // True if something stands under the file's name, whether it can be used or not. A link
        // whose target is missing counts as false.
        QTest::addColumn<bool>("fileExists");
        QTest::addColumn<QByteArray>("content");  // of a file in its place
        // A folder in the file's place: something is there, its ids unknown.
        QTest::newRow("folder in its place") << true << QByteArray();
        // A link into a folder that does not exist: the file cannot be made.
        QTest::newRow("cannot be made") << false << QByteArray();
        // A file that is no database (SQLite "opens" it all the same).
        QTest::newRow("no database") << true << QByteArray(4096, '\x7f');
    }

    // The variables file cannot be opened: values live in memory, each
    // variable under the id a new file would give it, and the history store
    // starts all the same and keeps the samples.
    void unopenedFileKeepsHistory()
    {
        QFETCH(bool, fileExists);
        QFETCH(QByteArray, content);
        QVERIFY(QDir().mkpath(QStringLiteral("projects")));
        if (!content.isEmpty())
            QVERIFY(TestFiles::writeFile(QStringLiteral("projects/plant.dat"), content));
        else if (fileExists)
            QVERIFY(QDir().mkpath(QStringLiteral("projects/plant.dat")));
        else
            QVERIFY(QFile::link(m_dir->filePath(QStringLiteral("gone/plant.dat")),
                                QStringLiteral("projects/plant.dat")));
        MessageCapture log;
        log.clear();
        auto db = makeDatabase(3.0);
        QStringList problems;
        // Connected before assignEngine(), since the signal is sent while that runs. The direct
        // connection fills the list at once, on whatever thread sends the signal; a queued one
        // would need an event loop, which does not run before the checks below.
        connect(
            db.get(), &TQLVariablesDatabase::problem, db.get(),
            [&problems](const QString &text) { problems << text; }, Qt::DirectConnection);
        {
            EngineStub engine(QStringLiteral("plant"));
            db->assignEngine(&engine,
                             {scriptVariable(QStringLiteral("a")), scriptVariable(QStringLiteral("b"))});
        }
        // Said as it is, never "OK"; and to the owner, for its log.
        QCOMPARE(
            log.matching(QStringLiteral("Error while open variables database projects/plant.dat")).size(), 1);
        QVERIFY(log.matching(QStringLiteral("Open db vars")).isEmpty());
        QCOMPARE(problems.size(), 1);
        QVERIFY2(problems.first().startsWith(QStringLiteral("Can`t open the variables database \"")),
                 qPrintable(problems.first()));
        // The extra warning is for the cases where something is in the file's place: it may hold
        // ids that differ from those now given out. Where there is no file, the ids are just what
        // a new one would get.
        QCOMPARE(log.matching(QStringLiteral(
                                  "[TQLVariablesDatabase::init] Warning: projects/plant.dat does not open"))
                     .size(),
                 fileExists ? 1 : 0);
        QCOMPARE(db->variableID(QStringLiteral("a")), 1);
        QCOMPARE(db->variableID(QStringLiteral("b")), 2);
        QVERIFY(db->isHistoryDBRunning());
        // The changes of the two variables alternate, so a sample stored under the wrong id would
        // show: var1 must end with 1 and 3, var2 with 2.
        setInOwnMillisecond(*db, 1, 1.0);
        setInOwnMillisecond(*db, 2, 2.0);
        setInOwnMillisecond(*db, 1, 3.0);
        QCOMPARE(db->variableValue(1), 3.0);
        QCOMPARE(db->variableValue(2), 2.0);
        QTRY_COMPARE(sql(QStringLiteral("projects/plant_history.dat"),
                         QStringLiteral("SELECT value FROM var1 ORDER BY time")),
                     QStringList({QStringLiteral("1"), QStringLiteral("3")}));
        QTRY_COMPARE(
            sql(QStringLiteral("projects/plant_history.dat"), QStringLiteral("SELECT value FROM var2")),
            QStringList(QStringLiteral("2")));
        QElapsedTimer clock;
        clock.start();
        db->stop();
        // Values that have no file to go to must not make stop() wait for one until a time limit
        // runs out.
        QVERIFY(clock.elapsed() < 1000);
        db.reset();

        // Once the file can be made, the variables get the same ids and
        // their history back.
        QVERIFY(fileExists && content.isEmpty()
                    ? QDir(QStringLiteral("projects/plant.dat")).removeRecursively()
                    : QFile::remove(QStringLiteral("projects/plant.dat")));
        auto again = startDatabase(QStringLiteral("plant"), {scriptVariable(QStringLiteral("a")),
                                                             scriptVariable(QStringLiteral("b"))});
        QCOMPARE(again->variableID(QStringLiteral("a")), 1);
        QCOMPARE(again->variableID(QStringLiteral("b")), 2);
        // The samples were stored under ids 1 and 2 while there was no variables file. They are
        // found again only because the new file gives the same ids for the same list order.
        QCOMPARE(again->getVariableHistory(QStringLiteral("a")).size(), 2);
        QCOMPARE(again->getVariableHistory(QStringLiteral("b")).size(), 1);
    }

    void influxFirstAndSqliteSecond()
    {
        requireInflux();
        useInfluxAndSqlite();
        // A point only the InfluxDB store has: the history read at start
        // comes from the first store.
        QVERIFY(m_influx.query("CREATE DATABASE \"TQL_both_history\"", "")
                    .value(QLatin1String("error"))
                    .isUndefined());
        const qint64 old = QDateTime::currentMSecsSinceEpoch() - 60000;
        // One point in InfluxDB's line protocol: measurement "a", field "a" with 0.5, then the
        // time in milliseconds. It is one minute old, so it cannot be mistaken for a sample set
        // below.
        QCOMPARE(influxdb_client::http_request("POST", "write", QByteArray(),
                                               "a a=0.5 " + QByteArray::number(old),
                                               m_influx.info("TQL_both_history")),
                 0);

        auto db = startDatabase(QStringLiteral("both"), {scriptVariable(QStringLiteral("a"))});
        QCOMPARE(storeNames(*db), QStringList({QStringLiteral("TQLHistoryDatabaseInfluxDB"),
                                               QStringLiteral("TQLHistoryDatabaseSQLite")}));
        QVERIFY(db->isHistoryDBRunning());
        using Points = NBVector<NBPair<quint64, double>>;
        // The SQLite store is new and empty here, so this point can only have come from InfluxDB.
        QCOMPARE(db->getVariableHistory(QStringLiteral("a")), Points({{quint64(old), 0.5}}));

        setInOwnMillisecond(*db, 1, 1.0);
        setInOwnMillisecond(*db, 1, 2.0);
        // Destroying the database has both stores finish their queues, so the counts below need no
        // retry.
        db.reset();
        // Three are the old point and the two new ones. SQLite has just the two: new samples go to
        // both stores, but history read from the first is not copied to the second.
        QCOMPARE(m_influx.values("SELECT \"a\" FROM \"a\"", "TQL_both_history").size(), 3);
        QCOMPARE(sql(QStringLiteral("projects/both_history.dat"),
                     QStringLiteral("SELECT value FROM var1 ORDER BY time")),
                 QStringList({QStringLiteral("1"), QStringLiteral("2")}));
    }

    void influxCredentialsFromTheConfiguration()
    {
        requireInflux();
        InfluxdFixture secured;
        secured.program = m_influx.program;
        secured.authEnabled = true;
        // The blank, the colon and the non-ASCII letter each need care on the way from the
        // configuration file to the request, so a password that is badly encoded or split fails to
        // log in.
        secured.password = "pa ss:wörd";
        QString why;
        QVERIFY2(secured.start(&why), qPrintable(why));

        // Outlives both rounds of the loop, and with them both databases, so messages from their
        // shutdown are searched for the passwords too.
        MessageCapture log;
        for (const bool right : {true, false}) {
            writeConfig(QStringLiteral("variables_database = influxdb\ninfluxdb_address = %1\n"
                                       "influxdb_user = admin\ninfluxdb_password = %2\n")
                            .arg(secured.address(), right ? QString::fromUtf8(secured.password)
                                                          : QStringLiteral("wrong secret")));
            // The wrong secret waits out the whole start limit, so it is
            // short there; the right one ends the wait when the store is
            // ready, which a loaded machine takes well over half a second for.
            auto db = makeDatabase(right ? 10.0 : 0.5);
            EngineStub engine(QStringLiteral("secured"));
            db->assignEngine(&engine, {scriptVariable(QStringLiteral("a"))});
            QCOMPARE(db->isHistoryDBRunning(), right);
            if (right) {
                setInOwnMillisecond(*db, 1, 3.0);
                // Finishes the store's queue before the point is counted on the server.
                db.reset();
                QCOMPARE(secured.values("SELECT \"a\" FROM \"a\"", "TQL_secured_history").size(), 1);
            }
        }
        // Neither the right password nor the rejected one may appear in any log line, including
        // the errors about the failed login.
        for (const QString &line : log.lines()) {
            QVERIFY2(!line.contains(QString::fromUtf8(secured.password))
                         && !line.contains(QLatin1String("wrong secret")),
                     qPrintable(line));
        }
    }

    // Last: it kills and restarts the server.
    void influxKilledMidRun()
    {
        requireInflux();
        useInfluxAndSqlite();
        auto db = startDatabase(QStringLiteral("crash"), {scriptVariable(QStringLiteral("a"))});
        QVERIFY(db->isHistoryDBRunning());
        for (int i = 0; i < 20; ++i)
            setInOwnMillisecond(*db, 1, i);
        const auto stored = [this] {
            return m_influx.values("SELECT \"a\" FROM \"a\"", "TQL_crash_history").size();
        };
        // Waits until the server has all 20 before it is killed. Each was set in a millisecond of
        // its own; two in the same one would be a single point and the count would never reach 20.
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 20, 10000);

        m_influx.kill();
        // These ten are set with no server there. setVariableValue() has to go on as usual and the
        // second store has to receive them.
        for (int i = 20; i < 30; ++i)
            setInOwnMillisecond(*db, 1, i);
        QElapsedTimer clock;
        clock.start();
        db.reset();
        // The InfluxDB store still holds samples it cannot deliver; it has to give them up in time
        // instead of holding up the shutdown.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

        // The values file and the SQLite store have everything.
        QCOMPARE(sql(QStringLiteral("projects/crash.dat"), QStringLiteral("SELECT value FROM variables")),
                 QStringList(QStringLiteral("29")));
        QCOMPARE(
            sql(QStringLiteral("projects/crash_history.dat"), QStringLiteral("SELECT count(*) FROM var1")),
            QStringList(QStringLiteral("30")));
        // What the server had acknowledged survived its death.
        m_influxStarted = m_influx.start(&m_influxWhy);
        QVERIFY2(m_influxStarted, qPrintable(m_influxWhy));
        const QJsonArray points = m_influx.values("SELECT \"a\" FROM \"a\"", "TQL_crash_history");
        // Only the first 20 are asked for, as the server was gone when 20 to 29 were set.
        QVERIFY(points.size() >= 20);
        // Points come back in order of time, each as an array with the time at 0 and the value at
        // 1, so point i must hold the value i.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(points.at(i).toArray().at(1).toDouble(), double(i));
    }
};

// Gives the test a QCoreApplication, so that timers, sockets and the waiting in QTRY_COMPARE work
// without a display. The include after it is needed because the Q_OBJECT class is declared in this
// .cpp.
QTEST_GUILESS_MAIN(tst_TQLVariablesDatabase)
#include "tst_tqlvariablesdatabase.moc"
