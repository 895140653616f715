// float(f(double(x))) for the library's sin, cos, atan, exp and log, with exactly the library's
// result, for per-pixel loops whose bytes must not change: a series close to about 1e-13 decides
// the float wherever no float boundary lies within its error, and the library is asked only where
// one does (a few calls in a million).
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/exp_series.h"
#include "platform/fast_trig.h"
#include "platform/float_atan.h"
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

// float(std::atan(double(x))): the platform's series with the library's bits.
inline float AtanNarrowed(float x) { return platform::AtanToFloatOne(x); }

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
    double p;
    exp_series::ExpOfReduced(r, p);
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

// ---- many at once -----------------------------------------------------------------------------
//
// SinNarrowed (CosNarrowed) of a whole array, two lanes at a time (SSE2), four (AVX2) or eight
// (AVX-512F), as the processor has them (fast_trig::TManyPath names the paths). The wider two take
// their values from a table (below). The pairs do the series' double
// operations in the series' order (no fused products), so that a settled lane is the float the
// one-at-a-time form settles on. Only the turn count is found otherwise, by a product with
// 1 / 2pi instead of the division: below 2^18 turns the two quotients lie within 2e-10 of each
// other, so they round to the same whole turn wherever the product lies more than 1e-9 turns
// from a half turn. A lane nearer than that, one the series cannot settle, or one that the
// one-at-a-time form hands to the library (far out, no number, a sine's zero) is redone by that
// form.

