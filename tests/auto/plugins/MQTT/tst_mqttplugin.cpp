// The MQTT script plug-in in this process: topic-filter matching, and the
// plug-in under the real script engine against a real mosquitto, with
// mosquitto_pub and mosquitto_sub as the other clients: bound functions,
// retained messages, filters no broker takes, the words of every failure,
// and the outbox's bound.

#include <MQTT/mqttplugin.h>
#include <MQTT/mqtttopic.h>
#include <common/messagecapture.h>
#include <common/mosquittobroker.h>
#include <common/scriptrun.h>
#include <common/testports.h>
#include <common/testwait.h>
#include <script_engine/tqldebughandler.h>
#include <shared/tqpluginsloader.h>

#include <QDeadlineTimer>
#include <QJSEngine>
#include <QQmlEngine>
#include <QTcpServer>
#include <QtTest>

#include <algorithm>

// What a script of the test may do to the broker in the middle of a
// handler: stop it, between two publications, once the broker has
// acknowledged all but a few of those made so far.
class BrokerHook : public QObject
{
    Q_OBJECT

public:
    BrokerHook(MosquittoBroker *broker, MQTTPlugin *plugin)
        : m_broker(broker)
        , m_plugin(plugin)
    {}
    // Whether the broker had acknowledged enough before it was stopped.
    bool wasReady() const { return m_ready; }

public slots:
    // Waits without turning the event loop (the acknowledgements come on
    // the client's network thread; the broker's log is taken in meanwhile),
    // and until the broker has ended: the handler goes on only afterwards.
    void stopBroker(int unacknowledged)
    {
        const QDeadlineTimer deadline(10000);
        while (!(m_ready = m_plugin->unacknowledged() <= unacknowledged) && !deadline.hasExpired())
            m_broker->readLog(1);
        m_broker->stop();
    }

private:
    MosquittoBroker *m_broker;
    MQTTPlugin *m_plugin;
    bool m_ready = false;
};

class tst_MQTTPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void topicSame_data();
    void topicSame();

    void boundFunctionsThenReceived();
    void bindingsWithoutClient();
    void failedStart();
    void payloadsAreUtf8_data();
    void payloadsAreUtf8();
    void credentials_data();
    void credentials();
    void brokerGoesAway();
    void publicationsInOrder_data();
    void publicationsInOrder();
    void retainedReachTheirFunction_data();
    void retainedReachTheirFunction();
    void malformedFiltersRefused_data();
    void malformedFiltersRefused();
    void failuresSayWhy_data();
    void failuresSayWhy();
    void outboxBound_data();
    void outboxBound();

private:
    bool startScript(const QString &script);
    MQTTPlugin *plugin() const { return m_plugin; }

    MQTTPlugin *m_plugin = nullptr;  // a built-in: the loader's list owns it
    MosquittoBroker m_broker;
    ScriptRun m_run;
};

void tst_MQTTPlugin::initTestCase()
{
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    // The script engine's log handler, installed by the first engine, would
    // otherwise take the place of a test's MessageCapture made before it.
    TQLDebugHandler::instance();
    m_plugin = new MQTTPlugin;
    TQPluginsLoader::addBuiltinPlugin(m_plugin);
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
}

void tst_MQTTPlugin::cleanup()
{
    // The plug-in outlives the runs; its bindings outlive its clients.
    m_run.stop();
    m_plugin->unsubscribeAll();
    if (!m_broker.isRunning()) {
        QString error;
        QVERIFY2(m_broker.start(&error), qPrintable(error));
    }
}

namespace {

// The text as a script literal: everything beyond printable ASCII, and each
// half of a surrogate pair, as a \u escape, so that any text reaches the
// plug-in as it is.
QString jsString(const QString &text)
{
    QString literal = QStringLiteral("'");
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f && c != QLatin1Char('\'') && c != QLatin1Char('\\'))
            literal += c;
        else
            literal += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    }
    return literal + QLatin1Char('\'');
}

}  // namespace

bool tst_MQTTPlugin::startScript(const QString &script)
{
    QString error;
    const QString text =
        QStringLiteral("var calls = [];\n"
                       "function log() { calls.push(Array.prototype.slice.call(arguments)); }\n")
        + QString(script).replace(QLatin1String("%BROKER%"), m_broker.address());
    if (!m_run.start(TQL::ServerData(), text, &error)) {
        qWarning().noquote() << "script failed:" << error;
        return false;
    }
    return true;
}

