// A variable's in-memory history on a clock of its own: what is kept after
// each new sample and after a read-back at start, by keep time (not reached,
// at its edge, full, "inf", none), with the clock set back, across the ring's
// wrap and growth, and at its bound; and that a full keep time takes no more
// room however long it runs.

#include <script_engine/tqlvariablehistory.h>

#include <QtTest>

namespace {

using Times = QVector<qint64>;

// Samples in time order, each valued by its position in the order added.
Times steps(qint64 from, qint64 to, qint64 step)
{
    Times t;
    for (qint64 x = from; x <= to; x += step)
        t << x;
    return t;
}

QVector<QPointF> points(const Times &times)
{
    QVector<QPointF> out;
    for (int i = 0; i < times.size(); ++i)
        out << QPointF(double(times.at(i)), double(i));
    return out;
}

Times timesOf(const TQLVariableHistory &h)
{
    Times t;
    h.forEach([&t](const QPointF &p) { t << qint64(p.x()); });
    return t;
}

}  // namespace

class tst_TQLVariableHistory : public QObject
{
    Q_OBJECT

private slots:
    void kept_data();
    void kept();
    void fullKeepTimeTakesNoMoreRoom();
    void readBackRoom();
};

void tst_TQLVariableHistory::kept_data()
{
    QTest::addColumn<qint64>("keep");
    QTest::addColumn<int>("maxSamples");
    // Read back from a history store at readAt (none when empty).
    QTest::addColumn<Times>("stored");
    QTest::addColumn<qint64>("readAt");
    QTest::addColumn<Times>("added");
    QTest::addColumn<Times>("expected");

    const int bound = TQLVariableHistory::MaxSamples;
    QTest::newRow("keep not reached") << qint64(10000) << bound << Times() << qint64(0)
                                      << Times{0, 1000, 5000, 9999} << Times{0, 1000, 5000, 9999};
    QTest::newRow("at the edge: stays")
        << qint64(10000) << bound << Times() << qint64(0) << Times{0, 10000} << Times{0, 10000};
    QTest::newRow("past the edge: leaves")
        << qint64(10000) << bound << Times() << qint64(0) << Times{0, 10001} << Times{10001};
    QTest::newRow("full: one in, one out")
        << qint64(300) << bound << Times() << qint64(0) << steps(0, 1000, 100) << Times{700, 800, 900, 1000};
    QTest::newRow("a gap empties it")
        << qint64(300) << bound << Times() << qint64(0) << Times{0, 100, 200, 5000} << Times{5000};
    // Samples from before the clock went back stay in front, and the new ones
    // queue behind them until the clock passes them again.
    QTest::newRow("clock set back") << qint64(10000) << bound << Times() << qint64(0)
                                    << Times{190000, 200000, 5000, 6000} << Times{190000, 200000, 5000, 6000};
    QTest::newRow("clock set back, expired front leaves")
        << qint64(10000) << bound << Times() << qint64(0) << Times{0, 20000, 5000} << Times{20000, 5000};
    QTest::newRow("clock set back, then past the old times")
        << qint64(10000) << bound << Times() << qint64(0) << Times{100000, 5000, 6000, 111000}
        << Times{111000};
    QTest::newRow("inf") << qint64(0) << bound << Times() << qint64(0) << Times{0, 86400000, 2 * 86400000LL}
                         << Times{0, 86400000, 2 * 86400000LL};
    QTest::newRow("none") << TQLVariableHistory::KeepNone << bound << Times() << qint64(0) << Times{0, 1, 2}
                          << Times();
    QTest::newRow("read back: trimmed at the start") << qint64(5000) << bound << Times{0, 5000, 9000}
                                                     << qint64(12000) << Times{13000} << Times{9000, 13000};
    QTest::newRow("read back: at the edge")
        << qint64(5000) << bound << Times{0, 7000} << qint64(12000) << Times() << Times{7000};
    QTest::newRow("read back: all expired")
        << qint64(5000) << bound << Times{0, 1000} << qint64(60000) << Times{60001} << Times{60001};
    QTest::newRow("read back: inf") << qint64(0) << bound << Times{0, 1000} << qint64(1e12) << Times{2000}
                                    << Times{0, 1000, 2000};
    QTest::newRow("read back: none") << TQLVariableHistory::KeepNone << bound << Times{0, 1000}
                                     << qint64(1000) << Times() << Times();
    QTest::newRow("read back: future samples stay")
        << qint64(5000) << bound << Times{0, 50000} << qint64(12000) << Times{13000} << Times{50000, 13000};
    // The ring starts at 16 slots: a window of 6 wraps round it, then a burst
    // within the keep time makes it grow while wrapped.
    {
        const Times added = steps(0, 30000, 1000) + steps(30001, 30040, 1);
        const Times expected = steps(26000, 30000, 1000) + steps(30001, 30040, 1);
        QTest::newRow("wraps, then grows while wrapped")
            << qint64(5000) << bound << Times() << qint64(0) << added << expected;
    }
    // Read back to a ring of 32 slots starting at 15; it fills, wraps and
    // grows to its bound of 40, 8 slots, fewer than the 15 before its start.
    QTest::newRow("grows to the bound while wrapped")
        << qint64(14000) << 40 << steps(0, 29000, 1000) << qint64(29000) << steps(28001, 28020, 1)
        << steps(15000, 29000, 1000) + steps(28001, 28020, 1);
    QTest::newRow("bound: the oldest makes room")
        << qint64(0) << 4 << Times() << qint64(0) << steps(0, 9, 1) << Times{6, 7, 8, 9};
    QTest::newRow("bound: on read back the newest stay")
        << qint64(0) << 3 << Times{1, 2, 3, 4, 5} << qint64(5) << Times{6} << Times{4, 5, 6};
}

