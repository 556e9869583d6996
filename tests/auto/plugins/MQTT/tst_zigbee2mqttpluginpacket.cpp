// The Zigbee2MQTT packet plug-in: payloads and topics of device commands,
// and a script's command published through the script plug-in's client to
// a real mosquitto, seen by mosquitto_sub.

#include <MQTT/zigbee2mqttpluginpacket.h>
#include <MQTT/zigbee2mqttpluginscript.h>
#include <MQTT/zigbee2mqttppacketwidget.h>
#include <common/messagecapture.h>
#include <common/mosquittobroker.h>
#include <common/scriptrun.h>
#include <common/testwait.h>
#include <common/z2mfixture.h>
#include <shared/tqpluginsloader.h>

#include <QtTest>

#include <memory>

// Covers the packet plug-in in two stages. The payload and topic builders are static and run over
// tables; the sending tests go through a script run, the registered script plug-in and, where
// publications are expected, a mosquitto broker with a subscriber watching it. The registered
// plug-ins live through all tests, while the script run is stopped after each one. Broker tests
// subscribe before the commands they watch are published, since a late subscriber would miss them.
class tst_ZigBee2MQTTPluginPacket : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void identity();
    void payload_data();
    void payload();
    void topic_data();
    void topic();
    void withoutScriptPlugin();
    void commandPublished();
    void noFriendlyNameNoPublication();
    void commandsAcrossBrokerRestart();

private:
    ZigBee2MQTTPluginScript *m_script = nullptr;  // built-ins: the loader's list owns them
    ZigBee2MQTTPluginPacket *m_packet = nullptr;
    // Members are destroyed in reverse order, so m_run goes before the broker its script may be
    // connected to.
    MosquittoBroker m_broker;
    ScriptRun m_run;
};

void tst_ZigBee2MQTTPluginPacket::initTestCase()
{
    m_script = new ZigBee2MQTTPluginScript;
    m_packet = new ZigBee2MQTTPluginPacket;
    // Registration happens once, ahead of all tests, so that script runs find both plug-ins; the
    // pointers are kept to reach the same instances from the tests.
    TQPluginsLoader::addBuiltinPlugin(m_script);
    TQPluginsLoader::addBuiltinPlugin(m_packet);
}

void tst_ZigBee2MQTTPluginPacket::cleanup()
{
    // Runs after each test function, also when a failed check made it return early, so no script
    // run leaks into the next test.
    m_run.stop();
}

void tst_ZigBee2MQTTPluginPacket::identity()
{
    ZigBee2MQTTPluginPacket packet;
    QCOMPARE(packet.name(), QStringLiteral("ZigBee2MQTT packet plugin"));
    QCOMPARE(packet.description(), QString());
    QCOMPARE(packet.version(), QStringLiteral("0.1"));
    QCOMPARE(packet.type(), TQPluginBase::Packet);
    // Device reports come through the script plug-in, never the line.
    QCOMPARE(packet.receiveSize(), -1);
    // The editor comes without a parent, so the caller has to delete it.
    std::unique_ptr<TQPacketWidgetBase> editor(packet.createEditor());
    QVERIFY(qobject_cast<ZigBee2MQTTPPacketWidget *>(editor.get()));
    QVERIFY(!editor->parent());
}