void tst_MQTTPlugin::topicSame_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("topic");
    QTest::addColumn<bool>("match");
    QTest::newRow("+ one level") << "sensors/+/temp"
                                 << "sensors/a/temp" << true;
    QTest::newRow("+ empty level") << "sensors/+/temp"
                                   << "sensors//temp" << true;
    QTest::newRow("+ not two levels") << "sensors/+/temp"
                                      << "sensors/a/b/temp" << false;
    QTest::newRow("+ topic too short") << "sensors/+/temp"
                                       << "sensors/a" << false;
    QTest::newRow("# parent itself") << "sensors/#"
                                     << "sensors" << true;
    QTest::newRow("# one below") << "sensors/#"
                                 << "sensors/a" << true;
    QTest::newRow("# two below") << "sensors/#"
                                 << "sensors/a/b" << true;
    QTest::newRow("# everything") << "#"
                                  << "a/b/c" << true;
    QTest::newRow("# empty topic") << "#"
                                   << "" << true;
    QTest::newRow("case-sensitive") << "Sensors/a"
                                    << "sensors/a" << false;
    QTest::newRow("stops at first #") << "a/#/b"
                                      << "a/x" << true;
    QTest::newRow("exact") << "a/b"
                           << "a/b" << true;
    QTest::newRow("topic longer") << "a/b"
                                  << "a/b/c" << false;
    QTest::newRow("trailing slash is a level") << "a/b"
                                               << "a/b/" << false;
    QTest::newRow("+ matches trailing empty level") << "a/b/+"
                                                    << "a/b/" << true;
    QTest::newRow("+ inside a level is plain") << "a/b+"
                                               << "a/bc" << false;
    QTest::newRow("# inside a level is plain") << "a/b#"
                                               << "a/b#" << true;
    QTest::newRow("leading slash") << "/a"
                                   << "/a" << true;
    QTest::newRow("leading slash differs") << "/a"
                                           << "a" << false;
}

void tst_MQTTPlugin::topicSame()
{
    QFETCH(QString, filter);
    QFETCH(QString, topic);
    QFETCH(bool, match);
    QCOMPARE(MQTTPlugin::topicSame(filter, topic), match);
}

void tst_MQTTPlugin::boundFunctionsThenReceived()
{
    // a/+ bound to f, a/# to g, x/# to nothing: one message on a/b calls
    // the bound functions in ascending filter order ("#" sorts before "+":
    // g, then f), then reaches the receivers of received; a message
    // matching only the unbound filter still raises received.
    QVERIFY(startScript(QStringLiteral("function f(t, m) { log('f', t, m); }\n"
                                       "function g(t, m) { log('g', t, m); }\n"
                                       "MQTT.received.connect(function(t, m) { log('received', t, m); });\n"
                                       "MQTT.disconnected.connect(function(r) { log('disconnected', r); });\n"
                                       "MQTT.start('%BROKER%', 'order', '', '');\n"
                                       "MQTT.subscribe('a/+', 'f');\n"
                                       "MQTT.subscribe('a/#', 'g');\n"
                                       "MQTT.subscribe('x/#');\n")));
    QCOMPARE(plugin()->bindings().size(), 3);
    QString error;
    QVERIFY2(m_broker.publish(QStringLiteral("a/b"), "1", &error), qPrintable(error));
    QVERIFY2(m_broker.publish(QStringLiteral("x/y"), "2", &error), qPrintable(error));
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 4; }, 10000));
    QCOMPARE(
        m_run.json(QStringLiteral("calls")),
        QStringLiteral(R"([["g","a/b","1"],["f","a/b","1"],["received","a/b","1"],["received","x/y","2"]])"));

    // A binding replaced, one removed: a/b now calls h only.
    m_run.eval(QStringLiteral("calls = []; function h(t, m) { log('h', t, m); }\n"
                              "MQTT.subscribe('a/+', 'h'); MQTT.unsubscribe('a/#');"));
    QCOMPARE(plugin()->bindings().value(QStringLiteral("a/+")), QStringLiteral("h"));
    QVERIFY(!plugin()->bindings().contains(QStringLiteral("a/#")));
    QVERIFY2(m_broker.publish(QStringLiteral("a/b"), "3", &error), qPrintable(error));
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 2; }, 10000));
    QCOMPARE(m_run.json(QStringLiteral("calls")),
             QStringLiteral(R"([["h","a/b","3"],["received","a/b","3"]])"));

    m_run.eval(QStringLiteral("MQTT.unsubscribeAll()"));
    QVERIFY(plugin()->bindings().isEmpty());
    QCOMPARE(m_run.errorCount(), 0);
}

