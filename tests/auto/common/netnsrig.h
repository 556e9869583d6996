#pragma once
// Servers of one installation on this machine, each with its own network
// stack, for tests and benchmarks of the main/reserve election.
//
// The calling program runs itself again inside a private user and network
// namespace (`unshare -rn`), where it is root of its own network: nothing it
// does there reaches the machine's network, and the servers' fixed TCP port
// is free whatever else runs on the machine. Inside, the first server runs
// in that namespace itself; each further one gets a namespace of its own
// joined to the first by a veth pair on 10.213.0.0/24, so the servers hear
// each other's discovery frames (multicast and broadcast on the veth) as
// servers on one network do, and every one of them listens on its own port
// 13361.
//
//   TQL_NETNS_TEST_MAIN(tst_Something)   // the whole test runs inside
//   NetnsRig rig;
//   NetnsServer *a = rig.start(program, args, env);           // 10.213.0.1
//   NetnsServer *b = rig.start(program, args, env);           // 10.213.0.2

#include "testprocess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

#include <cstdlib>
#include <unistd.h>

// One server process; its output (standard output and error, merged) is
// kept line by line with the steady time each line arrived (lineTime(),
// waitForLine()). Killed with the rig.
class NetnsServer : public TestProcess
{
public:
    explicit NetnsServer(const QString &address)
        : m_address(address)
    {
        setProcessChannelMode(QProcess::MergedChannels);
    }
    ~NetnsServer() override { killAndWait(); }

    // The address at which the others reach it.
    QString address() const { return m_address; }

private:
    QString m_address;
};

class NetnsRig
{
public:
    static constexpr const char *InsideVariable = "TQL_NETNS_RIG";

    static bool inside() { return qEnvironmentVariableIsSet(InsideVariable); }

    static QString tool(const QString &name)
    {
        return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    }

    // Whether this machine lets a user make namespaces.
    static bool available()
    {
        return !tool(QStringLiteral("unshare")).isEmpty() && !tool(QStringLiteral("ip")).isEmpty()
               && std::system("unshare -rn true >/dev/null 2>&1") == 0;
    }

