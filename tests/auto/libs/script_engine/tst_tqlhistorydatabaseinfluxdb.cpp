// The InfluxDB history store against a real InfluxDB 1.x server that the test
// starts on free loopback ports with its data in a temporary folder.

#include <script_engine/tqlhistorydatabaseinfluxdb.h>

#include <common/influxdfixture.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace influxdb_client;
using Variable = TQLHistoryDatabaseBase::Variable;

namespace {

// store is the keep time in milliseconds that bounds the history read; the default 0 sets no
// bound.
Variable variable(int id, const QString &name, qint64 store = 0)
{
    Variable v;
    v.id = id;
    v.name = name;
    v.store = store;
    return v;
}

}  // namespace

// All tests share one server, and each uses its own project name. Since that name goes into the
// database name, as in TQL_odd_history, rows from one test cannot show up in another.
class tst_TQLHistoryDatabaseInfluxDB : public QObject
{
    Q_OBJECT

private:
    // Starts a store that reads every variable's history at start, as the
    // variables database does.
    std::unique_ptr<TQLHistoryDatabaseInfluxDB> startStore(const QString &project,
                                                           const QList<Variable> &list,
                                                           QMap<int, QVector<QPointF>> *history = nullptr)
    {
        auto store = std::make_unique<TQLHistoryDatabaseInfluxDB>(m_server.address());
        store->setTimeLimits(10.0, 10.0, 10.0);
        store->setRequestTimeout(2000);
        store->setVariables(list);
        if (history) {
            // The lambda holds a plain pointer, as ownership moves to the caller with the returned
            // unique_ptr. The list is copied, but the history map belongs to the caller and must
            // stay alive while the start reads into it.
            TQLHistoryDatabaseInfluxDB *s = store.get();
            // Connected before start(), because the request is emitted during the start. The
            // direct connection runs the reads on the writer thread, and once start() has
            // succeeded they are done, so the caller can use the map without a lock.
            connect(
                s, &TQLHistoryDatabaseBase::readHistoryRequest, s,
                [s, list, history] {
                    for (const Variable &v : list)
                        history->insert(v.id, s->readHistory(v.id));
                },
                Qt::DirectConnection);
        }
        // The outcome is not checked here; callers look at running() themselves.
        store->start(project);
        return store;
    }

    InfluxdFixture m_server;

private slots:
    void initTestCase()
    {
        m_server.program = InfluxdFixture::findProgram();
        // Skipping in initTestCase() skips the whole test class, so a machine without the server
        // reports no failures.
        if (m_server.program.isEmpty())
            QSKIP("influxd (Debian package influxdb) is not installed; these tests need a real InfluxDB 1.x");
        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
    }

    void cleanupTestCase() { m_server.kill(); }

    void createsTheProjectDatabase()
    {
        auto store = startStore(QStringLiteral("plant"), {variable(1, QStringLiteral("x"))});
        QVERIFY(store->running());
        QVERIFY(m_server.firstColumn("SHOW DATABASES", "").contains(QStringLiteral("TQL_plant_history")));
        // Creating it again at the next start is harmless.
        store = startStore(QStringLiteral("plant"), {variable(1, QStringLiteral("x"))});
        // The right side of the assignment is built before the old store is destroyed, so for a
        // moment two stores run on the same database.
        QVERIFY(store->running());
    }

    void writesAndReadsBackOddNames()
    {
        // The names try the characters that have a meaning in the line protocol or in a quoted
        // query: space, comma, equals sign, quote, backslash and newline, plus text outside ASCII.
        // The last two cannot be carried as they are and come out as "trail/" and "line break".
        const QStringList namesList = {QStringLiteral("temp"),        QStringLiteral("room 1,a"),
                                       QStringLiteral("a=b"),         QStringLiteral("q\"x"),
                                       QStringLiteral("back\\slash"), QString::fromUtf8("привет мир"),
                                       QStringLiteral("trail\\"),     QStringLiteral("line\nbreak")};
        QList<Variable> list;
        for (int i = 0; i < namesList.size(); ++i)
            list << variable(i + 1, namesList.at(i));
        list << variable(99, QString());  // written under "var99"

        // Adding the id gives each variable its own times: id 3 gets 3.5 at base + 3 and -3 at
        // base + 1003. A history mixed up between variables would therefore not match.
        const qint64 base = QDateTime::currentMSecsSinceEpoch() - 10000;
        auto store = startStore(QStringLiteral("odd"), list);
        QVERIFY(store->running());
        for (const Variable &v : list) {
            store->add(v.id, base + v.id, v.id + 0.5);
            store->add(v.id, base + 1000 + v.id, -v.id);
        }
        store.reset();  // the stop writes what is queued

        // Names the line protocol can carry arrive unchanged.
        const QStringList measurements = m_server.firstColumn("SHOW MEASUREMENTS", "TQL_odd_history");
        for (const QString &name : namesList.mid(0, 6))
            QVERIFY2(measurements.contains(name), qPrintable(name));
        QVERIFY(measurements.contains(QStringLiteral("trail/")));
        QVERIFY(measurements.contains(QStringLiteral("line break")));
        QVERIFY(measurements.contains(QStringLiteral("var99")));
        // Eight names and the unnamed variable make nine measurements; a badly escaped name that
        // created an additional one would show here.
        QCOMPARE(measurements.size(), list.size());
        // The variable's name serves as field key as well as measurement, so the equals sign has
        // to survive in both places. The two columns also show that no tags are written.
        const QJsonArray columns = m_server.query("SELECT * FROM \"a=b\"", "TQL_odd_history")
                                       .value(QLatin1String("series"))
                                       .toArray()
                                       .at(0)
                                       .toObject()
                                       .value(QLatin1String("columns"))
                                       .toArray();
        QCOMPARE(columns, QJsonArray({QStringLiteral("time"), QStringLiteral("a=b")}));

        // A fresh store reads everything back under the original names, so reading must apply the
        // same replacements as writing, including "var99" for the empty name.
        QMap<int, QVector<QPointF>> history;
        store = startStore(QStringLiteral("odd"), list, &history);
        QVERIFY(store->running());
        for (const Variable &v : list) {
            const QVector<QPointF> expected = {{double(base + v.id), v.id + 0.5},
                                               {double(base + 1000 + v.id), -double(v.id)}};
            QCOMPARE(history.value(v.id), expected);
        }
    }

