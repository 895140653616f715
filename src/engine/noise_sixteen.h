// Simplex noise of sixteen points in the lanes of a 512-bit register, for the callers that have
// checked at run time that the processor has AVX-512 F and keep their points in registers: the
// same floats as TSimplexField::Eval, bit for bit.
#pragma once

#include "engine/noise.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define QUORIL_NOISE_SIXTEEN 1
#include <immintrin.h>

namespace noise_detail {

// The lanes on the triangle of lane `lane`: its lattice cell (ci, cj) and its middle corner's
// step along x.
__attribute__((target("avx512f"), always_inline)) inline __mmask16 OnTriangleOf(__m512i i16, __m512i j16,
                                                                                 uint32_t xStep, uint32_t lane,
                                                                                 int32_t& ci, int32_t& cj,
                                                                                 uint32_t& step)
{
    const __m512i at = _mm512_set1_epi32(int32_t(lane));
    const __m512i ib = _mm512_permutexvar_epi32(at, i16);
    const __m512i jb = _mm512_permutexvar_epi32(at, j16);
    ci = _mm_cvtsi128_si32(_mm512_castsi512_si128(ib));
    cj = _mm_cvtsi128_si32(_mm512_castsi512_si128(jb));
    step = (xStep >> lane) & 1;
    return __mmask16(_mm512_cmpeq_epi32_mask(i16, ib) & _mm512_cmpeq_epi32_mask(j16, jb) &
                     (step != 0 ? xStep : ~xStep));
}

// Whether the live lanes of a batch lie on at most two triangles, A (lane 0's) and B, and which.
struct TTwoTriangles {
    __mmask16 onB = 0;
    int32_t ciA = 0, cjA = 0, ciB = 0, cjB = 0;
    uint32_t stepA = 0, stepB = 0;

