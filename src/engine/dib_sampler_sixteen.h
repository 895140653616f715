// The shared bilinear blend of dib_sampler sixteen cells at a time in 512-bit registers, for the
// callers that have checked at run time that the processor has AVX-512 VBMI. On a processor that
// runs a 512-bit operation as two 256-bit halves this takes no fewer operations than two blends
// of eight, but half the instructions, and those are what the blend of eight waits on.
#pragma once

#include "engine/dib_sampler_eight.h"

#if defined(QUORIL_DIB_SAMPLER_EIGHT)

// The 512-bit intrinsics start their results from a register they leave undefined, which this
// compiler takes for an uninitialised read once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace dib_sampler {

// The eight-byte words at p[k] + shift, word k in 64-bit lane k.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m512i WordEight(
    const uint8_t* const p[8], int64_t shift)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(WordFour(p, shift)), WordFour(p + 4, shift), 1);
}

// LoadCellRows of sixteen cells: the words of their own rows, cells 0..7 in rows[0] and
// 8..15 in rows[1], and of the rows below in rows[2] and rows[3].
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void LoadCellRows(
    const uint8_t* const p00[16], int64_t stride, __m512i (&rows)[4])
{
    constexpr int64_t kEndingWord = -2;
    rows[0] = WordEight(p00, kEndingWord);
    rows[1] = WordEight(p00 + 8, kEndingWord);
    rows[2] = WordEight(p00, -stride);
    rows[3] = WordEight(p00 + 8, -stride);
}

// Four groups of four float lanes as one register, group h in lanes 4h..4h+3. Each group is
// loaded alone: its writer stored it alone, and a load that spans two stores waits for both.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m512 FourGroups(
    const TFloat4 (&v)[4])
{
    const __m256 low = _mm256_set_m128(__m128(v[1]), __m128(v[0]));
    const __m256 high = _mm256_set_m128(__m128(v[3]), __m128(v[2]));
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
}

// The lanes of one register as four groups, group h from lanes 4h..4h+3, each stored alone.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void StoreFourGroups(
    __m512i v, TInt4 (&out)[4])
{
    out[0] = TInt4(_mm512_castsi512_si128(v));
    out[1] = TInt4(_mm512_extracti32x4_epi32(v, 1));
    out[2] = TInt4(_mm512_extracti32x4_epi32(v, 2));
    out[3] = TInt4(_mm512_extracti32x4_epi32(v, 3));
}

// BlendFourCells of sixteen cells, cell 4h + k with fractions fx[h][k], fy[h][k] into lane k of
// b[h], g[h], r[h]: the same bytes, for the callers that have checked at run time that the
// processor has AVX-512 VBMI.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET))) inline void BlendSixteenCellsPermuted(
    const uint8_t* const p00[16], int64_t stride, const TFloat4 (&fx)[4], const TFloat4 (&fy)[4], TInt4 (&b)[4],
    TInt4 (&g)[4], TInt4 (&r)[4])
{
    __m512i rows[4];
    LoadCellRows(p00, stride, rows);
    __m512i bgr[3];
    BlendLoadedCells(rows, FourGroups(fx), FourGroups(fy), bgr);
    StoreFourGroups(bgr[0], b);
    StoreFourGroups(bgr[1], g);
    StoreFourGroups(bgr[2], r);
}

}  // namespace dib_sampler

#pragma GCC diagnostic pop
#endif
