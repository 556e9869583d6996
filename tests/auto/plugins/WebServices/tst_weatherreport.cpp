// What a current-weather answer does to the stored values, and whether it
// raises weatherDone.

#include "weathermock.h"
#include <WebServices/weatherreport.h>

#include <QtTest>

// Hands one answer body per row to WeatherReport::read() and compares the returned flag and all
// seven fields. Each row starts from a fresh report filled by before(), so a field that read()
// leaves alone can be told from one it sets to 0. Flag and fields are checked apart because a body
// can return false and still change the numbers.
class tst_WeatherReport : public QObject
{
    Q_OBJECT

private slots:
    void read_data();
    void read();
};

namespace {

// No value here is 0, so a kept field shows its old value and cannot be taken for one that read as
// 0. The list kept in read_data() repeats these values in column order and has to change with
// them.
WeatherReport before()
{
    WeatherReport r;
    r.sunset = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
    r.sunrise = QDateTime::fromSecsSinceEpoch(2, Qt::UTC);
    r.temperature = 1;
    r.temperatureMin = 2;
    r.temperatureMax = 3;
    r.humidity = 4;
    r.pressure = 5;
    return r;
}

}  // namespace

void tst_WeatherReport::read_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("done");
    QTest::addColumn<QVariantList>("values");  // sunset, sunrise (s), temp, min, max, humidity, pressure
    const QVariantList kept{1, 2, 1.0, 2.0, 3.0, 4.0, 5.0};
    QTest::newRow("cod 200, all") << WeatherMock::moscow() << true
                                  << QVariantList{1718389670, 1718326540, 21.5, 19.25, 23.75, 41.0, 1013.0};
    QTest::newRow("cod 200 without main keeps the numbers")
        << QByteArray(R"({"sys":{"sunrise":10,"sunset":20},"cod":200})") << true
        << QVariantList{20, 10, 1.0, 2.0, 3.0, 4.0, 5.0};
    QTest::newRow("error answer") << WeatherMock::invalidKey() << false << kept;
    // The "main" object is stored although cod is no 200: temp becomes 7, the four members it
    // lacks become 0, and the times stay 1 and 2 because there is no "sys".
    QTest::newRow("error answer still stores its members")
        << QByteArray(R"({"main":{"temp":7},"cod":"404"})") << false
        << QVariantList{1, 2, 7.0, 0.0, 0.0, 0.0, 0.0};
    QTest::newRow("cod as text") << QByteArray(R"({"cod":"200"})") << false << kept;
    QTest::newRow("empty body") << QByteArray() << false << kept;
    QTest::newRow("empty object") << QByteArray("{}") << false << kept;
    QTest::newRow("no JSON") << QByteArray("<html>bad gateway</html>") << false << kept;
    QTest::newRow("array") << QByteArray("[1,2]") << false << kept;
    // Qt 5.15 loses memory on an answer that repeats a key: refused first.
    QTest::newRow("a key given twice")
        << QByteArray(R"({"cod":200,"main":{"temp":1},"main":{"temp":2}})") << false << kept;
    QTest::newRow("missing members read 0") << QByteArray(R"({"sys":{},"main":{},"cod":200})") << true
                                            << QVariantList{0, 0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // 1.5 is a number but not a whole one, so as a time it reads 0 just like the text.
    QTest::newRow("wrong member types read 0")
        << QByteArray(R"({"sys":{"sunset":"x","sunrise":1.5},"main":{"temp":"hot"},"cod":200})") << true
        << QVariantList{0, 0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // 99999999999 lies above 2147483647, the largest signed 32-bit value; -5 fits and stays, as a
    // time 5 s before the epoch.
    QTest::newRow("times beyond 32 bits read 0")
        << QByteArray(R"({"sys":{"sunset":99999999999,"sunrise":-5},"cod":200})") << true
        << QVariantList{0, -5, 1.0, 2.0, 3.0, 4.0, 5.0};
    // The 7 acts like a "sys" without members and resets both times, while the absent "main" keeps
    // its numbers.
    QTest::newRow("sys not an object")
        << QByteArray(R"({"sys":7,"cod":200})") << true << QVariantList{0, 0, 1.0, 2.0, 3.0, 4.0, 5.0};
}

void tst_WeatherReport::read()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, done);
    QFETCH(QVariantList, values);
    WeatherReport report = before();
    QCOMPARE(report.read(body), done);
    QCOMPARE(report.sunset, QDateTime::fromSecsSinceEpoch(values.at(0).toLongLong(), Qt::UTC));
    // QDateTime compares instants, so the line above would also pass for the same moment in local
    // time.
    QCOMPARE(report.sunset.timeSpec(), Qt::UTC);
    QCOMPARE(report.sunrise, QDateTime::fromSecsSinceEpoch(values.at(1).toLongLong(), Qt::UTC));
    QCOMPARE(report.temperature, values.at(2).toDouble());
    QCOMPARE(report.temperatureMin, values.at(3).toDouble());
    QCOMPARE(report.temperatureMax, values.at(4).toDouble());
    QCOMPARE(report.humidity, values.at(5).toDouble());
    QCOMPARE(report.pressure, values.at(6).toDouble());
}

QTEST_MAIN(tst_WeatherReport)
#include "tst_weatherreport.moc"
