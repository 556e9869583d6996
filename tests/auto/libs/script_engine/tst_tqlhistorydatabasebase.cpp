/*
 * Drives the threaded history store through a subclass that logs storage calls instead of saving
 * anything. Rows given to add() wait in a queue; the writer thread, which is the store object
 * itself, takes them and calls the storage hooks, and the subclass appends each call to one
 * mutex-guarded list. The tests start and stop the store, poll that list from their own thread and
 * compare the order of calls. The public fields that fake a failing init, a slow read or a hung
 * write are read without a lock, so they are set only while the writer is not running.
 */
#include <script_engine/tqlhistorydatabasebase.h>

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QtTest>

#include <memory>

using Row = TQLHistoryDatabaseBase::HistoryRow;
using Variable = TQLHistoryDatabaseBase::Variable;

// Records every storage call with the thread it ran on.
class RecordingStore : public TQLHistoryDatabaseBase
{
public:
    struct Event
    {
        QString what;  // init, transaction, write, remove, commit, destroy, read
        int id = 0;
        QVector<Row> rows;
        bool onWriter = false;
    };

    RecordingStore() { setObjectName(QStringLiteral("RecordingStore")); }
    // Stopping must happen here, before this part of the object goes: the writer still uses m_lock
    // and m_events, and its virtual calls must still reach the overrides of this class.
    ~RecordingStore() override { stop(); }

    QVector<Event> events() const
    {
        // Hands out a copy, so a test can walk the list while the writer goes on appending;
        // count() and rowsWritten() work on such a snapshot too.
        QMutexLocker locker(&m_lock);
        return m_events;
    }
    int count(const QString &what) const
    {
        int n = 0;
        for (const Event &e : events())
            n += e.what == what;
        return n;
    }
    int rowsWritten() const
    {
        int n = 0;
        for (const Event &e : events())
            n += e.what == QLatin1String("write") ? e.rows.size() : 0;
        return n;
    }

    bool initResult = true;
    int readDelayMs = 0;
    bool tickOnRead = true;
    int firstWriteDelayMs = 0;

    QVector<QPointF> readHistory(int id) override
    {
        // Recorded before the delay, so a read still in progress is already counted.
        record(QStringLiteral("read"), id);
        QThread::msleep(readDelayMs);  // stands for a slow storage read
        if (tickOnRead)
            readHistoryTick();
        // Both coordinates carry the id, which lets a test tell whose history came back and in
        // what order.
        return {QPointF(id, id)};
    }

protected:
    bool init(const QString &, const QList<Variable> &) override
    {
        record(QStringLiteral("init"));
        return initResult;
    }
    void destroy() override { record(QStringLiteral("destroy")); }
    void writeRows(int id, const QVector<Row> &rows) override
    {
        // The write is recorded only after the sleep, so the count is still 0 on the first call
        // and the delay hits that call alone. count() has released the lock by then, so the test
        // thread can keep polling during the sleep.
        if (firstWriteDelayMs > 0 && count(QStringLiteral("write")) == 0)
            QThread::msleep(firstWriteDelayMs);  // stands for a hung storage call
        record(QStringLiteral("write"), id, rows);
    }
    void removeOldRows(int id) override { record(QStringLiteral("remove"), id); }
    void transaction() override { record(QStringLiteral("transaction")); }
    void commit() override { record(QStringLiteral("commit")); }

private:
    void record(const QString &what, int id = 0, const QVector<Row> &rows = {})
    {
        QMutexLocker locker(&m_lock);
        // The store is its own QThread, so comparing with this tells writer calls from calls made
        // on a test's thread. Appending under the lock makes the list order the order in which the
        // calls were recorded.
        m_events.append(Event{what, id, rows, QThread::currentThread() == this});
    }

    mutable QMutex m_lock;
    QVector<Event> m_events;
};

