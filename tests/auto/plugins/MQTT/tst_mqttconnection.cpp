// The broker client both script plug-ins share, against a real mosquitto:
// messages reach the owning thread in arrival order; a main thread that
// falls behind loses what comes beyond the inbox's bound, counted in one
// warning line; a lost connection comes after the messages before it;
// publications made without a connection wait for the next start to the
// same broker; small writes leave without waiting (TCP_NODELAY).

#include <MQTT/mqttconnection.h>
#include <MQTT/mqttconstants.h>
#include <MQTT/mqtttopic.h>
#include <common/messagecapture.h>
#include <common/mosquittobroker.h>
#include <common/testports.h>
#include <common/testwait.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <QtTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

class tst_MQTTConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void arrivalOrderAndMatcher();
    void fullInboxDropsAndCounts();
    void lossAfterMessages();
    void refusedAndNoClient();
    void connectTimesOut();
    void writesWithoutDelay();
    void topicsNoBrokerTakes_data();
    void topicsNoBrokerTakes();
    void publicationsAcrossStarts_data();
    void publicationsAcrossStarts();

private:
    MosquittoBroker m_broker;
};

namespace {

struct Arrival
{
    QString topic;
    QString text;
    QStringList functions;
};

}  // namespace

void tst_MQTTConnection::initTestCase()
{
    if (!MosquittoBroker::available())
        QSKIP("mosquitto and its clients are not installed");
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
}

void tst_MQTTConnection::arrivalOrderAndMatcher()
{
    MQTTConnection connection(QStringLiteral("test"));
    QThread *owner = QThread::currentThread();
    QThread *matcherThread = nullptr;
    connection.setMatcher([&](const QString &topic) {
        matcherThread = QThread::currentThread();
        return QStringList{topic + QStringLiteral("-fn")};
    });
    QVector<Arrival> arrivals;
    QThread *signalThread = nullptr;
    connect(&connection, &MQTTConnection::messageArrived, this,
            [&](const QString &t, const QString &m, const QStringList &f) {
                signalThread = QThread::currentThread();
                arrivals.append({t, m, f});
            });
    QCOMPARE(connection.start(QStringLiteral("tcp://") + m_broker.address(), QStringLiteral("order"),
                              QString(), QString()),
             0);
    QCOMPARE(connection.subscribe(QStringLiteral("o/#")), 0);
    QString error;
    for (int i = 0; i < 20; ++i)
        QVERIFY2(m_broker.publish(QStringLiteral("o/%1").arg(i), QByteArray::number(i), &error),
                 qPrintable(error));
    QVERIFY(waitUntil([&] { return arrivals.size() >= 20; }, 10000));
    for (int i = 0; i < 20; ++i) {
        QCOMPARE(arrivals.at(i).topic, QStringLiteral("o/%1").arg(i));
        QCOMPARE(arrivals.at(i).text, QString::number(i));
        QCOMPARE(arrivals.at(i).functions, QStringList{QStringLiteral("o/%1-fn").arg(i)});
    }
    QCOMPARE(signalThread, owner);
    QVERIFY(matcherThread && matcherThread != owner);
    connection.stop();
    QVERIFY(!connection.isCreated());
}

void tst_MQTTConnection::fullInboxDropsAndCounts()
{
    // The owning thread does not turn its event loop while a publisher sends
    // 500 messages more than the inbox holds: the first MaxPending arrive,
    // in order, the rest are counted in one warning line.
    const int extra = 500;
    const int total = MQTTConnection::MaxPending + extra;
    MQTTConnection connection(QStringLiteral("flood"));
    QStringList texts;
    connect(&connection, &MQTTConnection::messageArrived, this,
            [&](const QString &, const QString &m) { texts.append(m); });
    QCOMPARE(connection.start(QStringLiteral("tcp://") + m_broker.address(), QStringLiteral("flood"),
                              QString(), QString()),
             0);
    QCOMPARE(connection.subscribe(QStringLiteral("flood")), 0);

    QByteArray lines;
    for (int i = 0; i < total; ++i)
        lines += QByteArray::number(i) + '\n';
    QProcess publisher;
    publisher.start(QStandardPaths::findExecutable(QStringLiteral("mosquitto_pub")),
                    {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                     QString::number(m_broker.port()), QStringLiteral("-q"), QStringLiteral("1"),
                     QStringLiteral("-t"), QStringLiteral("flood"), QStringLiteral("-l")});
    QVERIFY(publisher.waitForStarted(10000));
    publisher.write(lines);
    publisher.closeWriteChannel();
    // Blocking waits: no event of this thread runs meanwhile.
    QVERIFY(publisher.waitForFinished(60000));
    QCOMPARE(publisher.exitCode(), 0);
    QElapsedTimer clock;
    clock.start();
    while (connection.droppedTotal() < extra && clock.elapsed() < 30000)
        QThread::msleep(10);
    QCOMPARE(connection.droppedTotal(), qint64(extra));

    MessageCapture log;
    QVERIFY(waitUntil([&] { return texts.size() >= MQTTConnection::MaxPending; }, 30000));
    QCOMPARE(texts.size(), MQTTConnection::MaxPending);
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(texts.at(i), QString::number(i));
    const QStringList warnings = log.matching(QStringLiteral("[MQTTConnection::drain] Warning: flood:"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral(" 500 messages dropped")),
             qPrintable(warnings.first()));
    connection.stop();
}

