#include "kernels/polar_lanes.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernels/radial_maps.h"
#include "platform/math_consts.h"

namespace polar_lanes {

namespace {

using dib_sampler::TFloat4;
using dib_sampler::TInt4;
using fast_trig::TManyPath;

constexpr int64_t kSign = INT64_MIN;
constexpr double kSqrt3 = 1.7320508075688772935;
constexpr double kTanPiOver12 = 0.26794919243112270647;      // 2 - sqrt(3)
constexpr double kTanFivePiOver12 = 3.7320508075688772935;  // 2 + sqrt(3)

// atan u = u + u z P(z), z = u^2, for |u| <= tan(pi/12): P is the polynomial of degree 7 nearest
// to (atan u - u) / (u z) in the relative error of atan u (found by exchanging extrema in 50-digit
// arithmetic, then checked with the coefficients as rounded here on 40000 points of the band):
// within 2.4e-17 of atan u relative to it and within 6.3e-18 absolutely. The Taylor series needs
// thirteen terms for as much.
constexpr double kAtanPoly[8] = {-0x1.5555555555555p-2, 0x1.9999999977fd4p-3, -0x1.24924904807afp-3,
                                 0x1.c71c5a740de9dp-4,  -0x1.7458c5b55c833p-4, 0x1.3aa0acf8ab0bdp-4,
                                 -0x1.0a36ca4fd638fp-4, 0x1.7016517328d95p-5};

// The arc tangent of the lanes of x. |x| is reduced to |u| <= tan(pi/12) by one division,
// atan |x| = k pi/6 + atan u, with u = |x|, (sqrt3 |x| - 1) / (|x| + sqrt3), (|x| - sqrt3) /
// (1 + sqrt3 |x|) or -1 / |x| for k = 0..3 (the turns by pi/6 and the reciprocal folded into one
// quotient). The roundings of the reduction (and sqrt3's) move u by at most 1.1e-16 together,
// the polynomial adds 6.3e-18 and its roundings 3.1e-17 (its own terms stay below 0.025 u), the
// constants k pi/6 lie within 1.2e-16 of theirs and the sum rounds once more, by at most 1.1e-16:
// the result lies within 4e-16 of the exact value (and within 2 ulp of it where k = 0, where
// u = |x| and every error is relative). Fused or not, the roundings stay within these.
// How the lane code compares and picks doubles: with the vector operators (SSE2 pairs, AVX2
// quads), or, for eight doubles, through AVX-512's mask registers, which the operators would
// take apart lane by lane.
// (Answers go through references, as vectors returned by value from functions of other targets
// would change the calling convention.)
template <class TLong>
struct TVectorOps {
    using TMask = TLong;
    template <class TDouble>
    __attribute__((always_inline)) static void Greater(const TDouble& a, const TDouble& b, TMask& out)
    {
        out = a > b;
    }
    __attribute__((always_inline)) static void AndNot(const TMask& a, const TMask& b, TMask& out) { out = b & ~a; }
    template <class TDouble>
    __attribute__((always_inline)) static void Select(const TMask& m, const TDouble& a, const TDouble& b, TDouble& out)
    {
        out = m ? a : b;
    }
    // a b + c, rounded twice (the baseline has no fused form).
    template <class TDouble>
    __attribute__((always_inline)) static void MulAdd(const TDouble& a, const TDouble& b, const TDouble& c,
                                                      TDouble& out)
    {
        out = a * b + c;
    }
};

template <class TDouble, class TLong, class TOps = TVectorOps<TLong>>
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

// PolarDirectionOfAtan's steps in lanes with AtanLanes for the library's atan. TFloat holds the
// lanes as floats, TDouble as doubles; the lanes that the library must answer (the angle or the
// cosine or sine too near a float boundary) are set in `unsure`.
template <class TFloat, class TDouble, class TLong, class TMask, class TSqrt, class TOps = TVectorOps<TLong>>
__attribute__((always_inline)) inline void DirectionLanes(const TFloat& dx, const TFloat& dy, const TFloat& q,
                                                          TFloat& cosF, TFloat& sinF, TMask& unsure, TSqrt sqrt)
{
    constexpr double kPiError = -1.2246467991473532e-16;  // kPiD - pi
    constexpr double kTwoPiError = double(kTwoPi) - 2.0 * kPiD - 2.4492935982947064e-16;  // kTwoPi - 2 pi
    constexpr double kSlack = 4.0e-15;  // as in PolarDirectionOfAtan
    // The angle within |angle| 2^-47 of AtanLanes' rounds to the float the library's does.
    constexpr double kAngleMargin = 0x1p-47;
    const TDouble zero = {};
    const TDouble qd = __builtin_convertvector(q, TDouble);
    TDouble atanQ;
    AtanLanes<TDouble, TLong, TOps>(qd, atanQ);
    TDouble root;
    sqrt(1.0 + qd * qd, root);
    const TDouble c = 1.0 / root;
    typename TOps::TMask left, negative, below;
    TOps::Greater(zero, __builtin_convertvector(dx, TDouble), left);
    TOps::Greater(zero, __builtin_convertvector(dy, TDouble), negative);
    TOps::AndNot(left, negative, below);
    TDouble turn, turnError, cosT, sinT;
    TOps::Select(below, zero + double(kTwoPi), zero, turn);
    TOps::Select(left, zero + kPiD, turn, turn);
    TOps::Select(below, zero + kTwoPiError, zero, turnError);
    TOps::Select(left, zero + kPiError, turnError, turnError);
    // Negation flips the sign bit alone.
    TOps::Select(left, -c, c, cosT);
    TOps::Select(left, -(qd * c), qd * c, sinT);
    const TDouble t = atanQ + turn;
    const TDouble margin = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, t) & ~kSign) * kAngleMargin;
    const TFloat tF = __builtin_convertvector(t, TFloat);
    // Rounding to float never reverses an order, so the ends of an interval round alike exactly
    // when every point of it rounds to the same float.
    unsure = __builtin_convertvector(t - margin, TFloat) != __builtin_convertvector(t + margin, TFloat);
    const TDouble tRounded = __builtin_convertvector(tF, TDouble);
    const TDouble delta = (tRounded - t) + ((t - turn) - atanQ) + turnError;
    const TDouble half = 0.5 * delta * delta;
    const TDouble cosD = cosT * (1.0 - half) - sinT * delta;
    const TDouble sinD = sinT * (1.0 - half) + cosT * delta;
    cosF = __builtin_convertvector(cosD, TFloat);
    sinF = __builtin_convertvector(sinD, TFloat);
    unsure |= (__builtin_convertvector(cosD - kSlack, TFloat) != __builtin_convertvector(cosD + kSlack, TFloat)) |
              (__builtin_convertvector(sinD - kSlack, TFloat) != __builtin_convertvector(sinD + kSlack, TFloat));
}

