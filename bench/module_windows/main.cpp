// The module commissioning windows' longest requests against the module
// simulator on a socat pty pair, each beside the same frames exchanged
// straight through the platform's serial port on the same line (write nine
// bytes, read until the answer is whole): the window's own cost is the
// ratio of the two.
//
//   get groups     dry contacts, 32 groups in use: status, 32 x 8 part
//                  requests, status
//   write groups   dry contacts, 32 rows with pins: clear, 32 x 8 part
//                  writes, status
//   get relays     relays, 16 relays: status and 16 states, 16
//                  configuration requests, status and 16 states
//
// The windows read every step's answer as one exchange of exactly nine
// bytes; a single request waits out one read time-out by design (the
// dry-contact window discards what is pending first, the relay window
// reads a single answer to the end of the time-out), which the straight
// peer leaves out: the figures are given with and without those waits. Beside them: polling of the room-sensor window
// at its fastest (10 ms), answers shown and plotted per second against the
// timer's 100.
//
//   tql_bench_module_windows [--quick]

#include <Relays/relaysdesigner.h>
#include <Relays/relayspluginblock.h>
#include <Tavik/tavikdesigner.h>
#include <Tavik/tavikpluginblock.h>
#include <Vemla/vemladesigner.h>
#include <Vemla/vemlapluginblock.h>
#include <common/benchstats.h>
#include <common/blockeditorhost.h>
#include <common/moduledocuments.h>
#include <common/modulesimulator.h>
#include <common/ptypair.h>
#include <common/testwait.h>
#include <kel/graphic.h>
#include <neb/nbserial.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

using M = ModuleSimulator;
constexpr char Bench[] = "module_windows";

// One line: the simulator with one module at the far end of a pty pair
// whose near end a link names.
struct Line
{
    QTemporaryDir dir;
    PtyPair pty;
    M simulator;
    QString link;

    bool open(const M::Module &module)
    {
        link = dir.filePath(QStringLiteral("ttyUSB_bench"));
        if (!pty.start(link))
            return false;
        qputenv("TQL_EXTRA_SERIAL_PORTS", QFile::encodeName(link));
        simulator.setPrinting(false);
        simulator.addModule(module);
        QString error;
        return simulator.open(pty.second(), 9600, &error);
    }
};

