// The swirl radius over lanes: each lane takes SwirlRadius' float operations in their order (a
// float square root is the double one narrowed); a lane whose fold count is too large to convert
// is redone one at a time, where the count is held as the one-sample form holds it.
#include "effects/swirl_lanes.h"

#include "effects/eff_motion.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/swirl_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace swirl_lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The one-sample form into lane i of `out`.
HWY_INLINE void SwirlOne(const TSwirl& s, float k, float l, const TSwirlRun& out, int32_t i)
{
    float m = 0.0f, rho = 0.0f;
    const bool in = SwirlRadius(s, k, l, m, rho);
    out.k[i] = in ? k : 1.0f;
    out.m[i] = in ? m : 0.0f;
    out.rho[i] = in ? rho : 0.0f;
    out.ratio[i] = in && k != 0.0f ? l / k : 0.0f;
    out.moved[i] = in ? -1 : 0;
}

void SwirlRadiiOfRun(const TSwirl& s, const float* px, float l, int32_t n, const TSwirlRun& out)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1.0f);
    const auto r = hn::Set(d, s.radius);
    const auto strength = hn::Set(d, s.strength);
    const auto centre = hn::Set(d, s.cx);
    const auto l2 = hn::Set(d, l * l);
    const auto row = hn::Set(d, l);
    const auto rim = hn::Set(d, s.radius * s.radius);
    const auto farAway = hn::Set(d, eff_motion::kFarAway);
    const auto oddBit = hn::Set(di, 1);
    int32_t i = 0;
    for (; i + step <= n; i += step) {
        const auto k = hn::Sub(hn::LoadU(d, px + i), centre);
        const auto d2 = hn::Add(hn::Mul(k, k), l2);
        const auto dist = hn::Sqrt(d2);
        const auto inside = hn::And(hn::Lt(d2, rim), hn::Ne(dist, zero));
        const auto m = hn::Sub(one, hn::Div(dist, r));
        const auto folds = hn::Add(hn::Mul(m, strength), one);
        // A count the lanes cannot convert as the one-sample form holds it (or no number).
        const auto convertible = hn::Lt(hn::Abs(folds), farAway);
        const auto whole = hn::ConvertTo(di, hn::IfThenElseZero(convertible, folds));
        auto rho = hn::Mul(r, hn::Sub(folds, hn::ConvertTo(d, whole)));
        const auto odd = hn::RebindMask(d, hn::Eq(hn::And(whole, oddBit), oddBit));
        rho = hn::IfThenElse(odd, hn::Sub(r, rho), rho);
        const auto ratio = hn::IfThenElseZero(hn::Ne(k, zero), hn::Div(row, k));
        hn::StoreU(hn::IfThenElse(inside, k, one), d, out.k + i);
        hn::StoreU(hn::IfThenElseZero(inside, m), d, out.m + i);
        hn::StoreU(hn::IfThenElseZero(inside, rho), d, out.rho + i);
        hn::StoreU(hn::IfThenElseZero(inside, ratio), d, out.ratio + i);
        hn::StoreU(hn::VecFromMask(di, hn::RebindMask(di, inside)), di, out.moved + i);
        if (!hn::AllTrue(d, hn::Or(hn::Not(inside), convertible))) [[unlikely]] {
            for (int32_t lane = 0; lane < step; ++lane)
                SwirlOne(s, px[i + lane] - s.cx, l, out, i + lane);
        }
    }
    for (; i < n; ++i)
        SwirlOne(s, px[i] - s.cx, l, out, i);
}

}  // namespace swirl_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace swirl_lanes {

HWY_EXPORT(SwirlRadiiOfRun);

void SwirlRadii(const TSwirl& s, const float* px, float l, int32_t n, const TSwirlRun& out)
{
    HWY_DYNAMIC_DISPATCH(SwirlRadiiOfRun)(s, px, l, n, out);
}

}  // namespace swirl_lanes
#endif  // HWY_ONCE
