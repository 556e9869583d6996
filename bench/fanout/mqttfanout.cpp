/*
 * Times a broker's delivery to many subscribers with two halves of one program. In the child half,
 * mqttSubscriberMain subscribes its share of clients, and messageArrived prints a round number and
 * a steady clock stamp for each message. In the parent half, Subscribers starts the children,
 * counts their "ready" lines and gathers the stamps. mqttFanout publishes one round at a time and
 * compares the stamps with its own from before the publish; mqttIdle only keeps the subscribers
 * connected while the broker's processor time is read. Closing a child's standard input is what
 * ends it.
 */
#include "mqttfanout.h"

#include <common/serverrig.h>
#include <common/testwait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <MQTTClient.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The publisher uses this directly and the children get it as an argument, so both sides meet on
// the same topic.
const char *const Topic = "tql/bench/state";

// Arrival callback of one subscriber client: the payload is the round
// number as text; one line per arrival on standard output (a pipe: lines
// under PIPE_BUF are written whole).
int messageArrived(void *, char *topicName, int, MQTTClient_message *message)
{
    // Stamped before any other work, so that formatting and writing the line do not count as
    // delivery time.
    const qint64 ns = steadyNs();
    char text[32] = {};
    // At most 31 of the 32 zeroed bytes are filled, so the text is terminated whatever the payload
    // holds. For round 7 the copy is "7", a NUL and 29 filler bytes, and %s prints just "7".
    std::memcpy(text, message->payload, size_t(std::min(message->payloadlen, 31)));
    char line[64];
    const int n = snprintf(line, sizeof line, "%s %lld\n", text, static_cast<long long>(ns));
    if (write(STDOUT_FILENO, line, size_t(n)) != n) {
        // The parent went away; nothing to report to.
    }
    // Returning 1 tells Paho that the message was handled, which leaves both the message and the
    // topic name for this callback to free.
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

// Nothing reconnects a dropped client; the parent notices it as a missing arrival when the round
// times out.
void connectionLost(void *, char *) {}

}  // namespace

int mqttSubscriberMain(int port, int count, const QString &topic)
{
    const QByteArray uri = QStringLiteral("tcp://127.0.0.1:%1").arg(port).toLatin1();
    const QByteArray topicName = topic.toUtf8();
    QVector<MQTTClient> clients;
    for (int i = 0; i < count; ++i) {
        MQTTClient client = nullptr;
        // The process id keeps the names apart between the subscriber processes and the index
        // within one. A broker drops an existing client when another connects under the same id.
        const QByteArray id = QStringLiteral("tql-bench-%1-%2").arg(getpid()).arg(i).toLatin1();
        if (MQTTClient_create(&client, uri.constData(), id.constData(), MQTTCLIENT_PERSISTENCE_NONE, nullptr)
            != MQTTCLIENT_SUCCESS) {
            fprintf(stderr, "[mqttSubscriberMain] Error: cannot create client %d\n", i);
            return 1;
        }
        // Paho accepts callbacks only while the client is not connected, so this has to come
        // before the connect.
        MQTTClient_setCallbacks(client, nullptr, connectionLost, messageArrived, nullptr);
        MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
        options.keepAliveInterval = 60;
        options.cleansession = 1;
        int rc = MQTTClient_connect(client, &options);
        if (rc == MQTTCLIENT_SUCCESS)
            rc = MQTTClient_subscribe(client, topicName.constData(), 0);
        // One failed client ends the whole process; the parent's waitReady then sees it gone and
        // gives up without sitting out its full minute.
        if (rc != MQTTCLIENT_SUCCESS) {
            fprintf(stderr, "[mqttSubscriberMain] Error: client %d: connect/subscribe failed (%d)\n", i, rc);
            return 1;
        }
        clients.append(client);
    }
    // The size less one leaves out the terminating NUL, which would otherwise become the first
    // byte of the next line and spoil its round number.
    const char ready[] = "ready\n";
    if (write(STDOUT_FILENO, ready, sizeof ready - 1) < 0)
        return 1;
    // Until the parent closes our input.
    char buffer[64];
    // Blocks until end of input while Paho delivers messages on its own thread. What is read is
    // thrown away; only the closing counts.
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
    for (MQTTClient &client : clients) {
        MQTTClient_disconnect(client, 100);
        MQTTClient_destroy(&client);
    }
    return 0;
}

namespace {

// The subscriber processes of one case, with the lines they report.
class Subscribers
{
public:
    // Uses at most 8 processes, no more than the machine's threads or the subscribers, and at
    // least one. The remainder goes to the first processes: 50 subscribers over 8 processes give
    // two of them 7 clients and six of them 6.
    Subscribers(const QString &program, int port, int subscribers)
        : m_processes(std::max(1, std::min({8, QThread::idealThreadCount(), subscribers})))
        , m_pending(m_processes)
    {
        for (int p = 0; p < m_processes; ++p) {
            const int count = subscribers / m_processes + (p < subscribers % m_processes ? 1 : 0);
            auto child = std::make_unique<QProcess>();
            // Only standard output is captured for parsing; the children's error messages go
            // straight to this program's standard error.
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child->start(program, {QStringLiteral("--mqtt-subscriber"), QString::number(port),
                                   QString::number(count), QLatin1String(Topic)});
            m_children.push_back(std::move(child));
        }
    }
    ~Subscribers()
    {
        // Closing the write channel ends the child's read loop, so it can disconnect its clients.
        // A child still running after 5 s is killed, and the second wait collects it.
        for (auto &c : m_children) {
            c->closeWriteChannel();
            if (!c->waitForFinished(5000))
                c->kill();
            c->waitForFinished(2000);
        }
    }

