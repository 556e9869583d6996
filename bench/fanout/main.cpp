// One state change fanned out to 50, 200 and 500 connected panels by the
// real automation server, beside one message fanned out to as many
// subscribers by a real MQTT broker on the same machine; the server's
// memory per connected panel; and the processor time of the idle server
// with 0, 500 and 1,000 ready panels, beside the idle broker with as many
// subscribers.
//
//   tql_bench_fanout [--quick] [--panels 50,200,500] [--idle-panels 0,500,1000] [--rounds n]
//                    [--no-mqtt] [--no-server]
//
// The server's figure is taken from the device's answer on the serial line
// to the arrival of the state diff at the first and at the last panel; the
// state goes out with the next 100 ms tick, so "first" is mostly the wait
// for that tick and "last - first" is the fan-out itself. The broker's is
// taken from the publish call to the first and last arrival. Idle: the
// server's (and the broker's) user and system time over a window of 10 s
// (3 s with --quick) with the panels admitted and ready and nothing
// changing; a ready panel still gets the state diff of every 100 ms tick
// (four bytes when nothing changed), the broker's subscribers nothing.
// Beside both, the floor of such a tick: plain sends of a frame of the
// same size to as many loopback sockets, each with a reader thread
// (plainticks.h).

#include "mqttfanout.h"
#include "plainticks.h"
#include "tqlfanout.h"
#include <common/benchrig.h>
#include <common/benchstats.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QMap>
#include <QTextStream>

namespace {

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

void report(const QString &caseName, const QVector<FanoutRound> &rounds)
{
    QVector<double> last;
    QVector<double> spread;
    for (const FanoutRound &r : rounds) {
        last.append(r.toLastMs);
        spread.append(r.toLastMs - r.toFirstMs);
    }
    benchResult(QStringLiteral("fanout"), caseName + QStringLiteral(": to the last"), benchStats(last),
                QStringLiteral("ms"));
    benchResult(QStringLiteral("fanout"), caseName + QStringLiteral(": first to last"), benchStats(spread),
                QStringLiteral("ms"));
}

}  // namespace

