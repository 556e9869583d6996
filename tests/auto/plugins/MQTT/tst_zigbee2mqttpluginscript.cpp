// The Zigbee2MQTT script plug-in: event patterns against reports, reports
// into the properties and events of project objects (under the real script
// engine), the demonstration object, its project action, and its client
// against a real mosquitto.

#include <MQTT/zigbee2mqttpluginscript.h>
#include <common/messagecapture.h>
#include <common/mosquittobroker.h>
#include <common/scriptrun.h>
#include <common/testports.h>
#include <common/testwait.h>
#include <common/z2mfixture.h>
#include <script_engine/tqldebughandler.h>
#include <shared/tqpluginsloader.h>

#include <QJsonDocument>
#include <QtTest>

// Checks how Zigbee2MQTT reports turn into property values and events of script objects. Most
// tests load a project and a script through run(), hand topic and payload straight to procMsg()
// and read the script's calls array back as JSON. One plug-in instance, registered before the
// first engine starts, serves those tests, while tests of the matcher or the metadata do without
// an engine. cleanup() stops the engine between tests, so each test that needs objects calls run()
// again. Only the last two tests let the script open a client connection, one to a running broker
// and one to a closed port.
class tst_ZigBee2MQTTPluginScript : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void matchEvent_data();
    void matchEvent();
    void identityAndAction();

    void reportsIntoObjects();
    void reportsNeverWriteIdentity();
    void mapping();
    void bridgeDeviceList();
    void demonstrationObject();
    void startAgainstBroker();
    void failedStartSaysWhy();

private:
    // Returns false after printing the reason when the script does not start, so callers wrap it
    // in QVERIFY.
    bool run(const TQL::ServerData &data, const QString &script);
    static TQL::ServerData lampData();

    ZigBee2MQTTPluginScript *m_plugin = nullptr;  // a built-in: the loader's list owns it
    // Started only by startAgainstBroker(); the other tests feed procMsg() directly or connect to
    // a closed port.
    MosquittoBroker m_broker;
    // Holds the engine from run() until cleanup(); json() and eval() look into the script running
    // there.
    ScriptRun m_run;
};

void tst_ZigBee2MQTTPluginScript::initTestCase()
{
    // The script engine's log handler, installed by the first engine, would
    // otherwise take the place of a test's MessageCapture made before it.
    TQLDebugHandler::instance();
    // Made once for the whole run. The registration has to come before the first run(), because
    // scripts reach the plug-in's object by the name ZigBee2MQTT.
    m_plugin = new ZigBee2MQTTPluginScript;
    TQPluginsLoader::addBuiltinPlugin(m_plugin);
}

// QtTest calls this after each test function and each data row, also when a check returned early,
// so no engine is left over for the next test. It therefore also runs after tests that never
// started one.
void tst_ZigBee2MQTTPluginScript::cleanup()
{
    m_run.stop();
}

TQL::ServerData tst_ZigBee2MQTTPluginScript::lampData()
{
    TQL::ServerData data;
    // The key is the name scripts use, the argument is the friendly name that topics are matched
    // with. They are equal here; mapping() keeps them apart.
    data.root.addObject(QStringLiteral("lamp"), Z2MFixture::lamp(QStringLiteral("lamp")));
    return data;
}

// Puts a recorder in front of the script. log() copies its arguments into a real array, so
// log('level', 120) adds an entry that json() prints as ["level",120]. The recorder comes first
// because handlers may already fire while the rest of the script is being run, as in
// failedStartSaysWhy().
bool tst_ZigBee2MQTTPluginScript::run(const TQL::ServerData &data, const QString &script)
{
    QString error;
    const QString text =
        QStringLiteral("var calls = [];\n"
                       "function log() { calls.push(Array.prototype.slice.call(arguments)); }\n")
        + script;
    // The text is printed here because the caller's QVERIFY would show no more than a false
    // result.
    if (!m_run.start(data, text, &error)) {
        qWarning().noquote() << "script failed:" << error;
        return false;
    }
    return true;
}

