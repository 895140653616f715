// The shared bilinear blend of dib_sampler over a vector of cells, for the Highway code of each
// target (included inside a translation unit's per-target code, after hwy/highway.h): each lane
// takes BlendFourCells' float operations in BlendFourCells' order, so every target gives its bytes.

// Highway's per-target include guard: the header is read once for every target.
#if defined(ENGINE_DIB_SAMPLER_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ENGINE_DIB_SAMPLER_INL_H_
#undef ENGINE_DIB_SAMPLER_INL_H_
#else
#define ENGINE_DIB_SAMPLER_INL_H_
#endif

#include <hwy/highway.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/dib_sampler.h"

HWY_BEFORE_NAMESPACE();
namespace dib_sampler::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // one lane holds no pair of cells; the scalar target blends one at a time
// The eight bytes of the cells at base + at[k] in u64 lanes, each loaded alone: of cells
// (0, 1 | 4, 5 | ...) into the lanes of each 128-bit block from `at` on, or of (2, 3 | 6, 7 | ...)
// from at + 2.
template <class D64>
HWY_INLINE hn::Vec<D64> CellWordsAt(D64 d64, const uint8_t* base, const int32_t* at)
{
    if constexpr (hn::MaxLanes(D64()) == 1) {
        uint64_t word;
        std::memcpy(&word, base + at[0], sizeof word);
        return hn::Set(d64, word);
    } else {
        const hn::Half<D64> half;
        // The upper half's first cell: the next one within a block, else two blocks' four cells on.
        constexpr size_t kUpper = hn::MaxLanes(decltype(half)()) == 1 ? 1 : 2 * hn::MaxLanes(decltype(half)());
        return hn::Combine(d64, CellWordsAt(half, base, at + kUpper), CellWordsAt(half, base, at));
    }
}

// For the channel at byte n of a cell's word and the next pixel's (n + 3), the byte shuffle that
// takes from each 128-bit block of two cells' words the first cell's byte n, the second's, the
// first's byte n + 3 and the second's, one per 32-bit lane (0x80: a zero byte).
template <int n>
alignas(16) inline constexpr uint8_t kCellPairShuffle[16] = {n,      0x80, 0x80, 0x80, 8 + n,      0x80, 0x80, 0x80,
                                                              n + 3,  0x80, 0x80, 0x80, 8 + n + 3, 0x80, 0x80, 0x80};

// Byte n and byte n + 3 of the words of the cells (their pixel's channel and its right
// neighbour's), as floats in cell order: `even` holds the words of cells (0, 1 | 4, 5 | ...) in its
// 128-bit blocks, `odd` those of (2, 3 | 6, 7 | ...).
template <int n, class DF, class V64>
HWY_INLINE void PixelPairLanes(DF df, V64 even, V64 odd, hn::Vec<DF>& own, hn::Vec<DF>& right)
{
    const hn::RebindToSigned<DF> di;
    const hn::Repartition<uint8_t, DF> d8;
    const hn::Repartition<uint64_t, DF> d64;
    const auto shuffle = hn::LoadDup128(d8, kCellPairShuffle<n>);
    const auto a = hn::BitCast(d64, hn::TableLookupBytesOr0(hn::BitCast(d8, even), shuffle));  // 0n 1n 0r 1r | ...
    const auto b = hn::BitCast(d64, hn::TableLookupBytesOr0(hn::BitCast(d8, odd), shuffle));   // 2n 3n 2r 3r | ...
    own = hn::ConvertTo(df, hn::BitCast(di, hn::InterleaveLower(d64, a, b)));
    right = hn::ConvertTo(df, hn::BitCast(di, hn::InterleaveUpper(d64, a, b)));
}

#endif

// The cells whose top-left pixels lie at pixels + at[k], one a lane, blended as BlendFourCells
// blends each (both neighbours present, fractions fx, fy), into b, g and r. Reads no byte outside
// [p - stride, p + 6) of a cell's pixel p: its own row as the eight bytes that end with its pixel
// pair, the row below (rows are bottom-up) as the eight that start with it.
template <class DF>
HWY_INLINE void BlendCellVectors(DF df, const uint8_t* pixels, int64_t stride, const int32_t* at, hn::Vec<DF> fx,
                                 hn::Vec<DF> fy, hn::Vec<hn::RebindToSigned<DF>>& b,
                                 hn::Vec<hn::RebindToSigned<DF>>& g, hn::Vec<hn::RebindToSigned<DF>>& r)
{
    const hn::RebindToSigned<DF> di;
#if HWY_TARGET == HWY_SCALAR
    {
        (void)df;
        const TInt4 one = BlendCellLanes(pixels + at[0], stride, true, true, hn::GetLane(fx), hn::GetLane(fy),
                                         TEdgeBlend::ZeroFraction);
        b = hn::Set(di, one[0]);
        g = hn::Set(di, one[1]);
        r = hn::Set(di, one[2]);
    }
#else
    {
        const hn::Repartition<uint64_t, DF> d64;
        constexpr int64_t kEndingWord = -2;
        const auto ownEven = CellWordsAt(d64, pixels + kEndingWord, at);
        const auto ownOdd = CellWordsAt(d64, pixels + kEndingWord, at + 2);
        const auto belowEven = CellWordsAt(d64, pixels - stride, at);
        const auto belowOdd = CellWordsAt(d64, pixels - stride, at + 2);
        const auto one = hn::Set(df, 1.0f);
        const auto gx = hn::Sub(one, fx);
        const auto gy = hn::Sub(one, fy);
        const auto blend = [&](auto channel) {
            constexpr int c = decltype(channel)::value;
            hn::Vec<DF> c00, c10, c01, c11;
            PixelPairLanes<-kEndingWord + c>(df, ownEven, ownOdd, c00, c10);
            PixelPairLanes<c>(df, belowEven, belowOdd, c01, c11);
            auto v = hn::Mul(hn::Mul(c00, gx), gy);
            v = hn::Add(v, hn::Mul(hn::Mul(c10, fx), gy));
            v = hn::Add(v, hn::Mul(hn::Mul(c01, gx), fy));
            v = hn::Add(v, hn::Mul(hn::Mul(c11, fx), fy));
            // Interior fractions keep every term at least 0 and the sum below 256: no conversion
            // leaves the integers.
            return hn::ConvertTo(di, v);
        };
        b = blend(std::integral_constant<int, 0>());
        g = blend(std::integral_constant<int, 1>());
        r = blend(std::integral_constant<int, 2>());
    }
#endif
}

}  // namespace dib_sampler::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ENGINE_DIB_SAMPLER_INL_H_
