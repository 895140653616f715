#include "kernels/polar_lanes.h"

#include <cmath>
#include <cstdint>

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
template <class TDouble, class TLong>
__attribute__((always_inline)) inline void AtanLanes(const TDouble& x, TDouble& out)
{
    const TDouble zero = {};
    const TLong bits = __builtin_bit_cast(TLong, x);
    const TLong sign = bits & kSign;
    const TDouble ax = __builtin_bit_cast(TDouble, bits & ~kSign);
    const TLong past15 = ax > kTanPiOver12, past45 = ax > 1.0, past75 = ax > kTanFivePiOver12;
    TDouble num = ax, den = zero + 1.0, offset = zero;
    num = past15 ? ax * kSqrt3 - 1.0 : num;
    den = past15 ? ax + kSqrt3 : den;
    offset = past15 ? zero + kPiD / 6.0 : offset;
    num = past45 ? ax - kSqrt3 : num;
    den = past45 ? 1.0 + ax * kSqrt3 : den;
    offset = past45 ? zero + kPiD / 3.0 : offset;
    num = past75 ? zero - 1.0 : num;
    den = past75 ? ax : den;
    offset = past75 ? zero + kHalfPiD : offset;
    const TDouble u = num / den;
    const TDouble z = u * u;
    const TDouble z2 = z * z;
    // The even and odd terms as two chains of half the length.
    const TDouble even =
        Term(1) + z2 * (Term(3) + z2 * (Term(5) + z2 * (Term(7) + z2 * (Term(9) + z2 * (Term(11) + z2 * Term(13))))));
    const TDouble odd = Term(2) + z2 * (Term(4) + z2 * (Term(6) + z2 * (Term(8) + z2 * (Term(10) + z2 * Term(12)))));
    const TDouble series = even + z * odd;
    const TDouble absolute = offset + (u + (u * z) * series);
    out = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, absolute) ^ sign);
}

// PolarDirectionOfAtan's steps in lanes with AtanLanes for the library's atan. TFloat holds the
// lanes as floats, TDouble as doubles; the lanes that the library must answer (the angle or the
// cosine or sine too near a float boundary) are set in `unsure`.
template <class TFloat, class TDouble, class TLong, class TMask, class TSqrt>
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
    AtanLanes<TDouble, TLong>(qd, atanQ);
    TDouble root;
    sqrt(1.0 + qd * qd, root);
    const TDouble c = 1.0 / root;
    const TLong left = __builtin_convertvector(dx, TDouble) < 0.0;
    const TLong below = (__builtin_convertvector(dy, TDouble) < 0.0) & ~left;
    const TDouble turn = left ? zero + kPiD : below ? zero + double(kTwoPi) : zero;
    const TDouble turnError = left ? zero + kPiError : below ? zero + kTwoPiError : zero;
    const TLong flip = left & kSign;
    const TDouble cosT = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, c) ^ flip);
    const TDouble sinT = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, qd * c) ^ flip);
    const TDouble t = atanQ + turn;
    const TDouble margin = __builtin_bit_cast(TDouble, __builtin_bit_cast(TLong, t) & ~kSign) * kAngleMargin;
    const TFloat tF = __builtin_convertvector(t, TFloat);
    unsure = (__builtin_convertvector(t - margin, TFloat) != tF) | (__builtin_convertvector(t + margin, TFloat) != tF);
    const TDouble tRounded = __builtin_convertvector(tF, TDouble);
    const TDouble delta = (tRounded - t) + ((t - turn) - atanQ) + turnError;
    const TDouble half = 0.5 * delta * delta;
    const TDouble cosD = cosT * (1.0 - half) - sinT * delta;
    const TDouble sinD = sinT * (1.0 - half) + cosT * delta;
    cosF = __builtin_convertvector(cosD, TFloat);
    sinF = __builtin_convertvector(sinD, TFloat);
    unsure |= (__builtin_convertvector(cosD - kSlack, TFloat) != cosF) |
              (__builtin_convertvector(cosD + kSlack, TFloat) != cosF) |
              (__builtin_convertvector(sinD - kSlack, TFloat) != sinF) |
              (__builtin_convertvector(sinD + kSlack, TFloat) != sinF);
}

// The ratio q of each lane (0 on the vertical) and DirectionLanes; the lanes to redo by the
// library (as PolarNeedsLibrary names, or unsure) are set in the answer.
template <class TFloat, class TInt, class TDouble, class TLong, class TSqrt>
__attribute__((always_inline)) inline void RatioAndDirectionLanes(const TFloat& dx, const TFloat& dy, TFloat& cosF,
                                                                  TFloat& sinF, TInt& redo, TSqrt sqrt)
{
    TFloat q = dy / dx;
    q = dx == 0.0f ? TFloat{} : q;
    const TFloat magnitude = __builtin_bit_cast(TFloat, __builtin_bit_cast(TInt, q) & 0x7fffffff);
    redo = (dx == 0.0f) | ~(magnitude < 1.0e30f);
    TInt unsure;
    DirectionLanes<TFloat, TDouble, TLong>(dx, dy, q, cosF, sinF, unsure, sqrt);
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
