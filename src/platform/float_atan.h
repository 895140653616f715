// Arc tangents of single-precision arguments rounded to single precision, four at a time, with
// the bits of the C library's double atan rounded to float.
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QUORIL_FLOAT_ATAN_WIDE 1
#endif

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

#if defined(__SSE2__)
namespace float_atan_detail {

inline __m128d Select(__m128d mask, __m128d a, __m128d b)
{
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
}

// atan y of two doubles in [0, 1], within 2^-45 of its value, in double.
inline __m128d AtanOfUnitPair(__m128d y)
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d sqrt3 = _mm_set1_pd(kSqrt3);
    const __m128d turned = _mm_cmpgt_pd(y, _mm_set1_pd(kTanPiOver12));  // atan y = pi/6 + atan t
    const __m128d t =
        Select(turned, _mm_div_pd(_mm_sub_pd(_mm_mul_pd(y, sqrt3), one), _mm_add_pd(y, sqrt3)), y);
    // The series in t^2 as its even and odd terms, two chains of half the length.
    static_assert(kSeriesTerms % 2 == 0);
    const __m128d z = _mm_mul_pd(t, t);
    const __m128d z2 = _mm_mul_pd(z, z);
    __m128d even = _mm_set1_pd(SeriesTerm(kSeriesTerms - 2));
    __m128d odd = _mm_set1_pd(SeriesTerm(kSeriesTerms - 1));
    for (int n = kSeriesTerms - 4; n >= 0; n -= 2) {
        even = _mm_add_pd(_mm_mul_pd(even, z2), _mm_set1_pd(SeriesTerm(n)));
        odd = _mm_add_pd(_mm_mul_pd(odd, z2), _mm_set1_pd(SeriesTerm(n + 1)));
    }
    const __m128d a = _mm_mul_pd(t, _mm_add_pd(even, _mm_mul_pd(odd, z)));
    return Select(turned, _mm_add_pd(_mm_set1_pd(kPiOver6), a), a);
}

// Whether the two doubles a round to the floats of values within 2^-45 of them (bit 0 and 1):
// true unless a lies within 2^-40 of a point halfway between two floats.
inline int SureFloatPair(__m128d a)
{
    const __m128 lo = _mm_cvtpd_ps(_mm_mul_pd(a, _mm_set1_pd(1.0 - kMargin)));
    const __m128 hi = _mm_cvtpd_ps(_mm_mul_pd(a, _mm_set1_pd(1.0 + kMargin)));
    return _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) & 3;
}

// atan |x| of two doubles, within 2^-45 of its value, as two floats in the low half; `sure`
// answers the lanes whose float is the library's (bit 0 and 1).
inline __m128 AbsAtanPair(__m128d x, int& sure)
{
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d ax = _mm_andnot_pd(_mm_set1_pd(-0.0), x);
    const __m128d big = _mm_cmpgt_pd(ax, one);
    const __m128d y = Select(big, _mm_div_pd(one, ax), ax);  // atan x = pi/2 - atan(1/x)
    __m128d a = AtanOfUnitPair(y);
    a = Select(big, _mm_sub_pd(_mm_set1_pd(kHalfPiD), a), a);
    sure = SureFloatPair(a);
    return _mm_cvtpd_ps(a);
}

// atan2(y, x) of two pairs of doubles, finite and x != 0, within 2^-45 of its value: the
// arc tangent of the smaller magnitude over the larger (one division, off by 2^-53), turned
// into the quadrant by subtractions from pi/2 and pi that keep the relative error (the
// results lie at or beyond pi/4 and pi/2), signed by y as the library signs it (-0 and -pi
// for y = -0 included).
inline __m128d Atan2Pair(__m128d y, __m128d x)
{
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d ay = _mm_andnot_pd(signBit, y);
    const __m128d ax = _mm_andnot_pd(signBit, x);
    const __m128d steep = _mm_cmpgt_pd(ay, ax);
    const __m128d a = AtanOfUnitPair(_mm_div_pd(_mm_min_pd(ay, ax), _mm_max_pd(ay, ax)));
    const __m128d base = Select(steep, _mm_sub_pd(_mm_set1_pd(kHalfPiD), a), a);
    const __m128d back = _mm_cmplt_pd(x, _mm_setzero_pd());
    const __m128d folded = Select(back, _mm_sub_pd(_mm_set1_pd(kPiD), base), base);
    return _mm_or_pd(folded, _mm_and_pd(signBit, y));
}

}  // namespace float_atan_detail
#endif

