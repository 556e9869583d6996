// The plot data channel: the packets of a history in chunks of 1024
// points, and plot clients of the real server core that receive the stored
// history of the variables they ask for and then every new sample of them.

#include "serverprobe.h"
#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <neb/nbbinarystream.h>
#include <neb/nbbroadcast.h>
#include <server/server_client.h>
#include <server/server_core.h>
#include <server/server_election.h>
#include <server/server_graphics.h>
#include <server/server_starter.h>
#include <shared/tqprotocol.h>

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace TQProtocol;

namespace {

constexpr char Key[] = "plot-key";

// One packet 301 or 302 as read back.
struct Samples
{
    int id = -1;
    QString name;
    QVector<QPair<quint64, double>> points;
    bool complete = false;  // the body was read whole, nothing left over
};

Samples readSamples(int id, const QByteArray &body)
{
    Samples s;
    s.id = id;
    NBBinaryStream<> in(body);
    NBString name;
    in >> name;
    s.name = name;
    if (id == packetId(PlotPacket::GraphicPoints)) {
        qint32 n = 0;
        in >> n;
        for (qint32 i = 0; i < n && !in.hasError(); ++i) {
            quint64 time = 0;
            double value = 0;
            in >> time >> value;
            s.points.append({time, value});
        }
    }
    s.complete = !in.hasError() && in.atEnd();
    return s;
}

ServerGraphics::Points pointsOf(int n)
{
    ServerGraphics::Points points;
    for (int i = 0; i < n; ++i)
        points.append({quint64(1700000000000) + quint64(i), i * 0.5});
    return points;
}

QByteArray requestBody(const QStringList &names)
{
    NBBinaryStream<> s;
    s << names;
    return s.data();
}

}  // namespace

class tst_ServerGraphics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void historyPackets_data();
    void historyPackets();
    void livePacket();
    void requestBodies_data();
    void requestBodies();

    void historyThenLiveSamples();
    void newRequestReplacesTheWatchedNames();
    void whoGetsLiveSamples();
    void unknownVariableAndRepeatedNames();

private:
    ServerCore *core() const { return m_starter->serverCore(); }
    // Whether a session of the server gets new samples of the variable.
    bool anyWatches(const QString &name) const;
    // Stores a value of a project variable as a script would.
    void store(const QString &name, double value);
    // A plot client that proved the key and acknowledged the ready request.
    std::unique_ptr<ServerProbe> plotClient(int role = TQServer::RoleGraphics, bool ready = true);
    // The packets 301/302 that came until `name` was complete (302), in order.
    QList<Samples> history(ServerProbe &probe, const QString &name);
    // The next packet 301/302 within the time, or one with id -1.
    Samples nextSamples(ServerProbe &probe, int timeoutMs = 5000);

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;    // per-user folders in m_dir
    std::unique_ptr<QTemporaryDir> m_work;  // the server's working folder: a fresh variables store
    std::unique_ptr<ServerStarter> m_starter;
};

void tst_ServerGraphics::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_home = std::make_unique<ScratchHome>(m_dir.path());
    QVERIFY(m_home->apply());
    NBBroadcast::setLoopbackOnlyDefault(true);
    QVERIFY(CounterProject::make(m_dir.filePath("plots.baf"), m_dir.filePath("project"), "Plots", Key,
                                 {"Flow", "Level", "Temp"}));
}

void tst_ServerGraphics::init()
{
    // The variables store writes "projects/..." into the working folder and
    // reads its history back at start: each test begins without samples.
    m_work = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir::setCurrent(m_work->path()));
}

void tst_ServerGraphics::cleanup()
{
    m_starter.reset();
    QDir::setCurrent(m_dir.path());
    m_work.reset();
}

void tst_ServerGraphics::historyPackets_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<QList<int>>("sizes");
    QTest::newRow("none") << 0 << QList<int>{};
    QTest::newRow("one") << 1 << QList<int>{1};
    QTest::newRow("1024") << 1024 << QList<int>{1024};
    QTest::newRow("1025") << 1025 << QList<int>{1024, 1};
    QTest::newRow("3000") << 3000 << QList<int>{1024, 1024, 952};
}

