/*
 * Checks the variable-length integer coding in both directions against fixed bytes, then checks
 * that reading damaged input fails without side effects. Each byte carries seven bits, lowest
 * group first, and its high bit says that another byte follows.
 */
#include <QtTest>

#include <neb/nbvarint.h>

class tst_NBVarint : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip_data();
    void roundTrip();
    void damaged_data();
    void damaged();
};

void tst_NBVarint::roundTrip_data()
{
    QTest::addColumn<quint64>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("0") << quint64(0) << QByteArray::fromHex("00");
    QTest::newRow("127") << quint64(127) << QByteArray::fromHex("7f");
    QTest::newRow("128") << quint64(128) << QByteArray::fromHex("8001");
    // 300 is 2 * 128 + 44: the low group 2c with the high bit set gives ac, then 02.
    QTest::newRow("300") << quint64(300) << QByteArray::fromHex("ac02");
    QTest::newRow("u32 max") << quint64(0xffffffffu) << QByteArray::fromHex("ffffffff0f");
    QTest::newRow("u64 max") << ~quint64(0) << QByteArray::fromHex("ffffffffffffffffff01");
}

void tst_NBVarint::roundTrip()
{
    QFETCH(quint64, value);
    QFETCH(QByteArray, bytes);
    QCOMPARE(NBVarint::encode(value), bytes);
    int pos = 0;
    // Starts at a value other than 0, so that the row "0" shows that read stores its result.
    quint64 read = 1;
    QVERIFY(NBVarint::read(bytes.constData(), bytes.size(), pos, read));
    QCOMPARE(read, value);
    QCOMPARE(pos, bytes.size());
}

void tst_NBVarint::damaged_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ends inside") << QByteArray::fromHex("8080");
    // Nine bytes hold 63 bits, so the tenth may add just one; 02 would be bit 64.
    QTest::newRow("over 64 bits") << QByteArray::fromHex("ffffffffffffffffff02");
    QTest::newRow("eleven bytes") << QByteArray::fromHex("8080808080808080808001");
}

void tst_NBVarint::damaged()
{
    QFETCH(QByteArray, bytes);
    int pos = 0;
    quint64 value = 42;
    QVERIFY(!NBVarint::read(bytes.constData(), bytes.size(), pos, value));
    QCOMPARE(pos, 0);
    QCOMPARE(value, quint64(42));
}

QTEST_APPLESS_MAIN(tst_NBVarint)
#include "tst_nbvarint.moc"