void tst_MQTTPlugin::bindingsWithoutClient()
{
    // Before any start nothing is stored; unsubscribe without a client keeps
    // a binding, unsubscribeAll empties the table without broker calls.
    QVERIFY(startScript(QStringLiteral("MQTT.subscribe('a', 'f');")));
    QVERIFY(plugin()->bindings().isEmpty());
    m_run.eval(QStringLiteral("MQTT.start('%1', 'keep', '', ''); MQTT.subscribe('a', 'f');")
                   .arg(m_broker.address()));
    QCOMPARE(plugin()->bindings().size(), 1);
    plugin()->destroy();
    m_run.eval(QStringLiteral("MQTT.unsubscribe('a'); MQTT.publish('a', 'x');"));
    QCOMPARE(plugin()->bindings().size(), 1);
    m_run.eval(QStringLiteral("MQTT.unsubscribeAll()"));
    QVERIFY(plugin()->bindings().isEmpty());
}

void tst_MQTTPlugin::failedStart()
{
    // A port where nothing listens: the debug line, then disconnected with
    // the URI; later subscriptions fail and store nothing. An address that
    // names no port goes to 1883.
    const quint16 closed = TestPorts::freeTcpPort();
    MessageCapture messages;
    QVERIFY(startScript(QStringLiteral("MQTT.disconnected.connect(function(r) { log('disconnected', r); });\n"
                                       "MQTT.start('127.0.0.1:%1', 'refused', '', '');\n"
                                       "MQTT.subscribe('a', 'f');\n"
                                       "MQTT.start('127.0.0.1', 'default', '', '');\n")
                            .arg(closed)));
    QCOMPARE(m_run.json(QStringLiteral("calls")),
             QStringLiteral(
                 "[[\"disconnected\",\"Failed to connect to tcp://127.0.0.1:%1: Connection refused\"],"
                 "[\"disconnected\",\"Failed to connect to tcp://127.0.0.1:1883: Connection refused\"]]")
                 .arg(closed));
    QVERIFY(plugin()->bindings().isEmpty());
    QVERIFY(!messages.matching(QStringLiteral("[MQTTPlugin::start] Failed to connect")).isEmpty());
    QVERIFY(!messages.matching(QStringLiteral("[MQTTPlugin::subscribe] Failed to subscribe")).isEmpty());
}

void tst_MQTTPlugin::payloadsAreUtf8_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("hex");
    QTest::newRow("é is two bytes") << QStringLiteral("\u00e9") << QByteArray("c3a9");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("21") << QByteArray("3231");
}

void tst_MQTTPlugin::payloadsAreUtf8()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, hex);
    QString error;
    auto sub = m_broker.subscriber(QStringLiteral("t"), &error);
    QVERIFY2(sub, qPrintable(error));
    QVERIFY(startScript(QStringLiteral("MQTT.start('%BROKER%', 'utf8', '', '');\n"
                                       "MQTT.subscribe('t', 'f');\n"
                                       "function f(t, m) { log(t, m); }\n")));
    plugin()->publish(QStringLiteral("t"), text);
    QVERIFY(sub->waitFor([&] { return !MosquittoBroker::messages(*sub).isEmpty(); }, 10000));
    QCOMPARE(MosquittoBroker::messages(*sub).first(), QByteArray("t|") + hex);
    // And back in: the same text reaches the script.
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 1; }, 10000));
    QCOMPARE(m_run.eval(QStringLiteral("calls[0][1]")).toString(), text);
}

void tst_MQTTPlugin::credentials_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("brokerSees");
    QTest::addColumn<bool>("warned");
    QTest::newRow("none") << QString() << QString() << QByteArray("p2, c1, k9)") << false;
    QTest::newRow("user only") << QStringLiteral("alice") << QString() << QByteArray("p2, c1, k9, u'alice')")
                               << true;
    QTest::newRow("user and password")
        << QStringLiteral("bob") << QStringLiteral("s3cret-pw") << QByteArray("p2, c1, k9, u'bob')") << true;
}

