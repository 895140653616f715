// Where sixteen bilinear samples of a bottom-up frame of three bytes a pixel lie, in AVX-512 lanes:
// shared by the complex map's hand-written sixteen-lane resamples.
#pragma once

#include <cstdint>

// Also for the loops outside this layer that still take AVX-512 on their own, in every x86-64 build.
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace platform::lanes {

// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The cells of the samples at (X, Y) whose lanes are read the short way (`fast`): the fractions of
// the positions within them, and the byte offset of each cell's top-left pixel from the first row
// of a frame `height` rows high, written at `at` (64-byte aligned); a lane off the short way reads
// the start of the second row instead.
__attribute__((target("avx512f"), always_inline)) inline void PlaceSixteenCells(int32_t height, int32_t stride,
                                                                              __m512 X, __m512 Y, __mmask16 fast,
                                                                              int32_t at[16], __m512& fx, __m512& fy)
{
    const __m512i cellX = _mm512_cvttps_epi32(X);
    const __m512i cellY = _mm512_cvttps_epi32(Y);
    fx = _mm512_sub_ps(X, _mm512_cvtepi32_ps(cellX));
    fy = _mm512_sub_ps(Y, _mm512_cvtepi32_ps(cellY));
    const __m512i row = _mm512_mask_sub_epi32(_mm512_set1_epi32(1), fast, _mm512_set1_epi32(height - 1), cellY);
    const __m512i column = _mm512_maskz_mov_epi32(fast, cellX);
    _mm512_store_si512(at, _mm512_add_epi32(_mm512_mullo_epi32(row, _mm512_set1_epi32(stride)),
                                            _mm512_add_epi32(column, _mm512_add_epi32(column, column))));
}
#pragma GCC diagnostic pop

}  // namespace platform::lanes

#endif