class tst_TQLHistoryDatabaseBase : public QObject
{
    Q_OBJECT

private:
    static QList<Variable> variables(const QList<int> &ids)
    {
        QList<Variable> list;
        for (int id : ids) {
            Variable v;
            v.id = id;
            v.name = QStringLiteral("v%1").arg(id);
            v.store = 1000;
            list.append(v);
        }
        return list;
    }

    // Every write and removal lies inside a transaction holding at least one
    // of them, and every call ran on the writer thread.
    static void verifyTransactions(const QVector<RecordingStore::Event> &events)
    {
        // Replays the log as a small state machine: open tells whether a transaction is under way,
        // inside counts its writes and removals. A failing QVERIFY leaves only this helper; the
        // test is marked as failed but its caller carries on.
        bool open = false;
        int inside = 0;
        for (const RecordingStore::Event &e : events) {
            QVERIFY2(e.onWriter || e.what == QLatin1String("read"), qPrintable(e.what));
            if (e.what == QLatin1String("transaction")) {
                QVERIFY(!open);
                open = true;
                inside = 0;
            } else if (e.what == QLatin1String("commit")) {
                QVERIFY(open);
                QVERIFY2(inside > 0, "empty transaction");
                open = false;
            } else if (e.what == QLatin1String("write") || e.what == QLatin1String("remove")) {
                QVERIFY(open);
                ++inside;
            }
        }
        QVERIFY(!open);
    }

private slots:
    void firstBatchIsOneTransactionInIdOrder()
    {
        RecordingStore store;
        store.setVariables(variables({1, 2}));
        // Queued before start, so the first cycle takes them all.
        store.add(2, 100, 2.0);
        store.add(1, 101, 1.0);
        store.add(99, 102, 9.0);  // not a known variable: still written
        store.add(2, 103, 2.5);

        store.start(QStringLiteral("plant"));
        QVERIFY(store.running());
        QVERIFY(store.ready());
        QTRY_COMPARE_WITH_TIMEOUT(store.rowsWritten(), 4, 5000);

        const QVector<RecordingStore::Event> events = store.events();
        QStringList sequence;
        for (const RecordingStore::Event &e : events)
            sequence << (e.what == QLatin1String("write") ? QStringLiteral("write%1").arg(e.id) : e.what);
        QCOMPARE(sequence, QStringList({"init", "transaction", "write1", "write2", "write99", "commit"}));
        // Index 3 is write2, after init, transaction and write1. Its two rows were queued first
        // and last, at times 100 and 103, so this shows that rows are grouped by id and keep their
        // queue order inside the group.
        const RecordingStore::Event &second = events.at(3);
        QCOMPARE(second.rows.size(), 2);
        QCOMPARE(second.rows.at(0).time, qint64(100));
        QCOMPARE(second.rows.at(0).value, 2.0);
        QCOMPARE(second.rows.at(1).time, qint64(103));
        QCOMPARE(second.rows.at(1).id, 2);
        verifyTransactions(events);

        store.stop();
        QVERIFY(!store.running());
        // stop() returns only after the writer has ended, so the log can be checked at once
        // without polling.
        QCOMPARE(store.events().last().what, QStringLiteral("destroy"));
        QCOMPARE(store.count(QStringLiteral("destroy")), 1);
        QVERIFY(store.isFinished());
    }

