#pragma once
// The real automation server program run by a test or a benchmark: a
// private home (the per-user folders of a ScratchHome, so nothing of the
// user's is read or written), a working folder for the project's files
// ("projects/..."), and helper programs beside it (device simulators) that
// stop with the rig.
//
// The server listens on its fixed port 13361 and takes part in the
// main/reserve election on this host, so one rig runs at a time.

#include "ptypair.h"
#include "scratchhome.h"
#include "testports.h"
#include "testprocess.h"
#include "testwait.h"
#include <neb/nbdescriptorlimit.h>
#include <shared/tqpackets.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <memory>
#include <vector>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

class ServerRig
{
public:
    ServerRig()
    {
        if (!m_home.isValid())
            return;
        QDir().mkpath(workPath());
        // No pass phrase file: this process and every program of the rig use
        // the default phrases, whatever the user who runs it has set. Read
        // once per process, so the rig is made before any stream.
        qputenv("TQL_KEYS_FILE", QFile::encodeName(keysFile()));
    }
    ~ServerRig()
    {
        stopServer();
        for (auto &p : m_helpers)
            p->stop(10000);
    }
    ServerRig(const ServerRig &) = delete;
    ServerRig &operator=(const ServerRig &) = delete;

    bool isValid() const { return m_home.isValid(); }
    // The rig's per-user folders; a test that plays panels in this process
    // applies them to itself.
    ScratchHome &home() { return m_home; }
    // A pass phrase file that does not exist.
    QString keysFile() const { return m_home.keysFile(); }
    QString path(const QString &name = QString()) const { return m_home.path(name); }
    // The server's working folder: "projects/<name>.dat" and
    // "projects/<name>_history.dat" are written here.
    QString workPath(const QString &name = QString()) const
    {
        return path(QStringLiteral("work") + (name.isEmpty() ? QString() : QLatin1Char('/') + name));
    }

    // Environment of every program the rig starts.
    QProcessEnvironment environment() const { return m_home.environment(); }
    // A variable for the server program alone, from its next start on (a
    // preloaded library that fakes its wall clock, say).
    void setServerVariable(const QString &name, const QString &value)
    {
        m_serverVariables.insert(name, value);
    }

    // Starts "TQL_Server --no-graphics <package>" (with extra arguments) and
    // waits until it runs as the main server ("Server started as main" in
    // its output) and accepts panels. The build's program unless another
    // one is given (a copy with files of its own beside it).
    bool startServer(const QString &package, QString *error, const QStringList &extra = {},
                     int timeoutMs = 30000, const QString &serverProgram = QString())
    {
        const QString program =
            serverProgram.isEmpty() ? TestProcess::binary(QStringLiteral("TQL_Server")) : serverProgram;
        if (program.isEmpty()) {
            *error = QStringLiteral("TQL_Server is not built");
            return false;
        }
        if (serverPortTaken()) {
            *error = QStringLiteral("another program holds port %1").arg(TQNetworkTypes::DefaultTcpPort);
            return false;
        }
        if (m_server)
            m_previousOutput += m_server->output();
        m_server = std::make_unique<TestProcess>();
        QProcessEnvironment env = environment();
        env.insert(m_serverVariables);
        m_server->setProcessEnvironment(env);
        m_server->setWorkingDirectory(workPath());
        m_server->setProcessChannelMode(QProcess::MergedChannels);
        m_server->setEcho(m_echo);
        QElapsedTimer clock;
        clock.start();
        m_startNs = steadyNs();
        m_server->start(program, QStringList{QStringLiteral("--no-graphics")} << extra << package);
        if (!m_server->waitForStarted(10000)) {
            *error = QStringLiteral("TQL_Server did not start: ") + m_server->errorString();
            return false;
        }
        if (!m_server->waitForOutput("Server started as main", timeoutMs)) {
            *error = QStringLiteral("TQL_Server did not become main within %1 ms; its output:\n%2")
                         .arg(timeoutMs)
                         .arg(QString::fromLocal8Bit(serverOutput().right(4000)));
            return false;
        }
        m_startMs = clock.elapsed();
        // Someone else may have taken the port since it was found free.
        if (serverOutput(true).contains("Can`t listen on port")) {
            *error = QStringLiteral("TQL_Server could not listen: another program took port %1")
                         .arg(TQNetworkTypes::DefaultTcpPort);
            stopServer();
            return false;
        }
        return true;
    }
    // Milliseconds from starting the program to "Server started as main".
    qint64 startMs() const { return m_startMs; }
    // Steady-clock time (steadyNs) at which the server program was started.
    qint64 startNs() const { return m_startNs; }

