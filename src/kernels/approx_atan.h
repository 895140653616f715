// An arc tangent in double without the library call, for loops that take several at once:
// no branches (the compiler turns the selections into blends), so that the lanes vectorise.
// Its results differ from std::atan's by at most kApproxAtanRelError times their size; callers
// that must match the library exactly test for a boundary within that error and call std::atan
// there.
#pragma once

#include <cmath>

#include "platform/math_consts.h"

// Bound of |ApproxAtan(x) - std::atan(x)| / |ApproxAtan(x)| (0 where the result is 0). A dense
// sweep measures about 2.2e-16; the bound keeps a safety factor above that.
inline constexpr double kApproxAtanRelError = 4.0e-15;

// Arc tangent of x, finite or not (NaN gives NaN). The argument is folded to |x| <= tan(pi/8)
// (atan x = pi/2 - atan(1/x) above tan(3 pi/8), pi/4 + atan((x-1)/(x+1)) above 0.66), then a
// rational function of x^2 of degree 4/5 gives the rest.
inline double ApproxAtan(double x)
{
    constexpr double kTanThreeEighthsPi = 2.414213562373095048802;
    constexpr double kMidStart = 0.66;
    constexpr double kHalfPiTail = 6.123233995736765886130e-17;  // pi/2 - kHalfPiD
    const double a = std::fabs(x);
    const bool far = a > kTanThreeEighthsPi;
    const bool mid = !far && a > kMidStart;
    const double num = far ? -1.0 : mid ? a - 1.0 : a;
    const double den = far ? a : mid ? a + 1.0 : 1.0;
    const double base = far ? kHalfPiD : mid ? 0.5 * kHalfPiD : 0.0;
    const double tail = far ? kHalfPiTail : mid ? 0.5 * kHalfPiTail : 0.0;
    const double r = num / den;
    const double z = r * r;
    const double p = (((-8.750608600031904122785e-1 * z - 1.615753718733365076637e1) * z -
                       7.500855792314704667340e1) * z - 1.228866684490136173410e2) * z -
                     6.485021904942025371773e1;
    const double q = ((((z + 2.485846490142306297962e1) * z + 1.650270098316988542046e2) * z +
                       4.328810604912902668951e2) * z + 4.853903996359136964868e2) * z +
                     1.945506571482613964425e2;
    const double folded = r + r * (z * p / q);
    return std::copysign(base + (folded + tail), x);
}
