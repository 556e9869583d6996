// Recorded discovery datagrams played back to the servers of a plant, as a
// host on their network could: the servers (the program itself, each in a
// network namespace of its own, joined by a bridge whose end is this test's
// namespace) must keep their roles, and a recorded discovery request must
// draw no answer. The test cannot read the datagrams (they are encrypted
// under the installation's key); it only keeps and sends them again.
//
// The freshness window is set to one second, so that a recording is stale
// as soon as it is played back.

#include <common/counterproject.h>
#include <common/netnsrig.h>
#include <common/scratchhome.h>
#include <common/testfiles.h>
#include <common/testwait.h>
#include <server/server_election.h>
#include <shared/tqclientchannel.h>

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char Key[] = "replay-key";

// The datagrams that reach this end of the bridge on the discovery ports
// (multicast group and broadcast port), with their senders; and a way to
// send them again, as broadcasts on the bridge.
class DatagramTap
{
public:
    struct Datagram
    {
        QString from;
        QByteArray bytes;
    };

    ~DatagramTap() { stop(); }

    bool start(QString *error)
    {
        const auto bound = [&](int port) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int on = 1;
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(quint16(port));
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
                *error = QStringLiteral("cannot bind port %1").arg(port);
                ::close(fd);
                return -1;
            }
            return fd;
        };
        m_multicast = bound(13380);
        m_broadcast = bound(13382);
        if (m_multicast < 0 || m_broadcast < 0)
            return false;
        ip_mreq group{};
        group.imr_multiaddr.s_addr = inet_addr("232.13.3.15");
        group.imr_interface.s_addr = inet_addr("10.213.0.1");
        if (::setsockopt(m_multicast, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
            *error = QStringLiteral("cannot join the discovery group on the bridge");
            return false;
        }
        m_running = true;
        m_reader = std::thread([this] { read(); });
        return true;
    }
    void stop()
    {
        m_running = false;
        if (m_reader.joinable())
            m_reader.join();
        for (int *fd : {&m_multicast, &m_broadcast}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }

    // What came from that sender so far, each datagram once (the copies of
    // one frame on the two paths are one datagram).
    QList<QByteArray> from(const QString &sender) const
    {
        QMutexLocker lock(&m_mutex);
        QList<QByteArray> out;
        for (const Datagram &d : m_datagrams)
            if (d.from == sender)
                out << d.bytes;
        return out;
    }

    // Sends a datagram again, as a broadcast on the bridge.
    void replay(const QByteArray &bytes)
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(13382);
        to.sin_addr.s_addr = inet_addr("10.213.0.255");
        ::sendto(m_broadcast, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to);
    }

private:
    void read()
    {
        QByteArray buffer(65536, Qt::Uninitialized);
        while (m_running) {
            pollfd fds[2] = {{m_multicast, POLLIN, 0}, {m_broadcast, POLLIN, 0}};
            if (::poll(fds, 2, 50) <= 0)
                continue;
            for (const pollfd &p : fds) {
                if (!(p.revents & POLLIN))
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(p.fd, buffer.data(), size_t(buffer.size()), 0,
                                             reinterpret_cast<sockaddr *>(&from), &len);
                if (n <= 0)
                    continue;
                const QByteArray bytes(buffer.constData(), int(n));
                QMutexLocker lock(&m_mutex);
                if (m_seen.contains(bytes))
                    continue;
                m_seen.insert(bytes);
                m_datagrams.append({QString::fromLatin1(inet_ntoa(from.sin_addr)), bytes});
            }
        }
    }

    int m_multicast = -1;
    int m_broadcast = -1;
    std::atomic<bool> m_running{false};
    std::thread m_reader;
    mutable QMutex m_mutex;
    QList<Datagram> m_datagrams;
    QSet<QByteArray> m_seen;
};

// The numbers of the refusal lines of a server's election, in order.
QList<int> refusalCounts(NetnsServer &server)
{
    static const QRegularExpression line(
        QStringLiteral("\\[ServerElection\\] refused [^\n]*\\((\\d+) refused since the last such line\\)"));
    QList<int> counts;
    auto it = line.globalMatch(QString::fromLocal8Bit(server.output()));
    while (it.hasNext())
        counts << it.next().captured(1).toInt();
    return counts;
}

// The election packets named by a server's refusal lines of replays, in
// order.
struct RefusedPacket
{
    QString name;
    int type = 0;
    quint32 seed = 0;
};
QList<RefusedPacket> refusedPackets(NetnsServer &server)
{
    static const QRegularExpression line(QStringLiteral(
        "\\[ServerElection\\] refused election packet (\\w+) \\((\\d+)\\) of seed (\\d+) as a replay: "));
    QList<RefusedPacket> packets;
    auto it = line.globalMatch(QString::fromLocal8Bit(server.output()));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        packets.append({m.captured(1), m.captured(2).toInt(), m.captured(3).toUInt()});
    }
    return packets;
}

