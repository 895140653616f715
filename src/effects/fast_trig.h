// Sine and cosine for the per-pixel loops of the effects, without a call into the math library
// (millions of calls a frame cost more there than the rest of a pixel's work). Accurate to about
// 1e-7 for the angles the effects use; an angle that is no number gives no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace fast_trig {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHalfPi = kPi / 2.0;
inline constexpr double kTwoPi = 2.0 * kPi;
// Beyond this many turns a float angle has no fraction of a turn left to speak of.
inline constexpr double kMaxTurns = 1.0e12;

inline double SinOfRadians(double x)
{
    if (!(std::fabs(x) < kMaxTurns))
        return std::numeric_limits<double>::quiet_NaN();
    const double turns = x / kTwoPi;
    const int64_t k = int64_t(turns >= 0.0 ? turns + 0.5 : turns - 0.5);
    double r = x - double(k) * kTwoPi;  // -pi .. pi
    if (r > kHalfPi)
        r = kPi - r;
    else if (r < -kHalfPi)
        r = -kPi - r;
    const double r2 = r * r;
    return r * (1.0 + r2 * (-1.0 / 6.0 + r2 * (1.0 / 120.0 + r2 * (-1.0 / 5040.0 +
                r2 * (1.0 / 362880.0 + r2 * (-1.0 / 39916800.0 + r2 / 6227020800.0))))));
}

inline float Sin(float x) { return float(SinOfRadians(double(x))); }
inline float Cos(float x) { return float(SinOfRadians(double(x) + kHalfPi)); }

}  // namespace fast_trig