double timeMs(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

// The frames the window sent in one run, exchanged straight: each request
// written and its answer read whole (the model answers all of them).
double straight(const QString &link, const QVector<QByteArray> &requests)
{
    NBSerial port(link);
    if (!port.open())
        return -1;
    return timeMs([&] {
        for (const QByteArray &request : requests) {
            port.write(request);
            QByteArray got;
            QElapsedTimer clock;
            clock.start();
            while (got.size() < M::RequestSize && clock.elapsed() < 500)
                got += port.read(M::RequestSize - got.size(), 500 - int(clock.elapsed()));
        }
    });
}

// Runs the window's request n times and its frames as often straight;
// prints both and their ratio.
// waits: the read time-outs the window waits out by design (a discard
// before a request, a single answer read to the end of the time-out).
void compare(const QString &name, int n, BlockEditorHost &host, Line &line, const char *button, int waits)
{
    auto *b = host.window()->findChild<QAbstractButton *>(QLatin1String(button));
    QVector<double> window;
    QVector<double> peer;
    int frames = 0;
    for (int i = 0; i < n; ++i) {
        line.simulator.clearLog();
        window.append(timeMs([&] { b->click(); }));
        const QVector<QByteArray> sent = line.simulator.frames();
        frames = sent.size();
        host.closePort();
        peer.append(straight(line.link, sent));
        host.openPort(line.link);
    }
    const BenchStats w = benchStats(window);
    const BenchStats p = benchStats(peer);
    const QString note = QStringLiteral("%1 frames").arg(frames);
    benchResult(QLatin1String(Bench), name + QStringLiteral(": window"), w, QStringLiteral("ms"), note);
    benchResult(QLatin1String(Bench), name + QStringLiteral(": straight on the pty"), p, QStringLiteral("ms"),
                note);
    const double waited = waits * DeviceWidget::DefaultReadTimeoutMs;
    benchValue(QLatin1String(Bench), name + QStringLiteral(": window / straight"),
               p.median > 0 ? w.median / p.median : 0, QStringLiteral("x"));
    benchValue(QLatin1String(Bench), name + QStringLiteral(": window less its waits / straight"),
               p.median > 0 ? (w.median - waited) / p.median : 0, QStringLiteral("x"),
               QStringLiteral("%1 read time-outs of %2 ms waited")
                   .arg(waits)
                   .arg(DeviceWidget::DefaultReadTimeoutMs));
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The windows log every frame; a line per frame would be timed too.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("quick"), QStringLiteral("A smoke run.")});
    parser.process(app);
    const bool quick = parser.isSet(QStringLiteral("quick"));
    const int runs = quick ? 2 : 10;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    fprintf(stderr, "machine: %s\n", qPrintable(benchMachine()));

    {
        M::Module module;
        module.family = M::Contacts;
        module.address = 5;
        module.groupsOffered = 32;
        module.groupsInUse = 32;
        Line line;
        TavikPluginBlock plugin;
        if (!line.open(module)) {
            fprintf(stderr, "tql_bench_module_windows: no line\n");
            return 1;
        }
        BlockEditorHost host(&plugin);
        QList<ModuleDocuments::TavikGroup> groups;
        for (int g = 0; g < 32; ++g)
            groups.append(
                {g, QStringLiteral("g%1").arg(g), g % 2, QByteArray(1, char(1 << (g % 8))), QString()});
        host.edit(ModuleDocuments::tavik(groups), 5);
        host.show();
        if (!host.openPort(line.link)) {
            fprintf(stderr, "tql_bench_module_windows: the window's port does not open\n");
            return 1;
        }
        // Write: the discard before the clear, the clear's own, the
        // status's. Get: the two status requests' discards.
        compare(QStringLiteral("write groups, 32"), runs, host, line, "buttonGroupWrite", 3);
        compare(QStringLiteral("get groups, 32"), runs, host, line, "buttonGroupGet", 2);
    }
    {
        M::Module module;
        module.family = M::Relays;
        module.address = 5;
        module.relayCount = 16;
        Line line;
        RelaysPluginBlock plugin;
        if (!line.open(module))
            return 1;
        BlockEditorHost host(&plugin);
        host.edit(QByteArray(), 5);
        host.show();
        if (!host.openPort(line.link))
            return 1;
        // The two status requests, each read to the end of the time-out.
        compare(QStringLiteral("get relays, 16"), runs, host, line, "buttonRelaysGet", 2);
    }
    {
        M::Module module;
        module.family = M::RoomSensors;
        module.address = 5;
        Line line;
        VemlaPluginBlock plugin;
        if (!line.open(module))
            return 1;
        BlockEditorHost host(&plugin);
        host.edit(QByteArray(), 5);
        host.show();
        if (!host.openPort(line.link))
            return 1;
        QWidget *w = host.window();
        auto *plotButton = w->findChild<QAbstractButton *>(QStringLiteral("buttonGraphic"));
        if (!plotButton->isChecked())
            plotButton->click();
        w->findChild<QSpinBox *>(QStringLiteral("spinDataInterval"))->setValue(0);
        auto *plot = w->findChild<Graphic *>(QStringLiteral("graphic"));
        const int seconds = quick ? 1 : 5;
        auto *poll = w->findChild<QCheckBox *>(QStringLiteral("checkGetData"));
        poll->setChecked(true);
        const qint64 start = steadyNs();
        waitUntil([] { return false; }, seconds * 1000);
        poll->setChecked(false);
        const double elapsed = (steadyNs() - start) / 1e9;
        const double answers = plot->points(0).size() / elapsed;
        benchValue(QLatin1String(Bench), QStringLiteral("polling at 10 ms: answers plotted"), answers,
                   QStringLiteral("1/s"), QStringLiteral("the timer allows 100/s"));
        benchValue(QLatin1String(Bench), QStringLiteral("polling at 10 ms: plotted / timer"), answers / 100.0,
                   QStringLiteral("x"));
    }
    return 0;
}