void tst_MQTTPlugin::credentials()
{
    // What the broker's connection notice shows: protocol 3.1.1, clean
    // session, keep-alive 9 s and the user name; a warning line when
    // credentials go over plain TCP, never the password.
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QByteArray, brokerSees);
    QFETCH(bool, warned);
    const QString client =
        QStringLiteral("cred-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    MessageCapture messages;
    QVERIFY(startScript(QString()));
    plugin()->start(m_broker.address(), client, username, password);
    const QByteArray notice = "as " + client.toLatin1() + " (" + brokerSees;
    QVERIFY2(m_broker.waitForOutput(notice, 10000), m_broker.output().right(2000).constData());
    QCOMPARE(messages.matching(QStringLiteral("go over plain TCP, unencrypted")).size(), warned ? 1 : 0);
    QVERIFY(password.isEmpty() || messages.matching(password).isEmpty());
}

void tst_MQTTPlugin::brokerGoesAway()
{
    QVERIFY(startScript(QStringLiteral("MQTT.disconnected.connect(function(r) { log('disconnected'); });\n"
                                       "MQTT.start('%BROKER%', 'away', '', '');\n")));
    m_broker.stop();
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 1; }, 20000));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["disconnected"]])"));
}

void tst_MQTTPlugin::publicationsInOrder_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("steady broker") << false;
    QTest::newRow("broker restart in the middle") << true;
}

