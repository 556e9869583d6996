#pragma once
// A real MQTT broker for tests and benchmarks: Debian's mosquitto, started
// privately on a free loopback port with a temporary configuration, and
// its command-line clients (mosquitto_pub, mosquitto_sub) as independent
// peers on it.
//
// The broker's log (notices: connections with their client ids and user
// names, disconnections) is kept as it comes (output()).

#include "testprocess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class MosquittoBroker
{
public:
    MosquittoBroker() = default;
    ~MosquittoBroker() { stop(); }
    MosquittoBroker(const MosquittoBroker &) = delete;
    MosquittoBroker &operator=(const MosquittoBroker &) = delete;

    // Whether mosquitto and its clients are installed.
    static bool available();

    // Starts mosquitto on 127.0.0.1 (on a free port, or on the port it had
    // before, for a restart) and waits until it accepts connections.
    bool start(QString *error);
    // A line for the broker's configuration from its next start on
    // ("sys_interval 1", say).
    void addConfigLine(const QString &line) { m_configLines.append(line); }
    // Ends the broker (SIGTERM): its clients lose their connections.
    void stop();
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    int port() const { return m_port; }
    // Its process id; 0 when it does not run.
    qint64 pid() const { return isRunning() ? m_process->processId() : 0; }
    // "127.0.0.1:<port>"
    QString address() const;

    // What the broker logged so far, and a wait for a text in it.
    QByteArray output();
    bool waitForOutput(const QByteArray &text, int timeoutMs = 10000);

    // Publishes one message with mosquitto_pub (QoS 1) and waits until it
    // is sent; false with the client's output in *error otherwise.
    bool publish(const QString &topic, const QByteArray &message, QString *error);
    // A mosquitto_sub on the topic filter, each message printed as
    // "<topic>|<payload in hex>" on a line of its own; null when it could
    // not subscribe within 10 s (the reason in *error). Ends with its owner.
    std::unique_ptr<TestProcess> subscriber(const QString &filter, QString *error,
                                            const QStringList &extra = QStringList());
    // The complete "<topic>|<hex>" lines a subscriber printed.
    static QList<QByteArray> messages(TestProcess &subscriber);

private:
    bool startOnce(QString *error);

    QTemporaryDir m_dir;
    QStringList m_configLines;
    std::unique_ptr<TestProcess> m_process;
    int m_port = 0;
    bool m_addressInUse = false;
};
