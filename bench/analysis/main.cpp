// Throughput of the FFT module (calcFFTR and calcFFT, float and double)
// beside a plain FFTW plan of the same size, kind and flags run on the same
// input arrays in the same run, batches of the two taking turns, in
// processor time; and
// md2html of a 10 MB markdown text beside Discount's own markdown command
// on the same file, both in processor time, the command's start-up
// (measured on an empty file) taken off.
//
// Run: tql_bench_analysis [--quick]

#include <common/benchstats.h>
#include <common/markdowncases.h>
#include <kel_doc/md2html.h>
#include <neb_fftw/nbfftw.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fftw3.h>
#include <sys/resource.h>
#include <time.h>

#include <complex>
#include <cstdio>
#include <functional>
#include <random>

namespace {

const char Bench[] = "analysis";

// The flags the module's transforms plan with.
constexpr unsigned Flags = FFTW_ESTIMATE | FFTW_UNALIGNED;

template <class T>
struct Plain;

template <>
struct Plain<float>
{
    static constexpr const char *Name = "float";
    fftwf_plan plan = nullptr;
    void r2c(int n, float *in, std::complex<float> *out)
    {
        plan = fftwf_plan_dft_r2c_1d(n, in, reinterpret_cast<fftwf_complex *>(out), Flags);
    }
    void c2c(int n, std::complex<float> *in, std::complex<float> *out)
    {
        plan = fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex *>(in),
                                 reinterpret_cast<fftwf_complex *>(out), FFTW_FORWARD, Flags);
    }
    void run() { fftwf_execute(plan); }
    ~Plain() { fftwf_destroy_plan(plan); }
};

template <>
struct Plain<double>
{
    static constexpr const char *Name = "double";
    fftw_plan plan = nullptr;
    void r2c(int n, double *in, std::complex<double> *out)
    {
        plan = fftw_plan_dft_r2c_1d(n, in, reinterpret_cast<fftw_complex *>(out), Flags);
    }
    void c2c(int n, std::complex<double> *in, std::complex<double> *out)
    {
        plan = fftw_plan_dft_1d(n, reinterpret_cast<fftw_complex *>(in),
                                reinterpret_cast<fftw_complex *>(out), FFTW_FORWARD, Flags);
    }
    void run() { fftw_execute(plan); }
    ~Plain() { fftw_destroy_plan(plan); }
};

// Processor time of this thread: on a shared machine the time spent
// waiting for a core would swamp the work.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Microseconds of processor time per call of f, one sample per batch of
// `calls`.
double batch(int calls, const std::function<void()> &f)
{
    const double start = threadSeconds();
    for (int i = 0; i < calls; ++i)
        f();
    return (threadSeconds() - start) * 1e6 / calls;
}

template <class T>
void fftCase(int n, bool real, int rounds)
{
    using C = std::complex<T>;
    std::mt19937 random(n);
    std::uniform_real_distribution<double> value(-1, 1);
    NBVector<T> realInput(n);
    NBVector<C> complexInput(n);
    for (int i = 0; i < n; ++i) {
        realInput[i] = T(value(random));
        complexInput[i] = C(T(value(random)), T(value(random)));
    }
    NBVector<C> plainOutput(n);
    NBFFTW<T> module;
    Plain<T> plain;
    // The same input arrays for both; each writes its own result.
    std::function<void()> moduleCall;
    if (real) {
        plain.r2c(n, realInput.data(), plainOutput.data());
        moduleCall = [&] { module.calcFFTR(realInput); };
    } else {
        plain.c2c(n, complexInput.data(), plainOutput.data());
        moduleCall = [&] { module.calcFFT(complexInput); };
    }
    moduleCall();  // plans
    plain.run();
    // About 20 ms a batch.
    const double once = qMax(batch(1, moduleCall), 1.0);
    const int calls = qBound(1, int(20e3 / once), 100000);
    // Warm caches and clocks before the samples count.
    batch(calls, moduleCall);
    batch(calls, [&] { plain.run(); });
    QVector<double> moduleTimes, plainTimes;
    for (int r = 0; r < rounds; ++r) {
        moduleTimes << batch(calls, moduleCall);
        plainTimes << batch(calls, [&] { plain.run(); });
    }
    const BenchStats m = benchStats(moduleTimes);
    const BenchStats p = benchStats(plainTimes);
    const QString name = QStringLiteral("%1 %2 n=%3")
                             .arg(QLatin1String(real ? "calcFFTR" : "calcFFT"), QLatin1String(Plain<T>::Name))
                             .arg(n);
    const double ratio = p.median / m.median;
    benchResult(Bench, name, m, QStringLiteral("us"),
                QStringLiteral("plain FFTW %1 us; module/plain throughput %2")
                    .arg(benchNumber(p.median), QString::number(ratio, 'f', 3)));
}