// Each row holds a raw report, an event body, whether the event is raised and the arguments it
// then carries. A body is a comma-separated list of key:value parts; a value written as %name
// captures the member instead of comparing it.
void tst_ZigBee2MQTTPluginScript::matchEvent_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("raised");
    QTest::addColumn<QVariantMap>("captured");
    const QByteArray on = R"({"state":"ON","brightness":120})";
    QTest::newRow("state:ON") << on << "state:ON" << true << QVariantMap();
    QTest::newRow("quoted both sides") << on << "\"state\":\"ON\"" << true << QVariantMap();
    QTest::newRow("other value") << QByteArray(R"({"state":"OFF"})") << "state:ON" << false << QVariantMap();
    // The blank lies inside the part and stays in the wanted value, so " ON" is compared with "ON"
    // and differs.
    QTest::newRow("space after colon kept") << on << "state: ON" << false << QVariantMap();
    // One blank apart from the second row, and that is enough to lose the match even with both
    // sides quoted.
    QTest::newRow("space and quotes keep the quote") << on << "\"state\": \"ON\"" << false << QVariantMap();
    // Blanks at either end of the body are dropped, unlike the one after the colon.
    QTest::newRow("space before key trimmed") << on << "  state:ON  " << true << QVariantMap();
    // A capture accepts whatever the member holds and passes it on under the name after the
    // percent sign, a number staying a number.
    QTest::newRow("capture") << on << "brightness:%level" << true
                             << QVariantMap{{QStringLiteral("level"), 120.0}};
    // A capture is also a condition: without the member the event stays silent instead of being
    // raised with an empty argument.
    QTest::newRow("capture needs the member")
        << QByteArray(R"({"state":"ON"})") << "brightness:%level" << false << QVariantMap();
    // All usable parts have to match. The action fits here, but the absent battery holds the event
    // back.
    QTest::newRow("both members needed")
        << QByteArray(R"({"action":"single"})") << "action:single,battery:%b" << false << QVariantMap();
    QTest::newRow("both members there")
        << QByteArray(R"({"action":"single","battery":97})") << "action:single,battery:%b" << true
        << QVariantMap{{QStringLiteral("b"), 97.0}};
    // The parsed number keeps no trace of the ".0", so it equals the 23 in the body.
    QTest::newRow("23.0 reads 23") << QByteArray(R"({"t":23.0})") << "t:23" << true << QVariantMap();
    QTest::newRow("true reads true") << QByteArray(R"({"occupancy":true})") << "occupancy:true" << true
                                     << QVariantMap();
    // No parts means no conditions, so such an event is raised by each report that reaches its
    // object.
    QTest::newRow("empty body, any report") << on << "" << true << QVariantMap();
    // Even a payload that cannot be parsed counts as a report here. The next row puts one
    // condition on the same payload and is refused, since there is no member to meet it.
    QTest::newRow("empty body, no JSON") << QByteArray("not json") << "" << true << QVariantMap();
    QTest::newRow("pattern body, no JSON") << QByteArray("not json") << "state:ON" << false << QVariantMap();
    // A part that does not split into exactly one key and one value sets no condition, so state:ON
    // alone decides.
    QTest::newRow("part without colon skipped") << on << "nonsense,state:ON" << true << QVariantMap();
    // The only part is skipped, which leaves no condition at all: the body then acts like an empty
    // one and the event is raised.
    QTest::newRow("part with two colons skipped") << on << "a:b:c" << true << QVariantMap();
    // The report carries an escaped quote. The captured value is the parsed text of three
    // characters, a"b, neither cut at the quote nor still escaped.
    QTest::newRow("value holding a quote") << QByteArray(R"({"name":"a\"b"})") << "name:%n" << true
                                           << QVariantMap{{QStringLiteral("n"), QStringLiteral("a\"b")}};
    QTest::newRow("case-sensitive key") << on << "State:ON" << false << QVariantMap();
}

// The matcher is static and works on a parsed object, so the rows need neither an engine nor a
// plug-in instance.
void tst_ZigBee2MQTTPluginScript::matchEvent()
{
    QFETCH(QByteArray, report);
    QFETCH(QString, body);
    QFETCH(bool, raised);
    QFETCH(QVariantMap, captured);
    QVariantMap values;
    // Text that is no JSON object ends up as an empty object and not as an error, which is how the
    // "not json" rows reach the matcher.
    const QJsonObject json = QJsonDocument::fromJson(report).object();
    QCOMPARE(ZigBee2MQTTPluginScript::matchEvent(json, body, &values), raised);
    // Captures are compared only for a raised event; what the map holds after a refused match is
    // left open.
    if (raised)
        QCOMPARE(values, captured);
}

