// The arc tangents of float_atan.h over lanes of doubles, for the Highway code of each target
// (included inside a translation unit's per-target code, after hwy/highway.h). Each lane does the
// one-at-a-time form's double operations in its order (no fused products), so a lane the series
// settles is the library's float; the others are asked of the library.

// Highway's per-target include guard: the header is read once for every target.
#if defined(PLATFORM_FLOAT_ATAN_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLATFORM_FLOAT_ATAN_INL_H_
#undef PLATFORM_FLOAT_ATAN_INL_H_
#else
#define PLATFORM_FLOAT_ATAN_INL_H_
#endif

#include <hwy/highway.h>

#include "platform/float_atan.h"

HWY_BEFORE_NAMESPACE();
namespace platform::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// atan y of doubles in [0, 1], within 2^-45 of its value (AtanOfUnit's steps).
template <class D>
HWY_INLINE hn::Vec<D> AtanOfUnitLanes(D d, hn::Vec<D> y)
{
    using namespace float_atan_detail;
    const auto one = hn::Set(d, 1.0);
    const auto sqrt3 = hn::Set(d, kSqrt3);
    const auto turned = hn::Gt(y, hn::Set(d, kTanPiOver12));  // atan y = pi/6 + atan t
    const auto t = hn::IfThenElse(turned, hn::Div(hn::Sub(hn::Mul(y, sqrt3), one), hn::Add(y, sqrt3)), y);
    static_assert(kSeriesTerms % 2 == 0);
    const auto z = hn::Mul(t, t);
    const auto z2 = hn::Mul(z, z);
    auto even = hn::Set(d, SeriesTerm(kSeriesTerms - 2));
    auto odd = hn::Set(d, SeriesTerm(kSeriesTerms - 1));
    for (int n = kSeriesTerms - 4; n >= 0; n -= 2) {
        even = hn::Add(hn::Mul(even, z2), hn::Set(d, SeriesTerm(n)));
        odd = hn::Add(hn::Mul(odd, z2), hn::Set(d, SeriesTerm(n + 1)));
    }
    const auto a = hn::Mul(t, hn::Add(even, hn::Mul(odd, z)));
    return hn::IfThenElse(turned, hn::Add(hn::Set(d, kPiOver6), a), a);
}

// The lanes of `a` that round to the floats of values within 2^-45 of them: all but those within
// 2^-40 of a point halfway between two floats.
template <class D>
HWY_INLINE hn::Mask<hn::Rebind<float, D>> SureFloatLanes(D d, hn::Vec<D> a)
{
    using namespace float_atan_detail;
    const hn::Rebind<float, D> df;
    const auto lo = hn::DemoteTo(df, hn::Mul(a, hn::Set(d, 1.0 - kMargin)));
    const auto hi = hn::DemoteTo(df, hn::Mul(a, hn::Set(d, 1.0 + kMargin)));
    return hn::Eq(lo, hi);
}

// atan |x| as floats, within 2^-45 of its value before the rounding; `sure` marks the lanes whose
// float is the library's.
template <class D>
HWY_INLINE hn::Vec<hn::Rebind<float, D>> AbsAtanLanes(D d, hn::Vec<D> x, hn::Mask<hn::Rebind<float, D>>& sure)
{
    const hn::Rebind<float, D> df;
    const auto one = hn::Set(d, 1.0);
    const auto ax = hn::Abs(x);
    const auto big = hn::Gt(ax, one);
    const auto y = hn::IfThenElse(big, hn::Div(one, ax), ax);  // atan x = pi/2 - atan(1/x)
    auto a = AtanOfUnitLanes(d, y);
    a = hn::IfThenElse(big, hn::Sub(hn::Set(d, kHalfPiD), a), a);
    sure = SureFloatLanes(d, a);
    return hn::DemoteTo(df, a);
}

// atan2(y, x), finite and x != 0, within 2^-45 of its value: the arc tangent of the smaller
// magnitude over the larger (one division, off by 2^-53), turned into the quadrant by
// subtractions from pi/2 and pi that keep the relative error (the results lie at or beyond pi/4
// and pi/2), signed by y as the library signs it (-0 and -pi for y = -0 included).
template <class D>
HWY_INLINE hn::Vec<D> Atan2Lanes(D d, hn::Vec<D> y, hn::Vec<D> x)
{
    const auto signBit = hn::SignBit(d);
    const auto ay = hn::Abs(y);
    const auto ax = hn::Abs(x);
    const auto steep = hn::Gt(ay, ax);
    const auto a = AtanOfUnitLanes(d, hn::Div(hn::Min(ay, ax), hn::Max(ay, ax)));
    const auto base = hn::IfThenElse(steep, hn::Sub(hn::Set(d, kHalfPiD), a), a);
    const auto back = hn::Lt(x, hn::Zero(d));
    const auto folded = hn::IfThenElse(back, hn::Sub(hn::Set(d, kPiD), base), base);
    return hn::Or(folded, hn::And(signBit, y));
}