#if defined(__SSE2__)
// AtanToFloat of the four lanes of q. `library` answers the lanes the library computed.
inline __m128 AtanToFloatLanes(__m128 q, int& library)
{
    using namespace float_atan_detail;
    const __m128 sign = _mm_and_ps(q, _mm_set1_ps(-0.0f));
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), q);
    const int finite = _mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(INFINITY)));  // not a NaN either
    int sureLow = 0, sureHigh = 0;
    const __m128 low = AbsAtanPair(_mm_cvtps_pd(q), sureLow);
    const __m128 high = AbsAtanPair(_mm_cvtps_pd(_mm_movehl_ps(q, q)), sureHigh);
    const __m128 a = _mm_or_ps(_mm_movelh_ps(low, high), sign);  // atan is odd
    library = ~(finite & (sureLow | sureHigh << 2)) & 0xF;
    if (library == 0) [[likely]]
        return a;
    alignas(16) float args[4], out[4];
    _mm_store_ps(args, q);
    _mm_store_ps(out, a);
    for (int k = 0; k < 4; ++k)
        if (((library >> k) & 1) != 0)
            out[k] = AtanToFloat(args[k]);
    return _mm_load_ps(out);
}
#endif

#if defined(__SSE2__)
// The library's float(std::atan2(double(y), double(x))) of four lanes, the lanes that are not
// finite, have x = 0 or lie near a rounding edge taken from the library.
inline __m128 Atan2ToFloatLanes(__m128 y, __m128 x)
{
    using namespace float_atan_detail;
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 inf = _mm_set1_ps(INFINITY);
    const int usable = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(y, absMask), inf),
                                                             _mm_cmplt_ps(_mm_and_ps(x, absMask), inf)),
                                                  _mm_cmpneq_ps(x, _mm_setzero_ps())));
    const __m128d lowA = Atan2Pair(_mm_cvtps_pd(y), _mm_cvtps_pd(x));
    const __m128d highA = Atan2Pair(_mm_cvtps_pd(_mm_movehl_ps(y, y)), _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    const int sure = SureFloatPair(lowA) | SureFloatPair(highA) << 2;
    const __m128 a = _mm_movelh_ps(_mm_cvtpd_ps(lowA), _mm_cvtpd_ps(highA));
    const int library = ~(usable & sure) & 0xF;
    if (library == 0) [[likely]]
        return a;
    alignas(16) float ys[4], xs[4], out[4];
    _mm_store_ps(ys, y);
    _mm_store_ps(xs, x);
    _mm_store_ps(out, a);
    for (int k = 0; k < 4; ++k)
        if (((library >> k) & 1) != 0)
            out[k] = float(std::atan2(double(ys[k]), double(xs[k])));
    return _mm_load_ps(out);
}
#endif

// AtanToFloat of one argument, by the lanes' steps on one lane.
inline float AtanToFloatOne(float q)
{
#if defined(__SSE2__)
    if (!(std::fabs(q) < INFINITY))  // not a NaN either
        return AtanToFloat(q);
    int sure = 0;
    const float a = _mm_cvtss_f32(float_atan_detail::AbsAtanPair(_mm_set1_pd(double(q)), sure));
    return (sure & 1) != 0 ? std::copysign(a, q) : AtanToFloat(q);  // atan is odd
#else
    return AtanToFloat(q);
#endif
}

// AtanToFloat of q[0..3] into out[0..3]. Answers the lanes the library computed (bit k for q[k]).
inline int AtanToFloatFour(const float q[4], float out[4])
{
#if defined(__SSE2__)
    int library = 0;
    _mm_storeu_ps(out, AtanToFloatLanes(_mm_loadu_ps(q), library));
    return library;
#else
    for (int k = 0; k < 4; ++k)
        out[k] = AtanToFloat(q[k]);
    return 0xF;
#endif
}