namespace detail {

#if defined(__SSE2__)
// From i on while two are left; the index reached.
template <bool kCosine>
int32_t NarrowedPairs(const float* x, float* out, int32_t i, int32_t n)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d halfPi = _mm_set1_pd(kHalfPiD);
    const __m128d zero = _mm_setzero_pd();
    for (; i + 2 <= n; i += 2) {
        const __m128d xd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i))));
        // Lanes the one-at-a-time form hands to the library compute on 0 and are redone below.
        __m128d series = _mm_cmplt_pd(_mm_andnot_pd(sign, xd), _mm_set1_pd(1.0e6));
        if constexpr (!kCosine)
            series = _mm_and_pd(series, _mm_cmpneq_pd(xd, zero));
        __m128d a = _mm_and_pd(xd, series);
        if constexpr (kCosine)
            a = _mm_add_pd(a, halfPi);
        __m128d nearHalf;
        const __m128d r = fast_trig::detail::FoldedPair(a, nearHalf);
        const __m128d r2 = _mm_mul_pd(r, r);
        __m128d p = _mm_set1_pd(-1.0 / 355687428096000.0);
        p = _mm_add_pd(_mm_set1_pd(1.0 / 1307674368000.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(-1.0 / 6227020800.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(1.0 / 39916800.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(-1.0 / 362880.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(1.0 / 5040.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(-1.0 / 120.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(1.0 / 6.0), _mm_mul_pd(r2, p));
        const __m128d v = _mm_sub_pd(r, _mm_mul_pd(_mm_mul_pd(r, r2), p));
        const __m128d slack = _mm_add_pd(_mm_set1_pd(2.0e-13), _mm_mul_pd(_mm_andnot_pd(sign, a), _mm_set1_pd(4.0e-16)));
        fast_trig::detail::StoreSettledPair(v, slack, _mm_movemask_pd(_mm_andnot_pd(nearHalf, series)), x + i, out + i,
                                            [](float angle) { return kCosine ? CosNarrowed(angle) : SinNarrowed(angle); });
    }
    return i;
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
// Every lane: the conversions are taken in their zero-masked form, whose unmasked form leaves
// GCC 12 warning about an undefined source.
inline constexpr __mmask8 kAllEight = 0xFF;
#endif

// ---- many at once from a table of steps -------------------------------------------------------
//
// The four- and eight-lane paths take an angle a as its nearest whole number k of steps of 2pi/256
// and the rest d, |d| <= pi/256 and a rounding, and find cos a = cos(k step) cos d - sin(k step)
// sin d and sin a = sin(k step) cos d + cos(k step) sin d from a table of the step's multiples and
// short series of d. The step is taken in two parts (pi/2's parts over 64), the first with 31
// significant bits, so that below kStepRange radians (k < 2^22) k times it and its difference
// from a are exact. The table's entries are rounded once, the series end below 1e-17, and the
// rest are a few roundings of products of at most 1: the double lies within 1e-15 of the exact
// value. Where the float is the same kStepSlack either side, it is the exact value's float and so
// the library's; every other lane is redone one at a time.

inline constexpr int32_t kSteps = 256;
inline constexpr double kStepsPerRadian = double(kSteps) / kTwoPiD;
inline constexpr double kStepHi = 0x1.921fb544p+0 / 64.0;  // pi/2 / 64, 31 significant bits
inline constexpr double kStepLo = 0x1.0b4611a626331p-34 / 64.0;
inline constexpr double kStepRange = 1.0e5;
inline constexpr double kStepSlack = 4.0e-15;
inline constexpr double kStepRound = 0x1.8p+52;  // adding it rounds to a whole number, k mod 256 in the low bits

struct TStepTable {
    double cosine[kSteps];
    double sine[kSteps];
};

// cos and sin of k steps, each rounded once from a long double.
inline const TStepTable& StepTable()
{
    static const TStepTable table = [] {
        TStepTable t{};
        constexpr long double kTwoPiL = 6.283185307179586476925286766559005768L;
        for (int32_t k = 0; k < kSteps; ++k) {
            const long double angle = kTwoPiL * (long double)(k) / (long double)(kSteps);
            t.cosine[k] = double(std::cos(angle));
            t.sine[k] = double(std::sin(angle));
        }
        return t;
    }();
    return table;
}

// The step count's table index, the rest d and the series cos d, sin d, for lanes of any width.
template <class TDouble>
__attribute__((always_inline)) inline void StepSeries(const TDouble& a, TDouble& shifted, TDouble& cosD, TDouble& sinD)
{
    shifted = a * kStepsPerRadian + kStepRound;
    const TDouble k = shifted - kStepRound;
    const TDouble d = (a - k * kStepHi) - k * kStepLo;
    const TDouble d2 = d * d;
    cosD = 1.0 + d2 * (-1.0 / 2.0 + d2 * (1.0 / 24.0 + d2 * (-1.0 / 720.0 + d2 * (1.0 / 40320.0))));
    sinD = d + (d * d2) * (-1.0 / 6.0 + d2 * (1.0 / 120.0 + d2 * (-1.0 / 5040.0)));
}

#if defined(QUORIL_FAST_TRIG_AVX2)
using TStepQuad = double __attribute__((vector_size(32)));
using TStepOct = double __attribute__((vector_size(64)));

// From i on while four are left; the index reached.
template <bool kCosine>
__attribute__((target("avx2"))) int32_t StepQuads(const float* x, float* out, int32_t i, int32_t n)
{
    const TStepTable& table = StepTable();
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256i lowBits = _mm256_set1_epi64x(kSteps - 1);
    for (; i + 4 <= n; i += 4) {
        const __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        // Lanes the one-at-a-time form takes otherwise compute on 0 and are redone.
        __m256d inRange = _mm256_cmp_pd(_mm256_andnot_pd(sign, xd), _mm256_set1_pd(kStepRange), _CMP_LT_OQ);
        if constexpr (!kCosine)
            inRange = _mm256_and_pd(inRange, _mm256_cmp_pd(xd, _mm256_setzero_pd(), _CMP_NEQ_UQ));
        TStepQuad shifted, cosD, sinD;
        StepSeries(TStepQuad(_mm256_and_pd(xd, inRange)), shifted, cosD, sinD);
        const __m256i index = _mm256_and_si256(_mm256_castpd_si256(__m256d(shifted)), lowBits);
        const TStepQuad c = TStepQuad(_mm256_i64gather_pd(table.cosine, index, 8));
        const TStepQuad s = TStepQuad(_mm256_i64gather_pd(table.sine, index, 8));
        const TStepQuad v = kCosine ? c * cosD - s * sinD : s * cosD + c * sinD;
        fast_trig::detail::StoreSettledQuad(__m256d(v), _mm256_set1_pd(kStepSlack), _mm256_movemask_pd(inRange), x + i,
                                            out + i, [](float angle) { return kCosine ? CosNarrowed(angle) : SinNarrowed(angle); });
    }
    return i;
}

// The quads' steps on eight lanes.
template <bool kCosine>
__attribute__((target("avx512f"))) int32_t StepOcts(const float* x, float* out, int32_t i, int32_t n)
{
    const TStepTable& table = StepTable();
    const __m512i lowBits = _mm512_set1_epi64(kSteps - 1);
    const __m512d slack = _mm512_set1_pd(kStepSlack);
    for (; i + 8 <= n; i += 8) {
        const __m512d xd = _mm512_maskz_cvtps_pd(kAllEight, _mm256_loadu_ps(x + i));
        __mmask8 inRange = _mm512_cmp_pd_mask(_mm512_abs_pd(xd), _mm512_set1_pd(kStepRange), _CMP_LT_OQ);
        if constexpr (!kCosine)
            inRange &= _mm512_cmp_pd_mask(xd, _mm512_setzero_pd(), _CMP_NEQ_UQ);
        TStepOct shifted, cosD, sinD;
        StepSeries(TStepOct(_mm512_maskz_mov_pd(inRange, xd)), shifted, cosD, sinD);
        const __m512i index = _mm512_and_si512(_mm512_castpd_si512(__m512d(shifted)), lowBits);
        const TStepOct c = TStepOct(_mm512_mask_i64gather_pd(_mm512_setzero_pd(), kAllEight, index, table.cosine, 8));
        const TStepOct s = TStepOct(_mm512_mask_i64gather_pd(_mm512_setzero_pd(), kAllEight, index, table.sine, 8));
        const __m512d v = __m512d(kCosine ? c * cosD - s * sinD : s * cosD + c * sinD);
        const __m256 f = _mm512_maskz_cvtpd_ps(kAllEight, v);
        const __m256 settled = _mm256_and_ps(_mm256_cmp_ps(f, _mm512_maskz_cvtpd_ps(kAllEight, _mm512_sub_pd(v, slack)), _CMP_EQ_OQ),
                                             _mm256_cmp_ps(f, _mm512_maskz_cvtpd_ps(kAllEight, _mm512_add_pd(v, slack)), _CMP_EQ_OQ));
        const int good = _mm256_movemask_ps(settled) & int(inRange);
        if (good == 0xFF) {
            _mm256_storeu_ps(out + i, f);
        } else {  // redone before out is written: out may be x itself
            float lanes[8];
            _mm256_storeu_ps(lanes, f);
            for (int lane = 0; lane < 8; ++lane)
                if (!(good & (1 << lane)))
                    lanes[lane] = kCosine ? CosNarrowed(x[i + lane]) : SinNarrowed(x[i + lane]);
            _mm256_storeu_ps(out + i, _mm256_loadu_ps(lanes));
        }
    }
    return i;
}
#endif


}  // namespace detail

// SinNarrowed (CosNarrowed) of n floats into out along `path` (one the processor has; a wider one
// than the build knows falls back to the next). out may be x itself.
template <bool kCosine>
void SinOrCosNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* out, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path == fast_trig::TManyPath::kAvx512)
        i = detail::StepOcts<kCosine>(x, out, i, n);
    if (path >= fast_trig::TManyPath::kAvx2)
        i = detail::StepQuads<kCosine>(x, out, i, n);
#endif
#if defined(__SSE2__)
    if (path != fast_trig::TManyPath::kSingle)
        i = detail::NarrowedPairs<kCosine>(x, out, i, n);
#endif
    for (; i < n; ++i)
        out[i] = kCosine ? CosNarrowed(x[i]) : SinNarrowed(x[i]);
}

inline void SinNarrowedMany(const float* x, float* out, int32_t n)
{
    SinOrCosNarrowedManyOn<false>(fast_trig::WidestManyPath(), x, out, n);
}

inline void CosNarrowedMany(const float* x, float* out, int32_t n)
{
    SinOrCosNarrowedManyOn<true>(fast_trig::WidestManyPath(), x, out, n);
}


// ---- sine and cosine of the same floats -------------------------------------------------------
//
// SinNarrowed and CosNarrowed of a whole array at once, both from one reduction: x less its
// nearest multiple k of pi/2 (pi/2 in two parts, the first with trailing zeros so that k times it
// and the difference from x are exact), the sine and cosine series of the rest (|r| <= pi/4 and
// a rounding) to r^13 and r^14, and the quarter turn k mod 4 choosing and turning them.
// Truncation and rounding stay far below 1e-13 relative plus 1e-19 absolute; a lane the series
// cannot settle within that, or one outside (-1e6, 1e6) or no number, asks the library. Two lanes
// at a time (SSE2), four (AVX2) or eight (AVX-512F); every path answers the library's floats.

namespace detail {

// One vector of lanes: the sines and cosines in double, their slacks, and the lanes in range.
template <class TDouble, class TLong>
__attribute__((always_inline)) inline void SinCosLanes(const TDouble& x, TDouble& sinV, TDouble& cosV,
                                                       TDouble& sinSlack, TDouble& cosSlack, TLong& inRange)
{
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kHalfPiHi = 0x1.921fb544p+0;  // 31 significant bits
    constexpr double kHalfPiLo = 0x1.0b4611a626331p-34;
    constexpr double kRound = 0x1.8p+52;  // adding it rounds to a whole number, k mod 4 in the low bits
    constexpr double kMaxAngle = 1.0e6;
    constexpr int64_t kMagnitude = INT64_MAX;
    inRange = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, x) & kMagnitude) < kMaxAngle;  // false for no number
    const TDouble a = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, x) & inRange);  // out of range: 0
    const TDouble shifted = a * kTwoOverPi + kRound;
    const TDouble k = shifted - kRound;
    const TLong quarter = __builtin_bit_cast(TLong, shifted) & 3;
    const TDouble r = (a - k * kHalfPiHi) - k * kHalfPiLo;
    const TDouble r2 = r * r;
    const TDouble r4 = r2 * r2;
    // sin r = r + r^3 (s1 + s2 r^2 + ... + s6 r^10), the pairs of terms side by side.
    const TDouble s12 = -1.0 / 6.0 + r2 * (1.0 / 120.0);
    const TDouble s34 = -1.0 / 5040.0 + r2 * (1.0 / 362880.0);
    const TDouble s56 = -1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0);
    const TDouble sinR = r + (r * r2) * (s12 + r4 * (s34 + r4 * s56));
    // cos r = 1 + r^2 (c1 + c2 r^2 + ... + c7 r^12).
    const TDouble c12 = -1.0 / 2.0 + r2 * (1.0 / 24.0);
    const TDouble c34 = -1.0 / 720.0 + r2 * (1.0 / 40320.0);
    const TDouble c56 = -1.0 / 3628800.0 + r2 * (1.0 / 479001600.0);
    const TDouble cosR = 1.0 + r2 * (c12 + r4 * (c34 + r4 * (c56 + r4 * (-1.0 / 87178291200.0))));
    // Quarter turn q: sin x = (sin r, cos r, -sin r, -cos r)[q], cos x = (cos r, -sin r, -cos r, sin r)[q].
    const TLong swap = -(quarter & 1);  // all ones where q is odd
    const TLong sinBits = __builtin_bit_cast(TLong, sinR), cosBits = __builtin_bit_cast(TLong, cosR);
    sinV = __builtin_bit_cast(TDouble, ((cosBits & swap) | (sinBits & ~swap)) ^ ((quarter & 2) << 62));
    cosV = __builtin_bit_cast(TDouble, ((sinBits & swap) | (cosBits & ~swap)) ^ (((quarter + 1) & 2) << 62));
    constexpr double kRelative = 1.0e-13, kAbsolute = 1.0e-19;
    sinSlack = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, sinV) & kMagnitude) * kRelative + kAbsolute;
    cosSlack = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, cosV) & kMagnitude) * kRelative + kAbsolute;
}

