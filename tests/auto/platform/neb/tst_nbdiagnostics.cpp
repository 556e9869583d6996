// Traffic figures: counters from several threads, rates per measuring window
// and the speed texts monitor views show.

#include <neb/nbdiagnostics.h>

#include <QtTest>

#include <limits>
#include <thread>
#include <vector>

class TestNBDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    void speedText_data();
    void speedText();
    void countsFromManyThreads();
    void ratesPerWindow();
};

void TestNBDiagnostics::speedText_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << 0.0 << "0 B/s";
    QTest::newRow("bytes") << 12.4 << "12 B/s";
    QTest::newRow("kilobytes") << 1536.0 << "1.5 KB/s";
    QTest::newRow("megabytes") << 3.0 * 1024 * 1024 << "3 MB/s";
    QTest::newRow("negative") << -5.0 << "0 B/s";
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << "0 B/s";
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "0 B/s";
}

void TestNBDiagnostics::speedText()
{
    QFETCH(double, rate);
    QFETCH(QString, text);
    QCOMPARE(QString(NBDiagnostics::speedText(rate)), text);
}

void TestNBDiagnostics::countsFromManyThreads()
{
    NBDiagnostics figures;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&figures] {
            for (int i = 0; i < 10000; ++i) {
                figures.addSent(3);
                figures.addReceived(1);
            }
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(figures.bytesSent(), quint64(120000));
    QCOMPARE(figures.bytesReceived(), quint64(40000));
}

void TestNBDiagnostics::ratesPerWindow()
{
    NBDiagnostics figures;
    QElapsedTimer clock;
    clock.start();
    figures.addSent(1000);
    // Within the first window there is no rate yet, however often asked.
    if (clock.elapsed() < NBDiagnostics::RateWindowMs / 2) {
        QCOMPARE(figures.sendRate(), 0.0);
        QCOMPARE(figures.receiveRate(), 0.0);
    }
    // The first closed window: 1000 bytes over at least RateWindowMs.
    QTRY_VERIFY_WITH_TIMEOUT(figures.sendRate() > 0, 5000);
    const double rate = figures.sendRate();
    QVERIFY(rate <= 1000.0 * 1000 / NBDiagnostics::RateWindowMs);
    QCOMPARE(figures.receiveRate(), 0.0);
    // A reader asking again at once gets the same window's rate.
    QCOMPARE(figures.sendRate(), rate);
    // A window without traffic brings the rate back to 0.
    QTRY_COMPARE_WITH_TIMEOUT(figures.sendRate(), 0.0, 5000);
    QCOMPARE(figures.bytesSent(), quint64(1000));
}

QTEST_GUILESS_MAIN(TestNBDiagnostics)
#include "tst_nbdiagnostics.moc"
