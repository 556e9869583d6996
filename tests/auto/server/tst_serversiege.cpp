// The server program with its default bounds under a flood of connections
// that hold no key: a thousand silent connections from twenty addresses,
// each opened again as soon as the server closes it. Panels admitted
// before stay, and a panel from an address the flood does not use is
// admitted within a few seconds.

#include <common/benchrig.h>
#include <common/connectionflood.h>
#include <common/netnsrig.h>
#include <common/testfiles.h>

#include <QElapsedTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

constexpr int Flood = 1000;
constexpr int FloodAddresses = 20;
constexpr int AdmitWithinMs = 5000;

}  // namespace

class tst_ServerSiege : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void panelAdmittedDuringAFlood();

private:
    std::unique_ptr<BenchRig> m_bench;
};

void tst_ServerSiege::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // The flood's sockets here, and in the server each connection's socket
    // and its read thread's wake-up (it raises its own limit from this).
    if (!ServerRig::raiseDescriptorLimit(2 * Flood + 512))
        QSKIP("the descriptor limit does not allow a thousand connections");
    m_bench = std::make_unique<BenchRig>();
    // The server's own defaults, not the benchmarks' roomier bounds.
    QVERIFY(TestFiles::writeFile(m_bench->rig.path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "# the defaults\n"));
    QString error;
    QVERIFY2(m_bench->start(2, &error), qPrintable(error));
}

void tst_ServerSiege::cleanupTestCase()
{
    if (m_bench)
        QVERIFY2(m_bench->rig.stopServer(), "the server did not end on SIGTERM within 10 s");
}

void tst_ServerSiege::panelAdmittedDuringAFlood()
{
    std::vector<std::unique_ptr<PanelLink>> before;
    for (int i = 0; i < 3; ++i) {
        before.push_back(admittedPanelLink(QString::fromLatin1(BenchProject::Key), 10000));
        QVERIFY(before.back());
    }

    ConnectionFlood::Options options;
    options.port = TQNetworkTypes::DefaultTcpPort;
    for (int i = 1; i <= FloodAddresses; ++i)
        options.sources << QStringLiteral("127.0.1.%1").arg(i);
    options.count = Flood;
    options.reopen = true;
    ConnectionFlood flood(options);
    QString error;
    QVERIFY2(flood.start(&error), qPrintable(error));
    // The share of connections without a key is full: the server refuses
    // connections, or closes some to make way for others (their
    // connection lines, a flood's, are summed: they do not count).
    QVERIFY2(waitUntil(
                 [&] {
                     const QByteArray output = m_bench->rig.serverOutput(true);
                     return output.contains("refused since the last such line")
                            || output.contains("closed so since the last such line");
                 },
                 30000),
             qPrintable(QStringLiteral("%1 connections stand").arg(flood.established())));

    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<PanelLink> newcomer =
        admittedPanelLink(QString::fromLatin1(BenchProject::Key), AdmitWithinMs);
    const qint64 ms = clock.elapsed();
    qInfo() << (newcomer ? "a panel admitted after" : "no panel admitted in") << ms << "ms, with"
            << flood.established() << "flood connections open," << flood.closedByServer()
            << "closed by the server so far";
    QVERIFY2(newcomer, qPrintable(QStringLiteral("no panel admitted within %1 ms").arg(AdmitWithinMs)));

    // Identified, admitted panels never make way for the flood.
    for (auto &panel : before) {
        QVERIFY(!panel->isLost());
        QVERIFY(panel->answersKeepAlive());
    }
    QVERIFY(newcomer->answersKeepAlive());
    flood.stop();
}

TQL_NETNS_TEST_MAIN(tst_ServerSiege)
#include "tst_serversiege.moc"
