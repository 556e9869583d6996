// Fail-over of the automation server: the time from the main server killed
// (SIGKILL, as a crash or a power cut looks to the others) to the reserve
// serving panels, beside the cold restart of a lone server by a supervisor
// as the comparison.
//
// Two TQL_Server programs with reservation run in network namespaces of
// their own joined by a bridge (tests/auto/common/netnsrig.h), as two
// machines of one plant; the benchmark runs in a namespace too, so nothing
// of it meets the machine's network. Cases:
//
//   failover/takeover     kill -> the reserve logs "Server started as main"
//                         (the election decides 21 ticks of 100 ms after
//                         the last ping of the main)
//   failover/state diffs  kill -> a panel admitted by the reserve before
//                         the kill gets its first incremental state diff
//   failover/panel back   kill -> a panel that lost the main finds the new
//                         main by discovery (a request every 100 ms from the
//                         kill on) and is admitted again (form, full state,
//                         ready request)
//   restart/panel back    the same for a lone server without reservation
//                         that a supervisor starts again at once after the
//                         kill (process start, package load, script)
//   restart/main          kill -> the restarted server logs that it runs
//
//   tql_bench_failover [--quick] [--rounds n]

#include <common/benchstats.h>
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/scriptedpanel.h>
#include <common/testfiles.h>
#include <common/testprocess.h>
#include <shared/tqmulticast.h>
#include <shared/tqprotocol.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

using namespace TQProtocol;

namespace {

constexpr char Key[] = "failover-key";
constexpr int PollMs = 100;

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// Asks for servers on the discovery channel as a panel does, and keeps the
// first answer to its current request.
class Discoverer : public TQMulticast
{
public:
    Discoverer()
        : TQMulticast(false)
    {}
    ~Discoverer() override { stopRead(); }