// The library's sine (and cosine) for the lanes of n not named in `good`.
template <bool kCosine>
inline void RedoSinCos(const float* x, int good, int n, float* sinOut, float* cosOut)
{
    for (int lane = 0; lane < n; ++lane)
        if (!(good & (1 << lane))) {
            sinOut[lane] = float(std::sin(double(x[lane])));
            if constexpr (kCosine)
                cosOut[lane] = float(std::cos(double(x[lane])));
        }
}

using TDoublePair = double __attribute__((vector_size(16)));
using TLongPair = int64_t __attribute__((vector_size(16)));

#if defined(__SSE2__)
// The floats of v, with a bit for each lane that every value within `slack` of v narrows to.
inline __m128 SettledPair(__m128d v, __m128d slack, int& bits)
{
    const __m128 f = _mm_cvtpd_ps(v);
    bits = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(f, _mm_cvtpd_ps(_mm_sub_pd(v, slack))),
                                      _mm_cmpeq_ps(f, _mm_cvtpd_ps(_mm_add_pd(v, slack)))));
    return f;
}

// From i on while two are left; the index reached. Without kCosine, only the sines.
template <bool kCosine>
int32_t SinCosPairs(const float* x, float* sinOut, float* cosOut, int32_t i, int32_t n)
{
    for (; i + 2 <= n; i += 2) {
        const __m128d xd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i))));
        TDoublePair sinV, cosV, sinSlack, cosSlack;
        TLongPair inRange;
        SinCosLanes(TDoublePair(xd), sinV, cosV, sinSlack, cosSlack, inRange);
        int good;
        _mm_storel_pi(reinterpret_cast<__m64*>(sinOut + i), SettledPair(__m128d(sinV), __m128d(sinSlack), good));
        good &= _mm_movemask_pd(__m128d(inRange));
        if constexpr (kCosine) {
            int cosBits;
            _mm_storel_pi(reinterpret_cast<__m64*>(cosOut + i), SettledPair(__m128d(cosV), __m128d(cosSlack), cosBits));
            good &= cosBits;
        }
        if ((good & 3) != 3)
            RedoSinCos<kCosine>(x + i, good, 2, sinOut + i, cosOut + i);
    }
    return i;
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
using TDoubleQuad = double __attribute__((vector_size(32)));
using TLongQuad = int64_t __attribute__((vector_size(32)));

