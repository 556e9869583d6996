#include "mqttfanout.h"

#include <common/testwait.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <MQTTClient.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unistd.h>

namespace {

const char *const Topic = "tql/bench/state";

// Arrival callback of one subscriber client: the payload is the round
// number as text; one line per arrival on standard output (a pipe: lines
// under PIPE_BUF are written whole).
int messageArrived(void *, char *topicName, int, MQTTClient_message *message)
{
    const qint64 ns = steadyNs();
    char text[32] = {};
    std::memcpy(text, message->payload, size_t(std::min(message->payloadlen, 31)));
    char line[64];
    const int n = snprintf(line, sizeof line, "%s %lld\n", text, static_cast<long long>(ns));
    if (write(STDOUT_FILENO, line, size_t(n)) != n) {
        // The parent went away; nothing to report to.
    }
    MQTTClient_freeMessage(&message);
    MQTTClient_free(topicName);
    return 1;
}

void connectionLost(void *, char *) {}

}  // namespace

int mqttSubscriberMain(int port, int count, const QString &topic)
{
    const QByteArray uri = QStringLiteral("tcp://127.0.0.1:%1").arg(port).toLatin1();
    const QByteArray topicName = topic.toUtf8();
    QVector<MQTTClient> clients;
    for (int i = 0; i < count; ++i) {
        MQTTClient client = nullptr;
        const QByteArray id = QStringLiteral("tql-bench-%1-%2").arg(getpid()).arg(i).toLatin1();
        if (MQTTClient_create(&client, uri.constData(), id.constData(), MQTTCLIENT_PERSISTENCE_NONE, nullptr)
            != MQTTCLIENT_SUCCESS) {
            fprintf(stderr, "[mqttSubscriberMain] Error: cannot create client %d\n", i);
            return 1;
        }
        MQTTClient_setCallbacks(client, nullptr, connectionLost, messageArrived, nullptr);
        MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
        options.keepAliveInterval = 60;
        options.cleansession = 1;
        int rc = MQTTClient_connect(client, &options);
        if (rc == MQTTCLIENT_SUCCESS)
            rc = MQTTClient_subscribe(client, topicName.constData(), 0);
        if (rc != MQTTCLIENT_SUCCESS) {
            fprintf(stderr, "[mqttSubscriberMain] Error: client %d: connect/subscribe failed (%d)\n", i, rc);
            return 1;
        }
        clients.append(client);
    }
    const char ready[] = "ready\n";
    if (write(STDOUT_FILENO, ready, sizeof ready - 1) < 0)
        return 1;
    // Until the parent closes our input.
    char buffer[64];
    while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {}
    for (MQTTClient &client : clients) {
        MQTTClient_disconnect(client, 100);
        MQTTClient_destroy(&client);
    }
    return 0;
}

bool mqttFanout(const QString &program, int port, int subscribers, int rounds, QVector<FanoutRound> *out,
                QString *error)
{
    const int processes = std::max(1, std::min({8, QThread::idealThreadCount(), subscribers}));
    std::vector<std::unique_ptr<QProcess>> children;
    for (int p = 0; p < processes; ++p) {
        const int count = subscribers / processes + (p < subscribers % processes ? 1 : 0);
        auto child = std::make_unique<QProcess>();
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child->start(program, {QStringLiteral("--mqtt-subscriber"), QString::number(port),
                               QString::number(count), QLatin1String(Topic)});
        children.push_back(std::move(child));
    }
    auto stopChildren = [&] {
        for (auto &c : children) {
            c->closeWriteChannel();
            if (!c->waitForFinished(5000))
                c->kill();
            c->waitForFinished(2000);
        }
    };
    // Lines come from all children; the arrival times of the current round.
    QVector<QByteArray> pending(processes);
    int ready = 0;
    QVector<qint64> arrivals;
    int currentRound = -1;
    auto readChildren = [&] {
        // QProcess moves what a pipe holds into its buffer in the event loop.
        QCoreApplication::processEvents();
        for (int p = 0; p < processes; ++p) {
            QProcess &c = *children[size_t(p)];
            pending[p] += c.readAllStandardOutput();
            int nl;
            while ((nl = pending[p].indexOf('\n')) >= 0) {
                const QByteArray line = pending[p].left(nl);
                pending[p].remove(0, nl + 1);
                if (line == "ready") {
                    ++ready;
                    continue;
                }
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2 && parts.at(0).toInt() == currentRound)
                    arrivals.append(parts.at(1).toLongLong());
            }
        }
    };
    QElapsedTimer clock;
    clock.start();
    while (ready < processes && clock.elapsed() < 60000) {
        readChildren();
        bool gone = false;
        for (auto &c : children)
            gone = gone || c->state() == QProcess::NotRunning;
        if (gone)
            break;
        QThread::msleep(5);
    }
    if (ready < processes) {
        *error = QStringLiteral("MQTT subscribers not ready (%1 of %2 processes)").arg(ready).arg(processes);
        stopChildren();
        return false;
    }

    MQTTClient publisher = nullptr;
    const QByteArray uri = QStringLiteral("tcp://127.0.0.1:%1").arg(port).toLatin1();
    MQTTClient_create(&publisher, uri.constData(), "tql-bench-publisher", MQTTCLIENT_PERSISTENCE_NONE,
                      nullptr);
    MQTTClient_connectOptions options = MQTTClient_connectOptions_initializer;
    options.cleansession = 1;
    if (MQTTClient_connect(publisher, &options) != MQTTCLIENT_SUCCESS) {
        *error = QStringLiteral("MQTT publisher cannot connect");
        MQTTClient_destroy(&publisher);
        stopChildren();
        return false;
    }
    bool ok = true;
    for (int r = 0; r < rounds && ok; ++r) {
        currentRound = r;
        arrivals.clear();
        // A state diff of one changed property is a few tens of bytes.
        QByteArray payload = QByteArray::number(r);
        payload.append(QByteArray(1, '\0'));
        payload.append(QByteArray(63 - payload.size(), 'x'));
        MQTTClient_message message = MQTTClient_message_initializer;
        message.payload = payload.data();
        message.payloadlen = payload.size();
        message.qos = 0;
        const qint64 sent = steadyNs();
        MQTTClient_publishMessage(publisher, Topic, &message, nullptr);
        QElapsedTimer wait;
        wait.start();
        while (arrivals.size() < subscribers && wait.elapsed() < 10000) {
            readChildren();
            if (arrivals.size() < subscribers)
                QThread::usleep(200);
        }
        if (arrivals.size() < subscribers) {
            *error = QStringLiteral("MQTT round %1: %2 of %3 subscribers got the message")
                         .arg(r)
                         .arg(arrivals.size())
                         .arg(subscribers);
            ok = false;
            break;
        }
        const auto [first, last] = std::minmax_element(arrivals.begin(), arrivals.end());
        out->append({(*first - sent) / 1e6, (*last - sent) / 1e6});
        QThread::msleep(20);
    }
    MQTTClient_disconnect(publisher, 100);
    MQTTClient_destroy(&publisher);
    stopChildren();
    return ok;
}