void tst_MQTTPlugin::publicationsInOrder()
{
    // One handler publishes 1,000 messages; a subscriber with a session of
    // its own (as a bridge has) sees all of them in the order made. With
    // the restart the broker is stopped between the 500th and the 501st
    // publication, once it has acknowledged all but 50 of the first 500,
    // and started again once the handler is done; the script then starts
    // its client again, which sends first what the broker did not
    // acknowledge. QoS 1 may double what was in flight at the stop: at most
    // the plug-in's window of unacknowledged publications reaches the
    // broker twice, and the broker may send its subscriber again what that
    // one had not acknowledged. Each message still comes in order after
    // those before it.
    QFETCH(bool, restart);
    const int count = 1000;
    MosquittoBroker broker;
    broker.setPersistent(true);
    broker.setPacketLog(true);
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    auto sub = broker.subscriber(QStringLiteral("order/out"), &error,
                                 {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("order-sub")});
    QVERIFY2(sub, qPrintable(error));
    BrokerHook hook(&broker, plugin());
    QVERIFY(startScript(QStringLiteral("function burst(t, m) {\n"
                                       "    for (var i = 0; i < %1; ++i) {\n"
                                       "        if (i == %1 / 2 && m == 'restart') rig.stopBroker(50);\n"
                                       "        MQTT.publish('order/out', '' + i);\n"
                                       "    }\n"
                                       "    log('done');\n"
                                       "}\n"
                                       "function connect() {\n"
                                       "    MQTT.start('%2', 'order-pub', '', '');\n"
                                       "    MQTT.subscribe('order/go', 'burst');\n"
                                       "}\n"
                                       "MQTT.disconnected.connect(function(r) { log('disconnected'); });\n"
                                       "connect();\n")
                            .arg(count)
                            .arg(broker.address())));
    QJSEngine *js = m_run.engine()->jsEngine();
    QQmlEngine::setObjectOwnership(&hook, QQmlEngine::CppOwnership);
    js->globalObject().setProperty(QStringLiteral("rig"), js->newQObject(&hook));

    QByteArray brokerLog;
    QVERIFY2(broker.publish(QStringLiteral("order/go"), restart ? "restart" : "steady", &error),
             qPrintable(error));
    if (restart) {
        QVERIFY(waitUntil([this] { return m_run.json(QStringLiteral("calls")).contains("disconnected"); },
                          20000));
        QVERIFY(m_run.json(QStringLiteral("calls")).contains("done"));
        QVERIFY(hook.wasReady());
        QVERIFY(!broker.isRunning());
        QVERIFY(plugin()->unacknowledged() > 0);
        brokerLog = broker.output();
        QVERIFY2(broker.start(&error), qPrintable(error));
        m_run.eval(QStringLiteral("connect()"));
    }
    QList<int> values;
    auto complete = [&] {
        values.clear();
        for (const QByteArray &line : MosquittoBroker::messages(*sub))
            values.append(QByteArray::fromHex(line.mid(line.indexOf('|') + 1)).toInt());
        QList<int> distinct = values;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        return distinct.size() == count;
    };
    QVERIFY2(sub->waitFor(complete, 30000), qPrintable(QStringLiteral("%1 arrived").arg(values.size())));
    QVERIFY(waitUntil([this] { return plugin()->unacknowledged() == 0; }, 10000));
    QCOMPARE(m_run.errorCount(), 0);

    if (!restart) {
        QCOMPARE(values.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(values.at(i), i);
        return;
    }
    // What the broker received from the plug-in: each publication once,
    // and again what it had not acknowledged when it stopped, at most the
    // window in flight.
    brokerLog += broker.output();
    const int received = brokerLog.count("Received PUBLISH from order-pub");
    QVERIFY2(received >= count && received - count <= MQTTConnection::InFlight,
             qPrintable(QStringLiteral("the broker received %1 publications").arg(received)));
    // At the subscriber, runs of consecutive numbers: each begins at or
    // before the highest number so far plus one (nothing skipped), the last
    // ends with the last publication. Besides the plug-in's second copies the
    // broker sends its subscriber again what it had not seen acknowledged
    // when it stopped: at most three runs.
    QVector<QPair<int, int>> runs;
    for (int v : values) {
        if (!runs.isEmpty() && v == runs.last().second + 1)
            runs.last().second = v;
        else
            runs.append({v, v});
    }
    QString shape;
    for (const auto &run : runs)
        shape += QStringLiteral(" %1..%2").arg(run.first).arg(run.second);
    qInfo().noquote() << "the broker received" << received << "publications; the subscriber got" << shape;
    QCOMPARE(runs.first().first, 0);
    QVERIFY2(runs.size() <= 3, qPrintable(shape));
    int highest = -1;
    for (const auto &run : runs) {
        QVERIFY2(run.first <= highest + 1, qPrintable(shape));
        highest = std::max(highest, run.second);
    }
    QCOMPARE(values.last(), count - 1);
}

void tst_MQTTPlugin::retainedReachTheirFunction_data()
{
    // A filter, the topics that hold a retained message at the broker, and
    // those of them the filter matches.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("retained");
    QTest::addColumn<QStringList>("matching");
    QTest::addColumn<bool>("unsubscribeBetween");
    QTest::newRow("exact") << "rt/exact/a" << QStringList{"rt/exact/a", "rt/exact/b"}
                           << QStringList{"rt/exact/a"} << true;
    QTest::newRow("+") << "rt/plus/+"
                       << QStringList{"rt/plus/1", "rt/plus/2", "rt/plus/3", "rt/plus/4", "rt/plus/1/deep"}
                       << QStringList{"rt/plus/1", "rt/plus/2", "rt/plus/3", "rt/plus/4"} << true;
    QTest::newRow("#") << "rt/all/#"
                       << QStringList{"rt/all", "rt/all/1", "rt/all/2/x", "rt/all/3", "rt/other"}
                       << QStringList{"rt/all", "rt/all/1", "rt/all/2/x", "rt/all/3"} << true;
    // The same filter again without an unsubscribe: the broker sends the
    // retained messages again for each.
    QTest::newRow("# again, kept subscribed")
        << "rt/again/#" << QStringList{"rt/again/1", "rt/again/2", "rt/again/3", "rt/again/4"}
        << QStringList{"rt/again/1", "rt/again/2", "rt/again/3", "rt/again/4"} << false;
}

void tst_MQTTPlugin::retainedReachTheirFunction()
{
    // A script subscribes to learn the devices' last states: the broker
    // sends the retained messages right behind its answer to the
    // SUBSCRIBE. Subscribed 20 times in a row, each of them reaches the
    // bound function every time, as often as received sees it.
    QFETCH(QString, filter);
    QFETCH(QStringList, retained);
    QFETCH(QStringList, matching);
    QFETCH(bool, unsubscribeBetween);
    const int rounds = 20;
    QString error;
    for (const QString &topic : qAsConst(retained))
        QVERIFY2(m_broker.publish(topic, topic.toUtf8(), &error, {QStringLiteral("-r")}), qPrintable(error));
    QVERIFY(startScript(QStringLiteral("var hits = {}; var received = 0;\n"
                                       "function hit(t, m) { if (t == m) hits[t] = (hits[t] || 0) + 1; }\n"
                                       "function barrier(t, m) { log('barrier'); }\n"
                                       "MQTT.received.connect(function(t, m) { ++received; });\n"
                                       "MQTT.disconnected.connect(function(r) { log('disconnected', r); });\n"
                                       "MQTT.start('%BROKER%', 'retained', '', '');\n"
                                       "MQTT.subscribe('rt/barrier', 'barrier');\n")));
    m_run.eval(QStringLiteral("for (var i = 0; i < %1; ++i) { MQTT.subscribe(%2, 'hit'); %3 }")
                   .arg(rounds)
                   .arg(jsString(filter), unsubscribeBetween
                                              ? QStringLiteral("MQTT.unsubscribe(%1);").arg(jsString(filter))
                                              : QString()));
    // Whatever the broker sent before comes before this.
    QVERIFY2(m_broker.publish(QStringLiteral("rt/barrier"), "b", &error), qPrintable(error));
    QVERIFY(waitUntil([this] { return m_run.json(QStringLiteral("calls")).contains("barrier"); }, 20000));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["barrier"]])"));
    QCOMPARE(m_run.eval(QStringLiteral("received")).toInt(), rounds * matching.size() + 1);
    QCOMPARE(m_run.eval(QStringLiteral("Object.keys(hits).length")).toInt(), matching.size());
    for (const QString &topic : qAsConst(matching))
        QCOMPARE(m_run.eval(QStringLiteral("hits[%1]").arg(jsString(topic))).toInt(), rounds);
    QCOMPARE(plugin()->bindings().contains(filter), !unsubscribeBetween);
    QCOMPARE(m_run.errorCount(), 0);
}