// About `bytes` of markdown of the help documents' kinds.
QByteArray bigMarkdown(int bytes)
{
    QByteArray text;
    int section = 0;
    while (text.size() < bytes) {
        text += "\n# Section " + QByteArray::number(section) + "\n\n";
        for (const auto &entry : markdownCases())
            text += entry.second + "\n\n";
        text += "Paragraph " + QByteArray::number(section)
                + " with *emphasis*, `code`, a link to http://example.com/" + QByteArray::number(section)
                + " and more words to fill the line so it reads like text.\n\n";
        ++section;
    }
    return text;
}

double seconds(const timeval &t)
{
    return t.tv_sec + t.tv_usec / 1e6;
}

// Processor time (user and system) of one run of Discount's command on the
// file, output dropped.
double commandSeconds(const QString &command, const QString &file)
{
    rusage before{};
    getrusage(RUSAGE_CHILDREN, &before);
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(command, {QStringLiteral("-F"), QStringLiteral("0x0B004000"), file});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        fprintf(stderr, "[bench analysis] markdown failed on %s\n", qPrintable(file));
        return -1;
    }
    rusage after{};
    getrusage(RUSAGE_CHILDREN, &after);
    return seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime)
           - seconds(before.ru_stime);
}

void markdownCase(int rounds)
{
    const QByteArray text = bigMarkdown(10 * 1024 * 1024);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.md"));
    const QString empty = dir.filePath(QStringLiteral("empty.md"));
    QFile f(file);
    QFile e(empty);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !e.open(QIODevice::WriteOnly)) {
        fprintf(stderr, "[bench analysis] cannot write the markdown files\n");
        return;
    }
    f.close();
    e.close();
    const QString command = QStandardPaths::findExecutable(QStringLiteral("markdown"));
    if (command.isEmpty())
        fprintf(stderr, "[bench analysis] Discount's markdown command is not installed\n");
    // Rounds of the three take turns, so each sees the machine alike.
    QVector<double> ours, theirs, startup;
    int pageSize = 0;
    for (int r = 0; r < rounds; ++r) {
        const double start = threadSeconds();
        pageSize = md2html(text).size();
        ours << (threadSeconds() - start) * 1000;
        if (!command.isEmpty()) {
            startup << commandSeconds(command, empty) * 1000;
            theirs << commandSeconds(command, file) * 1000;
        }
    }
    const BenchStats m = benchStats(ours);
    benchResult(Bench, QStringLiteral("md2html 10 MB, processor time"), m, QStringLiteral("ms"),
                QStringLiteral("%1 characters of page").arg(pageSize));
    if (command.isEmpty())
        return;
    const BenchStats s = benchStats(startup);
    BenchStats t = benchStats(theirs);
    t.median -= s.median;
    t.p99 -= s.median;
    benchResult(Bench, QStringLiteral("markdown command 10 MB, processor time, start-up off"), t,
                QStringLiteral("ms"),
                QStringLiteral("start-up %1 ms; md2html/command throughput %2")
                    .arg(benchNumber(s.median), QString::number(t.median / m.median, 'f', 3)));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    fprintf(stdout, "# %s\n", qPrintable(benchMachine()));
    const int rounds = quick ? 3 : 15;
    QVector<int> sizes;
    for (int p = 10; p <= 20; p += quick ? 5 : 1)
        sizes << (1 << p);
    sizes << 1000000;  // not a power of two: 2^6 * 5^6
    for (int n : sizes) {
        for (bool real : {true, false}) {
            fftCase<float>(n, real, rounds);
            fftCase<double>(n, real, rounds);
        }
    }
    markdownCase(quick ? 2 : 7);
    return 0;
}