// payload() puts the body in braces and replaces each %name that has a value. It does not check
// that the result is JSON: the "bare" row keeps its unquoted name.
void tst_ZigBee2MQTTPluginPacket::payload_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QString>("payload");
    QTest::newRow("bare") << "brightness:%level" << QVariantMap{{"level", 50}} << "{brightness:50}";
    QTest::newRow("quoted name") << "\"brightness\":%level" << QVariantMap{{"level", 50}}
                                 << "{\"brightness\":50}";
    QTest::newRow("empty body") << "" << QVariantMap() << "{}";
    // The longer name must win where one name begins another: replacing %level first would turn
    // "%level_max" into "1_max".
    QTest::newRow("%level_max beside level")
        << "\"a\":%level,\"b\":%level_max" << QVariantMap{{"level", 1}, {"level_max", 9}}
        << "{\"a\":1,\"b\":9}";
    // A name is matched whole even when it has no value; falling back to the shorter "level" would
    // give "1_max" here.
    QTest::newRow("%level_max without its value stays")
        << "\"b\":%level_max" << QVariantMap{{"level", 1}} << "{\"b\":%level_max}";
    QTest::newRow("unknown placeholder stays") << "\"x\":%nothing" << QVariantMap() << "{\"x\":%nothing}";
    // Values are escaped for use inside a JSON string, but the surrounding quotes come from the
    // body, not from the substitution.
    QTest::newRow("value holding a quote")
        << "\"name\":\"%text\"" << QVariantMap{{"text", "say \"hi\""}} << "{\"name\":\"say \\\"hi\\\"\"}";
    QTest::newRow("value holding a backslash and a line break")
        << "\"t\":\"%text\"" << QVariantMap{{"text", "a\\b\nc"}} << "{\"t\":\"a\\\\b\\nc\"}";
    QTest::newRow("value holding braces")
        << "\"t\":\"%text\"" << QVariantMap{{"text", "}{"}} << "{\"t\":\"}{\"}";
    // Replacement is a single pass: %a becomes the text "%b", which stays. A second pass over the
    // result would turn it into "x".
    QTest::newRow("a value's placeholder is not expanded again")
        << "\"a\":\"%a\",\"b\":\"%b\"" << QVariantMap{{"a", "%b"}, {"b", "x"}}
        << "{\"a\":\"%b\",\"b\":\"x\"}";
    QTest::newRow("path and body are values too")
        << "\"p\":\"%path\"" << QVariantMap{{"path", "set"}, {"body", "ignored"}} << "{\"p\":\"set\"}";
    QTest::newRow("double") << "\"v\":%v" << QVariantMap{{"v", 21.5}} << "{\"v\":21.5}";
    QTest::newRow("bool") << "\"v\":%v" << QVariantMap{{"v", true}} << "{\"v\":true}";
    QTest::newRow("unicode") << "\"v\":\"%v\"" << QVariantMap{{"v", QStringLiteral("\u00e9")}}
                             << QStringLiteral("{\"v\":\"\u00e9\"}");
    QTest::newRow("case-sensitive") << "\"v\":%Level" << QVariantMap{{"level", 1}} << "{\"v\":%Level}";
    // The percent sign is followed by a quote and not by a name, so it is plain text, even though
    // a value named "v" exists.
    QTest::newRow("lone percent") << "\"v\":\"50%\"" << QVariantMap{{"v", 1}} << "{\"v\":\"50%\"}";
}

void tst_ZigBee2MQTTPluginPacket::payload()
{
    QFETCH(QString, body);
    QFETCH(QVariantMap, values);
    QFETCH(QString, payload);
    QCOMPARE(ZigBee2MQTTPluginPacket::payload(body, values), payload);
}

void tst_ZigBee2MQTTPluginPacket::topic_data()
{
    QTest::addColumn<QString>("friendlyName");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("topic");
    QTest::newRow("with path") << "lamp"
                               << "set"
                               << "zigbee2mqtt/lamp/set";
    QTest::newRow("without path") << "lamp"
                                  << ""
                                  << "zigbee2mqtt/lamp";
    // Without a friendly name the whole topic is empty, path or not, so the caller can tell that
    // there is nothing to publish to.
    QTest::newRow("no friendly name") << ""
                                      << "set"
                                      << "";
}

void tst_ZigBee2MQTTPluginPacket::topic()
{
    QFETCH(QString, friendlyName);
    QFETCH(QString, path);
    QFETCH(QString, topic);
    QCOMPARE(ZigBee2MQTTPluginPacket::topic(friendlyName, path), topic);
}

void tst_ZigBee2MQTTPluginPacket::withoutScriptPlugin()
{
    // A packet plug-in that finds no script plug-in publishes nothing and
    // gives no bytes.
    ZigBee2MQTTPluginPacket packet;
    // The lamp has a friendly name and the command gets a level, so the empty result cannot come
    // from either of them missing. The packet plug-in is a local one, not the registered m_packet.
    TQL::Object lamp = Z2MFixture::lamp(QStringLiteral("lamp"));
    TQL::Command command = lamp.commands.value(QStringLiteral("set"));
    command.argumentValues.insert(QStringLiteral("level"), 50);
    QVERIFY(packet.sendPacket(lamp, lamp, command).isEmpty());
}

