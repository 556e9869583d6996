#pragma once
// One-dimensional discrete Fourier transforms of platform vectors, computed
// by FFTW 3: one plan class per precision and the template NBFFTW<T> that
// callers embed.
//
// Each plan object keeps one FFTW plan and one result vector. A transform
// plans only when the length or the kind (real-input forward, complex
// forward, complex inverse) differs from the last one; repeated transforms
// of one length and kind reuse the plan. Transforms plan cheaply
// (FFTW_ESTIMATE); preparePlan makes a measured plan (FFTW_MEASURE) on the
// object's own scratch arrays for a caller that will transform many vectors
// of one length. Nothing is normalised: calcFFTI(calcFFT(x)) is n * x.
//
// Results are returned by const reference into the object and stay valid
// until the next operation on the same object. The result may be handed
// back in as input (calcFFT(calcFFT(x))): it is then copied first, since an
// out-of-place plan must not run in place.
//
// Threads: every object makes its precision's FFTW planner thread-safe, so
// objects of different threads may plan and transform at the same time. One
// object has no lock: it serves one thread at a time, and its result is not
// read while another operation on it runs.
//
// Ownership: a plan object owns its plan and its vectors; NBFFTW<T> owns its
// plan object. A copy of an NBFFTW gets a plan object of its own.

#include <neb_fftw/neb_fftw_export.h>

#include <neb/nbcontainers.h>

#include <complex>

// Transform kinds, as preparePlan takes them.
enum NBFFTWKind {
    NBFFTWRealForward = 0,
    NBFFTWComplexForward = 1,
    NBFFTWComplexInverse = 2,
};

// One plan class per precision, each calling its own FFTW family (fftwf_,
// fftw_, fftwl_); the three share one design.
class NEB_FFTW_EXPORT _NBFFTW_P_float_
{
public:
    _NBFFTW_P_float_();
    ~_NBFFTW_P_float_();
    _NBFFTW_P_float_(const _NBFFTW_P_float_ &) = delete;
    _NBFFTW_P_float_ &operator=(const _NBFFTW_P_float_ &) = delete;

    // Forward transform: X[k] = sum over j of x[j] e^(-2 pi i jk/n), n values.
    const NBVector<std::complex<float>> &calcFFT(const NBVector<std::complex<float>> &input);
    // Forward transform of real input: elements 0 .. n/2 hold X[k] as
    // above, the elements above n/2 are 0.
    const NBVector<std::complex<float>> &calcFFTR(const NBVector<float> &input);
    // Inverse transform, unscaled: x[k] = sum over j of X[j] e^(+2 pi i jk/n).
    const NBVector<std::complex<float>> &calcFFTI(const NBVector<std::complex<float>> &input);
    // A measured plan for length and kind (NBFFTWKind), made on the
    // object's scratch arrays. Any other kind, or a length below 1, makes
    // none, and the next transform of any kind plans anew.
    void preparePlan(int length, int kind);

private:
    struct State;
    State *d;
};

class NEB_FFTW_EXPORT _NBFFTW_P_double_
{
public:
    _NBFFTW_P_double_();
    ~_NBFFTW_P_double_();
    _NBFFTW_P_double_(const _NBFFTW_P_double_ &) = delete;
    _NBFFTW_P_double_ &operator=(const _NBFFTW_P_double_ &) = delete;

    const NBVector<std::complex<double>> &calcFFT(const NBVector<std::complex<double>> &input);
    const NBVector<std::complex<double>> &calcFFTR(const NBVector<double> &input);
    const NBVector<std::complex<double>> &calcFFTI(const NBVector<std::complex<double>> &input);
    void preparePlan(int length, int kind);

private:
    struct State;
    State *d;
};

class NEB_FFTW_EXPORT _NBFFTW_P_ldouble_
{
public:
    _NBFFTW_P_ldouble_();
    ~_NBFFTW_P_ldouble_();
    _NBFFTW_P_ldouble_(const _NBFFTW_P_ldouble_ &) = delete;
    _NBFFTW_P_ldouble_ &operator=(const _NBFFTW_P_ldouble_ &) = delete;

    const NBVector<std::complex<long double>> &calcFFT(const NBVector<std::complex<long double>> &input);
    const NBVector<std::complex<long double>> &calcFFTR(const NBVector<long double> &input);
    const NBVector<std::complex<long double>> &calcFFTI(const NBVector<std::complex<long double>> &input);
    void preparePlan(int length, int kind);

private:
    struct State;
    State *d;
};

template <class T>
struct NBFFTWPlanClass;
template <>
struct NBFFTWPlanClass<float>
{
    using Type = _NBFFTW_P_float_;
};
template <>
struct NBFFTWPlanClass<double>
{
    using Type = _NBFFTW_P_double_;
};
template <>
struct NBFFTWPlanClass<long double>
{
    using Type = _NBFFTW_P_ldouble_;
};

// The transforms of one precision (float, double or long double).
template <class T>
class NBFFTW
{
public:
    using Plan = typename NBFFTWPlanClass<T>::Type;
    using Complex = std::complex<T>;

    NBFFTW()
        : m_plan(new Plan)
    {}
    // A copy plans for itself: two holders never share one plan object.
    NBFFTW(const NBFFTW &)
        : m_plan(new Plan)
    {}
    NBFFTW &operator=(const NBFFTW &) { return *this; }
    ~NBFFTW() { delete m_plan; }

    const NBVector<Complex> &calcFFT(const NBVector<Complex> &input) { return m_plan->calcFFT(input); }
    const NBVector<Complex> &calcFFTR(const NBVector<T> &input) { return m_plan->calcFFTR(input); }
    const NBVector<Complex> &calcFFTI(const NBVector<Complex> &input) { return m_plan->calcFFTI(input); }
    void preparePlan(int length, int kind) { m_plan->preparePlan(length, kind); }

private:
    Plan *m_plan;
};
