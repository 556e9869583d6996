// Freshness stamps of discovery packets and the guard that refuses
// recordings: the stamp's bytes, and the guard's bounded memory of senders.
// (What the election and the discovery answers make of a verdict is the
// election's test.)

#include <shared/tqfreshness.h>

#include <QtTest>

class tst_TQFreshness : public QObject
{
    Q_OBJECT

private slots:
    void stampBytes();
    void shortTail_data();
    void shortTail();
    void sendersHeardLongestAgoGoFirst();
};

void tst_TQFreshness::stampBytes()
{
    NBBinaryStream<> out;
    TQFreshStamp{0x0102030405060708ull, 0x1122334455667788ll}.write(out);
    QCOMPARE(QByteArray(out.data()).toHex(), QByteArray("08070605040302018877665544332211"));
    NBBinaryStream<> in(out.data());
    TQFreshStamp back;
    QVERIFY(TQFreshStamp::read(in, &back));
    QCOMPARE(back.counter, 0x0102030405060708ull);
    QCOMPARE(back.clockMs, 0x1122334455667788ll);
    QVERIFY(in.atEnd());

    TQStampSource source;
    const TQFreshStamp a = source.next();
    const TQFreshStamp b = source.next();
    QCOMPARE(a.counter, 1ull);
    QCOMPARE(b.counter, 2ull);
    QVERIFY(b.clockMs >= a.clockMs);
}

void tst_TQFreshness::shortTail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("none") << QByteArray();
    QTest::newRow("15 bytes") << QByteArray(15, '\1');
}

void tst_TQFreshness::shortTail()
{
    QFETCH(QByteArray, bytes);
    NBBinaryStream<> in(bytes);
    TQFreshStamp stamp{7, 7};
    QVERIFY(!TQFreshStamp::read(in, &stamp));
    QCOMPARE(stamp.counter, 7ull);
    QCOMPARE(in.position(), 0);
}

void tst_TQFreshness::sendersHeardLongestAgoGoFirst()
{
    const qint64 now = 1700000000000;
    TQReplayGuard guard(10000, 3);
    guard.setClock([now] { return now; });
    for (quint64 sender = 1; sender <= 3; ++sender)
        QCOMPARE(guard.check(sender, {5, now}), TQReplayGuard::Fresh);
    QCOMPARE(guard.check(1, {6, now}), TQReplayGuard::Fresh);  // 1 heard again: 2 is the oldest now
    QCOMPARE(guard.check(4, {1, now}), TQReplayGuard::Fresh);  // the table is full: 2 goes
    QCOMPARE(guard.check(1, {6, now}), TQReplayGuard::Replayed);
    QCOMPARE(guard.check(3, {5, now}), TQReplayGuard::Replayed);
    QCOMPARE(guard.check(4, {1, now}), TQReplayGuard::Replayed);
    // A forgotten sender is as good as new; the clock still bounds what a
    // recording of it can do.
    QCOMPARE(guard.check(2, {5, now}), TQReplayGuard::Fresh);
    QCOMPARE(guard.check(5, {1, now - 10001}), TQReplayGuard::Stale);
    QVERIFY(guard.describe(TQReplayGuard::Stale, {1, now - 12500}).contains(QLatin1String("12.5 s behind")));
    // A counter taken already is a replay, however old its clock: played
    // back later, a recording is still told for what it is.
    QCOMPARE(guard.check(1, {6, now - 60000}), TQReplayGuard::Replayed);
    QVERIFY(guard.describe(TQReplayGuard::Replayed, {6, now - 60000}).contains(QLatin1String("counter 6")));
}

QTEST_GUILESS_MAIN(tst_TQFreshness)
#include "tst_tqfreshness.moc"
