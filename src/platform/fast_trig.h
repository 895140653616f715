// Sine and cosine for the per-pixel loops of the effects and the tools, without a call into the
// math library (millions of calls a frame cost more there than the rest of a pixel's work).
// Accurate to about 1e-7 for the angles those loops use; an angle that is no number gives no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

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

// The ways a many-at-once form of the narrowed functions can take its floats: one at a time, or
// on the widest lanes this processor has. Kernels, tests and benchmarks name the way to compare them.
enum class TManyPath { kSingle, kLanes };

inline TManyPath WidestManyPath() { return TManyPath::kLanes; }

// Sin (Cos) of n floats into out: the same floats Sin (Cos) gives, as many at a time as the
// processor's lanes take. out may be x itself.
void SinMany(const float* x, float* out, int32_t n);
void CosMany(const float* x, float* out, int32_t n);

}  // namespace fast_trig
