#include "platform/lanes/polar_eight.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/lanes/polar_eight.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace platform::lanes::HWY_NAMESPACE {

// Whether the dispatch has chosen AVX-512 lanes (asked through the dispatch itself, which follows
// what the tests choose, and costs a table look-up where asking the processor costs far more).
bool OnAvx512() { return HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL; }

}  // namespace platform::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include "platform/math_consts.h"

#if HWY_ARCH_X86_64 && (HWY_TARGETS & HWY_AVX3)
#define QUORIL_POLAR_EIGHT 1
#include <immintrin.h>
#endif

namespace platform::lanes {

HWY_EXPORT(OnAvx512);

#if defined(QUORIL_POLAR_EIGHT)
namespace {

constexpr int64_t kSign = INT64_MIN;
// The arc tangent of the lanes of x, by the steps and within the bounds of the portable lanes'
// AtanLanes (kernels/polar_lanes.cpp); fused or not, the roundings stay within those. The
// comparisons and picks go through AVX-512's mask registers (TOps), which the vector operators
// would take apart lane by lane. (Answers go through references, as vectors returned by value
// from functions of other targets would change the calling convention.)
template <class TDouble, class TLong, class TOps>
__attribute__((always_inline)) inline void AtanLanes(const TDouble& x, TDouble& out)
{
    const TDouble zero = {};
    const TDouble one = zero + 1.0, sqrt3 = zero + kSqrt3;
    const TLong bits = __builtin_bit_cast(TLong, x);
    const TLong sign = bits & kSign;
    const TDouble ax = __builtin_bit_cast(TDouble, bits & ~kSign);
    typename TOps::TMask past15, past45, past75;
    TOps::Greater(ax, zero + kTanPiOver12, past15);
    TOps::Greater(ax, one, past45);
    TOps::Greater(ax, zero + kTanFivePiOver12, past75);
    TDouble num = ax, den = one, offset = zero, turned15, turned45;
    TOps::MulAdd(ax, sqrt3, zero - 1.0, turned15);
    TOps::MulAdd(ax, sqrt3, one, turned45);
    TOps::Select(past15, turned15, num, num);
    TOps::Select(past15, ax + kSqrt3, den, den);
    TOps::Select(past15, zero + kPiD / 6.0, offset, offset);
    TOps::Select(past45, ax - kSqrt3, num, num);
    TOps::Select(past45, turned45, den, den);
    TOps::Select(past45, zero + kPiD / 3.0, offset, offset);
    TOps::Select(past75, zero - 1.0, num, num);
    TOps::Select(past75, ax, den, den);
    TOps::Select(past75, zero + kHalfPiD, offset, offset);
    const TDouble u = num / den;
    const TDouble z = u * u;
    const TDouble z2 = z * z;
    const TDouble z4 = z2 * z2;
    // The coefficients in pairs, the pairs in pairs (three steps where one after another would be
    // seven).
    TDouble p01, p23, p45, p67, p03, p47, poly, absolute;
    TOps::MulAdd(z, zero + kAtanPoly[1], zero + kAtanPoly[0], p01);
    TOps::MulAdd(z, zero + kAtanPoly[3], zero + kAtanPoly[2], p23);
    TOps::MulAdd(z, zero + kAtanPoly[5], zero + kAtanPoly[4], p45);
    TOps::MulAdd(z, zero + kAtanPoly[7], zero + kAtanPoly[6], p67);
    TOps::MulAdd(z2, p23, p01, p03);
    TOps::MulAdd(z2, p67, p45, p47);
    TOps::MulAdd(z4, p47, p03, poly);
    TOps::MulAdd(u * z, poly, u, absolute);
    absolute = offset + absolute;
    out = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, absolute) ^ sign);
}

// Eight lanes: the long dependent chains of the arc tangent, the direction and the checks take
// half the steps of two groups of four, and AVX-512's fused multiply-add and reciprocal square
// root estimate keep the square root and one division off the slow divider.
using TDoubleOct = double __attribute__((vector_size(64)));
using TLongOct = int64_t __attribute__((vector_size(64)));

