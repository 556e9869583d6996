// The MQTT script plug-in on the road from a broker to a script and back:
//
// - latency: one message published on "bench/in" until the script's bound
//   handler has published its text back on "bench/out", as mosquitto_sub
//   sees it; beside it, the same message's arrival at a mosquitto_sub on
//   "bench/in" (the broker's own delivery), in the same run;
// - sustained rate: a burst of messages published at once by mosquitto_pub,
//   until the last echo and the last plain delivery arrived;
// each with 1 binding and with 100 (99 filters that do not match the
// topic: every message is matched against all of them);
// - Zigbee2MQTT reports: procMsg for one report to each of 100 device
//   objects (properties, then four event patterns per device).
//
// Everything runs in this process on the real script engine; the broker is
// a private mosquitto, the publisher of single messages a Paho client of
// this process, that of the burst mosquitto_pub. Arrival times come from
// mosquitto_sub (%U, the wall clock, as the publish times here).

#include <MQTT/mqttplugin.h>
#include <MQTT/zigbee2mqttpluginscript.h>
#include <common/benchstats.h>
#include <common/mosquittobroker.h>
#include <common/testwait.h>
#include <common/z2mfixture.h>
#include <script_engine/tqlscriptengine.h>
#include <shared/tqpluginsloader.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTextStream>

#include <MQTTClient.h>

#include <chrono>
#include <cstdio>

namespace {

const QString Bench = QStringLiteral("mqtt_scripts");

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Arrival times (wall seconds) by payload of a mosquitto_sub printing
// "%U %p". It prints into a file, not a pipe: a pipe this process drains
// only between script calls would hold mosquitto_sub back whenever the
// main thread is busy, and its stamps would measure this process.
class Arrivals
{
public:
    bool start(const MosquittoBroker &broker, const QString &topic, const QString &file, QString *error)
    {
        m_file.setFileName(file);
        m_sub.setProcessChannelMode(QProcess::MergedChannels);
        m_sub.setStandardOutputFile(file);
        // -d: the debug lines tell when the subscription stands.
        if (!m_sub.startAndWait(QStringLiteral("stdbuf"),
                                {QStringLiteral("-oL"), QStringLiteral("mosquitto_sub"), QStringLiteral("-d"),
                                 QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                 QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                                 QStringLiteral("-t"), topic, QStringLiteral("-F"), QStringLiteral("##%U %p")})
            || !m_file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("mosquitto_sub did not start");
            return false;
        }
        if (!waitUntil([this] { return read(), m_subscribed; }, 10000)) {
            *error = QStringLiteral("mosquitto_sub did not subscribe to ") + topic;
            return false;
        }
        return true;
    }
    const QHash<QByteArray, double> &read()
    {
        m_pending += m_file.readAll();
        int end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray text = m_pending.left(end);
            m_pending.remove(0, end + 1);
            if (text.contains("Subscribed"))
                m_subscribed = true;
            if (!text.startsWith("##"))
                continue;
            const QList<QByteArray> parts = text.mid(2).split(' ');
            if (parts.size() == 2)
                m_times.insert(parts.at(1), parts.at(0).toDouble());
        }
        return m_times;
    }

private:
    TestProcess m_sub;
    QFile m_file;
    QByteArray m_pending;
    bool m_subscribed = false;
    QHash<QByteArray, double> m_times;
};

class Publisher
{
public:
    bool connect(const QString &address)
    {
        const QByteArray uri = ("tcp://" + address).toLatin1();
        if (MQTTClient_create(&m_client, uri.constData(), "bench-publisher", MQTTCLIENT_PERSISTENCE_NONE, nullptr)
            != MQTTCLIENT_SUCCESS)
            return false;
        // With callbacks Paho reads acknowledgements on its own thread, so
        // QoS 1 publications do not wait for this one.
        MQTTClient_setCallbacks(
            m_client, nullptr, [](void *, char *) {},
            [](void *, char *topic, int, MQTTClient_message *m) {
                MQTTClient_freeMessage(&m);
                MQTTClient_free(topic);
                return 1;
            },
            nullptr);
        MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
        options.cleansession = 1;
        return MQTTClient_connect(m_client, &options) == MQTTCLIENT_SUCCESS;
    }
    ~Publisher()
    {
        if (m_client) {
            MQTTClient_disconnect(m_client, 1000);
            MQTTClient_destroy(&m_client);
        }
    }
    void publish(const char *topic, const QByteArray &payload)
    {
        MQTTClient_message m = MQTTClient_message_initializer;
        QByteArray copy = payload;
        m.payload = copy.data();
        m.payloadlen = copy.size();
        m.qos = 1;
        MQTTClient_deliveryToken token = 0;
        MQTTClient_publishMessage(m_client, topic, &m, &token);
    }

private:
    MQTTClient m_client = nullptr;
};

