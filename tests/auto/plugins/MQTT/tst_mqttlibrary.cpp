// libtql_mqtt loaded by the real TQL_Server (in a private network
// namespace) on a package built here: a real mosquitto on a loopback port,
// mosquitto_pub and mosquitto_sub as the other clients, and a scripted
// Zigbee2MQTT bridge that answers the device-list request.
//
// The project: the object "lamp" with the friendly name "lamp" (events
// on, level and report, command set on path "set"), and a script that logs
// what it is called with and acts on messages on the topic "ctl". At its
// start it learns the devices' last states from retained messages, and
// tries a filter no broker takes.

#include <common/counterproject.h>
#include <common/mosquittobroker.h>
#include <common/netnsrig.h>
#include <common/serverrig.h>
#include <common/z2mfixture.h>

#include <QtTest>

#include <memory>

namespace {

const char Script[] = R"js(
function f(topic, msg) { console.log("MQTTF f(" + topic + "," + msg + ")"); }
function st(topic, msg) { console.log("MQTTS st(" + topic + "," + msg + ")"); }
function ctl(topic, msg) {
    if (msg == "publish") MQTT.publish("t", "\u00e9");
    if (msg == "set") lamp.set(50);
    if (msg == "cmd") ZigBee2MQTT.child.cmd(5);
}
MQTT.received.connect(function(t, m) { console.log("MQTTR received(" + t + "," + m + ")"); });
MQTT.disconnected.connect(function(r) { console.log("MQTTD disconnected: " + r); });
lamp.on.connect(function() { console.log("Z2M lamp.on"); });
lamp.level.connect(function(l) { console.log("Z2M lamp.level " + l); });
lamp.report.connect(function() {
    console.log("Z2M report " + lamp.state + " " + lamp.brightness + " " + lamp.id + " " + lamp.friendly_name);
});
ZigBee2MQTT.child.event.connect(function(a) { console.log("Z2M child.event " + a); });
function server_started() {
    MQTT.start("%BROKER%", "server", "", "");
    MQTT.subscribe("sensors/+/temp", "f");
    MQTT.subscribe("ctl", "ctl");
    MQTT.subscribe("sensors/#");
    MQTT.subscribe("", "f");
    MQTT.subscribe("state/#", "st");
    ZigBee2MQTT.start("%BROKER%", "server-z2m");
    console.log("MQTTO dropped " + MQTT.droppedPublications());
    console.log("SCRIPT READY");
}
)js";

}  // namespace

class tst_MQTTLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void retainedStatesAtStart();
    void malformedFilterRefused();
    void bridgeAskedForDevices();
    void boundFunctionThenReceived();
    void publishedAsUtf8();
    void reportsReachTheLamp();
    void commandsPublished();
    void demonstrationObject();
    void brokerStops();

private:
    // Server output lines holding text, in order.
    QList<QByteArray> serverLines(const QByteArray &text);
    bool waitServer(const QByteArray &text, int count = 1, int timeoutMs = 10000);
    bool publish(const QString &topic, const QByteArray &message);

    std::unique_ptr<ServerRig> m_rig;
    MosquittoBroker m_broker;
    std::unique_ptr<TestProcess> m_observer;  // zigbee2mqtt/#
    std::unique_ptr<TestProcess> m_bridge;    // the device-list request, once
    std::unique_ptr<TestProcess> m_t;         // topic t
};

