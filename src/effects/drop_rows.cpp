// Drop's rows over lanes: the integer step of the heights and the integer refraction, a vector of
// columns at a time with the same integer and float steps per column as one column alone.
#include "effects/drop_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/drop_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/lanes/mask_bits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace drop_rows::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using platform::lanes::HWY_NAMESPACE::MaskBits;

template <class D>
int32_t StepBlocks(D d, int32_t* HWY_RESTRICT cur, const int32_t* up, const int32_t* mid, const int32_t* down,
                   int32_t x, int32_t inner, int shift)
{
    const int32_t lanes = int32_t(hn::Lanes(d));
    const auto at = [&d](const int32_t* row, int32_t column) { return hn::LoadU(d, row + column); };
    for (; x + lanes - 1 <= inner; x += lanes) {
        // Adds of 32-bit lanes wrap, in any order the same sum.
        const auto sides = hn::Add(hn::Add(at(up, x - 1), at(up, x + 1)), hn::Add(at(down, x - 1), at(down, x + 1)));
        const auto across = hn::Add(hn::Add(at(up, x), at(down, x)), hn::Add(at(mid, x - 1), at(mid, x + 1)));
        const auto n = hn::Sub(hn::ShiftRight<2>(hn::Add(sides, across)), at(cur, x));
        hn::StoreU(hn::Sub(n, hn::ShiftRightSame(n, shift)), d, cur + x);
    }
    return x;
}

// Rows of water are often only a few vectors wide: what the widest vectors leave is taken four
// columns at a time before the one-by-one loop.
using TNarrow = hn::CappedTag<int32_t, 4>;

int32_t StepColumns(int32_t* HWY_RESTRICT cur, const int32_t* up, const int32_t* mid, const int32_t* down, int32_t x,
                    int32_t inner, int shift)
{
    x = StepBlocks(hn::ScalableTag<int32_t>(), cur, up, mid, down, x, inner, shift);
    return StepBlocks(TNarrow(), cur, up, mid, down, x, inner, shift);
}

// Heights within this bound give slopes and slope differences that a 32-bit lane holds exactly.
constexpr int32_t kLaneHeightBound = 1 << 28;
constexpr int kSlopeShift = 3;

template <class D, class V>
hn::Mask<D> LanesWithin(D d, V v, int32_t low, int32_t high)
{
    return hn::Not(hn::Or(hn::Lt(v, hn::Set(d, low)), hn::Gt(v, hn::Set(d, high))));
}

// Lane i holds the three bytes of pixel i at p: blue, green and red from the low byte up.
template <class D>
hn::Vec<D> PixelsAt(D d, const uint8_t* p)
{
    const hn::Rebind<uint8_t, D> d8;
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, p, b, g, r);
    return hn::Or(hn::PromoteTo(d, b),
                  hn::Or(hn::ShiftLeft<8>(hn::PromoteTo(d, g)), hn::ShiftLeft<16>(hn::PromoteTo(d, r))));
}

// Writes the low three bytes of every lane as a pixel at p.
template <class D>
void StorePixels(D d, hn::Vec<D> pixels, uint8_t* p)
{
    const hn::Rebind<uint8_t, D> d8;
    const auto byteMask = hn::Set(d, 0xFF);
    const auto channel = [&](auto shifted) { return hn::DemoteTo(d8, hn::And(shifted, byteMask)); };
    hn::StoreInterleaved3(channel(pixels), channel(hn::ShiftRight<8>(pixels)), channel(hn::ShiftRight<16>(pixels)), d8,
                          p);
}

