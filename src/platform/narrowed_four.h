// Two functions of one argument for four floats at once, float(f(double(x))) with exactly the
// library's floats, for per-pixel loops whose bytes must not change: sin and cos, sinh and cosh.
// Each pair comes from one reduction of the argument and series in double, close to about 1e-15;
// the float is decided there wherever no float boundary lies within the series' slack of the
// value (the library's double is within a few 1e-16 of it), and the library is asked for the
// few others, for 0, and beyond the series' range.
//
// The lanes are written once with the compiler's vector types and built twice: for the build's
// baseline (two SSE2 lanes at a time) and, where the processor has it, for AVX2 (four); the
// paths are named as fast_trig's many-at-once paths. Both do the same double operations in
// each lane, without fused products.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <xmmintrin.h>

#include "platform/exp_series.h"
#include "platform/fast_trig.h"

namespace narrowed_math {

inline void SinCosLibrary(float x, float& sinX, float& cosX)
{
    sinX = float(std::sin(double(x)));
    cosX = float(std::cos(double(x)));
}

inline void SinhCoshLibrary(float x, float& sinhX, float& coshX)
{
    sinhX = float(std::sinh(double(x)));
    coshX = float(std::cosh(double(x)));
}

// Largest argument magnitudes the series take: the quarter turns of sin and cos stay exact in the
// reduction, and cosh stays well inside the float range.
inline constexpr double kSinCosSeriesLimit = 1.0e5;
inline constexpr double kHyperbolicSeriesLimit = 80.0;
// Below this magnitude sinh comes from its own series, where e^x - e^-x would cancel digits.
inline constexpr double kSinhSeriesBelow = 0.5;
// The margin a settled float keeps from its rounding boundaries: absolute for sin and cos (plus
// a little per radian), relative for sinh and cosh.
inline constexpr double kSinCosSlack = 2.0e-13;
inline constexpr double kSinCosSlackPerRadian = 4.0e-16;
inline constexpr double kHyperbolicSlack = 1.0e-13;

namespace four_detail {

using TDoubles = double __attribute__((vector_size(32)));
using TLongs = int64_t __attribute__((vector_size(32)));
using TULongs = uint64_t __attribute__((vector_size(32)));
using TFloats = float __attribute__((vector_size(16)));
using TInts = int32_t __attribute__((vector_size(16)));

// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 to a whole number, which then
// stands in the low bits of the sum.
inline constexpr double kRoundingShift = 6755399441055744.0;
inline constexpr int64_t kRoundingShiftBits = 0x4338000000000000;
inline constexpr int64_t kSignBit = std::numeric_limits<int64_t>::min();

#define QUORIL_NARROWED_FOUR_INLINE inline __attribute__((always_inline))

QUORIL_NARROWED_FOUR_INLINE void Widen(const float x[4], TDoubles& wide)
{
    TFloats f;
    std::memcpy(&f, x, sizeof(f));
    wide = __builtin_convertvector(f, TDoubles);
}

// The lanes whose value v narrows to the same float as every value within `slack` of it; `f`
// receives the floats.
QUORIL_NARROWED_FOUR_INLINE TInts Settled(const TDoubles& v, const TDoubles& slack, TFloats& f)
{
    f = __builtin_convertvector(v, TFloats);
    return (f == __builtin_convertvector(v - slack, TFloats)) & (f == __builtin_convertvector(v + slack, TFloats));
}

QUORIL_NARROWED_FOUR_INLINE int LaneBits(const TInts& mask) { return _mm_movemask_ps((__m128)mask); }

// v with its sign flipped in the lanes whose bit `bit` of `bits` is set.
QUORIL_NARROWED_FOUR_INLINE void FlipBy(TDoubles& v, const TLongs& bits, int bit)
{
    v = (TDoubles)((TULongs)v ^ (((TULongs)bits >> bit) << 63));
}

// a in the lanes of `mask` (all bits set), else b: bitwise, which the baseline build does on its
// pairs of lanes directly.
QUORIL_NARROWED_FOUR_INLINE void Select(const TLongs& mask, const TDoubles& a, const TDoubles& b, TDoubles& chosen)
{
    chosen = (TDoubles)(((TLongs)a & mask) | ((TLongs)b & ~mask));
}

// a in the lanes whose bit 0 of `bits` is set, else b.
QUORIL_NARROWED_FOUR_INLINE void Choose(const TLongs& bits, const TDoubles& a, const TDoubles& b, TDoubles& chosen)
{
    Select(0 - (bits & 1), a, b, chosen);
}

// |v|.
QUORIL_NARROWED_FOUR_INLINE void Magnitude(const TDoubles& v, TDoubles& magnitude)
{
    magnitude = (TDoubles)((TLongs)v & ~(TLongs{} + kSignBit));
}

// The settled lanes' sines and cosines; answers a bit per settled lane.
QUORIL_NARROWED_FOUR_INLINE int SinCosLanes(const float x[4], float sinX[4], float cosX[4])
{
    // pi / 2 in three parts; the first two have 33 bits, so that their products with a quarter-turn
    // count below 2^20 are exact.
    constexpr double kHalfPi1 = 1.57079632673412561417e+00;
    constexpr double kHalfPi2 = 6.07710050630396597660e-11;
    constexpr double kHalfPi3 = 2.02226624879595063154e-21;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    TDoubles xd;
    Widen(x, xd);
    const TDoubles zero = {};
    TDoubles magnitude;
    Magnitude(xd, magnitude);
    // Not a number, 0 (whose sign the library keeps) and far arguments go to the library; they
    // compute on 0 here.
    const TLongs series = (magnitude < kSinCosSeriesLimit) & (magnitude > zero);
    const TDoubles a = (TDoubles)((TLongs)xd & series);
    // a = k pi/2 + r, |r| <= pi/4.
    const TDoubles shifted = a * kTwoOverPi + kRoundingShift;
    const TDoubles k = shifted - kRoundingShift;
    const TLongs quarter = (TLongs)shifted;  // k in the low bits
    const TDoubles r = ((a - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const TDoubles r2 = r * r;
    // sin r to r^15 / 15!, cos r to r^16 / 16!: the next terms are below 1e-16 at pi / 4.
    TDoubles ps = -1.0 / 1307674368000.0 + zero;
    ps = 1.0 / 6227020800.0 + r2 * ps;
    ps = -1.0 / 39916800.0 + r2 * ps;
    ps = 1.0 / 362880.0 + r2 * ps;
    ps = -1.0 / 5040.0 + r2 * ps;
    ps = 1.0 / 120.0 + r2 * ps;
    ps = -1.0 / 6.0 + r2 * ps;
    const TDoubles sinR = r + (r * r2) * ps;
    TDoubles pc = 1.0 / 20922789888000.0 + zero;
    pc = -1.0 / 87178291200.0 + r2 * pc;
    pc = 1.0 / 479001600.0 + r2 * pc;
    pc = -1.0 / 3628800.0 + r2 * pc;
    pc = 1.0 / 40320.0 + r2 * pc;
    pc = -1.0 / 720.0 + r2 * pc;
    pc = 1.0 / 24.0 + r2 * pc;
    pc = -1.0 / 2.0 + r2 * pc;
    const TDoubles cosR = 1.0 + r2 * pc;
    // Odd quarter turns swap sine and cosine; the sine changes sign in the third and fourth, the
    // cosine in the second and third.
    TDoubles sinV, cosV;
    Choose(quarter, cosR, sinR, sinV);
    Choose(quarter, sinR, cosR, cosV);
    FlipBy(sinV, quarter, 1);
    FlipBy(cosV, quarter + 1, 1);

    // A lane the library takes has an endless slack, which settles nothing.
    TDoubles slack;
    Select(series, kSinCosSlack + magnitude * kSinCosSlackPerRadian, zero + INFINITY, slack);
    TFloats sinF, cosF;
    const TInts good = Settled(sinV, slack, sinF) & Settled(cosV, slack, cosF);
    std::memcpy(sinX, &sinF, sizeof(sinF));
    std::memcpy(cosX, &cosF, sizeof(cosF));
    return LaneBits(good);
}

// The settled lanes' hyperbolic sines and cosines; answers a bit per settled lane.
QUORIL_NARROWED_FOUR_INLINE int SinhCoshLanes(const float x[4], float sinhX[4], float coshX[4])
{
    constexpr double kLn2Hi = 0.693147180369123816490;  // ln 2 with its last bits in kLn2Lo
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700;
    TDoubles xd;
    Widen(x, xd);
    const TDoubles zero = {};
    TDoubles magnitude;
    Magnitude(xd, magnitude);
    const TLongs series = (magnitude < kHyperbolicSeriesLimit) & (magnitude > zero);
    const TDoubles t = (TDoubles)((TLongs)magnitude & series);

    // e^t = 2^k e^r, |r| <= ln 2 / 2.
    const TDoubles shifted = t * kInvLn2 + kRoundingShift;
    const TDoubles k = shifted - kRoundingShift;
    const TLongs whole = (TLongs)shifted - kRoundingShiftBits;
    const TDoubles r = (t - k * kLn2Hi) - k * kLn2Lo;
    const TLongs twoToKBits = (whole + 1023) << 52;
    TDoubles expR;
    exp_series::ExpOfReduced(r, expR);
    const TDoubles e = expR * (TDoubles)twoToKBits;
    const TDoubles inverse = 1.0 / e;
    const TDoubles coshV = (e + inverse) * 0.5;

    // sinh t = t + t^3/3! + ... + t^13/13! below kSinhSeriesBelow (the next term is under 1e-16 of t).
    const TDoubles t2 = t * t;
    TDoubles p = 1.0 / 6227020800.0 + zero;
    p = 1.0 / 39916800.0 + t2 * p;
    p = 1.0 / 362880.0 + t2 * p;
    p = 1.0 / 5040.0 + t2 * p;
    p = 1.0 / 120.0 + t2 * p;
    p = 1.0 / 6.0 + t2 * p;
    TDoubles sinhT;
    Select(t < kSinhSeriesBelow, t + (t * t2) * p, (e - inverse) * 0.5, sinhT);
    // sinh is odd, cosh even
    const TDoubles sinhV = (TDoubles)((TLongs)sinhT | ((TLongs)xd & (TLongs{} + kSignBit)));

    // A lane the library takes has an endless slack, which settles nothing.
    const TDoubles endless = zero + INFINITY;
    TDoubles sinhSlack, coshSlack;
    Select(series, sinhT * kHyperbolicSlack, endless, sinhSlack);
    Select(series, coshV * kHyperbolicSlack, endless, coshSlack);
    TFloats sinhF, coshF;
    const TInts good = Settled(sinhV, sinhSlack, sinhF) & Settled(coshV, coshSlack, coshF);
    std::memcpy(sinhX, &sinhF, sizeof(sinhF));
    std::memcpy(coshX, &coshF, sizeof(coshF));
    return LaneBits(good);
}

// SinCosLanes of a and SinhCoshLanes of b side by side, so that their chains overlap; `good`
// receives the settled lanes of a in bits 0-3 and of b in bits 4-7.
QUORIL_NARROWED_FOUR_INLINE int BothLanes(const float a[4], const float b[4], float sinA[4], float cosA[4],
                                          float sinhB[4], float coshB[4])
{
    return SinCosLanes(a, sinA, cosA) | (SinhCoshLanes(b, sinhB, coshB) << 4);
}

inline int SinCosLanesBaseline(const float x[4], float sinX[4], float cosX[4]) { return SinCosLanes(x, sinX, cosX); }
inline int SinhCoshLanesBaseline(const float x[4], float sinhX[4], float coshX[4])
{
    return SinhCoshLanes(x, sinhX, coshX);
}

inline int BothLanesBaseline(const float a[4], const float b[4], float sinA[4], float cosA[4], float sinhB[4],
                             float coshB[4])
{
    return BothLanes(a, b, sinA, cosA, sinhB, coshB);
}

#if defined(QUORIL_FAST_TRIG_AVX2)
__attribute__((target("avx2"))) inline int BothLanesAvx2(const float a[4], const float b[4], float sinA[4],
                                                         float cosA[4], float sinhB[4], float coshB[4])
{
    return BothLanes(a, b, sinA, cosA, sinhB, coshB);
}
__attribute__((target("avx2"))) inline int SinCosLanesAvx2(const float x[4], float sinX[4], float cosX[4])
{
    return SinCosLanes(x, sinX, cosX);
}
__attribute__((target("avx2"))) inline int SinhCoshLanesAvx2(const float x[4], float sinhX[4], float coshX[4])
{
    return SinhCoshLanes(x, sinhX, coshX);
}
#endif

#undef QUORIL_NARROWED_FOUR_INLINE

// Four lanes of both functions of one argument each: the lanes it settled, one bit each.
using TFourLanes = int (*)(const float x[4], float first[4], float second[4]);

// Both functions of four arguments along `path`: by `wide` from AVX2 on (where the build has it),
// else by `baseline`; the lanes they leave unsettled (and every lane on the single path) by
// `library`. The outputs may lie over the arguments.
template <class TLibrary>
inline void PairOfFour(fast_trig::TManyPath path, const float x[4], float first[4], float second[4],
                       TFourLanes baseline, TFourLanes wide, TLibrary library)
{
    const float arguments[4] = {x[0], x[1], x[2], x[3]};
    int good = 0;
    if (wide && path >= fast_trig::TManyPath::kAvx2)
        good = wide(arguments, first, second);
    else if (path != fast_trig::TManyPath::kSingle)
        good = baseline(arguments, first, second);
    if (good == 15) [[likely]]
        return;
    for (int lane = 0; lane < 4; ++lane)
        if (!((good >> lane) & 1))
            library(arguments[lane], first[lane], second[lane]);
}

#if defined(QUORIL_FAST_TRIG_AVX2)
inline constexpr TFourLanes kSinCosWide = SinCosLanesAvx2;
inline constexpr TFourLanes kSinhCoshWide = SinhCoshLanesAvx2;
#else
inline constexpr TFourLanes kSinCosWide = nullptr;
inline constexpr TFourLanes kSinhCoshWide = nullptr;
#endif

}  // namespace four_detail

// SinCosLibrary of four arguments along `path` (one the processor has; a wider one than the
// build knows falls back to the next). The outputs may lie over the arguments.
inline void SinCosNarrowedFourOn(fast_trig::TManyPath path, const float x[4], float sinX[4], float cosX[4])
{
    four_detail::PairOfFour(path, x, sinX, cosX, four_detail::SinCosLanesBaseline, four_detail::kSinCosWide,
                            SinCosLibrary);
}

// SinhCoshLibrary of four arguments along `path`, as SinCosNarrowedFourOn.
inline void SinhCoshNarrowedFourOn(fast_trig::TManyPath path, const float x[4], float sinhX[4], float coshX[4])
{
    four_detail::PairOfFour(path, x, sinhX, coshX, four_detail::SinhCoshLanesBaseline, four_detail::kSinhCoshWide,
                            SinhCoshLibrary);
}

// SinCosLibrary of a and SinhCoshLibrary of b, four each, along `path` in one pass. The outputs
// may lie over the arguments.
inline void SinCosAndSinhCoshNarrowedFourOn(fast_trig::TManyPath path, const float a[4], const float b[4],
                                            float sinA[4], float cosA[4], float sinhB[4], float coshB[4])
{
    const float argumentsA[4] = {a[0], a[1], a[2], a[3]};
    const float argumentsB[4] = {b[0], b[1], b[2], b[3]};
    int good = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path >= fast_trig::TManyPath::kAvx2)
        good = four_detail::BothLanesAvx2(argumentsA, argumentsB, sinA, cosA, sinhB, coshB);
    else
#endif
        if (path != fast_trig::TManyPath::kSingle)
        good = four_detail::BothLanesBaseline(argumentsA, argumentsB, sinA, cosA, sinhB, coshB);
    if (good == 0xFF) [[likely]]
        return;
    for (int lane = 0; lane < 4; ++lane) {
        if (!((good >> lane) & 1))
            SinCosLibrary(argumentsA[lane], sinA[lane], cosA[lane]);
        if (!((good >> (lane + 4)) & 1))
            SinhCoshLibrary(argumentsB[lane], sinhB[lane], coshB[lane]);
    }
}

inline void SinCosAndSinhCoshNarrowedFour(const float a[4], const float b[4], float sinA[4], float cosA[4],
                                          float sinhB[4], float coshB[4])
{
    SinCosAndSinhCoshNarrowedFourOn(fast_trig::WidestManyPath(), a, b, sinA, cosA, sinhB, coshB);
}

inline void SinCosNarrowedFour(const float x[4], float sinX[4], float cosX[4])
{
    SinCosNarrowedFourOn(fast_trig::WidestManyPath(), x, sinX, cosX);
}

inline void SinhCoshNarrowedFour(const float x[4], float sinhX[4], float coshX[4])
{
    SinhCoshNarrowedFourOn(fast_trig::WidestManyPath(), x, sinhX, coshX);
}

}  // namespace narrowed_math