int main(int argc, char *argv[])
{
#ifdef TQL_BENCH_MQTT
    // A subscriber process of the broker comparison (see mqttfanout.h).
    if (argc == 5 && qstrcmp(argv[1], "--mqtt-subscriber") == 0)
        return mqttSubscriberMain(atoi(argv[2]), atoi(argv[3]), QString::fromLatin1(argv[4]));
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser cli;
    cli.addHelpOption();
    const QCommandLineOption quickOption(QStringLiteral("quick"), QStringLiteral("Few rounds."));
    const QCommandLineOption panelsOption(QStringLiteral("panels"), QStringLiteral("Panel counts."),
                                          QStringLiteral("list"), QStringLiteral("50,200,500"));
    const QCommandLineOption idleOption(QStringLiteral("idle-panels"), QStringLiteral("Idle panel counts."),
                                        QStringLiteral("list"), QStringLiteral("0,500,1000"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per count (30)."),
                                          QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption noMqttOption(QStringLiteral("no-mqtt"), QStringLiteral("Skip the broker."));
    const QCommandLineOption noServerOption(QStringLiteral("no-server"), QStringLiteral("Skip the server."));
    cli.addOptions({quickOption, panelsOption, idleOption, roundsOption, noMqttOption, noServerOption});
    cli.process(app);
    const bool quick = cli.isSet(quickOption);
    const int rounds = quick ? 5 : cli.value(roundsOption).toInt();
    QVector<int> counts;
    for (const QString &n : cli.value(panelsOption).split(QLatin1Char(',')))
        counts.append(n.toInt());
    std::sort(counts.begin(), counts.end());
    QVector<int> idleCounts;
    for (const QString &n : cli.value(idleOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
        idleCounts.append(n.toInt());
    std::sort(idleCounts.begin(), idleCounts.end());
    const int idleWindowMs = quick ? 3000 : 10000;
    // A socket and a wake-up per connection, here and in the server.
    const int most =
        std::max(counts.isEmpty() ? 0 : counts.last(), idleCounts.isEmpty() ? 0 : idleCounts.last());
    if (!ServerRig::raiseDescriptorLimit(2 * most + 512))
        err() << "[fanout] Warning: the descriptor limit may not allow " << most << " panels\n";
    // The idle cases: processor time over the window, as a share of one core.
    QMap<int, double> serverIdle;
    const auto reportIdle = [&](const QString &who, const QString &what, int n, double seconds, double base) {
        const double share = 100.0 * seconds / (idleWindowMs / 1000.0);
        QString note = QStringLiteral("%1 s of processor time in %2 s")
                           .arg(benchNumber(seconds))
                           .arg(idleWindowMs / 1000);
        if (n > 0)
            note += QStringLiteral("; %1 us/s per %2 beyond none")
                        .arg(benchNumber(1e6 * (seconds - base) / (idleWindowMs / 1000.0) / n), what);
        benchValue(QStringLiteral("idle"), QStringLiteral("%1, %2 %3s").arg(who).arg(n).arg(what), share,
                   QStringLiteral("% of a core"), note);
    };

    err() << "machine: " << benchMachine() << "\n";
    err().flush();
    bool ok = true;
    QString error;
    if (!cli.isSet(noServerOption)) {
        BenchRig b;
        if (!b.start(2, &error)) {
            err() << "[fanout] Error: " << error << "\n";
            return 1;
        }
        TqlFanout fanout(b);
        if (!fanout.baseline(&error)) {
            err() << "[fanout] Error: " << error << "\n";
            return 1;
        }
        // The idle server before any panel; more panels come with the
        // fan-out, the other idle cases after it.
        const auto idleAt = [&](int n) {
            double seconds = 0;
            if (!fanout.idle(n, idleWindowMs, &seconds, &error)) {
                err() << "[fanout] Error: idle with " << n << " panels: " << error << "\n";
                return false;
            }
            serverIdle.insert(n, seconds);
            reportIdle(QStringLiteral("server"), QStringLiteral("ready panel"), n, seconds,
                       serverIdle.value(0));
            return true;
        };
        if (idleCounts.contains(0) && !idleAt(0))
            ok = false;
        // Panels are only ever added: an idle case with fewer panels than a
        // fan-out step runs before that step.
        QVector<int> idleLeft;
        for (int n : idleCounts)
            if (n > 0)
                idleLeft.append(n);
        for (int n : counts) {
            while (ok && !idleLeft.isEmpty() && idleLeft.first() < n)
                ok = idleAt(idleLeft.takeFirst());
            if (!ok)
                break;
            TqlFanoutStep step;
            if (!fanout.run(n, rounds, &step, &error)) {
                err() << "[fanout] Error: " << n << " panels: " << error << "\n";
                ok = false;
                break;
            }
            report(QStringLiteral("server, %1 panels").arg(n), step.rounds);
            const double perPanel = double(step.serverRssKiB - fanout.baseRssKiB()) / n;
            benchValue(
                QStringLiteral("memory"), QStringLiteral("server per connected panel, %1 panels").arg(n),
                perPanel, QStringLiteral("KiB"),
                QStringLiteral("RSS %1 MiB with the panels, %2 MiB without; %3 threads (%4 without)")
                    .arg(benchNumber(step.serverRssKiB / 1024.0), benchNumber(fanout.baseRssKiB() / 1024.0))
                    .arg(step.serverThreads)
                    .arg(fanout.baseThreads()));
        }
        for (int n : idleLeft) {
            if (ok && !idleAt(n))
                ok = false;
        }
    }
    // The tick's frame that changes nothing: 4 bytes of packet id, 4 of
    // the empty diff, 10 of the stream's header, 28 of its framing.
    constexpr int TickFrameBytes = 46;
    for (int n : idleCounts) {
        if (n <= 0)
            continue;
        double seconds = 0;
        if (!plainTicks(n, idleWindowMs, TickFrameBytes, &seconds, &error)) {
            err() << "[fanout] Error: plain ticks to " << n << " sockets: " << error << "\n";
            ok = false;
            continue;
        }
        reportIdle(QStringLiteral("plain sends"), QStringLiteral("socket"), n, seconds, 0);
        if (serverIdle.contains(n) && seconds > 0)
            benchValue(QStringLiteral("idle"), QStringLiteral("server / plain sends, %1 ready panels").arg(n),
                       (serverIdle.value(n) - serverIdle.value(0)) / seconds, QStringLiteral("x"),
                       QStringLiteral("processor time beyond none, same run"));
    }
#ifdef TQL_BENCH_MQTT
    if (!cli.isSet(noMqttOption)) {
        MosquittoBroker broker;
        if (!broker.start(&error)) {
            err() << "[fanout] Error: " << error << "\n";
            ok = false;
        } else {
            for (int n : counts) {
                QVector<FanoutRound> r;
                if (!mqttFanout(QCoreApplication::applicationFilePath(), broker.port(), n, rounds, &r,
                                &error)) {
                    err() << "[fanout] Error: mosquitto, " << n << " subscribers: " << error << "\n";
                    ok = false;
                    break;
                }
                report(QStringLiteral("mosquitto, %1 subscribers").arg(n), r);
            }
            double base = 0;
            for (int n : idleCounts) {
                double seconds = 0;
                if (!mqttIdle(QCoreApplication::applicationFilePath(), broker.port(), broker.pid(), n,
                              idleWindowMs, &seconds, &error)) {
                    err() << "[fanout] Error: mosquitto idle, " << n << " subscribers: " << error << "\n";
                    ok = false;
                    break;
                }
                if (n == 0)
                    base = seconds;
                reportIdle(QStringLiteral("mosquitto"), QStringLiteral("subscriber"), n, seconds, base);
                // Per idle client beyond none; a broker whose idle clients
                // cost nothing measurable is taken at the clock's 10 ms.
                if (n > 0 && serverIdle.contains(n)) {
                    const double broker = std::max(seconds - base, 0.01);
                    benchValue(QStringLiteral("idle"),
                               QStringLiteral("server / mosquitto per idle client, %1 clients").arg(n),
                               (serverIdle.value(n) - serverIdle.value(0)) / broker, QStringLiteral("x"),
                               QStringLiteral("processor time beyond none, same run; at least"));
                }
            }
        }
    }
#else
    err() << "[fanout] built without the Paho MQTT C client: no broker comparison\n";
#endif
    err().flush();
    return ok ? 0 : 1;
}
