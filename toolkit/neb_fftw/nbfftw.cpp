/*
 * Runs one-dimensional Fourier transforms through FFTW in three precisions with one shared
 * implementation. Family<T> maps a precision to its FFTW calls, PlanState<T> holds the plan,
 * scratch arrays and result, and the macro at the end generates the public classes that forward to
 * it. A transform sizes the result, moves overlapping input to scratch, replaces the plan if
 * length or kind changed, then executes. The recorded length and kind decide whether the held plan
 * is reused, so they must either describe it or match nothing.
 */
#include "nbfftw.h"

#include <QDebug>

#include <fftw3.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

// The calls of one FFTW family. std::complex<T> has the layout of the
// family's complex type (T[2]), which FFTW documents as compatible.
template <class T>
struct Family;

// Family has no general definition, so a T without a specialisation fails to compile. PlanState<T>
// reaches FFTW through these members, so every specialisation must offer the same set.
template <>
struct Family<float>
{
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;
    // Goes into the planning warnings, to tell which precision failed.
    static constexpr const char *Name = "_NBFFTW_P_float_";
    static void makePlannerThreadSafe() { fftwf_make_planner_thread_safe(); }
    static Plan dft(int n, Complex *in, Complex *out, int sign, unsigned flags)
    {
        return fftwf_plan_dft_1d(n, in, out, sign, flags);
    }
    static Plan r2c(int n, float *in, Complex *out, unsigned flags)
    {
        return fftwf_plan_dft_r2c_1d(n, in, out, flags);
    }
    // These are FFTW's new-array calls: the arrays may differ from those the plan was made with,
    // but must have the planned length and stay separate input and output.
    static void executeDft(Plan p, Complex *in, Complex *out) { fftwf_execute_dft(p, in, out); }
    static void executeR2c(Plan p, float *in, Complex *out) { fftwf_execute_dft_r2c(p, in, out); }
    static void destroy(Plan p) { fftwf_destroy_plan(p); }
};

template <>
struct Family<double>
{
    using Plan = fftw_plan;
    using Complex = fftw_complex;
    static constexpr const char *Name = "_NBFFTW_P_double_";
    static void makePlannerThreadSafe() { fftw_make_planner_thread_safe(); }
    static Plan dft(int n, Complex *in, Complex *out, int sign, unsigned flags)
    {
        return fftw_plan_dft_1d(n, in, out, sign, flags);
    }
    static Plan r2c(int n, double *in, Complex *out, unsigned flags)
    {
        return fftw_plan_dft_r2c_1d(n, in, out, flags);
    }
    static void executeDft(Plan p, Complex *in, Complex *out) { fftw_execute_dft(p, in, out); }
    static void executeR2c(Plan p, double *in, Complex *out) { fftw_execute_dft_r2c(p, in, out); }
    static void destroy(Plan p) { fftw_destroy_plan(p); }
};

// Plans belong to the family that made them: an fftwl_plan may be executed and destroyed only by
// fftwl_ calls.
template <>
struct Family<long double>
{
    using Plan = fftwl_plan;
    using Complex = fftwl_complex;
    static constexpr const char *Name = "_NBFFTW_P_ldouble_";
    static void makePlannerThreadSafe() { fftwl_make_planner_thread_safe(); }
    static Plan dft(int n, Complex *in, Complex *out, int sign, unsigned flags)
    {
        return fftwl_plan_dft_1d(n, in, out, sign, flags);
    }
    static Plan r2c(int n, long double *in, Complex *out, unsigned flags)
    {
        return fftwl_plan_dft_r2c_1d(n, in, out, flags);
    }
    static void executeDft(Plan p, Complex *in, Complex *out) { fftwl_execute_dft(p, in, out); }
    static void executeR2c(Plan p, long double *in, Complex *out) { fftwl_execute_dft_r2c(p, in, out); }
    static void destroy(Plan p) { fftwl_destroy_plan(p); }
};

// Plans made on the fly cost little to make; every array of the planned
// length may be handed to them, whatever its alignment.
constexpr unsigned TransformFlags = FFTW_ESTIMATE | FFTW_UNALIGNED;
// Plans made ahead are measured on the object's scratch arrays.
constexpr unsigned PreparedFlags = FFTW_MEASURE | FFTW_UNALIGNED;

// Tests two half-open byte ranges, so arrays that merely touch do not overlap. With four 4-byte
// floats at address 1000 and b at 1016, a ends at 1016 and the second test, 1016 < 1016, is false.
// The element types may differ, as when real input is checked against the complex result.
template <class A, class B>
bool overlaps(const A *a, int aCount, const B *b, int bCount)
{
    // Compared as integers, because the order of pointers into unrelated arrays is unspecified.
    const auto aBegin = reinterpret_cast<std::uintptr_t>(a);
    const auto bBegin = reinterpret_cast<std::uintptr_t>(b);
    return aBegin < bBegin + sizeof(B) * std::uintptr_t(bCount)
           && bBegin < aBegin + sizeof(A) * std::uintptr_t(aCount);
}