    // Replaces this process by itself run inside a fresh namespace, with
    // its loopback up; returns (false) only when that cannot be done, and
    // the caller then runs where it is.
    static bool reexecInside(int argc, char **argv)
    {
        if (inside() || !available())
            return false;
        const QByteArray unshare = tool(QStringLiteral("unshare")).toLocal8Bit();
        const QByteArray ip = tool(QStringLiteral("ip")).toLocal8Bit();
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            return false;
        ::setenv(InsideVariable, "1", 1);
        std::vector<const char *> args{
            "unshare",      "-rn", "sh", "-c", "\"$0\" link set lo up || exit 1; exec \"$@\"",
            ip.constData(), self};
        for (int i = 1; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(unshare.constData(), const_cast<char *const *>(args.data()));
        ::unsetenv(InsideVariable);
        return false;
    }

    NetnsRig() = default;
    ~NetnsRig()
    {
        for (auto &s : m_servers)
            s->killAndWait();
    }

    // Starts a server: the first in this namespace, the others each in a
    // namespace of its own on the veth link. Null (with the reason in
    // *error) when it could not be started.
    NetnsServer *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                       const QString &workingDirectory, QString *error)
    {
        return startAt(int(m_servers.size()) + 1, program, arguments, env, workingDirectory, error);
    }
    // Starts a server in a namespace of its own even when it is the first,
    // so that this namespace is only the bridge's end (10.213.0.1): a test
    // here sees the servers' discovery datagrams as another host of their
    // network does. Addresses from 10.213.0.2 on.
    NetnsServer *startApart(const QString &program, const QStringList &arguments,
                            const QProcessEnvironment &env, const QString &workingDirectory, QString *error)
    {
        if (!ensureBridge(error))
            return nullptr;
        return startAt(int(m_servers.size()) + 2, program, arguments, env, workingDirectory, error, true);
    }

private:
    NetnsServer *startAt(int n, const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &env, const QString &workingDirectory, QString *error,
                         bool apart = false)
    {
        const QString address = QStringLiteral("10.213.0.%1").arg(n);
        auto server = std::make_unique<NetnsServer>(address);
        QProcess &p = *server;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workingDirectory);
        if (n == 1 && !apart) {
            // The first server lives in this namespace, on its end of the link.
            if (!ensureBridge(error))
                return nullptr;
            p.start(program, arguments);
        } else {
            // A namespace of its own: the child waits for its end of the
            // link, configures it and becomes the server.
            const QString script =
                QStringLiteral("read _ && \"$1\" link set lo up && \"$1\" addr add \"$2\"/24 dev \"$3\" && "
                               "\"$1\" link set \"$3\" up && shift 3 && exec \"$@\"");
            // Names of their own: the link of an ended namespace goes away
            // in the background.
            static int links = 0;
            ++links;
            const QString inner = QStringLiteral("tqlv%1b").arg(links);
            const QString outer = QStringLiteral("tqlv%1a").arg(links);
            p.start(tool(QStringLiteral("unshare")),
                    QStringList{"-n", "sh", "-c", script, "sh", tool(QStringLiteral("ip")), address, inner,
                                program}
                        + arguments);
            if (!p.waitForStarted(10000)) {
                *error = QStringLiteral("unshare -n did not start");
                return nullptr;
            }
            const QString pid = QString::number(p.processId());
            // The link may move only once the child has its own namespace.
            const QByteArray own = networkNamespace(QStringLiteral("self"));
            QElapsedTimer clock;
            clock.start();
            while (networkNamespace(pid) == own) {
                if (clock.elapsed() > 10000 || p.state() != QProcess::Running) {
                    *error = QStringLiteral("unshare -n made no namespace");
                    return nullptr;
                }
                QThread::msleep(2);
            }
            if (!run({"link", "add", outer, "type", "veth", "peer", "name", inner}, error)
                || !run({"link", "set", inner, "netns", pid}, error)
                || !run({"link", "set", outer, "master", "tqlbr"}, error)
                || !run({"link", "set", outer, "up"}, error))
                return nullptr;
            p.write("\n");
        }
        if (!p.waitForStarted(10000)) {
            *error = program + QStringLiteral(" did not start");
            return nullptr;
        }
        m_servers.push_back(std::move(server));
        return m_servers.back().get();
    }

public:
    // The bridge that joins the servers' namespaces, with the address
    // 10.213.0.1 of this namespace on it; made when missing.
    static bool ensureBridge(QString *error)
    {
        if (run({"link", "show", "tqlbr"}, nullptr))
            return true;
        return run({"link", "add", "tqlbr", "type", "bridge"}, error)
               && run({"link", "set", "tqlbr", "up"}, error)
               && run({"addr", "add", "10.213.0.1/24", "dev", "tqlbr"}, error);
    }

    // One ip command; false with its output in *error when it fails.
    static bool run(const QStringList &arguments, QString *error)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(tool(QStringLiteral("ip")), arguments);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) {
            if (error)
                *error = QStringLiteral("ip ") + arguments.join(' ') + QStringLiteral(": ")
                         + QString::fromLocal8Bit(p.readAll());
            return false;
        }
        return true;
    }

private:
    // "net:[inode]" of a process ("self" for this one).
    static QByteArray networkNamespace(const QString &pid)
    {
        char target[64] = {};
        const QByteArray link = QStringLiteral("/proc/%1/ns/net").arg(pid).toLatin1();
        const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
        return n > 0 ? QByteArray(target, int(n)) : QByteArray();
    }

    std::vector<std::unique_ptr<NetnsServer>> m_servers;
};

// QTEST_MAIN for tests that run servers: inside a private namespace where
// namespaces are allowed (nothing of theirs meets other programs on this
// machine, and port 13361 is free), else where they are.
#define TQL_NETNS_TEST_MAIN(TestObject)                                                                      \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        NetnsRig::reexecInside(argc, argv);                                                                  \
        QApplication app(argc, argv);                                                                        \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
