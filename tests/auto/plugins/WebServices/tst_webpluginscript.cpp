// The weather plug-in in this process against a loopback weather service:
// the request it sends, the answers it takes, its settings, the bounds on
// answers and requests in flight, and a service reached over https. The request time-out runs with the
// real server (tst_webserviceslibrary).

#include "weathermock.h"
#include <WebServices/webpluginscript.h>
#include <WebServices/webservicesconstants.h>
#include <common/messagecapture.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>

#include <QtTest>

#include <memory>

namespace {

// Drives a WebPluginScript through its public calls and watches its signal and properties, the
// request lines that reach the mock, and the messages it logs. init() gives each test and each
// data row a fresh mock and a settings file that points to it; a request test then queues answers,
// calls requestWeather() and waits. The mock shares the test's thread, so it can answer only while
// a waiting macro runs the event loop. A request that finds no queued answer is met with silence,
// which is why answers are queued first.
const QString Key = QStringLiteral("0123456789abcdef0123456789ABCDEF");

}  // namespace

class tst_WebPluginScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void identity();
    void weatherUrl_data();
    void weatherUrl();
    void requestAndAnswers();
    void answersThatRaiseNothing();
    void settings_data();
    void settings();
    void answerTooLarge();
    void requestsInFlightBounded();
    void https_data();
    void https();

private:
    void writeSettings(const QString &text);
    std::unique_ptr<WebPluginScript> plugin(double lat, double lng);

    ScratchHome m_home;
    // Replaced in init(), which drops the previous mock together with its unused answers and
    // recorded requests.
    std::unique_ptr<WeatherMock> m_mock;
};

void tst_WebPluginScript::initTestCase()
{
    QVERIFY(m_home.apply());
}

void tst_WebPluginScript::init()
{
    m_mock = std::make_unique<WeatherMock>();
    QVERIFY(m_mock->isListening());
    // The address is plain http and the key is valid, so a request made with these settings goes
    // out but also logs the plain-http warning. Tests that capture messages therefore look for a
    // certain text and do not count all lines.
    writeSettings(QStringLiteral("weather_url = %1\nweather_key = %2\n").arg(m_mock->baseUrl(), Key));
}

// A failed QVERIFY returns only from this helper: the test is marked as failed, but the caller's
// remaining lines still run.
void tst_WebPluginScript::writeSettings(const QString &text)
{
    QVERIFY(TestFiles::writeFile(WebPluginScript::configFile(), text.toUtf8()));
}

// The request takes its position from the project properties lat and lng, so they are set here,
// before a test can call requestWeather().
std::unique_ptr<WebPluginScript> tst_WebPluginScript::plugin(double lat, double lng)
{
    auto p = std::make_unique<WebPluginScript>();
    p->projectPropertyStorage.addProperty(QStringLiteral("lat"), lat);
    p->projectPropertyStorage.addProperty(QStringLiteral("lng"), lng);
    return p;
}

void tst_WebPluginScript::identity()
{
    WebPluginScript web;
    QCOMPARE(web.name(), QStringLiteral("Web"));
    QCOMPARE(web.description(), QStringLiteral("Some web services"));
    QCOMPARE(web.version(), QStringLiteral("0.1"));
    QCOMPARE(web.type(), TQPluginBase::Script);
    QVERIFY(!web.timeSunset().isValid());
    QCOMPARE(web.weatherTemp(), 0.0);
    QCOMPARE(QString::fromLatin1(WebServicesConstants::DefaultWeatherUrl).left(8),
             QStringLiteral("https://"));
    // What scripts see: the signal, the slot and seven read-only properties.
    const QMetaObject *meta = web.metaObject();
    // propertyOffset() leaves out what the base classes declare, such as objectName. The 7 has to
    // change with every property added to the plug-in.
    QCOMPARE(meta->propertyCount() - meta->propertyOffset(), 7);
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        QVERIFY(!meta->property(i).isWritable());
    QVERIFY(meta->indexOfSignal("weatherDone()") >= 0);
    QCOMPARE(meta->method(meta->indexOfSlot("requestWeather()")).access(), QMetaMethod::Public);
    QCOMPARE(meta->method(meta->indexOfSlot("__weatherFinished()")).access(), QMetaMethod::Private);
}