// The election seed a server printed at its start; 0 before.
quint32 seedOf(NetnsServer &server)
{
    static const QRegularExpression seed(QStringLiteral("\\[ServerElection\\] seed (\\d+)"));
    return seed.match(QString::fromLocal8Bit(server.output())).captured(1).toUInt();
}

}  // namespace

class tst_ElectionReplay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordingsChangeNoRole();
    void recordedRequestsDrawNoAnswer();

private:
    NetnsServer *startServer(bool reservation);

    QTemporaryDir m_dir;
    std::unique_ptr<ScratchHome> m_home;
    QString m_package;
    NetnsRig m_rig;
    DatagramTap m_tap;
    int m_started = 0;
};

void tst_ElectionReplay::initTestCase()
{
    if (!NetnsRig::inside())
        QSKIP("network namespaces are not allowed here: servers of one plant need them");
    QVERIFY(m_dir.isValid());
    // This process reads the same (default) keys as the servers, none of
    // the user's.
    m_home = std::make_unique<ScratchHome>(m_dir.filePath(QStringLiteral("test")));
    QVERIFY(m_home->apply());
    m_package = m_dir.filePath(QStringLiteral("replay.baf"));
    QVERIFY(CounterProject::make(m_package, m_dir.filePath(QStringLiteral("project")),
                                 QStringLiteral("Replay"), QString::fromLatin1(Key)));
    QString error;
    QVERIFY2(NetnsRig::ensureBridge(&error), qPrintable(error));
    QVERIFY2(m_tap.start(&error), qPrintable(error));
}

NetnsServer *tst_ElectionReplay::startServer(bool reservation)
{
    const ScratchHome own(m_dir.filePath(QStringLiteral("server%1").arg(++m_started)));
    if (!own.isValid() || !QDir().mkpath(own.path("work")))
        return nullptr;
    if (!TestFiles::writeFile(own.path("config/TQL/TQL_Server/server"),
                              "max_failures = 100\ndiscovery_window = 1\n"))
        return nullptr;
    QStringList arguments{QStringLiteral("--no-graphics")};
    if (reservation)
        arguments << QStringLiteral("--reservation");
    arguments << m_package;
    QString error;
    NetnsServer *server = m_rig.startApart(TestProcess::binary(QStringLiteral("TQL_Server")), arguments,
                                           own.environment(), own.path("work"), &error);
    if (!server)
        qWarning().noquote() << error;
    return server;
}