void tst_MQTTConnection::lossAfterMessages()
{
    MQTTConnection connection(QStringLiteral("loss"));
    QStringList events;
    connect(&connection, &MQTTConnection::messageArrived, this,
            [&](const QString &, const QString &m) { events.append(m); });
    connect(&connection, &MQTTConnection::connectionLost, this,
            [&](const QString &) { events.append(QStringLiteral("lost")); });
    QCOMPARE(connection.start(QStringLiteral("tcp://") + m_broker.address(), QStringLiteral("loss"),
                              QString(), QString()),
             0);
    QCOMPARE(connection.subscribe(QStringLiteral("l")), 0);
    QString error;
    QVERIFY2(m_broker.publish(QStringLiteral("l"), "before", &error), qPrintable(error));
    QVERIFY(waitUntil([&] { return events.size() >= 1; }, 10000));
    m_broker.stop();
    QVERIFY(waitUntil([&] { return events.size() >= 2; }, 20000));
    QCOMPARE(events, (QStringList{QStringLiteral("before"), QStringLiteral("lost")}));
    // The client stays until stopped; a restart of the broker is the
    // script's business.
    QVERIFY(connection.isCreated());
    connection.stop();
    QVERIFY2(m_broker.start(&error), qPrintable(error));
}

void tst_MQTTConnection::refusedAndNoClient()
{
    MQTTConnection connection(QStringLiteral("refused"));
    QString why;
    QCOMPARE(connection.subscribe(QStringLiteral("a"), &why), MQTTConnection::NoClient);
    QCOMPARE(why, QStringLiteral("there is no client: start was not called"));
    connection.publish(QStringLiteral("a"), QStringLiteral("dropped"));
    // A broker that is not there: the library's code and its words, a
    // created client all the same.
    const int rc = connection.start(QStringLiteral("tcp://127.0.0.1:%1").arg(TestPorts::freeTcpPort()),
                                    QStringLiteral("refused"), QString(), QString(), &why);
    QVERIFY(rc != 0);
    QCOMPARE(why, QStringLiteral("Connection refused"));
    QVERIFY(connection.isCreated());
    QVERIFY(connection.subscribe(QStringLiteral("a"), &why) != 0);
    QCOMPARE(why, QStringLiteral("The client is not currently connected."));
    // A URI that names no TCP broker: no client.
    QVERIFY(
        connection.start(QStringLiteral("nonsense://x"), QStringLiteral("bad"), QString(), QString(), &why)
        != 0);
    QCOMPARE(why, QStringLiteral("it is no broker address (tcp://host:port)"));
    QVERIFY(!connection.isCreated());
}

void tst_MQTTConnection::connectTimesOut()
{
    // A peer that takes the connection and never answers: start gives up
    // after the connect time-out, with a client that stays unconnected.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    MQTTConnection connection(QStringLiteral("silent"));
    QElapsedTimer clock;
    clock.start();
    QString why;
    const int rc = connection.start(QStringLiteral("tcp://127.0.0.1:%1").arg(silent.serverPort()),
                                    QStringLiteral("silent"), QString(), QString(), &why);
    QVERIFY(rc != 0);
    QCOMPARE(why, QStringLiteral("no answer from the broker for 3 s"));
    QVERIFY(clock.elapsed() >= MQTTConstants::ConnectTimeoutSeconds * 1000 - 100);
    QVERIFY(connection.isCreated());
    QVERIFY(!connection.isConnected());
    connection.stop();
}

void tst_MQTTConnection::writesWithoutDelay()
{
    // The client's socket to the broker: its small writes (an acknowledgement
    // and a publication right after it) must not wait for the broker's
    // delayed acknowledgement of the first.
    MQTTConnection connection(QStringLiteral("nodelay"));
    QCOMPARE(connection.start(QStringLiteral("tcp://") + m_broker.address(), QStringLiteral("nodelay"),
                              QString(), QString()),
             0);
    int sockets = 0;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 || peer.sin_family != AF_INET
            || ntohs(peer.sin_port) != m_broker.port())
            continue;
        int on = 0;
        length = sizeof on;
        QCOMPARE(getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
        QCOMPARE(on, 1);
        ++sockets;
    }
    QCOMPARE(sockets, 1);
    connection.stop();
}

