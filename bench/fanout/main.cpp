// One state change fanned out to 50, 200 and 500 connected panels by the
// real automation server, beside one message fanned out to as many
// subscribers by a real MQTT broker on the same machine; and the server's
// memory per connected panel.
//
//   tql_bench_fanout [--quick] [--panels 50,200,500] [--rounds n] [--no-mqtt] [--no-server]
//
// The server's figure is taken from the device's answer on the serial line
// to the arrival of the state diff at the first and at the last panel; the
// state goes out with the next 100 ms tick, so "first" is mostly the wait
// for that tick and "last - first" is the fan-out itself. The broker's is
// taken from the publish call to the first and last arrival.

#include "mqttfanout.h"
#include "tqlfanout.h"
#include <common/benchrig.h>
#include <common/benchstats.h>

#include <QApplication>
#include <QCommandLineParser>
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
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per count (30)."),
                                          QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption noMqttOption(QStringLiteral("no-mqtt"), QStringLiteral("Skip the broker."));
    const QCommandLineOption noServerOption(QStringLiteral("no-server"), QStringLiteral("Skip the server."));
    cli.addOptions({quickOption, panelsOption, roundsOption, noMqttOption, noServerOption});
    cli.process(app);
    const bool quick = cli.isSet(quickOption);
    const int rounds = quick ? 5 : cli.value(roundsOption).toInt();
    QVector<int> counts;
    for (const QString &n : cli.value(panelsOption).split(QLatin1Char(',')))
        counts.append(n.toInt());
    std::sort(counts.begin(), counts.end());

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
        for (int n : counts) {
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
        }
    }
#else
    err() << "[fanout] built without the Paho MQTT C client: no broker comparison\n";
#endif
    err().flush();
    return ok ? 0 : 1;
}