struct TOctOps {
    using TMask = __mmask8;
    __attribute__((target("avx512f"))) static void Greater(const TDoubleOct& a, const TDoubleOct& b, TMask& out)
    {
        out = _mm512_cmp_pd_mask(__m512d(a), __m512d(b), _CMP_GT_OQ);  // false for NaN, as `>`
    }
    static void AndNot(TMask a, TMask b, TMask& out) { out = TMask(b & ~a); }
    __attribute__((target("avx512f"))) static void Select(TMask m, const TDoubleOct& a, const TDoubleOct& b,
                                                          TDoubleOct& out)
    {
        out = TDoubleOct(_mm512_mask_blend_pd(m, __m512d(b), __m512d(a)));
    }
    // a b + c, rounded once.
    __attribute__((target("avx512f"))) static void MulAdd(const TDoubleOct& a, const TDoubleOct& b,
                                                          const TDoubleOct& c, TDoubleOct& out)
    {
        out = TDoubleOct(_mm512_fmadd_pd(__m512d(a), __m512d(b), __m512d(c)));
    }
};

// The lanes of eight floats where `a kPredicate b` holds, as a mask.
template <int kPredicate>
__attribute__((target("avx512f"), always_inline)) inline __mmask8 CompareFloatOct(__m256 a, __m256 b)
{
    return __mmask8(_mm256_movemask_ps(_mm256_cmp_ps(a, b, kPredicate)));
}

// Eight doubles to floats and back. (The masked forms over every lane: the plain ones start from
// an undefined register.)
__attribute__((target("avx512f"), always_inline)) inline __m256 NarrowOct(__m512d v)
{
    return _mm512_maskz_cvtpd_ps(__mmask8(0xff), v);
}
__attribute__((target("avx512f"), always_inline)) inline __m512d WidenOct(__m256 v)
{
    return _mm512_maskz_cvtps_pd(__mmask8(0xff), v);
}

// 1 / sqrt(w) for w >= 1, within 2.1 2^-53 of it relatively. The estimate y lies within 2^-14 of
// it, and 1 / sqrt(w) = y (1 - e)^(-1/2) = y (1 + e/2 + 3 e^2/8 + 5 e^3/16 + 35 e^4/128 + ...)
// with e = 1 - w y^2, |e| <= 2^-13 (1 + 2^-15): the terms from e^4 on stay below 0.55 2^-53. The
// e computed is off by at most 2^-53 (w y rounds once, the rest is fused), which moves the result
// by half of that, and the last step rounds once more; the other roundings fall on terms below
// 2^-12.
__attribute__((target("avx512f"), always_inline)) inline __m512d InverseSqrtOct(__m512d w)
{
    const __m512d y = _mm512_maskz_rsqrt14_pd(__mmask8(0xff), w);
    const __m512d e = _mm512_fnmadd_pd(_mm512_mul_pd(w, y), y, _mm512_set1_pd(1.0));
    const __m512d series = _mm512_fmadd_pd(
        _mm512_fmadd_pd(e, _mm512_set1_pd(5.0 / 16.0), _mm512_set1_pd(3.0 / 8.0)), e, _mm512_set1_pd(0.5));
    return _mm512_fmadd_pd(_mm512_mul_pd(y, e), series, y);
}

