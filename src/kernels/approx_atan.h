// An arc tangent in double without the library call, for loops that take several at once:
// no branches, and two lanes at a time in a vector of two doubles (written out, as the compiler
// does not turn the selections into blends by itself: they might raise floating-point
// exceptions).
// Its results differ from std::atan's by at most kApproxAtanRelError times their size; callers
// that must match the library exactly test for a boundary within that error and call std::atan
// there.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/math_consts.h"

// Bound of |ApproxAtan(x) - std::atan(x)| / |ApproxAtan(x)| (0 where the result is 0). A dense
// sweep measures about 2.2e-16; the bound keeps a safety factor above that.
inline constexpr double kApproxAtanRelError = 4.0e-15;

using TDouble2 = double __attribute__((vector_size(16)));
using TInt2 = int64_t __attribute__((vector_size(16)));

inline TDouble2 AtanAbs(TDouble2 x) { return TDouble2(TInt2(x) & ~TInt2(TDouble2{-0.0, -0.0})); }
inline TDouble2 AtanCopySign(TDouble2 value, TDouble2 sign)
{
    const TInt2 signBit = TInt2(TDouble2{-0.0, -0.0});
    return TDouble2((TInt2(value) & ~signBit) | (TInt2(sign) & signBit));
}

// Arc tangent of two doubles at once, finite or not (NaN gives NaN). The argument is
// folded to |x| <= tan(pi/8) (atan x = pi/2 - atan(1/x) above tan(3 pi/8), pi/4 + atan((x-1)/(x+1))
// above 0.66), then a rational function of x^2 of degree 4/5 gives the rest. Every candidate is
// computed and then selected.
inline TDouble2 ApproxAtan2(TDouble2 x)
{
    using T = TDouble2;
    constexpr double kTanThreeEighthsPi = 2.414213562373095048802;
    constexpr double kMidStart = 0.66;
    constexpr double kHalfPiTail = 6.123233995736765886130e-17;  // pi/2 - kHalfPiD
    const T zero = {0.0, 0.0}, one = {1.0, 1.0};
    const T a = AtanAbs(x);
    const auto far = a > kTanThreeEighthsPi;
    const auto mid = a > kMidStart;
    const T num = far ? -one : mid ? a - 1.0 : a;
    const T den = far ? a : mid ? a + 1.0 : one;
    const T base = far ? zero + kHalfPiD : mid ? zero + 0.5 * kHalfPiD : zero;
    const T tail = far ? zero + kHalfPiTail : mid ? zero + 0.5 * kHalfPiTail : zero;
    const T r = num / den;
    const T z = r * r;
    const T p = (((-8.750608600031904122785e-1 * z - 1.615753718733365076637e1) * z -
                  7.500855792314704667340e1) * z - 1.228866684490136173410e2) * z -
                6.485021904942025371773e1;
    const T q = ((((z + 2.485846490142306297962e1) * z + 1.650270098316988542046e2) * z +
                  4.328810604912902668951e2) * z + 4.853903996359136964868e2) * z +
                1.945506571482613964425e2;
    const T folded = r + r * (z * p / q);
    return AtanCopySign(base + (folded + tail), x);
}

// ApproxAtan2 of one double, without branches as well.
inline double ApproxAtan(double x) { return ApproxAtan2(TDouble2{x, x})[0]; }

// ApproxAtan of N floats, two at a time; the same results as one at a time.
template <int N>
void ApproxAtanBatch(const float* x, double* out)
{
    for (int i = 0; i + 1 < N; i += 2) {
        const TDouble2 v = ApproxAtan2(TDouble2{double(x[i]), double(x[i + 1])});
        out[i] = v[0];
        out[i + 1] = v[1];
    }
    if constexpr (N % 2 == 1)
        out[N - 1] = ApproxAtan(double(x[N - 1]));
}
