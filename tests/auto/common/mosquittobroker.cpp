/*
 * Runs a private mosquitto broker on the loopback address as a child process and exchanges
 * messages with it through the installed command-line clients. start() writes the configuration,
 * and a password file when there are users, into a temporary folder, launches the broker and
 * returns once it listens. publish() and subscriber() connect to m_port, so they come after a
 * successful start(). messages() depends on the output format that subscriber() asks for.
 */
#include "mosquittobroker.h"

#include "testports.h"

#include <QFile>
#include <QStandardPaths>
#include <QTextStream>

#include <signal.h>
#include <unistd.h>

namespace {

// Given a list of folders, findExecutable() searches these and not PATH, so a broker in an sbin
// folder is found for ordinary users too. The result is empty when the program is in none of them.
QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/usr/bin", "/sbin", "/bin"});
}

}  // namespace

// stdbuf counts as well, because subscriber() launches mosquitto_sub through it.
bool MosquittoBroker::available()
{
    return !tool(QStringLiteral("mosquitto")).isEmpty() && !tool(QStringLiteral("mosquitto_pub")).isEmpty()
           && !tool(QStringLiteral("mosquitto_sub")).isEmpty() && !tool(QStringLiteral("stdbuf")).isEmpty();
}

// With no port set beforehand, the address is usable only after start() has picked one.
QString MosquittoBroker::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

// A port set beforehand gets one attempt. The port picked here stays in m_port after success, so a
// later start() comes back on the same address.
bool MosquittoBroker::start(QString *error)
{
    // A port found free can be taken by another test before mosquitto binds
    // it; a port of our own choosing is then simply chosen again.
    const bool ownPort = !m_port;
    for (int attempt = 0;; ++attempt) {
        if (startOnce(error))
            return true;
        // Attempts run from 0 to 3: with the address in use each time, three new ports follow the
        // first and the fourth failure is final. Any other failure ends the loop at once.
        if (!ownPort || attempt == 3 || !m_addressInUse)
            return false;
        // Zero makes startOnce() pick a new port.
        m_port = 0;
    }
}

bool MosquittoBroker::startOnce(QString *error)
{
    stop();
    m_addressInUse = false;
    if (!m_port)
        m_port = TestPorts::freeTcpPort();
    if (!m_dir.isValid() || !m_port) {
        *error = QStringLiteral("no temporary folder or free port for mosquitto");
        return false;
    }
    const QString conf = m_dir.filePath(QStringLiteral("mosquitto.conf"));
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write ") + conf;
        return false;
    }
    QString access = QStringLiteral("allow_anonymous true\n");
    if (!m_users.isEmpty()) {
        const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
        // A leftover file would keep users of an earlier start and would suppress the -c below.
        QFile::remove(passwords);
        // -c creates the file and would overwrite an existing one, so only the first user gets it:
        // with two users, the first call has -b -c and the second only -b, which adds to the file.
        // -b takes the password from the arguments instead of prompting.
        for (const auto &user : qAsConst(m_users)) {
            TestProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            const QStringList args =
                QStringList{QStringLiteral("-b")}
                + (QFile::exists(passwords) ? QStringList() : QStringList{QStringLiteral("-c")})
                + QStringList{passwords, user.first, user.second};
            if (!p.startAndWait(tool(QStringLiteral("mosquitto_passwd")), args) || !p.waitForExit(10000)
                || p.exitCode() != 0) {
                *error = QStringLiteral("mosquitto_passwd failed: ") + QString::fromLocal8Bit(p.output());
                return false;
            }
        }
        access = QStringLiteral("allow_anonymous false\npassword_file %1\n").arg(passwords);
    }
    // Run as whoever started the test (mosquitto switches from root to its
    // own user otherwise), nothing kept on disk unless asked, no limits in
    // the way.
    QTextStream(&file) << "listener " << m_port << " 127.0.0.1\n"
                       << access
                       << (m_persistent ? "persistence true\npersistence_location " + m_dir.path() + "/\n"
                                        : QStringLiteral("persistence false\n"))
                       << "max_connections -1\n"
                       << "max_queued_messages 0\n"
                       << "log_dest stderr\n"
                       << "log_type error\n"
                       << "log_type warning\n"
                       << "log_type notice\n"
                       << "log_type information\n"
                       << (m_packetLog ? "log_type debug\n" : "") << "connection_messages true\n"
                       << (geteuid() == 0 ? "user root\n" : "");
    // Each temporary stream flushes into the file's buffer when its statement ends, so these lines
    // follow the settings above in order.
    for (const QString &line : qAsConst(m_configLines))
        QTextStream(&file) << line << "\n";
    // Closing writes out what is still buffered; the broker must find the whole configuration when
    // it starts.
    file.close();
    const QString program = tool(QStringLiteral("mosquitto"));
    if (program.isEmpty()) {
        *error = QStringLiteral("mosquitto is not installed");
        return false;
    }
    m_process = std::make_unique<TestProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!m_process->startAndWait(program, {QStringLiteral("-c"), conf}, 5000)) {
        *error = QStringLiteral("mosquitto did not start: ") + m_process->errorString();
        return false;
    }
    // "running" comes once every listener is bound; a port taken by someone
    // else would look open to a probe while mosquitto gives up on it.
    const bool listening = m_process->waitForOutput(" running", 5000);
    if (listening && m_process->state() == QProcess::Running && TestPorts::tcpPortTaken(quint16(m_port)))
        return true;
    // Taken from the broker's own message; it decides whether start() may try another port.
    m_addressInUse = m_process->output().contains("Address already in use");
    *error = QStringLiteral("mosquitto does not accept connections on port %1: %2")
                 .arg(m_port)
                 .arg(QString::fromLocal8Bit(m_process->output()));
    stop();
    return false;
}