void tst_ServerGraphics::historyPackets()
{
    QFETCH(int, points);
    QFETCH(QList<int>, sizes);
    const ServerGraphics::Points all = pointsOf(points);
    const QList<NBByteArray> packets = ServerGraphics::historyPackets(QStringLiteral("Flow"), all);
    QCOMPARE(packets.size(), sizes.size() + 1);
    QVector<QPair<quint64, double>> got;
    for (int i = 0; i < packets.size(); ++i) {
        QByteArray body = packets.at(i);
        const int id = TQNetworkTypes::takeHeader(body);
        const Samples s = readSamples(id, body);
        QVERIFY(s.complete);
        QCOMPARE(s.name, QStringLiteral("Flow"));
        if (i < sizes.size()) {
            QCOMPARE(id, packetId(PlotPacket::GraphicPoints));
            QCOMPARE(s.points.size(), sizes.at(i));
            got += s.points;
        } else {
            QCOMPARE(id, packetId(PlotPacket::GraphicDone));
        }
    }
    QCOMPARE(got, all);
}

void tst_ServerGraphics::livePacket()
{
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    QByteArray body = ServerGraphics::samplePacket(QStringLiteral("Level"), {time.toLocalTime(), 2.5});
    // Header, name (count 5 and 10 bytes), count 1, time, value.
    QCOMPARE(body.size(), 4 + 4 + 10 + 4 + 8 + 8);
    QCOMPARE(TQNetworkTypes::takeHeader(body), packetId(PlotPacket::GraphicPoints));
    const Samples s = readSamples(packetId(PlotPacket::GraphicPoints), body);
    QVERIFY(s.complete);
    QCOMPARE(s.points.size(), 1);
    QCOMPARE(s.points.first().first, quint64(1700000000123));
    QCOMPARE(s.points.first().second, 2.5);
}

void tst_ServerGraphics::requestBodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("two names") << requestBody({"Flow", "Level"}) << QStringList{"Flow", "Level"};
    QTest::newRow("empty list") << requestBody({}) << QStringList{};
    QTest::newRow("no body") << QByteArray() << QStringList{};
    QTest::newRow("forged count") << QByteArray::fromHex("ffffff7f0100000041") << QStringList{};
    QByteArray cut = requestBody({"Flow", "Level"});
    cut.chop(2);
    QTest::newRow("cut short") << cut << QStringList{};
}

void tst_ServerGraphics::requestBodies()
{
    QFETCH(QByteArray, body);
    QFETCH(QStringList, names);
    QCOMPARE(ServerGraphics::readRequest(body), names);
}

bool tst_ServerGraphics::anyWatches(const QString &name) const
{
    NBMutexLocker lock(core()->clientsMutex);
    for (ServerClient *session : qAsConst(core()->clients))
        if (session->watchesVariable(name))
            return true;
    return false;
}

void tst_ServerGraphics::store(const QString &name, double value)
{
    TQLVariablesDatabase &db = core()->engine.variablesDatabase();
    const int id = db.variableID(name);
    QVERIFY2(id >= 0, qPrintable(name));
    db.setVariableValue(id, value);
}

std::unique_ptr<ServerProbe> tst_ServerGraphics::plotClient(int role, bool ready)
{
    if (!m_starter) {
        if (!NetnsRig::inside() && ServerRig::serverPortTaken())
            return nullptr;
        QFile::remove(ServerStarter().configFile);
        m_starter = std::make_unique<ServerStarter>();
        // Every test starts a server within ten seconds of the last: no stand-by.
        QFile::remove(m_starter->failuresFile);
        m_starter->restart(m_dir.filePath("plots.baf"));
        if (!QTest::qWaitFor([this] { return core()->election.isMain(); }, 5000))
            return nullptr;
    }
    auto probe = std::make_unique<ServerProbe>();
    if (!probe->connect())
        return nullptr;
    probe->identify(role);
    NBBinaryStream<> key;
    key << NBString(QString::fromLatin1(Key));
    probe->send(DataPacket::AccessKey, key.data());
    QByteArray verdict;
    if (probe->next(&verdict) != packetId(DataPacket::KeyVerdict))
        return nullptr;
    if (ready)
        probe->send(DataPacket::Ready);
    // The server has taken everything so far.
    if (!probe->settle())
        return nullptr;
    return probe;
}

Samples tst_ServerGraphics::nextSamples(ServerProbe &probe, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    QByteArray body;
    while (clock.elapsed() < timeoutMs) {
        const int id = probe.next(&body, int(qMax<qint64>(1, timeoutMs - clock.elapsed())));
        if (id == packetId(PlotPacket::GraphicPoints) || id == packetId(PlotPacket::GraphicDone))
            return readSamples(id, body);
    }
    return Samples();
}

QList<Samples> tst_ServerGraphics::history(ServerProbe &probe, const QString &name)
{
    // Live samples may keep coming: the whole history has a deadline too.
    QList<Samples> out;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        const Samples s = nextSamples(probe);
        if (s.id < 0)
            return out;
        out << s;
        if (s.id == packetId(PlotPacket::GraphicDone) && s.name == name)
            return out;
    }
    return out;
}

