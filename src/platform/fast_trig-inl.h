// The sine series of fast_trig.h over lanes of doubles, for the Highway code of each target
// (included inside a translation unit's per-target code, after hwy/highway.h). Each lane does the
// one-at-a-time form's double operations in its order (no fused products), so a lane the series
// settles is the float Sin (Cos) gives; the others are redone one at a time.

// Highway's per-target include guard: the header is read once for every target.
#if defined(PLATFORM_FAST_TRIG_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLATFORM_FAST_TRIG_INL_H_
#undef PLATFORM_FAST_TRIG_INL_H_
#else
#define PLATFORM_FAST_TRIG_INL_H_
#endif

#include <hwy/highway.h>

#include "platform/fast_trig.h"

HWY_BEFORE_NAMESPACE();
namespace fast_trig::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Beyond this the quick series is not asked: the lane is redone one at a time.
inline constexpr double kQuickRange = 1.0e6;
// How near a half turn the product with 1 / 2pi may count its turns otherwise than the division.
inline constexpr double kHalfTurnMargin = 1.0e-9;
// The quick series' error relative to its value.
inline constexpr double kQuickSlack = 4.0e-15;

// The angles `a` (radians) less their whole turns, folded about +-pi/2 into [-pi/2, pi/2], where
// the sine series runs. The turn count comes from a product with 1 / 2pi: `nearHalf` marks the
// lanes within 1e-9 turns of a half turn, where it may differ from a division's and which the
// caller redoes one at a time. The angles lie within 2^31 turns.
template <class D>
HWY_INLINE hn::Vec<D> FoldedLanes(D d, hn::Vec<D> a, hn::Mask<D>& nearHalf)
{
    const auto half = hn::Set(d, 0.5);
    const auto pi = hn::Set(d, kPiD);
    const auto halfPi = hn::Set(d, kHalfPiD);
    const auto zero = hn::Zero(d);
    const auto turns = hn::Mul(a, hn::Set(d, 1.0 / kTwoPiD));
    const auto whole = hn::Abs(turns);
    const auto fraction = hn::Sub(whole, hn::Trunc(whole));
    nearHalf = hn::Lt(hn::Abs(hn::Sub(fraction, half)), hn::Set(d, kHalfTurnMargin));
    const auto rounded = hn::IfThenElse(hn::Ge(turns, zero), hn::Add(turns, half), hn::Sub(turns, half));
    const auto k = hn::Trunc(rounded);
    const auto r = hn::Sub(a, hn::Mul(k, hn::Set(d, kTwoPiD)));
    const auto above = hn::Gt(r, halfPi);
    const auto below = hn::Lt(r, hn::Sub(zero, halfPi));
    const auto reflected = hn::IfThenElse(above, hn::Sub(pi, r), hn::Sub(hn::Sub(zero, pi), r));
    return hn::IfThenElse(hn::Or(above, below), reflected, r);
}

// Stores the floats of v (one per lane of `d`) where every value within `slack` of v narrows to
// the same float and `ok` is set; the other lanes take `redo` of their argument in x, read before
// out is written (out may be x itself).
template <class D, class TRedo>
HWY_INLINE void StoreSettledLanes(D d, hn::Vec<D> v, hn::Vec<D> slack, hn::Mask<D> ok, const float* x, float* out,
                                  TRedo redo)
{
    const hn::Rebind<float, D> df;
    const auto f = hn::DemoteTo(df, v);
    const auto low = hn::DemoteTo(df, hn::Sub(v, slack));
    const auto high = hn::DemoteTo(df, hn::Add(v, slack));
    const auto settled = hn::And(hn::Eq(f, low), hn::Eq(f, high));
    if (hn::AllTrue(df, settled) && hn::AllTrue(d, ok)) {
        hn::StoreU(f, df, out);
        return;
    }
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(double);
    float lanes[kMaxLanes];
    uint8_t settledBits[(kMaxLanes + 7) / 8] = {};
    uint8_t okBits[(kMaxLanes + 7) / 8] = {};
    hn::StoreU(f, df, lanes);
    hn::StoreMaskBits(df, settled, settledBits);
    hn::StoreMaskBits(d, ok, okBits);
    const size_t count = hn::Lanes(d);
    for (size_t lane = 0; lane < count; ++lane)
        if (!(settledBits[lane / 8] & okBits[lane / 8] & (1u << (lane % 8))))
            lanes[lane] = redo(x[lane]);
    for (size_t lane = 0; lane < count; ++lane)
        out[lane] = lanes[lane];
}

// The quick sine series of folded angles (fast_trig::SinOfRadiansQuick's terms in its order).
template <class D>
HWY_INLINE hn::Vec<D> QuickSineSeries(D d, hn::Vec<D> r)
{
    const auto r2 = hn::Mul(r, r);
    auto p = hn::Add(hn::Set(d, -1.0 / 39916800.0), hn::Mul(r2, hn::Set(d, 1.0 / 6227020800.0)));
    p = hn::Add(hn::Set(d, 1.0 / 362880.0), hn::Mul(r2, p));
    p = hn::Add(hn::Set(d, -1.0 / 5040.0), hn::Mul(r2, p));
    p = hn::Add(hn::Set(d, 1.0 / 120.0), hn::Mul(r2, p));
    p = hn::Add(hn::Set(d, -1.0 / 6.0), hn::Mul(r2, p));
    p = hn::Add(hn::Set(d, 1.0), hn::Mul(r2, p));
    return hn::Mul(r, p);
}

// Sin (or Cos) of x[i..n) a vector of doubles at a time while a whole vector is left; the index
// reached.
template <bool kCosine>
HWY_INLINE int32_t SinOrCosLanes(const float* x, float* out, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto halfPi = hn::Set(d, kHalfPiD);
    for (; i + step <= n; i += step) {
        auto xd = hn::PromoteTo(d, hn::LoadU(df, x + i));
        if constexpr (kCosine)
            xd = hn::Add(xd, halfPi);
        // Lanes out of the quick range (and no numbers) compute on 0 and are redone.
        const auto inRange = hn::Lt(hn::Abs(xd), hn::Set(d, kQuickRange));
        hn::Mask<decltype(d)> nearHalf;
        const auto r = FoldedLanes(d, hn::IfThenElseZero(inRange, xd), nearHalf);
        const auto v = QuickSineSeries(d, r);
        const auto slack = hn::Mul(hn::Abs(v), hn::Set(d, kQuickSlack));
        StoreSettledLanes(d, v, slack, hn::AndNot(nearHalf, inRange), x + i, out + i,
                          [](float angle) { return kCosine ? Cos(angle) : Sin(angle); });
    }
    return i;
}

}  // namespace fast_trig::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // PLATFORM_FAST_TRIG_INL_H_