void tst_ElectionReplay::recordingsChangeNoRole()
{
    // A main, and a server that joins it: the main tells the newcomer it
    // is main; everything it says is recorded.
    // Its seed should beat at least half of all seeds, so that the new
    // server below draws one it beats within a few starts.
    NetnsServer *dead = nullptr;
    for (int attempt = 0; attempt < 16 && !dead; ++attempt) {
        dead = startServer(true);
        QVERIFY(dead);
        QVERIFY2(dead->waitForLine("Server started as main", 20000), dead->output().constData());
        if (qint32(seedOf(*dead)) >= 0) {
            dead->killAndWait();
            dead = nullptr;
        }
    }
    QVERIFY2(dead, "no start drew a seed below the middle");
    NetnsServer *newcomer = startServer(true);
    QVERIFY(newcomer);
    QVERIFY2(newcomer->waitForLine("Server started as reserve", 20000), newcomer->output().constData());
    QVERIFY(waitUntil([&] { return m_tap.from(dead->address()).size() > 30; }, 10000));
    const quint32 deadSeed = seedOf(*dead);
    QVERIFY(deadSeed != 0);
    dead->killAndWait();
    newcomer->killAndWait();
    const QList<QByteArray> recording = m_tap.from(dead->address());
    QVERIFY(recording.size() > 30);

    // A new server, while the recording plays on: it is not kept in
    // reserve, and once main it is not demoted. Its seed must be one that
    // the dead main's would beat, or the recording could not demote it
    // anyway; a start with another seed is tried again.
    NetnsServer *server = nullptr;
    for (int attempt = 0; attempt < 20; ++attempt) {
        server = startServer(true);
        QVERIFY(server);
        QVERIFY(waitUntil([&] { return seedOf(*server) != 0; }, 20000));
        if (ServerElection::wins(deadSeed, seedOf(*server)))
            break;
        server->killAndWait();
        server = nullptr;
    }
    QVERIFY2(server, "no start drew a seed the dead main's beats");
    qint64 mainAt = 0;
    QVERIFY2(waitUntil(
                 [&] {
                     for (const QByteArray &d : recording)
                         m_tap.replay(d);
                     mainAt = server->lineTime("Server started as main");
                     return mainAt != 0;
                 },
                 15000),
             server->output().right(3000).constData());
    QVERIFY(!server->lineTime("Server started as reserve"));
    // Three more seconds of the recording, the dead main's word that it is
    // main among it.
    QVERIFY(!waitUntil(
        [&] {
            for (const QByteArray &d : recording)
                m_tap.replay(d);
            return server->lineTime("Server started as reserve") != 0;
        },
        3000));
    // The operator reads what happened: refused replays, as debug lines,
    // one at once and then one per 10 s with the number since, the last
    // burst's too.
    QVERIFY2(waitUntil([&] { return refusalCounts(*server).size() >= 2; }, 15000),
             server->output().right(3000).constData());
    const QList<int> counts = refusalCounts(*server);
    QCOMPARE(counts.first(), 1);
    QVERIFY2(counts.at(1) > 1, server->output().right(3000).constData());
    QVERIFY2(counts.size() <= 3, server->output().right(3000).constData());
    // Each line names the latest packet it stands for: any of the dead
    // main's election packets (which one depends on where in the recording
    // the line fell due), by name and number, with the dead main's seed.
    const QByteArray output = server->output();
    const QList<RefusedPacket> refusals = refusedPackets(*server);
    QCOMPARE(refusals.size(), counts.size());
    const QMap<int, QString> recorded{{TQNetworkTypes::ServerNew, QStringLiteral("ServerNew")},
                                      {TQNetworkTypes::ServerPing, QStringLiteral("ServerPing")},
                                      {TQNetworkTypes::ServerAlreadyMain, QStringLiteral("ServerAlreadyMain")}};
    for (const RefusedPacket &r : refusals) {
        QCOMPARE(recorded.value(r.type), r.name);
        QCOMPARE(r.seed, deadSeed);
    }
    QVERIFY(!output.contains("Warning: refused"));
    QVERIFY(!output.contains("are the clocks set"));
    server->killAndWait();
}

void tst_ElectionReplay::recordedRequestsDrawNoAnswer()
{
    // Two main servers (no reservation: both answer) and a client looking
    // for servers on this end of the bridge: each of its requests is
    // answered once by each.
    NetnsServer *first = startServer(false);
    NetnsServer *second = startServer(false);
    QVERIFY(first && second);
    for (NetnsServer *s : {first, second})
        QVERIFY2(s->waitForLine("Server started as main", 20000), s->output().constData());
    std::unique_ptr<TQClientChannel> asker = std::make_unique<TQClientChannel>(true);
    asker->setID(0x5eed);
    asker->start();
    QVERIFY(waitUntil([&] { return m_tap.from(first->address()).size() >= 4; }, 10000));
    asker.reset();
    const QList<QByteArray> requests = m_tap.from(QStringLiteral("10.213.0.1"));
    QVERIFY(requests.size() >= 4);
    const auto answered = [&](NetnsServer *s) { return m_tap.from(s->address()).size(); };
    const int firstAnswers = answered(first);
    const int secondAnswers = answered(second);
    QVERIFY(firstAnswers <= requests.size() && secondAnswers <= requests.size());

    // Played again and again, the requests draw nothing more: the servers
    // saw them (the very datagrams, which their channel also remembers for
    // a while), and soon they are older than the window too.
    const auto replayed = [&] {
        for (const QByteArray &d : requests)
            m_tap.replay(d);
    };
    QVERIFY(!waitUntil(
        [&] {
            replayed();
            return answered(first) > firstAnswers || answered(second) > secondAnswers;
        },
        3000));

    // Nor from a server that starts afresh and never saw them.
    NetnsServer *third = startServer(false);
    QVERIFY(third);
    QVERIFY2(third->waitForLine("Server started as main", 20000), third->output().constData());
    QVERIFY(!waitUntil(
        [&] {
            replayed();
            return answered(third) > 0;
        },
        2000));
    QVERIFY2(
        third->output().contains("refused discovery request of requester 24301 as a replay: its stamp is "),
        third->output().right(3000).constData());
    QVERIFY2(third->output().contains(" s behind this clock"), third->output().right(3000).constData());
    for (NetnsServer *s : {first, second, third})
        s->killAndWait();
}

TQL_NETNS_TEST_MAIN(tst_ElectionReplay)
#include "tst_electionreplay.moc"