// An empty url column means that the base is refused. The other rows fix the whole text, the order
// of the query items included.
void tst_WebPluginScript::weatherUrl_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lng");
    QTest::addColumn<QString>("url");
    const QString query = QStringLiteral("units=metric&APPID=k");
    // The six digits are counted over the whole number, not after the point: 55.755826 becomes
    // 55.7558, and -151.20929 further down becomes -151.209.
    QTest::newRow("six significant digits")
        << "https://api.example.org" << 55.755826 << 37.6173
        << "https://api.example.org/data/2.5/weather?lat=55.7558&lon=37.6173&" + query;
    QTest::newRow("zero") << "http://127.0.0.1:8080" << 0.0 << 0.0
                          << "http://127.0.0.1:8080/data/2.5/weather?lat=0&lon=0&" + query;
    QTest::newRow("southern and western") << "https://h" << -33.86882 << -151.20929
                                          << "https://h/data/2.5/weather?lat=-33.8688&lon=-151.209&" + query;
    QTest::newRow("trailing slash") << "https://h/" << 1.5 << 2.0
                                    << "https://h/data/2.5/weather?lat=1.5&lon=2&" + query;
    QTest::newRow("path prefix") << "https://h/owm" << 1.0 << 2.0
                                 << "https://h/owm/data/2.5/weather?lat=1&lon=2&" + query;
    QTest::newRow("not http") << "ftp://h" << 1.0 << 2.0 << "";
    QTest::newRow("no host") << "https://" << 1.0 << 2.0 << "";
    QTest::newRow("a query of its own") << "https://h/?APPID=x" << 1.0 << 2.0 << "";
    QTest::newRow("not a URL") << "weather" << 1.0 << 2.0 << "";
}

void tst_WebPluginScript::weatherUrl()
{
    QFETCH(QString, base);
    QFETCH(double, lat);
    QFETCH(double, lng);
    QFETCH(QString, url);
    const QUrl made = WebPluginScript::weatherUrl(base, lat, lng, QStringLiteral("k"));
    // A refused base comes back as an invalid QUrl, mapped here to the empty text that the rows
    // expect.
    QCOMPARE(made.isValid() ? made.toString(QUrl::FullyEncoded) : QString(), url);
}

void tst_WebPluginScript::requestAndAnswers()
{
    // Two calls in a row: two requests, two good answers, two signals.
    auto web = plugin(55.755826, 37.617300);
    QSignalSpy done(web.get(), &WebPluginScript::weatherDone);
    m_mock->queue({200, WeatherMock::moscow()});
    m_mock->queue({200, R"({"main":{"temp":-3.5},"cod":200})"});
    // Neither call waits for an answer, so both requests are open together before the event loop
    // runs.
    web->requestWeather();
    web->requestWeather();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);
    const QByteArray line =
        "GET /data/2.5/weather?lat=55.7558&lon=37.6173&units=metric&APPID=" + Key.toLatin1() + " HTTP/1.1";
    QCOMPARE(m_mock->requests(), (QList<QByteArray>{line, line}));
    // The second answer has no "sys": the times of the first stay.
    QCOMPARE(web->timeSunset(), QDateTime::fromSecsSinceEpoch(1718389670, Qt::UTC));
    QCOMPARE(web->timeSunrise(), QDateTime::fromSecsSinceEpoch(1718326540, Qt::UTC));
    QCOMPARE(web->weatherTemp(), -3.5);
    // The second answer has a "main" without a pressure, so the 1013 of the first is replaced by
    // 0, unlike the times, whose whole object is absent.
    QCOMPARE(web->weatherPressure(), 0.0);
    QTRY_COMPARE(web->requestsInFlight(), 0);
}

void tst_WebPluginScript::answersThatRaiseNothing()
{
    auto web = plugin(1, 2);
    QSignalSpy done(web.get(), &WebPluginScript::weatherDone);
    // One good answer comes first, so that the final checks compare with 21.5 and 41 and not with
    // the 0 of a new plug-in.
    m_mock->queue({200, WeatherMock::moscow()});
    web->requestWeather();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 10000);
    m_mock->queue({401, WeatherMock::invalidKey()});
    m_mock->queue({200, QByteArray()});
    m_mock->queue({500, "<html>oops</html>"});
    for (int i = 0; i < 3; ++i)
        web->requestWeather();
    // 4 is the good request plus the three of the loop. Both waits have to come before the signal
    // count is checked: earlier it would be 1 merely because the later answers had not been
    // handled yet.
    QTRY_COMPARE_WITH_TIMEOUT(m_mock->requests().size(), 4, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(web->requestsInFlight(), 0, 10000);
    QCOMPARE(done.count(), 1);
    QCOMPARE(web->weatherTemp(), 21.5);
    QCOMPARE(web->weatherHumidity(), 41.0);
}

void tst_WebPluginScript::settings_data()
{
    QTest::addColumn<QString>("text");  // URL: the mock's URL, KEY: the key
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("logged");
    QTest::newRow("no key") << "weather_url = URL\n" << false << "Error: no weather API key weather_key in";
    // Put into the query as it stands, this key would add a second units item after units=metric.
    QTest::newRow("key with other characters") << "weather_url = URL\nweather_key = KEY&units=imperial\n"
                                               << false << "holds other characters than letters and digits";
    QTest::newRow("not http") << "weather_url = ftp://127.0.0.1\nweather_key = KEY\n"
                              << false << "is no http or https URL";
    QTest::newRow("plain http warns") << "weather_url = URL\nweather_key = KEY\n"
                                      << true << "Warning: the weather service is reached over plain http";
}

