// Arc tangents of single-precision arguments rounded to single precision, one or many at a time,
// with the bits of the C library's double atan (atan2) rounded to float.
//
// The arc tangent is computed in double to well within 2^-45 of its value (a reduction to
// [0, 1] by 1/x, one to |t| <= tan(pi/12) by the pi/6 turn, then twelve terms of the series).
// The library's double atan lies within an ulp (2^-52) of the true value, so both round to the
// same float unless the value lies within 2^-44 of a point halfway between two floats. Such an
// argument - checked with a margin of 2^-40, about one argument in 60000 - and arguments that
// are not finite are handed to the library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/math_consts.h"

namespace platform {

namespace float_atan_detail {

inline constexpr double kSqrt3 = 1.7320508075688772935;
inline constexpr double kTanPiOver12 = 0.26794919243112270647;  // 2 - sqrt(3)
inline constexpr double kPiOver6 = kPiD / 6.0;
// atan t = t (1 - t^2/3 + t^4/5 - ...): beyond the twelfth term, less than 2^-50 of the value
// for |t| <= tan(pi/12).
inline constexpr int kSeriesTerms = 12;
inline constexpr double SeriesTerm(int n) { return (n % 2 == 0 ? 1.0 : -1.0) / double(2 * n + 1); }
inline constexpr double kMargin = 1.0 / 1099511627776.0;  // 2^-40

}  // namespace float_atan_detail

// The library's value: float(std::atan(double(q))).
inline float AtanToFloat(float q) { return float(std::atan(double(q))); }

// The library's value: float(std::atan2(double(y), double(x))).
inline float Atan2ToFloat(float y, float x) { return float(std::atan2(double(y), double(x))); }

namespace float_atan_detail {

// atan y of y in [0, 1], within 2^-45 of its value, in double: the lanes' steps on one value.
inline double AtanOfUnit(double y)
{
    const bool turned = y > kTanPiOver12;  // atan y = pi/6 + atan t
    const double t = turned ? (y * kSqrt3 - 1.0) / (y + kSqrt3) : y;
    // The series in t^2 as its even and odd terms, two chains of half the length.
    static_assert(kSeriesTerms % 2 == 0);
    const double z = t * t;
    const double z2 = z * z;
    double even = SeriesTerm(kSeriesTerms - 2);
    double odd = SeriesTerm(kSeriesTerms - 1);
    for (int n = kSeriesTerms - 4; n >= 0; n -= 2) {
        even = even * z2 + SeriesTerm(n);
        odd = odd * z2 + SeriesTerm(n + 1);
    }
    const double a = t * (even + odd * z);
    return turned ? kPiOver6 + a : a;
}

// Whether a rounds to the float of every value within 2^-45 of it: true unless a lies within
// 2^-40 of a point halfway between two floats.
inline bool SureFloat(double a) { return float(a * (1.0 - kMargin)) == float(a * (1.0 + kMargin)); }

}  // namespace float_atan_detail

// AtanToFloat of one argument, by the lanes' steps on one value.
inline float AtanToFloatOne(float q)
{
    using namespace float_atan_detail;
    if (!(std::fabs(q) < INFINITY))  // not a NaN either
        return AtanToFloat(q);
    const double ax = std::fabs(double(q));
    const bool big = ax > 1.0;
    double a = AtanOfUnit(big ? 1.0 / ax : ax);  // atan x = pi/2 - atan(1/x)
    if (big)
        a = kHalfPiD - a;
    return SureFloat(a) ? std::copysign(float(a), q) : AtanToFloat(q);  // atan is odd
}

// AtanToFloat of q[0..n) into out[0..n), as many at a time as the processor's lanes take.
void AtanToFloatMany(const float* q, float* out, int32_t n);

// Atan2ToFloat of (y[i], x[i]) for i in [0, n) into out, as many at a time as the processor's
// lanes take.
void Atan2ToFloatMany(const float* y, const float* x, float* out, int32_t n);

}  // namespace platform