    // Ends the server the way a service manager does (SIGTERM), killing it
    // when it is still there after 10 s; false when it had to be killed or
    // did not end with status 0 (a crash on the way out, say).
    bool stopServer()
    {
        if (!m_server)
            return true;
        const bool running = m_server->state() != QProcess::NotRunning;
        const bool clean =
            m_server->stop(10000)
            && (!running || (m_server->exitStatus() == QProcess::NormalExit && m_server->exitCode() == 0));
        m_previousOutput += m_server->output();
        m_server.reset();
        return clean;
    }
    // Sends a signal to the server and waits up to timeoutMs for it to end;
    // true when it ended by itself (not killed by the signal), with its exit
    // code in *exitCode.
    bool signalServer(int signal, int timeoutMs, int *exitCode)
    {
        if (!m_server || m_server->state() != QProcess::Running)
            return false;
        ::kill(pid_t(m_server->processId()), signal);
        if (!m_server->waitForExit(timeoutMs)) {
            m_server->killAndWait();
            return false;
        }
        *exitCode = m_server->exitCode();
        return m_server->exitStatus() == QProcess::NormalExit;
    }
    bool serverRunning() const { return m_server && m_server->state() == QProcess::Running; }
    qint64 serverPid() const { return m_server ? m_server->processId() : 0; }

    // Everything the servers of this rig printed (all starts), and what the
    // current one printed.
    QByteArray serverOutput(bool currentOnly = false) const
    {
        QCoreApplication::processEvents();
        const QByteArray current = m_server ? m_server->output() : QByteArray();
        return currentOnly ? current : m_previousOutput + current;
    }
    bool waitServerOutput(const QByteArray &text, int timeoutMs = 10000) const
    {
        return m_server && m_server->waitForOutput(text, timeoutMs);
    }
    // The steady time (steadyNs) at which the current server printed the
    // first line holding text; 0 when it has not.
    qint64 serverLineTime(const QByteArray &text) const { return m_server ? m_server->lineTime(text) : 0; }
    // Copies the server's output to standard error as it comes.
    void setEcho(bool on)
    {
        m_echo = on;
        if (m_server)
            m_server->setEcho(on);
    }

    // The server's end of the demo device's line, a pty link.
    QString deviceLine() const { return path(QStringLiteral("tty-server")); }
    // The demo's lamp and sensor (tql_demo_device) at the far end of a pty
    // pair whose near end is deviceLine(), once it says it is ready; null,
    // with the reason, when either does not start.
    TestProcess *startDemoDevice(PtyPair &pty, QString *error)
    {
        const QString far = path(QStringLiteral("tty-device"));
        if (!pty.start(deviceLine(), far)) {
            *error = pty.error();
            return nullptr;
        }
        TestProcess *p = startHelper(TestProcess::binary(QStringLiteral("tql_demo_device")), {far}, error);
        if (p && !p->waitForOutput("lamp 1 and sensor 2", 10000)) {
            *error = QStringLiteral("the demo device never got ready: ") + QString::fromUtf8(p->output());
            return nullptr;
        }
        return p;
    }

    // A helper program that lives as long as the rig (or until stopped),
    // its output and error merged; null when it cannot be started.
    TestProcess *startHelper(const QString &program, const QStringList &arguments, QString *error)
    {
        auto p = std::make_unique<TestProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(workPath());
        p->setProcessChannelMode(QProcess::MergedChannels);
        if (!p->startAndWait(program, arguments)) {
            *error = program + QStringLiteral(" did not start: ") + p->errorString();
            return nullptr;
        }
        m_helpers.push_back(std::move(p));
        return m_helpers.back().get();
    }
    void stopHelper(TestProcess *p)
    {
        for (auto &h : m_helpers)
            if (h.get() == p)
                h->stop(10000);
    }

    // Resident memory (VmRSS) and thread count of a process, from /proc.
    static qint64 residentKiB(qint64 pid) { return statusField(pid, "VmRSS:"); }
    static qint64 threads(qint64 pid) { return statusField(pid, "Threads:"); }
    // The user and system time a process has had so far, in seconds, from
    // /proc; -1 when it cannot be read.
    static double processorSeconds(qint64 pid)
    {
        QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        // After the command name, which may hold blanks: utime and stime
        // are the 12th and 13th fields.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        return (fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }

    // The processor time a process takes over the next windowMs (a wait
    // that runs this thread's events), in seconds; -1 when unreadable.
    static double processorSecondsOver(qint64 pid, int windowMs)
    {
        const double before = processorSeconds(pid);
        waitUntil([] { return false; }, windowMs);
        const double after = processorSeconds(pid);
        return before < 0 || after < 0 ? -1 : after - before;
    }

    // Raises this process's descriptor limit to `needed` (programs it starts
    // inherit it): a thousand connections take a socket and a wake-up each,
    // here and in the server. False when the hard limit does not allow it.
    static bool raiseDescriptorLimit(int needed)
    {
        const qint64 limit = NBDescriptorLimit::raiseTo(needed);
        return limit < 0 || limit >= needed;
    }

    // Whether another program holds the server's port on this host (tests
    // that need it skip then).
    static bool serverPortTaken() { return TestPorts::tcpPortTaken(TQNetworkTypes::DefaultTcpPort); }

private:
    static qint64 statusField(qint64 pid, const char *field)
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith(field))
                return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    ScratchHome m_home;
    QProcessEnvironment m_serverVariables;
    std::unique_ptr<TestProcess> m_server;
    std::vector<std::unique_ptr<TestProcess>> m_helpers;
    QByteArray m_previousOutput;
    qint64 m_startMs = 0;
    qint64 m_startNs = 0;
    bool m_echo = false;
};
