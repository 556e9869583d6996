// A variable's history once its keep time is full, and the script's thread
// under the load of a plant.
//
// 1. CPU per sample: values appended at 10 samples a second (in all) to
//    the history of 1 and of 100 variables that hold 7 days of samples at
//    that rate (6,048,000 in all; each of 100 variables gets every 100th
//    sample: 60,480 of them), read back from a real SQLite history store
//    as after a restart. Once with a keep time of 7 days (full: every new
//    sample pushes one out) and once of 14 days (not full, the same count).
//    Each sample's CPU on the caller's thread (the script's), and the
//    process's CPU per sample (the stores' threads included).
// 2. The longest pause of a script's 100 ms timer, whose handler writes a
//    variable with a full 7-day history, beside a bare Qt timer of 100 ms
//    on a thread of its own in the same process; meanwhile the widget state
//    is saved every 10 s as the server saves it, a thread keeps the disk
//    busy (4 MiB written and synced every 100 ms) and the main thread's
//    watchdog runs. Once with the save handed to its writer thread (the
//    server's way) and once written on the script's thread (as it was).
//
//   tql_bench_full_history [--days 7] [--seconds 20] [--timer-seconds 40]
//                          [--variables 1,100] [--no-disk-load] [--quick]

#include <common/benchstats.h>
#include <common/scratchhome.h>
#include <script_engine/tqlscriptengine.h>
#include <script_engine/tqlvariablesdatabase.h>
#include <server/server_uistate.h>
#include <server/server_watchdog.h>
#include <shared/tqlscriptvariable.h>
#include <shared/tqlserverdata.h>
#include <shared/tqruntime.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr qint64 DayMs = 86400000;
constexpr qint64 PeriodMs = 100;  // 10 samples a second in all