#if defined(QUORIL_FLOAT_ATAN_WIDE)
// AbsAtanPair's steps, in the same order, on four lanes (AVX2) and on eight (AVX-512); `sure`
// answers the lanes whose float is the library's.
namespace float_atan_detail {

__attribute__((target("avx2"))) inline __m256d AtanOfUnitQuad(__m256d y)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d sqrt3 = _mm256_set1_pd(kSqrt3);
    const __m256d turned = _mm256_cmp_pd(y, _mm256_set1_pd(kTanPiOver12), _CMP_GT_OQ);
    const __m256d t = _mm256_blendv_pd(
        y, _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(y, sqrt3), one), _mm256_add_pd(y, sqrt3)), turned);
    const __m256d z = _mm256_mul_pd(t, t);
    const __m256d z2 = _mm256_mul_pd(z, z);
    __m256d even = _mm256_set1_pd(SeriesTerm(kSeriesTerms - 2));
    __m256d odd = _mm256_set1_pd(SeriesTerm(kSeriesTerms - 1));
    for (int n = kSeriesTerms - 4; n >= 0; n -= 2) {
        even = _mm256_add_pd(_mm256_mul_pd(even, z2), _mm256_set1_pd(SeriesTerm(n)));
        odd = _mm256_add_pd(_mm256_mul_pd(odd, z2), _mm256_set1_pd(SeriesTerm(n + 1)));
    }
    const __m256d a = _mm256_mul_pd(t, _mm256_add_pd(even, _mm256_mul_pd(odd, z)));
    return _mm256_blendv_pd(a, _mm256_add_pd(_mm256_set1_pd(kPiOver6), a), turned);
}

__attribute__((target("avx2"))) inline int SureFloatQuad(__m256d a)
{
    const __m128 lo = _mm256_cvtpd_ps(_mm256_mul_pd(a, _mm256_set1_pd(1.0 - kMargin)));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_mul_pd(a, _mm256_set1_pd(1.0 + kMargin)));
    return _mm_movemask_ps(_mm_cmpeq_ps(lo, hi));
}

__attribute__((target("avx2"))) inline __m128 AbsAtanQuad(__m256d x, int& sure)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d ax = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    const __m256d big = _mm256_cmp_pd(ax, one, _CMP_GT_OQ);
    const __m256d y = _mm256_blendv_pd(ax, _mm256_div_pd(one, ax), big);
    __m256d a = AtanOfUnitQuad(y);
    a = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kHalfPiD), a), big);
    sure = SureFloatQuad(a);
    return _mm256_cvtpd_ps(a);
}

// Atan2Pair's steps, in the same order, on four lanes.
__attribute__((target("avx2"))) inline __m256d Atan2Quad(__m256d y, __m256d x)
{
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d ay = _mm256_andnot_pd(signBit, y);
    const __m256d ax = _mm256_andnot_pd(signBit, x);
    const __m256d steep = _mm256_cmp_pd(ay, ax, _CMP_GT_OQ);
    const __m256d a = AtanOfUnitQuad(_mm256_div_pd(_mm256_min_pd(ay, ax), _mm256_max_pd(ay, ax)));
    const __m256d base = _mm256_blendv_pd(a, _mm256_sub_pd(_mm256_set1_pd(kHalfPiD), a), steep);
    const __m256d back = _mm256_cmp_pd(x, _mm256_setzero_pd(), _CMP_LT_OQ);
    const __m256d folded = _mm256_blendv_pd(base, _mm256_sub_pd(_mm256_set1_pd(kPiD), base), back);
    return _mm256_or_pd(folded, _mm256_and_pd(signBit, y));
}

// The conversions go through their zero-masked forms, with every lane on: the plain ones start
// from an undefined register that the compiler warns about.
inline constexpr __mmask8 kAllEight = 0xFF;