void tst_MQTTLibrary::initTestCase()
{
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    if (ServerRig::serverPortTaken())
        QSKIP("another program holds port 13361; the server needs it");
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
    m_observer = m_broker.subscriber(QStringLiteral("zigbee2mqtt/#"), &error);
    QVERIFY2(m_observer, qPrintable(error));
    m_bridge = m_broker.subscriber(QStringLiteral("zigbee2mqtt/bridge/config/devices/get"), &error,
                                   {QStringLiteral("-C"), QStringLiteral("1")});
    QVERIFY2(m_bridge, qPrintable(error));
    m_t = m_broker.subscriber(QStringLiteral("t"), &error);
    QVERIFY2(m_t, qPrintable(error));
    // The devices' last states, kept by the broker.
    for (const char *topic : {"state/lamp1", "state/lamp2", "state/hall/lamp3"})
        QVERIFY2(m_broker.publish(QString::fromLatin1(topic), QByteArray(topic).mid(6) + "-on", &error,
                                  {QStringLiteral("-r")}),
                 qPrintable(error));

    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("lamp"), Z2MFixture::lamp(QStringLiteral("lamp")));
    const QString package = m_rig->path(QStringLiteral("mqtt.baf"));
    const QByteArray script = QByteArray(Script).replace("%BROKER%", m_broker.address().toLatin1());
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QStringLiteral("MQTT test"),
                                 QStringLiteral("mqtt"), {}, {}, script, data));
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));
    QVERIFY2(waitServer("SCRIPT READY"), m_rig->serverOutput().right(4000).constData());
}

void tst_MQTTLibrary::cleanupTestCase()
{
    if (m_rig) {
        const bool clean = m_rig->stopServer();
        if (!clean)
            qWarning().noquote() << "server output:\n" << m_rig->serverOutput().right(4000);
        QVERIFY2(clean, "the server did not end on SIGTERM within 10 s");
    }
}

QList<QByteArray> tst_MQTTLibrary::serverLines(const QByteArray &text)
{
    QList<QByteArray> lines;
    for (const QByteArray &line : m_rig->serverOutput().split('\n'))
        if (line.contains(text))
            lines.append(line);
    return lines;
}

bool tst_MQTTLibrary::waitServer(const QByteArray &text, int count, int timeoutMs)
{
    return waitUntil([&] { return serverLines(text).size() >= count; }, timeoutMs);
}

bool tst_MQTTLibrary::publish(const QString &topic, const QByteArray &message)
{
    QString error;
    if (!m_broker.publish(topic, message, &error)) {
        qWarning().noquote() << error;
        return false;
    }
    return true;
}

void tst_MQTTLibrary::retainedStatesAtStart()
{
    // Each retained state reaches the function bound to "state/#", once.
    for (const char *line : {"MQTTS st(state/lamp1,lamp1-on)", "MQTTS st(state/lamp2,lamp2-on)",
                             "MQTTS st(state/hall/lamp3,hall/lamp3-on)"}) {
        QVERIFY2(waitServer(line), m_rig->serverOutput().right(3000).constData());
        QCOMPARE(serverLines(line).size(), 1);
    }
    QCOMPARE(serverLines("MQTTS st(").size(), 3);
}

void tst_MQTTLibrary::malformedFilterRefused()
{
    // Refused in the server's log, not sent: the connection stayed (the
    // retained states came after it), no subscription is lost, and nothing
    // was dropped.
    QCOMPARE(serverLines("[MQTTPlugin::subscribe] Warning: Failed to subscribe to \"\": it is empty").size(),
             1);
    QVERIFY(serverLines("MQTTD disconnected").isEmpty());
    QVERIFY(!m_broker.output().contains("disconnected due to malformed packet"));
    QCOMPARE(serverLines("MQTTO dropped 0").size(), 1);
}

void tst_MQTTLibrary::bridgeAskedForDevices()
{
    // The empty request at start, answered by the bridge with its list,
    // which the server writes down.
    QVERIFY(m_observer->waitFor(
        [this] {
            return MosquittoBroker::messages(*m_observer).contains("zigbee2mqtt/bridge/config/devices/get|");
        },
        10000));
    QVERIFY(m_bridge->waitFor([this] { return m_bridge->state() == QProcess::NotRunning; }, 10000));
    QVERIFY(publish(QStringLiteral("zigbee2mqtt/bridge/config/devices"),
                    R"([{"friendly_name":"lamp","ieeeAddr":"0x00158d0001","power_source":"Mains"}])"));
    QVERIFY2(waitServer("[ZigBee2MQTT] devices 1 :"), m_rig->serverOutput().right(3000).constData());
    QVERIFY2(waitServer("lamp - 0x00158d0001"), m_rig->serverOutput().right(3000).constData());
}

