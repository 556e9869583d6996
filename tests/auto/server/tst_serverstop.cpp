// The server program stopped the way a service manager, a terminal or a
// closed session stop it (SIGTERM, SIGINT, SIGHUP) while its script writes
// a variable as fast as its timer goes: it ends as its own stop does, with
// every sample queued for the history in the database, its widget state
// saved, and its unpack folder gone; and at its start it removes the unpack
// folders that killed runs left.
//
// The same stops with every shipped script plug-in in use end with status
// 0 too: the Telegram bot's long poll held by a loopback HTTPS Bot API, a
// weather request held by a loopback HTTPS weather service (both trusting
// the test authority), the HTTP server answering, MQTT and Zigbee2MQTT
// connected to a real mosquitto, a cron schedule firing each second and the
// meter read on a pty with the meter simulator at its far end. Their
// pending timers and texts outlive the plug-in objects the stop deletes.

#include "panelcopy.h"
#include <common/counterproject.h>
#include <common/curlclient.h>
#include <common/metersimulator.h>
#include <common/mosquittobroker.h>
#include <common/netnsrig.h>
#include <common/ptypair.h>
#include <common/serverrig.h>
#include <common/testcertificates.h>
#include <common/testfiles.h>
#include <plugins/Telegram/botapimock.h>
#include <plugins/WebServices/weathermock.h>
#include <server/server_uistate.h>

#include <QDir>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <csignal>

namespace {

constexpr char Project[] = "Stop";

// n counts the timer's turns; each one is a sample of "level" and shows
// on the label. The history store keeps one sample of a variable per
// millisecond, and a turn that came late can be followed by one less than
// a millisecond later: a turn in the millisecond of the last sample (read
// after it was taken) is left out.
const QByteArray Script = "var n = 0;\n"
                          "var last = 0;\n"
                          "var timer = new QTimer();\n"
                          "timer.interval = 10;\n"
                          "timer.timeout.connect(function() {\n"
                          "    if (Date.now() <= last)\n"
                          "        return;\n"
                          "    n += 1;\n"
                          "    level = n;\n"
                          "    last = Date.now();\n"
                          "    counter.text = String(n);\n"
                          "});\n"
                          "function server_started() { timer.start(); }\n";

// The first row of a query on a project file, its columns as text.
QStringList firstRow(const QString &file, const QString &statement)
{
    QStringList out;
    const QString connection = QStringLiteral("stop-test");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(statement) && q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    out << q.value(i).toString();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return out;
}

const QByteArray Token = "123456789:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw";
constexpr int HttpPort = 18080;

// Every script plug-in kept busy until the stop.
const char EveryPluginScript[] = R"js(
var meterReads = 0;
function status() { return '{"ok":true}'; }
HTTP.bindRequest(HTTP.GET, "/status", "status");
function tick() {}
Cron.activated.connect(function(name) { console.log("ALL cron " + name); });
Telegram.connected.connect(function() { console.log("ALL telegram"); });
MQTT.received.connect(function(t, m) { console.log("ALL mqtt " + t + " " + m); });
Energomera.state_received.connect(function(obj) {
    ++meterReads;
    console.log("ALL meter " + meterReads + " " + obj.sum + " " + obj.ok);
    Energomera.get();
});
function server_started() {
    HTTP.start(%HTTP%);
    MQTT.start("%BROKER%", "server", "", "");
    MQTT.subscribe("sensors/#");
    ZigBee2MQTT.start("%BROKER%", "server-z2m");
    Cron.addSchedule("* * * * * *", "tick");
    Telegram.start("%TOKEN%");
    Web.requestWeather();
    console.log("ALL meter opened " + Energomera.setDevice("%METER%"));
    Energomera.get();
}
)js";

QStringList unpackFolders(const QString &tmp)
{
    return QDir(tmp).entryList({QStringLiteral("tqa*")}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace

class tst_ServerStop : public QObject
{
    Q_OBJECT

private slots:
    void stopSignals_data();
    void stopSignals();
    void stopWithEveryPluginInUse_data() { stopSignals_data(); }
    void stopWithEveryPluginInUse();
};

void tst_ServerStop::stopSignals_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void tst_ServerStop::stopSignals()
{
    QFETCH(int, signal);
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    ServerRig rig;
    QVERIFY(rig.isValid());
    const QString package = rig.path(QStringLiteral("stop.baf"));
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")), QString::fromLatin1(Project),
                                 QStringLiteral("k"), {QStringLiteral("level")}, {}, Script));
    // What a run killed earlier left in the temporary folder.
    const QString tmp = rig.path(QStringLiteral("tmp"));
    QVERIFY(TestFiles::writeFile(tmp + QStringLiteral("/tqa-Killed/main.qs"), QByteArray(4096, 's')));
    QVERIFY(TestFiles::writeFile(tmp + QStringLiteral("/tqa-Killed/res/a.png"), QByteArray(1000, 'p')));

    QString error;
    QVERIFY2(rig.startServer(package, &error), qPrintable(error));
    QVERIFY(rig.serverOutput().contains("removed 1 unpack folders of earlier runs (5096 bytes)"));
    const QString history =
        rig.workPath(QStringLiteral("projects/%1_history.dat").arg(QLatin1String(Project)));
    const QString values = rig.workPath(QStringLiteral("projects/%1.dat").arg(QLatin1String(Project)));
    // Samples are being written.
    QVERIFY(waitUntil(
        [&] { return firstRow(history, QStringLiteral("SELECT count(*) FROM var1")).value(0).toInt() > 100; },
        20000));

    int code = -1;
    QVERIFY2(rig.signalServer(signal, 20000, &code), rig.serverOutput(true).right(3000).constData());
    QCOMPARE(code, 0);

    // Every sample the script made is stored, none missing: 1 .. n, and n
    // is the value the variable ended with.
    const QStringList stored =
        firstRow(history, QStringLiteral("SELECT count(*), min(value), max(value) FROM var1"));
    QCOMPARE(stored.size(), 3);
    const int n = stored.at(0).toInt();
    QCOMPARE(stored.at(1), QStringLiteral("1"));
    QCOMPARE(stored.at(2).toInt(), n);
    QCOMPARE(
        firstRow(values, QStringLiteral("SELECT value FROM variables WHERE name = 'level'")).value(0).toInt(),
        n);
    // The widget state as it was at the stop, not as the last 10 s save had it.
    const QByteArray saved = ServerUiState(rig.path(QStringLiteral("data/TQL/TQL_Server/ui_state")),
                                           rig.path(QStringLiteral("data/TQL/TQL_Server/ui_state_new")))
                                 .load();
    QVERIFY(!saved.isEmpty());
    PanelTest::PanelCopy copy;
    QVERIFY(copy.load(QByteArray(), qCompress(CounterProject::form())));
    copy.apply(saved);
    QCOMPARE(copy.widget<QLabel>(QStringLiteral("counter"))->text(), QString::number(n));
    // Nothing of the package is left unpacked.
    QVERIFY2(unpackFolders(tmp).isEmpty(), qPrintable(unpackFolders(tmp).join(' ')));
}