// Everything behind one plan object. It owns a raw FFTW plan and has no lock of its own, so the
// once_flag below protects only the planner setup, not these members.
template <class T>
struct PlanState
{
    using F = Family<T>;
    using Complex = std::complex<T>;

    PlanState()
    {
        // Installing the planner lock is itself not thread-safe, so each
        // family installs it once, whichever object comes first.
        static std::once_flag installed;
        std::call_once(installed, [] { F::makePlannerThreadSafe(); });
    }
    ~PlanState()
    {
        if (plan)
            F::destroy(plan);
    }

    // FFTW takes non-const pointers even for input. Dropping const is acceptable for input because
    // out-of-place complex transforms leave it unchanged by default.
    static typename F::Complex *cx(const Complex *p)
    {
        return reinterpret_cast<typename F::Complex *>(const_cast<Complex *>(p));
    }

    // Transforms return early on empty input and so ask only about lengths of at least 1. A
    // plannedLength of 0 therefore matches nothing, even while an old plan is still held.
    bool planned(int n, int kind) const { return plan && plannedLength == n && plannedKind == kind; }

    // Takes ownership of made, which callers have already checked for null. As the old plan is
    // destroyed only here or in the destructor, a transform that fails to plan leaves the previous
    // plan and its description intact.
    void adopt(typename F::Plan made, int n, int kind)
    {
        if (plan)
            F::destroy(plan);
        plan = made;
        plannedLength = n;
        plannedKind = kind;
    }

    // Kinds 1 and 2.
    const NBVector<Complex> &complexTransform(const NBVector<Complex> &input, int kind, const char *method)
    {
        const int n = input.size();
        // Length 0 never reaches FFTW, which makes no plan for it. The held plan stays for the
        // next non-empty call.
        if (n == 0) {
            result.resize(0);
            return result;
        }
        const bool replan = !planned(n, kind);
        result.resize(n);
        Complex *out = result.data();
        // Read only after the result was resized and its data pointer taken, so that both pointers
        // name current storage when input is result itself.
        const Complex *in = input.constData();
        // The result handed back in: an out-of-place plan must not run in
        // place, so the input moves to the scratch array first.
        if (overlaps(in, n, out, n)) {
            complexScratch.resize(n);
            std::copy(in, in + n, complexScratch.data());
            in = complexScratch.constData();
        }
        if (replan) {
            // The sign is that of the exponent: FFTW_FORWARD is -1 and FFTW_BACKWARD is +1.
            const int sign = kind == NBFFTWComplexInverse ? FFTW_BACKWARD : FFTW_FORWARD;
            // Planning on the caller's live data works only because FFTW_ESTIMATE leaves the
            // arrays untouched; a measuring flag here would overwrite the input before it is
            // transformed.
            const typename F::Plan made = F::dft(n, cx(in), cx(out), sign, TransformFlags);
            if (!made) {
                qWarning().noquote() << QStringLiteral("[%1::%2] FFTW made no plan of length %3")
                                            .arg(QLatin1String(F::Name), QLatin1String(method))
                                            .arg(n);
                // The caller still gets n elements, all zero, so the warning is the only sign of
                // failure.
                std::fill(out, out + n, Complex());
                return result;
            }
            adopt(made, n, kind);
        }
        F::executeDft(plan, cx(in), cx(out));
        return result;
    }

    // Kind 0.
    const NBVector<Complex> &realTransform(const NBVector<T> &input)
    {
        const int n = input.size();
        if (n == 0) {
            result.resize(0);
            return result;
        }
        const bool replan = !planned(n, NBFFTWRealForward);
        result.resize(n);
        Complex *out = result.data();
        const T *in = input.constData();
        if (overlaps(in, n, out, n)) {
            realScratch.resize(n);
            std::copy(in, in + n, realScratch.data());
            in = realScratch.constData();
        }
        // For n = 8 FFTW writes elements 0 to 4 and the fill clears 5 to 7; for n = 1 the fill is
        // empty. The cleared elements are not computed: by symmetry X[5] would be the conjugate of
        // X[3]. A reused plan skips this block, so preparePlan clears the result itself.
        if (replan) {
            // The transform writes elements 0 .. n/2 only; the others read
            // as 0 for as long as the plan serves.
            std::fill(out + n / 2 + 1, out + n, Complex());
            const typename F::Plan made = F::r2c(n, const_cast<T *>(in), cx(out), TransformFlags);
            if (!made) {
                qWarning().noquote() << QStringLiteral("[%1::calcFFTR] FFTW made no plan of length %2")
                                            .arg(QLatin1String(F::Name))
                                            .arg(n);
                std::fill(out, out + n, Complex());
                return result;
            }
            adopt(made, n, NBFFTWRealForward);
        }
        F::executeR2c(plan, const_cast<T *>(in), cx(out));
        return result;
    }