struct Run
{
    QVector<double> scriptMs;
    QVector<double> brokerMs;
    double scriptRate = 0;
    double brokerRate = 0;
};

bool measure(MosquittoBroker &broker, int bindings, int rounds, int burst, Run *run, QString *error)
{
    QTemporaryDir dir;
    Arrivals inTimes;
    Arrivals outTimes;
    if (!dir.isValid()
        || !inTimes.start(broker, QStringLiteral("bench/in"), dir.filePath(QStringLiteral("in.txt")), error)
        || !outTimes.start(broker, QStringLiteral("bench/out"), dir.filePath(QStringLiteral("out.txt")), error))
        return false;
    TQLScriptEngine engine;
    engine.loadPlugins();
    engine.createBlockObjects();
    QString script = QStringLiteral("function h(t, m) { MQTT.publish('bench/out', m); }\n"
                                    "function x(t, m) {}\n"
                                    "MQTT.start('%1', 'bench-script', '', '');\n"
                                    "MQTT.subscribe('bench/in', 'h');\n"
                                    "for (var i = 1; i < %2; ++i) MQTT.subscribe('bench/other/' + i, 'x');\n")
                         .arg(broker.address())
                         .arg(bindings);
    engine.loadFromText(script, QStringLiteral("bench.qs"));
    if (!engine.start()) {
        *error = QStringLiteral("the script did not start");
        return false;
    }
    Publisher publisher;
    if (!publisher.connect(broker.address())) {
        *error = QStringLiteral("the publisher did not connect");
        return false;
    }

    // Latency: one message at a time.
    QHash<QByteArray, double> sent;
    for (int i = 0; i < rounds; ++i) {
        const QByteArray payload = "L" + QByteArray::number(i);
        sent.insert(payload, wallSeconds());
        publisher.publish("bench/in", payload);
        if (!waitUntil([&] { return outTimes.read().contains(payload); }, 10000)) {
            *error = QStringLiteral("no echo of ") + QString::fromLatin1(payload);
            return false;
        }
    }
    waitUntil([&] { return inTimes.read().size() >= rounds; }, 10000);
    const QHash<QByteArray, double> echoed = outTimes.read();
    const QHash<QByteArray, double> delivered = inTimes.read();
    for (auto it = sent.cbegin(); it != sent.cend(); ++it) {
        run->scriptMs.append((echoed.value(it.key()) - it.value()) * 1000);
        if (delivered.contains(it.key()))
            run->brokerMs.append((delivered.value(it.key()) - it.value()) * 1000);
    }

    // Sustained: a burst from mosquitto_pub (one message a line), whose
    // client keeps many publications in flight, then until the last
    // arrivals.
    TestProcess burster;
    burster.setProcessChannelMode(QProcess::MergedChannels);
    if (!burster.startAndWait(QStringLiteral("mosquitto_pub"),
                              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                               QString::number(broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                               QStringLiteral("-t"), QStringLiteral("bench/in"), QStringLiteral("-l")})) {
        *error = QStringLiteral("mosquitto_pub did not start");
        return false;
    }
    QByteArray lines;
    for (int i = 0; i < burst; ++i)
        lines += "B" + QByteArray::number(i) + '\n';
    const double start = wallSeconds();
    burster.write(lines);
    burster.closeWriteChannel();
    const QByteArray last = "B" + QByteArray::number(burst - 1);
    auto burstCount = [](const QHash<QByteArray, double> &times) {
        int n = 0;
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            n += it.key().startsWith('B') ? 1 : 0;
        return n;
    };
    // The echo goes at the pace of the script's publications (one in flight
    // at a time, some 15 a second), so a burst of 2,000 takes minutes: the
    // wait gives up only when nothing more arrives for a while.
    auto arrived = [&] { return burstCount(outTimes.read()) + burstCount(inTimes.read()); };
    auto complete = [&] { return inTimes.read().contains(last) && outTimes.read().contains(last); };
    while (!complete()) {
        const int seen = arrived();
        if (!waitUntil([&] { return complete() || arrived() > seen; }, 15000)) {
            *error = QStringLiteral("the burst stopped arriving: %1 echoed, %2 delivered")
                         .arg(burstCount(outTimes.read()))
                         .arg(burstCount(inTimes.read()));
            return false;
        }
    }
    auto lastOf = [](const QHash<QByteArray, double> &times) {
        double t = 0;
        for (auto it = times.cbegin(); it != times.cend(); ++it)
            if (it.key().startsWith('B'))
                t = std::max(t, it.value());
        return t;
    };
    const double lastOut = lastOf(outTimes.read());
    const double lastIn = lastOf(inTimes.read());
    run->scriptRate = burst / (lastOut - start);
    run->brokerRate = burst / (lastIn - start);
    engine.remove();
    return true;
}

