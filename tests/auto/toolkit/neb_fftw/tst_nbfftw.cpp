// The FFT module in its three precisions: values against a direct DFT,
// plans made only when the length or kind changes, the result handed back
// in, and objects planning on several threads at once.
//
// Plans are counted where the module makes them: this program defines the
// six FFTW planner functions the module calls, counts each call and hands
// it on to FFTW's own (found with dlsym(RTLD_NEXT)), so the transforms are
// FFTW's throughout.

#include <neb_fftw/nbfftw.h>

#include <QTest>

#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <dlfcn.h>
#include <random>
#include <thread>

namespace {

enum Precision { Float, Double, LongDouble };

struct PlanCount
{
    std::atomic<int> made[3] = {};
    std::atomic<unsigned> lastFlags{0};
};
PlanCount g_plans;

void counted(Precision p, unsigned flags)
{
    ++g_plans.made[p];
    g_plans.lastFlags = flags;
}

template <class Fn>
Fn next(const char *name)
{
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    if (!fn)
        qFatal("FFTW's %s not found", name);
    return fn;
}

}  // namespace

extern "C" {
fftwf_plan fftwf_plan_dft_1d(int n, fftwf_complex *in, fftwf_complex *out, int sign, unsigned flags)
{
    static const auto fftw = next<decltype(&fftwf_plan_dft_1d)>("fftwf_plan_dft_1d");
    counted(Float, flags);
    return fftw(n, in, out, sign, flags);
}
fftwf_plan fftwf_plan_dft_r2c_1d(int n, float *in, fftwf_complex *out, unsigned flags)
{
    static const auto fftw = next<decltype(&fftwf_plan_dft_r2c_1d)>("fftwf_plan_dft_r2c_1d");
    counted(Float, flags);
    return fftw(n, in, out, flags);
}
fftw_plan fftw_plan_dft_1d(int n, fftw_complex *in, fftw_complex *out, int sign, unsigned flags)
{
    static const auto fftw = next<decltype(&fftw_plan_dft_1d)>("fftw_plan_dft_1d");
    counted(Double, flags);
    return fftw(n, in, out, sign, flags);
}
fftw_plan fftw_plan_dft_r2c_1d(int n, double *in, fftw_complex *out, unsigned flags)
{
    static const auto fftw = next<decltype(&fftw_plan_dft_r2c_1d)>("fftw_plan_dft_r2c_1d");
    counted(Double, flags);
    return fftw(n, in, out, flags);
}
fftwl_plan fftwl_plan_dft_1d(int n, fftwl_complex *in, fftwl_complex *out, int sign, unsigned flags)
{
    static const auto fftw = next<decltype(&fftwl_plan_dft_1d)>("fftwl_plan_dft_1d");
    counted(LongDouble, flags);
    return fftw(n, in, out, sign, flags);
}
fftwl_plan fftwl_plan_dft_r2c_1d(int n, long double *in, fftwl_complex *out, unsigned flags)
{
    static const auto fftw = next<decltype(&fftwl_plan_dft_r2c_1d)>("fftwl_plan_dft_r2c_1d");
    counted(LongDouble, flags);
    return fftw(n, in, out, flags);
}
}

