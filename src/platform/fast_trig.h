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

// The ways the many-at-once forms of narrowed_math.h and narrowed_four.h can take their floats:
// one at a time, two (SSE2) or four (AVX2, where the processor has it) at a time. Each gives the same floats as Sin (Cos): the same double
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

// Sin (Cos) of n floats into out: the same floats Sin (Cos) gives, as many at a time as the
// processor's lanes take. out may be x itself.
void SinMany(const float* x, float* out, int32_t n);
void CosMany(const float* x, float* out, int32_t n);

}  // namespace fast_trig