void tst_TQLVariableHistory::kept()
{
    QFETCH(qint64, keep);
    QFETCH(int, maxSamples);
    QFETCH(Times, stored);
    QFETCH(qint64, readAt);
    QFETCH(Times, added);
    QFETCH(Times, expected);

    TQLVariableHistory history(maxSamples);
    if (!stored.isEmpty())
        history.assign(points(stored), keep, readAt);
    for (qint64 t : qAsConst(added))
        history.add(QPointF(double(t), double(t) / 2), keep);

    QCOMPARE(timesOf(history), expected);
    QCOMPARE(history.size(), expected.size());
    QCOMPARE(history.isEmpty(), expected.isEmpty());
    // What a plot is given is the same list, oldest first.
    const QVector<QPointF> samples = history.samples();
    QCOMPARE(samples.size(), expected.size());
    for (int i = 0; i < samples.size(); ++i)
        QCOMPARE(qint64(samples.at(i).x()), expected.at(i));
    if (expected.isEmpty()) {
        QCOMPARE(history.last(), QPointF());
    } else {
        QCOMPARE(history.last(), samples.last());
        if (!added.isEmpty() && expected.last() == added.last())
            QCOMPARE(history.last().y(), double(added.last()) / 2);
    }
}

void tst_TQLVariableHistory::fullKeepTimeTakesNoMoreRoom()
{
    // A keep time of 10 s at 10 samples a second, read back full at the
    // start (as after a restart) and then written for a simulated day.
    const qint64 keep = 10000;
    TQLVariableHistory history;
    history.assign(points(steps(0, keep, 100)), keep, keep);
    const int full = history.size();
    QCOMPARE(full, 101);
    int room = -1;
    for (qint64 t = keep + 100; t <= 86400000; t += 100) {
        history.add(QPointF(double(t), 1.0), keep);
        QCOMPARE(history.size(), full);
        if (room < 0)
            room = history.capacity();
        QCOMPARE(history.capacity(), room);
    }
    QVERIFY2(room <= 2 * full, qPrintable(QString::number(room)));
    QCOMPARE(history.last().x(), 86400000.0);
}

void tst_TQLVariableHistory::readBackRoom()
{
    // Read back full: a sample that comes a little before the oldest
    // expires (the clock's jitter) finds room without doubling the ring.
    TQLVariableHistory full;
    full.assign(points(steps(0, 99900, 100)), 100000, 99900);
    QCOMPARE(full.size(), 1000);
    const int room = full.capacity();
    QVERIFY2(room > 1000 && room <= 1200, qPrintable(QString::number(room)));
    for (qint64 t = 99950; t < 99950 + 50 * 100; t += 100)
        full.add(QPointF(double(t), 0.0), 100000 + 60);
    QCOMPARE(full.capacity(), room);

    // Mostly expired: the room of what expired goes back.
    TQLVariableHistory mostlyExpired;
    mostlyExpired.assign(points(steps(0, 99900, 100)), 1000, 99900);
    QCOMPARE(timesOf(mostlyExpired), steps(98900, 99900, 100));
    QVERIFY2(mostlyExpired.capacity() < 100, qPrintable(QString::number(mostlyExpired.capacity())));
    mostlyExpired.add(QPointF(100000.0, 1.0), 1000);
    QCOMPARE(timesOf(mostlyExpired), steps(99000, 100000, 100));

    // All expired: none.
    TQLVariableHistory expired;
    expired.assign(points(steps(0, 99900, 100)), 1000, 1000000);
    QCOMPARE(expired.capacity(), 0);
}

QTEST_APPLESS_MAIN(tst_TQLVariableHistory)
#include "tst_tqlvariablehistory.moc"
