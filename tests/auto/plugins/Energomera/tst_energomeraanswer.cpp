// How the meter's answers to the read commands become values, and the
// dialogue's requests.

#include <Energomera/energomeraanswer.h>
#include <common/metersimulator.h>

#include <QtTest>

// Checks the two static halves of the meter dialogue without a port: request(step) gives the bytes
// to send, and values(step, answer) turns the bytes collected in that step into numbers. The step
// number ties them together, since it decides which command is sent and which answer is looked
// for. The answers are built by the meter simulator or written out by hand where they are
// malformed.
class tst_EnergomeraAnswer : public QObject
{
    Q_OBJECT

private slots:
    void requests();
    void values_data();
    void values();
};

void tst_EnergomeraAnswer::requests()
{
    // One entry per step, in step order. A new step needs an entry here, as the loop below indexes
    // this array up to Steps.
    const char *const expected[] = {"2f3f210d0a",
                                    "063035b10d0a",
                                    "81d2b182c5d43050c528a903b7",
                                    "81d2b18256cfccd44128a9035f",
                                    "81d2b18250cfd7c55028a903e4",
                                    "81d2b182c6d2c5d15528a9035c",
                                    "81d2b182c355d2d2c528a9035a"};
    for (int step = 0; step < EnergomeraAnswer::Steps; ++step)
        QCOMPARE(EnergomeraAnswer::request(step).toHex(), QByteArray(expected[step]));
    // The first number past the last step gives an empty request.
    QVERIFY(EnergomeraAnswer::request(7).isEmpty());
    // The read commands' check character: the sum of the 7-bit characters
    // after SOH up to ETX, modulo 128, as the stored requests carry it.
    for (int step = EnergomeraAnswer::FirstReadStep; step < EnergomeraAnswer::Steps; ++step) {
        const QByteArray r = EnergomeraAnswer::request(step);
        int sum = 0;
        // The bounds leave out the SOH at index 0 and the check character at the end. For the
        // ET0PE request the sum is 567, and 567 % 128 is 55, or 0x37, which matches the last byte
        // 0xb7 without its top bit.
        for (int i = 1; i < r.size() - 1; ++i)
            sum += quint8(r.at(i)) & 0x7F;
        QCOMPARE(sum % 128, quint8(r.back()) & 0x7F);
    }
}

void tst_EnergomeraAnswer::values_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QVector<double>>("values");
    QTest::newRow("ET0PE drops the ETX piece")
        << 2 << MeterSimulator::answer("ET0PE", {"100.5", "60.2", "40.3"})
        << QVector<double>{100.5, 60.2, 40.3};
    // Six values go in and five come out: this step takes at most five. It gives fewer when fewer
    // are sent, as the row above shows.
    QTest::newRow("ET0PE with five") << 2 << MeterSimulator::answer("ET0PE", {"1", "2", "3", "4", "5", "6"})
                                     << QVector<double>{1, 2, 3, 4, 5};
    QTest::newRow("VOLTA") << 3 << MeterSimulator::answer("VOLTA", {"230.1", "229.8", "231.0"})
                           << QVector<double>{230.1, 229.8, 231.0};
    QTest::newRow("parity bits are masked")
        << 3 << MeterSimulator::withEvenParity(MeterSimulator::answer("VOLTA", {"230.1", "229.8", "231.0"}))
        << QVector<double>{230.1, 229.8, 231.0};
    QTest::newRow("POWEP") << 4 << MeterSimulator::answer("POWEP", {"1.25"}) << QVector<double>{1.25};
    // The literal is split after \x02 because a hex escape takes every hex digit that follows, so
    // \x02F would become the single character 0x2F.
    QTest::newRow("FREQU without its ETX piece") << 5
                                                 << QByteArray("\x02"
                                                               "FREQU(49.98)")
                                                 << QVector<double>{49.98};
    // Split for the same reason, C being a hex digit. The missing third current is filled with 0,
    // so this step still gives three values.
    QTest::newRow("CURRE, two pieces") << 6
                                       << QByteArray("\x02"
                                                     "CURRE(5.1)\r\n(4.9)\r\n")
                                       << QVector<double>{5.1, 4.9, 0};
    // An answer that can't be parsed gives zeros, as many as the step has values.
    QTest::newRow("no brackets") << 3 << QByteArray("garbage\r\nmore\r\n") << QVector<double>{0, 0, 0};
    QTest::newRow("no number") << 4 << QByteArray("\x02POWEP(abc)\r\n\x03") << QVector<double>{0};
    QTest::newRow("no closing bracket") << 4 << QByteArray("\x02POWEP(12\r\n\x03") << QVector<double>{0};
    QTest::newRow("empty ET0PE") << 2 << QByteArray() << QVector<double>{0};
    QTest::newRow("a late answer of the step before first")
        << 4
        << MeterSimulator::answer("VOLTA", {"230.1", "229.8", "231.0"})
               + MeterSimulator::answer("POWEP", {"1.25"})
        << QVector<double>{1.25};
    // An empty list, unlike zeros, says that nothing in the bytes belongs to this step.
    QTest::newRow("only the answer of another step")
        << 4 << MeterSimulator::answer("VOLTA", {"230.1", "229.8", "231.0"}) << QVector<double>{};
    QTest::newRow("sign-on gives nothing") << 0 << QByteArray("/EKT5CE301v12\r\n") << QVector<double>{};
}

void tst_EnergomeraAnswer::values()
{
    QFETCH(int, step);
    QFETCH(QByteArray, answer);
    QFETCH(QVector<double>, values);
    QCOMPARE(EnergomeraAnswer::values(step, answer), values);
}

QTEST_MAIN(tst_EnergomeraAnswer)
#include "tst_energomeraanswer.moc"
