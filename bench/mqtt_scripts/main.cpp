// The MQTT script plug-in on the road from a broker to a script and back:
//
// - latency: one message published on "bench/in" until the script's bound
//   handler has published its text back on "bench/out", as mosquitto_sub
//   sees it; beside it, the same message's arrival at a mosquitto_sub on
//   "bench/in" (the broker's own delivery), in the same run;
// - a scene: one message to the same handler, which publishes 50 commands
//   on "bench/scene" (after one unmeasured burst to each scene subscriber,
//   see measure()); from the first command's arrival at mosquitto_sub to
//   the last's; the same with 50 Zigbee2MQTT lamp commands from the
//   handler (through the Zigbee2MQTT packet plug-in and that plug-in's
//   client, "all lights off"); beside them, 50 messages published at once
//   by a plain client of this process, first to last at the same
//   mosquitto_sub;
// - sustained rate: a burst of messages published at once by mosquitto_pub,
//   until the last echo and the last plain delivery arrived;
// each with 1 binding and with 100 (99 filters that do not match the
// topic: every message is matched against all of them);
// - Zigbee2MQTT reports: procMsg for one report to each of 100 device
//   objects (properties, then four event patterns per device).
//
// Everything runs in this process on the real script engine; the broker is
// a private mosquitto, the publisher of single messages a libmosquitto
// client of this process (TCP_NODELAY, as the plug-in's), that of the burst
// mosquitto_pub. Arrival times come from mosquitto_sub (%U, the wall clock,
// as the publish times here). Each script figure's note says its goal and
// whether this run met it.

#include <MQTT/mqttplugin.h>
#include <MQTT/zigbee2mqttpluginpacket.h>
#include <MQTT/zigbee2mqttpluginscript.h>
#include <common/benchstats.h>
#include <common/mosquittobroker.h>
#include <common/scriptrun.h>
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

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>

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
                                 QStringLiteral("-t"), topic, QStringLiteral("-F"),
                                 QStringLiteral("##%U %p")})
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

// A plain client of the broker with its own network thread: publish() does
// not wait for the acknowledgement, and small writes leave at once.
class Publisher
{
public:
    bool connect(const MosquittoBroker &broker)
    {
        m_client = mosquitto_new("bench-publisher", true, nullptr);
        if (!m_client)
            return false;
        mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
        mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, 100);
        mosquitto_connect_callback_set(m_client,
                                       [](mosquitto *, void *, int rc) { connected = rc == 0 ? 1 : -1; });
        connected = 0;
        if (mosquitto_connect(m_client, "127.0.0.1", broker.port(), 60) != MOSQ_ERR_SUCCESS
            || mosquitto_loop_start(m_client) != MOSQ_ERR_SUCCESS)
            return false;
        m_looping = true;
        return waitUntil([] { return connected != 0; }, 10000) && connected == 1;
    }
    ~Publisher()
    {
        if (!m_client)
            return;
        mosquitto_disconnect(m_client);
        if (m_looping)
            mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    void publish(const char *topic, const QByteArray &payload)
    {
        mosquitto_publish(m_client, nullptr, topic, payload.size(), payload.constData(), 1, false);
    }

private:
    static inline std::atomic<int> connected{0};
    mosquitto *m_client = nullptr;
    bool m_looping = false;
};

struct Run
{
    QVector<double> scriptMs;
    QVector<double> brokerMs;
    QVector<double> sceneMs;       // first to last command of the handler's scene
    QVector<double> plainSceneMs;  // the same 50 from a plain client
    QVector<double> lampSceneMs;   // 50 lamp commands through Zigbee2MQTT
    double scriptRate = 0;
    double brokerRate = 0;
};

const int SceneCommands = 50;

// From the earliest to the latest arrival of the payloads key(0) ..
// key(n - 1); negative while one is missing.
double firstToLastMs(const QHash<QByteArray, double> &times, int n, const std::function<QByteArray(int)> &key)
{
    double first = 0;
    double last = 0;
    for (int i = 0; i < n; ++i) {
        const auto it = times.constFind(key(i));
        if (it == times.cend())
            return -1;
        first = i == 0 ? it.value() : std::min(first, it.value());
        last = std::max(last, it.value());
    }
    return (last - first) * 1000;
}

double firstToLastMs(const QHash<QByteArray, double> &times, const QByteArray &prefix, int n)
{
    return firstToLastMs(times, n, [&](int i) { return prefix + '-' + QByteArray::number(i); });
}