template <class D>
int32_t RefractBlocks(D d, const TRefractRow& row, const int32_t* up, const int32_t* mid, int32_t x, int32_t end,
                      TRefractDone& done)
{
    const hn::RebindToUnsigned<decltype(d)> du;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t lanes = int32_t(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    const auto channelMax = hn::Set(d, 255);
    const auto tintScale = hn::Set(df, row.tintScale);
    const auto tintBound = hn::Set(df, float(row.maxTint));
    const auto tintFloor = hn::Set(df, -float(row.maxTint));
    // Products of positions and strides wrap only in lanes the kept ranges already refuse.
    const auto times = [&](auto a, int32_t b) { return hn::BitCast(d, hn::Mul(hn::BitCast(du, a), hn::Set(du, uint32_t(b)))); };
    HWY_ALIGN int32_t offsets[HWY_MAX_BYTES / sizeof(int32_t)];
    HWY_ALIGN int32_t words[HWY_MAX_BYTES / sizeof(int32_t)];
    for (; x + lanes - 1 <= end; x += lanes) {
        const auto left = hn::LoadU(d, up + x - 1);
        const auto here = hn::LoadU(d, up + x);
        const auto below = hn::LoadU(d, mid + x - 1);
        const auto flat = hn::And(hn::Eq(left, here), hn::Eq(left, below));
        if (hn::AllTrue(d, flat))
            continue;
        const auto gx = hn::Sub(left, here);
        const auto gy = hn::Sub(left, below);
        const auto stepX = hn::ShiftRight<kSlopeShift>(gx);
        const auto stepY = hn::ShiftRight<kSlopeShift>(gy);
        const auto sx = hn::Sub(hn::Add(hn::Set(d, x), hn::Iota(d, 0)), stepX);
        const auto sy = hn::Sub(hn::Set(d, row.y), stepY);
        const auto offset = hn::Sub(times(sx, 3), times(sy, row.snapStride));
        const auto moderate = [&](auto v) { return LanesWithin(d, v, -kLaneHeightBound, kLaneHeightBound - 1); };
        const auto fast = hn::And(hn::And(hn::And(moderate(left), moderate(here)), moderate(below)),
                                  hn::And(hn::And(LanesWithin(d, sx, row.keptXLow, row.keptXHigh),
                                                  LanesWithin(d, sy, row.keptYLow, row.keptYHigh)),
                                          hn::Not(hn::Gt(offset, hn::Set(d, row.readLimit)))));
        const auto still = hn::And(hn::Eq(stepX, zero), hn::Eq(stepY, zero));
        const auto settled = hn::AndNot(flat, fast);
        const auto shifted = hn::AndNot(still, settled);
        const uint64_t settledBits = MaskBits(d, settled);
        const uint64_t shiftedBits = MaskBits(d, shifted);
        // The moved pixels' bytes, four at a time from their places in the snapshot.
        hn::Store(hn::IfThenElseZero(shifted, offset), d, offsets);
        for (int32_t i = 0; i < lanes; ++i)
            std::memcpy(&words[i], row.snapTop + offsets[i], sizeof(int32_t));
        auto value = hn::Load(d, words);
        auto written = shifted;
        uint64_t spanBits = shiftedBits;
        if (row.colourOn) {
            // Pixels in place start from what the work row holds.
            if (settledBits & ~shiftedBits)
                value = hn::IfThenElse(shifted, value, PixelsAt(d, row.out + int64_t(x) * 3));
            const auto k = hn::Mul(tintScale, hn::ConvertTo(df, hn::Sub(gx, gy)));
            // A tint that is no number is none.
            const auto number = hn::RebindMask(d, hn::Eq(k, k));
            const auto tint = hn::IfThenElseZero(number, hn::ConvertTo(d, hn::Min(hn::Max(k, tintFloor), tintBound)));
            written = hn::Or(shifted, hn::And(settled, hn::Ne(tint, zero)));
            spanBits = settledBits;
            auto sum = zero;
            for (int c = 0; c < 3; ++c) {
                auto channel = hn::And(hn::ShiftRightSame(value, 8 * c), hn::Set(d, 0xFF));
                channel = hn::Add(channel, hn::Mul(hn::Set(d, row.colour[size_t(c)]), tint));
                channel = hn::Min(hn::Max(channel, zero), channelMax);
                sum = hn::Or(sum, hn::ShiftLeftSame(channel, 8 * c));
            }
            value = sum;
        }
        if (spanBits) {
            done.first = std::min(done.first, x + std::countr_zero(spanBits));
            done.last = std::max(done.last, x + 63 - std::countl_zero(spanBits));
        }
        if (!hn::AllFalse(d, written)) {
            uint8_t* out = row.out + int64_t(x) * 3;
            // The lanes not written keep the bytes they hold.
            if (!hn::AllTrue(d, written))
                value = hn::IfThenElse(written, value, PixelsAt(d, out));
            StorePixels(d, value, out);
        }
        done.moved = done.moved || shiftedBits != 0;
        for (uint64_t slow = MaskBits(d, hn::Not(hn::Or(flat, fast))); slow; slow &= slow - 1)
            done.leftColumns[size_t(done.left++)] = x + std::countr_zero(slow);
    }
    return x;
}

int32_t RefractRowColumns(const TRefractRow& row, const int32_t* up, const int32_t* mid, int32_t x, int32_t x1,
                          TRefractDone& done)
{
    const int32_t end = std::min(x1, x + TRefractDone::kMostColumns - 1);
    x = RefractBlocks(hn::ScalableTag<int32_t>(), row, up, mid, x, end, done);
    return RefractBlocks(TNarrow(), row, up, mid, x, end, done);
}

}  // namespace drop_rows::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace drop_rows {

HWY_EXPORT(StepColumns);
HWY_EXPORT(RefractRowColumns);

int32_t StepInnerColumns(int32_t* cur, const int32_t* up, const int32_t* mid, const int32_t* down, int32_t x,
                         int32_t inner, int shift)
{
    return HWY_DYNAMIC_DISPATCH(StepColumns)(cur, up, mid, down, x, inner, shift);
}

int32_t RefractColumns(const TRefractRow& row, const int32_t* up, const int32_t* mid, int32_t x, int32_t x1,
                       TRefractDone& done)
{
    return HWY_DYNAMIC_DISPATCH(RefractRowColumns)(row, up, mid, x, x1, done);
}

}  // namespace drop_rows
#endif  // HWY_ONCE
