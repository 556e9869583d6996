/*
 * Tests the SQLite history store by running it in a scratch working folder and then reading the
 * file it wrote through a second connection. A typical test builds a store, gives it variables,
 * starts it under a project name, queues samples with add() and destroys it, which writes out what
 * is still queued. History is read back from a slot on the store's readHistoryRequest signal. The
 * paths are relative, so the tests rely on init() having changed the current directory first.
 * Failed starts and project names that point outside the projects folder are covered as well.
 */
#include <script_engine/tqlhistorydatabasesqlite.h>

#include <common/testfiles.h>

#include <QDateTime>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Variable = TQLHistoryDatabaseBase::Variable;

// Reads the history file through a connection of its own, as an operator's
// sqlite3 would.
class FileCheck
{
public:
    // The connection is registered under the fixed name "check", so two FileCheck objects must not
    // be alive at the same time. The local handle ends with the constructor; the other methods
    // fetch the connection again by its name.
    explicit FileCheck(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(path);
        m_open = db.open();
    }
    ~FileCheck()
    {
        // The handle returned here is a temporary and is gone at the end of the statement.
        // removeDatabase() needs that: Qt warns and breaks the remaining queries if a connection
        // is removed while a handle still refers to it.
        QSqlDatabase::database(QStringLiteral("check")).close();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }
    bool isOpen() const { return m_open; }

    // sqlite_master lists indexes as well as tables, so both turn up here. The order is that of
    // text: var12 comes before var3 because '1' sorts before '3'.
    QStringList tables() const
    {
        QStringList names;
        QSqlQuery q(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name"),
                    QSqlDatabase::database(QStringLiteral("check")));
        while (q.next())
            names << q.value(0).toString();
        return names;
    }
    QString schema(const QString &table) const
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("check")));
        q.prepare(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=:n"));
        q.bindValue(QStringLiteral(":n"), table);
        q.exec();
        // An unknown table yields no row and so a null string, which matches no expected schema.
        return q.next() ? q.value(0).toString() : QString();
    }
    // "time=value" in time order; empty list for a missing table.
    QStringList rows(const QString &table) const
    {
        QStringList out;
        // A table name cannot be a bound parameter, so it is put into the SQL text. For a missing
        // table the query fails on construction, next() returns false and the list stays empty.
        QSqlQuery q(QStringLiteral("SELECT time,value FROM %1 ORDER BY time").arg(table),
                    QSqlDatabase::database(QStringLiteral("check")));
        while (q.next())
            out << QStringLiteral("%1=%2").arg(q.value(0).toLongLong()).arg(q.value(1).toDouble());
        return out;
    }
    bool exec(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("check")));
        return q.exec(sql);
    }

private:
    bool m_open = false;
};

// Qt Test runs the private slots as tests. A slot with the suffix _data supplies the rows for the
// test it is named after, and init() runs again before each row.
class tst_TQLHistoryDatabaseSQLite : public QObject
{
    Q_OBJECT

private:
    static Variable variable(int id, const QString &name, qint64 store)
    {
        Variable v;
        v.id = id;
        v.name = name;
        v.store = store;
        return v;
    }

    // Starts a store that reads every variable's history at start, as the
    // variables database does.
    std::unique_ptr<TQLHistoryDatabaseSQLite> startStore(const QList<Variable> &list,
                                                         QMap<int, QVector<QPointF>> *history = nullptr)
    {
        auto store = std::make_unique<TQLHistoryDatabaseSQLite>();
        store->setTimeLimits(5.0, 10.0, 0.1);
        // The list has to be in place before start(), which makes a table for a listed variable
        // that has none yet.
        store->setVariables(list);
        if (history) {
            // The slot outlives this function, so it captures the raw pointer instead of a
            // reference to the local unique_ptr, and takes the list by value. The caller's map is
            // only pointed to and must exist for as long as the store may emit the signal.
            TQLHistoryDatabaseSQLite *s = store.get();
            // With the store as context object the connection ends together with it. The direct
            // connection makes the reads run inside the emit, because callers look into the map
            // right after start() has returned.
            connect(
                s, &TQLHistoryDatabaseBase::readHistoryRequest, s,
                [s, list, history] {
                    for (const Variable &v : list)
                        history->insert(v.id, s->readHistory(v.id));
                },
                Qt::DirectConnection);
        }
        store->start(QStringLiteral("plant"));
        return store;
    }