// The ratio q of each lane (0 on the vertical) and DirectionLanes; the lanes to redo by the
// library (as PolarNeedsLibrary names, or unsure) are set in the answer.
template <class TFloat, class TInt, class TDouble, class TLong, class TSqrt, class TOps = TVectorOps<TLong>>
__attribute__((always_inline)) inline void RatioAndDirectionLanes(const TFloat& dx, const TFloat& dy, TFloat& cosF,
                                                                  TFloat& sinF, TInt& redo, TSqrt sqrt)
{
    TFloat q = dy / dx;
    q = dx == 0.0f ? TFloat{} : q;
    const TFloat magnitude = __builtin_bit_cast(TFloat, __builtin_bit_cast(TInt, q) & 0x7fffffff);
    redo = (dx == 0.0f) | ~(magnitude < 1.0e30f);
    TInt unsure;
    DirectionLanes<TFloat, TDouble, TLong, TInt, TSqrt, TOps>(dx, dy, q, cosF, sinF, unsure, sqrt);
    redo |= unsure;
}

// The library's cosine and sine (as PolarDirection answers there) for the lanes set in `redo`.
void RedoByLibrary(const float* dx, const float* dy, uint32_t redo, float* cosA, float* sinA)
{
    for (int k = 0; redo != 0; ++k, redo >>= 1)
        if ((redo & 1) != 0)
            PolarDirectionByLibrary(dx[k], dy[k], cosA[k], sinA[k]);
}

#if defined(__SSE2__)
using TFloat2 = float __attribute__((vector_size(8)));
using TInt2 = int32_t __attribute__((vector_size(8)));
using TDoublePair = double __attribute__((vector_size(16)));
using TLongPair = int64_t __attribute__((vector_size(16)));

struct TSqrtPair {
    void operator()(const TDoublePair& v, TDoublePair& out) const { out = TDoublePair(_mm_sqrt_pd(__m128d(v))); }
};

void AtanPairs(const double* x, double* out)
{
    for (int h = 0; h < 4; h += 2) {
        const TDoublePair v = {x[h], x[h + 1]};
        TDoublePair a;
        AtanLanes<TDoublePair, TLongPair>(v, a);
        out[h] = a[0];
        out[h + 1] = a[1];
    }
}

