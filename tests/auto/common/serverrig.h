#pragma once
// The real automation server program run by a test or a benchmark: a
// private home (configuration, data, runtime and temporary folders in one
// temporary folder, so nothing of the user's is read or written), a working
// folder for the project's files ("projects/..."), and helper programs
// beside it (socat pairs, device simulators) that stop with the rig.
//
// The server listens on its fixed port 13361 and takes part in the
// main/reserve election on this host, so one rig runs at a time.

#include "ptypair.h"
#include "scriptedpanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class ServerRig
{
public:
    ServerRig()
    {
        if (!m_dir.isValid())
            return;
        for (const char *sub : {"config", "data", "cache", "runtime", "tmp", "work"})
            QDir().mkpath(m_dir.filePath(QLatin1String(sub)));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No pass phrase file: this process and every program of the rig use
        // the default phrases, whatever the user who runs it has set. Read
        // once per process, so the rig is made before any stream.
        qputenv("TQL_KEYS_FILE", QFile::encodeName(keysFile()));
    }
    ~ServerRig()
    {
        stopServer();
        for (auto &p : m_helpers)
            stopProcess(*p);
    }
    ServerRig(const ServerRig &) = delete;
    ServerRig &operator=(const ServerRig &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    // A pass phrase file that does not exist.
    QString keysFile() const { return path(QStringLiteral("no-keys.conf")); }
    QString path(const QString &name = QString()) const
    {
        return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
    }
    // The server's working folder: "projects/<name>.dat" and
    // "projects/<name>_history.dat" are written here.
    QString workPath(const QString &name = QString()) const
    {
        return path(QStringLiteral("work") + (name.isEmpty() ? QString() : QLatin1Char('/') + name));
    }

    // The build's program folder: $TQL_BINARY_DIR/bin, else beside this
    // program (benchmarks live in bin/), else ../bin (tests live in tests/).
    static QString binary(const QString &name)
    {
        const QString build = qEnvironmentVariable("TQL_BINARY_DIR");
        QStringList candidates;
        if (!build.isEmpty())
            candidates << build + QStringLiteral("/bin/") + name;
        const QString here = QCoreApplication::applicationDirPath();
        candidates << here + QLatin1Char('/') + name << here + QStringLiteral("/../bin/") + name;
        for (const QString &c : candidates)
            if (QFileInfo(c).isExecutable())
                return QFileInfo(c).canonicalFilePath();
        return QString();
    }

    // Environment of every program the rig starts.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), path(QStringLiteral("tmp")));
        env.insert(QStringLiteral("TQL_KEYS_FILE"), keysFile());
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    // Starts "TQL_Server --no-graphics <package>" (with extra arguments) and
    // waits until it runs as the main server ("Server started as main" in
    // its output) and accepts panels.
    bool startServer(const QString &package, QString *error, const QStringList &extra = {},
                     int timeoutMs = 30000)
    {
        const QString program = binary(QStringLiteral("TQL_Server"));
        if (program.isEmpty()) {
            *error = QStringLiteral("TQL_Server is not built");
            return false;
        }
        if (serverPortTaken()) {
            *error = QStringLiteral("another program holds port %1").arg(TQNetworkTypes::DefaultTcpPort);
            return false;
        }
        m_server = std::make_unique<QProcess>();
        m_server->setProcessEnvironment(environment());
        m_server->setWorkingDirectory(workPath());
        m_server->setProcessChannelMode(QProcess::MergedChannels);
        {
            QMutexLocker lock(&m_logMutex);
            m_serverOutputStart = m_serverOutput.size();
        }
        QObject::connect(m_server.get(), &QProcess::readyRead, [this] {
            const QByteArray bytes = m_server->readAll();
            QMutexLocker lock(&m_logMutex);
            m_serverOutput += bytes;
            if (m_echo)
                fputs(bytes.constData(), stderr);
        });
        QElapsedTimer clock;
        clock.start();
        m_startNs = steadyNs();
        m_server->start(program, QStringList{QStringLiteral("--no-graphics")} << extra << package);
        if (!m_server->waitForStarted(10000)) {
            *error = QStringLiteral("TQL_Server did not start: ") + m_server->errorString();
            return false;
        }
        if (!waitUntil(
                [this] { return serverOutput().contains("Server started as main") || !serverRunning(); },
                timeoutMs)
            || !serverRunning()) {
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
    // when it is still there after 10 s; false when it had to be killed.
    bool stopServer()
    {
        if (!m_server)
            return true;
        const bool clean = stopProcess(*m_server);
        m_server.reset();
        return clean;
    }
    bool serverRunning() const { return m_server && m_server->state() == QProcess::Running; }
    qint64 serverPid() const { return m_server ? m_server->processId() : 0; }

    // Everything the servers of this rig printed (all starts), and what the
    // current one printed.
    QByteArray serverOutput(bool currentOnly = false) const
    {
        QCoreApplication::processEvents();
        QMutexLocker lock(&m_logMutex);
        return currentOnly ? m_serverOutput.mid(m_serverOutputStart) : m_serverOutput;
    }
    bool waitServerOutput(const QByteArray &text, int timeoutMs = 10000) const
    {
        return waitUntil([&] { return serverOutput(true).contains(text); }, timeoutMs);
    }
    // Copies the server's output to standard error as it comes.
    void setEcho(bool on) { m_echo = on; }

    // A helper program that lives as long as the rig (or until stopped);
    // null when it cannot be started.
    QProcess *startHelper(const QString &program, const QStringList &arguments, QString *error)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setWorkingDirectory(workPath());
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(program, arguments);
        if (!p->waitForStarted(10000)) {
            *error = program + QStringLiteral(" did not start: ") + p->errorString();
            return nullptr;
        }
        m_helpers.push_back(std::move(p));
        return m_helpers.back().get();
    }
    void stopHelper(QProcess *p)
    {
        for (auto &h : m_helpers)
            if (h.get() == p)
                stopProcess(*h);
    }

    // Resident memory (VmRSS) and thread count of a process, from /proc.
    static qint64 residentKiB(qint64 pid) { return statusField(pid, "VmRSS:"); }
    static qint64 threads(qint64 pid) { return statusField(pid, "Threads:"); }

    static bool serverPortTaken()
    {
        QTcpServer probe;
        return !probe.listen(QHostAddress::Any, TQNetworkTypes::DefaultTcpPort);
    }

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

    static bool stopProcess(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return true;
        p.terminate();
        if (p.waitForFinished(10000))
            return true;
        p.kill();
        p.waitForFinished(3000);
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    mutable QMutex m_logMutex;
    QByteArray m_serverOutput;
    int m_serverOutputStart = 0;
    qint64 m_startMs = 0;
    qint64 m_startNs = 0;
    bool m_echo = false;
};
