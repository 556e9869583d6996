// The real server with its default bounds (1,000 connections, 64 per
// address, 250 of them not admitted) under floods of connections that
// identify themselves with the stream's built-in key, never give the
// access key and keep alive every 8 s, each opened again as soon as it is
// closed, from 16 addresses (64 each, what one address may hold), 21, 300
// and 1,000: a panel from an address the flood does not use is admitted
// while the flood stands, fifteen times over; the real panel program,
// waiting at its key form meanwhile, stays there (or, when the server made
// room with it, says why and comes back by itself, the key field where it
// was), and is admitted once its operator has clicked the field and typed
// the key, with no wrong (or empty) key counted on the way; and the server
// writes a few lines a minute about the flood, not one per connection.
//
// The same floods on a nearly full server, 990 panels admitted and ready
// (of max_clients 1,000): the connections without the key still have
// their share beside them, so a panel that gives its key 40 ms after
// connecting is admitted fifteen times over, never pushed out while a
// flood from fewer addresses than that share holds more of it than the
// panel's own, and the real panel with its key stored gets in as well;
// none of the admitted ones is pushed out.

#include <common/connectionflood.h>
#include <common/counterproject.h>
#include <common/keylesspanels.h>
#include <common/netnsrig.h>
#include <common/realpanel.h>
#include <common/scriptedpanel.h>
#include <common/serverrig.h>
#include <common/testfiles.h>

#include <QRect>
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
// Panels admitted and ready on the nearly full server, of max_clients
// 1,000 (the default), from addresses that may hold 64 each.
constexpr int AdmittedPanels = 990;
constexpr int AdmittedAddresses = 18;
// What the flood may make the server write, in lines a minute: a few
// hundred, where a line per connection came to thousands a second.
constexpr int LogLinesPerMinute = 300;
const char Project[] = "Siege";
const char Key[] = "siege-key";

// The server's log lines (not its debug lines) in its output: the
// program writes each as a line "log: <time> - <text>".
int logLines(const QByteArray &output)
{
    return output.count("\nlog: ");
}

// The key field of the panel's key form on a shot of the screen: the only
// large area of pure white (a line edit's base) of that page (the commit
// button's gradient is white at its top line only); a null rectangle
// when there is none.
QRect keyField(const QImage &shot)
{
    const auto white = [&](int x, int y) { return (shot.pixel(x, y) & 0xffffff) == 0xffffff; };
    QRect best;
    QRect group;
    for (int y = 0; y < shot.height(); ++y) {
        // The longest white run of the row; the text cursor splits one,
        // the union of the rows' runs is the field.
        int from = -1;
        int length = 0;
        for (int x = 0, run = 0; x < shot.width(); ++x) {
            run = white(x, y) ? run + 1 : 0;
            if (run > length) {
                length = run;
                from = x - run + 1;
            }
        }
        if (length >= 100) {
            const QRect row(from, y, length, 1);
            group = group.isNull() ? row : group.united(row);
            continue;
        }
        if (group.height() > best.height())
            best = group;
        group = QRect();
    }
    return group.height() > best.height() ? group : best;
}

// A flood from these many addresses, each connection opened again as soon
// as it is closed, at most opensPerSecond connections opened a second.
std::unique_ptr<ConnectionFlood> flood(int addresses, int perAddress, int firstAddress,
                                       const QString &key = QString(), int opensPerSecond = 500)
{
    ConnectionFlood::Options options;
    options.port = TQNetworkTypes::DefaultTcpPort;
    for (int i = firstAddress; i < firstAddress + addresses; ++i)
        options.sources << QStringLiteral("127.0.%1.%2").arg(10 + i / 200).arg(1 + i % 200);
    options.count = addresses * perAddress;
    options.reopen = true;
    options.opensPerSecond = opensPerSecond;
    options.voice = KeylessPanel::voice(KeepAliveMs, key);
    auto flood = std::make_unique<ConnectionFlood>(options);
    QString error;
    if (!flood->start(&error)) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return flood;
}

// Every connection of the flood has come once and the identified ones fill
// the share of those without a key; why not, when they do not within 30 s.
bool shareFilled(const ConnectionFlood &flood, int connections, QString *why)
{
    if (waitUntil([&] { return flood.attempts() >= connections && flood.settled() >= 200; }, 30000))
        return true;
    *why =
        QStringLiteral("%1 connections stand, %2 identified").arg(flood.established()).arg(flood.settled());
    return false;
}

}  // namespace