__attribute__((target("avx512f"))) inline __m256 AbsAtanOct(__m512d x, int& sure)
{
    const __m512d one = _mm512_set1_pd(1.0);
    const __m512d ax = _mm512_abs_pd(x);
    const __mmask8 big = _mm512_cmp_pd_mask(ax, one, _CMP_GT_OQ);
    const __m512d y = _mm512_mask_blend_pd(big, ax, _mm512_div_pd(one, ax));
    const __m512d sqrt3 = _mm512_set1_pd(kSqrt3);
    const __mmask8 turned = _mm512_cmp_pd_mask(y, _mm512_set1_pd(kTanPiOver12), _CMP_GT_OQ);
    const __m512d t = _mm512_mask_blend_pd(
        turned, y, _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(y, sqrt3), one), _mm512_add_pd(y, sqrt3)));
    const __m512d z = _mm512_mul_pd(t, t);
    const __m512d z2 = _mm512_mul_pd(z, z);
    __m512d even = _mm512_set1_pd(SeriesTerm(kSeriesTerms - 2));
    __m512d odd = _mm512_set1_pd(SeriesTerm(kSeriesTerms - 1));
    for (int n = kSeriesTerms - 4; n >= 0; n -= 2) {
        even = _mm512_add_pd(_mm512_mul_pd(even, z2), _mm512_set1_pd(SeriesTerm(n)));
        odd = _mm512_add_pd(_mm512_mul_pd(odd, z2), _mm512_set1_pd(SeriesTerm(n + 1)));
    }
    __m512d a = _mm512_mul_pd(t, _mm512_add_pd(even, _mm512_mul_pd(odd, z)));
    a = _mm512_mask_blend_pd(turned, a, _mm512_add_pd(_mm512_set1_pd(kPiOver6), a));
    a = _mm512_mask_blend_pd(big, a, _mm512_sub_pd(_mm512_set1_pd(kHalfPiD), a));
    const __m256 lo = _mm512_maskz_cvtpd_ps(kAllEight, _mm512_mul_pd(a, _mm512_set1_pd(1.0 - kMargin)));
    const __m256 hi = _mm512_maskz_cvtpd_ps(kAllEight, _mm512_mul_pd(a, _mm512_set1_pd(1.0 + kMargin)));
    sure = _mm256_movemask_ps(_mm256_cmp_ps(lo, hi, _CMP_EQ_OQ));
    return _mm512_maskz_cvtpd_ps(kAllEight, a);
}

// The signed arc tangents of q[0..3] (q[0..7]) into out, with the lanes the series cannot settle,
// or that are not finite, taken from the library.
__attribute__((target("avx2"))) inline void AtanQuad(const float* q, float* out)
{
    const __m128 v = _mm_loadu_ps(q);
    const __m128 sign = _mm_and_ps(v, _mm_set1_ps(-0.0f));
    const int finite = _mm_movemask_ps(_mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), v), _mm_set1_ps(INFINITY)));
    int sure = 0;
    const __m128 a = _mm_or_ps(AbsAtanQuad(_mm256_cvtps_pd(v), sure), sign);
    _mm_storeu_ps(out, a);
    const int library = ~(finite & sure) & 0xF;
    if (library != 0) [[unlikely]]
        for (int k = 0; k < 4; ++k)
            if (((library >> k) & 1) != 0)
                out[k] = AtanToFloat(q[k]);
}

__attribute__((target("avx512f"))) inline void AtanOct(const float* q, float* out)
{
    const __m256 v = _mm256_loadu_ps(q);
    const __m256 sign = _mm256_and_ps(v, _mm256_set1_ps(-0.0f));
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
    const int finite = _mm256_movemask_ps(_mm256_cmp_ps(magnitude, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    int sure = 0;
    const __m256 a = _mm256_or_ps(AbsAtanOct(_mm512_maskz_cvtps_pd(kAllEight, v), sure), sign);
    _mm256_storeu_ps(out, a);
    const int library = ~(finite & sure) & 0xFF;
    if (library != 0) [[unlikely]]
        for (int k = 0; k < 8; ++k)
            if (((library >> k) & 1) != 0)
                out[k] = AtanToFloat(q[k]);
}

// float(std::atan2(double(y[k]), double(x[k]))) of k in [0, 4) into out, the lanes the series
// cannot settle, or that are not finite or have x = 0, from the library.
__attribute__((target("avx2"))) inline void Atan2Quad(const float* y, const float* x, float* out)
{
    const __m128 vy = _mm_loadu_ps(y);
    const __m128 vx = _mm_loadu_ps(x);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 inf = _mm_set1_ps(INFINITY);
    const int usable = _mm_movemask_ps(_mm_and_ps(
        _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(vy, absMask), inf), _mm_cmplt_ps(_mm_and_ps(vx, absMask), inf)),
        _mm_cmpneq_ps(vx, _mm_setzero_ps())));
    const __m256d a = Atan2Quad(_mm256_cvtps_pd(vy), _mm256_cvtps_pd(vx));
    _mm_storeu_ps(out, _mm256_cvtpd_ps(a));
    const int library = ~(usable & SureFloatQuad(a)) & 0xF;
    if (library != 0) [[unlikely]]
        for (int k = 0; k < 4; ++k)
            if (((library >> k) & 1) != 0)
                out[k] = float(std::atan2(double(y[k]), double(x[k])));
}

}  // namespace float_atan_detail
#endif