    void rowsFromSeveralThreadsKeepTheirOrder()
    {
        RecordingStore store;
        store.setVariables(variables({1, 2}));
        store.start(QStringLiteral("plant"));
        QVERIFY(store.ready());

        const int threads = 4;
        const int perThread = 500;
        std::vector<std::unique_ptr<QThread>> producers;
        // The time encodes the producer: thread 2 sends 200000 to 200499, all under id 1 + 2 % 2 =
        // 1. Producers 0 and 2 thus share id 1, and 1 and 3 share id 2, so rows of two threads mix
        // within one id.
        for (int t = 0; t < threads; ++t) {
            producers.emplace_back(QThread::create([&store, t] {
                for (int i = 0; i < perThread; ++i)
                    store.add(1 + t % 2, qint64(t) * 100000 + i, t);
            }));
            producers.back()->start();
        }
        for (auto &p : producers)
            QVERIFY(p->wait(10000));
        QTRY_COMPARE_WITH_TIMEOUT(store.rowsWritten(), threads * perThread, 10000);
        store.stop();

        const QVector<RecordingStore::Event> events = store.events();
        verifyTransactions(events);
        // Per producer the rows arrive in the order they were added.
        QVector<qint64> last(threads, -1);
        for (const RecordingStore::Event &e : events) {
            if (e.what != QLatin1String("write"))
                continue;
            for (const Row &row : e.rows) {
                QCOMPARE(row.id, e.id);
                // Undoes the encoding: time 300017 gives producer 3, whose id must be 2. This
                // works as long as perThread stays below 100000.
                const int t = int(row.time / 100000);
                QCOMPARE(row.id, 1 + t % 2);
                // Starting from -1 lets the very first time, 0 from producer 0, pass. The strict
                // comparison catches a repeated row as well as a swapped one.
                QVERIFY(row.time > last[t]);
                last[t] = row.time;
            }
        }
        // Within one transaction the ids rise.
        int previous = -1;
        for (const RecordingStore::Event &e : events) {
            if (e.what == QLatin1String("transaction"))
                previous = -1;
            if (e.what == QLatin1String("write")) {
                // Strictly rising also means that an id gets at most one write call per
                // transaction, with its rows gathered in it.
                QVERIFY(e.id > previous);
                previous = e.id;
            }
        }
    }

    void cleanupOnlyForWrittenIds()
    {
        RecordingStore store;
        // The limits are in seconds: how long start() waits, how long stop() waits before it
        // warns, and the clean-up interval. The short third value brings clean-ups well within the
        // 5 second polls below.
        store.setTimeLimits(60.0, 10.0, 0.1);
        store.setVariables(variables({1, 2, 3}));
        store.add(3, 1, 1.0);  // both in the first cycle
        store.add(1, 1, 1.0);
        store.start(QStringLiteral("plant"));
        QTRY_VERIFY_WITH_TIMEOUT(store.count(QStringLiteral("remove")) >= 2, 5000);

        // A later sample of variable 2 alone gives a clean-up of 2 alone.
        store.add(2, 2, 2.0);
        QTRY_VERIFY_WITH_TIMEOUT(store.count(QStringLiteral("remove")) >= 3, 5000);
        store.stop();

        const QVector<RecordingStore::Event> events = store.events();
        verifyTransactions(events);
        QList<int> removed;
        for (const RecordingStore::Event &e : events) {
            if (e.what == QLatin1String("remove"))
                removed << e.id;
        }
        // 3 was queued before 1, yet they are cleaned in id order. Variable 2 was known from the
        // start but had no row in the first cycle, so it appears only after its own sample.
        QCOMPARE(removed, QList<int>({1, 3, 2}));
        // 1 and 3 shared one clean-up transaction.
        int i = 0;
        // Finds the first removal; the comparison above has already proved that there is one, so
        // the index cannot run off the end.
        while (events.at(i).what != QLatin1String("remove"))
            ++i;
        QCOMPARE(events.at(i - 1).what, QStringLiteral("transaction"));
        QCOMPARE(events.at(i + 1).what, QStringLiteral("remove"));
        QCOMPARE(events.at(i + 2).what, QStringLiteral("commit"));
    }