void MosquittoBroker::stop()
{
    // A process held by SIGSTOP does not act on a termination request until it is continued, so it
    // is thawed first.
    freeze(false);
    if (m_process)
        m_process->stop(5000);
}

// A frozen broker keeps its sockets open, so clients meet silence rather than a closed connection.
// The signal goes out only on a change of state, and m_frozen stays false when no broker runs.
void MosquittoBroker::freeze(bool on)
{
    if (on != m_frozen && isRunning())
        ::kill(pid_t(m_process->processId()), on ? SIGSTOP : SIGCONT);
    m_frozen = on && isRunning();
}

QByteArray MosquittoBroker::output()
{
    return m_process ? m_process->output() : QByteArray();
}

void MosquittoBroker::readLog(int timeoutMs)
{
    if (!isRunning())
        return;
    // For tests that wait without an event loop: unread log output would fill the pipe and block
    // the broker in a write.
    m_process->waitForReadyRead(timeoutMs);
    m_process->output();
}

bool MosquittoBroker::waitForOutput(const QByteArray &text, int timeoutMs)
{
    return m_process && m_process->waitForOutput(text, timeoutMs);
}

// With QoS 1 mosquitto_pub waits for the broker's acknowledgement, so true means that the broker
// has taken the message.
bool MosquittoBroker::publish(const QString &topic, const QByteArray &message, QString *error,
                              const QStringList &extra)
{
    TestProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args{
        QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"), QString::number(m_port),
        QStringLiteral("-q"), QStringLiteral("1"),         QStringLiteral("-t"), topic,
        QStringLiteral("-s")};
    if (!p.startAndWait(tool(QStringLiteral("mosquitto_pub")), args + extra)) {
        *error = QStringLiteral("mosquitto_pub did not start");
        return false;
    }
    // The message from standard input: any bytes, an empty message too.
    p.write(message);
    // -s reads one message up to the end of the input; without this close the tool would go on
    // waiting for more.
    p.closeWriteChannel();
    const bool done = p.waitForExit(10000);
    if (done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    *error = QStringLiteral("mosquitto_pub failed: ") + QString::fromLocal8Bit(p.output());
    return false;
}

// The caller owns the returned process; null means failure, with the reason in error. The format
// prints the topic and the payload in hex: "on" sent to a/b gives ##a/b|6f6e, so a line break in a
// payload cannot split a line.
std::unique_ptr<TestProcess> MosquittoBroker::subscriber(const QString &filter, QString *error,
                                                         const QStringList &extra)
{
    auto p = std::make_unique<TestProcess>();
    // Debug lines (-d) tell when the subscription stands; they go to
    // standard output too and are told apart from messages by the "|".
    p->setProcessChannelMode(QProcess::MergedChannels);
    // mosquitto_sub buffers what it prints into a pipe: line by line here.
    const QStringList args = QStringList{QStringLiteral("-oL"),
                                         tool(QStringLiteral("mosquitto_sub")),
                                         QStringLiteral("-d"),
                                         QStringLiteral("-h"),
                                         QStringLiteral("127.0.0.1"),
                                         QStringLiteral("-p"),
                                         QString::number(m_port),
                                         QStringLiteral("-q"),
                                         QStringLiteral("1"),
                                         QStringLiteral("-t"),
                                         filter,
                                         QStringLiteral("-F"),
                                         QStringLiteral("##%t|%x")}
                             + extra;
    if (!p->startAndWait(tool(QStringLiteral("stdbuf")), args)) {
        *error = QStringLiteral("mosquitto_sub did not start");
        return nullptr;
    }
    // A message published before the subscription stands could be missed, so the process is handed
    // over only after this.
    if (!p->waitForOutput("Subscribed", 10000)) {
        *error = QStringLiteral("mosquitto_sub did not subscribe: ") + QString::fromLocal8Bit(p->output());
        return nullptr;
    }
    return p;
}

// Each entry is the topic, "|" and the payload in hex, such as a/b|6f6e. Hex holds no "|", so the
// last one is the separator even if the topic contains others.
QList<QByteArray> MosquittoBroker::messages(TestProcess &subscriber)
{
    QList<QByteArray> list;
    for (const TestProcess::Line &line : subscriber.lines())
        if (line.text.startsWith("##"))
            list.append(line.text.mid(2));
    return list;
}