// The cosines and sines of eight lanes of (x, y), by PolarDirectionOfAtan's steps with AtanLanes
// for the library's atan; the lanes the library must answer (PolarNeedsLibrary's, and those whose
// angle, cosine or sine lies too near a float boundary) are set in the answer, and may hold
// anything.
__attribute__((target("avx512f"), always_inline)) inline uint32_t DirectionOctLanes(__m256 x, __m256 y, __m256& cosA,
                                                                                   __m256& sinA)
{
    constexpr double kPiError = -1.2246467991473532e-16;  // kPiD - pi
    constexpr double kTwoPiError = double(kTwoPi) - 2.0 * kPiD - 2.4492935982947064e-16;  // kTwoPi - 2 pi
    // The library's angle lies within |angle| (2^-47 - 2^-52) of this one (the interval's ends
    // are products rounded once): AtanLanes lies within 4e-16 of the exact arc tangent (2 ulp of it below pi/12, and
    // the angle is at least pi/12 above), the library's within 1 ulp, and the half or full turn
    // added rounds each sum by half an ulp of an angle of at least pi/2.
    constexpr double kAngleMargin = 0x1p-47;
    // cosD and sinD lie within 8.5e-14 + 6.2e-16 + 4e-16 of the cosine and sine of the float
    // angle (see below), the library's within 1.1e-16. The wider slack sends some 4e-5 of the
    // lanes to the library, where the terms it spares would cost every lane more.
    constexpr double kSlack = 1.0e-13;
    const __m512d zero = _mm512_setzero_pd();
    const __m256 q = _mm256_div_ps(y, x);
    // As PolarNeedsLibrary: on the vertical the ratio is infinite or no number.
    const __m256 magnitude = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), q);
    const __mmask8 redo = CompareFloatOct<_CMP_NLT_UQ>(magnitude, _mm256_set1_ps(1.0e30f));
    const __m512d qd = WidenOct(q);
    TDoubleOct atanQ;
    AtanLanes<TDoubleOct, TLongOct, TOctOps>(TDoubleOct(qd), atanQ);
    // The direction of atanQ's exact angle, (1, q) / sqrt(1 + q^2) (a half turn round to the
    // left): cosT within 2.6 2^-53 of it relatively (2.1 the root, 0.5 the rounding of 1 + q^2),
    // sinT within 3.6 2^-53.
    const __m512d root = InverseSqrtOct(_mm512_fmadd_pd(qd, qd, _mm512_set1_pd(1.0)));
    const __mmask8 left = CompareFloatOct<_CMP_LT_OQ>(x, _mm256_setzero_ps());
    const __mmask8 below = __mmask8(CompareFloatOct<_CMP_LT_OQ>(y, _mm256_setzero_ps()) & ~left);
    const __m512d cosT = _mm512_mask_sub_pd(root, left, zero, root);
    const __m512d sinT = _mm512_mul_pd(cosT, qd);
    const __m512d turn =
        _mm512_mask_mov_pd(_mm512_maskz_mov_pd(below, _mm512_set1_pd(double(kTwoPi))), left, _mm512_set1_pd(kPiD));
    const __m512d turnError =
        _mm512_mask_mov_pd(_mm512_maskz_mov_pd(below, _mm512_set1_pd(kTwoPiError)), left, _mm512_set1_pd(kPiError));
    const __m512d t = _mm512_add_pd(__m512d(atanQ), turn);
    // Rounding to float never reverses an order, so the ends of an interval round alike exactly
    // when every point of it rounds to the same float, and then either end gives that float.
    const __m256 angle = NarrowOct(_mm512_mul_pd(t, _mm512_set1_pd(1.0 - kAngleMargin)));
    __mmask8 unsure =
        CompareFloatOct<_CMP_NEQ_UQ>(angle, NarrowOct(_mm512_mul_pd(t, _mm512_set1_pd(1.0 + kAngleMargin))));
    // angle - exact angle = (float rounding) + (rounding of the sum; exact by Sterbenz) + turn error,
    // within 4e-16 (AtanLanes' error) + 1e-22 (the roundings of sums below 2^-21).
    const __m512d delta = _mm512_add_pd(
        _mm512_sub_pd(WidenOct(angle), t),
        _mm512_add_pd(_mm512_sub_pd(_mm512_sub_pd(t, turn), __m512d(atanQ)), turnError));
    // The direction turned by delta: |delta| <= 2^-22 (the float rounding) + 1.75e-7 (the full
    // turn's error) + 4e-16, so cos delta = 1 and sin delta = delta to 8.5e-14. Each of cosD and
    // sinD rounds once (by at most 2^-53, the values lying below 2) and carries the direction's
    // error (at most 3.6 2^-53) and delta's (times the other of cosT and sinT): within 8.5e-14 +
    // 6.2e-16 + 4e-16.
    const __m512d cosD = _mm512_fnmadd_pd(sinT, delta, cosT);
    const __m512d sinD = _mm512_fmadd_pd(cosT, delta, sinT);
    const __m512d slack = _mm512_set1_pd(kSlack);
    const __m256 cosF = NarrowOct(_mm512_sub_pd(cosD, slack));
    const __m256 sinF = NarrowOct(_mm512_sub_pd(sinD, slack));
    unsure |= CompareFloatOct<_CMP_NEQ_UQ>(cosF, NarrowOct(_mm512_add_pd(cosD, slack)));
    unsure |= CompareFloatOct<_CMP_NEQ_UQ>(sinF, NarrowOct(_mm512_add_pd(sinD, slack)));
    cosA = cosF;
    sinA = sinF;
    return uint32_t(redo | unsure);
}

