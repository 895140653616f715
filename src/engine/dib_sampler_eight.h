// The shared bilinear blend of dib_sampler eight cells at a time, for the callers that have
// checked at run time that the processor has AVX2 (the build's baseline is SSE2): kept for
// effects/displaced_sampler.cpp and saver/complex_map_resample.cpp until they move to lanes
// (dib_sampler-inl.h blends a vector of cells on every target).
#pragma once

#include "engine/dib_sampler.h"
#include "platform/byte_permutes.h"

#if defined(__x86_64__) && defined(__SSE2__)
#define QUORIL_DIB_SAMPLER_EIGHT 1
#include <immintrin.h>

namespace dib_sampler {

// The two pixels at p and p + 3 in the low six bytes, read as one eight-byte word that ends with
// them (from p - 2), so that the last pixel pair of a picture can be read too.
inline __m128i PixelPairEndingWord(const uint8_t* p)
{
    return _mm_srli_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p - 2)), 16);
}

// The two pixels at p and p + 3 in the low six bytes, read as one eight-byte word from p.
inline __m128i PixelPairWord(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Byte n of every 32-bit lane (n = 0..3) as eight floats.
__attribute__((target("avx2"), always_inline)) inline __m256 ByteLanesEight(__m256i v, int n)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i words = n < 2 ? _mm256_unpacklo_epi8(v, zero) : _mm256_unpackhi_epi8(v, zero);
    const __m256i dwords = n % 2 == 0 ? _mm256_unpacklo_epi16(words, zero) : _mm256_unpackhi_epi16(words, zero);
    return _mm256_cvtepi32_ps(dwords);
}

// BlendFourCells of eight cells (p00[k], fractions in lane k of fx[k / 4], fy[k / 4]) with the float
// steps in eight lanes: the same operations in the same order for each cell (no fused multiply-add).
// The corners are gathered as FourCellCorners gathers them, with cells k and k + 4 side by side
// in the two halves of one register, so that each step serves all eight.
__attribute__((target("avx2"))) inline void BlendEightCells(const uint8_t* const p00[8], int64_t stride,
                                                            const TFloat4 (&fx)[2], const TFloat4 (&fy)[2],
                                                            TInt4 (&b)[2], TInt4 (&g)[2], TInt4 (&r)[2])
{
    // Each cell's bytes: B G R B G R of its row (the pixel and its right neighbour), two spare
    // bytes, then the same of the row below.
    __m256i cell[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i low = _mm_unpacklo_epi64(PixelPairEndingWord(p00[k]), PixelPairWord(p00[k] - stride));
        const __m128i high = _mm_unpacklo_epi64(PixelPairEndingWord(p00[k + 4]), PixelPairWord(p00[k + 4] - stride));
        cell[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    // Byte n of four cells gathered into one 32-bit lane (cell k in byte k), in each half.
    const __m256i lo01 = _mm256_unpacklo_epi8(cell[0], cell[1]), hi01 = _mm256_unpackhi_epi8(cell[0], cell[1]);
    const __m256i lo23 = _mm256_unpacklo_epi8(cell[2], cell[3]), hi23 = _mm256_unpackhi_epi8(cell[2], cell[3]);
    const __m256i row0 = _mm256_unpacklo_epi16(lo01, lo23);   // bytes 0..3: B00 G00 R00 B10
    const __m256i row0b = _mm256_unpackhi_epi16(lo01, lo23);  // bytes 4..7: G10 R10
    const __m256i row1 = _mm256_unpacklo_epi16(hi01, hi23);   // bytes 8..11: B01 G01 R01 B11
    const __m256i row1b = _mm256_unpackhi_epi16(hi01, hi23);  // bytes 12..15: G11 R11
    const __m256 c00[3] = {ByteLanesEight(row0, 0), ByteLanesEight(row0, 1), ByteLanesEight(row0, 2)};
    const __m256 c10[3] = {ByteLanesEight(row0, 3), ByteLanesEight(row0b, 0), ByteLanesEight(row0b, 1)};
    const __m256 c01[3] = {ByteLanesEight(row1, 0), ByteLanesEight(row1, 1), ByteLanesEight(row1, 2)};
    const __m256 c11[3] = {ByteLanesEight(row1, 3), ByteLanesEight(row1b, 0), ByteLanesEight(row1b, 1)};
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 x = _mm256_set_m128(__m128(fx[1]), __m128(fx[0]));
    const __m256 y = _mm256_set_m128(__m128(fy[1]), __m128(fy[0]));
    const __m256 gx = _mm256_sub_ps(one, x), gy = _mm256_sub_ps(one, y);
    TInt4(*const out[3])[2] = {&b, &g, &r};
    for (int c = 0; c < 3; ++c) {
        const __m256 v00 = _mm256_mul_ps(_mm256_mul_ps(c00[c], gx), gy);
        const __m256 v10 = _mm256_mul_ps(_mm256_mul_ps(c10[c], x), gy);
        const __m256 v01 = _mm256_mul_ps(_mm256_mul_ps(c01[c], gx), y);
        const __m256 v11 = _mm256_mul_ps(_mm256_mul_ps(c11[c], x), y);
        const __m256i v = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_add_ps(_mm256_add_ps(v00, v10), v01), v11));
        (*out[c])[0] = TInt4(_mm256_castsi256_si128(v));
        (*out[c])[1] = TInt4(_mm256_extracti128_si256(v, 1));
    }
}

// The processors whose byte permutes (AVX-512 VBMI) the complex map's widest resample takes.
#define QUORIL_DIB_SAMPLER_PERMUTED_TARGET QUORIL_BYTE_PERMUTES_TARGET

// Byte `at` of the eight-byte row word of every cell (cell k in 64-bit lane k of the 128 bytes of
// both registers) as sixteen floats: each byte is permuted straight into the low byte of its
// 32-bit lane and the other three are zeroed.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m512 CellBytes(
    __m512i cells0to7, __m512i cells8to15, int at)
{
    const __m512i index = _mm512_add_epi32(
        _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120), _mm512_set1_epi32(at));
    constexpr __mmask64 kLowBytes = 0x1111111111111111;
    return _mm512_cvtepi32_ps(_mm512_maskz_permutex2var_epi8(kLowBytes, cells0to7, index, cells8to15));
}

}  // namespace dib_sampler
#endif