__attribute__((target("avx2"))) inline __m128 SettledQuad(__m256d v, __m256d slack, int& bits)
{
    const __m128 f = _mm256_cvtpd_ps(v);
    bits = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(f, _mm256_cvtpd_ps(_mm256_sub_pd(v, slack))),
                                      _mm_cmpeq_ps(f, _mm256_cvtpd_ps(_mm256_add_pd(v, slack)))));
    return f;
}

template <bool kCosine>
__attribute__((target("avx2"))) int32_t SinCosQuads(const float* x, float* sinOut, float* cosOut, int32_t i,
                                                           int32_t n)
{
    for (; i + 4 <= n; i += 4) {
        const __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        TDoubleQuad sinV, cosV, sinSlack, cosSlack;
        TLongQuad inRange;
        SinCosLanes(TDoubleQuad(xd), sinV, cosV, sinSlack, cosSlack, inRange);
        int good;
        _mm_storeu_ps(sinOut + i, SettledQuad(__m256d(sinV), __m256d(sinSlack), good));
        good &= _mm256_movemask_pd(__m256d(inRange));
        if constexpr (kCosine) {
            int cosBits;
            _mm_storeu_ps(cosOut + i, SettledQuad(__m256d(cosV), __m256d(cosSlack), cosBits));
            good &= cosBits;
        }
        if ((good & 15) != 15)
            RedoSinCos<kCosine>(x + i, good, 4, sinOut + i, cosOut + i);
    }
    return i;
}

// The quads' steps on eight lanes.
using TDoubleOct = double __attribute__((vector_size(64)));
using TLongOct = int64_t __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) inline __m256 SettledOct(__m512d v, __m512d slack, int& bits)
{
    const __m256 f = _mm512_maskz_cvtpd_ps(kAllEight, v);
    const __m256 low = _mm512_maskz_cvtpd_ps(kAllEight, _mm512_sub_pd(v, slack));
    const __m256 high = _mm512_maskz_cvtpd_ps(kAllEight, _mm512_add_pd(v, slack));
    bits = _mm256_movemask_ps(_mm256_and_ps(_mm256_cmp_ps(f, low, _CMP_EQ_OQ), _mm256_cmp_ps(f, high, _CMP_EQ_OQ)));
    return f;
}

// The eight-lane form decides its floats from the bits of the double instead of narrowing v and
// v less and more its slack: every float rounding boundary is a double whose last 29 bits are
// 1 followed by 28 zeros, so v lies more than kOctMargin of its own last places from every
// boundary of its binade where its last 29 bits stand that far from that pattern (a boundary of a
// neighbouring binade lies at least 2^27 places away). kOctMargin places are more than 2.2e-13 of
// |v|: the 1e-13 relative error of the series, the library's own last place and, where |v| is at
// least kOctFloor, the 1e-19 absolute error of the reduction. Where the reduction took no quarter
// turn (k = 0) the rest is x itself and the error relative, so a smaller |v| down to kOctNormal
// (the floats' smallest normal and more) still settles.
inline constexpr int64_t kOctMargin = 2048;
inline constexpr int64_t kOctLowBits = (int64_t(1) << 29) - 1;
inline constexpr int64_t kOctBoundary = int64_t(1) << 28;
inline constexpr double kOctFloor = 0x1p-20;
inline constexpr double kOctNormal = 0x1p-120;

// Eight floats as two halves: callers fill their arrays four floats a store (the build's
// baseline lanes), and a load of eight would wait for both stores to leave instead of taking its
// halves from them.
__attribute__((target("avx512f"))) inline __m256 LoadEightInHalves(const float* x)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(x)), _mm_loadu_ps(x + 4), 1);
}

// The lanes of v whose float every value within the margin narrows to, among `lanes`, where |v|
// is at least `floor`.
__attribute__((target("avx512f"))) inline __mmask8 SettledOctBits(__m512d v, __m512d floor, __mmask8 lanes)
{
    const __m512i low = _mm512_and_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(kOctLowBits));
    const __mmask8 nearBoundary = _mm512_cmplt_epu64_mask(_mm512_sub_epi64(low, _mm512_set1_epi64(kOctBoundary - kOctMargin)),
                                                          _mm512_set1_epi64(2 * kOctMargin));
    const __mmask8 large = _mm512_cmp_pd_mask(_mm512_abs_pd(v), floor, _CMP_GE_OQ);
    return __mmask8(lanes & large & ~nearBoundary);
}

