// The stroke distances over lanes: each lane runs the one-pixel form's float operations in their
// order (square roots and quotients correctly rounded on every target).
#include "effects/stroke_rows.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/stroke_rows.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace stroke_rows::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// From i on while a whole vector of `d` is left; the index reached.
template <class D>
HWY_INLINE int32_t MeasureVectors(D d, const TStrokeSegment& s, float py, int32_t first, int32_t i, int32_t n, float* d2,
                                  float* dist, uint8_t* state)
{
    const hn::RebindToSigned<D> di;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto x0 = hn::Set(d, s.x0), x1 = hn::Set(d, s.x1);
    const auto wy = hn::Set(d, py - s.y0), by = hn::Set(d, py - s.y1);
    const auto vx = hn::Set(d, s.vx), vy = hn::Set(d, s.vy), len2 = hn::Set(d, s.len2);
    const auto outer2 = hn::Set(d, s.outer2), zero = hn::Zero(d), one = hn::Set(d, 1.0f);
    const auto columns = hn::Iota(di, 0);
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    uint8_t withinBits[(kMaxLanes + 7) / 8], alongBits[(kMaxLanes + 7) / 8];
    for (; i + step <= n; i += step) {
        const auto px = hn::ConvertTo(d, hn::Add(hn::Set(di, first + i), columns));
        const auto wx = hn::Sub(px, x0);
        const auto t = s.len2 > 0.0f ? hn::Div(hn::Add(hn::Mul(wx, vx), hn::Mul(wy, vy)), len2) : hn::Set(d, -1.0f);
        const auto along = hn::And(hn::Ge(t, zero), hn::Le(t, one));
        const auto ex = hn::Sub(wx, hn::Mul(t, vx));
        const auto ey = hn::Sub(wy, hn::Mul(t, vy));
        const auto across = hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey));
        const auto bx = hn::Sub(px, x1);
        const auto fromStart = hn::Add(hn::Mul(wx, wx), hn::Mul(wy, wy));
        const auto fromEnd = hn::Add(hn::Mul(bx, bx), hn::Mul(by, by));
        // std::min(fromStart, fromEnd) takes the second only when it is less.
        const auto ends = hn::IfThenElse(hn::Lt(fromEnd, fromStart), fromEnd, fromStart);
        const auto sq = hn::IfThenElse(along, across, ends);
        hn::StoreU(sq, d, d2 + i);
        hn::StoreU(hn::Sqrt(sq), d, dist + i);
        hn::StoreMaskBits(d, hn::Le(sq, outer2), withinBits);
        hn::StoreMaskBits(d, along, alongBits);
        for (int32_t lane = 0; lane < step; ++lane) {
            const int bit = 1 << (lane % 8);
            const bool within = withinBits[lane / 8] & bit;
            const bool beyond = !(alongBits[lane / 8] & bit);
            state[i + lane] = uint8_t(within ? 1 + int(beyond) : 0);
        }
    }
    return i;
}

// The widest vectors, then four lanes for what they leave: a stroke's rows are short.
int32_t MeasureRowLanes(const TStrokeSegment& s, float py, int32_t first, int32_t n, float* d2, float* dist,
                        uint8_t* state)
{
    const int32_t i = MeasureVectors(hn::ScalableTag<float>(), s, py, first, 0, n, d2, dist, state);
    return MeasureVectors(hn::CappedTag<float, 4>(), s, py, first, i, n, d2, dist, state);
}

}  // namespace stroke_rows::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace stroke_rows {

HWY_EXPORT(MeasureRowLanes);

int32_t MeasureRow(const TStrokeSegment& s, float py, int32_t first, int32_t n, float* d2, float* dist,
                   uint8_t* state)
{
    return HWY_DYNAMIC_DISPATCH(MeasureRowLanes)(s, py, first, n, d2, dist, state);
}

}  // namespace stroke_rows
#endif  // HWY_ONCE