// Eight lanes from dx, dy into cosA, sinA; the lanes the library must answer are set in the answer.
__attribute__((target("avx512f"), always_inline)) inline uint32_t DirectionOct(const float* dx, const float* dy,
                                                                              float* cosA, float* sinA)
{
    // Callers fill the arrays four lanes at a time: a load of each four takes them straight from
    // those stores, where one load of eight would wait for them to reach the cache.
    __m256 c, s;
    const uint32_t redo =
        DirectionOctLanes(_mm256_loadu2_m128(dx + 4, dx), _mm256_loadu2_m128(dy + 4, dy), c, s);
    _mm256_storeu_ps(cosA, c);
    _mm256_storeu_ps(sinA, s);
    return redo;
}

// Four lanes by the eight-lane form, each twice; the lanes the library must answer are set in the
// answer. With the divider left the ratio alone, the eight lanes cost less than a four-lane
// form's four.
__attribute__((target("avx512f"))) uint32_t DirectionFourTwiceOct(const float* dx, const float* dy, float* cosA,
                                                                 float* sinA)
{
    __m256 c, s;
    const uint32_t redo = DirectionOctLanes(_mm256_loadu2_m128(dx, dx), _mm256_loadu2_m128(dy, dy), c, s);
    _mm_storeu_ps(cosA, _mm256_castps256_ps128(c));
    _mm_storeu_ps(sinA, _mm256_castps256_ps128(s));
    return redo & 0xfu;
}

// Four arc tangents by the eight-lane form (its upper half repeats them).
__attribute__((target("avx512f"))) void AtanOct(const double* x, double* out)
{
    double lanes[8];
    for (int k = 0; k < 8; ++k)
        lanes[k] = x[k % 4];
    TDoubleOct a;
    AtanLanes<TDoubleOct, TLongOct, TOctOps>(TDoubleOct(_mm512_loadu_pd(lanes)), a);
    for (int k = 0; k < 4; ++k)
        out[k] = a[k];
}

}  // namespace

bool PolarEightChosen() { return HWY_DYNAMIC_DISPATCH(OnAvx512)(); }

__attribute__((target("avx512f"))) uint32_t PolarDirectionEight(const float* dx, const float* dy, float* cosA,
                                                                  float* sinA)
{
    return DirectionOct(dx, dy, cosA, sinA);
}

uint32_t PolarDirectionFourTwice(const float* dx, const float* dy, float* cosA, float* sinA)
{
    return DirectionFourTwiceOct(dx, dy, cosA, sinA);
}

void PolarAtanFour(const double* x, double* out) { AtanOct(x, out); }

#else
bool PolarEightChosen() { return false; }
uint32_t PolarDirectionEight(const float*, const float*, float*, float*) { return 0xffu; }
uint32_t PolarDirectionFourTwice(const float*, const float*, float*, float*) { return 0xfu; }
void PolarAtanFour(const double*, double*) {}
#endif

}  // namespace platform::lanes
#endif  // HWY_ONCE