qint64 clockNs(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
qint64 steadyNs()
{
    return clockNs(CLOCK_MONOTONIC);
}

void sleepUntilNs(qint64 t)
{
    timespec ts{time_t(t / 1000000000), long(t % 1000000000)};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

// The project's variables file and history file as a server that ran for
// `days` at 10 samples a second (in all) left them: variable id i gets
// every variables-th sample, the newest ones just now.
bool writeHistory(const QString &project, int variables, int days, qint64 now)
{
    QDir().mkpath(QStringLiteral("projects"));
    QFile::remove(QStringLiteral("projects/%1.dat").arg(project));
    const QString file = QStringLiteral("projects/%1_history.dat").arg(project);
    QFile::remove(file);
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fill"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery q(db);
        ok = ok && q.exec(QStringLiteral("PRAGMA journal_mode = OFF"))
             && q.exec(QStringLiteral("PRAGMA synchronous = OFF"));
        const qint64 perVariable = qint64(days) * DayMs / PeriodMs / variables;
        const qint64 spacing = PeriodMs * variables;
        db.transaction();
        for (int id = 1; ok && id <= variables; ++id) {
            const qint64 newest = now - (id - 1) * PeriodMs;
            ok =
                q.exec(QStringLiteral("CREATE TABLE var%1 (time integer(8) primary key, value real)").arg(id))
                && q.exec(QStringLiteral(
                              "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                              "INSERT INTO var%2 SELECT %3 - i * %4, i % 1000 FROM k")
                              .arg(perVariable - 1)
                              .arg(id)
                              .arg(newest)
                              .arg(spacing));
            if (!ok)
                std::fprintf(stderr, "history: %s\n", qPrintable(q.lastError().text()));
        }
        ok = db.commit() && ok;
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

QList<TQL::ScriptVariable> scriptVariables(int count, const QString &keep)
{
    QList<TQL::ScriptVariable> list;
    for (int i = 1; i <= count; ++i) {
        TQL::ScriptVariable v;
        v.name = QStringLiteral("v%1").arg(i);
        v.storeText = keep;
        v.parseStore();
        list << v;
    }
    return list;
}

// What the variables database takes for the script engine: the project
// name on its child "Project".
class EngineStub : public QObject
{
public:
    explicit EngineStub(const QString &name)
    {
        auto *project = new QObject(this);
        project->setObjectName(QStringLiteral("Project"));
        project->setProperty("name", name);
    }
};

// What the runs of one case came to: each sample's CPU on the caller's
// thread, and the process's CPU over the runs.
struct AppendFigures
{
    QVector<double> mainCpuUs;
    qint64 processCpuNs = 0;
    qint64 kept = 0;
    double readBackS = 0;

    double processCpuUsPerSample() const
    {
        return mainCpuUs.isEmpty() ? 0.0 : processCpuNs / 1e3 / mainCpuUs.size();
    }
    double meanMainCpuUs() const
    {
        double sum = 0;
        for (double v : mainCpuUs)
            sum += v;
        return mainCpuUs.isEmpty() ? 0.0 : sum / mainCpuUs.size();
    }
};

void appendRun(const QString &project, int variables, const QString &keep, int seconds, AppendFigures *f)
{
    EngineStub engine(project);
    TQLVariablesDatabase db;
    const qint64 read0 = steadyNs();
    db.assignEngine(&engine, scriptVariables(variables, keep));
    f->readBackS = qMax(f->readBackS, (steadyNs() - read0) / 1e9);
    qint64 kept = 0;
    for (int i = 1; i <= variables; ++i)
        kept += db.getVariableHistory(QStringLiteral("v%1").arg(i)).size();
    f->kept = kept;

    // A moment for the start's work on the other threads to end.
    QThread::msleep(500);
    const int samples = seconds * int(1000 / PeriodMs);
    qint64 next = steadyNs();
    const qint64 process0 = clockNs(CLOCK_PROCESS_CPUTIME_ID);
    for (int i = 0; i < samples; ++i) {
        next += PeriodMs * 1000000;
        sleepUntilNs(next);
        const qint64 c0 = clockNs(CLOCK_THREAD_CPUTIME_ID);
        db.setVariableValue(1 + i % variables, double(i));
        f->mainCpuUs << (clockNs(CLOCK_THREAD_CPUTIME_ID) - c0) / 1e3;
    }
    f->processCpuNs += clockNs(CLOCK_PROCESS_CPUTIME_ID) - process0;
    db.stop();
}

// Writes 4 MiB and syncs it every 100 ms, into one file of at most 64 MiB,
// until stopped: a disk that the widget-state save has to wait for.
class DiskLoad
{
public:
    explicit DiskLoad(const QString &file)
        : m_thread([this, file] { run(file); })
    {}
    ~DiskLoad()
    {
        m_stop = true;
        m_thread.join();
    }
    qint64 syncedMiB() const { return m_synced.load(); }

private:
    void run(const QString &file)
    {
        const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return;
        const QByteArray block(4 << 20, 'd');
        off_t at = 0;
        // At most 40 MiB a second: a busy disk, not one taken from the
        // other programs of a shared machine.
        while (!m_stop) {
            if (::pwrite(fd, block.constData(), size_t(block.size()), at) != block.size())
                break;
            ::fdatasync(fd);
            m_synced += 4;
            at = (at + block.size()) % (64 << 20);
            QThread::msleep(100);
        }
        ::close(fd);
        QFile::remove(file);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_synced{0};
    std::thread m_thread;
};

// The gaps between the ticks of a timer (ms), recorded on its thread.
class Ticks
{
public:
    void tick()
    {
        const qint64 now = steadyNs();
        QMutexLocker lock(&m_mutex);
        if (m_last)
            m_gaps << (now - m_last) / 1e6;
        m_last = now;
    }
    QVector<double> gaps() const
    {
        QMutexLocker lock(&m_mutex);
        return m_gaps;
    }

private:
    mutable QMutex m_mutex;
    qint64 m_last = 0;
    QVector<double> m_gaps;
};

// A plain 100 ms Qt timer, made, run and ended on a thread of its own.
class BareTimerThread : public QThread
{
public:
    explicit BareTimerThread(std::function<void()> tick)
        : m_tick(std::move(tick))
    {}

protected:
    void run() override
    {
        QTimer timer;
        timer.setInterval(int(PeriodMs));
        QObject::connect(&timer, &QTimer::timeout, [this] { m_tick(); });
        timer.start();
        exec();
    }

private:
    std::function<void()> m_tick;
};

struct TimerFigures
{
    BenchStats script;  // pauses beyond the interval, ms
    BenchStats bare;
    double longestSaveMs = 0;  // the saves' time on the script's thread
    int watchdogLines = 0;
    QString longestHold;
    qint64 syncedMiB = 0;
};

BenchStats pauses(const QVector<double> &gaps)
{
    QVector<double> p;
    for (double g : gaps)
        p << qMax(0.0, g - double(PeriodMs));
    return benchStats(p);
}

// Two phases of `seconds` each on one script, one history read back: the
// widget state handed to its writer thread (phase 0), then written on the
// script's thread (phase 1).
QVector<TimerFigures> timerRuns(int days, int seconds, bool diskLoad)
{
    const QString project = QStringLiteral("timers");
    writeHistory(project, 1, days, QDateTime::currentMSecsSinceEpoch());

    QVector<TimerFigures> f(2);
    std::atomic<int> phase{0};
    QStringList reports[2];
    QMutex reportsLock;
    ServerWatchdog watchdog([&](const QString &line) {
        QMutexLocker lock(&reportsLock);
        reports[phase.load()] << line;
    });

    TQL::ServerData data;
    data.projectProperties.addProperty(QStringLiteral("name"), project);
    TQRuntime::instance()->setServerData(data);
    auto engine = std::make_unique<TQLScriptEngine>();
    engine->create();
    TQL::ScriptVariable level;
    level.name = QStringLiteral("level");
    level.storeText = QStringLiteral("%1 d").arg(days);
    level.parseStore();
    engine->assignVariables({level});
    Ticks script[2];
    QObject::connect(&engine->variablesDatabase(), &TQLVariablesDatabase::variableHistoryAdded,
                     [&](const QString &, const QPair<QDateTime, double> &) { script[phase.load()].tick(); });
    engine->loadFromText(QStringLiteral("var n = 0;\n"
                                        "var timer = new QTimer();\n"
                                        "timer.interval = 100;\n"
                                        "timer.timeout.connect(function() { n += 1; level = n; });\n"
                                        "timer.start();\n"),
                         QStringLiteral("main.qs"));
    if (!engine->start())
        std::fprintf(stderr, "the script did not start\n");

    // The bare timer on a thread of its own.
    Ticks bare[2];
    BareTimerThread bareThread([&] { bare[phase.load()].tick(); });
    bareThread.start();

    // The widget state as the core saves it every 10 s (a few KiB of diff).
    ServerUiState state(QDir::current().filePath(QStringLiteral("ui_state")),
                        QDir::current().filePath(QStringLiteral("ui_state_new")));
    const QByteArray diff(4096, 's');
    QTimer save;
    save.setInterval(10000);
    QObject::connect(&save, &QTimer::timeout, [&] {
        const qint64 t0 = steadyNs();
        if (phase.load() == 1)
            state.save(diff);
        else
            state.saveLater(diff);
        TimerFigures &now = f[phase.load()];
        now.longestSaveMs = qMax(now.longestSaveMs, (steadyNs() - t0) / 1e6);
    });
    save.start();

    std::unique_ptr<DiskLoad> disk;
    if (diskLoad)
        disk = std::make_unique<DiskLoad>(QDir::current().filePath(QStringLiteral("busy.bin")));
    watchdog.start();

    qint64 syncedBefore = 0;
    QTimer next;
    next.setInterval(seconds * 1000);
    QObject::connect(&next, &QTimer::timeout, [&] {
        const qint64 synced = disk ? disk->syncedMiB() : 0;
        f[phase.load()].syncedMiB = synced - syncedBefore;
        syncedBefore = synced;
        if (phase.load() == 1) {
            QCoreApplication::quit();
            return;
        }
        phase = 1;
        save.start();  // its first save 10 s into the phase, as in the first
    });
    next.start();
    qApp->exec();

    watchdog.stop();
    disk.reset();
    bareThread.quit();
    bareThread.wait();
    engine.reset();

    for (int i = 0; i < 2; ++i) {
        f[i].script = pauses(script[i].gaps());
        f[i].bare = pauses(bare[i].gaps());
        f[i].watchdogLines = reports[i].size();
        qint64 longest = 0;
        for (const QString &line : qAsConst(reports[i])) {
            const qint64 ms =
                line.section(QStringLiteral(" held "), 1).section(QLatin1Char(' '), 0, 0).toLongLong();
            if (ms > longest) {
                longest = ms;
                f[i].longestHold = line.section(QStringLiteral("] "), 1);
            }
        }
    }
    return f;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption daysOption(QStringLiteral("days"), QString(), QStringLiteral("n"),
                                        QStringLiteral("7"));
    const QCommandLineOption secondsOption(QStringLiteral("seconds"), QString(), QStringLiteral("s"),
                                           QStringLiteral("20"));
    const QCommandLineOption timerOption(QStringLiteral("timer-seconds"), QString(), QStringLiteral("s"),
                                         QStringLiteral("40"));
    const QCommandLineOption variablesOption(QStringLiteral("variables"), QString(), QStringLiteral("list"),
                                             QStringLiteral("1,100"));
    const QCommandLineOption noDisk(QStringLiteral("no-disk-load"));
    const QCommandLineOption quick(QStringLiteral("quick"));
    parser.addOptions({daysOption, secondsOption, timerOption, variablesOption, noDisk, quick});
    parser.process(app);
    const bool q = parser.isSet(quick);
    const int days = q ? 1 : parser.value(daysOption).toInt();
    const int seconds = q ? 5 : parser.value(secondsOption).toInt();
    const int timerSeconds = q ? 12 : parser.value(timerOption).toInt();

    ScratchHome home;
    if (!home.apply())
        return 1;
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path()))
        return 1;
    std::fprintf(stderr, "%s\n", qPrintable(benchMachine()));

    const QString bench = QStringLiteral("full_history");
    for (const QString &v : parser.value(variablesOption).split(QLatin1Char(','))) {
        const int variables = v.toInt();
        if (variables < 1)
            continue;
        const QString project = QStringLiteral("append%1").arg(variables);
        if (!writeHistory(project, variables, days, QDateTime::currentMSecsSinceEpoch()))
            return 1;
        const QString what = QStringLiteral("%1 variable%2, %3 days at 10/s")
                                 .arg(variables)
                                 .arg(variables > 1 ? "s" : "")
                                 .arg(days);
        // Not full first: the full run's clean-up deletes from the file.
        AppendFigures open;
        AppendFigures full;
        appendRun(project, variables, QStringLiteral("%1 d").arg(2 * days), seconds, &open);
        appendRun(project, variables, QStringLiteral("%1 d").arg(days), seconds, &full);
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        const BenchStats openCpu = benchStats(open.mainCpuUs);
        const BenchStats fullCpu = benchStats(full.mainCpuUs);
        benchResult(bench, what + QStringLiteral(": sample, keep time not full (script's thread CPU)"),
                    openCpu, QStringLiteral("us"),
                    QStringLiteral("mean %1 us; %2 samples kept, read back in %3 s")
                        .arg(open.meanMainCpuUs(), 0, 'f', 1)
                        .arg(open.kept)
                        .arg(open.readBackS, 0, 'f', 1));
        benchResult(
            bench, what + QStringLiteral(": sample, keep time full (script's thread CPU)"), fullCpu,
            QStringLiteral("us"),
            QStringLiteral("mean %1 us; %2 samples kept; %3x of not full, mean %4x (goal: within 1.2x)")
                .arg(full.meanMainCpuUs(), 0, 'f', 1)
                .arg(full.kept)
                .arg(ratio(fullCpu.median, openCpu.median), 0, 'f', 2)
                .arg(ratio(full.meanMainCpuUs(), open.meanMainCpuUs()), 0, 'f', 2));
        benchValue(bench, what + QStringLiteral(": process CPU per sample, not full"),
                   open.processCpuUsPerSample(), QStringLiteral("us"),
                   QStringLiteral("the stores' writers included"));
        benchValue(bench, what + QStringLiteral(": process CPU per sample, full"),
                   full.processCpuUsPerSample(), QStringLiteral("us"),
                   QStringLiteral("%1x of not full (goal: within 1.2x)")
                       .arg(ratio(full.processCpuUsPerSample(), open.processCpuUsPerSample()), 0, 'f', 2));
    }

    const bool diskLoad = !parser.isSet(noDisk);
    const QVector<TimerFigures> timers = timerRuns(days, timerSeconds, diskLoad);
    for (int phase = 0; phase < 2; ++phase) {
        const TimerFigures &t = timers.at(phase);
        const QString how = phase == 1 ? QStringLiteral("state saved on the script's thread (as it was)")
                                       : QStringLiteral("state saved by its writer thread");
        benchResult(
            bench, QStringLiteral("script timer 100 ms, %1: pause").arg(how), t.script, QStringLiteral("ms"),
            QStringLiteral("longest %1 ms (goal: under 100); save took %2 ms at most on the "
                           "script's thread; %3 watchdog lines%4; %5 MiB synced by the disk load")
                .arg(t.script.max, 0, 'f', 1)
                .arg(t.longestSaveMs, 0, 'f', 1)
                .arg(t.watchdogLines)
                .arg(t.longestHold.isEmpty() ? QString() : QStringLiteral(", longest: ") + t.longestHold)
                .arg(t.syncedMiB));
        benchResult(bench, QStringLiteral("bare Qt timer 100 ms (own thread), beside it: pause"), t.bare,
                    QStringLiteral("ms"), QStringLiteral("longest %1 ms").arg(t.bare.max, 0, 'f', 1));
    }
    return 0;
}
