// A bottom-up frame's bilinear cells read over lanes, for the Highway code of each target (included
// inside a translation unit's per-target code, after hwy/highway.h): each cell's two rows read
// eight bytes at a time and laid out into lanes by byte shuffles, which cost less here than
// gathers of the same bytes.

// Highway's per-target include guard: the header is read once for every target.
#if defined(SAVER_COMPLEX_MAP_CELLS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SAVER_COMPLEX_MAP_CELLS_INL_H_
#undef SAVER_COMPLEX_MAP_CELLS_INL_H_
#else
#define SAVER_COMPLEX_MAP_CELLS_INL_H_
#endif

#include <cstdint>

#include <hwy/highway.h>

#include "saver/complex_map_parts.h"

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // one lane cannot hold a pair of pixels
// The eight bytes at base + offsets[m] in u64 lane m, loaded eight bytes at a time.
template <class D64>
HWY_INLINE hn::Vec<D64> WordsAt(D64 d64, const uint8_t* base, const int32_t* offsets)
{
    if constexpr (hn::MaxLanes(D64()) == 1) {
        return hn::LoadU(d64, reinterpret_cast<const uint64_t*>(base + offsets[0]));
    } else {
        const hn::Half<D64> half;
        return hn::Combine(d64, WordsAt(half, base, offsets + hn::MaxLanes(half)), WordsAt(half, base, offsets));
    }
}

// The eight bytes of each cell's row at `base` (b, g, r of the left pixel, b, g, r of the right,
// two more), as two vectors whose 128-bit blocks hold pixels (0, 1 | 4, 5 | ...) and
// (2, 3 | 6, 7 | ...): unpacking their 64-bit lanes block by block gives them in order.
template <class D64>
HWY_INLINE void LoadCellRows(D64 d64, const uint8_t* base, const int32_t* at, hn::Vec<D64>& even, hn::Vec<D64>& odd)
{
    constexpr size_t kWords = hn::MaxLanes(D64());
    int32_t evenAt[kWords], oddAt[kWords];
    for (size_t m = 0; m < kWords; ++m) {
        evenAt[m] = at[4 * (m / 2) + m % 2];
        oddAt[m] = at[4 * (m / 2) + 2 + m % 2];
    }
    even = WordsAt(d64, base, evenAt);
    odd = WordsAt(d64, base, oddAt);
}

// For channel c, the byte shuffle that takes from each 128-bit block of two cells' rows the
// channel of the first cell's left pixel, the second's left, the first's right and the second's
// right, one per 32-bit lane (0x80: a zero byte).
alignas(16) constexpr uint8_t kCornerShuffles[3][16] = {
    {0, 0x80, 0x80, 0x80, 8, 0x80, 0x80, 0x80, 3, 0x80, 0x80, 0x80, 11, 0x80, 0x80, 0x80},
    {1, 0x80, 0x80, 0x80, 9, 0x80, 0x80, 0x80, 4, 0x80, 0x80, 0x80, 12, 0x80, 0x80, 0x80},
    {2, 0x80, 0x80, 0x80, 10, 0x80, 0x80, 0x80, 5, 0x80, 0x80, 0x80, 13, 0x80, 0x80, 0x80}};

// Channel c of the left and right pixels of the cells' rows loaded by LoadCellRows, as floats in
// pixel order.
template <class DF, class V64>
HWY_INLINE void CornerChannels(DF df, V64 even, V64 odd, int c, hn::Vec<DF>& left, hn::Vec<DF>& right)
{
    const hn::RebindToSigned<DF> di;
    const hn::Repartition<uint8_t, DF> d8;
    const hn::Repartition<uint64_t, DF> d64;
    const auto shuffle = hn::LoadDup128(d8, kCornerShuffles[c]);
    const auto a = hn::BitCast(d64, hn::TableLookupBytesOr0(hn::BitCast(d8, even), shuffle));  // 0l 1l 0r 1r | ...
    const auto b = hn::BitCast(d64, hn::TableLookupBytesOr0(hn::BitCast(d8, odd), shuffle));   // 2l 3l 2r 3r | ...
    left = hn::ConvertTo(df, hn::BitCast(di, hn::InterleaveLower(d64, a, b)));
    right = hn::ConvertTo(df, hn::BitCast(di, hn::InterleaveUpper(d64, a, b)));
}