// How many arguments AtanToFloatManyOn takes at a time: a processor that has a width has every
// narrower one.
enum class TAtanWidth { kOne, kFour, kFourWide, kEight };

// The widest this processor has.
inline TAtanWidth WidestAtanWidth()
{
#if defined(QUORIL_FLOAT_ATAN_WIDE)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        return TAtanWidth::kEight;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return TAtanWidth::kFourWide;
#endif
#if defined(__SSE2__)
    return TAtanWidth::kFour;
#else
    return TAtanWidth::kOne;
#endif
}

// AtanToFloat of q[0..n) into out[0..n), `width` arguments at a time (one the processor has).
inline void AtanToFloatManyOn(TAtanWidth width, const float* q, float* out, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FLOAT_ATAN_WIDE)
    if (width == TAtanWidth::kEight)
        for (; i + 8 <= n; i += 8)
            float_atan_detail::AtanOct(q + i, out + i);
    if (width >= TAtanWidth::kFourWide)
        for (; i + 4 <= n; i += 4)
            float_atan_detail::AtanQuad(q + i, out + i);
#endif
    if (width != TAtanWidth::kOne)
        for (; i + 4 <= n; i += 4)
            AtanToFloatFour(q + i, out + i);
    for (; i < n; ++i)
        out[i] = AtanToFloatOne(q[i]);
}

// AtanToFloat of q[0..n) into out[0..n), as many at a time as the processor takes.
inline void AtanToFloatMany(const float* q, float* out, int32_t n) { AtanToFloatManyOn(WidestAtanWidth(), q, out, n); }

// float(std::atan2(double(y[i]), double(x[i]))) of i in [0, n) into out, with the library's
// bits, four at a time on `width` (one the processor has; the widest is taken as four wide).
inline void Atan2ToFloatManyOn(TAtanWidth width, const float* y, const float* x, float* out, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FLOAT_ATAN_WIDE)
    if (width >= TAtanWidth::kFourWide)
        for (; i + 4 <= n; i += 4)
            float_atan_detail::Atan2Quad(y + i, x + i, out + i);
#endif
#if defined(__SSE2__)
    if (width != TAtanWidth::kOne) {
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, Atan2ToFloatLanes(_mm_loadu_ps(y + i), _mm_loadu_ps(x + i)));
        if (i < n) {
            float ys[4] = {0.0f, 0.0f, 0.0f, 0.0f}, xs[4] = {1.0f, 1.0f, 1.0f, 1.0f}, a[4];
            std::copy(y + i, y + n, ys);
            std::copy(x + i, x + n, xs);
            _mm_storeu_ps(a, Atan2ToFloatLanes(_mm_loadu_ps(ys), _mm_loadu_ps(xs)));
            std::copy(a, a + (n - i), out + i);
            return;
        }
    }
#endif
    for (; i < n; ++i)
        out[i] = float(std::atan2(double(y[i]), double(x[i])));
}

// Atan2ToFloatManyOn as wide as the processor takes.
inline void Atan2ToFloatMany(const float* y, const float* x, float* out, int32_t n)
{
    Atan2ToFloatManyOn(WidestAtanWidth(), y, x, out, n);
}

}  // namespace platform