void tst_MQTTPlugin::malformedFiltersRefused_data()
{
    // Filters a broker drops the connection for, or that the library would
    // refuse with a number or cut short: refused by subscribe and by
    // unsubscribe, each in a warning line that names the filter (cut to a
    // readable length) and says why.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("why");
    struct Case
    {
        const char *name;
        QString filter;
        QString why;
    };
    const QVector<Case> cases = {
        {"empty", QString(), QStringLiteral("it is empty")},
        {"+ inside a level", QStringLiteral("a/b+"), QStringLiteral("\"+\" must fill a level alone")},
        {"# not last", QStringLiteral("a/#/b"), QStringLiteral("\"#\" must be the last level")},
        {"# inside a level", QStringLiteral("a/b#"), QStringLiteral("\"#\" must be the last level")},
        {"tab", QStringLiteral("a\tb"), QStringLiteral("the control character U+0009 (tab)")},
        {"zero character", QString::fromUtf16(u"a\0b", 3), QStringLiteral("a zero character")},
        {"C1 control", QStringLiteral("a\u0085"), QStringLiteral("the control character U+0085")},
        {"noncharacter", QStringLiteral("a/\uffff"), QStringLiteral("the noncharacter U+FFFF")},
        {"lone surrogate", QString::fromUtf16(u"a\xd800", 2), QStringLiteral("a lone surrogate U+D800")},
        {"65,536 bytes", QString(65536, QLatin1Char('a')), QStringLiteral("it is 65536 bytes long")},
        {"202 levels", QStringLiteral("l/").repeated(201) + QLatin1Char('l'),
         QStringLiteral("it has 202 levels")},
    };
    for (const char *call : {"subscribe", "unsubscribe"})
        for (const Case &c : cases)
            QTest::addRow("%s, %s", call, c.name) << QString::fromLatin1(call) << c.filter << c.why;
}