void tst_ZigBee2MQTTPluginScript::identityAndAction()
{
    // A local instance is enough, as nothing here needs the engine or the registration.
    ZigBee2MQTTPluginScript plugin;
    QCOMPARE(plugin.name(), QStringLiteral("ZigBee2MQTT"));
    QCOMPARE(plugin.description(), QStringLiteral("ZigBee2MQTT script plugin"));
    QCOMPARE(plugin.version(), QStringLiteral("1.0"));
    QCOMPARE(plugin.type(), TQPluginBase::Script);
    // What the plug-in properties page shows: one button, which may run and
    // changes nothing.
    const QList<TQPluginBase::PluginAction> actions = plugin.addProjectActions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first().name, QStringLiteral("edit"));
    QCOMPARE(actions.first().text, QStringLiteral("Edit"));
    QCOMPARE(actions.first().flags, 0);
    QCOMPARE(actions.first().icon, int(TQPluginBase::ConfigureIcon));
    QCOMPARE(actions.first().tooltip, QStringLiteral("Edit configuration"));
    QVERIFY(plugin.checkProjectAction(actions.first()));
    // There is no result to compare: the call only has to return.
    plugin.runProjectAction(actions.first());
    // Scripts see start and disconnected, and nothing of the bridge's
    // topics or the packet plug-in's publications.
    const QMetaObject *meta = plugin.metaObject();
    QStringList visible;
    // Counting from methodOffset() leaves out what is inherited from the base classes. Signals are
    // public methods to the meta-object, which is why disconnected is in the list.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
        if (meta->method(i).access() == QMetaMethod::Public)
            visible.append(QString::fromLatin1(meta->method(i).methodSignature()));
    // moc enters a method with default arguments once for each usable number of arguments, so
    // start() shows up with four, three and two strings, and a script has to give at least two.
    QCOMPARE(visible, (QStringList{"disconnected(QString)", "start(QString,QString,QString,QString)",
                                   "start(QString,QString,QString)", "start(QString,QString)"}));
}

// The calls array is emptied before each step, so a comparison sees only its own report. The
// lamp's properties are not reset and carry over from one report to the next.
void tst_ZigBee2MQTTPluginScript::reportsIntoObjects()
{
    // The report handler reads the lamp's properties itself instead of taking arguments, so its
    // entry shows what they hold at the moment the event is raised.
    QVERIFY(run(lampData(), QStringLiteral("lamp.on.connect(function() { log('on'); });\n"
                                           "lamp.off.connect(function() { log('off'); });\n"
                                           "lamp.level.connect(function(l) { log('level', l); });\n"
                                           "lamp.report.connect(function() { log('report', lamp.state, "
                                           "lamp.brightness); });\n")));
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/lamp"),
                      QStringLiteral(R"({"state":"ON","brightness":120,"x":1})"));
    // Events in name order: level, on, report; properties set first.
    QCOMPARE(m_run.json(QStringLiteral("calls")),
             QStringLiteral(R"([["level",120],["on"],["report","ON",120]])"));
    m_run.eval(QStringLiteral("calls = []"));
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/lamp"), QStringLiteral(R"({"state":"OFF"})"));
    // The report has no brightness: level stays silent and the property keeps the 120 of the
    // report before.
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["off"],["report","OFF",120]])"));
    // No JSON: only the event with the empty body; nothing changes.
    m_run.eval(QStringLiteral("calls = []"));
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/lamp"), QStringLiteral("{broken"));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["report","OFF",120]])"));
    // Not a device of the project, a topic of the bridge, another prefix.
    m_run.eval(QStringLiteral("calls = []"));
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/pump"), QStringLiteral(R"({"state":"ON"})"));
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/bridge/log"), QStringLiteral(R"({"state":"ON"})"));
    // Only the capital Z differs, so the prefix is compared case-sensitively, as MQTT topics are.
    m_plugin->procMsg(QStringLiteral("Zigbee2mqtt/lamp"), QStringLiteral(R"({"state":"ON"})"));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral("[]"));
    // Covers script errors from the whole test, which the calls array would not name.
    QCOMPARE(m_run.errorCount(), 0);
}

// Members of a report are written to properties of the same name, except those that say which
// object it is. The friendly name is the key by which reports find their object, so a report able
// to change it could cut the object off from its own topic.
void tst_ZigBee2MQTTPluginScript::reportsNeverWriteIdentity()
{
    QVERIFY(run(lampData(), QString()));
    // value() gives a null pointer for a name that is not mapped, hence the check before it is
    // used.
    TQL::Object *lamp = m_plugin->mappedDevices().value(QStringLiteral("lamp"));
    QVERIFY(lamp);
    // The lamp already has id 7, friendly_name "lamp" and _marker 1, so a write would show as a
    // changed value. The state member is the counter-check: the report is not thrown away as a
    // whole.
    m_plugin->procMsg(
        QStringLiteral("zigbee2mqtt/lamp"),
        QStringLiteral(R"({"id":99,"friendly_name":"other","name":"x","_marker":5,"state":"ON"})"));
    QCOMPARE(lamp->property(QStringLiteral("id")).toInt(), 7);
    QCOMPARE(lamp->property(QStringLiteral("friendly_name")).toString(), QStringLiteral("lamp"));
    // Asks for the entry itself and not for its value, because the report must not create the
    // property either.
    QVERIFY(!lamp->properties.contains(QStringLiteral("name")));
    QCOMPARE(lamp->property(QStringLiteral("_marker")).toInt(), 1);
    QCOMPARE(lamp->property(QStringLiteral("state")).toString(), QStringLiteral("ON"));
    QVERIFY(!lamp->properties.contains(QStringLiteral("x")));
}