bool measure(MosquittoBroker &broker, int bindings, int rounds, int scenes, int burst, Run *run,
             QString *error)
{
    QTemporaryDir dir;
    Arrivals inTimes;
    Arrivals outTimes;
    Arrivals sceneTimes;
    Arrivals lampTimes;
    if (!dir.isValid()
        || !inTimes.start(broker, QStringLiteral("bench/in"), dir.filePath(QStringLiteral("in.txt")), error)
        || !outTimes.start(broker, QStringLiteral("bench/out"), dir.filePath(QStringLiteral("out.txt")),
                           error)
        || !sceneTimes.start(broker, QStringLiteral("bench/scene"), dir.filePath(QStringLiteral("scene.txt")),
                             error)
        || !lampTimes.start(broker, QStringLiteral("zigbee2mqtt/+/set"),
                            dir.filePath(QStringLiteral("lamps.txt")), error))
        return false;
    // 50 Zigbee2MQTT lamps for the scene that goes through the Zigbee2MQTT
    // packet plug-in and that plug-in's client.
    TQL::ServerData data;
    QStringList lamps;
    for (int i = 0; i < SceneCommands; ++i) {
        const QString name = QStringLiteral("lamp%1").arg(i);
        data.root.addObject(name, Z2MFixture::lamp(name));
        lamps << name;
    }
    // One handler: a message "S..." is a scene of 50 publications, "Z..." one
    // of 50 lamp commands (their levels tell them apart), any other is
    // echoed.
    const QString script =
        QStringLiteral("var lamps = [%4];\n"
                       "function h(t, m) {\n"
                       "    var kind = m.charAt(0);\n"
                       "    if (kind == 'S') {\n"
                       "        for (var i = 0; i < %3; ++i) MQTT.publish('bench/scene', m + '-' + i);\n"
                       "    } else if (kind == 'Z') {\n"
                       "        var base = parseInt(m.substring(1)) * 1000;\n"
                       "        for (var i = 0; i < %3; ++i) lamps[i].set(base + i);\n"
                       "    } else {\n"
                       "        MQTT.publish('bench/out', m);\n"
                       "    }\n"
                       "}\n"
                       "function x(t, m) {}\n"
                       "MQTT.start('%1', 'bench-script', '', '');\n"
                       "ZigBee2MQTT.start('%1', 'bench-z2m');\n"
                       "MQTT.subscribe('bench/in', 'h');\n"
                       "for (var i = 1; i < %2; ++i) MQTT.subscribe('bench/other/' + i, 'x');\n")
            .arg(broker.address())
            .arg(bindings)
            .arg(SceneCommands)
            .arg(lamps.join(QLatin1Char(',')));
    ScriptRun engine;
    if (!engine.start(data, script, error))
        return false;
    Publisher publisher;
    if (!publisher.connect(broker)) {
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

    // Scenes: 50 commands from one handler call, then the same 50 from the
    // plain client, one scene at a time. First one burst of the plain
    // client to each scene subscriber, not measured: the first burst on a
    // fresh subscriber connection waits out mosquitto's Nagle (its default)
    // with that connection's first congestion window, 40 ms once or twice,
    // whoever publishes it.
    for (const char *topic : {"bench/scene", "zigbee2mqtt/warm-up/set"}) {
        for (int i = 0; i < SceneCommands; ++i)
            publisher.publish(topic, "W-" + QByteArray::number(i));
    }
    if (!waitUntil(
            [&] {
                return firstToLastMs(sceneTimes.read(), "W", SceneCommands) >= 0
                       && firstToLastMs(lampTimes.read(), "W", SceneCommands) >= 0;
            },
            10000)) {
        *error = QStringLiteral("the warm-up bursts did not arrive whole");
        return false;
    }
    for (int r = 0; r < scenes; ++r) {
        const QByteArray scene = "S" + QByteArray::number(r);
        publisher.publish("bench/in", scene);
        double ms = -1;
        if (!waitUntil([&] { return (ms = firstToLastMs(sceneTimes.read(), scene, SceneCommands)) >= 0; },
                       10000)) {
            *error = QStringLiteral("scene %1 did not arrive whole").arg(r);
            return false;
        }
        run->sceneMs.append(ms);
        const QByteArray plain = "P" + QByteArray::number(r);
        for (int i = 0; i < SceneCommands; ++i)
            publisher.publish("bench/scene", plain + '-' + QByteArray::number(i));
        if (!waitUntil([&] { return (ms = firstToLastMs(sceneTimes.read(), plain, SceneCommands)) >= 0; },
                       10000)) {
            *error = QStringLiteral("plain scene %1 did not arrive whole").arg(r);
            return false;
        }
        run->plainSceneMs.append(ms);
        const QByteArray lampScene = "Z" + QByteArray::number(r);
        auto lampKey = [r](int i) { return "{\"brightness\":" + QByteArray::number(r * 1000 + i) + '}'; };
        publisher.publish("bench/in", lampScene);
        if (!waitUntil([&] { return (ms = firstToLastMs(lampTimes.read(), SceneCommands, lampKey)) >= 0; },
                       10000)) {
            *error = QStringLiteral("lamp scene %1 did not arrive whole").arg(r);
            return false;
        }
        run->lampSceneMs.append(ms);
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
    // The wait gives up only when nothing more arrives for a while: a slow
    // echo still gives its figure.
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
    engine.stop();
    return true;
}

void zigbeeReports(int rounds)
{
    TQL::ServerData data;
    for (int i = 0; i < 100; ++i)
        data.root.addObject(QStringLiteral("lamp%1").arg(i),
                            Z2MFixture::lamp(QStringLiteral("lamp%1").arg(i)));
    TQRuntime::instance()->setServerData(data);
    TQLScriptEngine engine;
    engine.loadPlugins();
    engine.createBlockObjects();
    engine.loadFromText(QStringLiteral("var n = 0;\nlamp0.level.connect(function(l) { ++n; });\n"),
                        QStringLiteral("z2m.qs"));
    engine.start();
    auto *plugin = qobject_cast<ZigBee2MQTTPluginScript *>(
        engine.pluginsLoader.getPlugin(QStringLiteral("ZigBee2MQTT"), TQPluginBase::Script).plugin);
    const QString report =
        QStringLiteral(R"({"state":"ON","brightness":120,"linkquality":60,"color_temp":370})");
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

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    const int rounds = quick ? 50 : 300;
    const int scenes = quick ? 10 : 30;
    const int burst = quick ? 1000 : 2000;
    // The plug-ins first: their client set up the client library, which the
    // benchmark's own publisher uses too.
    TQPluginsLoader::addBuiltinPlugin(new MQTTPlugin);
    TQPluginsLoader::addBuiltinPlugin(new ZigBee2MQTTPluginScript);
    TQPluginsLoader::addBuiltinPlugin(new ZigBee2MQTTPluginPacket);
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
        if (!measure(broker, bindings, rounds, scenes, burst, &run, &error)) {
            err << "[mqtt_scripts] " << bindings << " bindings: " << error << "\n";
            return 1;
        }
        const QString b = QStringLiteral("%1 binding%2").arg(bindings).arg(bindings == 1 ? "" : "s");
        const BenchStats script = benchStats(run.scriptMs);
        const BenchStats direct = benchStats(run.brokerMs);
        const double roundTripGoal = std::min(2.0, 5 * direct.median + 1);
        benchResult(Bench, QStringLiteral("publish -> script handler -> echo at mosquitto_sub, %1").arg(b),
                    script, QStringLiteral("ms"),
                    QStringLiteral("goal <= %1 ms (2 ms, 5 x direct + 1 ms): %2")
                        .arg(benchNumber(roundTripGoal), verdict(script.median <= roundTripGoal)));
        benchResult(Bench, QStringLiteral("publish -> mosquitto_sub (same run), %1").arg(b), direct,
                    QStringLiteral("ms"));
        const BenchStats scene = benchStats(run.sceneMs);
        benchResult(Bench,
                    QStringLiteral("handler publishing %1 commands: first to last at mosquitto_sub, %2")
                        .arg(SceneCommands)
                        .arg(b),
                    scene, QStringLiteral("ms"),
                    QStringLiteral("goal <= 20 ms: %1").arg(verdict(scene.median <= 20)));
        const BenchStats lampScene = benchStats(run.lampSceneMs);
        benchResult(Bench,
                    QStringLiteral("handler setting %1 Zigbee2MQTT lamps: first to last at mosquitto_sub, %2")
                        .arg(SceneCommands)
                        .arg(b),
                    lampScene, QStringLiteral("ms"),
                    QStringLiteral("goal <= 20 ms: %1").arg(verdict(lampScene.median <= 20)));
        benchResult(
            Bench,
            QStringLiteral("%1 publications at once from a plain client: first to last (same run), %2")
                .arg(SceneCommands)
                .arg(b),
            benchStats(run.plainSceneMs), QStringLiteral("ms"));
        benchValue(Bench, QStringLiteral("sustained, script echo, %1").arg(b), run.scriptRate,
                   QStringLiteral("msg/s"), QStringLiteral("%1 messages").arg(burst));
        benchValue(Bench, QStringLiteral("sustained, mosquitto_sub (same run), %1").arg(b), run.brokerRate,
                   QStringLiteral("msg/s"), QStringLiteral("%1 messages").arg(burst));
        const double ratio = run.brokerRate > 0 ? run.scriptRate / run.brokerRate : 0;
        benchValue(Bench, QStringLiteral("sustained, script echo / mosquitto_sub, %1").arg(b), ratio,
                   QStringLiteral("x"), QStringLiteral("goal >= 0.3: %1").arg(verdict(ratio >= 0.3)));
    }
    zigbeeReports(quick ? 10 : 50);
    return 0;
}
