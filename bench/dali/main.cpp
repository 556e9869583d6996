// DALI commissioning over a gateway line, against the gateway and ballast
// simulator on a socat pty pair paced at the line's baud rate:
//
//   scan    the bus scan of 64 ballasts with every query option (status,
//           type, level, groups, fade, power-on, failure, min and max
//           level, 16 scenes for each);
//   search  the random-address search that addresses 64 new ballasts, in
//           the special-commands dialog's sequence (Terminate, Initialise,
//           Randomise; per ballast search, program, verify, withdraw).
//
// Both at 9600 and 115200 baud with no pause after frames and reads ending
// at the seventh byte, timed against the line time of the frames that
// crossed the line (70 bits each, requests and answers). Beside them the
// same with 8 ballasts and the designer's pacing: a 100 ms pause after
// frames and reads that wait out a 150 ms answer window.
//
//   tql_bench_dali [--quick]

#include <Dali/dalirs485driver.h>
#include <Dali/dalirs485logic.h>
#include <common/benchstats.h>
#include <common/daligatewayline.h>
#include <common/dalisimulator.h>
#include <common/ptypair.h>
#include <common/testwait.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

using Driver = DALIRS485Driver;
using Logic = DALIRS485Logic;

QTextStream &err()
{
    static QTextStream s(stderr);
    return s;
}

// One line with its simulator, driver, listener and logic.
struct Bench
{
    PtyPair pty;
    std::unique_ptr<DaliSimulator> simulator;
    Driver driver{1};
    DaliGatewayLine line;
    std::unique_ptr<Logic> logic;

    bool open(int baud, int pauseMs, int windowMs, DaliGatewayLine::ReadMode mode, QString *error)
    {
        if (!pty.start()) {
            *error = pty.error();
            return false;
        }
        simulator = std::make_unique<DaliSimulator>(1);
        if (!simulator->open(pty.second(), baud, error) || !line.open(pty.first(), &driver, error))
            return false;
        driver.writeDelayMs = pauseMs;
        line.answerWindowMs = windowMs;
        line.readMode = mode;
        logic = std::make_unique<Logic>(&driver);
        return true;
    }
    int frames() const { return simulator->log().size(); }
};

struct Run
{
    double seconds = 0;
    int frames = 0;
    int ballasts = 0;  // found or addressed
};

Run scan(Bench &b, int ballasts)
{
    b.simulator->clearBallasts();
    b.simulator->addBallasts(ballasts, 0);
    for (std::atomic<bool> *option : {&b.logic->queryLevel, &b.logic->queryGroups, &b.logic->queryScenes,
                                      &b.logic->queryFade, &b.logic->queryPowerOnLevel, &b.logic->queryFailureLevel,
                                      &b.logic->queryMinLevel, &b.logic->queryMaxLevel})
        *option = true;
    std::atomic<int> found{0};
    std::atomic<bool> finished{false};
    QObject context;
    QObject::connect(b.logic.get(), &Logic::addressFound, &context, [&](const BallastData &) { ++found; },
                     Qt::DirectConnection);
    QObject::connect(b.logic.get(), &Logic::searchFinished, &context, [&] { finished = true; },
                     Qt::DirectConnection);
    b.simulator->clearLog();
    QElapsedTimer clock;
    clock.start();
    b.logic->findAll();
    waitUntil([&] { return finished.load(); }, 3600 * 1000);
    return {clock.nsecsElapsed() / 1e9, b.frames(), found};
}

