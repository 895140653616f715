// The permuted read of interior source samples in the lanes of one register (eight or sixteen),
// for the callers that have checked at run time that the processor has the byte permutes of
// AVX-512 VBMI and that keep their positions in registers.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/dib_sampler_sixteen.h"
#include "kernels/warp_sampler.h"

#if defined(QUORIL_DIB_SAMPLER_EIGHT)

// As in dib_sampler_sixteen.h: the 512-bit conversions start from a register they leave undefined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace warp_read_lanes {

// The lanes of each width: the register of the row words (as a type) and whether every lane of a
// comparison holds.
using TLaneMask8 = int32_t __attribute__((vector_size(32)));
using TLaneMask16 = int32_t __attribute__((vector_size(64)));
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m256i RowWordsOf(__m256 v)
{
    return _mm256_castps_si256(v);
}
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m512i RowWordsOf(__m512 v)
{
    return _mm512_castps_si512(v);
}
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline bool EveryLane(TLaneMask8 m)
{
    return _mm256_movemask_ps(__m256(m)) == 0xff;
}
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline bool EveryLane(TLaneMask16 m)
{
    return _mm512_test_epi32_mask(__m512i(m), __m512i(m)) == 0xffff;
}

}  // namespace warp_read_lanes

// The samples at (x, y), a sample a lane, blended as TSourceReader::FourChannels blends interior
// ones, into the lanes of bgr[0], bgr[1], bgr[2] (blue, green, red): false, with nothing
// written, unless all lie in the interior window. The cells' byte offsets are taken in 32 bits:
// the picture must hold fewer than 2^31 bytes.
template <class TLanes, class TWords>
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline bool ReadPermutedLanes(
    const TInteriorCells& cells, TLanes x, TLanes y, TWords (&bgr)[3])
{
    using namespace warp_read_lanes;
    constexpr int kLanes = sizeof(TLanes) / sizeof(float);
    // The window test of AllInterior: ordered, so that a NaN is never inside.
    const auto inside = (x >= cells.loX) & (x < cells.hiX) & (y >= cells.loY) & (y < cells.hiY);
    if (!EveryLane(inside))
        return false;
    using TIntLanes = std::remove_cv_t<decltype(inside)>;
    const TIntLanes i = __builtin_convertvector(x, TIntLanes);
    const TIntLanes j = __builtin_convertvector(y, TIntLanes);
    const TIntLanes offset = (cells.lastRow - j) * int32_t(cells.stride) + (i + (i + i));
    int32_t at[kLanes];
    std::memcpy(at, &offset, sizeof at);
    const uint8_t* p00[kLanes];
    for (int k = 0; k < kLanes; ++k)
        p00[k] = cells.pixels + at[k];
    TWords rows[4];
    dib_sampler::LoadCellRows(p00, cells.stride, rows);
    dib_sampler::BlendLoadedCells(rows, x - __builtin_convertvector(i, TLanes), y - __builtin_convertvector(j, TLanes),
                                  bgr);
    return true;
}

#pragma GCC diagnostic pop
#endif