class tst_PanelSiege : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void keylessFlood_data();
    void keylessFlood();
    void nearlyFullServer_data();
    void nearlyFullServer();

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
    // The real panel's key store is in the rig's home: this process writes
    // the key there as the panel stores one it was given.
    QVERIFY(m_rig->home().apply());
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
    QTest::newRow("1000 x 1") << 1000 << 1 << true << 0;
}

void tst_PanelSiege::keylessFlood()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(bool, madeWay);
    QFETCH(int, typeAfterMs);

    const int outputFrom = m_rig->serverOutput(true).size();
    std::unique_ptr<ConnectionFlood> keyless;
    int linesBefore = 0;
    qint64 floodNs = 0;
    if (addresses > 0) {
        keyless = flood(addresses, perAddress, 0);
        QVERIFY(keyless);
        QString why;
        QVERIFY2(shareFilled(*keyless, addresses * perAddress, &why), qPrintable(why));
        linesBefore = logLines(m_rig->serverOutput(true));
        floodNs = steadyNs();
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
                                               .arg(keyless ? keyless->established() : 0)));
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
    QRect field;
    QVERIFY(waitUntil(
        [&] {
            field = keyField(panel.grab());
            return !field.isNull();
        },
        10000));
    if (madeWay) {
        // Told why it went, back by itself, at its key form again, and
        // again: the notice comes and goes, the field stays where it was.
        const QByteArray full = "[RemoteClient::serverFull] Warning:";
        QVERIFY2(waitUntil([&] { return panel.output().count(full) >= 2; }, 30000),
                 panel.output().right(3000));
        const QByteArray said = panel.output();
        QVERIFY(said.contains("the server is full; connecting again"));
        QStringList moved;
        const int notices = said.count(full);
        const bool twice = waitUntil(
            [&] {
                const QRect now = keyField(panel.grab());
                if (now != field)
                    moved << QStringLiteral("%1,%2 %3x%4")
                                 .arg(now.x())
                                 .arg(now.y())
                                 .arg(now.width())
                                 .arg(now.height());
                return panel.output().count(full) >= notices + 2;
            },
            30000);
        QVERIFY2(moved.isEmpty(), qPrintable(QStringLiteral("the field was at %1,%2 %3x%4, then at %5")
                                                 .arg(field.x())
                                                 .arg(field.y())
                                                 .arg(field.width())
                                                 .arg(field.height())
                                                 .arg(moved.join(QStringLiteral(", ")))));
        QVERIFY2(twice, panel.output().right(3000));
        const int before = panel.output().count(asked);
        QVERIFY2(waitUntil([&] { return panel.output().count(asked) > before; }, 20000),
                 panel.output().right(3000));
    }
    waitUntil([] { return false; }, typeAfterMs);
    // The operator clicks the field where it is, and types.
    QVERIFY(panel.click(field.center()));
    QVERIFY(panel.type(QLatin1String(Key)));
    QVERIFY2(panel.waitForForm(20000), panel.output().right(3000));
    if (!madeWay)
        QVERIFY2(!panel.output().contains("[RemoteClient::serverFull]"), panel.output().right(3000));
    // Nothing but the operator's key was checked: neither a click that
    // missed the field nor half a key counted as a guess.
    const QByteArray server = m_rig->serverOutput(true).mid(outputFrom);
    QVERIFY2(!server.contains("gave a wrong access key"), server.right(3000).constData());
    panel.stop();
    if (keyless) {
        const int lines = logLines(m_rig->serverOutput(true)) - linesBefore;
        const qint64 ms = (steadyNs() - floodNs) / 1000000;
        const qint64 bound = qMax<qint64>(100, LogLinesPerMinute * ms / 60000);
        qInfo().noquote() << QStringLiteral("%1 log lines in %2 s of the flood").arg(lines).arg(ms / 1000.0);
        QVERIFY2(lines <= bound, qPrintable(QStringLiteral("%1 log lines in %2 ms").arg(lines).arg(ms)));
        keyless->stop();
    }
}

