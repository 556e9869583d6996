// The main road of one operator action through the real automation server,
// timed from outside as a panel and a device see it:
//
//   press   a press on a panel's copy of the form (a command button) until
//           the command's frame arrives at the device (panel -> widget
//           event -> replay on the server's form -> script -> packet
//           plug-in -> paced send queue -> serial line);
//   answer  the device's answer written to the line until the panel holds
//           the new state (read thread -> receive window -> event handler
//           -> variable and label -> 100 ms state diff -> panel);
//   answer without the tick  the same answer until a plot client that
//           watches the variable has the new sample (event handler ->
//           variable -> the sample queued to the plot session at once ->
//           session thread -> panel): the road of the answer with no
//           100 ms tick on it, so a session's queue shows as it is;
//   start   server start with a project of 10,000 objects (and of 2 for
//           comparison) until it runs as main and until a panel is admitted;
//   relay   a panel through the cloud relay (tql_relay on loopback, the
//           server registered there) beside a panel on direct TCP, their
//           samples taken in turn in one run: the round trip of a
//           keep-alive the server answers at once (panel -> relay ->
//           server -> relay -> panel), and the press until the frame at
//           the device, with the ratio of relay to direct.
//
// The project paces its device at 20 ms; a command queued in the first
// half of an interval still goes out with that tick, otherwise it waits up
// to 10 ms. States go out with the next 100 ms tick. Presses and answers
// are spaced at random, so the samples meet the ticks at random phases: the
// minimum is the road without waiting for a tick.
//
//   tql_bench_road [--quick] [--samples n] [--cases press,answer,plot,relay,start]

#include <common/benchrig.h>
#include <common/benchstats.h>
#include <common/relayprocess.h>
#include <shared/tqbase.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

void pause(int minMs, int maxMs)
{
    const int ms = minMs + int(QRandomGenerator::global()->bounded(maxMs - minMs + 1));
    waitUntil([] { return false; }, ms);
}

void report(const QString &caseName, const QVector<double> &ms, const QString &note)
{
    const BenchStats s = benchStats(ms);
    benchResult(QStringLiteral("road"), caseName, s, QStringLiteral("ms"),
                QStringLiteral("min %1; %2").arg(benchNumber(s.min), note));
}

bool press(BenchRig &b, int samples, QString *error)
{
    std::unique_ptr<ScriptedPanel> panel = b.operatorPanel(error);
    if (!panel)
        return false;
    QVector<double> ms;
    for (int i = 0; i < samples; ++i) {
        b.device.clear();
        const qint64 t0 = steadyNs();
        if (!panel->press(QStringLiteral("buttonOn"))) {
            *error = QStringLiteral("the form has no buttonOn");
            return false;
        }
        const qint64 t1 = b.device.waitFrame(BenchProject::pressFrame(), 5000);
        if (!t1) {
            *error = QStringLiteral("press %1: no frame at the device").arg(i);
            return false;
        }
        ms.append((t1 - t0) / 1e6);
        panel->pump();
        panel->keepAlive();
        pause(30, 70);
    }
    report(QStringLiteral("panel press -> frame at device"), ms,
           QStringLiteral("20 ms send tick: 0-10 ms of a sample can be the wait for it"));
    return true;
}