// The cells of the samples at (X, Y) in the lanes `fast`, as SampleBilinear finds them: the byte
// offset of each cell's top-left pixel from the frame's first row at `at`, the fractions of the
// positions within their cells at `fx` and `fy` (all aligned). A lane off the short way reads the
// start of the second row instead (there is one wherever a lane takes the short way).
template <class DF>
HWY_INLINE void PlaceCellLanes(DF df, const TResampleSource& s, hn::Vec<DF> X, hn::Vec<DF> Y,
                               hn::Mask<hn::RebindToSigned<DF>> fast, int32_t* at, float* fx, float* fy)
{
    const hn::RebindToSigned<DF> di;
    const auto cellX = hn::ConvertTo(di, X);
    const auto cellY = hn::ConvertTo(di, Y);
    hn::Store(hn::Sub(X, hn::ConvertTo(df, cellX)), df, fx);
    hn::Store(hn::Sub(Y, hn::ConvertTo(df, cellY)), df, fy);
    const auto row = hn::IfThenElse(fast, hn::Sub(hn::Set(di, s.frame.height - 1), cellY), hn::Set(di, 1));
    const auto column = hn::IfThenElseZero(fast, cellX);
    hn::Store(hn::Add(hn::Mul(row, hn::Set(di, s.frame.stride)), hn::Add(column, hn::Add(column, column))), di, at);
#if HWY_COMPILER_GCC
    // The blend must read the offsets back from memory: where the compiler takes them out of the
    // register instead, each load waits on the arithmetic that made its offset again.
    asm("" : "+m"(*reinterpret_cast<int32_t(*)[hn::MaxLanes(DF())]>(at)));
#endif
}

// The blends of the cells placed by PlaceCellLanes, with the operations SampleBilinear does for
// each: blue, green and red, truncated (whatever a lane off the short way holds).
template <class DF>
HWY_INLINE void BlendCellLanes(DF df, const TResampleSource& s, const int32_t* at, const float* fx, const float* fy,
                               hn::Vec<hn::RebindToSigned<DF>> bgr[3])
{
    const hn::RebindToSigned<DF> di;
    const hn::Repartition<uint64_t, DF> d64;
    hn::Vec<decltype(d64)> topEven, topOdd, bottomEven, bottomOdd;
    LoadCellRows(d64, s.frame.bits, at, topEven, topOdd);
    LoadCellRows(d64, s.frame.bits - s.frame.stride, at, bottomEven, bottomOdd);  // rows are kept bottom-up
    const auto x = hn::Load(df, fx);
    const auto y = hn::Load(df, fy);
    const auto one = hn::Set(df, 1.0f);
    const auto gx = hn::Sub(one, x);
    const auto gy = hn::Sub(one, y);
    const auto w00 = hn::Mul(gx, gy), w10 = hn::Mul(x, gy), w01 = hn::Mul(gx, y), w11 = hn::Mul(x, y);
    for (int c = 0; c < 3; ++c) {
        hn::Vec<DF> p00, p10, p01, p11;
        CornerChannels(df, topEven, topOdd, c, p00, p10);
        CornerChannels(df, bottomEven, bottomOdd, c, p01, p11);
        auto v = hn::Mul(p00, w00);
        v = hn::Add(v, hn::Mul(p10, w10));
        v = hn::Add(v, hn::Mul(p01, w01));
        v = hn::Add(v, hn::Mul(p11, w11));
        bgr[c] = hn::ConvertTo(di, v);
    }
}

#endif

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // SAVER_COMPLEX_MAP_CELLS_INL_H_