void tst_MQTTPlugin::malformedFiltersRefused()
{
    QFETCH(QString, call);
    QFETCH(QString, filter);
    QFETCH(QString, why);
    QVERIFY(startScript(QStringLiteral("function alive(t, m) { log('alive', t, m); }\n"
                                       "MQTT.disconnected.connect(function(r) { log('disconnected', r); });\n"
                                       "MQTT.start('%BROKER%', 'malformed', '', '');\n")));
    MessageCapture log;
    m_run.eval(QStringLiteral("MQTT.%1(%2%3)")
                   .arg(call, jsString(filter),
                        call == QLatin1String("subscribe") ? QStringLiteral(", 'f'") : QString()));
    const QString head =
        call == QLatin1String("subscribe")
            ? QStringLiteral("[MQTTPlugin::subscribe] Warning: Failed to subscribe to ")
            : QStringLiteral("[MQTTPlugin::unsubscribe] Warning: Failed to unsubscribe from ");
    const QStringList lines = log.matching(QStringLiteral("[MQTTPlugin::"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(head + MQTTTopic::readable(filter) + QStringLiteral(": ")),
             qPrintable(lines.first().left(300)));
    QVERIFY2(lines.first().contains(why), qPrintable(lines.first().left(300)));
    QVERIFY2(lines.first().size() < 300, qPrintable(lines.first().left(300)));
    QVERIFY(plugin()->bindings().isEmpty());

    // The connection is still there: a subscription made after it brings
    // a message, and nothing was lost.
    m_run.eval(QStringLiteral("MQTT.subscribe('alive', 'alive')"));
    QString error;
    QVERIFY2(m_broker.publish(QStringLiteral("alive"), "1", &error), qPrintable(error));
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 1; }, 10000));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral(R"([["alive","alive","1"]])"));
    QCOMPARE(m_run.errorCount(), 0);
}

void tst_MQTTPlugin::failuresSayWhy_data()
{
    // What goes wrong, and the script's disconnected reason ("%1" the
    // broker's URI).
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("refused password") << "password"
                                      << "Failed to connect to %1: Connection Refused: not authorised.";
    QTest::newRow("silent broker") << "silent"
                                   << "Failed to connect to %1: no answer from the broker for 3 s";
    QTest::newRow("stopped broker") << "stopped"
                                    << "Failed to connect to %1: Connection refused";
    QTest::newRow("broker stops while connected") << "stops"
                                                  << "The connection was lost.";
    // Keep-alive 9 s: the ping unanswered 9 s after the broker fell silent.
    QTest::newRow("broker hangs while connected") << "hangs"
                                                  << "no answer from the broker for 9 s";
}

void tst_MQTTPlugin::failuresSayWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    MosquittoBroker broker;
    if (kind == QLatin1String("password"))
        broker.addUser(QStringLiteral("alice"), QStringLiteral("right-one"));
    QString error;
    QVERIFY2(broker.start(&error), qPrintable(error));
    QTcpServer silent;  // takes the connection, never answers
    QString address = broker.address();
    if (kind == QLatin1String("silent")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        address = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    }
    if (kind == QLatin1String("stopped"))
        broker.stop();
    const QString uri = QStringLiteral("tcp://") + address;
    reason.replace(QLatin1String("%1"), uri);

    MessageCapture log;
    const bool failsAtStart = kind != QLatin1String("stops") && kind != QLatin1String("hangs");
    QVERIFY(startScript(QStringLiteral("MQTT.disconnected.connect(function(r) { log('disconnected', r); });\n"
                                       "MQTT.start('%1', 'why', 'alice', 'wrong-one');\n"
                                       "MQTT.subscribe('a', 'f');\n")
                            .arg(address)));
    if (kind == QLatin1String("stops"))
        broker.stop();
    if (kind == QLatin1String("hangs"))
        broker.freeze(true);
    QVERIFY(waitUntil([this] { return m_run.eval(QStringLiteral("calls.length")).toInt() >= 1; }, 60000));
    QCOMPARE(m_run.eval(QStringLiteral("calls[0][1]")).toString(), reason);
    QCOMPARE(m_run.eval(QStringLiteral("calls.length")).toInt(), 1);
    if (failsAtStart) {
        // The log says the same, with the library's code; the subscription
        // after it says why it failed too.
        const QString why = reason.mid(reason.indexOf(QStringLiteral(": ")) + 2);
        const QStringList started = log.matching(QStringLiteral("[MQTTPlugin::start] Failed to connect to "));
        QCOMPARE(started.size(), 1);
        QVERIFY2(started.first().startsWith(
                     QStringLiteral("[MQTTPlugin::start] Failed to connect to %1 as \"why\": %2 (code ")
                         .arg(uri, why)),
                 qPrintable(started.first()));
        QCOMPARE(log.matching(QStringLiteral("[MQTTPlugin::subscribe] Failed to subscribe to \"a\": "
                                             "The client is not currently connected. (code 4)"))
                     .size(),
                 1);
        QVERIFY(plugin()->bindings().isEmpty());
    }
    QVERIFY(log.matching(QStringLiteral("wrong-one")).isEmpty());
    m_run.stop();
}