    // Measures anew even if a matching plan is held. The previous result is discarded first, so a
    // reference kept from an earlier transform sees an empty or zeroed vector afterwards.
    void preparePlan(int length, int kind)
    {
        complexScratch.resize(0);
        realScratch.resize(0);
        result.resize(0);
        // A rejected request keeps the old plan allocated but sets its length to 0, which forces
        // the next non-empty transform to replan.
        if (length < 1 || kind < NBFFTWRealForward || kind > NBFFTWComplexInverse) {
            plannedLength = 0;
            plannedKind = kind;
            return;
        }
        typename F::Plan made = nullptr;
        result.resize(length);
        // Only the scratch array of the requested kind is sized. It gives FFTW an input to
        // overwrite while measuring, and being separate from result it makes the plan
        // out-of-place, as the transforms require.
        if (kind == NBFFTWRealForward) {
            realScratch.resize(length);
            made = F::r2c(length, realScratch.data(), cx(result.data()), PreparedFlags);
        } else {
            complexScratch.resize(length);
            made = F::dft(length, cx(complexScratch.data()), cx(result.data()),
                          kind == NBFFTWComplexInverse ? FFTW_BACKWARD : FFTW_FORWARD, PreparedFlags);
        }
        // Measuring wrote into the arrays.
        std::fill(result.begin(), result.end(), Complex());
        if (!made) {
            qWarning().noquote() << QStringLiteral(
                                        "[%1::preparePlan] FFTW made no plan of length %2, kind %3")
                                        .arg(QLatin1String(F::Name))
                                        .arg(length)
                                        .arg(kind);
            // Unlike a failed transform, a failed preparation also retires the old plan, though it
            // is freed only by the next adopt or the destructor.
            plannedLength = 0;
            plannedKind = kind;
            return;
        }
        adopt(made, length, kind);
    }

    // The scratch arrays hold planning input or a copy of overlapping input; nothing in them is
    // needed between calls.
    NBVector<Complex> complexScratch;
    NBVector<T> realScratch;
    // Transforms return references to this one vector, so each call overwrites what the last one
    // returned.
    NBVector<Complex> result;
    typename F::Plan plan = nullptr;
    int plannedLength = 0;
    int plannedKind = 0;
};

}  // namespace

// Deriving the nested State from PlanState<T> lets the header merely declare it, which keeps
// fftw3.h out of callers' includes. Each class owns its State through d.
#define NBFFTW_DEFINE_PLAN_CLASS(Class, T)                                                                   \
    struct Class::State : PlanState<T>                                                                       \
    {};                                                                                                      \
    Class::Class()                                                                                           \
        : d(new State)                                                                                       \
    {}                                                                                                       \
    Class::~Class()                                                                                          \
    {                                                                                                        \
        delete d;                                                                                            \
    }                                                                                                        \
    const NBVector<std::complex<T>> &Class::calcFFT(const NBVector<std::complex<T>> &input)                  \
    {                                                                                                        \
        return d->complexTransform(input, NBFFTWComplexForward, "calcFFT");                                  \
    }                                                                                                        \
    const NBVector<std::complex<T>> &Class::calcFFTR(const NBVector<T> &input)                               \
    {                                                                                                        \
        return d->realTransform(input);                                                                      \
    }                                                                                                        \
    const NBVector<std::complex<T>> &Class::calcFFTI(const NBVector<std::complex<T>> &input)                 \
    {                                                                                                        \
        return d->complexTransform(input, NBFFTWComplexInverse, "calcFFTI");                                 \
    }                                                                                                        \
    void Class::preparePlan(int length, int kind)                                                            \
    {                                                                                                        \
        d->preparePlan(length, kind);                                                                        \
    }

// Class and T must agree with the header's declarations, and the class name with Family<T>::Name,
// or warnings would name the wrong class.
NBFFTW_DEFINE_PLAN_CLASS(_NBFFTW_P_float_, float)
NBFFTW_DEFINE_PLAN_CLASS(_NBFFTW_P_double_, double)
NBFFTW_DEFINE_PLAN_CLASS(_NBFFTW_P_ldouble_, long double)