    // Sends a request from the plant's network with a fresh frame id.
    void request()
    {
        m_id = QRandomGenerator::global()->generate();
        NBBinaryStream<> s;
        s << qint32(TQNetworkTypes::Request) << qint32(1) << NBString(QStringLiteral("10.213.0.0"));
        send(s.data(), m_id);
    }
    // The address text of the server that answered, once one did.
    QString answered()
    {
        QMutexLocker lock(&m_mutex);
        return m_address;
    }
    void reset()
    {
        QMutexLocker lock(&m_mutex);
        m_address.clear();
    }

protected:
    void receivedTQ(NBByteArray data, uint id) override
    {
        if (id != m_id.load() || TQNetworkTypes::takeHeader(data) != TQNetworkTypes::Reply)
            return;
        bool ok = false;
        const PacketServerInfo info = PacketServerInfo::fromByteArray(data, &ok);
        QMutexLocker lock(&m_mutex);
        if (ok && m_address.isEmpty())
            m_address = info.addressText;
    }

private:
    std::atomic<uint> m_id{0};
    QMutex m_mutex;
    QString m_address;
};

// The plant: a project package and per-server folders.
class Plant
{
public:
    bool prepare(QString *error)
    {
        if (!m_dir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        package = m_dir.filePath(QStringLiteral("counter.baf"));
        if (!CounterProject::make(package, m_dir.filePath(QStringLiteral("project")),
                                  QStringLiteral("Failover"), QString::fromLatin1(Key))) {
            *error = QStringLiteral("cannot write the project package");
            return false;
        }
        program = TestProcess::binary(QStringLiteral("TQL_Server"));
        if (program.isEmpty()) {
            *error = QStringLiteral("TQL_Server is not built");
            return false;
        }
        return true;
    }

    // A server's environment and working folder (fresh per round).
    QProcessEnvironment environment(int round, int server, QString *work) const
    {
        const ScratchHome own(m_dir.filePath(QStringLiteral("r%1s%2").arg(round).arg(server)));
        QDir().mkpath(own.path(QStringLiteral("work")));
        // Kills in quick succession are no failures to stop for here.
        TestFiles::writeFile(own.path(QStringLiteral("config/TQL/TQL_Server/server")),
                             "max_failures = 100000\n");
        QProcessEnvironment env = own.environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data%1").arg(round)));
        *work = own.path(QStringLiteral("work"));
        return env;
    }

    QString package;
    QString program;

private:
    QTemporaryDir m_dir;
};

// Polls discovery until a main answers, then admits a panel there; the
// steady time of its ready request, or 0.
qint64 panelBack(Discoverer &discovery, int timeoutMs, QString *error)
{
    discovery.reset();
    QElapsedTimer clock;
    clock.start();
    QString address;
    while (address.isEmpty() && clock.elapsed() < timeoutMs) {
        discovery.request();
        waitUntil([&] { return !discovery.answered().isEmpty(); }, PollMs);
        address = discovery.answered();
    }
    if (address.isEmpty()) {
        *error = QStringLiteral("no server answered discovery");
        return 0;
    }
    ScriptedPanel panel(address + QStringLiteral(":13361"));
    qint64 readyAt = 0;
    panel.onPacket = [&readyAt](const PanelLink::Packet &p) {
        if (p.id == packetId(DataPacket::ReadyRequest) && !readyAt)
            readyAt = p.ns;
    };
    if (!panel.connect() || !panel.admit(QString::fromLatin1(Key), error))
        return 0;
    return readyAt;
}

bool failoverRound(const Plant &plant, int round, Discoverer &discovery, QVector<double> *takeover,
                   QVector<double> *diffs, QVector<double> *back, QString *error)
{
    NetnsRig rig;
    QList<NetnsServer *> servers;
    for (int i = 1; i <= 2; ++i) {
        QString work;
        const QProcessEnvironment env = plant.environment(round, i, &work);
        NetnsServer *s =
            rig.start(plant.program, {"--no-graphics", "--reservation", plant.package}, env, work, error);
        if (!s)
            return false;
        servers << s;
    }
    for (NetnsServer *s : servers) {
        if (!s->waitForLine("Server started as ", 30000)) {
            *error = QStringLiteral("no role:\n") + QString::fromLocal8Bit(s->output().right(3000));
            return false;
        }
    }
    NetnsServer *main = servers.at(0)->lineTime("Server started as main") ? servers.at(0) : servers.at(1);
    NetnsServer *reserve = main == servers.at(0) ? servers.at(1) : servers.at(0);
    if (!reserve->lineTime("Server started as reserve")) {
        *error = QStringLiteral("not one main and one reserve");
        return false;
    }

    // A panel that stands by at the reserve.
    ScriptedPanel standby(reserve->address() + QStringLiteral(":13361"));
    std::atomic<qint64> armedAt{0};
    std::atomic<qint64> diffAt{0};
    standby.onPacket = [&](const PanelLink::Packet &p) {
        if (p.id == packetId(DataPacket::StateDiff) && armedAt.load() && p.ns > armedAt.load()
            && !diffAt.load())
            diffAt = p.ns;
    };
    if (!standby.connect() || !standby.admit(QString::fromLatin1(Key), error))
        return false;
    // Meet the main's ping at a random phase.
    waitUntil([] { return false; }, 500 + int(QRandomGenerator::global()->bounded(PollMs)));

    armedAt = steadyNs();
    const qint64 killed = main->killAndWait();
    // The panel of the main notices the loss and looks for a server at once.
    const qint64 ready = panelBack(discovery, 15000, error);
    if (!ready)
        return false;
    const qint64 tookOver = reserve->waitForLine("Server started as main", 15000, killed);
    if (!tookOver) {
        *error = QStringLiteral("the reserve did not take over:\n")
                 + QString::fromLocal8Bit(reserve->output().right(3000));
        return false;
    }
    waitUntil(
        [&] {
            standby.pump();
            return diffAt.load() != 0;
        },
        5000);
    takeover->append((tookOver - killed) / 1e6);
    back->append((ready - killed) / 1e6);
    if (diffAt.load())
        diffs->append((diffAt.load() - killed) / 1e6);
    return true;
}

bool restartRound(const Plant &plant, int round, Discoverer &discovery, QVector<double> *mainUp,
                  QVector<double> *back, QString *error)
{
    NetnsRig rig;
    QString work;
    const QProcessEnvironment env = plant.environment(round, 9, &work);
    // A lone server answers discovery from here (the namespace of the rig's
    // first server), as the reserve did above from its own.
    NetnsServer *first = rig.start(plant.program, {"--no-graphics", plant.package}, env, work, error);
    if (!first || !first->waitForLine("Server started as main", 30000)) {
        if (first)
            *error = QStringLiteral("no main:\n") + QString::fromLocal8Bit(first->output().right(3000));
        return false;
    }
    waitUntil([] { return false; }, 500 + int(QRandomGenerator::global()->bounded(PollMs)));
    const qint64 killed = first->killAndWait();
    // The supervisor starts it again at once; its panel looks for it at once.
    NetnsServer again(first->address());
    again.setProcessEnvironment(env);
    again.setWorkingDirectory(work);
    again.start(plant.program, {"--no-graphics", plant.package});
    const qint64 ready = panelBack(discovery, 30000, error);
    if (!ready)
        return false;
    const qint64 upAt = again.waitForLine("Server started as main", 30000, killed);
    if (!upAt) {
        *error = QStringLiteral("the restarted server did not run:\n")
                 + QString::fromLocal8Bit(again.output().right(3000));
        return false;
    }
    mainUp->append((upAt - killed) / 1e6);
    back->append((ready - killed) / 1e6);
    return true;
}

void report(const QString &caseName, const QVector<double> &ms, const QString &note)
{
    const BenchStats s = benchStats(ms);
    benchResult(QStringLiteral("failover"), caseName, s, QStringLiteral("ms"),
                QStringLiteral("min %1; %2").arg(benchNumber(s.min), note));
}

}  // namespace

int main(int argc, char **argv)
{
    NetnsRig::reexecInside(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption quick(QStringLiteral("quick"), QStringLiteral("A smoke run: 2 rounds."));
    const QCommandLineOption rounds(QStringLiteral("rounds"), QStringLiteral("Rounds per case (default 8)."),
                                    QStringLiteral("n"), QStringLiteral("8"));
    parser.addOptions({quick, rounds});
    parser.addHelpOption();
    parser.process(app);
    if (!NetnsRig::inside()) {
        err() << "tql_bench_failover: network namespaces are not allowed here (unshare -rn); "
                 "two servers on one machine need them\n";
        return 0;
    }
    const int n = parser.isSet(quick) ? 2 : qMax(1, parser.value(rounds).toInt());

    Plant plant;
    QString error;
    if (!plant.prepare(&error)) {
        err() << "tql_bench_failover: " << error << "\n";
        return 1;
    }
    // The benchmark asks from the plant's network, like a panel on it.
    if (!NetnsRig::ensureBridge(&error)) {
        err() << "tql_bench_failover: " << error << "\n";
        return 1;
    }
    Discoverer discovery;
    discovery.startRead();

    QVector<double> takeover, diffs, back, restartUp, restartBack;
    for (int round = 0; round < n; ++round) {
        if (!failoverRound(plant, round, discovery, &takeover, &diffs, &back, &error)) {
            err() << "tql_bench_failover: fail-over round " << round << ": " << error << "\n";
            return 1;
        }
        if (!restartRound(plant, round, discovery, &restartUp, &restartBack, &error)) {
            err() << "tql_bench_failover: restart round " << round << ": " << error << "\n";
            return 1;
        }
        err() << "round " << round << ": takeover " << takeover.last() << " ms, panel back " << back.last()
              << " ms; restart: main " << restartUp.last() << " ms, panel back " << restartBack.last()
              << " ms\n";
        err().flush();
    }
    err() << benchMachine() << "\n";
    err().flush();
    report(QStringLiteral("failover/takeover"), takeover, QStringLiteral("election: 21 ticks of 100 ms"));
    report(QStringLiteral("failover/state diffs"), diffs, QStringLiteral("panel waiting at the reserve"));
    report(QStringLiteral("failover/panel back"), back, QStringLiteral("discovery every 100 ms, admission"));
    report(QStringLiteral("restart/main"), restartUp, QStringLiteral("lone server started again at once"));
    report(QStringLiteral("restart/panel back"), restartBack, QStringLiteral("comparison: cold restart"));
    return 0;
}