namespace {

template <class T>
constexpr Precision precisionOf();
template <>
constexpr Precision precisionOf<float>()
{
    return Float;
}
template <>
constexpr Precision precisionOf<double>()
{
    return Double;
}
template <>
constexpr Precision precisionOf<long double>()
{
    return LongDouble;
}

template <class T>
int plansMade()
{
    return g_plans.made[precisionOf<T>()];
}

// Relative error a transform of this precision may have.
template <class T>
double tolerance();
template <>
double tolerance<float>()
{
    return 1e-4;
}
template <>
double tolerance<double>()
{
    return 1e-10;
}
template <>
double tolerance<long double>()
{
    return 1e-13;
}

using LComplex = std::complex<long double>;

// The sum itself, in long double: X[k] = sum x[j] e^(sign 2 pi i jk/n).
QVector<LComplex> directDft(const QVector<LComplex> &x, int sign)
{
    const int n = x.size();
    const long double pi = std::acos(-1.0L);
    QVector<LComplex> twiddle(n);
    for (int m = 0; m < n; ++m) {
        const long double angle = sign * 2 * pi * m / n;
        twiddle[m] = LComplex(std::cos(angle), std::sin(angle));
    }
    QVector<LComplex> out(n);
    for (int k = 0; k < n; ++k) {
        LComplex sum = 0;
        for (int j = 0; j < n; ++j)
            sum += x[j] * twiddle[int(static_cast<long long>(j) * k % n)];
        out[k] = sum;
    }
    return out;
}

template <class T>
QVector<LComplex> widened(const NBVector<std::complex<T>> &v)
{
    QVector<LComplex> out;
    for (const auto &c : v)
        out << LComplex(c.real(), c.imag());
    return out;
}

// max |a - b| over max |b|, over the first `count` elements.
double relativeError(const QVector<LComplex> &a, const QVector<LComplex> &b, int count)
{
    long double worst = 0;
    long double scale = 0;
    for (int i = 0; i < count; ++i) {
        worst = std::max(worst, std::abs(a[i] - b[i]));
        scale = std::max(scale, std::abs(b[i]));
    }
    return double(scale > 0 ? worst / scale : worst);
}

template <class T>
NBVector<std::complex<T>> randomComplex(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    NBVector<std::complex<T>> v(n);
    for (auto &c : v)
        c = std::complex<T>(T(value(random)), T(value(random)));
    return v;
}

template <class T>
NBVector<T> randomReal(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-1, 1);
    NBVector<T> v(n);
    for (auto &x : v)
        x = T(value(random));
    return v;
}

template <class T>
void checkConstantInput()
{
    NBFFTW<T> fft;
    const auto &r = fft.calcFFTR(NBVector<T>{1, 1, 1, 1});
    QCOMPARE(r.size(), 4);
    QCOMPARE(r[0], std::complex<T>(4, 0));
    QCOMPARE(r[1], std::complex<T>(0, 0));
    QCOMPARE(r[2], std::complex<T>(0, 0));
    QCOMPARE(r[3], std::complex<T>(0, 0));
}

template <class T>
void checkPlanReuse()
{
    using C = std::complex<T>;
    int before[3];
    for (int p = 0; p < 3; ++p)
        before[p] = g_plans.made[p];
    NBFFTW<T> fft;
    const int start = plansMade<T>();
    fft.calcFFTR(randomReal<T>(8, 1));
    fft.calcFFTR(randomReal<T>(8, 2));
    QCOMPARE(plansMade<T>() - start, 1);
    QCOMPARE(g_plans.lastFlags.load(), unsigned(FFTW_ESTIMATE | FFTW_UNALIGNED));
    fft.calcFFT(randomComplex<T>(8, 3));  // kind changes
    QCOMPARE(plansMade<T>() - start, 2);
    fft.calcFFTR(randomReal<T>(16, 4));  // kind and length change
    QCOMPARE(plansMade<T>() - start, 3);
    fft.calcFFTR(randomReal<T>(16, 5));
    QCOMPARE(plansMade<T>() - start, 3);

    fft.preparePlan(1024, NBFFTWRealForward);
    QCOMPARE(plansMade<T>() - start, 4);
    QCOMPARE(g_plans.lastFlags.load(), unsigned(FFTW_MEASURE | FFTW_UNALIGNED));
    const NBVector<T> x = randomReal<T>(1024, 6);
    const QVector<LComplex> expected = directDft(widened(NBVector<C>(x.begin(), x.end())), -1);
    QVERIFY(relativeError(widened(fft.calcFFTR(x)), expected, 513) < tolerance<T>());
    QCOMPARE(plansMade<T>() - start, 4);

    // Kind 3 plans nothing; the next transform of the same length plans.
    fft.preparePlan(1024, 3);
    QCOMPARE(plansMade<T>() - start, 4);
    QVERIFY(relativeError(widened(fft.calcFFTR(x)), expected, 513) < tolerance<T>());
    QCOMPARE(plansMade<T>() - start, 5);

    // A prepared complex plan serves transforms of its kind only.
    fft.preparePlan(64, NBFFTWComplexInverse);
    QCOMPARE(plansMade<T>() - start, 6);
    fft.calcFFTI(randomComplex<T>(64, 7));
    QCOMPARE(plansMade<T>() - start, 6);
    fft.calcFFT(randomComplex<T>(64, 8));
    QCOMPARE(plansMade<T>() - start, 7);

    // Each precision plans with its own FFTW family only.
    for (int p = 0; p < 3; ++p)
        if (p != precisionOf<T>())
            QCOMPARE(g_plans.made[p].load(), before[p]);
}