    __attribute__((target("avx512f"), always_inline)) bool Find(__m512i i16, __m512i j16, uint32_t xStep,
                                                                __mmask16 live)
    {
        const __mmask16 onA = OnTriangleOf(i16, j16, xStep, 0, ciA, cjA, stepA);
        const __mmask16 rest = __mmask16(live & ~onA);
        onB = rest != 0 ? OnTriangleOf(i16, j16, xStep, uint32_t(__builtin_ctz(rest)), ciB, cjB, stepB)
                        : __mmask16(0);
        return __mmask16(onA | onB | ~live) == 0xFFFF;
    }
};


// GCC 12's own 512-bit conversions and broadcasts start from an undefined vector, which it then
// takes for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The noise of the sixteen points (x16, y16) with the options (permX, permY, grad) of a field, its
// `live` lanes taken (the others count as sharing lane 0's triangle; their answers mean nothing).
// A lane's selections take masks where the narrower forms take and-not with a compare: the same
// floats, a skipped corner still adds +0.
//
// kValue and kSlopes choose the answers made (the value, the partial derivatives): a caller that
// moves along the slopes never reads the value, and one without derivatives has none to read.
template <bool kValue, bool kSlopes>
__attribute__((target("avx512f"), always_inline)) inline void EvalSixteenLanes(int32_t permX, int32_t permY,
                                                                              const float (*grad)[2], __m512 x16,
                                                                              __m512 y16, __mmask16 live,
                                                                              __m512& value, __m512& dx, __m512& dy)
{
    const __m512 zero = _mm512_setzero_ps();
    const __m512 one = _mm512_set1_ps(1.0f);
    x16 = _mm512_mask_sub_ps(x16, _mm512_cmp_ps_mask(x16, zero, _CMP_LT_OS), zero, x16);
    y16 = _mm512_mask_sub_ps(y16, _mm512_cmp_ps_mask(y16, zero, _CMP_LT_OS), zero, y16);
    const __m512 skew = _mm512_mul_ps(_mm512_add_ps(x16, y16), _mm512_set1_ps(kSkew));
    const __m512i i16 = _mm512_cvttps_epi32(_mm512_add_ps(x16, skew));
    const __m512i j16 = _mm512_cvttps_epi32(_mm512_add_ps(y16, skew));
    const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(i16, j16)), _mm512_set1_ps(kUnskew));
    const __m512 x0 = _mm512_add_ps(_mm512_sub_ps(x16, _mm512_cvtepi32_ps(i16)), t);
    const __m512 y0 = _mm512_add_ps(_mm512_sub_ps(y16, _mm512_cvtepi32_ps(j16)), t);
    const __mmask16 xFirst = _mm512_cmp_ps_mask(x0, y0, _CMP_GT_OS);  // the middle corner steps along x
    const __m512 i1 = _mm512_maskz_mov_ps(xFirst, one);
    const __m512 j1 = _mm512_maskz_mov_ps(__mmask16(~xFirst), one);
    const __m512 xs[3] = {x0, _mm512_add_ps(_mm512_sub_ps(x0, i1), _mm512_set1_ps(kUnskew)),
                          _mm512_add_ps(_mm512_sub_ps(x0, one), _mm512_set1_ps(kUnskew2))};
    const __m512 ys[3] = {y0, _mm512_add_ps(_mm512_sub_ps(y0, j1), _mm512_set1_ps(kUnskew)),
                          _mm512_add_ps(_mm512_sub_ps(y0, one), _mm512_set1_ps(kUnskew2))};

    const uint32_t xStep = xFirst & live;
    __m512 gx[3], gy[3];
    // Lanes past the batch's end count as sharing the triangle; their answers are not stored.
    const __mmask16 same = _mm512_cmpeq_epi32_mask(i16, _mm512_broadcastd_epi32(_mm512_castsi512_si128(i16))) &
                           _mm512_cmpeq_epi32_mask(j16, _mm512_broadcastd_epi32(_mm512_castsi512_si128(j16)));
    if (__mmask16(same | ~live) == 0xFFFF && (xStep == 0 || xStep == live)) {
        int k[3];
        CornerGradients(permX, permY, _mm_cvtsi128_si32(_mm512_castsi512_si128(i16)),
                        _mm_cvtsi128_si32(_mm512_castsi512_si128(j16)), xStep & 1, k);
        for (int c = 0; c < 3; ++c) {
            gx[c] = _mm512_set1_ps(grad[k[c]][0]);
            gy[c] = _mm512_set1_ps(grad[k[c]][1]);
        }
    } else if (TTwoTriangles two; two.Find(i16, j16, xStep, live)) {
        // Two triangles (a row of neighbours crossing an edge of the lattice): each one's
        // corners are looked up once.
        int kA[3], kB[3];
        CornerGradients(permX, permY, two.ciA, two.cjA, two.stepA, kA);
        CornerGradients(permX, permY, two.ciB, two.cjB, two.stepB, kB);
        for (int c = 0; c < 3; ++c) {
            gx[c] = _mm512_mask_blend_ps(two.onB, _mm512_set1_ps(grad[kA[c]][0]), _mm512_set1_ps(grad[kB[c]][0]));
            gy[c] = _mm512_mask_blend_ps(two.onB, _mm512_set1_ps(grad[kA[c]][1]), _mm512_set1_ps(grad[kB[c]][1]));
        }
    } else {
        alignas(64) int32_t is[16], js[16];
        _mm512_store_si512(is, i16);
        _mm512_store_si512(js, j16);
        alignas(64) float lanesX[3][16], lanesY[3][16];
        for (int lane = 0; lane < 16; ++lane) {
            int k[3];
            CornerGradients(permX, permY, is[lane], js[lane], (xStep >> lane) & 1, k);
            for (int c = 0; c < 3; ++c) {
                lanesX[c][lane] = grad[k[c]][0];
                lanesY[c][lane] = grad[k[c]][1];
            }
        }
        for (int c = 0; c < 3; ++c) {
            gx[c] = _mm512_load_ps(lanesX[c]);
            gy[c] = _mm512_load_ps(lanesY[c]);
        }
    }

    __m512 sum = zero, bendX = zero, bendY = zero, slopeX = zero, slopeY = zero;
    for (int c = 0; c < 3; ++c) {
        const __m512 tn = _mm512_sub_ps(_mm512_sub_ps(_mm512_set1_ps(0.5f), _mm512_mul_ps(xs[c], xs[c])),
                                        _mm512_mul_ps(ys[c], ys[c]));
        const __mmask16 kept = _mm512_cmp_ps_mask(tn, zero, _CMP_NLT_US);  // not below 0, as Eval keeps
        const __m512 dn = _mm512_add_ps(_mm512_mul_ps(gx[c], xs[c]), _mm512_mul_ps(gy[c], ys[c]));
        const __m512 t2 = _mm512_mul_ps(tn, tn);
        const __m512 t4 = _mm512_mul_ps(t2, t2);
        if constexpr (kValue)
            sum = _mm512_add_ps(sum, _mm512_maskz_mul_ps(kept, t4, dn));
        if constexpr (kSlopes) {
            const __m512 t3 = _mm512_mul_ps(t2, tn);
            const __m512 t3d = _mm512_mul_ps(t3, dn);
            bendX = _mm512_add_ps(bendX, _mm512_maskz_mul_ps(kept, t3d, xs[c]));
            bendY = _mm512_add_ps(bendY, _mm512_maskz_mul_ps(kept, t3d, ys[c]));
            slopeX = _mm512_add_ps(slopeX, _mm512_maskz_mul_ps(kept, t4, gx[c]));
            slopeY = _mm512_add_ps(slopeY, _mm512_maskz_mul_ps(kept, t4, gy[c]));
        }
    }
    const __m512 scale = _mm512_set1_ps(kValueScale2D);
    if constexpr (kValue)
        value = _mm512_mul_ps(scale, sum);
    if constexpr (kSlopes) {
        const __m512 bend = _mm512_set1_ps(-8.0f);
        dx = _mm512_mul_ps(scale, _mm512_add_ps(_mm512_mul_ps(bend, bendX), slopeX));
        dy = _mm512_mul_ps(scale, _mm512_add_ps(_mm512_mul_ps(bend, bendY), slopeY));
    }
}
#pragma GCC diagnostic pop

}  // namespace noise_detail

#endif
