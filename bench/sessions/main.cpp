// What a server that runs for years is left with: the real automation
// server's heap (its allocator's own books, reported on SIGUSR1) and
// resident memory
//
//   sessions  after thousands of panels that came, took the form and the
//             full state, and went, per 1,000 of them (a panel that
//             reconnects once a minute is half a million sessions a year);
//   idle      per hour with no client at all, quiet and with the device
//             answering ten times a second (each answer a variable value
//             kept a day, so its in-memory history grows by design);
//   start     the peak resident memory of the start beside the resident
//             memory once the server runs as main;
//
// beside mosquitto, with as many MQTT clients coming and going (connect,
// take a retained message of the form's size, disconnect) and idle as long,
// by its own heap count ($SYS/broker/heap/current) and its resident memory.
//
// The hour is extrapolated from the measured window (60 s, --quick 15 s):
// figures that move by less than the allocator's rounding in that window
// read as 0.
//
//   tql_bench_sessions [--quick] [--sessions n] [--idle-seconds s] [--no-mqtt] [--no-server]

#include <common/benchrig.h>
#include <common/benchstats.h>
#include <common/mosquittobroker.h>
#include <common/servermemory.h>
#include <common/sessionchurn.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QTextStream>

#include "mqttsessions.h"

namespace {

// Sessions before the first figures: the first panels fill what is made
// once (the log history up to its 65 KiB bound, the allocator's arenas).
constexpr int WarmUpSessions = 1000;

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

const QString Bench = QStringLiteral("sessions");

// How much a figure grew, scaled to what the case counts by ("per 1,000
// finished sessions", "per hour").
void reportGrowth(const QString &who, const QString &what, const QString &per, double beforeKiB,
                  double afterKiB, double scale, const QString &measured, const QString &note)
{
    benchValue(Bench, QStringLiteral("%1: %2 %3").arg(who, what, per), (afterKiB - beforeKiB) * scale,
               QStringLiteral("KiB"),
               QStringLiteral("%1 -> %2 KiB %3; %4")
                   .arg(benchNumber(beforeKiB), benchNumber(afterKiB), measured, note));
}

void reportPer1000(const QString &who, const QString &what, double beforeKiB, double afterKiB, int sessions,
                   const QString &note)
{
    reportGrowth(who, what, QStringLiteral("per 1,000 finished sessions"), beforeKiB, afterKiB,
                 1000.0 / sessions, QStringLiteral("after %1 sessions").arg(sessions), note);
}

void reportPerHour(const QString &who, const QString &what, double beforeKiB, double afterKiB, int seconds,
                   const QString &note)
{
    reportGrowth(who, what, QStringLiteral("per hour"), beforeKiB, afterKiB, 3600.0 / seconds,
                 QStringLiteral("in %1 s").arg(seconds), note);
}

bool serverCases(int sessions, int idleSeconds, QString *error)
{
    BenchRig b;
    if (!b.start(2, error))
        return false;
    ServerRig &rig = b.rig;
    const ServerMemory started = ServerMemory::askWith(rig, 0);
    if (!started.isValid()) {
        *error = QStringLiteral("the server reports no memory figures");
        return false;
    }
    // Settled figures with no session, or the reason they are not there.
    const auto settled = [&](ServerMemory *m) {
        *m = ServerMemory::settled(rig, 0);
        if (!m->isValid())
            *error = QStringLiteral("the server's heap did not settle with no sessions");
        return m->isValid();
    };
    benchValue(Bench, QStringLiteral("server: start peak / resident when main"),
               double(started.peakResidentKiB) / started.residentKiB, QStringLiteral("x"),
               QStringLiteral("peak %1 KiB, resident %2 KiB, heap %3 KiB")
                   .arg(started.peakResidentKiB)
                   .arg(started.residentKiB)
                   .arg(started.heapInUseKiB));

    SessionChurn churn(QString::fromLatin1(BenchProject::Key));
    if (!churn.run(WarmUpSessions, error))
        return false;
    ServerMemory before;
    if (!settled(&before))
        return false;
    QElapsedTimer clock;
    clock.start();
    if (!churn.run(sessions, error))
        return false;
    const double seconds = clock.elapsed() / 1000.0;
    ServerMemory after;
    if (!settled(&after))
        return false;
    const QString note = QStringLiteral("%1 sessions/s, %2 threads after (%3 before)")
                             .arg(benchNumber(sessions / seconds))
                             .arg(after.threads)
                             .arg(before.threads);
    reportPer1000(QStringLiteral("server"), QStringLiteral("heap"), before.heapInUseKiB, after.heapInUseKiB,
                  sessions, note);
    reportPer1000(QStringLiteral("server"), QStringLiteral("resident memory"), before.residentKiB,
                  after.residentKiB, sessions,
                  QStringLiteral("heap held %1 -> %2 KiB").arg(before.heapHeldKiB).arg(after.heapHeldKiB));

    // No client, no traffic.
    ServerMemory quiet0;
    ServerMemory quiet1;
    if (!settled(&quiet0))
        return false;
    waitUntil([] { return false; }, idleSeconds * 1000);
    if (!settled(&quiet1))
        return false;
    reportPerHour(QStringLiteral("server, no clients"), QStringLiteral("heap"), quiet0.heapInUseKiB,
                  quiet1.heapInUseKiB, idleSeconds, QStringLiteral("quiet"));
    reportPerHour(QStringLiteral("server, no clients"), QStringLiteral("resident memory"), quiet0.residentKiB,
                  quiet1.residentKiB, idleSeconds, QStringLiteral("quiet"));

    // No client; the device answers ten times a second, each answer a
    // sample of the variable "level", kept in memory for a day.
    ServerMemory busy0;
    ServerMemory busy1;
    if (!settled(&busy0))
        return false;
    QElapsedTimer busyClock;
    busyClock.start();
    int answers = 0;
    while (busyClock.elapsed() < idleSeconds * 1000) {
        b.device.write(BenchProject::answerFrame(quint8(answers++ % 200)));
        waitUntil([] { return false; }, 100);
        b.device.clear();
    }
    if (!settled(&busy1))
        return false;
    reportPerHour(
        QStringLiteral("server, no clients, 10 values/s"), QStringLiteral("heap"), busy0.heapInUseKiB,
        busy1.heapInUseKiB, idleSeconds,
        QStringLiteral("%1 values; the day's history holds 16 bytes a value, 563 KiB an hour").arg(answers));
    return true;
}

bool mqttCases(int sessions, int idleSeconds, QString *error)
{
    MosquittoBroker broker;
    // Its heap figures every second; small packets written at once, as the
    // server's stream does (without, every exchange waits out a delayed
    // acknowledgement).
    if (!MosquittoBroker::available()) {
        *error = QStringLiteral("mosquitto is not installed");
        return false;
    }
    broker.addConfigLine(QStringLiteral("sys_interval 1"));
    broker.addConfigLine(QStringLiteral("set_tcp_nodelay true"));
    if (!broker.start(error))
        return false;
    // About the bench project's form and state as a panel takes them.
    constexpr int FormBytes = 1024;
    if (!mqttSessions(broker.port(), WarmUpSessions, FormBytes, error))
        return false;
    const qint64 heap0 = mqttHeapBytes(broker.port());
    const qint64 rss0 = ServerRig::residentKiB(broker.pid());
    QElapsedTimer clock;
    clock.start();
    if (!mqttSessions(broker.port(), sessions, FormBytes, error))
        return false;
    const double seconds = clock.elapsed() / 1000.0;
    const qint64 heap1 = mqttHeapBytes(broker.port());
    const qint64 rss1 = ServerRig::residentKiB(broker.pid());
    if (heap0 < 0 || heap1 < 0) {
        *error = QStringLiteral("mosquitto publishes no heap figures");
        return false;
    }
    const QString note = QStringLiteral("%1 sessions/s").arg(benchNumber(sessions / seconds));
    reportPer1000(QStringLiteral("mosquitto"), QStringLiteral("heap"), heap0 / 1024.0, heap1 / 1024.0,
                  sessions, note);
    reportPer1000(QStringLiteral("mosquitto"), QStringLiteral("resident memory"), rss0, rss1, sessions, note);

    const qint64 idleHeap0 = mqttHeapBytes(broker.port());
    const qint64 idleRss0 = ServerRig::residentKiB(broker.pid());
    waitUntil([] { return false; }, idleSeconds * 1000);
    const qint64 idleHeap1 = mqttHeapBytes(broker.port());
    const qint64 idleRss1 = ServerRig::residentKiB(broker.pid());
    reportPerHour(QStringLiteral("mosquitto, no clients"), QStringLiteral("heap"), idleHeap0 / 1024.0,
                  idleHeap1 / 1024.0, idleSeconds, QStringLiteral("quiet"));
    reportPerHour(QStringLiteral("mosquitto, no clients"), QStringLiteral("resident memory"), idleRss0,
                  idleRss1, idleSeconds, QStringLiteral("quiet"));
    return true;
}

}  // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    const QCommandLineOption quickOption(QStringLiteral("quick"));
    const QCommandLineOption sessionsOption(QStringLiteral("sessions"), QStringLiteral("finished sessions"),
                                            QStringLiteral("n"), QStringLiteral("10000"));
    const QCommandLineOption idleOption(QStringLiteral("idle-seconds"), QStringLiteral("idle window"),
                                        QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption noMqttOption(QStringLiteral("no-mqtt"));
    const QCommandLineOption noServerOption(QStringLiteral("no-server"));
    cli.addOptions({quickOption, sessionsOption, idleOption, noMqttOption, noServerOption});
    cli.addHelpOption();
    cli.process(app);
    const bool quick = cli.isSet(quickOption);
    const int sessions = quick ? 1000 : qMax(1, cli.value(sessionsOption).toInt());
    const int idleSeconds = quick ? 15 : qMax(1, cli.value(idleOption).toInt());

    err() << "machine: " << benchMachine() << "\n";
    err().flush();
    QString error;
    bool ok = true;
    if (!cli.isSet(noServerOption) && !serverCases(sessions, idleSeconds, &error)) {
        err() << "[sessions] Error: server: " << error << "\n";
        ok = false;
    }
    if (!cli.isSet(noMqttOption) && !mqttCases(sessions, idleSeconds, &error)) {
        err() << "[sessions] Error: mosquitto: " << error << "\n";
        ok = false;
    }
    return ok ? 0 : 1;
}