    void stopWritesWhatWasQueued()
    {
        RecordingStore store;
        store.setVariables(variables({1}));
        store.start(QStringLiteral("plant"));
        for (int i = 0; i < 1000; ++i)
            store.add(1 + i % 3, i, i);
        store.stop();

        // No polling is needed: stop() drains the queue before it returns. The rows use ids 1 to 3
        // although only 1 is a known variable, and none of them may be dropped.
        QCOMPARE(store.rowsWritten(), 1000);
        QCOMPARE(store.events().last().what, QStringLiteral("destroy"));
        verifyTransactions(store.events());

        // Rows queued after the stop wait for the next start.
        store.add(1, 5000, 1.0);
        QCOMPARE(store.rowsWritten(), 1000);
        store.start(QStringLiteral("plant"));
        QTRY_COMPARE_WITH_TIMEOUT(store.rowsWritten(), 1001, 5000);
    }

    void historyReadOnWriterBeforeReady()
    {
        RecordingStore store;
        const QList<Variable> list = variables({4, 7, 9});
        store.setVariables(list);
        QVector<QPointF> read;
        bool readyDuringRead = true;
        bool onWriter = false;
        // The connection must be direct. The store object belongs to the test's thread, which is
        // blocked inside start(), so a queued call would not run in time; a direct one runs on the
        // writer that emits the signal.
        connect(
            &store, &TQLHistoryDatabaseBase::readHistoryRequest, &store,
            [&] {
                readyDuringRead = store.ready();
                onWriter = QThread::currentThread() == &store;
                for (const Variable &v : list)
                    read += store.readHistory(v.id);
            },
            Qt::DirectConnection);
        QSignalSpy progress(&store, &TQLHistoryDatabaseBase::readHistoryProgress);

        // An expected message that never comes fails the test, so these two lines also check that
        // the read phase is entered and left.
        QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Reading history ...");
        QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Reading history done");
        store.start(QStringLiteral("plant"));
        QVERIFY(store.ready());
        QVERIFY(!readyDuringRead);
        QVERIFY(onWriter);
        QCOMPARE(read, QVector<QPointF>({QPointF(4, 4), QPointF(7, 7), QPointF(9, 9)}));
        // Each readHistory() ticks once, so three variables give three progress signals.
        QCOMPARE(progress.count(), 3);
    }