void tst_WebPluginScript::settings()
{
    QFETCH(QString, text);
    QFETCH(bool, sent);
    QFETCH(QString, logged);
    // The replacement is case-sensitive, so the setting names weather_url and weather_key stay
    // untouched.
    writeSettings(
        QString(text).replace(QLatin1String("URL"), m_mock->baseUrl()).replace(QLatin1String("KEY"), Key));
    auto web = plugin(1, 2);
    MessageCapture log;
    m_mock->queue({200, WeatherMock::moscow()});
    m_mock->queue({200, WeatherMock::moscow()});
    QSignalSpy done(web.get(), &WebPluginScript::weatherDone);
    web->requestWeather();
    web->requestWeather();
    // A refusal is complete when requestWeather() returns, so its count is checked at once; only
    // requests that were sent need the event loop.
    if (sent)
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 10000);
    else
        QCOMPARE(web->requestsInFlight(), 0);
    QCOMPARE(m_mock->requests().size(), sent ? 2 : 0);
    // One line per refused request, the warning once; never the key, never
    // the service's address.
    QCOMPARE(log.matching(logged).size(), sent ? 1 : 2);
    QVERIFY(log.matching(Key).isEmpty());
    QVERIFY(log.matching(m_mock->baseUrl()).isEmpty());
}

void tst_WebPluginScript::answerTooLarge()
{
    auto web = plugin(1, 2);
    MessageCapture log;
    QSignalSpy done(web.get(), &WebPluginScript::weatherDone);
    // JSON allows blanks before the first brace, so the body would still be a good answer if its
    // size did not count. That leaves the length as the only reason for refusing it.
    const QByteArray padding(int(WebServicesConstants::MaxAnswerBytes) + 1024, ' ');
    m_mock->queue({200, padding + WeatherMock::moscow()});
    web->requestWeather();
    QTRY_COMPARE_WITH_TIMEOUT(web->requestsInFlight(), 0, 10000);
    QCOMPARE(done.count(), 0);
    QCOMPARE(web->weatherTemp(), 0.0);
    QCOMPARE(log.matching(QStringLiteral("its answer is larger than")).size(), 1);
}

void tst_WebPluginScript::requestsInFlightBounded()
{
    // A silent service: requests wait; one more than the bound is refused.
    auto web = plugin(1, 2);
    MessageCapture log;
    // The <= makes one call more than the bound. Nothing is queued and the event loop does not run
    // here, so no place becomes free in between.
    for (int i = 0; i <= WebServicesConstants::MaxRequestsInFlight; ++i)
        web->requestWeather();
    QCOMPARE(web->requestsInFlight(), WebServicesConstants::MaxRequestsInFlight);
    QCOMPARE(log.matching(QStringLiteral("requests are still waiting for their answers")).size(), 1);
    // Qt opens a few connections per host at a time; the others wait there.
    QTRY_VERIFY_WITH_TIMEOUT(!m_mock->requests().isEmpty(), 10000);
    // Gone with the plug-in: the service sees the open connections closed.
    web.reset();
    // Both sides are read again at each poll. Only requests that reached the mock are compared, so
    // those still waiting inside Qt do not matter.
    QTRY_COMPARE_WITH_TIMEOUT(m_mock->silentClosedAfter().size(), m_mock->requests().size(), 10000);
}

void tst_WebPluginScript::https_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::newRow("authority trusted") << true;
    QTest::newRow("unknown authority") << false;
}

void tst_WebPluginScript::https()
{
    // The certificate is checked: a service whose authority this process
    // does not trust gets no request at all.
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    QFETCH(bool, trusted);
    TestCertificates certificates;
    QString error;
    QVERIFY2(certificates.make(&error), qPrintable(error));
    // This is the only difference between the rows. It has to come before the request, whose
    // handshake checks the certificate.
    if (trusted)
        certificates.trustInThisProcess();
    // Stands in for m_mock in this test, so the settings written by init() are replaced below with
    // the https address.
    WeatherMock mock(certificates);
    QVERIFY(mock.isListening());
    writeSettings(QStringLiteral("weather_url = %1\nweather_key = %2\n").arg(mock.baseUrl(), Key));
    auto web = plugin(1, 2);
    MessageCapture log;
    QSignalSpy done(web.get(), &WebPluginScript::weatherDone);
    mock.queue({200, WeatherMock::moscow()});
    web->requestWeather();
    // A failed handshake ends the request too, so the count comes down to 0 in both rows.
    QTRY_COMPARE_WITH_TIMEOUT(web->requestsInFlight(), 0, 10000);
    QCOMPARE(done.count(), trusted ? 1 : 0);
    QCOMPARE(mock.requests().size(), trusted ? 1 : 0);
    // The mock may notice the broken handshake later than the plug-in does, so its count is waited
    // for.
    if (!trusted)
        QTRY_VERIFY_WITH_TIMEOUT(mock.peer().refusedHandshakes() > 0, 10000);
    QVERIFY(log.matching(QStringLiteral("plain http")).isEmpty());
}

QTEST_MAIN(tst_WebPluginScript)
#include "tst_webpluginscript.moc"