template <class T>
void checkAgainstDirectDft(int n)
{
    using C = std::complex<T>;
    NBFFTW<T> fft;
    const NBVector<C> x = randomComplex<T>(n, unsigned(n));
    const QVector<LComplex> wide = widened(x);

    const NBVector<C> forward = fft.calcFFT(x);
    QCOMPARE(forward.size(), n);
    QVERIFY2(relativeError(widened(forward), directDft(wide, -1), n) < tolerance<T>(), "calcFFT");

    const auto &inverse = fft.calcFFTI(x);
    QCOMPARE(inverse.size(), n);
    QVERIFY2(relativeError(widened(inverse), directDft(wide, +1), n) < tolerance<T>(), "calcFFTI");

    NBVector<T> real(n);
    QVector<LComplex> realWide;
    for (int i = 0; i < n; ++i) {
        real[i] = x[i].real();
        realWide << LComplex(x[i].real(), 0);
    }
    const auto &r = fft.calcFFTR(real);
    QCOMPARE(r.size(), n);
    QVERIFY2(relativeError(widened(r), directDft(realWide, -1), n / 2 + 1) < tolerance<T>(), "calcFFTR");
    // Above n/2 the result holds zeros, also where the complex transform
    // of the same length wrote before.
    for (int k = n / 2 + 1; k < n; ++k)
        QCOMPARE(r[k], C());
}

template <class T>
void checkOwnResultAsInput(int n)
{
    using C = std::complex<T>;
    const NBVector<C> x = randomComplex<T>(n, 42);

    // The inverse of the forward result: n times the input.
    NBFFTW<T> fft;
    const auto &back = fft.calcFFTI(fft.calcFFT(x));
    QCOMPARE(back.size(), n);
    QVector<LComplex> scaled;
    for (const C &c : x)
        scaled << LComplex(c.real(), c.imag()) * static_cast<long double>(n);
    QVERIFY2(relativeError(widened(back), scaled, n) < tolerance<T>(), "calcFFTI(calcFFT(x))");

    // The same kind twice on one object, against two objects: the plan of
    // the first step is reused with the result as its input.
    NBFFTW<T> one;
    one.calcFFT(x);
    const NBVector<C> twiceOnOne = one.calcFFT(one.calcFFT(x));
    NBFFTW<T> first;
    NBFFTW<T> second;
    const NBVector<C> twiceOnTwo = second.calcFFT(first.calcFFT(x));
    QVERIFY2(relativeError(widened(twiceOnOne), widened(twiceOnTwo), n) < tolerance<T>(),
             "calcFFT(calcFFT(x)) on one object");
    // Each inverse of the forward transform again, with the plan reused.
    one.calcFFTI(x);
    const NBVector<C> inverseTwice = one.calcFFTI(one.calcFFTI(x));
    const NBVector<C> inverseOnTwo = second.calcFFTI(first.calcFFTI(x));
    QVERIFY2(relativeError(widened(inverseTwice), widened(inverseOnTwo), n) < tolerance<T>(),
             "calcFFTI(calcFFTI(x)) on one object");
}

}  // namespace

class tst_NBFFTW : public QObject
{
    Q_OBJECT

private slots:
    void constantInput_data() { precisions(); }
    void constantInput()
    {
        QFETCH(int, precision);
        run(
            precision, [] { checkConstantInput<float>(); }, [] { checkConstantInput<double>(); },
            [] { checkConstantInput<long double>(); });
    }

    void plansOnlyWhenLengthOrKindChanges_data() { precisions(); }
    void plansOnlyWhenLengthOrKindChanges()
    {
        QFETCH(int, precision);
        run(
            precision, [] { checkPlanReuse<float>(); }, [] { checkPlanReuse<double>(); },
            [] { checkPlanReuse<long double>(); });
    }