void tst_ServerStop::stopWithEveryPluginInUse()
{
    QFETCH(int, signal);
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    if (!TestCertificates::available())
        QSKIP("the openssl command is not installed");
    if (!CurlClient::available())
        QSKIP("curl is not installed");
    QString error;
    TestCertificates certificates;
    QVERIFY2(certificates.make(&error), qPrintable(error));
    BotApiMock bot(QStringList{QString::fromLatin1(Token)}, certificates);
    QVERIFY(bot.isListening());
    WeatherMock weather(certificates);
    QVERIFY(weather.isListening());
    weather.queue({0, QByteArray()});  // held until the stop
    MosquittoBroker broker;
    QVERIFY2(broker.start(&error), qPrintable(error));
    PtyPair pty;
    if (!pty.start())
        QSKIP(qPrintable(pty.error()));
    MeterSimulator meter;
    meter.setDefaultFixtures();
    QVERIFY2(meter.open(pty.second(), 9600, &error), qPrintable(error));

    ServerRig rig;
    QVERIFY(rig.isValid());
    QVERIFY(TestFiles::writeFile(rig.path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "telegram_url = " + bot.apiRoot().toLatin1() + "\ntelegram_ca_file = "
                                     + certificates.caFile().toLocal8Bit() + "\nweather_url = "
                                     + weather.baseUrl().toLatin1() + "\nweather_key = 0123456789abcdef"
                                     + "\nweather_ca_file = " + certificates.caFile().toLocal8Bit() + "\n"));
    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("lat"), 55.755826);
    data.projectProperties.addProperty(QStringLiteral("lng"), 37.6173);
    const QByteArray script = QByteArray(EveryPluginScript)
                                  .replace("%HTTP%", QByteArray::number(HttpPort))
                                  .replace("%BROKER%", broker.address().toLatin1())
                                  .replace("%TOKEN%", Token)
                                  .replace("%METER%", pty.first().toUtf8());
    const QString package = rig.path(QStringLiteral("every.baf"));
    QVERIFY(CounterProject::make(package, rig.path(QStringLiteral("project")),
                                 QStringLiteral("Every plug-in"), QStringLiteral("k"), {}, {}, script, data));
    // Every plug-in's start is in server_started, which "Server started as
    // main" follows (loading the system's authorities twice takes long in
    // sanitized builds).
    QVERIFY2(rig.startServer(package, &error, {}, 120000), qPrintable(error));

    // Each plug-in at work.
    const auto seen = [&rig](const QByteArray &text) {
        return waitUntil([&] { return rig.serverOutput(true).contains(text); }, 60000);
    };
    QVERIFY2(seen("ALL telegram"), rig.serverOutput().right(3000).constData());
    QVERIFY(waitUntil([&] { return bot.pollHeld(); }, 60000));
    QVERIFY2(waitUntil([&] { return weather.requests().size() == 1; }, 60000),
             rig.serverOutput().right(3000).constData());
    QVERIFY2(seen("ALL cron tick"), rig.serverOutput().right(3000).constData());
    QVERIFY2(seen("ALL meter 2 100.5 true"), rig.serverOutput().right(3000).constData());
    QVERIFY(broker.waitForOutput(" as server ", 60000));
    QVERIFY(broker.waitForOutput(" as server-z2m ", 60000));
    QVERIFY2(broker.publish(QStringLiteral("sensors/hall"), "21", &error), qPrintable(error));
    QVERIFY2(seen("ALL mqtt sensors/hall 21"), rig.serverOutput().right(3000).constData());
    const CurlReply reply = CurlClient::run({QStringLiteral("http://127.0.0.1:%1/status").arg(HttpPort)});
    QCOMPARE(reply.exitCode, 0);
    QCOMPARE(reply.body, QByteArray(R"({"ok":true})"));
    QVERIFY(bot.pollHeld());

    int code = -1;
    QVERIFY2(rig.signalServer(signal, 60000, &code), rig.serverOutput(true).right(3000).constData());
    QCOMPARE(code, 0);
}

TQL_NETNS_TEST_MAIN(tst_ServerStop)
#include "tst_serverstop.moc"
