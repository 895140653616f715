// Sine and cosine for the per-pixel loops of the effects and the tools, without a call into the
// math library (millions of calls a frame cost more there than the rest of a pixel's work).
// Accurate to about 1e-7 for the angles those loops use; an angle that is no number gives no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Kept for narrowed_four.h and polar_lanes.cpp until they move to lanes (see TManyPath below).
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORIL_FAST_TRIG_AVX2 1
#endif

#include "platform/math_consts.h"

namespace fast_trig {

// Beyond this many turns a float angle has no fraction of a turn left to speak of.
inline constexpr double kMaxTurns = 1.0e12;

inline double SinOfRadians(double x)
{
    if (!(std::fabs(x) < kMaxTurns))
        return std::numeric_limits<double>::quiet_NaN();
    const double r = SineFoldedRadians(x);
    const double r2 = r * r;
    return r * (1.0 + r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 +
                r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0 + r2 / 6227020800.0))))));
}

// SinOfRadians without its two divisions (the turn count from a product with 1 / 2pi, the last
// series term as a product): the same turn count wherever the angle lies more than 1e-9 turns
// from a half turn, and a result within 4e-16 of SinOfRadians' relative to its size. False when
// the turn count could differ.
inline bool SinOfRadiansQuick(double x, double& v)
{
    constexpr double kTurnsPerRadian = 1.0 / kTwoPiD;
    constexpr double kLastTerm = 1.0 / 6227020800.0;
    constexpr double kHalfTurnMargin = 1.0e-9;
    if (!(std::fabs(x) < 1.0e6))
        return false;
    const double turns = x * kTurnsPerRadian;
    const double whole = std::fabs(turns);
    if (std::fabs(whole - double(int64_t(whole)) - 0.5) < kHalfTurnMargin)
        return false;
    const int64_t k = int64_t(turns >= 0.0 ? turns + 0.5 : turns - 0.5);
    double r = x - double(k) * kTwoPiD;
    if (r > kHalfPiD)
        r = kPiD - r;
    else if (r < -kHalfPiD)
        r = -kPiD - r;
    const double r2 = r * r;
    v = r * (1.0 + r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 +
             r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0 + r2 * kLastTerm))))));
    return true;
}

// float(SinOfRadians(x)), from the quick series wherever no float boundary lies within its
// error (all but about one call in ten million).
inline float SinNarrowedFrom(double x)
{
    double v = 0.0;
    if (SinOfRadiansQuick(x, v)) {
        const double slack = std::fabs(v) * 4.0e-15;
        const float f = float(v);
        if (float(v - slack) == f && float(v + slack) == f)
            return f;
    }
    return float(SinOfRadians(x));
}

inline float Sin(float x) { return SinNarrowedFrom(double(x)); }
inline float Cos(float x) { return SinNarrowedFrom(double(x) + kHalfPiD); }

// Kept for narrowed_four.h, polar_lanes.cpp, radial_maps.h and the tests and benchmarks that name
// their paths, until they move to lanes: the ways their many-at-once forms can take their floats,
// one at a time, two (SSE2), four (AVX2) or eight (AVX-512) at a time, and the widest this
// processor has. A processor that has a path has every narrower one.
enum class TManyPath { kSingle, kSse2, kAvx2, kAvx512 };

inline TManyPath WidestManyPath()
{
#if defined(QUORIL_FAST_TRIG_AVX2)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        return TManyPath::kAvx512;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return TManyPath::kAvx2;
#endif
#if defined(__SSE2__)
    return TManyPath::kSse2;
#else
    return TManyPath::kSingle;
#endif
}

// Sin (Cos) of n floats into out: the same floats Sin (Cos) gives, as many at a time as the
// processor's lanes take. out may be x itself.
void SinMany(const float* x, float* out, int32_t n);
void CosMany(const float* x, float* out, int32_t n);

}  // namespace fast_trig
