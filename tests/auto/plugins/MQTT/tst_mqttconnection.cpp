// The broker client both script plug-ins share, against a real mosquitto:
// messages reach the owning thread in arrival order; a main thread that
// falls behind loses what comes beyond the inbox's bound, counted in one
// warning line; a lost connection comes after the messages before it.

#include <MQTT/mqttconnection.h>
#include <common/messagecapture.h>
#include <common/mosquittobroker.h>
#include <common/testports.h>
#include <common/testwait.h>

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

class tst_MQTTConnection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void arrivalOrderAndMatcher();
    void fullInboxDropsAndCounts();
    void lossAfterMessages();
    void refusedAndNoClient();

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
    QCOMPARE(connection.subscribe(QStringLiteral("a")), -1);
    connection.publish(QStringLiteral("a"), QStringLiteral("dropped"));
    // A broker that is not there: Paho's code, a created client all the same.
    const int rc = connection.start(QStringLiteral("tcp://127.0.0.1:%1").arg(TestPorts::freeTcpPort()),
                                    QStringLiteral("refused"), QString(), QString());
    QVERIFY(rc != 0);
    QVERIFY(connection.isCreated());
    QVERIFY(connection.subscribe(QStringLiteral("a")) != 0);
    // A URI Paho does not take: no client.
    QVERIFY(connection.start(QStringLiteral("nonsense://x"), QStringLiteral("bad"), QString(), QString())
            != 0);
    QVERIFY(!connection.isCreated());
}

QTEST_MAIN(tst_MQTTConnection)
#include "tst_mqttconnection.moc"