void tst_ZigBee2MQTTPluginPacket::commandPublished()
{
    // A script's lamp.set(50) is published on the lamp's topic; the script
    // connection writes nothing to any device.
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
    // Subscribed before the script starts, since server_started() publishes straight away.
    auto observer = m_broker.subscriber(QStringLiteral("zigbee2mqtt/lamp/#"), &error);
    QVERIFY2(observer, qPrintable(error));
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("lamp"), Z2MFixture::lamp(QStringLiteral("lamp")));
    QVERIFY(m_run.start(data,
                        QStringLiteral("ZigBee2MQTT.start('%1', 'packet');\n"
                                       "function server_started() { lamp.set(50); lamp.set('a\"b'); }\n")
                            .arg(m_broker.address()),
                        &error));
    QVERIFY(observer->waitFor([&] { return MosquittoBroker::messages(*observer).size() >= 2; }, 10000));
    // The observer's lines are the topic, a bar and the payload in hex. The lamp's body has no
    // quotes around its value, so the string a"b arrives with its quote escaped but itself
    // unquoted.
    QCOMPARE(MosquittoBroker::messages(*observer),
             (QList<QByteArray>{"zigbee2mqtt/lamp/set|" + QByteArray(R"({"brightness":50})").toHex(),
                                "zigbee2mqtt/lamp/set|" + QByteArray(R"({"brightness":a\"b})").toHex()}));
    m_broker.stop();
}

void tst_ZigBee2MQTTPluginPacket::noFriendlyNameNoPublication()
{
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("lamp"), Z2MFixture::lamp(QString()));
    QString error;
    QVERIFY2(m_run.start(data, QString(), &error), qPrintable(error));
    // The capture begins after the start, so that only messages from the sendPacket() call below
    // are counted.
    MessageCapture log;
    // A reference into the running server's own data, not a copy of the lamp made above.
    TQL::Object &lamp = TQRuntime::instance()->serverData.root.children[QStringLiteral("lamp")];
    TQL::Command command = lamp.commands.value(QStringLiteral("set"));
    QVERIFY(m_packet->sendPacket(lamp, lamp, command).isEmpty());
    QCOMPARE(log.matching(QStringLiteral("[ZigBee2MQTTPluginPacket::sendPacket] Error: block")).size(), 1);
    // No message may mention a topic either: the command has to end at the one error.
    QVERIFY(log.matching(QStringLiteral("zigbee2mqtt/")).isEmpty());
}

void tst_ZigBee2MQTTPluginPacket::commandsAcrossBrokerRestart()
{
    // Lamp commands given while the bridge's broker is away wait; a start
    // that fails drops its device-list request; the start that connects
    // sends the waiting commands first, in order, then asks for the list.
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
    // The address is put into the text once and the same start is evaluated before, during and
    // after the outage, so the broker must come back at the same address.
    const QString start = QStringLiteral("ZigBee2MQTT.start('%1', 'z2m-restart');").arg(m_broker.address());
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("lamp"), Z2MFixture::lamp(QStringLiteral("lamp")));
    QVERIFY2(
        m_run.start(
            data,
            QStringLiteral("var calls = [];\n"
                           "ZigBee2MQTT.disconnected.connect(function(r) { calls.push('disconnected'); });\n")
                + start,
            &error),
        qPrintable(error));
    // The broker has the first start's device-list request.
    QVERIFY(waitUntil([this] { return m_script->unacknowledged() == 0; }, 10000));
    m_broker.stop();
    // The loss of the connection has to reach the script before the lamp commands are given, or
    // they might still go out on the old connection.
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 1; }, 20000));
    m_run.eval(QStringLiteral("lamp.set(10); lamp.set(20);"));
    m_run.eval(start);
    // One entry comes from the stopped broker and one from the start that failed. There is no wait
    // here, so the failing start must report before eval() returns.
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"(["disconnected","disconnected"])"));

    QVERIFY2(m_broker.start(&error), qPrintable(error));
    // The wide filter catches lamp commands and bridge requests in one stream, which is what lets
    // their order be compared.
    auto observer = m_broker.subscriber(QStringLiteral("zigbee2mqtt/#"), &error);
    QVERIFY2(observer, qPrintable(error));
    m_run.eval(start);
    // Nothing follows the bar because the request has an empty payload.
    const QByteArray request = "zigbee2mqtt/bridge/config/devices/get|";
    // Waiting for the request, the last message expected, means the lamp commands must already be
    // there. If it overtook them, the comparison below would fail.
    QVERIFY(observer->waitFor([&] { return MosquittoBroker::messages(*observer).contains(request); }, 10000));
    // The request appears once although two starts were made since the outage, which shows that
    // the failed start's request was dropped, while both commands were kept.
    QCOMPARE(
        MosquittoBroker::messages(*observer),
        (QList<QByteArray>{"zigbee2mqtt/lamp/set|" + QByteArray(R"({"brightness":10})").toHex(),
                           "zigbee2mqtt/lamp/set|" + QByteArray(R"({"brightness":20})").toHex(), request}));
    m_broker.stop();
}

QTEST_MAIN(tst_ZigBee2MQTTPluginPacket)
#include "tst_zigbee2mqttpluginpacket.moc"