void tst_MQTTPlugin::outboxBound_data()
{
    // Publications made in batches of a handler; with a broker that hangs
    // meanwhile nothing is acknowledged, so the outbox holds exactly its
    // bound. dropped: how many the plug-in must drop and count.
    QTest::addColumn<bool>("hangs");
    QTest::addColumn<int>("batches");
    QTest::addColumn<int>("batch");
    QTest::addColumn<int>("dropped");
    QTest::newRow("paced below the bound") << false << 12 << 1000 << 0;
    QTest::newRow("broker hangs, up to the bound") << true << 1 << MQTTConnection::MaxOutgoing << 0;
    QTest::newRow("broker hangs, beyond the bound") << true << 1 << MQTTConnection::MaxOutgoing + 500 << 500;
}

void tst_MQTTPlugin::outboxBound()
{
    // More than the outbox's bound in paced batches loses nothing. Beyond the
    // bound nothing stalls (the handler returns while the broker hangs):
    // each publication that finds the outbox full is dropped and counted,
    // the script reads the count, one line says when the drops begin and
    // one the total once the outbox has drained; every publication kept
    // reaches the subscriber, in order.
    QFETCH(bool, hangs);
    QFETCH(int, batches);
    QFETCH(int, batch);
    QFETCH(int, dropped);
    const int delivered = batches * batch - dropped;
    QString error;
    auto sub = m_broker.subscriber(QStringLiteral("ob/out"), &error);
    QVERIFY2(sub, qPrintable(error));
    QVERIFY(startScript(
        QStringLiteral("var n = 0;\n"
                       "function burst(k) { for (var i = 0; i < k; ++i) MQTT.publish('ob/out', '' + n++); }\n"
                       "MQTT.disconnected.connect(function(r) { log('disconnected', r); });\n"
                       "MQTT.start('%BROKER%', 'outbox', '', '');\n")));
    MessageCapture log;
    if (hangs)
        m_broker.freeze(true);
    for (int b = 0; b < batches; ++b) {
        m_run.eval(QStringLiteral("burst(%1)").arg(batch));
        if (!hangs)
            QVERIFY(waitUntil([this] { return plugin()->unacknowledged() == 0; }, 30000));
    }
    QCOMPARE(m_run.eval(QStringLiteral("n")).toInt(), batches * batch);
    QCOMPARE(m_run.eval(QStringLiteral("MQTT.droppedPublications()")).toInt(), dropped);
    if (hangs) {
        QCOMPARE(plugin()->unacknowledged(), delivered);
        m_broker.freeze(false);
    }
    QVERIFY(waitUntil([this] { return plugin()->unacknowledged() == 0; }, 60000));
    m_run.eval(QStringLiteral("MQTT.publish('ob/out', 'end')"));
    const QByteArray end = "ob/out|" + QByteArray("end").toHex();
    QVERIFY(sub->waitFor([&] { return MosquittoBroker::messages(*sub).contains(end); }, 60000));
    const QList<QByteArray> messages = MosquittoBroker::messages(*sub);
    QCOMPARE(messages.size(), delivered + 1);
    for (int i = 0; i < delivered; ++i)
        QCOMPARE(QByteArray::fromHex(messages.at(i).mid(messages.at(i).indexOf('|') + 1)),
                 QByteArray::number(i));
    QCOMPARE(m_run.json(QStringLiteral("calls")), QStringLiteral("[]"));

    const QStringList outbox = log.matching(QStringLiteral("the outbox"));
    if (dropped == 0) {
        QVERIFY2(outbox.isEmpty(), qPrintable(outbox.join('\n')));
        return;
    }
    QCOMPARE(
        log.matching(QStringLiteral("[MQTTConnection::publish] Warning: MQTT: the outbox is full")).size(),
        1);
    QCOMPARE(log.matching(QStringLiteral("the outbox has drained")).size(), 1);
    const QStringList totals = log.matching(QStringLiteral("dropped in all"));
    QVERIFY(!totals.isEmpty());
    QVERIFY2(totals.last().endsWith(QStringLiteral("; %1 dropped in all").arg(dropped)),
             qPrintable(totals.last()));
    QCOMPARE(m_run.eval(QStringLiteral("MQTT.droppedPublications()")).toInt(), dropped);
}

QTEST_MAIN(tst_MQTTPlugin)
#include "tst_mqttplugin.moc"
