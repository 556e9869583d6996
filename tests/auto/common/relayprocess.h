#pragma once
// The cloud relay program of this build (tql_relay), started by a test at
// a port it picks itself, which it names in its listening line. Its
// standard output and error are kept together (output(), waitForLine()).
//
// Options give it a descriptor limit of its own (through prlimit, as a
// service manager's LimitNOFILE= does), more arguments, and another
// address to listen on. Its state file (the names it keeps for their
// servers' keys) lies in a folder of its own that lives as long as this
// object, unless the test names one; a restart keeps the port, the options
// and the state, as a relay that a service manager starts again does.

#include "testprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class RelayProcess
{
public:
    struct Options
    {
        QString address = QStringLiteral("127.0.0.1");
        QStringList arguments;  // more options (--max-connections, --name-timeout)
        qint64 softLimit = 0;   // RLIMIT_NOFILE to start with; 0: this process's
        qint64 hardLimit = 0;   // 0: the soft limit
    };

    RelayProcess() = default;
    // Killed: the relay is a peer of the test, unless the test stopped it.
    ~RelayProcess() { m_process.killAndWait(5000); }
    RelayProcess(const RelayProcess &) = delete;
    RelayProcess &operator=(const RelayProcess &) = delete;

    // The state file of the next start (default: "names" in a folder of
    // this object's own).
    void setStateFile(const QString &path) { m_stateFile = path; }
    QString stateFile();

    // Starts the relay and reads its address; false with the reason in
    // error() when the program is missing, ends or says something else
    // first (what it printed is in output()).
    bool start() { return start(Options()); }
    bool start(const Options &options);
    // Ends the relay, as a crash does (SIGKILL) or as a service manager
    // stops it (SIGTERM), and starts it again at the same port with the
    // same options and state file.
    bool restart(bool crash = true);
    // "127.0.0.1:port".
    QString address() const { return m_address; }
    QString host() const { return m_address.section(QLatin1Char(':'), 0, 0); }
    quint16 port() const { return quint16(m_address.section(QLatin1Char(':'), 1).toUInt()); }
    QString error() const { return m_error; }
    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    TestProcess &process() { return m_process; }
    // What it printed since its last start, and a wait for a text in it.
    QByteArray output() { return m_process.output(); }
    bool waitForOutput(const QByteArray &text, int timeoutMs = 10000)
    {
        return m_process.waitForOutput(text, timeoutMs);
    }

    // What it holds now: the line it writes on SIGUSR1 ("[Relay] ...
    // connections ..."); empty when none came within the time.
    QString report(int timeoutMs = 10000);
    // A number of the report: the one before `what` ("connections",
    // "unproven", "bytes buffered"); -1 when it is not there.
    static qint64 reportNumber(const QString &report, const QString &what);
    // SIGTERM, as a service manager stops it, and the wait: true when it
    // ended by itself with status 0.
    bool stop(int timeoutMs = 10000);

private:
    bool start(const Options &options, quint16 port);

    TestProcess m_process;
    QTemporaryDir m_folder;
    QString m_stateFile;
    Options m_options;
    QString m_address;
    QString m_error;
};
