// Pi and the angles made from it, in double and in single precision. Every renderer takes them
// from here, so that all of them agree to the last bit.
#pragma once

#include <cstdint>
#include <numbers>

inline constexpr double kPiD = std::numbers::pi;
inline constexpr double kHalfPiD = kPiD / 2.0;
inline constexpr double kTwoPiD = 2.0 * kPiD;

inline constexpr float kPi = float(kPiD);
inline constexpr float kHalfPi = float(kHalfPiD);
inline constexpr float kThreeHalfPi = float(3.0 * kHalfPiD);
inline constexpr float kTwoPi = float(kTwoPiD);
inline constexpr float kDegToRad = float(kPiD / 180.0);

static_assert(kPi == 3.1415927f && kHalfPi == 1.5707964f && kTwoPi == 6.2831855f);
static_assert(kThreeHalfPi == 4.712389f && kDegToRad == 0.017453292f);

// The angle in [-pi/2, pi/2] with the same sine as x (whose size the caller keeps within int64
// turns): the first step of the sine series.
inline double SineFoldedRadians(double x)
{
    const double turns = x / kTwoPiD;
    const int64_t k = int64_t(turns >= 0.0 ? turns + 0.5 : turns - 0.5);
    double r = x - double(k) * kTwoPiD;  // -pi .. pi
    if (r > kHalfPiD)
        r = kPiD - r;
    else if (r < -kHalfPiD)
        r = -kPiD - r;
    return r;
}