    // Waits until every process has its clients subscribed.
    bool waitReady(QString *error)
    {
        QElapsedTimer clock;
        clock.start();
        while (m_ready < m_processes && clock.elapsed() < 60000) {
            read();
            // A child runs until its input is closed, so one that has stopped by now has failed
            // and its "ready" will not come.
            bool gone = false;
            for (auto &c : m_children)
                gone = gone || c->state() == QProcess::NotRunning;
            if (gone)
                break;
            QThread::msleep(5);
        }
        if (m_ready < m_processes) {
            *error = QStringLiteral("MQTT subscribers not ready (%1 of %2 processes)")
                         .arg(m_ready)
                         .arg(m_processes);
            return false;
        }
        return true;
    }

    // Takes the lines the processes wrote; arrivals of the round given.
    void read()
    {
        // QProcess moves what a pipe holds into its buffer in the event loop.
        QCoreApplication::processEvents();
        for (int p = 0; p < m_processes; ++p) {
            QProcess &c = *m_children[size_t(p)];
            // A read can end in the middle of a line. After "3 100\n3 2" the first line is taken
            // and "3 2" stays here until the rest arrives.
            m_pending[p] += c.readAllStandardOutput();
            int nl;
            while ((nl = m_pending[p].indexOf('\n')) >= 0) {
                const QByteArray line = m_pending[p].left(nl);
                m_pending[p].remove(0, nl + 1);
                if (line == "ready") {
                    ++m_ready;
                    continue;
                }
                const QList<QByteArray> parts = line.split(' ');
                // Stamps of another round are dropped, so a late line cannot count towards the
                // current one.
                if (parts.size() == 2 && parts.at(0).toInt() == round)
                    arrivals.append(parts.at(1).toLongLong());
            }
        }
    }

    // The round whose arrivals read() collects; -1 matches none while the children are still
    // starting. mqttFanout sets it and clears the arrivals before each publish.
    int round = -1;
    QVector<qint64> arrivals;

private:
    // Declared ahead of m_pending, whose size is initialised from it; members are initialised in
    // the order of declaration.
    const int m_processes;
    std::vector<std::unique_ptr<QProcess>> m_children;
    // The unfinished tail of each process's output, kept per process so that pieces of two
    // children's lines are never joined.
    QVector<QByteArray> m_pending;
    int m_ready = 0;
};

}  // namespace

bool mqttFanout(const QString &program, int port, int subscribers, int rounds, QVector<FanoutRound> *out,
                QString *error)
{
    Subscribers children(program, port, subscribers);
    if (!children.waitReady(error))
        return false;

    MQTTClient publisher = nullptr;
    const QByteArray uri = QStringLiteral("tcp://127.0.0.1:%1").arg(port).toLatin1();
    MQTTClient_create(&publisher, uri.constData(), "tql-bench-publisher", MQTTCLIENT_PERSISTENCE_NONE,
                      nullptr);
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    options.cleansession = 1;
    if (MQTTClient_connect(publisher, &options) != MQTTCLIENT_SUCCESS) {
        *error = QStringLiteral("MQTT publisher cannot connect");
        // The children need no step of their own here: the destructor of Subscribers stops them on
        // every return.
        MQTTClient_destroy(&publisher);
        return false;
    }
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        children.round = r;
        children.arrivals.clear();
        // A state diff of one changed property is a few tens of bytes.
        QByteArray payload = QByteArray::number(r);
        // The NUL ends the number for the subscriber's %s, and the filler brings the payload to 63
        // bytes in total: round 12 is 2 digits, the NUL and 60 times 'x'.
        payload.append(QByteArray(1, '\0'));
        payload.append(QByteArray(63 - payload.size(), 'x'));
        MQTTClient_message message = MQTTClient_message_initializer;
        message.payload = payload.data();
        message.payloadlen = payload.size();
        message.qos = 0;
        // Taken before the publish call, so the time spent inside that call is part of the figure.
        const qint64 sent = steadyNs();
        MQTTClient_publishMessage(publisher, Topic, &message, nullptr);
        QElapsedTimer wait;
        wait.start();
        // The pause between reads does not blur the result, since the arrival times were stamped
        // in the children; it only delays noticing that the round is complete.
        while (children.arrivals.size() < subscribers && wait.elapsed() < 10000) {
            children.read();
            if (children.arrivals.size() < subscribers)
                QThread::usleep(200);
        }
        if (children.arrivals.size() < subscribers) {
            *error = QStringLiteral("MQTT round %1: %2 of %3 subscribers got the message")
                         .arg(r)
                         .arg(children.arrivals.size())
                         .arg(subscribers);
            ok = false;
            break;
        }
        const auto [first, last] = std::minmax_element(children.arrivals.begin(), children.arrivals.end());
        out->append({(*first - sent) / 1e6, (*last - sent) / 1e6});
        QThread::msleep(20);
    }
    MQTTClient_disconnect(publisher, 100);
    MQTTClient_destroy(&publisher);
    return ok;
}

bool mqttIdle(const QString &program, int port, qint64 brokerPid, int subscribers, int windowMs,
              double *seconds, QString *error)
{
    // Stays empty for zero subscribers, which measures the broker alone as the base. Otherwise it
    // has to live to the end of the function, because destroying it disconnects the clients.
    std::unique_ptr<Subscribers> children;
    if (subscribers > 0) {
        children = std::make_unique<Subscribers>(program, port, subscribers);
        if (!children->waitReady(error))
            return false;
    }
    // The condition is never true, so this waits out its second and keeps the work of connecting
    // and subscribing outside the measured window.
    waitUntil([] { return false; }, 1000);
    *seconds = ServerRig::processorSecondsOver(brokerPid, windowMs);
    if (*seconds < 0)
        *error = QStringLiteral("cannot read the broker's processor time");
    return *seconds >= 0;
}
