// float(f(double(x))) for the library's sin, cos, atan, exp and log, with exactly the library's
// result, for per-pixel loops whose bytes must not change: a series close to about 1e-13 decides
// the float wherever no float boundary lies within its error, and the library is asked only where
// one does (a few calls in a million).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/exp_series.h"
#include "platform/fast_trig.h"
#include "platform/float_atan.h"
#include "platform/math_consts.h"

namespace narrowed_math {


// True when every value within `slack` of v narrows to f.
inline bool Settled(double v, double slack, float f) { return float(v - slack) == f && float(v + slack) == f; }

// Sine of a double angle to about 1e-13 (plus 4e-16 per radian of the angle); `slack` receives
// that bound.
inline double SinOfRadiansClose(double x, double& slack)
{
    const double r = SineFoldedRadians(x);
    const double r2 = r * r;
    double p = -1.0 / 355687428096000.0;  // -1/17!
    p = 1.0 / 1307674368000.0 + r2 * p;
    p = -1.0 / 6227020800.0 + r2 * p;
    p = 1.0 / 39916800.0 + r2 * p;
    p = -1.0 / 362880.0 + r2 * p;
    p = 1.0 / 5040.0 + r2 * p;
    p = -1.0 / 120.0 + r2 * p;
    p = 1.0 / 6.0 + r2 * p;
    slack = 2.0e-13 + std::fabs(x) * 4.0e-16;
    return r - r * r2 * p;
}

// float(library(x)) from the sine series at `angle` (x itself, or x shifted a quarter turn for the
// cosine); the library is asked only where the series cannot decide the float.
template <class Library>
inline float NarrowedFromSeries(float x, double angle, Library library)
{
    double slack;
    const double v = SinOfRadiansClose(angle, slack);
    const float f = float(v);
    return Settled(v, slack, f) ? f : float(library(double(x)));
}

inline float SinNarrowed(float x)
{
    const auto library = [](double a) { return std::sin(a); };
    if (!(std::fabs(x) < 1.0e6f) || x == 0.0f)  // zero keeps its sign
        return float(library(double(x)));
    return NarrowedFromSeries(x, double(x), library);
}

inline float CosNarrowed(float x)
{
    const auto library = [](double a) { return std::cos(a); };
    if (!(std::fabs(x) < 1.0e6f))
        return float(library(double(x)));
    return NarrowedFromSeries(x, double(x) + kHalfPiD, library);
}

// float(std::atan(double(x))): the platform's series with the library's bits.
inline float AtanNarrowed(float x) { return platform::AtanToFloatOne(x); }

// float(std::exp(double(x))): x = k ln 2 + r with |r| <= ln 2 / 2, exp r by its series.
inline float ExpNarrowed(float x)
{
    if (!(std::fabs(x) < 80.0f))
        return float(std::exp(double(x)));
    constexpr double kLn2Hi = 0.693147180369123816490;  // ln 2 with its last bits in kLn2Lo
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700;
    const double k = std::nearbyint(double(x) * kInvLn2);
    const double r = (double(x) - k * kLn2Hi) - k * kLn2Lo;
    double p;
    exp_series::ExpOfReduced(r, p);
    const double v = std::ldexp(p, int(k));
    const float f = float(v);
    if (!Settled(v, v * 1.0e-14, f))
        return float(std::exp(double(x)));
    return f;
}

// float(std::log(double(x))) for x > 0: x = 2^e m with m in [sqrt(1/2), sqrt(2)), log m as
// 2 atanh((m - 1) / (m + 1)) by its series.
inline float LogNarrowed(float x)
{
    if (!(x > 0.0f) || !std::isfinite(x))
        return float(std::log(double(x)));
    constexpr double kLn2 = 0.693147180559945309417;
    int e = 0;
    double m = std::frexp(double(x), &e);  // [1/2, 1)
    if (m < 0.70710678118654752440) {
        m *= 2.0;
        --e;
    }
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    double p = 1.0 / 23.0;
    for (double d : {21.0, 19.0, 17.0, 15.0, 13.0, 11.0, 9.0, 7.0, 5.0, 3.0, 1.0})
        p = 1.0 / d + s2 * p;
    const double v = double(e) * kLn2 + 2.0 * s * p;
    const float f = float(v);
    if (!Settled(v, 1.0e-14 * std::max(1.0, std::fabs(v)), f))
        return float(std::log(double(x)));
    return f;
}

// ---- many at once -----------------------------------------------------------------------------
//
// The same floats for a whole array at once, as many lanes at a time as the processor's vectors
// take (narrowed_math.cpp). Each lane takes its form's double operations in their order (no fused
// products) and keeps its float only where every value within the form's error narrows to it; a
// lane nearer a float boundary than that, or one the one-at-a-time form hands to the library (far
// out, no number, a sine's zero), is redone one at a time.

namespace detail {

// The sines or cosines alone take an angle a as its nearest whole number k of steps of 2pi/256
// and the rest d, |d| <= pi/256 and a rounding, and find cos a = cos(k step) cos d - sin(k step)
// sin d and sin a = sin(k step) cos d + cos(k step) sin d from a table of the step's multiples and
// short series of d. The step is taken in two parts (pi/2's parts over 64), the first with 31
// significant bits, so that below kStepRange radians (k < 2^22) k times it and its difference
// from a are exact. The table's entries are rounded once, the series end below 1e-17, and the
// rest are a few roundings of products of at most 1: the double lies within 1e-15 of the exact
// value. Where the float is the same kStepSlack either side, it is the exact value's float and so
// the library's.
inline constexpr int32_t kSteps = 256;
inline constexpr double kStepsPerRadian = double(kSteps) / kTwoPiD;
inline constexpr double kStepHi = 0x1.921fb544p+0 / 64.0;  // pi/2 / 64, 31 significant bits
inline constexpr double kStepLo = 0x1.0b4611a626331p-34 / 64.0;
inline constexpr double kStepRange = 1.0e5;
inline constexpr double kStepSlack = 4.0e-15;
inline constexpr double kStepRound = 0x1.8p+52;  // adding it rounds to a whole number, k mod 256 in the low bits

struct TStepTable {
    double cosine[kSteps];
    double sine[kSteps];
};

// cos and sin of k steps, each rounded once from a long double.
inline const TStepTable& StepTable()
{
    static const TStepTable table = [] {
        TStepTable t{};
        constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;
        for (int32_t k = 0; k < kSteps; ++k) {
            const long double angle = kTwoPiL * (long double)(k) / (long double)(kSteps);
            t.cosine[k] = double(std::cos(angle));
            t.sine[k] = double(std::sin(angle));
        }
        return t;
    }();
    return table;
}

// The step count's table index (in the low bits of `shifted`), the rest d and the series cos d,
// sin d of one angle: the lanes' operations on one value.
inline void StepSeries(double a, double& shifted, double& cosD, double& sinD)
{
    shifted = a * kStepsPerRadian + kStepRound;
    const double k = shifted - kStepRound;
    const double d = (a - k * kStepHi) - k * kStepLo;
    const double d2 = d * d;
    cosD = 1.0 + d2 * (-1.0 / 2.0 + d2 * (1.0 / 24.0 + d2 * (-1.0 / 720.0 + d2 * (1.0 / 40320.0))));
    sinD = d + (d * d2) * (-1.0 / 6.0 + d2 * (1.0 / 120.0 + d2 * (-1.0 / 5040.0)));
}

// The sines within a quarter turn take the sine's own series in x, |x| <= pi/2 (as a float): no
// quarter turn to take off, so one series and no choosing. Its terms to x^17 leave out at most
// x^19 / 19!, below 4.4e-14 of sin x there (sin x >= 2x / pi), and the roundings of the sum stay
// below 1e-15 of it: a 1e-13 relative bound. A lane outside that range (or below 2^-120, or no
// number) asks the library.
inline constexpr double kQuarterTurnStart = 0x1p-120;

}  // namespace detail

// SinNarrowed (CosNarrowed) of n floats into out. out may be x itself.
void SinNarrowedMany(const float* x, float* out, int32_t n);
void CosNarrowedMany(const float* x, float* out, int32_t n);

// float(std::sin(double(x[i]))) and float(std::cos(double(x[i]))) of n floats, both from one
// reduction: x less its nearest multiple k of pi/2 (pi/2 in two parts, the first with trailing
// zeros so that k times it and the difference from x are exact), the sine and cosine series of the
// rest (|r| <= pi/4 and a rounding) to r^13 and r^14, and the quarter turn k mod 4 choosing and
// turning them. Truncation and rounding stay far below 1e-13 relative plus 1e-19 absolute; a lane
// the series cannot settle within that, or one outside (-1e6, 1e6) or no number, asks the library.
// With cosOut null, the sines alone. The outputs may not be x.
void SinAndCosNarrowedMany(const float* x, float* sinOut, float* cosOut, int32_t n);

// float(std::sin(double(x[i]))) of n floats, quickest where every |x[i]| <= pi/2. The output may
// not be x.
void SinOfQuarterTurnNarrowedMany(const float* x, float* out, int32_t n);

// ExpNarrowed (LogNarrowed) of n floats into out: the whole-number rounding of x / ln 2 by adding
// 1.5 * 2^52 (what nearbyint does below 2^51), the power of two and the split of frexp built from
// the bits (both exact for these arguments, as ldexp and frexp are). out may be x itself.
void ExpNarrowedMany(const float* x, float* out, int32_t n);
void LogNarrowedMany(const float* x, float* out, int32_t n);

// ---- the forms that name a path ----------------------------------------------------------------
//
// Kept for radial_maps.h, droste_kernel.cpp and their benchmarks until they move to lanes:
// kSingle takes the one-at-a-time forms, any other path the processor's widest lanes.

template <bool kCosine>
void SinOrCosNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* out, int32_t n)
{
    if (path != fast_trig::TManyPath::kSingle)
        return kCosine ? CosNarrowedMany(x, out, n) : SinNarrowedMany(x, out, n);
    for (int32_t i = 0; i < n; ++i)
        out[i] = kCosine ? CosNarrowed(x[i]) : SinNarrowed(x[i]);
}

template <bool kCosine = true>
void SinAndCosNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* sinOut, float* cosOut, int32_t n)
{
    if (path != fast_trig::TManyPath::kSingle)
        return SinAndCosNarrowedMany(x, sinOut, kCosine ? cosOut : nullptr, n);
    for (int32_t i = 0; i < n; ++i) {
        sinOut[i] = float(std::sin(double(x[i])));
        if constexpr (kCosine)
            cosOut[i] = float(std::cos(double(x[i])));
    }
}

inline void SinOfQuarterTurnNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* out, int32_t n)
{
    if (path != fast_trig::TManyPath::kSingle)
        return SinOfQuarterTurnNarrowedMany(x, out, n);
    for (int32_t i = 0; i < n; ++i)
        out[i] = float(std::sin(double(x[i])));
}

template <bool kLog>
void ExpOrLogNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* out, int32_t n)
{
    if (path != fast_trig::TManyPath::kSingle)
        return kLog ? LogNarrowedMany(x, out, n) : ExpNarrowedMany(x, out, n);
    for (int32_t i = 0; i < n; ++i)
        out[i] = kLog ? LogNarrowed(x[i]) : ExpNarrowed(x[i]);
}

}  // namespace narrowed_math