// low + z high, one rounding.
__attribute__((target("avx512f"))) inline __m512d FusedTerm(__m512d z, double high, double low)
{
    return _mm512_fmadd_pd(z, _mm512_set1_pd(high), _mm512_set1_pd(low));
}

// SinCosLanes on eight lanes with fused products: each fused step rounds once where the two
// steps it replaces round twice, so the bound above holds as it is.
__attribute__((target("avx512f"))) inline void SinCosOct(__m512d x, __m512d& sinV, __m512d& cosV, __m512d& floor,
                                                          __mmask8& inRange)
{
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kHalfPiHi = 0x1.921fb544p+0;  // 31 significant bits
    constexpr double kHalfPiLo = 0x1.0b4611a626331p-34;
    constexpr double kRound = 0x1.8p+52;  // adding it rounds to a whole number, k mod 4 in the low bits
    constexpr double kMaxAngle = 1.0e6;
    inRange = _mm512_cmp_pd_mask(_mm512_abs_pd(x), _mm512_set1_pd(kMaxAngle), _CMP_LT_OQ);  // false for no number
    const __m512d a = _mm512_maskz_mov_pd(inRange, x);  // out of range: 0
    const __m512d shifted = _mm512_fmadd_pd(a, _mm512_set1_pd(kTwoOverPi), _mm512_set1_pd(kRound));
    const __m512d k = _mm512_sub_pd(shifted, _mm512_set1_pd(kRound));
    const __m512i quarter = _mm512_castpd_si512(shifted);
    const __m512d r = _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPiLo), _mm512_fnmadd_pd(k, _mm512_set1_pd(kHalfPiHi), a));
    const __m512d r2 = _mm512_mul_pd(r, r);
    const __m512d r4 = _mm512_mul_pd(r2, r2);
    // sin r = r + r^3 (s1 + s2 r^2 + ... + s6 r^10), the pairs of terms side by side.
    const __m512d s12 = FusedTerm(r2, 1.0 / 120.0, -1.0 / 6.0);
    const __m512d s34 = FusedTerm(r2, 1.0 / 362880.0, -1.0 / 5040.0);
    const __m512d s56 = FusedTerm(r2, 1.0 / 6227020800.0, -1.0 / 39916800.0);
    const __m512d sinSeries = _mm512_fmadd_pd(r4, _mm512_fmadd_pd(r4, s56, s34), s12);
    const __m512d sinR = _mm512_fmadd_pd(_mm512_mul_pd(r, r2), sinSeries, r);
    // cos r = 1 + r^2 (c1 + c2 r^2 + ... + c7 r^12).
    const __m512d c12 = FusedTerm(r2, 1.0 / 24.0, -1.0 / 2.0);
    const __m512d c34 = FusedTerm(r2, 1.0 / 40320.0, -1.0 / 720.0);
    const __m512d c56 = FusedTerm(r2, 1.0 / 479001600.0, -1.0 / 3628800.0);
    const __m512d c7 = _mm512_set1_pd(-1.0 / 87178291200.0);
    const __m512d cosSeries = _mm512_fmadd_pd(r4, _mm512_fmadd_pd(r4, _mm512_fmadd_pd(r4, c7, c56), c34), c12);
    const __m512d cosR = _mm512_fmadd_pd(r2, cosSeries, _mm512_set1_pd(1.0));
    // Quarter turn q: sin x = (sin r, cos r, -sin r, -cos r)[q], cos x = (cos r, -sin r, -cos r, sin r)[q].
    const __mmask8 odd = _mm512_test_epi64_mask(quarter, _mm512_set1_epi64(1));
    const __mmask8 sinNegative = _mm512_test_epi64_mask(quarter, _mm512_set1_epi64(2));
    const __mmask8 cosNegative = _mm512_test_epi64_mask(_mm512_add_epi64(quarter, _mm512_set1_epi64(1)), _mm512_set1_epi64(2));
    const __m512i sign = _mm512_set1_epi64(INT64_MIN);
    const __m512i sinBits = _mm512_castpd_si512(_mm512_mask_blend_pd(odd, sinR, cosR));
    const __m512i cosBits = _mm512_castpd_si512(_mm512_mask_blend_pd(odd, cosR, sinR));
    sinV = _mm512_castsi512_pd(_mm512_mask_xor_epi64(sinBits, sinNegative, sinBits, sign));
    cosV = _mm512_castsi512_pd(_mm512_mask_xor_epi64(cosBits, cosNegative, cosBits, sign));
    const __mmask8 noTurn = _mm512_cmp_pd_mask(k, _mm512_setzero_pd(), _CMP_EQ_OQ);
    floor = _mm512_mask_blend_pd(noTurn, _mm512_set1_pd(kOctFloor), _mm512_set1_pd(kOctNormal));
}

template <bool kCosine>
__attribute__((target("avx512f"))) int32_t SinCosOcts(const float* x, float* sinOut, float* cosOut, int32_t i,
                                                            int32_t n)
{
    for (; i + 8 <= n; i += 8) {
        const __m512d xd = _mm512_maskz_cvtps_pd(kAllEight, LoadEightInHalves(x + i));
        __m512d sinV, cosV, floor;
        __mmask8 inRange;
        SinCosOct(xd, sinV, cosV, floor, inRange);
        __mmask8 good = SettledOctBits(sinV, floor, inRange);
        _mm256_storeu_ps(sinOut + i, _mm512_maskz_cvtpd_ps(kAllEight, sinV));
        if constexpr (kCosine) {
            good = SettledOctBits(cosV, floor, good);
            _mm256_storeu_ps(cosOut + i, _mm512_maskz_cvtpd_ps(kAllEight, cosV));
        }
        if (good != kAllEight)
            RedoSinCos<kCosine>(x + i, int(good), 8, sinOut + i, cosOut + i);
    }
    return i;
}
#endif

}  // namespace detail