void tst_ServerGraphics::historyThenLiveSamples()
{
    auto plot = plotClient();
    QVERIFY(plot);
    for (int i = 0; i < 1025; ++i)
        store("Flow", i);
    plot->send(PlotPacket::GraphicRequest, requestBody({"Flow"}));
    const QList<Samples> flow = history(*plot, "Flow");
    QCOMPARE(flow.size(), 3);
    QCOMPARE(flow.at(0).points.size(), 1024);
    QCOMPARE(flow.at(1).points.size(), 1);
    QCOMPARE(flow.at(0).points.first().second, 0.0);
    QCOMPARE(flow.at(1).points.first().second, 1024.0);
    QCOMPARE(flow.at(2).id, packetId(PlotPacket::GraphicDone));
    // Oldest first, times never going back.
    for (int i = 1; i < flow.at(0).points.size(); ++i)
        QVERIFY(flow.at(0).points.at(i).first >= flow.at(0).points.at(i - 1).first);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    store("Flow", 77.5);
    const Samples live = nextSamples(*plot);
    QCOMPARE(live.id, packetId(PlotPacket::GraphicPoints));
    QCOMPARE(live.name, QStringLiteral("Flow"));
    QCOMPARE(live.points.size(), 1);
    QCOMPARE(live.points.first().second, 77.5);
    QVERIFY(qint64(live.points.first().first) >= before - 1);
}

void tst_ServerGraphics::newRequestReplacesTheWatchedNames()
{
    auto plot = plotClient();
    QVERIFY(plot);
    store("Level", 1);
    plot->send(PlotPacket::GraphicRequest, requestBody({"Flow", "Level"}));
    QVERIFY(!history(*plot, "Level").isEmpty());
    plot->send(PlotPacket::GraphicRequest, requestBody({"Level"}));
    // The history of Level again, in full.
    const QList<Samples> level = history(*plot, "Level");
    QCOMPARE(level.size(), 2);
    QCOMPARE(level.first().points.size(), 1);
    store("Flow", 5);
    store("Level", 6);
    const Samples live = nextSamples(*plot);
    QCOMPARE(live.name, QStringLiteral("Level"));
    QCOMPARE(live.points.first().second, 6.0);
    // An empty request ends the samples (it is served on the next upkeep).
    plot->send(PlotPacket::GraphicRequest, requestBody({}));
    QTRY_VERIFY(!anyWatches("Level"));
    store("Level", 7);
    QCOMPARE(nextSamples(*plot, 500).id, -1);
}

void tst_ServerGraphics::whoGetsLiveSamples()
{
    auto first = plotClient();
    auto second = plotClient();
    auto notReady = plotClient(TQServer::RoleGraphics, false);
    auto panel = plotClient(TQServer::RoleGui);  // served, never live
    auto lowercase = plotClient();
    QVERIFY(first && second && notReady && panel && lowercase);
    for (auto *p : {first.get(), second.get(), notReady.get(), panel.get()}) {
        p->send(PlotPacket::GraphicRequest, requestBody({"Temp"}));
        QCOMPARE(history(*p, "Temp").last().id, packetId(PlotPacket::GraphicDone));
    }
    lowercase->send(PlotPacket::GraphicRequest, requestBody({"temp"}));
    QCOMPARE(history(*lowercase, "temp").size(), 1);

    store("Temp", 21.5);
    QCOMPARE(nextSamples(*first).points.value(0).second, 21.5);
    QCOMPARE(nextSamples(*second).points.value(0).second, 21.5);
    QCOMPARE(nextSamples(*notReady, 300).id, -1);
    QCOMPARE(nextSamples(*panel, 10).id, -1);
    QCOMPARE(nextSamples(*lowercase, 10).id, -1);
}

void tst_ServerGraphics::unknownVariableAndRepeatedNames()
{
    auto plot = plotClient();
    QVERIFY(plot);
    store("Level", 3);
    plot->send(PlotPacket::GraphicRequest, requestBody({"Nothing", "Level", "Level"}));
    QList<Samples> all = history(*plot, "Nothing");
    QCOMPARE(all.size(), 1);
    all = history(*plot, "Level");
    QCOMPARE(all.size(), 2);
    all = history(*plot, "Level");
    QCOMPARE(all.size(), 2);
    QCOMPARE(all.first().points.size(), 1);
}

TQL_NETNS_TEST_MAIN(tst_ServerGraphics)
#include "tst_servergraphics.moc"
