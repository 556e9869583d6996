// The real server with its default bounds (1,000 connections, 64 per
// address, 250 of them not admitted) under floods of connections that
// identify themselves with the stream's built-in key, never give the
// access key and keep alive every 8 s, each opened again as soon as it is
// closed, from 16 addresses (64 each, what one address may hold), 21 and
// 300: a panel from an address the flood
// does not use is admitted while the flood stands, fifteen times over; the
// real panel program, waiting at its key form meanwhile, stays there (or,
// when the server made room with it, says why and comes back by itself)
// and is admitted once its operator has typed the key.

#include <common/connectionflood.h>
#include <common/counterproject.h>
#include <common/keylesspanels.h>
#include <common/netnsrig.h>
#include <common/realpanel.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int MostFlood = 1024;
constexpr int Panels = 15;
// Admission itself takes milliseconds (bench/ has the figures); this bound
// only tells a locked-out panel, refused for as long as the flood stands,
// from a slow machine (a sanitized build under load took over a second).
constexpr int AdmitWithinMs = 10000;
constexpr int KeepAliveMs = 8000;
const char Project[] = "Siege";
const char Key[] = "siege-key";

}  // namespace

class tst_PanelSiege : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void keylessFlood_data();
    void keylessFlood();

private:
    std::unique_ptr<ServerRig> m_rig;
};

void tst_PanelSiege::initTestCase()
{
    if (!XScreen::available() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        QSKIP("needs Xvfb, xwd (x11-apps) and xdotool");
    if (!NetnsRig::inside() && ServerRig::serverPortTaken())
        QSKIP("port 13361 is taken by another program");
    // The flood's sockets here, and in the server each connection's socket
    // and its read thread's wake-up (it raises its own limit from this).
    if (!ServerRig::raiseDescriptorLimit(2 * MostFlood + 512))
        QSKIP("the descriptor limit does not allow a thousand connections");
    m_rig = std::make_unique<ServerRig>();
    QVERIFY(m_rig->isValid());
    QVERIFY(TestFiles::writeFile(m_rig->path(QStringLiteral("config/TQL/TQL_Server/server")),
                                 "# the defaults\n"));
    const QString package = m_rig->path(QStringLiteral("siege.baf"));
    QVERIFY(CounterProject::make(package, m_rig->path(QStringLiteral("project")), QLatin1String(Project),
                                 QLatin1String(Key)));
    QString error;
    QVERIFY2(m_rig->startServer(package, &error), qPrintable(error));
}

void tst_PanelSiege::cleanupTestCase()
{
    if (m_rig)
        QVERIFY2(m_rig->stopServer(), "the server did not end on SIGTERM within 10 s");
}

void tst_PanelSiege::keylessFlood_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    // Whether the server makes room with the panel at its key form: only
    // when no flood address holds more connections without a key than the
    // panel's own (one), that is when the flood has more addresses than
    // the share of such connections (250).
    QTest::addColumn<bool>("madeWay");
    // How long the operator looks at the key form before typing: without a
    // flood longer than the time a connection has to identify (10 s).
    QTest::addColumn<int>("typeAfterMs");
    QTest::newRow("no flood") << 0 << 0 << false << 12000;
    QTest::newRow("16 x 64") << 16 << 64 << false << 2000;
    QTest::newRow("21 x 48") << 21 << 48 << false << 2000;
    QTest::newRow("300 x 3") << 300 << 3 << true << 0;
}

void tst_PanelSiege::keylessFlood()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(bool, madeWay);
    QFETCH(int, typeAfterMs);

    std::unique_ptr<ConnectionFlood> flood;
    if (addresses > 0) {
        ConnectionFlood::Options options;
        options.port = TQNetworkTypes::DefaultTcpPort;
        for (int i = 0; i < addresses; ++i)
            options.sources << QStringLiteral("127.0.%1.%2").arg(10 + i / 200).arg(1 + i % 200);
        options.count = addresses * perAddress;
        options.reopen = true;
        options.voice = KeylessPanel::voice(KeepAliveMs);
        flood = std::make_unique<ConnectionFlood>(options);
        QString error;
        QVERIFY2(flood->start(&error), qPrintable(error));
        // Every connection has come once, and the identified ones fill the
        // share of those without a key.
        QVERIFY2(
            waitUntil([&] { return flood->attempts() >= options.count && flood->settled() >= 200; }, 30000),
            qPrintable(QStringLiteral("%1 connections stand, %2 identified")
                           .arg(flood->established())
                           .arg(flood->settled())));
    }

    // Fresh panels, one after another: each admitted while the flood stands.
    std::vector<std::unique_ptr<PanelLink>> panels;
    QList<qint64> times;
    for (int i = 0; i < Panels; ++i) {
        qint64 ms = 0;
        panels.push_back(admittedPanelLink(QLatin1String(Key), AdmitWithinMs, &ms));
        QVERIFY2(panels.back(), qPrintable(QStringLiteral("panel %1 not admitted within %2 ms, %3 flood "
                                                          "connections standing")
                                               .arg(i)
                                               .arg(AdmitWithinMs)
                                               .arg(flood ? flood->established() : 0)));
        times << ms;
    }
    std::sort(times.begin(), times.end());
    qInfo().noquote() << QStringLiteral("%1 of %1 panels admitted, median %2 ms, slowest %3 ms")
                             .arg(Panels)
                             .arg(times.at(Panels / 2))
                             .arg(times.last());
    panels.clear();

    // The real panel, whose operator has not typed the key yet: its
    // settings, with the key an earlier row typed, go.
    QFile::remove(m_rig->path(QStringLiteral("config/TQL/Panor.conf")));
    RealPanel panel;
    QString error;
    QVERIFY2(panel.start(*m_rig, QLatin1String(Project), QString(), &error), qPrintable(error));
    const QByteArray asked = "is asked of the operator";
    QVERIFY2(waitUntil([&] { return panel.output().contains(asked); }, 20000), panel.output().right(3000));
    if (madeWay) {
        // Told why it went, back by itself, at its key form again.
        QVERIFY2(
            waitUntil([&] { return panel.output().contains("[RemoteClient::serverFull] Warning:"); }, 20000),
            panel.output().right(3000));
        const QByteArray said = panel.output();
        QVERIFY(said.contains("the server is full; connecting again"));
        const int before = said.count(asked);
        QVERIFY2(waitUntil([&] { return panel.output().count(asked) > before; }, 20000),
                 panel.output().right(3000));
    }
    waitUntil([] { return false; }, typeAfterMs);
    QVERIFY(panel.type(QLatin1String(Key)));
    QVERIFY2(panel.waitForForm(20000), panel.output().right(3000));
    if (!madeWay)
        QVERIFY2(!panel.output().contains("[RemoteClient::serverFull]"), panel.output().right(3000));
    panel.stop();
    if (flood)
        flood->stop();
}

TQL_NETNS_TEST_MAIN(tst_PanelSiege)
#include "tst_panelsiege.moc"
