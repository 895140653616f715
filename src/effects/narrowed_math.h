// float(f(double(x))) for the library's sin, cos, atan, exp and log, with exactly the library's
// result, for per-pixel loops whose bytes must not change: a series close to about 1e-13 decides
// the float wherever no float boundary lies within its error, and the library is asked only where
// one does (a few calls in a million).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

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

// float(std::atan(double(x))): arguments beyond 1 through atan x = pi/2 - atan(1/x), those beyond
// tan(pi/12) through atan y = pi/6 + atan((y sqrt3 - 1) / (sqrt3 + y)), then the odd series to
// z^25 / 25 on |z| <= tan(pi/12) (its rest stays below 1e-16). Each step's rounding is a few 1e-16;
// the settling slack allows ten times that.
inline float AtanNarrowed(float x)
{
    const double a = std::fabs(double(x));
    if (!(a > 1.0e-10 && a < 1.0e10))  // zero keeps its sign; no number stays no number
        return float(std::atan(double(x)));
    constexpr double kTanTwelfth = 0.26794919243112270;  // tan(pi/12)
    constexpr double kSqrt3 = 1.7320508075688772935;
    constexpr double kSixthPi = kPiD / 6.0;
    const bool inverted = a > 1.0;
    double y = inverted ? 1.0 / a : a;
    const bool shifted = y > kTanTwelfth;
    if (shifted)
        y = (y * kSqrt3 - 1.0) / (kSqrt3 + y);
    const double y2 = y * y;
    double p = 1.0 / 25.0;
    for (double d : {23.0, 21.0, 19.0, 17.0, 15.0, 13.0, 11.0, 9.0, 7.0, 5.0, 3.0})
        p = 1.0 / d - y2 * p;
    double v = y - y * y2 * p;
    if (shifted)
        v += kSixthPi;
    if (inverted)
        v = kHalfPiD - v;
    const double slack = inverted || shifted ? 4.0e-15 : 2.0e-15 * v;
    if (x < 0.0f)
        v = -v;
    const float f = float(v);
    if (!Settled(v, slack, f))
        return float(std::atan(double(x)));
    return f;
}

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
    // The series to r^13 / 13! as two independent chains in r^2 (even and odd powers), without a
    // division: its rounding (a few 1e-16 relative) stays far inside the settling slack below.
    const double r2 = r * r;
    double even = 1.0 / 479001600.0;  // 1/12!
    even = 1.0 / 3628800.0 + r2 * even;
    even = 1.0 / 40320.0 + r2 * even;
    even = 1.0 / 720.0 + r2 * even;
    even = 1.0 / 24.0 + r2 * even;
    even = 1.0 / 2.0 + r2 * even;
    even = 1.0 + r2 * even;
    double odd = 1.0 / 6227020800.0;  // 1/13!
    odd = 1.0 / 39916800.0 + r2 * odd;
    odd = 1.0 / 362880.0 + r2 * odd;
    odd = 1.0 / 5040.0 + r2 * odd;
    odd = 1.0 / 120.0 + r2 * odd;
    odd = 1.0 / 6.0 + r2 * odd;
    odd = 1.0 + r2 * odd;
    const double p = even + r * odd;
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

}  // namespace narrowed_math
