// The real relay (tql_relay) on the open internet, with the real server
// registered at it: floods of silent connections, slow lorises, names
// registered without end and pipes whose ends never read, from one to
// forty addresses, each connection opened again as soon as the relay
// closes it. The relay starts with a soft and hard descriptor limit of 256
// (it cannot raise it, so it takes fewer connections and keeps
// descriptors in reserve). During each flood a new panel through the
// relay is piped within 2 s and admitted by the server, the relay's
// processor time and memory stay bounded, and the relay (the sanitized
// build too) survives every flood and ends with status 0.

#include <common/benchrig.h>
#include <common/connectionflood.h>
#include <common/netnsrig.h>
#include <common/relayprocess.h>
#include <common/relayvoices.h>
#include <shared/tqbase.h>

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

constexpr qint64 DescriptorLimit = 256;
// The bound for a pipe during a flood; the panel's own admission
// after it is a lockout check only (bench/ has the figures).
constexpr int PipedWithinMs = 2000;
constexpr int AdmitWithinMs = 10000;
// How long a pipe end's peer may take nothing before it counts as unproven.
constexpr int StallMs = 10000;

using TQProtocol::DataPacket;
using TQProtocol::packetId;

bool answers(PanelLink &panel)
{
    const int before = panel.receivedIds().count(packetId(DataPacket::KeepAlive));
    panel.send(DataPacket::KeepAlive);
    return waitUntil([&] { return panel.receivedIds().count(packetId(DataPacket::KeepAlive)) > before; },
                     5000);
}

}  // namespace

class tst_RelaySiege : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void floods_data();
    void floods();

private:
    RelayProcess m_relay;
    int m_connections = 0;  // what the relay takes under its limit
    std::unique_ptr<BenchRig> m_bench;
    QString m_cloudName;
};

void tst_RelaySiege::initTestCase()
{
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // The floods' sockets here; the relay gets a limit of its own.
    if (!ServerRig::raiseDescriptorLimit(4096))
        QSKIP("the descriptor limit does not allow the floods");
    RelayProcess::Options options;
    options.softLimit = DescriptorLimit;
    QVERIFY2(m_relay.start(options), qPrintable(m_relay.error()));
    const QRegularExpressionMatch fit =
        QRegularExpression(QStringLiteral("leaves room for (\\d+) connections"))
            .match(m_relay.process().output());
    QVERIFY2(fit.hasMatch(), m_relay.process().output().constData());
    m_connections = fit.captured(1).toInt();

    m_bench = std::make_unique<BenchRig>();
    QString error;
    QVERIFY2(m_bench->start(2, &error, m_relay.address()), qPrintable(error));
    m_cloudName = QString(getThisCloudName());
    QVERIFY2(m_relay.process().waitForOutput("registered from", 20000),
             m_relay.process().output().constData());
}

void tst_RelaySiege::cleanupTestCase()
{
    if (m_bench)
        QVERIFY2(m_bench->rig.stopServer(),
                 qPrintable(QStringLiteral("the server did not end with status 0 on SIGTERM within 10 s: ")
                            + QString::fromUtf8(m_bench->rig.serverOutput().right(3000))));
    if (m_relay.isRunning())
        QVERIFY2(m_relay.stop(), "the relay did not end with status 0 on SIGTERM");
}

void tst_RelaySiege::floods_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("connections");

    QTest::newRow("silent, 1 address") << "silent" << 1 << 600;
    QTest::newRow("silent, 40 addresses") << "silent" << 40 << 600;
    QTest::newRow("slow loris, 40 addresses") << "slow loris" << 40 << 600;
    QTest::newRow("registering, 1 address") << "registering" << 1 << 100;
    QTest::newRow("registering, 40 addresses") << "registering" << 40 << 600;
    // Three connections each: the name, its client and the server's end.
    QTest::newRow("pipes not read, 20 addresses") << "pipes not read" << 20 << 80;
}