void tst_MQTTLibrary::boundFunctionThenReceived()
{
    QVERIFY(publish(QStringLiteral("sensors//temp"), "21"));
    QVERIFY2(waitServer("MQTTR received(sensors//temp,21)"), m_rig->serverOutput().right(3000).constData());
    const QByteArray output = m_rig->serverOutput();
    const int call = output.indexOf("MQTTF f(sensors//temp,21)");
    QVERIFY(call >= 0);
    QVERIFY(call < output.indexOf("MQTTR received(sensors//temp,21)"));
    // Brought by the unbound filter only: received alone.
    QVERIFY(publish(QStringLiteral("sensors/a/b/temp"), "22"));
    QVERIFY(waitServer("MQTTR received(sensors/a/b/temp,22)"));
    QVERIFY(serverLines("MQTTF f(sensors/a/b/temp").isEmpty());
}

void tst_MQTTLibrary::publishedAsUtf8()
{
    QVERIFY(publish(QStringLiteral("ctl"), "publish"));
    QVERIFY(m_t->waitFor([this] { return !MosquittoBroker::messages(*m_t).isEmpty(); }, 10000));
    QCOMPARE(MosquittoBroker::messages(*m_t), QList<QByteArray>{"t|c3a9"});
}

void tst_MQTTLibrary::reportsReachTheLamp()
{
    QVERIFY(publish(QStringLiteral("zigbee2mqtt/lamp"), R"({"state":"ON","brightness":120})"));
    QVERIFY2(waitServer("Z2M report ON 120 7 lamp"), m_rig->serverOutput().right(3000).constData());
    QCOMPARE(serverLines("Z2M lamp.level ").size(), 1);
    QVERIFY(serverLines("Z2M lamp.level ").first().endsWith("Z2M lamp.level 120"));
    QCOMPARE(serverLines("Z2M lamp.on").size(), 1);
    // A report naming the device's identity changes nothing of it.
    QVERIFY(
        publish(QStringLiteral("zigbee2mqtt/lamp"), R"({"id":99,"friendly_name":"other","state":"OFF"})"));
    QVERIFY2(waitServer("Z2M report OFF 120 7 lamp"), m_rig->serverOutput().right(3000).constData());
    QCOMPARE(serverLines("Z2M lamp.on").size(), 1);
}

void tst_MQTTLibrary::commandsPublished()
{
    QVERIFY(publish(QStringLiteral("ctl"), "set"));
    const QByteArray expected = "zigbee2mqtt/lamp/set|" + QByteArray(R"({"brightness":50})").toHex();
    QVERIFY(m_observer->waitFor([&] { return MosquittoBroker::messages(*m_observer).contains(expected); },
                                10000));
    // A report never publishes: the observer saw only the request, the
    // bridge's list, the two reports and this command.
    int sets = 0;
    for (const QByteArray &message : MosquittoBroker::messages(*m_observer))
        sets += message.contains("/set|") ? 1 : 0;
    QCOMPARE(sets, 1);
}

void tst_MQTTLibrary::demonstrationObject()
{
    QVERIFY(publish(QStringLiteral("ctl"), "cmd"));
    QVERIFY2(waitServer("Z2M child.event 5"), m_rig->serverOutput().right(3000).constData());
}

void tst_MQTTLibrary::brokerStops()
{
    m_broker.stop();
    QVERIFY2(waitServer("MQTTD disconnected: The connection was lost.", 1, 20000),
             m_rig->serverOutput().right(3000).constData());
}

TQL_NETNS_TEST_MAIN(tst_MQTTLibrary)
#include "tst_mqttlibrary.moc"