// The special-commands dialog's loop, without its dialog: short addresses
// from 0 on, each search starting one coarse step below the last address
// found.
Run search(Bench &b, int ballasts)
{
    b.simulator->clearBallasts();
    b.simulator->addBallasts(ballasts);
    b.simulator->clearLog();
    QElapsedTimer clock;
    clock.start();
    const auto pause = [&] { waitUntil([] { return false; }, b.driver.writeDelayMs); };
    b.driver.DALIsendSpecialComand(Driver::Terminate, 0);
    pause();
    b.driver.DALIsendSpecialComand(Driver::Initialise, 0);
    pause();
    b.driver.DALIsendSpecialComand(Driver::Randomise, 0);
    pause();
    const int step = std::max(1, 256 / std::max(1, b.logic->rbsIntervals.load())) * 65536;
    int next = -1;
    int found = 0;
    while (next + 1 < 64 && found <= 0xFFFFFE) {
        const int address = b.logic->findSearchAddr(std::max(found - step, 0));
        if (address == Logic::NoSearchAddress)
            break;
        pause();
        const quint8 shortAddress = quint8(2 * (next + 1) + 1);
        b.driver.DALIsendSpecialComand(Driver::ProgramShortAddress, shortAddress);
        pause();
        if (b.driver.DALIsendSpecialComand(Driver::VerifyShortAddress, shortAddress) > 0) {
            pause();
            b.driver.DALIsendSpecialComand(Driver::Withdraw, 0);
            pause();
            found = address;
            ++next;
        }
    }
    b.driver.DALIsendSpecialComand(Driver::Terminate, 0);
    pause();
    return {clock.nsecsElapsed() / 1e9, b.frames(), next + 1};
}

void report(const QString &caseName, const QVector<Run> &runs, int baud, int expected)
{
    QVector<double> seconds;
    for (const Run &r : runs)
        seconds.append(r.seconds);
    const BenchStats s = benchStats(seconds);
    const Run &first = runs.first();
    const double lineSeconds = double(first.frames) * DaliSimulator::FrameBits / baud;
    QString note = QStringLiteral("%1 frames, line time %2 s, %3 x line time")
                       .arg(first.frames)
                       .arg(benchNumber(lineSeconds))
                       .arg(benchNumber(s.median / lineSeconds));
    if (first.ballasts != expected)
        note += QStringLiteral("; only %1 of %2 ballasts").arg(first.ballasts).arg(expected);
    benchResult(QStringLiteral("dali"), caseName, s, QStringLiteral("s"), note);
}

bool runCase(const QString &kind, int baud, int ballasts, int pauseMs, int windowMs, DaliGatewayLine::ReadMode mode,
             int samples, const QString &label)
{
    QVector<Run> runs;
    for (int i = 0; i < samples; ++i) {
        Bench b;
        QString error;
        if (!b.open(baud, pauseMs, windowMs, mode, &error)) {
            err() << "[tql_bench_dali] " << error << "\n";
            err().flush();
            return false;
        }
        runs.append(kind == QLatin1String("scan") ? scan(b, ballasts) : search(b, ballasts));
        err() << "[tql_bench_dali] " << label << ": " << runs.last().seconds << " s\n";
        err().flush();
    }
    report(label, runs, baud, ballasts);
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("quick"), QStringLiteral("A smoke run: fewer ballasts, 115200 baud only.")});
    parser.addHelpOption();
    parser.process(app);
    const bool quick = parser.isSet(QStringLiteral("quick"));
    err() << "[tql_bench_dali] " << benchMachine() << "\n";
    err().flush();

    const int many = quick ? 8 : 64;
    const QList<int> bauds = quick ? QList<int>{115200} : QList<int>{9600, 115200};
    bool ok = true;
    for (int baud : bauds) {
        const int samples = baud >= 115200 && !quick ? 3 : 1;
        ok &= runCase("scan", baud, many, 0, 2000, DaliGatewayLine::EndAtFrame, samples,
                      QStringLiteral("scan %1 ballasts, every option, %2 baud").arg(many).arg(baud));
        ok &= runCase("search", baud, many, 0, 2000, DaliGatewayLine::EndAtFrame, samples,
                      QStringLiteral("search addresses %1 new ballasts, %2 baud").arg(many).arg(baud));
    }
    const int paced = quick ? 2 : 8;
    ok &= runCase("scan", 9600, paced, 100, 150, DaliGatewayLine::WholeWindow, 1,
                  QStringLiteral("scan %1 ballasts, every option, 9600 baud, 100 ms pause, 150 ms window").arg(paced));
    ok &= runCase("search", 9600, paced, 100, 150, DaliGatewayLine::WholeWindow, 1,
                  QStringLiteral("search addresses %1 new ballasts, 9600 baud, 100 ms pause, 150 ms window")
                      .arg(paced));
    return ok ? 0 : 1;
}