int32_t DirectionManyPairs(const float* dx, const float* dy, float* cosA, float* sinA, int32_t i, int32_t n)
{
    for (; i + 2 <= n; i += 2) {
        const TFloat2 x = {dx[i], dx[i + 1]}, y = {dy[i], dy[i + 1]};
        TFloat2 c, s;
        TInt2 redo;
        RatioAndDirectionLanes<TFloat2, TInt2, TDoublePair, TLongPair>(x, y, c, s, redo, TSqrtPair{});
        for (int k = 0; k < 2; ++k) {
            cosA[i + k] = c[k];
            sinA[i + k] = s[k];
        }
        if ((redo[0] | redo[1]) != 0)
            RedoByLibrary(dx + i, dy + i, uint32_t(redo[0] & 1) | uint32_t(redo[1] & 2), cosA + i, sinA + i);
    }
    return i;
}

TInt4 DirectionPairs(TFloat4 dx, TFloat4 dy, TFloat4 q, TFloat4& cosA, TFloat4& sinA)
{
    TInt4 unsure;
    for (int h = 0; h < 4; h += 2) {
        const TFloat2 x = {dx[h], dx[h + 1]}, y = {dy[h], dy[h + 1]}, r = {q[h], q[h + 1]};
        TFloat2 c, s;
        TInt2 u;
        DirectionLanes<TFloat2, TDoublePair, TLongPair>(x, y, r, c, s, u, TSqrtPair{});
        for (int k = 0; k < 2; ++k) {
            cosA[h + k] = c[k];
            sinA[h + k] = s[k];
            unsure[h + k] = u[k];
        }
    }
    return unsure;
}
#endif

#if defined(QUORIL_FAST_TRIG_AVX2)
using TDoubleQuad = double __attribute__((vector_size(32)));
using TLongQuad = int64_t __attribute__((vector_size(32)));

struct TSqrtQuad {
    __attribute__((target("avx2"))) void operator()(const TDoubleQuad& v, TDoubleQuad& out) const
    {
        out = TDoubleQuad(_mm256_sqrt_pd(__m256d(v)));
    }
};

__attribute__((target("avx2"))) void AtanQuad(const double* x, double* out)
{
    TDoubleQuad a;
    AtanLanes<TDoubleQuad, TLongQuad>(TDoubleQuad(_mm256_loadu_pd(x)), a);
    _mm256_storeu_pd(out, __m256d(a));
}

__attribute__((target("avx2"))) int32_t DirectionManyQuads(const float* dx, const float* dy, float* cosA, float* sinA,
                                                           int32_t i, int32_t n)
{
    for (; i + 4 <= n; i += 4) {
        const TFloat4 x = TFloat4(_mm_loadu_ps(dx + i)), y = TFloat4(_mm_loadu_ps(dy + i));
        TFloat4 c, s;
        TInt4 redo;
        RatioAndDirectionLanes<TFloat4, TInt4, TDoubleQuad, TLongQuad>(x, y, c, s, redo, TSqrtQuad{});
        _mm_storeu_ps(cosA + i, __m128(c));
        _mm_storeu_ps(sinA + i, __m128(s));
        const int bits = _mm_movemask_ps(__m128(redo));
        if (bits != 0)
            RedoByLibrary(dx + i, dy + i, uint32_t(bits), cosA + i, sinA + i);
    }
    return i;
}

