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

    // Before start(): the broker keeps its clients' sessions (subscriptions
    // and the QoS 1 messages queued for them) in its temporary folder over
    // a stop and the next start, as an installed broker does.
    void setPersistent(bool on) { m_persistent = on; }
    // Before start(): the log tells every packet ("Received PUBLISH from
    // <client> ...", "Sending PUBACK to <client> ...").
    void setPacketLog(bool on) { m_packetLog = on; }
    // Before start(): clients must log in as one of the users added (a
    // password file made with mosquitto_passwd; no anonymous clients).
    void addUser(const QString &name, const QString &password) { m_users.append({name, password}); }

    // Starts mosquitto on 127.0.0.1 (on a free port, or on the port it had
    // before, for a restart) and waits until it accepts connections.
    bool start(QString *error);
    // A line for the broker's configuration from its next start on
    // ("sys_interval 1", say).
    void addConfigLine(const QString &line) { m_configLines.append(line); }
    // Ends the broker (SIGTERM): its clients lose their connections.
    void stop();
    // Freezes the broker (SIGSTOP) or lets it go on (SIGCONT): its
    // connections stay open and nothing is answered meanwhile, as with a
    // broker that hangs. stop() lets it go on first.
    void freeze(bool on);
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }
    int port() const { return m_port; }
    // Its process id; 0 when it does not run.
    qint64 pid() const { return isRunning() ? m_process->processId() : 0; }
    // "127.0.0.1:<port>"
    QString address() const;

    // What the broker logged so far, and a wait for a text in it.
    QByteArray output();
    // Takes in what the broker logged meanwhile, waiting up to timeoutMs for
    // more, without turning the event loop: for a caller that holds the
    // thread, whose broker would otherwise stall on a full pipe.
    void readLog(int timeoutMs);
    bool waitForOutput(const QByteArray &text, int timeoutMs = 10000);

    // Publishes one message with mosquitto_pub (QoS 1; extra arguments
    // such as "-r" for a retained one) and waits until it is sent; false
    // with the client's output in *error otherwise.
    bool publish(const QString &topic, const QByteArray &message, QString *error,
                 const QStringList &extra = QStringList());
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
    bool m_persistent = false;
    bool m_packetLog = false;
    bool m_frozen = false;
    QList<QPair<QString, QString>> m_users;
};
