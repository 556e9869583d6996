// libtql_webservices loaded by the real TQL_Server (in a private network
// namespace) on a package built here, whose project lies at 55.755826 N,
// 37.6173 E, against a loopback weather service: the script asks four
// times; the service answers cod 200, an error body, an empty body, and
// then nothing at all.

#include "weathermock.h"
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <QtTest>

#include <memory>

namespace {

const QByteArray Key = "0123456789abcdef0123456789abcdef";

const char Script[] = R"js(
Web.weatherDone.connect(function() {
    console.log("WEATHER done " + Web.weatherTemp + " " + Web.weatherTempMin + " " + Web.weatherTempMax + " "
                + Web.weatherHumidity + " " + Web.weatherPressure + " " + Web.timeSunrise.toISOString() + " "
                + Web.timeSunset.toISOString());
});
var asked = 0;
var timer = new QTimer();
timer.interval = 300;
timer.timeout.connect(function() {
    if (asked < 4) {
        ++asked;
        Web.requestWeather();
        console.log("WEATHER asked " + asked);
    }
});
function server_started() { timer.start(); }
)js";

}  // namespace

class tst_WebServicesLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void fourRequests();

private:
    QList<QByteArray> serverLines(const QByteArray &text);

    std::unique_ptr<ServerRig> m_rig;
    std::unique_ptr<WeatherMock> m_mock;
};

void tst_WebServicesLibrary::initTestCase()
{
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the server needs it");
    m_mock = std::make_unique<WeatherMock>();
    QVERIFY(m_mock->isListening());
    m_mock->queue({200, WeatherMock::moscow()});
    m_mock->queue({401, WeatherMock::invalidKey()});
    m_mock->queue({200, QByteArray()});

    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    // The server's configuration file names the service and the key.
    QVERIFY(TestFiles::writeFile(m_rig->path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "weather_url = " + m_mock->baseUrl().toLatin1() + "\nweather_key = " + Key
                                     + "\n"));
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("lat"), 55.755826);
    data.projectProperties.addProperty(QStringLiteral("lng"), 37.6173);
    const QString package = m_rig->path(QStringLiteral("weather.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")),
                                 QStringLiteral("Weather test"), QStringLiteral("weather"), {}, {}, Script,
                                 data));
    QString error;
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));
}

void tst_WebServicesLibrary::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
}

QList<QByteArray> tst_WebServicesLibrary::serverLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : m_rig->serverOutput().split('\n'))
        if (line.contains(text))
            lines.append(line.mid(line.indexOf(text)));
    return lines;
}

void tst_WebServicesLibrary::fourRequests()
{
    QVERIFY2(waitUntil([this] { return m_mock->requests().size() >= 4; }, 20000),
             m_rig->serverOutput().right(3000).constData());
    const QByteArray line =
        "GET /data/2.5/weather?lat=55.7558&lon=37.6173&units=metric&APPID=" + Key + " HTTP/1.1";
    QCOMPARE(m_mock->requests(), (QList<QByteArray>{line, line, line, line}));
    QVERIFY2(waitUntil([this] { return !serverLines("WEATHER done").isEmpty(); }, 10000),
             m_rig->serverOutput().right(3000).constData());

    // The silent request is given up after 30 s, and nothing is raised for
    // the error, the empty answer or the abort.
    QVERIFY(waitUntil([this] { return !m_mock->silentClosedAfter().isEmpty(); }, 45000));
    QVERIFY2(m_mock->silentClosedAfter().first() >= 29000,
             qPrintable(QString::number(m_mock->silentClosedAfter().first())));
    QVERIFY(waitUntil([this] { return !serverLines("weather request aborted").isEmpty(); }, 5000));
    QCOMPARE(serverLines("WEATHER done"),
             QList<QByteArray>{"WEATHER done 21.5 19.25 23.75 41 1013 2024-06-14T00:55:40.000Z "
                               "2024-06-14T18:27:50.000Z"});
    QCOMPARE(serverLines("weather request aborted").size(), 1);
    // The plain-http warning, once; neither the key nor the address in the log.
    QCOMPARE(serverLines("reached over plain http").size(), 1);
    QVERIFY(!m_rig->serverOutput().contains(Key));
    QVERIFY(!m_rig->serverOutput().contains(m_mock->baseUrl().toLatin1()));
}

TQL_NETNS_TEST_MAIN(tst_WebServicesLibrary)
#include "tst_webserviceslibrary.moc"