__attribute__((target("avx2"))) TInt4 DirectionQuad(TFloat4 dx, TFloat4 dy, TFloat4 q, TFloat4& cosA, TFloat4& sinA)
{
    TInt4 unsure;
    DirectionLanes<TFloat4, TDoubleQuad, TLongQuad>(dx, dy, q, cosA, sinA, unsure, TSqrtQuad{});
    return unsure;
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
// answer. With the divider left the ratio alone, the eight lanes cost less than the four-lane
// form's four.
__attribute__((target("avx512f"))) uint32_t DirectionFourByOct(TFloat4 dx, TFloat4 dy, TFloat4& cosA, TFloat4& sinA)
{
    __m256 c, s;
    const uint32_t redo = DirectionOctLanes(_mm256_set_m128(__m128(dx), __m128(dx)),
                                            _mm256_set_m128(__m128(dy), __m128(dy)), c, s);
    cosA = TFloat4(_mm256_castps256_ps128(c));
    sinA = TFloat4(_mm256_castps256_ps128(s));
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

// Every lane from i on, eight at a time; a last four go in twice, a last group of other size
// repeats its first lane to eight.
__attribute__((target("avx512f"))) int32_t DirectionManyOcts(const float* dx, const float* dy, float* cosA, float* sinA,
                                                             int32_t i, int32_t n)
{
    for (; i + 8 <= n; i += 8) {
        const uint32_t redo = DirectionOct(dx + i, dy + i, cosA + i, sinA + i);
        if (redo != 0)
            RedoByLibrary(dx + i, dy + i, redo, cosA + i, sinA + i);
    }
    if (i + 4 == n) {
        // Four left (a batch of twenty): each twice, with no lanes to gather one by one.
        TFloat4 c, s;
        const uint32_t redo = DirectionFourByOct(TFloat4(_mm_loadu_ps(dx + i)), TFloat4(_mm_loadu_ps(dy + i)), c, s);
        _mm_storeu_ps(cosA + i, __m128(c));
        _mm_storeu_ps(sinA + i, __m128(s));
        if (redo != 0)
            RedoByLibrary(dx + i, dy + i, redo, cosA + i, sinA + i);
        return n;
    }
    if (i < n) {
        const int32_t rest = n - i;
        float x[8], y[8], c[8], s[8];
        for (int k = 0; k < 8; ++k) {
            x[k] = dx[i + (k < rest ? k : 0)];
            y[k] = dy[i + (k < rest ? k : 0)];
        }
        const uint32_t redo = DirectionOct(x, y, c, s) & ((1u << rest) - 1u);
        std::memcpy(cosA + i, c, size_t(rest) * sizeof(float));
        std::memcpy(sinA + i, s, size_t(rest) * sizeof(float));
        if (redo != 0)
            RedoByLibrary(dx + i, dy + i, redo, cosA + i, sinA + i);
        i = n;
    }
    return i;
}
#endif

#if defined(__SSE2__)
// DirectionFourOn's lanes along a lane path; the lanes the library must answer are set in the
// answer (lane k in bit k) and left to the caller.
uint32_t DirectionFourByLanes(TManyPath path, TFloat4 dx, TFloat4 dy, TFloat4& cosA, TFloat4& sinA)
{
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path >= TManyPath::kAvx512)
        return DirectionFourByOct(dx, dy, cosA, sinA);
#endif
    TFloat4 q = dy / dx;
    q = dx == 0.0f ? TFloat4{} : q;
    const TFloat4 magnitude = TFloat4(TInt4(q) & 0x7fffffff);
    // As PolarNeedsLibrary: on the vertical, and for huge or no ratios.
    TInt4 redo = (dx == 0.0f) | ~(magnitude < 1.0e30f);
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path >= TManyPath::kAvx2)
        redo |= DirectionQuad(dx, dy, q, cosA, sinA);
    else
#endif
        redo |= DirectionPairs(dx, dy, q, cosA, sinA);
    return uint32_t(_mm_movemask_ps(__m128(redo)));
}
#endif

}  // namespace

void AtanFourOn(TManyPath path, const double* x, double* out)
{
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path >= TManyPath::kAvx512)
        return AtanOct(x, out);
    if (path >= TManyPath::kAvx2)
        return AtanQuad(x, out);
#endif
#if defined(__SSE2__)
    if (path != TManyPath::kSingle)
        return AtanPairs(x, out);
#endif
    for (int k = 0; k < 4; ++k)
        out[k] = std::atan(x[k]);
}

void DirectionManyOn(TManyPath path, const float* dx, const float* dy, float* cosA, float* sinA, int32_t n)
{
    int32_t i = 0;
#if defined(QUORIL_FAST_TRIG_AVX2)
    if (path >= TManyPath::kAvx512)
        i = DirectionManyOcts(dx, dy, cosA, sinA, i, n);
    if (path >= TManyPath::kAvx2)
        i = DirectionManyQuads(dx, dy, cosA, sinA, i, n);
#endif
#if defined(__SSE2__)
    if (path != TManyPath::kSingle)
        i = DirectionManyPairs(dx, dy, cosA, sinA, i, n);
#endif
    for (; i < n; ++i)
        PolarDirection(dx[i], dy[i], cosA[i], sinA[i]);
}

void DirectionFourOn(TManyPath path, TFloat4 dx, TFloat4 dy, TFloat4& cosA, TFloat4& sinA)
{
#if defined(__SSE2__)
    if (path != TManyPath::kSingle) {
        const uint32_t redo = DirectionFourByLanes(path, dx, dy, cosA, sinA);
        if (redo != 0) {
            float x[4], y[4], c[4], s[4];
            std::memcpy(x, &dx, sizeof x);
            std::memcpy(y, &dy, sizeof y);
            std::memcpy(c, &cosA, sizeof c);
            std::memcpy(s, &sinA, sizeof s);
            RedoByLibrary(x, y, redo, c, s);
            std::memcpy(&cosA, c, sizeof c);
            std::memcpy(&sinA, s, sizeof s);
        }
        return;
    }
#endif
    for (int k = 0; k < 4; ++k) {
        float c, s;
        PolarDirection(dx[k], dy[k], c, s);
        cosA[k] = c;
        sinA[k] = s;
    }
}

uint32_t LibraryLanesOfFourOn(TManyPath path, TFloat4 dx, TFloat4 dy)
{
#if defined(__SSE2__)
    if (path != TManyPath::kSingle) {
        TFloat4 c, s;
        return DirectionFourByLanes(path, dx, dy, c, s);
    }
#endif
    return 0xfu;
}

}  // namespace polar_lanes