void tst_MQTTConnection::topicsNoBrokerTakes_data()
{
    QTest::addColumn<QString>("topic");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << QString() << "it is empty";
    QTest::newRow("one-level wildcard") << "a/+/b"
                                        << "it holds the wildcard \"+\"";
    QTest::newRow("multi-level wildcard") << "a/#"
                                          << "it holds the wildcard \"#\"";
    // The library would call it "Malformed UTF-8".
    QTest::newRow("tab") << "a\tb"
                         << "it holds the control character U+0009 (tab) at character 2";
    // The library would cut it at the zero and publish to "a".
    QTest::newRow("zero character") << QString::fromUtf16(u"a\0b", 3) << "it holds a zero character";
    QTest::newRow("65,536 bytes") << QString(65536, QLatin1Char('t')) << "it is 65536 bytes long";
    // The broker would drop the connection.
    QTest::newRow("202 levels") << QStringLiteral("l/").repeated(201) + QLatin1Char('l')
                                << "it has 202 levels";
}

void tst_MQTTConnection::topicsNoBrokerTakes()
{
    // Refused at once with a warning line that names the topic, cut to a
    // readable length, and says why: nothing waits in the outbox, and the
    // connection goes on.
    QFETCH(QString, topic);
    QFETCH(QString, why);
    MQTTConnection connection(QStringLiteral("topics"));
    QCOMPARE(connection.start(QStringLiteral("tcp://") + m_broker.address(), QStringLiteral("topics"),
                              QString(), QString()),
             0);
    MessageCapture log;
    connection.publish(topic, QStringLiteral("x"));
    QCOMPARE(connection.unacknowledged(), 0);
    const QStringList lines = log.matching(QStringLiteral("[MQTTConnection::"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith(
                 QStringLiteral("[MQTTConnection::publish] Warning: topics: not published to %1: %2")
                     .arg(MQTTTopic::readable(topic), why)),
             qPrintable(lines.first().left(300)));
    QVERIFY2(lines.first().size() < 300, qPrintable(lines.first().left(300)));
    QVERIFY(connection.isConnected());
    // A topic of the full length MQTT allows still goes out.
    QCOMPARE(connection.subscribe(QStringLiteral("#")), 0);
    bool arrived = false;
    connect(&connection, &MQTTConnection::messageArrived, this, [&] { arrived = true; });
    connection.publish(QString(65535, QLatin1Char('t')), QStringLiteral("x"));
    QVERIFY(waitUntil([&] { return arrived; }, 10000));
    connection.stop();
}

void tst_MQTTConnection::publicationsAcrossStarts_data()
{
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("kept");
    QTest::newRow("same broker and id: sent first") << "across" << false << true;
    QTest::newRow("another client id: dropped") << "another" << false << false;
    QTest::newRow("stopped in between: dropped") << "across" << true << false;
}

void tst_MQTTConnection::publicationsAcrossStarts()
{
    // The broker goes away; two publications made meanwhile wait. The next
    // start sends them before anything published after it, when it is to
    // the same broker with the same client id; otherwise they are dropped
    // with one warning line.
    QFETCH(QString, clientId);
    QFETCH(bool, stopFirst);
    QFETCH(bool, kept);
    MQTTConnection connection(QStringLiteral("across"));
    bool lost = false;
    connect(&connection, &MQTTConnection::connectionLost, this, [&] { lost = true; });
    const QString uri = QStringLiteral("tcp://") + m_broker.address();
    QCOMPARE(connection.start(uri, QStringLiteral("across"), QString(), QString()), 0);
    m_broker.stop();
    QVERIFY(waitUntil([&] { return lost; }, 20000));
    connection.publish(QStringLiteral("across"), QStringLiteral("a"));
    connection.publish(QStringLiteral("across"), QStringLiteral("b"));
    QCOMPARE(connection.unacknowledged(), 2);
    QString error;
    QVERIFY2(m_broker.start(&error), qPrintable(error));
    auto sub = m_broker.subscriber(QStringLiteral("across"), &error);
    QVERIFY2(sub, qPrintable(error));

    MessageCapture log;
    if (stopFirst)
        connection.stop();
    QCOMPARE(connection.start(uri, clientId, QString(), QString()), 0);
    connection.publish(QStringLiteral("across"), QStringLiteral("c"));
    QVERIFY(sub->waitFor([&] { return MosquittoBroker::messages(*sub).contains("across|63"); }, 10000));
    const QList<QByteArray> expected =
        kept ? QList<QByteArray>{"across|61", "across|62", "across|63"} : QList<QByteArray>{"across|63"};
    QCOMPARE(MosquittoBroker::messages(*sub), expected);
    QCOMPARE(log.matching(QStringLiteral("2 publications the broker did not acknowledge are dropped")).size(),
             kept ? 0 : 1);
    QVERIFY(waitUntil([&] { return connection.unacknowledged() == 0; }, 10000));
    connection.stop();
}

QTEST_MAIN(tst_MQTTConnection)
#include "tst_mqttconnection.moc"