bool answer(BenchRig &b, int samples, QString *error)
{
    std::unique_ptr<ScriptedPanel> panel = b.operatorPanel(error);
    if (!panel)
        return false;
    auto *label = panel->widget<QLabel>(QStringLiteral("levelLabel"));
    if (!label) {
        *error = QStringLiteral("the form has no levelLabel");
        return false;
    }
    QVector<double> ms;
    for (int i = 0; i < samples; ++i) {
        const quint8 value = quint8(i % 200 + 1);
        const QString expected = QStringLiteral("Level %1").arg(value);
        if (label->text() == expected) {
            *error = QStringLiteral("label already shows %1").arg(expected);
            return false;
        }
        const int before = panel->changeDiffs();
        const qint64 t0 = steadyNs();
        b.device.write(BenchProject::answerFrame(value));
        if (!panel->waitFor([&] { return label->text() == expected; }, 5000)) {
            *error = QStringLiteral("answer %1: the panel still shows \"%2\"").arg(i).arg(label->text());
            return false;
        }
        if (panel->changeDiffs() == before) {
            *error = QStringLiteral("answer %1: shown without a diff").arg(i);
            return false;
        }
        ms.append((panel->lastChangeDiffNs() - t0) / 1e6);
        panel->keepAlive();
        // The receive window is cleared after 500 ms without input; until
        // then the next answer would be matched together with this one's
        // bytes (which still works, but is not the road measured here).
        pause(520, 640);
    }
    report(QStringLiteral("device answer -> state at panel"), ms,
           QStringLiteral("100 ms state tick: 0-100 ms of a sample is the wait for it"));
    return true;
}

bool answerWithoutTick(BenchRig &b, int samples, QString *error)
{
    // The panel's plot channel: graphics role, the key, ready, and a
    // request for the variable the answer's handler sets.
    PanelLink plot;
    if (!plot.connect()) {
        *error = QStringLiteral("plot client cannot connect");
        return false;
    }
    plot.identify(0, 0, TQServer::RoleGraphics);
    plot.sendKey(QString::fromLatin1(BenchProject::Key));
    plot.send(TQProtocol::DataPacket::Ready);
    NBBinaryStream<> request;
    request << quint32(1) << NBString(QStringLiteral("level"));
    plot.send(TQProtocol::PlotPacket::GraphicRequest, request.data());
    const int done = TQProtocol::packetId(TQProtocol::PlotPacket::GraphicDone);
    if (!waitUntil([&] { return plot.receivedIds().contains(done); }, 10000)) {
        *error = QStringLiteral("the plot client got no history of \"level\"");
        return false;
    }
    plot.takePackets();
    const int points = TQProtocol::packetId(TQProtocol::PlotPacket::GraphicPoints);
    QVector<double> ms;
    for (int i = 0; i < samples; ++i) {
        const quint8 value = quint8(i % 200 + 1);
        const qint64 t0 = steadyNs();
        b.device.write(BenchProject::answerFrame(value));
        qint64 arrived = 0;
        const bool got = waitUntil(
            [&] {
                for (const PanelLink::Packet &p : plot.takePackets())
                    if (p.id == points && p.ns > t0 && !arrived)
                        arrived = p.ns;
                return arrived != 0;
            },
            5000);
        if (!got) {
            *error = QStringLiteral("answer %1: no sample at the plot client").arg(i);
            return false;
        }
        ms.append((arrived - t0) / 1e6);
        plot.keepAlive();
        pause(520, 640);
    }
    report(QStringLiteral("device answer -> plot sample at panel (no tick)"), ms,
           QStringLiteral("no 100 ms tick on this road: the sample is queued to the session at once"));
    return true;
}

// The server's answer to a keep-alive: the time from the send until it
// arrived; 0 when none came (the server leaves it out while the
// session's thread is writing, whose frames tell the panel as much).
qint64 keepAliveRoundTripNs(ScriptedPanel &panel)
{
    panel.pump();
    const int keepAlive = TQProtocol::packetId(TQProtocol::DataPacket::KeepAlive);
    const qint64 t0 = steadyNs();
    panel.send(TQProtocol::DataPacket::KeepAlive);
    qint64 arrived = 0;
    waitUntil(
        [&] {
            for (const PanelLink::Packet &p : panel.takePackets())
                if (p.id == keepAlive && p.ns > t0 && !arrived)
                    arrived = p.ns;
            return arrived != 0;
        },
        1000);
    return arrived ? arrived - t0 : 0;
}