// Stores `a` (a float per lane of df) to out where `good` (a mask over as many lanes, of df or of
// the doubles the floats came from) is set; the other lanes take `library(lane)`, worked out before
// out is written.
template <class DF, class DM, class TLibrary>
HWY_INLINE void StoreOrAskLibrary(DF df, hn::Vec<DF> a, DM dm, hn::Mask<DM> good, float* out, TLibrary library)
{
    static_assert(hn::MaxLanes(DF()) == hn::MaxLanes(DM()), "one mask lane a float");
    if (hn::AllTrue(dm, good)) [[likely]] {
        hn::StoreU(a, df, out);
        return;
    }
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    float lanes[kMaxLanes];
    uint8_t goodBits[(kMaxLanes + 7) / 8] = {};
    hn::StoreU(a, df, lanes);
    hn::StoreMaskBits(dm, good, goodBits);
    const size_t count = hn::Lanes(df);
    for (size_t lane = 0; lane < count; ++lane)
        if (!(goodBits[lane / 8] & (1u << (lane % 8))))
            lanes[lane] = library(lane);
    for (size_t lane = 0; lane < count; ++lane)
        out[lane] = lanes[lane];
}

template <class DF, class TLibrary>
HWY_INLINE void StoreOrAskLibrary(DF df, hn::Vec<DF> a, hn::Mask<DF> good, float* out, TLibrary library)
{
    StoreOrAskLibrary(df, a, df, good, out, library);
}

// AtanToFloat of the lanes of q (a float per lane of d): the lanes the series cannot settle, and
// those not finite, are asked of the library.
template <class D>
HWY_INLINE hn::Vec<hn::Rebind<float, D>> AtanToFloatOfLanes(D d, hn::Vec<hn::Rebind<float, D>> q)
{
    const hn::Rebind<float, D> df;
    const auto finite = hn::Lt(hn::Abs(q), hn::Inf(df));  // not a NaN either
    hn::Mask<decltype(df)> sure;
    const auto a = hn::Or(AbsAtanLanes(d, hn::PromoteTo(d, q), sure), hn::And(q, hn::SignBit(df)));  // odd
    const auto good = hn::And(finite, sure);
    if (hn::AllTrue(df, good)) [[likely]]
        return a;
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    float args[kMaxLanes], atans[kMaxLanes];
    hn::StoreU(q, df, args);
    StoreOrAskLibrary(df, a, good, atans, [&args](size_t k) { return AtanToFloat(args[k]); });
    return hn::LoadU(df, atans);
}

// AtanToFloat of q[i..n) a vector of doubles at a time while a whole vector is left; the index
// reached.
HWY_INLINE int32_t AtanToFloatLanesFrom(const float* q, float* out, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t step = int32_t(hn::Lanes(d));
    for (; i + step <= n; i += step)
        hn::StoreU(AtanToFloatOfLanes(d, hn::LoadU(df, q + i)), df, out + i);
    return i;
}

// float(std::atan2(double(y), double(x))) of [i..n) a vector at a time while a whole vector is
// left; the index reached. Lanes not finite, with x = 0 or near a rounding edge ask the library.
HWY_INLINE int32_t Atan2ToFloatLanesFrom(const float* y, const float* x, float* out, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto inf = hn::Inf(df);
    for (; i + step <= n; i += step) {
        const auto vy = hn::LoadU(df, y + i);
        const auto vx = hn::LoadU(df, x + i);
        const auto usable = hn::And(hn::And(hn::Lt(hn::Abs(vy), inf), hn::Lt(hn::Abs(vx), inf)), hn::Ne(vx, hn::Zero(df)));
        const auto a = Atan2Lanes(d, hn::PromoteTo(d, vy), hn::PromoteTo(d, vx));
        const float* ys = y + i;
        const float* xs = x + i;
        StoreOrAskLibrary(df, hn::DemoteTo(df, a), hn::And(usable, SureFloatLanes(d, a)), out + i,
                          [ys, xs](size_t k) { return Atan2ToFloat(ys[k], xs[k]); });
    }
    return i;
}

}  // namespace platform::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // PLATFORM_FLOAT_ATAN_INL_H_
