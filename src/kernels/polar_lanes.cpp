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

// atan u = u (1 + c1 u^2 + c2 u^4 + ... + c13 u^26), c_n = (-1)^n / (2n + 1): for |u| <= tan(pi/12)
// the terms left out are below 1e-18 of the value.
constexpr double Term(int n) { return (n % 2 == 0 ? 1.0 : -1.0) / double(2 * n + 1); }

// The arc tangent of the lanes of x. |x| is reduced to |u| <= tan(pi/12) by one division,
// atan |x| = k pi/6 + atan u, with u = |x|, (sqrt3 |x| - 1) / (|x| + sqrt3), (|x| - sqrt3) /
// (1 + sqrt3 |x|) or -1 / |x| for k = 0..3 (the turns by pi/6 and the reciprocal folded into one
// quotient). Each rounding of the reduction moves u by at most about 1e-16, the constants k pi/6
// are within 1.2e-16 of theirs and the sum rounds once more: the result lies within 5e-16 of
// the exact value (and within 3 ulp of it where k = 0).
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
};

template <class TDouble, class TLong, class TOps = TVectorOps<TLong>>
__attribute__((always_inline)) inline void AtanLanes(const TDouble& x, TDouble& out)
{
    const TDouble zero = {};
    const TLong bits = __builtin_bit_cast(TLong, x);
    const TLong sign = bits & kSign;
    const TDouble ax = __builtin_bit_cast(TDouble, bits & ~kSign);
    typename TOps::TMask past15, past45, past75;
    TOps::Greater(ax, zero + kTanPiOver12, past15);
    TOps::Greater(ax, zero + 1.0, past45);
    TOps::Greater(ax, zero + kTanFivePiOver12, past75);
    TDouble num = ax, den = zero + 1.0, offset = zero;
    TOps::Select(past15, ax * kSqrt3 - 1.0, num, num);
    TOps::Select(past15, ax + kSqrt3, den, den);
    TOps::Select(past15, zero + kPiD / 6.0, offset, offset);
    TOps::Select(past45, ax - kSqrt3, num, num);
    TOps::Select(past45, 1.0 + ax * kSqrt3, den, den);
    TOps::Select(past45, zero + kPiD / 3.0, offset, offset);
    TOps::Select(past75, zero - 1.0, num, num);
    TOps::Select(past75, ax, den, den);
    TOps::Select(past75, zero + kHalfPiD, offset, offset);
    const TDouble u = num / den;
    const TDouble z = u * u;
    const TDouble z2 = z * z;
    const TDouble z4 = z2 * z2;
    const TDouble z8 = z4 * z4;
    // The terms in pairs, the pairs in pairs and so on (the longest chain is four steps, where one
    // term after another would be twelve); every term is far below the first, so the order of the
    // sums moves the result by less than 1e-18.
    const TDouble pairs[7] = {Term(1) + z * Term(2), Term(3) + z * Term(4),   Term(5) + z * Term(6),
                              Term(7) + z * Term(8), Term(9) + z * Term(10), Term(11) + z * Term(12),
                              zero + Term(13)};
    const TDouble low = (pairs[0] + z2 * pairs[1]) + z4 * (pairs[2] + z2 * pairs[3]);
    const TDouble high = (pairs[4] + z2 * pairs[5]) + z4 * pairs[6];
    const TDouble series = low + z8 * high;
    const TDouble absolute = offset + (u + (u * z) * series);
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

// Eight lanes: the divider takes eight doubles no faster than two groups of four, but the long
// chains of the series and the checks around it take half the steps.
using TFloat8 = float __attribute__((vector_size(32)));
using TInt8 = int32_t __attribute__((vector_size(32)));
using TDoubleOct = double __attribute__((vector_size(64)));
using TLongOct = int64_t __attribute__((vector_size(64)));

struct TSqrtOct {
    __attribute__((target("avx512f"))) void operator()(const TDoubleOct& v, TDoubleOct& out) const
    {
        // The masked form over every lane: the plain one starts from an undefined register.
        out = TDoubleOct(_mm512_mask_sqrt_pd(__m512d(v), __mmask8(0xff), __m512d(v)));
    }
};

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
};

// Eight lanes from dx, dy into cosA, sinA; the lanes the library must answer are set in the answer.
__attribute__((target("avx512f"), always_inline)) inline uint32_t DirectionOct(const float* dx, const float* dy,
                                                                              float* cosA, float* sinA)
{
    // Callers fill the arrays four lanes at a time: a load of each four takes them straight from
    // those stores, where one load of eight would wait for them to reach the cache.
    const TFloat8 x = TFloat8(_mm256_loadu2_m128(dx + 4, dx)), y = TFloat8(_mm256_loadu2_m128(dy + 4, dy));
    TFloat8 c, s;
    TInt8 redo;
    RatioAndDirectionLanes<TFloat8, TInt8, TDoubleOct, TLongOct, TSqrtOct, TOctOps>(x, y, c, s, redo, TSqrtOct{});
    _mm256_storeu_ps(cosA, __m256(c));
    _mm256_storeu_ps(sinA, __m256(s));
    return uint32_t(_mm256_movemask_ps(__m256(redo)));
}

// Every lane from i on, eight at a time; a last group of fewer repeats its first lane to eight.
__attribute__((target("avx512f"))) int32_t DirectionManyOcts(const float* dx, const float* dy, float* cosA, float* sinA,
                                                             int32_t i, int32_t n)
{
    for (; i + 8 <= n; i += 8) {
        const uint32_t redo = DirectionOct(dx + i, dy + i, cosA + i, sinA + i);
        if (redo != 0)
            RedoByLibrary(dx + i, dy + i, redo, cosA + i, sinA + i);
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

}  // namespace

void AtanFourOn(TManyPath path, const double* x, double* out)
{
#if defined(QUORIL_FAST_TRIG_AVX2)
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
        if ((redo[0] | redo[1] | redo[2] | redo[3]) != 0)
            for (int k = 0; k < 4; ++k)
                if (redo[k] != 0) {
                    float c, s;
                    PolarDirectionByLibrary(dx[k], dy[k], c, s);
                    cosA[k] = c;
                    sinA[k] = s;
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

}  // namespace polar_lanes