    QTemporaryDir m_dir;
    QString m_previousDir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_previousDir = QDir::currentPath();
    }

    void init()
    {
        // A fresh working directory per test, as the server's would be.
        const QString work = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()));
        // Rows of one data-driven test share this folder, since it is named after the function and
        // not after the row. mkpath() also succeeds when the folder is already there.
        QVERIFY(QDir().mkpath(work + QStringLiteral("/projects")));
        QVERIFY(QDir::setCurrent(work));
    }

    // Leaves the temporary folder before m_dir's destructor deletes it; some platforms refuse to
    // delete the current directory of a process.
    void cleanupTestCase() { QDir::setCurrent(m_previousDir); }

    void tablesRowsAndReadBackAfterRestart()
    {
        const QList<Variable> list = {variable(3, QStringLiteral("temp"), 0),
                                      variable(12, QStringLiteral("level"), 0)};
        auto store = startStore(list);
        QVERIFY(store->running());
        QCOMPARE(store->objectName(), QStringLiteral("TQLHistoryDatabaseSQLite"));
        QVERIFY(QFile::exists(QStringLiteral("projects/plant_history.dat")));

        // Out of time order, as after a clock set back.
        store->add(3, 500, 5.0);
        store->add(3, 300, 3.0);
        store->add(12, 1000, -1.5);
        store->add(3, 400, 4.0);
        store->add(3, 400, 9.0);   // same millisecond: dropped, the first stays
        store->add(77, 100, 7.0);  // no table for it
        store.reset();             // stops after writing what was queued

        {
            // The inner scope closes this connection before the store is started on the same file
            // again.
            FileCheck file(QStringLiteral("projects/plant_history.dat"));
            QVERIFY(file.isOpen());
            // The type integer(8) is not exactly INTEGER, so SQLite does not treat the key as its
            // rowid and builds an automatic index for each table. Id 77 was not in the list and
            // left no table behind.
            QCOMPARE(file.tables(),
                     QStringList({"sqlite_autoindex_var12_1", "sqlite_autoindex_var3_1", "var12", "var3"}));
            QCOMPARE(file.schema(QStringLiteral("var3")),
                     QStringLiteral("CREATE TABLE var3 (time integer(8) primary key, value real)"));
            QCOMPARE(file.rows(QStringLiteral("var3")), QStringList({"300=3", "400=4", "500=5"}));
            QCOMPARE(file.rows(QStringLiteral("var12")), QStringList({"1000=-1.5"}));
        }

        // Restart: tables and rows remain and come back oldest first.
        QMap<int, QVector<QPointF>> history;
        QList<Variable> again = list;
        again << variable(77, QStringLiteral("late"), 0);
        store = startStore(again, &history);
        QVERIFY(store->running());
        // In each point x is the time in milliseconds and y the value.
        QCOMPARE(history.value(3), QVector<QPointF>({{300, 3}, {400, 4}, {500, 5}}));
        QCOMPARE(history.value(12), QVector<QPointF>({{1000, -1.5}}));
        // value() gives an empty vector for an absent key too, so contains() is what proves that
        // the read for 77 took place.
        QVERIFY(history.contains(77));
        QVERIFY(history.value(77).isEmpty());  // table made now, nothing in it yet
    }

    void historyOfMissingTableIsEmpty()
    {
        QMap<int, QVector<QPointF>> history;
        auto store = std::make_unique<TQLHistoryDatabaseSQLite>();
        store->setVariables({variable(1, QStringLiteral("a"), 0)});
        // The spy has to be attached before start(), or it would miss the reads made while
        // starting.
        QSignalSpy progress(store.get(), &TQLHistoryDatabaseBase::readHistoryProgress);
        TQLHistoryDatabaseSQLite *s = store.get();
        connect(
            s, &TQLHistoryDatabaseBase::readHistoryRequest, s,
            [s, &history] {
                history.insert(1, s->readHistory(1));
                history.insert(5, s->readHistory(5));  // never created
            },
            Qt::DirectConnection);
        store->start(QStringLiteral("plant"));
        QVERIFY(store->running());
        QVERIFY(history.value(1).isEmpty());
        QVERIFY(history.value(5).isEmpty());
        QCOMPARE(progress.count(), 1);  // only the read that worked ticks
    }

    void cleanupDeletesStrictlyOlderRowsOfWrittenVariables()
    {
        // Sample times are taken relative to the present because the keep time counts back from
        // it. With a keep time of one hour, 3,600,000 ms, rows that are five and two hours old are
        // both outdated.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 hour = 3600 * 1000;
        // Old rows already in the file before the start.
        {
            QVERIFY(QDir().exists(QStringLiteral("projects")));
            // Opening the connection and creating tables makes the file, ahead of the store's own
            // start. The scope frees the name "check" for the second FileCheck below.
            FileCheck file(QStringLiteral("projects/plant_history.dat"));
            QVERIFY(file.isOpen());
            for (int id : {1, 2, 3})
                QVERIFY(file.exec(
                    QStringLiteral("CREATE TABLE var%1 (time integer(8) primary key, value real)").arg(id)));
            for (int id : {1, 2, 3})
                QVERIFY(file.exec(
                    QStringLiteral("INSERT INTO var%1 VALUES (%2, 1)").arg(id).arg(now - 5 * hour)));
        }

        const QList<Variable> list = {variable(1, QStringLiteral("kept an hour"), hour),
                                      variable(2, QStringLiteral("kept forever"), 0),
                                      variable(3, QStringLiteral("not written"), hour)};
        auto store = startStore(list);
        QVERIFY(store->running());
        store->add(1, now - 2 * hour, 2.0);  // older than its keep time
        // A time one hour ahead cannot drop out of the keep window, however slowly the test runs.
        store->add(1, now + hour, 3.0);      // in the keep window
        store->add(2, now + hour, 3.0);

        FileCheck file(QStringLiteral("projects/plant_history.dat"));
        // The store is still running, so the deletion is awaited by reading the file again and
        // again for at most 5 s. Of the three rows in var1, those at -5 h and -2 h go and the one
        // at +1 h stays.
        QTRY_COMPARE_WITH_TIMEOUT(file.rows(QStringLiteral("var1")),
                                  QStringList({QStringLiteral("%1=3").arg(now + hour)}), 5000);
        // Once the store is gone nothing more is written, so the counts below are final. var2 then
        // holds its old row and the new one.
        store.reset();
        // Keep time 0 deletes nothing; a variable without new samples keeps
        // even its outdated rows.
        QCOMPARE(file.rows(QStringLiteral("var2")).size(), 2);
        QCOMPARE(file.rows(QStringLiteral("var3")),
                 QStringList({QStringLiteral("%1=1").arg(now - 5 * hour)}));
    }

    void failedStart_data()
    {
        QTest::addColumn<QByteArray>("content");  // of a file in the history file's place; empty: no folder
        QTest::newRow("missing folder") << QByteArray();
        // SQLite "opens" any file; a first read shows it is no database.
        QTest::newRow("file that is no database") << QByteArray(4096, '\x7f');
    }

    void failedStart()
    {
        QFETCH(QByteArray, content);
        // The first row ends with a successful start and leaves a valid history file in the shared
        // folder. Without the removal the second row would not begin from a known state.
        QVERIFY(QDir(QStringLiteral("projects")).removeRecursively());
        if (!content.isEmpty())
            QVERIFY(TestFiles::writeFile(QStringLiteral("projects/plant_history.dat"), content));
        auto store = std::make_unique<TQLHistoryDatabaseSQLite>();
        store->setTimeLimits(0.2, 10.0, 10.0);
        store->setVariables({variable(1, QStringLiteral("a"), 0)});
        // ignoreMessage() also fails the test when the message does not come, so both texts are
        // checked here and not merely hidden.
        QTest::ignoreMessage(
            QtDebugMsg, "[TQLHistoryDatabaseSQLite] Error while open database projects/plant_history.dat");
        QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Error: can`t init database!");
        store->start(QStringLiteral("plant"));
        QVERIFY(!store->running());
        if (!content.isEmpty()) {
            store.reset();
            QVERIFY(!QSqlDatabase::contains(QStringLiteral("HistoryDB")));
            // What was there is left as it was.
            QCOMPARE(TestFiles::readFile(QStringLiteral("projects/plant_history.dat")), content);
            return;
        }

        // The connection was released, so a later start opens cleanly.
        QVERIFY(QDir().mkpath(QStringLiteral("projects")));
        // The same object is started a second time, which shows that a failed start does not use
        // it up.
        store->start(QStringLiteral("plant"));
        QVERIFY(store->running());
        store->add(1, 10, 1.0);
        store.reset();
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("HistoryDB")));
        FileCheck file(QStringLiteral("projects/plant_history.dat"));
        QCOMPARE(file.rows(QStringLiteral("var1")), QStringList({"10=1"}));
    }

    void projectNameStaysInsideProjects_data()
    {
        // For "../evil" the leading dot becomes an underscore, the second dot stays and the slash
        // becomes an underscore, which gives _._evil. Spaces and dots further inside a name are
        // kept.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("ordinary") << "plant"
                                  << "projects/plant_history.dat";
        QTest::newRow("spaces and dots") << "my plant v1.2"
                                         << "projects/my plant v1.2_history.dat";
        QTest::newRow("parent folder") << "../evil"
                                       << "projects/_._evil_history.dat";
        QTest::newRow("absolute") << "/etc/x"
                                  << "projects/_etc_x_history.dat";
        QTest::newRow("backslash") << "a\\b"
                                   << "projects/a_b_history.dat";
        QTest::newRow("hidden") << ".hidden"
                                << "projects/_hidden_history.dat";
        // The name is put together from parts because a plain C string would end at the NUL
        // character.
        QTest::newRow("nul") << QStringLiteral("a") + QChar(0) + QStringLiteral("b")
                             << "projects/a_b_history.dat";
        // The 300 characters are cut to 200 before the 12 characters of "_history.dat" are added,
        // so the file name has 212.
        QTest::newRow("long") << QString(300, QLatin1Char('x'))
                              << QStringLiteral("projects/") + QString(200, QLatin1Char('x'))
                                     + "_history.dat";
    }

    void projectNameStaysInsideProjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(TQLHistoryDatabaseSQLite::historyFilePath(name), path);
    }

    void hostileProjectNameWritesInsideProjects()
    {
        auto store = std::make_unique<TQLHistoryDatabaseSQLite>();
        store->setVariables({variable(1, QStringLiteral("a"), 0)});
        store->start(QStringLiteral("../outside"));
        QVERIFY(store->running());
        store.reset();
        QVERIFY(QFile::exists(QStringLiteral("projects/_._outside_history.dat")));
        // Used unchanged, the name would give projects/../outside_history.dat, which is this very
        // path in the working folder.
        QVERIFY(!QFile::exists(QStringLiteral("outside_history.dat")));
    }
};

// A core application is enough, as nothing here needs a GUI. The moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_TQLHistoryDatabaseSQLite)
#include "tst_tqlhistorydatabasesqlite.moc"