// float(std::sin(double(x[i]))) and float(std::cos(double(x[i]))) of n floats along `path`
// (one the processor has; kSingle asks the library for each); without kCosine only the sines
// (cosOut unused). The outputs may not be x.
template <bool kCosine = true>
void SinAndCosNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* sinOut, float* cosOut, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path == fast_trig::TManyPath::kAvx512)
        i = detail::SinCosOcts<kCosine>(x, sinOut, cosOut, i, n);
    if (path >= fast_trig::TManyPath::kAvx2)
        i = detail::SinCosQuads<kCosine>(x, sinOut, cosOut, i, n);
#endif
#if defined(__SSE2__)
    if (path != fast_trig::TManyPath::kSingle)
        i = detail::SinCosPairs<kCosine>(x, sinOut, cosOut, i, n);
#endif
    for (; i < n; ++i) {
        sinOut[i] = float(std::sin(double(x[i])));
        if constexpr (kCosine)
            cosOut[i] = float(std::cos(double(x[i])));
    }
}

// ---- sines of angles within a quarter turn -----------------------------------------------------
//
// float(std::sin(double(x))) where |x| <= pi/2 (as a float), from the sine's own series in x: no
// quarter turn to take off, so one series and no choosing. Its terms to x^17 leave out at most
// x^19 / 19!, below 4.4e-14 of sin x there (sin x >= 2x / pi), and the roundings of the sum stay
// below 1e-15 of it: the same 1e-13 relative bound as the turned series, with no absolute part.
// A lane outside that range (or below 2^-120, or no number) asks the library.

namespace detail {

inline constexpr double kQuarterTurnEnd = double(kHalfPi);
inline constexpr double kQuarterTurnStart = 0x1p-120;

// x + x^3 (-1/3! + x^2 (1/5! + ... + x^2 / 17!)) for the plain lanes (no fused products on paths
// whose processors may lack them), the terms in pairs and the pairs in pairs, whose products wait
// on each other less than one long chain does.
template <class TDouble>
__attribute__((always_inline)) inline void QuarterTurnSine(const TDouble& x, TDouble& v)
{
    const TDouble z = x * x;
    const TDouble z2 = z * z;
    const TDouble s12 = -1.0 / 6.0 + z * (1.0 / 120.0);
    const TDouble s34 = -1.0 / 5040.0 + z * (1.0 / 362880.0);
    const TDouble s56 = -1.0 / 39916800.0 + z * (1.0 / 6227020800.0);
    const TDouble s78 = -1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0);
    v = x + (x * z) * ((s12 + z2 * s34) + (z2 * z2) * (s56 + z2 * s78));
}

// The lanes of x that the series covers.
template <class TDouble, class TLong>
__attribute__((always_inline)) inline void InQuarterTurn(const TDouble& x, TLong& covered)
{
    const TDouble magnitude = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, x) & INT64_MAX);
    covered = (magnitude >= kQuarterTurnStart) & (magnitude <= kQuarterTurnEnd);  // false for no number
}

#if defined(QUORIL_FAST_TRIG_AVX2)
__attribute__((target("avx2"))) inline int32_t QuarterTurnSineQuads(const float* x, float* out, int32_t i, int32_t n)
{
    for (; i + 4 <= n; i += 4) {
        const TDoubleQuad xd = TDoubleQuad(_mm256_cvtps_pd(_mm_loadu_ps(x + i)));
        TLongQuad covered;
        InQuarterTurn(xd, covered);
        TDoubleQuad v;
        QuarterTurnSine(__builtin_bit_cast(TDoubleQuad, __builtin_bit_cast(TLongQuad, xd) & covered), v);
        const TDoubleQuad slack = __builtin_bit_cast(TDoubleQuad, __builtin_bit_cast(TLongQuad, v) & INT64_MAX) * 1.0e-13;
        int good;
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, SettledQuad(__m256d(v), __m256d(slack), good));
        good &= _mm256_movemask_pd(__m256d(covered));
        if ((good & 15) != 15)
            RedoSinCos<false>(x + i, good, 4, lanes, nullptr);
        _mm_storeu_ps(out + i, _mm_load_ps(lanes));
    }
    return i;
}

// QuarterTurnSine with fused products, settled by the bits as SinCosOcts settles.
__attribute__((target("avx512f"))) inline int32_t QuarterTurnSineOcts(const float* x, float* out, int32_t i, int32_t n)
{
    for (; i + 8 <= n; i += 8) {
        const __m512d xd = _mm512_maskz_cvtps_pd(kAllEight, LoadEightInHalves(x + i));
        const __m512d magnitude = _mm512_abs_pd(xd);
        const __mmask8 covered = _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kQuarterTurnStart), _CMP_GE_OQ) &
                                 _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(kQuarterTurnEnd), _CMP_LE_OQ);
        const __m512d a = _mm512_maskz_mov_pd(covered, xd);
        const __m512d z = _mm512_mul_pd(a, a);
        const __m512d z2 = _mm512_mul_pd(z, z);
        const __m512d s12 = FusedTerm(z, 1.0 / 120.0, -1.0 / 6.0);
        const __m512d s34 = FusedTerm(z, 1.0 / 362880.0, -1.0 / 5040.0);
        const __m512d s56 = FusedTerm(z, 1.0 / 6227020800.0, -1.0 / 39916800.0);
        const __m512d s78 = FusedTerm(z, 1.0 / 355687428096000.0, -1.0 / 1307674368000.0);
        const __m512d p = _mm512_fmadd_pd(_mm512_mul_pd(z2, z2), _mm512_fmadd_pd(z2, s78, s56), _mm512_fmadd_pd(z2, s34, s12));
        const __m512d v = _mm512_fmadd_pd(_mm512_mul_pd(a, z), p, a);
        const __mmask8 good = SettledOctBits(v, _mm512_setzero_pd(), covered);
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, _mm512_maskz_cvtpd_ps(kAllEight, v));
        if (good != kAllEight)
            RedoSinCos<false>(x + i, int(good), 8, lanes, nullptr);
        _mm256_storeu_ps(out + i, _mm256_load_ps(lanes));
    }
    return i;
}
#endif

}  // namespace detail