bool relayRoad(BenchRig &b, const RelayProcess &relay, int samples, QString *error)
{
    std::unique_ptr<ScriptedPanel> direct = b.operatorPanel(error);
    if (!direct)
        return false;
    auto relayed =
        std::make_unique<ScriptedPanel>(PanelLink::relayDevice(relay.address(), QString(getThisCloudName())));
    if (!relayed->connect()) {
        *error = QStringLiteral("no pipe through the relay at ") + relay.address();
        return false;
    }
    if (!relayed->admit(QString::fromLatin1(BenchProject::Key), error))
        return false;
    QVector<double> roundTrip[2];
    QVector<double> press[2];
    int missed = 0;
    for (int i = 0; i < samples; ++i) {
        // In turn, and which goes first alternates: both meet the same
        // moments of the machine.
        for (int k = 0; k < 2; ++k) {
            const int which = (i + k) % 2;
            ScriptedPanel &panel = which ? *relayed : *direct;
            const qint64 ns = keepAliveRoundTripNs(panel);
            if (ns)
                roundTrip[which].append(ns / 1e6);
            else
                ++missed;
            b.device.clear();
            const qint64 t0 = steadyNs();
            panel.press(QStringLiteral("buttonOn"));
            const qint64 t1 = b.device.waitFrame(BenchProject::pressFrame(), 5000);
            if (!t1) {
                *error = QStringLiteral("press %1: no frame at the device").arg(i);
                return false;
            }
            press[which].append((t1 - t0) / 1e6);
            pause(30, 70);
        }
    }
    const QString names[2] = {QStringLiteral("direct TCP"), QStringLiteral("through the relay")};
    for (int which = 0; which < 2; ++which) {
        report(QStringLiteral("panel round trip (keep-alive), %1").arg(names[which]), roundTrip[which],
               QStringLiteral("the server answers at once"));
        report(QStringLiteral("panel press -> frame at device, %1").arg(names[which]), press[which],
               QStringLiteral("20 ms send tick: 0-10 ms of a sample can be the wait for it"));
    }
    const BenchStats tripDirect = benchStats(roundTrip[0]);
    const BenchStats tripRelay = benchStats(roundTrip[1]);
    const BenchStats pressDirect = benchStats(press[0]);
    const BenchStats pressRelay = benchStats(press[1]);
    benchValue(QStringLiteral("road"), QStringLiteral("panel round trip, relay / direct (median)"),
               tripRelay.median / tripDirect.median, QStringLiteral("x"),
               QStringLiteral("goal: within 2; p99 %1 x; %2 keep-alives not answered")
                   .arg(benchNumber(tripRelay.p99 / tripDirect.p99))
                   .arg(missed));
    benchValue(QStringLiteral("road"), QStringLiteral("panel press -> frame, relay / direct (minimum)"),
               pressRelay.min / pressDirect.min, QStringLiteral("x"),
               QStringLiteral("the road without the send tick; medians %1 / %2 ms")
                   .arg(benchNumber(pressRelay.median), benchNumber(pressDirect.median)));
    return true;
}