    void timestampsAreMillisecondsInTheNanosecondField()
    {
        const qint64 time = 1700000000123;
        auto store = startStore(QStringLiteral("stamps"), {variable(1, QStringLiteral("x"))});
        store->add(1, time, 1.0);
        store.reset();
        // Picks series 0, row 0, column 0 of the answer, which is the time in the requested
        // precision.
        const auto firstTime = [this](const QByteArray &precision) {
            return m_server.query("SELECT \"x\" FROM \"x\"", "TQL_stamps_history", precision)
                .value(QLatin1String("series"))
                .toArray()
                .at(0)
                .toObject()
                .value(QLatin1String("values"))
                .toArray()
                .at(0)
                .toArray()
                .at(0)
                .toDouble();
        };
        // Stored data relies on this pairing; other readers see 1970.
        QCOMPARE(firstTime("ns"), double(time));
        // The server takes the stored number for nanoseconds and divides it: 1700000000123 /
        // 1000000 gives 1700000.
        QCOMPARE(firstTime("ms"), double(time / 1000000));
    }

    void historyReadIsLimitedToTheKeepTime()
    {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QList<Variable> list = {variable(1, QStringLiteral("minute"), 60000),
                                      variable(2, QStringLiteral("forever"), 0)};
        auto store = startStore(QStringLiteral("keep"), list);
        for (int id : {1, 2}) {
            // One row is an hour old and one a second old. With a keep time of 60000 ms only the
            // second may come back for variable 1, while variable 2 gets both.
            store->add(id, now - 3600000, 1.0);
            store->add(id, now - 1000, 2.0);
        }
        store.reset();

        QMap<int, QVector<QPointF>> history;
        store = startStore(QStringLiteral("keep"), list, &history);
        QCOMPARE(history.value(1), QVector<QPointF>({{double(now - 1000), 2.0}}));
        QCOMPARE(history.value(2),
                 QVector<QPointF>({{double(now - 3600000), 1.0}, {double(now - 1000), 2.0}}));
        // Nothing was deleted from the server.
        QCOMPARE(m_server.query("SELECT \"minute\" FROM \"minute\"", "TQL_keep_history")
                     .value(QLatin1String("series"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QLatin1String("values"))
                     .toArray()
                     .size(),
                 2);
    }

    void refusedDatabaseNameFailsTheStart()
    {
        auto store = std::make_unique<TQLHistoryDatabaseInfluxDB>(m_server.address());
        // Set up by hand instead of through startStore(), because a failed init is reported only
        // when the start limit has passed, and that would be 10 seconds there.
        store->setTimeLimits(0.3, 10.0, 10.0);
        store->setVariables({variable(1, QStringLiteral("x"))});
        QTest::ignoreMessage(QtDebugMsg,
                             "[TQLHistoryDatabaseInfluxDB] Error while open database TQL_a/b_history");
        QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Error: can`t init database!");
        store->start(QStringLiteral("a/b"));
        QVERIFY(!store->running());
    }

    // Must stay last: it restarts the server.
    void serverKilledMidRunKeepsWhatWasAcknowledged()
    {
        auto store = startStore(QStringLiteral("crash"), {variable(1, QStringLiteral("x"))});
        QVERIFY(store->running());
        for (int i = 0; i < 50; ++i)
            store->add(1, 1000 + i, i);
        const auto stored = [this] {
            return m_server.query("SELECT \"x\" FROM \"x\"", "TQL_crash_history")
                .value(QLatin1String("series"))
                .toArray()
                .at(0)
                .toObject()
                .value(QLatin1String("values"))
                .toArray()
                .size();
        };
        // Waits until the server itself returns all 50 rows, so that the kill can only test rows
        // it has already accepted.
        QTRY_COMPARE_WITH_TIMEOUT(stored(), 50, 10000);

        m_server.kill();
        store->add(1, 5000, 1.0);  // nobody to take it
        QElapsedTimer clock;
        clock.start();
        store.reset();
        // With the server gone, the stop must still end in reasonable time instead of waiting for
        // an answer that never comes.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));

        QString why;
        QVERIFY2(m_server.start(&why), qPrintable(why));
        QMap<int, QVector<QPointF>> history;
        store = startStore(QStringLiteral("crash"), {variable(1, QStringLiteral("x"))}, &history);
        QVERIFY(store->running());
        // 50 and not 51: the row at time 5000 was queued after the kill and is lost. The survivors
        // run from time 1000 with value 0 to time 1049 with value 49.
        QCOMPARE(history.value(1).size(), 50);
        QCOMPARE(history.value(1).first(), QPointF(1000, 0));
        QCOMPARE(history.value(1).last(), QPointF(1049, 49));
    }
};

QTEST_GUILESS_MAIN(tst_TQLHistoryDatabaseInfluxDB)
#include "tst_tqlhistorydatabaseinfluxdb.moc"