// mappedDevices() is keyed by friendly name and points at the objects; the ids 1 to 4 tell which
// object stands behind a key.
void tst_ZigBee2MQTTPluginScript::mapping()
{
    // Two objects named lamp: the later in name order takes the reports.
    // Objects without a friendly name (or an empty one) are not devices, so
    // a report on "zigbee2mqtt/" changes none of them.
    TQL::ServerData data;
    data.root.addObject(QStringLiteral("a_lamp"), Z2MFixture::lamp(QStringLiteral("lamp"), 1));
    data.root.addObject(QStringLiteral("b_lamp"), Z2MFixture::lamp(QStringLiteral("lamp"), 2));
    // A null string here and an empty one in the next line cover both ways of having no name.
    data.root.addObject(QStringLiteral("modbus"), Z2MFixture::lamp(QString(), 3));
    data.root.addObject(QStringLiteral("unnamed"), Z2MFixture::lamp(QStringLiteral(""), 4));
    QVERIFY(run(data, QString()));
    const QMap<QString, TQL::Object *> devices = m_plugin->mappedDevices();
    QCOMPARE(devices.keys(), QStringList{QStringLiteral("lamp")});
    QCOMPARE(devices.value(QStringLiteral("lamp"))->property(QStringLiteral("id")).toInt(), 2);
    // The part after the slash is empty and so equals the friendly name of "unnamed", the one case
    // where a plain comparison of names would find a device.
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/"), QStringLiteral(R"({"state":"ON","brightness":1})"));
    // The objects are looked up in the runtime, where the running server keeps them; the local
    // data went to run() as const and would not show a write.
    TQL::Object &root = TQRuntime::instance()->serverData.root;
    for (const QString &name : {QStringLiteral("modbus"), QStringLiteral("unnamed")})
        QCOMPARE(root.children[name].property(QStringLiteral("state")).toString(), QString());
}

void tst_ZigBee2MQTTPluginScript::bridgeDeviceList()
{
    QVERIFY(run(lampData(), QString()));
    // Made after run(), so messages from starting the engine are not in it and the device list
    // stands at the very beginning.
    MessageCapture log;
    // The three entries go through the choice of the printed name: friendly_name first, then
    // description, then "unknown device". Power source and last_seen get a line only where the
    // entry has them.
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/bridge/config/devices"),
                      QStringLiteral(R"([{"friendly_name":"lamp","ieeeAddr":"0x01","power_source":"Mains",)"
                                     R"("last_seen":1700000000},{"description":"Door","ieeeAddr":"0x02"},)"
                                     R"({"ieeeAddr":"0x03"}])"));
    QCOMPARE(log.lines().mid(0, 6),
             (QStringList{"[ZigBee2MQTT] devices 3 :", "\tlamp - 0x01", "\t\tMains", "\t\t1700000000",
                          "\tDoor - 0x02", "\tunknown device - 0x03"}));
    // The list is only written down: the project's objects stay the devices.
    QCOMPARE(m_plugin->mappedDevices().keys(), QStringList{QStringLiteral("lamp")});
    // A list that cannot be parsed is logged as one with no devices and is not passed over in
    // silence.
    m_plugin->procMsg(QStringLiteral("zigbee2mqtt/bridge/config/devices"), QStringLiteral("{broken"));
    QVERIFY(log.contains(QStringLiteral("[ZigBee2MQTT] devices 0 :")));
}

