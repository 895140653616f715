// Sine and cosine for the per-pixel loops of the effects and the tools, without a call into the
// math library (millions of calls a frame cost more there than the rest of a pixel's work).
// Accurate to about 1e-7 for the angles those loops use; an angle that is no number gives no number.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// The ways SinOrCosMany can take its floats: one at a time, two (SSE2) or four (AVX2, where the
// processor has it) at a time. Each gives the same floats as Sin (Cos): the same double
// operations in the same order in each lane, and a lane the quick series cannot settle asks Sin
// or Cos. kAvx512 takes eight at a time where a form has such a path, else four. A processor
// that has a path has every narrower one.
enum class TManyPath { kSingle, kSse2, kAvx2, kAvx512 };

namespace detail {

// The angles `a` (radians) less their whole turns, folded about +-pi/2 into [-pi/2, pi/2], where
// the sine series runs. The turn count comes from a product with 1 / 2pi: `nearHalf` marks the
// lanes within 1e-9 turns of a half turn, where it may differ from a division's and which the
// caller redoes one at a time.
#if defined(__SSE2__)
inline __m128d FoldedPair(__m128d a, __m128d& nearHalf)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d pi = _mm_set1_pd(kPiD);
    const __m128d halfPi = _mm_set1_pd(kHalfPiD);
    const __m128d zero = _mm_setzero_pd();
    const __m128d turns = _mm_mul_pd(a, _mm_set1_pd(1.0 / kTwoPiD));
    const __m128d whole = _mm_andnot_pd(sign, turns);
    const __m128d fraction = _mm_sub_pd(whole, _mm_cvtepi32_pd(_mm_cvttpd_epi32(whole)));
    nearHalf = _mm_cmplt_pd(_mm_andnot_pd(sign, _mm_sub_pd(fraction, half)), _mm_set1_pd(1.0e-9));
    const __m128d up = _mm_cmpge_pd(turns, zero);
    const __m128d rounded = _mm_or_pd(_mm_and_pd(up, _mm_add_pd(turns, half)), _mm_andnot_pd(up, _mm_sub_pd(turns, half)));
    const __m128d k = _mm_cvtepi32_pd(_mm_cvttpd_epi32(rounded));
    const __m128d r = _mm_sub_pd(a, _mm_mul_pd(k, _mm_set1_pd(kTwoPiD)));
    const __m128d above = _mm_cmpgt_pd(r, halfPi);
    const __m128d below = _mm_cmplt_pd(r, _mm_sub_pd(zero, halfPi));
    const __m128d reflected = _mm_or_pd(_mm_and_pd(above, _mm_sub_pd(pi, r)),
                                        _mm_andnot_pd(above, _mm_sub_pd(_mm_sub_pd(zero, pi), r)));
    const __m128d folded = _mm_or_pd(above, below);
    return _mm_or_pd(_mm_and_pd(folded, reflected), _mm_andnot_pd(folded, r));
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
// FoldedPair's steps on four lanes.
__attribute__((target("avx2"))) inline __m256d FoldedQuad(__m256d a, __m256d& nearHalf)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d pi = _mm256_set1_pd(kPiD);
    const __m256d halfPi = _mm256_set1_pd(kHalfPiD);
    const __m256d zero = _mm256_setzero_pd();
    const __m256d turns = _mm256_mul_pd(a, _mm256_set1_pd(1.0 / kTwoPiD));
    const __m256d whole = _mm256_andnot_pd(sign, turns);
    const __m256d fraction = _mm256_sub_pd(whole, _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(whole)));
    nearHalf = _mm256_cmp_pd(_mm256_andnot_pd(sign, _mm256_sub_pd(fraction, half)), _mm256_set1_pd(1.0e-9), _CMP_LT_OQ);
    const __m256d up = _mm256_cmp_pd(turns, zero, _CMP_GE_OQ);
    const __m256d rounded = _mm256_or_pd(_mm256_and_pd(up, _mm256_add_pd(turns, half)),
                                         _mm256_andnot_pd(up, _mm256_sub_pd(turns, half)));
    const __m256d k = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(rounded));
    const __m256d r = _mm256_sub_pd(a, _mm256_mul_pd(k, _mm256_set1_pd(kTwoPiD)));
    const __m256d above = _mm256_cmp_pd(r, halfPi, _CMP_GT_OQ);
    const __m256d below = _mm256_cmp_pd(r, _mm256_sub_pd(zero, halfPi), _CMP_LT_OQ);
    const __m256d reflected = _mm256_or_pd(_mm256_and_pd(above, _mm256_sub_pd(pi, r)),
                                           _mm256_andnot_pd(above, _mm256_sub_pd(_mm256_sub_pd(zero, pi), r)));
    const __m256d folded = _mm256_or_pd(above, below);
    return _mm256_or_pd(_mm256_and_pd(folded, reflected), _mm256_andnot_pd(folded, r));
}
#endif