void tst_RelaySiege::floods()
{
    QFETCH(QString, kind);
    QFETCH(int, addresses);
    QFETCH(int, connections);
    namespace P = DOVozuzProtocol;

    ConnectionFlood::Options options;
    options.host = m_relay.host();
    options.port = m_relay.port();
    for (int i = 0; i < addresses; ++i)
        options.sources << QStringLiteral("127.3.%1.%2").arg(i / 200).arg(i % 200 + 1);
    options.count = connections;
    options.reopen = true;
    if (kind == QLatin1String("slow loris")) {
        // A request that would be whole after 30 s.
        options.drip = P::message(P::Connect, "a-name-that-comes-slowly-byte-by-byte");
        options.dripMs = 700;
    } else if (kind == QLatin1String("registering")) {
        options.voice = RelayRegistrar::voice();
    } else if (kind == QLatin1String("pipes not read")) {
        options.voice = RelaySelfPipe::voice();
        options.companions = 2;
    }
    const qint64 since = steadyNs();
    ConnectionFlood flood(options);
    QString error;
    QVERIFY2(flood.start(&error), qPrintable(error));
    // The relay is full: it refuses connections or makes way.
    QVERIFY2(waitUntil(
                 [&] {
                     return m_relay.process().lineTime("relay full", since)
                            || m_relay.process().lineTime("to make way", since);
                 },
                 30000),
             qPrintable(QStringLiteral("%1 flood connections stand").arg(flood.established())));
    if (options.companions > 0) {
        // Until the pipes the relay took have stalled.
        QVERIFY(waitUntil([&] { return flood.settled() >= addresses; }, 30000));
        waitUntil([] { return false; }, StallMs + 2000);
    }

    const double processorBefore = ServerRig::processorSeconds(m_relay.pid());
    QElapsedTimer window;
    window.start();
    // A panel through the relay: as a real panel's channel does, it asks
    // again when the relay answers "relay full".
    std::unique_ptr<PanelLink> panel;
    QElapsedTimer clock;
    clock.start();
    int attempts = 0;
    while (clock.elapsed() < PipedWithinMs) {
        ++attempts;
        auto candidate = std::make_unique<PanelLink>(PanelLink::relayDevice(m_relay.address(), m_cloudName));
        if (candidate->connect(int(qMax<qint64>(1, PipedWithinMs - clock.elapsed())))) {
            panel = std::move(candidate);
            break;
        }
    }
    const qint64 pipedMs = clock.elapsed();
    const QString report = m_relay.report();
    qInfo().noquote() << kind << "from" << addresses
                      << "addresses:" << (panel ? "piped after" : "not piped in") << pipedMs << "ms,"
                      << attempts << "attempts;" << flood.established() << "flood connections stand,"
                      << flood.closedByServer() << "closed by the relay;" << report;
    QVERIFY2(panel, qPrintable(QStringLiteral("no pipe within %1 ms").arg(PipedWithinMs)));
    panel->setAutoReady(true);
    panel->identify();
    panel->sendKey(QString::fromLatin1(BenchProject::Key));
    QVERIFY2(waitUntil([&] { return panel->readyRequests() > 0 || panel->isLost(); }, AdmitWithinMs)
                 && !panel->isLost(),
             "the panel through the relay was not admitted");

    // Bounded, whatever the flood does: no spinning, no memory without end.
    waitUntil([] { return false; }, 3000);
    const double share =
        (ServerRig::processorSeconds(m_relay.pid()) - processorBefore) * 1000.0 / window.elapsed();
    const qint64 heapKiB = RelayProcess::reportNumber(report, "KiB in use");
    qInfo().noquote() << "relay:" << share << "of a core over" << window.elapsed() << "ms; heap" << heapKiB
                      << "KiB; resident" << ServerRig::residentKiB(m_relay.pid()) << "KiB";
    QVERIFY2(share < 0.9, qPrintable(QStringLiteral("the relay took %1 of a core").arg(share)));
    QVERIFY2(heapKiB >= 0 && heapKiB < 160 * 1024, qPrintable(report));
#ifndef TQL_SANITIZED_BUILD
    QVERIFY2(ServerRig::residentKiB(m_relay.pid()) < 200 * 1024, qPrintable(report));
#endif
    QVERIFY(answers(*panel));
    flood.stop();
    QVERIFY(answers(*panel));
    QVERIFY2(m_relay.isRunning(), m_relay.process().output().right(4000).constData());
    QVERIFY2(!m_relay.process().output().contains("runtime error"),
             m_relay.process().output().right(4000).constData());
}

TQL_NETNS_TEST_MAIN(tst_RelaySiege)
#include "tst_relaysiege.moc"