    void startWaitCountsSilenceNotTotal_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::addColumn<bool>("ready");
        QTest::newRow("ticking read outlasts the limit") << true << true;
        QTest::newRow("silent read runs into the limit") << false << false;
    }

    void startWaitCountsSilenceNotTotal()
    {
        QFETCH(bool, tick);
        QFETCH(bool, ready);
        RecordingStore store;
        // Six reads of 100 ms take 600 ms, twice the 300 ms limit. With ticks the silence never
        // lasts much longer than one read and the start succeeds; without them the limit passes at
        // about the third read and start() gives up.
        store.setTimeLimits(0.3, 10.0, 10.0);
        store.readDelayMs = 100;
        store.tickOnRead = tick;
        const QList<Variable> list = variables({1, 2, 3, 4, 5, 6});
        store.setVariables(list);
        connect(
            &store, &TQLHistoryDatabaseBase::readHistoryRequest, &store,
            [&] {
                for (const Variable &v : list)
                    store.readHistory(v.id);
            },
            Qt::DirectConnection);

        if (!ready)
            QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Error: can`t init database!");
        QElapsedTimer clock;
        clock.start();
        store.start(QStringLiteral("plant"));
        QCOMPARE(store.ready(), ready);
        QCOMPARE(store.running(), ready);
        if (ready)
            QVERIFY(clock.elapsed() >= 600);  // longer than the limit in all
        else
            QVERIFY(store.isFinished());  // the stop waited for the read to end
        // Six in both cases: giving up does not cut the reads short, the failed start waits until
        // the writer has finished them.
        QCOMPARE(store.count(QStringLiteral("read")), 6);
    }

    void failedInitReportsAfterTheLimit()
    {
        RecordingStore store;
        store.initResult = false;
        store.setTimeLimits(0.2, 10.0, 10.0);
        store.setVariables(variables({1}));

        QTest::ignoreMessage(QtDebugMsg, "[TQLHistoryDatabaseBase] Error: can`t init database!");
        QElapsedTimer clock;
        clock.start();
        store.start(QStringLiteral("plant"));
        // init fails at once, yet start() reports it only when its 0.2 second wait has run out.
        QVERIFY(clock.elapsed() >= 200);
        QVERIFY(!store.running());
        QVERIFY(!store.ready());
        // An init that failed has nothing to undo, so destroy is not called for it.
        QCOMPARE(store.count(QStringLiteral("destroy")), 0);

        // Samples still queue (bounded) and are written once a start succeeds.
        store.add(1, 1, 1.0);
        store.initResult = true;
        store.start(QStringLiteral("plant"));
        QVERIFY(store.ready());
        QTRY_COMPARE_WITH_TIMEOUT(store.rowsWritten(), 1, 5000);
    }

    void stopOnStoppedStoreAndRestart()
    {
        RecordingStore store;
        store.stop();  // never started: returns at once
        QVERIFY(!store.running());
        QCOMPARE(store.events().size(), 0);

        store.setVariables(variables({1}));
        store.start(QStringLiteral("a"));
        store.start(QStringLiteral("b"));  // stops the running store first
        QVERIFY(store.ready());
        QStringList sequence;
        for (const RecordingStore::Event &e : store.events())
            sequence << e.what;
        // The absence of a transaction entry shows that an empty queue opens none, neither while
        // running nor during the stop.
        QCOMPARE(sequence, QStringList({"init", "destroy", "init"}));
    }

    void queueIsBounded()
    {
        RecordingStore store;
        store.setMaxPendingRows(10);
        store.setVariables(variables({1}));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[TQLHistoryDatabaseBase::add\\] Warning:")));
        for (int i = 0; i < 15; ++i)
            store.add(1, i, i);  // one warning only
        store.start(QStringLiteral("plant"));
        // Of 15 rows queued against a limit of 10, five are lost. Only the number is checked, not
        // which rows survive.
        QTRY_COMPARE_WITH_TIMEOUT(store.rowsWritten(), 10, 5000);
        // After the writer took the queue there is room again.
        store.add(1, 100, 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(store.rowsWritten(), 11, 5000);
    }

    void stopOutlastingTheWaitNeverLeavesARunningThread()
    {
        auto store = std::make_unique<RecordingStore>();
        store->setTimeLimits(60.0, 0.1, 10.0);
        store->firstWriteDelayMs = 400;
        store->setVariables(variables({1}));
        store->start(QStringLiteral("plant"));
        store->add(1, 1, 1.0);
        // Waiting for the transaction makes sure the writer has taken the row and is heading into
        // the 400 ms write before stop() is called with its 100 ms limit.
        QTRY_VERIFY_WITH_TIMEOUT(store->count(QStringLiteral("transaction")) == 1, 5000);

        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^\\[TQLHistoryDatabaseBase::stop\\] Warning:")));
        store->stop();
        QVERIFY(store->isFinished());
        // Passing the limit only brings the warning: stop() keeps waiting, so the delayed row is
        // still written and destroy still comes last.
        QCOMPARE(store->rowsWritten(), 1);
        QCOMPARE(store->events().last().what, QStringLiteral("destroy"));
        store.reset();  // deleting it is safe now
    }

    // Has no check after the reset, because a QThread destroyed while running ends the whole
    // process; reaching the end is the result.
    void deletingARunningStoreStopsIt()
    {
        auto store = std::make_unique<RecordingStore>();
        store->setVariables(variables({1}));
        store->start(QStringLiteral("plant"));
        QVERIFY(store->running());
        store->add(1, 1, 1.0);
        store.reset();  // would abort on a live thread
    }
};

QTEST_GUILESS_MAIN(tst_TQLHistoryDatabaseBase)
#include "tst_tqlhistorydatabasebase.moc"