#if defined(__SSE2__)
// Stores the two floats of v where every value within `slack` of v narrows to the same float and
// the lane bit of `ok` is set; the other lanes take `redo` of their argument, worked out before out
// is written (out may be x itself).
template <class TRedo>
inline void StoreSettledPair(__m128d v, __m128d slack, int ok, const float* x, float* out, TRedo redo)
{
    const __m128 f = _mm_cvtpd_ps(v);
    const __m128 settled = _mm_and_ps(_mm_cmpeq_ps(f, _mm_cvtpd_ps(_mm_sub_pd(v, slack))),
                                      _mm_cmpeq_ps(f, _mm_cvtpd_ps(_mm_add_pd(v, slack))));
    const int good = _mm_movemask_ps(settled) & ok;
    if ((good & 3) == 3) {
        _mm_storel_pi(reinterpret_cast<__m64*>(out), f);
        return;
    }
    float lanes[4];
    _mm_storeu_ps(lanes, f);
    for (int lane = 0; lane < 2; ++lane)
        if (!(good & (1 << lane)))
            lanes[lane] = redo(x[lane]);
    out[0] = lanes[0];
    out[1] = lanes[1];
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
// StoreSettledPair on four lanes.
template <class TRedo>
__attribute__((target("avx2"))) inline void StoreSettledQuad(__m256d v, __m256d slack, int ok, const float* x, float* out,
                                                             TRedo redo)
{
    const __m128 f = _mm256_cvtpd_ps(v);
    const __m128 settled = _mm_and_ps(_mm_cmpeq_ps(f, _mm256_cvtpd_ps(_mm256_sub_pd(v, slack))),
                                      _mm_cmpeq_ps(f, _mm256_cvtpd_ps(_mm256_add_pd(v, slack))));
    const int good = _mm_movemask_ps(settled) & ok;
    if ((good & 15) == 15) {
        _mm_storeu_ps(out, f);
        return;
    }
    float lanes[4];
    _mm_storeu_ps(lanes, f);
    for (int lane = 0; lane < 4; ++lane)
        if (!(good & (1 << lane)))
            lanes[lane] = redo(x[lane]);
    _mm_storeu_ps(out, _mm_loadu_ps(lanes));
}
#endif

#if defined(__SSE2__)
// From i on while two are left; the index reached.
template <bool kCosine>
int32_t SinOrCosPairs(const float* x, float* out, int32_t i, int32_t n)
{
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d halfPi = _mm_set1_pd(kHalfPiD);
    for (; i + 2 <= n; i += 2) {
        __m128d xd = _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x + i))));
        if constexpr (kCosine)
            xd = _mm_add_pd(xd, halfPi);
        // Lanes out of the quick range (and no numbers) compute on 0 and are redone below.
        const __m128d inRange = _mm_cmplt_pd(_mm_andnot_pd(sign, xd), _mm_set1_pd(1.0e6));
        const __m128d a = _mm_and_pd(xd, inRange);
        __m128d nearHalf;
        const __m128d r = FoldedPair(a, nearHalf);
        const __m128d r2 = _mm_mul_pd(r, r);
        __m128d p = _mm_add_pd(_mm_set1_pd(-1.0 / 39916800.0), _mm_mul_pd(r2, _mm_set1_pd(1.0 / 6227020800.0)));
        p = _mm_add_pd(_mm_set1_pd(1.0 / 362880.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(-1.0 / 5040.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(1.0 / 120.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(_mm_set1_pd(-1.0 / 6.0), _mm_mul_pd(r2, p));
        p = _mm_add_pd(one, _mm_mul_pd(r2, p));
        const __m128d v = _mm_mul_pd(r, p);
        const __m128d slack = _mm_mul_pd(_mm_andnot_pd(sign, v), _mm_set1_pd(4.0e-15));
        StoreSettledPair(v, slack, _mm_movemask_pd(_mm_andnot_pd(nearHalf, inRange)), x + i, out + i,
                         [](float angle) { return kCosine ? Cos(angle) : Sin(angle); });
    }
    return i;
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
// The pairs' steps on four lanes.
template <bool kCosine>
__attribute__((target("avx2"))) int32_t SinOrCosQuads(const float* x, float* out, int32_t i, int32_t n)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d halfPi = _mm256_set1_pd(kHalfPiD);
    for (; i + 4 <= n; i += 4) {
        __m256d xd = _mm256_cvtps_pd(_mm_loadu_ps(x + i));
        if constexpr (kCosine)
            xd = _mm256_add_pd(xd, halfPi);
        const __m256d inRange = _mm256_cmp_pd(_mm256_andnot_pd(sign, xd), _mm256_set1_pd(1.0e6), _CMP_LT_OQ);
        const __m256d a = _mm256_and_pd(xd, inRange);
        __m256d nearHalf;
        const __m256d r = FoldedQuad(a, nearHalf);
        const __m256d r2 = _mm256_mul_pd(r, r);
        __m256d p = _mm256_add_pd(_mm256_set1_pd(-1.0 / 39916800.0), _mm256_mul_pd(r2, _mm256_set1_pd(1.0 / 6227020800.0)));
        p = _mm256_add_pd(_mm256_set1_pd(1.0 / 362880.0), _mm256_mul_pd(r2, p));
        p = _mm256_add_pd(_mm256_set1_pd(-1.0 / 5040.0), _mm256_mul_pd(r2, p));
        p = _mm256_add_pd(_mm256_set1_pd(1.0 / 120.0), _mm256_mul_pd(r2, p));
        p = _mm256_add_pd(_mm256_set1_pd(-1.0 / 6.0), _mm256_mul_pd(r2, p));
        p = _mm256_add_pd(one, _mm256_mul_pd(r2, p));
        const __m256d v = _mm256_mul_pd(r, p);
        const __m256d slack = _mm256_mul_pd(_mm256_andnot_pd(sign, v), _mm256_set1_pd(4.0e-15));
        StoreSettledQuad(v, slack, _mm256_movemask_pd(_mm256_andnot_pd(nearHalf, inRange)), x + i, out + i,
                         [](float angle) { return kCosine ? Cos(angle) : Sin(angle); });
    }
    return i;
}
#endif

}  // namespace detail

// The widest path this processor has.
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

// Sin (or Cos) of n floats into out along `path` (one the processor has; a wider one than the
// build knows falls back to the next).
template <bool kCosine>
void SinOrCosManyOn(TManyPath path, const float* x, float* out, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path >= TManyPath::kAvx2)
        i = detail::SinOrCosQuads<kCosine>(x, out, i, n);
#endif
#if defined(__SSE2__)
    if (path != TManyPath::kSingle)
        i = detail::SinOrCosPairs<kCosine>(x, out, i, n);
#endif
    for (; i < n; ++i)
        out[i] = kCosine ? Cos(x[i]) : Sin(x[i]);
}

// Sin (or Cos) of n floats into out: the same floats Sin (Cos) gives, as many at a time as the
// processor takes.
template <bool kCosine>
void SinOrCosMany(const float* x, float* out, int32_t n)
{
    SinOrCosManyOn<kCosine>(WidestManyPath(), x, out, n);
}

inline void SinMany(const float* x, float* out, int32_t n) { SinOrCosMany<false>(x, out, n); }
inline void CosMany(const float* x, float* out, int32_t n) { SinOrCosMany<true>(x, out, n); }

}  // namespace fast_trig
