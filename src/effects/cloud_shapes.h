// Pieces shared by the patch effects Cloud and Blaze: the packed colours of their events and the
// fades of their patches' edges.
#pragma once

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "effects/eff_noise.h"
#include "engine/noise.h"
#include "platform/math_consts.h"

namespace cloud_shapes {

// A colour packed as COLORREF: red in the low byte, then green, then blue.
inline uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16;
}

// sin(q d) squared: the fade at distance d from an edge.
inline float Taper(float q, float d)
{
    const float s = std::sin(q * d);
    return s * s;
}

// sin(i pi / n), faded over the first and last t steps (the last rule winning).
inline float EdgeWeight(int32_t i, int32_t n, int32_t t, float q)
{
    float r = std::sin(float(i) * kPi / float(n));
    if (i > n - t - 1)
        r *= Taper(q, float(n - 1 - i));
    else if (i < t)
        r *= Taper(q, float(i));
    return r;
}

// The noise of `field` (derivatives on) at (x[i], y[i]) for i < n, inputs read as the effects read
// them (beyond eff_noise::kReach as 0): the values and derivatives TSimplexField::Eval gives.
// Where SSE2 is there, four points at a time, every lane doing Eval's float operations in Eval's
// order; a corner that Eval skips adds +0 instead, which leaves its sums as they are (none of
// them is ever -0).
inline void NoiseRow(const TSimplexField& field, const float* x, const float* y, int32_t n, float* value, float* dx,
                     float* dy)
{
    int32_t i = 0;
#if defined(__SSE2__)
    using namespace noise_detail;
    const uint8_t* P = kDoubledPerm.values;
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 reach = _mm_set1_ps(eff_noise::kReach);
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    for (; field.Derivatives() && i + 4 <= n; i += 4) {
        __m128 px = _mm_and_ps(_mm_loadu_ps(x + i), magnitude);
        __m128 py = _mm_and_ps(_mm_loadu_ps(y + i), magnitude);
        px = _mm_and_ps(px, _mm_cmplt_ps(px, reach));
        py = _mm_and_ps(py, _mm_cmplt_ps(py, reach));
        const __m128 skew = _mm_mul_ps(_mm_add_ps(px, py), _mm_set1_ps(kSkew));
        const __m128i ci = _mm_cvttps_epi32(_mm_add_ps(px, skew));
        const __m128i cj = _mm_cvttps_epi32(_mm_add_ps(py, skew));
        const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(ci, cj)), _mm_set1_ps(kUnskew));
        const __m128 x0 = _mm_add_ps(_mm_sub_ps(px, _mm_cvtepi32_ps(ci)), t);
        const __m128 y0 = _mm_add_ps(_mm_sub_ps(py, _mm_cvtepi32_ps(cj)), t);
        const __m128 upper = _mm_cmpgt_ps(x0, y0);
        const __m128 i1 = _mm_and_ps(upper, one);
        const __m128 j1 = _mm_andnot_ps(upper, one);
        const __m128 xs[3] = {x0, _mm_add_ps(_mm_sub_ps(x0, i1), _mm_set1_ps(kUnskew)),
                              _mm_add_ps(_mm_sub_ps(x0, one), _mm_set1_ps(kUnskew2))};
        const __m128 ys[3] = {y0, _mm_add_ps(_mm_sub_ps(y0, j1), _mm_set1_ps(kUnskew)),
                              _mm_add_ps(_mm_sub_ps(y0, one), _mm_set1_ps(kUnskew2))};
        alignas(16) int32_t li[4], lj[4], lu[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(li), ci);
        _mm_store_si128(reinterpret_cast<__m128i*>(lj), cj);
        _mm_store_si128(reinterpret_cast<__m128i*>(lu), _mm_castps_si128(upper));
        alignas(16) float gx[3][4], gy[3][4];
        for (int lane = 0; lane < 4; ++lane) {
            const int ii = (li[lane] + field.PermX()) & 255;
            const int jj = (lj[lane] + field.PermY()) & 255;
            const int a1 = lu[lane] ? 1 : 0;
            const int k[3] = {P[ii + P[jj]] & 7, P[ii + a1 + P[jj + 1 - a1]] & 7, P[ii + 1 + P[jj + 1]] & 7};
            for (int c = 0; c < 3; ++c) {
                gx[c][lane] = field.GradX(k[c]);
                gy[c][lane] = field.GradY(k[c]);
            }
        }
        __m128 sum = zero, bendX = zero, bendY = zero, slopeX = zero, slopeY = zero;
        for (int c = 0; c < 3; ++c) {
            const __m128 tn = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(xs[c], xs[c])), _mm_mul_ps(ys[c], ys[c]));
            const __m128 on = _mm_cmpnlt_ps(tn, zero);
            const __m128 g0 = _mm_load_ps(gx[c]);
            const __m128 g1 = _mm_load_ps(gy[c]);
            const __m128 dn = _mm_add_ps(_mm_mul_ps(g0, xs[c]), _mm_mul_ps(g1, ys[c]));
            const __m128 t2 = _mm_mul_ps(tn, tn);
            const __m128 t3 = _mm_mul_ps(t2, tn);
            const __m128 t4 = _mm_mul_ps(t2, t2);
            const __m128 t3dn = _mm_mul_ps(t3, dn);
            sum = _mm_add_ps(sum, _mm_and_ps(on, _mm_mul_ps(t4, dn)));
            bendX = _mm_add_ps(bendX, _mm_and_ps(on, _mm_mul_ps(t3dn, xs[c])));
            bendY = _mm_add_ps(bendY, _mm_and_ps(on, _mm_mul_ps(t3dn, ys[c])));
            slopeX = _mm_add_ps(slopeX, _mm_and_ps(on, _mm_mul_ps(t4, g0)));
            slopeY = _mm_add_ps(slopeY, _mm_and_ps(on, _mm_mul_ps(t4, g1)));
        }
        const __m128 scale = _mm_set1_ps(kValueScale2D);
        const __m128 bend = _mm_set1_ps(-8.0f);
        _mm_storeu_ps(value + i, _mm_mul_ps(scale, sum));
        _mm_storeu_ps(dx + i, _mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(bend, bendX), slopeX)));
        _mm_storeu_ps(dy + i, _mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(bend, bendY), slopeY)));
    }
#endif
    for (; i < n; ++i)
        field.Eval(eff_noise::Input(x[i]), eff_noise::Input(y[i]), value[i], dx[i], dy[i]);
}

}  // namespace cloud_shapes