// Looks at the object twice: first as createObject() describes it, then live in the engine, where
// calling the command raises the event with the same argument.
void tst_ZigBee2MQTTPluginScript::demonstrationObject()
{
    const TQL::Object object = m_plugin->createObject();
    QCOMPARE(object.children.keys(), QStringList{QStringLiteral("child")});
    const TQL::Object child = object.children.value(QStringLiteral("child"));
    QCOMPARE(int(child.commands.value(QStringLiteral("cmd")).flags), int(TQL::Input));
    QCOMPARE(child.commands.value(QStringLiteral("cmd")).argumentNames, QStringList{QStringLiteral("arg0")});
    QCOMPARE(int(child.commands.value(QStringLiteral("event")).flags), int(TQL::Output));
    QCOMPARE(child.commands.value(QStringLiteral("event")).argumentNames, QStringList{QStringLiteral("a0")});

    // The handler is connected while the script loads and the command is sent from
    // server_started(), so the connection exists before the event is raised. The result is read
    // without waiting, so server_started() has to have run by the time run() returns.
    QVERIFY(
        run(lampData(), QStringLiteral("ZigBee2MQTT.child.event.connect(function(a) { log('event', a); });\n"
                                       "function server_started() { ZigBee2MQTT.child.cmd(5); }\n")));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["event",5]])"));
}

void tst_ZigBee2MQTTPluginScript::startAgainstBroker()
{
    // At start: the three subscriptions and the empty device-list request;
    // a report published by another client reaches the lamp.
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
    // Has to listen before the script starts the plug-in's client, or it could miss the request
    // sent at start.
    auto observer = m_broker.subscriber(QStringLiteral("zigbee2mqtt/#"), &error);
    QVERIFY2(observer, qPrintable(error));
    QVERIFY(run(lampData(), QStringLiteral("lamp.level.connect(function(l) { log('level', l); });\n"
                                           "ZigBee2MQTT.start('%1', 'z2m');\n")
                                .arg(m_broker.address())));
    // The bar separates topic and payload. The lamp report is published only after this request
    // was seen, because a message sent before the plug-in has subscribed could be missed.
    QVERIFY(observer->waitFor(
        [&] {
            return MosquittoBroker::messages(*observer).contains("zigbee2mqtt/bridge/config/devices/get|");
        },
        10000));
    QVERIFY2(m_broker.publish(QStringLiteral("zigbee2mqtt/lamp"), R"({"brightness":33})", &error),
             qPrintable(error));
    // The report now comes over the network, so the array is polled with a time limit instead of
    // being read at once as after procMsg().
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 1; }, 10000));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["level",33]])"));
    // Two levels below the prefix is not subscribed.
    QVERIFY2(m_broker.publish(QStringLiteral("zigbee2mqtt/lamp/availability"), R"({"brightness":1})", &error),
             qPrintable(error));
    // That a message does not arrive cannot be waited for directly, so a valid report follows it.
    // Once the 34 is in, a wrongly delivered 1 would show up in calls as an extra entry.
    QVERIFY2(m_broker.publish(QStringLiteral("zigbee2mqtt/lamp"), R"({"brightness":34})", &error),
             qPrintable(error));
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 2; }, 10000));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["level",33],["level",34]])"));
    m_broker.stop();
}

void tst_ZigBee2MQTTPluginScript::failedStartSaysWhy()
{
    // Nothing listens: disconnected says why, and so do the three
    // subscriptions that follow; the device list is not asked for and
    // nothing waits to be sent.
    const quint16 closed = TestPorts::freeTcpPort();
    // Must exist before run(), because the failing start() is called while the script loads.
    MessageCapture log;
    // The handler is connected before start() is called, since the failure is signalled during
    // that call and would otherwise go unheard.
    QVERIFY(run(lampData(), QStringLiteral("ZigBee2MQTT.disconnected.connect(function(r) { log(r); });\n"
                                           "ZigBee2MQTT.start('127.0.0.1:%1', 'z2m');\n")
                                .arg(closed)));
    QCOMPARE(
        m_run.json(QStringLiteral("calls")),
        QStringLiteral("[[\"Failed to connect to tcp://127.0.0.1:%1: Connection refused\"]]").arg(closed));
    const QStringList lines =
        log.matching(QStringLiteral("[ZigBee2MQTTPluginScript::subscribe] Failed to subscribe to "));
    QCOMPARE(lines.size(), 3);
    for (const QString &line : lines)
        QVERIFY2(line.endsWith(QStringLiteral(": The client is not currently connected. (code 4)")),
                 qPrintable(line));
    // Both at zero means that the device-list request was neither left waiting nor counted as
    // thrown away: it was not handed over at all.
    QCOMPARE(m_plugin->unacknowledged(), 0);
    QCOMPARE(m_plugin->droppedPublications(), qint64(0));
}

QTEST_MAIN(tst_ZigBee2MQTTPluginScript)
#include "tst_zigbee2mqttpluginscript.moc"