// float(std::sin(double(x[i]))) of n floats along `path` (one the processor has; kSingle asks the
// library for each), quickest where every |x[i]| <= pi/2. The pairs take the sines-and-cosines
// form's sine: on two lanes the quarter turn's series took twice as long. The output may not be x.
inline void SinOfQuarterTurnNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* out, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path == fast_trig::TManyPath::kAvx512)
        i = detail::QuarterTurnSineOcts(x, out, i, n);
    if (path >= fast_trig::TManyPath::kAvx2)
        i = detail::QuarterTurnSineQuads(x, out, i, n);
#endif
#if defined(__SSE2__)
    if (path != fast_trig::TManyPath::kSingle)
        i = detail::SinCosPairs<false>(x, out, nullptr, i, n);
#endif
    for (; i < n; ++i)
        out[i] = float(std::sin(double(x[i])));
}

// ---- exponentials and logarithms many at once -------------------------------------------------
//
// ExpNarrowed and LogNarrowed of a whole array, two lanes at a time (SSE2), four (AVX2) or eight
// (AVX-512F), along a fast_trig::TManyPath. Each lane takes the one-at-a-time form's double
// operations in its order (no fused products): the whole-number rounding of x / ln 2 by adding
// 1.5 * 2^52 (what nearbyint does below 2^51), the power of two and the split of frexp built from
// the bits (both exact for these arguments, as ldexp and frexp are), so a lane settles on the
// same double and the same float. A lane outside the series' range or one the series cannot
// settle is redone by the one-at-a-time form.

namespace detail {

// ExpNarrowed's series for one vector of lanes: v before narrowing, and the lanes it covers.
template <class TDouble, class TLong>
__attribute__((always_inline)) inline void ExpLanes(const TDouble& x, TDouble& v, TLong& inRange)
{
    constexpr double kLn2Hi = 0.693147180369123816490;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700;
    constexpr double kRound = 0x1.8p+52;  // adding it rounds to a whole number, held in the low bits
    constexpr int64_t kMagnitude = INT64_MAX;
    inRange = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, x) & kMagnitude) < 80.0;  // false for no number
    const TDouble a = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, x) & inRange);  // out of range: 0
    const TDouble shifted = a * kInvLn2 + kRound;
    const TDouble k = shifted - kRound;
    const TDouble r = (a - k * kLn2Hi) - k * kLn2Lo;
    TDouble p;
    exp_series::ExpOfReduced(r, p);
    // 2^k: |k| <= 116, so the power and p times it are normal doubles, exact as ldexp's.
    const TLong kBits = __builtin_bit_cast(TLong, shifted) - __builtin_bit_cast(int64_t, kRound);
    v = p * __builtin_bit_cast(TDouble, (kBits + 1023) << 52);
}

// LogNarrowed's series for one vector of lanes: v before narrowing, its settling slack, and the
// lanes it covers.
template <class TDouble, class TLong>
__attribute__((always_inline)) inline void LogLanes(const TDouble& x, TDouble& v, TDouble& slack, TLong& inRange)
{
    constexpr double kLn2 = 0.693147180559945309417;
    constexpr double kTwo52 = 0x1p+52;
    constexpr int64_t kExponent = int64_t(0x7FF) << 52;
    inRange = (x > 0.0) & (x < __builtin_inf());  // false for no number
    // Others take 1, whose split is plain; frexp's split of a float's double, which is normal.
    const TLong bits = (__builtin_bit_cast(TLong, x) & inRange) | (__builtin_bit_cast(TLong, TDouble{} + 1.0) & ~inRange);
    const TLong biased = (bits & kExponent) >> 52;
    TDouble m = __builtin_bit_cast(TDouble, (bits & ~kExponent) | (int64_t(1022) << 52));  // [1/2, 1)
    TDouble e = (__builtin_bit_cast(TDouble, biased | __builtin_bit_cast(int64_t, kTwo52)) - kTwo52) - 1022.0;
    const TLong small = m < 0.70710678118654752440;
    m = __builtin_bit_cast(TDouble, (__builtin_bit_cast(TLong, m * 2.0) & small) | (__builtin_bit_cast(TLong, m) & ~small));
    e = __builtin_bit_cast(TDouble, (__builtin_bit_cast(TLong, e - 1.0) & small) | (__builtin_bit_cast(TLong, e) & ~small));
    const TDouble s = (m - 1.0) / (m + 1.0);
    const TDouble s2 = s * s;
    TDouble p = TDouble{} + 1.0 / 23.0;
    p = 1.0 / 21.0 + s2 * p;
    p = 1.0 / 19.0 + s2 * p;
    p = 1.0 / 17.0 + s2 * p;
    p = 1.0 / 15.0 + s2 * p;
    p = 1.0 / 13.0 + s2 * p;
    p = 1.0 / 11.0 + s2 * p;
    p = 1.0 / 9.0 + s2 * p;
    p = 1.0 / 7.0 + s2 * p;
    p = 1.0 / 5.0 + s2 * p;
    p = 1.0 / 3.0 + s2 * p;
    p = 1.0 / 1.0 + s2 * p;
    v = e * kLn2 + 2.0 * s * p;
    const TDouble magnitude = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, v) & INT64_MAX);
    const TLong larger = 1.0 < magnitude;
    slack = 1.0e-14 * __builtin_bit_cast(TDouble, (__builtin_bit_cast(TLong, magnitude) & larger) |
                                                      (__builtin_bit_cast(TLong, TDouble{} + 1.0) & ~larger));
}