void tst_PanelSiege::nearlyFullServer_data()
{
    QTest::addColumn<int>("addresses");
    QTest::addColumn<int>("perAddress");
    // Whether a newcomer may be pushed out by the flood: only when no
    // flood address holds more of the share than the newcomer's own (one).
    QTest::addColumn<bool>("madeWay");
    QTest::newRow("no flood") << 0 << 0 << false;
    QTest::newRow("21 x 48") << 21 << 48 << false;
    QTest::newRow("300 x 3") << 300 << 3 << true;
}

void tst_PanelSiege::nearlyFullServer()
{
    QFETCH(int, addresses);
    QFETCH(int, perAddress);
    QFETCH(bool, madeWay);
    // Here the admitted panels, the flood's and the real panel's sockets.
    if (!ServerRig::raiseDescriptorLimit(4096))
        QSKIP("the descriptor limit does not allow two thousand connections");

    // The admitted ones, from addresses the flood does not use (those the
    // server refused while it was still letting the last row's go come
    // again); from when all are ready, none may be closed.
    auto admitted = flood(AdmittedAddresses, AdmittedPanels / AdmittedAddresses, 1000, QLatin1String(Key));
    QVERIFY(admitted);
    QVERIFY2(
        waitUntil([&] { return admitted->settled() == AdmittedPanels; }, 60000),
        qPrintable(QStringLiteral("%1 of %2 panels ready").arg(admitted->settled()).arg(AdmittedPanels)));
    const qint64 admittedClosed = admitted->closedByServer();
    std::unique_ptr<ConnectionFlood> keyless;
    if (addresses > 0) {
        // Slower than the floods above: a server of two and a half
        // thousand threads on a busy machine takes fewer connections a
        // second, and a listen queue that overflows drops a panel's
        // connection too, which is no matter of room.
        keyless = flood(addresses, perAddress, 0, QString(), 250);
        QVERIFY(keyless);
        // They fill the share of those without a key beside the admitted.
        QString why;
        QVERIFY2(shareFilled(*keyless, addresses * perAddress, &why), qPrintable(why));
    }

    // Fresh panels that give their key 40 ms after their stream is up, one
    // after another, each let go once admitted (the admitted ones may be
    // max_clients).
    QList<qint64> times;
    int pushedOut = 0;
    for (int i = 0; i < Panels; ++i) {
        qint64 ms = 0;
        int madeWayFor = 0;
        std::unique_ptr<PanelLink> panel =
            admittedPanelLink(QLatin1String(Key), AdmitWithinMs, &ms, 40, &madeWayFor);
        QVERIFY2(panel,
                 qPrintable(QStringLiteral("panel %1 not admitted within %2 ms (pushed out %3 times), %4 "
                                           "flood connections standing")
                                .arg(i)
                                .arg(AdmitWithinMs)
                                .arg(madeWayFor)
                                .arg(keyless ? keyless->established() : 0)));
        if (!madeWay)
            QVERIFY2(madeWayFor == 0,
                     qPrintable(QStringLiteral("panel %1 pushed out %2 times").arg(i).arg(madeWayFor)));
        pushedOut += madeWayFor;
        times << ms;
        panel.reset();
    }
    std::sort(times.begin(), times.end());
    qInfo().noquote() << QStringLiteral(
                             "%1 of %1 panels admitted, median %2 ms, slowest %3 ms, pushed out %4 times")
                             .arg(Panels)
                             .arg(times.at(Panels / 2))
                             .arg(times.last())
                             .arg(pushedOut);

    // The real panel with its key stored.
    RealPanel panel;
    QString error;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(panel.start(*m_rig, QLatin1String(Project), QLatin1String(Key), &error), qPrintable(error));
    QVERIFY2(panel.waitForForm(AdmitWithinMs * 2), panel.output().right(3000));
    qInfo() << "the real panel showed its form after" << clock.elapsed() << "ms";
    if (!madeWay)
        QVERIFY2(!panel.output().contains("[RemoteClient::serverFull]"), panel.output().right(3000));
    panel.stop();

    // No admitted panel was pushed out.
    QCOMPARE(admitted->closedByServer(), admittedClosed);
    QCOMPARE(admitted->settled(), AdmittedPanels);
    if (keyless)
        keyless->stop();
    admitted->stop();
}

TQL_NETNS_TEST_MAIN(tst_PanelSiege)
#include "tst_panelsiege.moc"