void zigbeeReports(int rounds)
{
    TQL::ServerData data;
    for (int i = 0; i < 100; ++i)
        data.root.addObject(QStringLiteral("lamp%1").arg(i), Z2MFixture::lamp(QStringLiteral("lamp%1").arg(i)));
    TQRuntime::instance()->setServerData(data);
    TQLScriptEngine engine;
    engine.loadPlugins();
    engine.createBlockObjects();
    engine.loadFromText(QStringLiteral("var n = 0;\nlamp0.level.connect(function(l) { ++n; });\n"),
                        QStringLiteral("z2m.qs"));
    engine.start();
    auto *plugin = qobject_cast<ZigBee2MQTTPluginScript *>(
        engine.pluginsLoader.getPlugin(QStringLiteral("ZigBee2MQTT"), TQPluginBase::Script).plugin);
    const QString report = QStringLiteral(R"({"state":"ON","brightness":120,"linkquality":60,"color_temp":370})");
    QVector<double> perReport;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 100; ++i)
            plugin->procMsg(QStringLiteral("zigbee2mqtt/lamp%1").arg(i), report);
        perReport.append(clock.nsecsElapsed() / 1000.0 / 100);
    }
    benchResult(Bench, QStringLiteral("Zigbee2MQTT procMsg, 100 devices: per report"), benchStats(perReport),
                QStringLiteral("us"), QStringLiteral("4 events tried per device"));
    engine.remove();
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int rounds = quick ? 50 : 300;
    const int burst = quick ? 1000 : 2000;
    TQPluginsLoader::addBuiltinPlugin(new MQTTPlugin);
    TQPluginsLoader::addBuiltinPlugin(new ZigBee2MQTTPluginScript);
    QTextStream err(stderr);
    err << "[mqtt_scripts] " << benchMachine() << "\n";

    MosquittoBroker broker;
    QString error;
    if (!MosquittoBroker::available() || !broker.start(&error)) {
        err << "[mqtt_scripts] no broker: " << error << "\n";
        return 1;
    }
    for (int bindings : {1, 100}) {
        Run run;
        if (!measure(broker, bindings, rounds, burst, &run, &error)) {
            err << "[mqtt_scripts] " << bindings << " bindings: " << error << "\n";
            return 1;
        }
        const QString b = QStringLiteral("%1 binding%2").arg(bindings).arg(bindings == 1 ? "" : "s");
        benchResult(Bench, QStringLiteral("publish -> script handler -> echo at mosquitto_sub, %1").arg(b),
                    benchStats(run.scriptMs), QStringLiteral("ms"));
        benchResult(Bench, QStringLiteral("publish -> mosquitto_sub (same run), %1").arg(b), benchStats(run.brokerMs),
                    QStringLiteral("ms"));
        benchValue(Bench, QStringLiteral("sustained, script echo, %1").arg(b), run.scriptRate,
                   QStringLiteral("msg/s"), QStringLiteral("%1 messages").arg(burst));
        benchValue(Bench, QStringLiteral("sustained, mosquitto_sub (same run), %1").arg(b), run.brokerRate,
                   QStringLiteral("msg/s"), QStringLiteral("%1 messages").arg(burst));
    }
    zigbeeReports(quick ? 10 : 50);
    return 0;
}