// The one-at-a-time form for the lanes of n not named in `good`.
template <bool kLog>
inline void RedoExpLog(const float* x, int good, int n, float* out)
{
    for (int lane = 0; lane < n; ++lane)
        if (!(good & (1 << lane)))
            out[lane] = kLog ? LogNarrowed(x[lane]) : ExpNarrowed(x[lane]);
}

#if defined(__SSE2__)
// From i on while two are left; the index reached.
template <bool kLog>
int32_t ExpLogPairs(const float* x, float* out, int32_t i, int32_t n)
{
    for (; i + 2 <= n; i += 2) {
        const TDoublePair xd =
            TDoublePair(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i)))));
        TDoublePair v, slack;
        TLongPair inRange;
        if constexpr (kLog)
            LogLanes(xd, v, slack, inRange);
        else {
            ExpLanes(xd, v, inRange);
            slack = v * 1.0e-14;
        }
        int good;
        const __m128 f = SettledPair(__m128d(v), __m128d(slack), good);
        good &= _mm_movemask_pd(__m128d(inRange));
        if ((good & 3) != 3) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, f);
            RedoExpLog<kLog>(x + i, good, 2, lanes);
            out[i] = lanes[0];
            out[i + 1] = lanes[1];
        } else {
            _mm_storel_pi(reinterpret_cast<__m64*>(out + i), f);
        }
    }
    return i;
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
template <bool kLog>
__attribute__((target("avx2"))) int32_t ExpLogQuads(const float* x, float* out, int32_t i, int32_t n)
{
    for (; i + 4 <= n; i += 4) {
        const TDoubleQuad xd = TDoubleQuad(_mm256_cvtps_pd(_mm_loadu_ps(x + i)));
        TDoubleQuad v, slack;
        TLongQuad inRange;
        if constexpr (kLog)
            LogLanes(xd, v, slack, inRange);
        else {
            ExpLanes(xd, v, inRange);
            slack = v * 1.0e-14;
        }
        int good;
        const __m128 f = SettledQuad(__m256d(v), __m256d(slack), good);
        good &= _mm256_movemask_pd(__m256d(inRange));
        if ((good & 15) != 15) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, f);
            RedoExpLog<kLog>(x + i, good, 4, lanes);
            _mm_storeu_ps(out + i, _mm_load_ps(lanes));
        } else {
            _mm_storeu_ps(out + i, f);
        }
    }
    return i;
}

template <bool kLog>
__attribute__((target("avx512f"))) int32_t ExpLogOcts(const float* x, float* out, int32_t i, int32_t n)
{
    for (; i + 8 <= n; i += 8) {
        const TDoubleOct xd = TDoubleOct(_mm512_maskz_cvtps_pd(kAllEight, _mm256_loadu_ps(x + i)));
        TDoubleOct v, slack;
        TLongOct inRange;
        if constexpr (kLog)
            LogLanes(xd, v, slack, inRange);
        else {
            ExpLanes(xd, v, inRange);
            slack = v * 1.0e-14;
        }
        int good;
        const __m256 f = SettledOct(__m512d(v), __m512d(slack), good);
        good &= int(_mm512_cmplt_epi64_mask(__m512i(inRange), _mm512_setzero_si512()));  // the sign bits
        if ((good & 0xFF) != 0xFF) {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, f);
            RedoExpLog<kLog>(x + i, good, 8, lanes);
            _mm256_storeu_ps(out + i, _mm256_load_ps(lanes));
        } else {
            _mm256_storeu_ps(out + i, f);
        }
    }
    return i;
}
#endif

}  // namespace detail

// ExpNarrowed (with kLog, LogNarrowed) of n floats into out along `path` (one the processor has).
// out may be x itself. The logarithms keep to four lanes on the widest path: their division per
// lane makes eight lanes at a time slower, not faster.
template <bool kLog>
void ExpOrLogNarrowedManyOn(fast_trig::TManyPath path, const float* x, float* out, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path == fast_trig::TManyPath::kAvx512 && !kLog)
        i = detail::ExpLogOcts<kLog>(x, out, i, n);
    if (path >= fast_trig::TManyPath::kAvx2)
        i = detail::ExpLogQuads<kLog>(x, out, i, n);
#endif
#if defined(__SSE2__)
    if (path != fast_trig::TManyPath::kSingle)
        i = detail::ExpLogPairs<kLog>(x, out, i, n);
#endif
    for (; i < n; ++i)
        out[i] = kLog ? LogNarrowed(x[i]) : ExpNarrowed(x[i]);
}

inline void ExpNarrowedMany(const float* x, float* out, int32_t n)
{
    ExpOrLogNarrowedManyOn<false>(fast_trig::WidestManyPath(), x, out, n);
}

inline void LogNarrowedMany(const float* x, float* out, int32_t n)
{
    ExpOrLogNarrowedManyOn<true>(fast_trig::WidestManyPath(), x, out, n);
}

}  // namespace narrowed_math