    void matchesDirectDft_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("n");
        const char *names[] = {"float", "double", "long double"};
        for (int p = 0; p < 3; ++p)
            for (int n : {1, 2, 3, 7, 8, 12, 100, 1023, 1024})
                QTest::addRow("%s n=%d", names[p], n) << p << n;
    }
    void matchesDirectDft()
    {
        QFETCH(int, precision);
        static int length;
        QFETCH(int, n);
        length = n;
        run(
            precision, [] { checkAgainstDirectDft<float>(length); },
            [] { checkAgainstDirectDft<double>(length); },
            [] { checkAgainstDirectDft<long double>(length); });
    }

    void ownResultAsInput_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<int>("n");
        const char *names[] = {"float", "double", "long double"};
        for (int p = 0; p < 3; ++p)
            for (int n : {1, 5, 8, 64, 1000})
                QTest::addRow("%s n=%d", names[p], n) << p << n;
    }
    void ownResultAsInput()
    {
        QFETCH(int, precision);
        static int length;
        QFETCH(int, n);
        length = n;
        run(
            precision, [] { checkOwnResultAsInput<float>(length); },
            [] { checkOwnResultAsInput<double>(length); },
            [] { checkOwnResultAsInput<long double>(length); });
    }

    // An empty input gives an empty result and leaves the plan; the next
    // transform of the planned length has its full result again.
    void emptyInput()
    {
        NBFFTW<double> fft;
        const int start = plansMade<double>();
        fft.calcFFTR(NBVector<double>{1, 2, 3, 4});
        QVERIFY(fft.calcFFTR(NBVector<double>()).isEmpty());
        QVERIFY(fft.calcFFT(NBVector<std::complex<double>>()).isEmpty());
        const auto &r = fft.calcFFTR(NBVector<double>{1, 2, 3, 4});
        QCOMPARE(r.size(), 4);
        QCOMPARE(r[0], std::complex<double>(10, 0));
        QCOMPARE(r[2], std::complex<double>(-2, 0));
        QCOMPARE(plansMade<double>() - start, 1);
        fft.preparePlan(0, NBFFTWRealForward);
        fft.preparePlan(-5, NBFFTWComplexForward);
        QCOMPARE(plansMade<double>() - start, 1);
        QCOMPARE(fft.calcFFTR(NBVector<double>{1, 1}).at(0), std::complex<double>(2, 0));
    }

    // A copy of a holder plans on its own: its results do not move under
    // the original's.
    void copiesPlanForThemselves()
    {
        NBFFTW<double> a;
        const auto &ra = a.calcFFTR(NBVector<double>{1, 1, 1, 1});
        NBFFTW<double> b(a);
        const auto &rb = b.calcFFTR(NBVector<double>{2, 0, 0, 0});
        QVERIFY(&ra != &rb);
        QCOMPARE(ra[0], std::complex<double>(4, 0));
        QCOMPARE(rb[1], std::complex<double>(2, 0));
    }

    // Objects of several threads plan and transform at once, each with
    // lengths of its own, through the thread-safe planners.
    void objectsOnSeveralThreads()
    {
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, &wrong] {
                NBFFTW<double> fft;
                NBFFTW<float> fftFloat;
                for (int round = 0; round < 40; ++round) {
                    const int n = 16 + 8 * ((round + t) % 7);
                    NBVector<double> x(n, 1.0);
                    if (fft.calcFFTR(x).at(0) != std::complex<double>(n, 0))
                        ++wrong;
                    NBVector<float> y(n + 1, 1.0f);
                    if (std::abs(fftFloat.calcFFTR(y).at(0) - std::complex<float>(float(n + 1), 0)) > 1e-3f)
                        ++wrong;
                }
            });
        }
        for (auto &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }

private:
    static void precisions()
    {
        QTest::addColumn<int>("precision");
        QTest::newRow("float") << int(Float);
        QTest::newRow("double") << int(Double);
        QTest::newRow("long double") << int(LongDouble);
    }
    template <class A, class B, class C>
    static void run(int precision, A f, B d, C l)
    {
        if (precision == Float)
            f();
        else if (precision == Double)
            d();
        else
            l();
    }
};

QTEST_GUILESS_MAIN(tst_NBFFTW)
#include "tst_nbfftw.moc"