bool start(int objects, int samples, QString *error)
{
    QVector<double> mainMs;
    QVector<double> panelMs;
    QVector<double> residentMiB;
    for (int i = 0; i < samples; ++i) {
        BenchRig b;
        if (!b.start(objects, error))
            return false;
        const double toMain = b.rig.startMs();
        residentMiB.append(ServerRig::residentKiB(b.rig.serverPid()) / 1024.0);
        QString why;
        auto panel = std::make_unique<ScriptedPanel>();
        if (!panel->connect() || !panel->admit(QString::fromLatin1(BenchProject::Key), &why)) {
            *error = QStringLiteral("no panel admitted after the start: ") + why;
            return false;
        }
        mainMs.append(toMain);
        panelMs.append((steadyNs() - b.rig.startNs()) / 1e6);
        panel.reset();
        b.rig.stopServer();
    }
    const QString name = QStringLiteral("%1 objects").arg(objects);
    report(QStringLiteral("start, %1: until main").arg(name), mainMs,
           QStringLiteral("includes the election's wait for other servers"));
    report(QStringLiteral("start, %1: until a panel is admitted").arg(name), panelMs,
           QStringLiteral("from starting the program; form, full state and ready request received"));
    // Memory per object: beside the smallest project started before.
    static double smallestMiB = -1;
    static int smallestObjects = 0;
    std::sort(residentMiB.begin(), residentMiB.end());
    const double mib = residentMiB.at(residentMiB.size() / 2);
    QString note = QStringLiteral("VmRSS once the server is main (median)");
    if (smallestMiB < 0) {
        smallestMiB = mib;
        smallestObjects = objects;
    } else if (objects > smallestObjects) {
        note += QStringLiteral("; %1 KiB per object beside %2 objects")
                    .arg(benchNumber((mib - smallestMiB) * 1024 / (objects - smallestObjects)))
                    .arg(smallestObjects);
    }
    benchValue(QStringLiteral("road"), QStringLiteral("start, %1: resident memory when main").arg(name), mib,
               QStringLiteral("MiB"), note);
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    const QCommandLineOption quickOption(QStringLiteral("quick"), QStringLiteral("Few samples."));
    const QCommandLineOption samplesOption(QStringLiteral("samples"),
                                           QStringLiteral("Samples per road case (default 200)."),
                                           QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption casesOption(QStringLiteral("cases"), QStringLiteral("Cases to run."),
                                         QStringLiteral("list"),
                                         QStringLiteral("press,answer,plot,relay,start"));
    const QCommandLineOption objectsOption(QStringLiteral("start-objects"),
                                           QStringLiteral("Project sizes of the start case."),
                                           QStringLiteral("list"), QStringLiteral("2,10000,50000"));
    cli.addOptions({quickOption, samplesOption, casesOption, objectsOption});
    cli.process(app);
    const bool quick = cli.isSet(quickOption);
    const int samples = quick ? 20 : cli.value(samplesOption).toInt();
    const QStringList cases = cli.value(casesOption).split(QLatin1Char(','));

    err() << "machine: " << benchMachine() << "\n";
    err().flush();
    QString error;
    bool ok = true;
    if (cases.contains(QStringLiteral("press")) || cases.contains(QStringLiteral("answer"))
        || cases.contains(QStringLiteral("plot")) || cases.contains(QStringLiteral("relay"))) {
        // With the relay case the server registers at a relay of its own
        // as well; the other cases reach it directly as before.
        RelayProcess relay;
        const bool relayed = cases.contains(QStringLiteral("relay"));
        if (relayed && !relay.start()) {
            err() << "[road] Error: relay: " << relay.error() << "\n";
            return 1;
        }
        BenchRig b;
        if (!b.start(2, &error, relayed ? relay.address() : QString())) {
            err() << "[road] Error: " << error << "\n";
            return 1;
        }
        if (relayed && !relay.process().waitForOutput("registered from", 20000)) {
            err() << "[road] Error: the server did not register at the relay\n";
            return 1;
        }
        if (relayed && !relayRoad(b, relay, quick ? 20 : samples, &error)) {
            err() << "[road] Error: relay: " << error << "\n";
            ok = false;
        }
        if (cases.contains(QStringLiteral("press")) && !press(b, samples, &error)) {
            err() << "[road] Error: press: " << error << "\n";
            ok = false;
        }
        if (cases.contains(QStringLiteral("answer")) && !answer(b, quick ? 10 : samples / 2, &error)) {
            err() << "[road] Error: answer: " << error << "\n";
            ok = false;
        }
        if (cases.contains(QStringLiteral("plot"))
            && !answerWithoutTick(b, quick ? 10 : samples / 2, &error)) {
            err() << "[road] Error: plot: " << error << "\n";
            ok = false;
        }
    }
    if (cases.contains(QStringLiteral("start"))) {
        const QStringList sizes = cli.value(objectsOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &size : sizes) {
            const int objects = size.toInt();
            if (!start(objects, quick ? 1 : 5, &error)) {
                err() << "[road] Error: start: " << error << "\n";
                ok = false;
            }
        }
    }
    err().flush();
    return ok ? 0 : 1;
}
