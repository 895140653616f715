// The sines and cosines, hyperbolic sines and cosines of narrowed_four.h over lanes of doubles,
// for the Highway code of each target (included inside a translation unit's per-target code,
// after hwy/highway.h). Each lane does the same double operations in the same order on every
// target, without fused products, so the lanes a target settles hold the library's floats.

// Highway's per-target include guard: the header is read once for every target.
#if defined(PLATFORM_NARROWED_FOUR_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLATFORM_NARROWED_FOUR_INL_H_
#undef PLATFORM_NARROWED_FOUR_INL_H_
#else
#define PLATFORM_NARROWED_FOUR_INL_H_
#endif

#include <hwy/highway.h>

#include <cmath>
#include <cstdint>

#include "platform/narrowed_four.h"
#include "platform/narrowed_math-inl.h"

HWY_BEFORE_NAMESPACE();
namespace narrowed_math::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace four_lanes {

// Adding and taking away 1.5 * 2^52 rounds a double below 2^51 to a whole number, which then
// stands in the low bits of the sum.
inline constexpr double kRoundingShift = 6755399441055744.0;
inline constexpr uint64_t kRoundingShiftBits = 0x4338000000000000ull;

template <class D>
using TFloats = hn::Vec<hn::Rebind<float, D>>;
template <class D>
using TSettled = hn::Mask<hn::Rebind<float, D>>;

// The lanes whose value v narrows to the same float as every value within `slack` of it; `f`
// receives the floats.
template <class D>
HWY_INLINE TSettled<D> Settled(D d, hn::Vec<D> v, hn::Vec<D> slack, TFloats<D>& f)
{
    (void)d;
    const hn::Rebind<float, D> df;
    f = hn::DemoteTo(df, v);
    return hn::And(hn::Eq(f, hn::DemoteTo(df, hn::Sub(v, slack))), hn::Eq(f, hn::DemoteTo(df, hn::Add(v, slack))));
}

// v with its sign flipped in the lanes whose bit 1 of `bits` is set.
template <class D>
HWY_INLINE hn::Vec<D> FlipByBitOne(D d, hn::Vec<D> v, hn::Vec<hn::RebindToUnsigned<D>> bits)
{
    const hn::RebindToUnsigned<D> du;
    return hn::BitCast(d, hn::Xor(hn::BitCast(du, v), hn::ShiftLeft<63>(hn::ShiftRight<1>(bits))));
}

}  // namespace four_lanes

// The sines and cosines of the lanes of xd; answers the lanes they settled.
template <class D>
HWY_INLINE four_lanes::TSettled<D> SinCosLanes(D d, hn::Vec<D> xd, four_lanes::TFloats<D>& sinF,
                                               four_lanes::TFloats<D>& cosF)
{
    using namespace four_lanes;
    // pi / 2 in three parts; the first two have 33 bits, so that their products with a quarter-turn
    // count below 2^20 are exact.
    constexpr double kHalfPi1 = 1.57079632673412561417e+00;
    constexpr double kHalfPi2 = 6.07710050630396597660e-11;
    constexpr double kHalfPi3 = 2.02226624879595063154e-21;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    const hn::RebindToUnsigned<D> du;
    const auto zero = hn::Zero(d);
    const auto magnitude = hn::Abs(xd);
    // Not a number, 0 (whose sign the library keeps) and far arguments go to the library; they
    // compute on 0 here.
    const auto series = hn::And(hn::Lt(magnitude, hn::Set(d, kSinCosSeriesLimit)), hn::Gt(magnitude, zero));
    const auto a = hn::IfThenElseZero(series, xd);
    // a = k pi/2 + r, |r| <= pi/4.
    const auto shifted = hn::Add(hn::Mul(a, hn::Set(d, kTwoOverPi)), hn::Set(d, kRoundingShift));
    const auto k = hn::Sub(shifted, hn::Set(d, kRoundingShift));
    const auto quarter = hn::BitCast(du, shifted);  // k in the low bits
    const auto r = hn::Sub(hn::Sub(hn::Sub(a, hn::Mul(k, hn::Set(d, kHalfPi1))), hn::Mul(k, hn::Set(d, kHalfPi2))),
                           hn::Mul(k, hn::Set(d, kHalfPi3)));
    const auto r2 = hn::Mul(r, r);
    // sin r to r^15 / 15!, cos r to r^16 / 16!: the next terms are below 1e-16 at pi / 4.
    auto ps = hn::Set(d, -1.0 / 1307674368000.0);
    ps = Term(d, 1.0 / 6227020800.0, r2, ps);
    ps = Term(d, -1.0 / 39916800.0, r2, ps);
    ps = Term(d, 1.0 / 362880.0, r2, ps);
    ps = Term(d, -1.0 / 5040.0, r2, ps);
    ps = Term(d, 1.0 / 120.0, r2, ps);
    ps = Term(d, -1.0 / 6.0, r2, ps);
    const auto sinR = hn::Add(r, hn::Mul(hn::Mul(r, r2), ps));
    auto pc = hn::Set(d, 1.0 / 20922789888000.0);
    pc = Term(d, -1.0 / 87178291200.0, r2, pc);
    pc = Term(d, 1.0 / 479001600.0, r2, pc);
    pc = Term(d, -1.0 / 3628800.0, r2, pc);
    pc = Term(d, 1.0 / 40320.0, r2, pc);
    pc = Term(d, -1.0 / 720.0, r2, pc);
    pc = Term(d, 1.0 / 24.0, r2, pc);
    pc = Term(d, -1.0 / 2.0, r2, pc);
    const auto cosR = Term(d, 1.0, r2, pc);
    // Odd quarter turns swap sine and cosine; the sine changes sign in the third and fourth, the
    // cosine in the second and third.
    const auto odd = hn::RebindMask(d, hn::TestBit(quarter, hn::Set(du, 1)));
    const auto sinV = FlipByBitOne(d, hn::IfThenElse(odd, cosR, sinR), quarter);
    const auto cosV = FlipByBitOne(d, hn::IfThenElse(odd, sinR, cosR), hn::Add(quarter, hn::Set(du, 1)));
    // A lane the library takes has an endless slack, which settles nothing.
    const auto slack = hn::IfThenElse(
        series, hn::Add(hn::Set(d, kSinCosSlack), hn::Mul(magnitude, hn::Set(d, kSinCosSlackPerRadian))),
        hn::Set(d, HUGE_VAL));
    return hn::And(Settled(d, sinV, slack, sinF), Settled(d, cosV, slack, cosF));
}

// The hyperbolic sines and cosines of the lanes of xd; answers the lanes they settled.
template <class D>
HWY_INLINE four_lanes::TSettled<D> SinhCoshLanes(D d, hn::Vec<D> xd, four_lanes::TFloats<D>& sinhF,
                                                 four_lanes::TFloats<D>& coshF)
{
    using namespace four_lanes;
    constexpr double kLn2Hi = 0.693147180369123816490;  // ln 2 with its last bits in kLn2Lo
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700;
    const hn::RebindToUnsigned<D> du;
    const auto zero = hn::Zero(d);
    const auto magnitude = hn::Abs(xd);
    const auto series = hn::And(hn::Lt(magnitude, hn::Set(d, kHyperbolicSeriesLimit)), hn::Gt(magnitude, zero));
    const auto t = hn::IfThenElseZero(series, magnitude);

    // e^t = 2^k e^r, |r| <= ln 2 / 2.
    const auto shifted = hn::Add(hn::Mul(t, hn::Set(d, kInvLn2)), hn::Set(d, kRoundingShift));
    const auto k = hn::Sub(shifted, hn::Set(d, kRoundingShift));
    const auto whole = hn::Sub(hn::BitCast(du, shifted), hn::Set(du, kRoundingShiftBits));
    const auto r = hn::Sub(hn::Sub(t, hn::Mul(k, hn::Set(d, kLn2Hi))), hn::Mul(k, hn::Set(d, kLn2Lo)));
    const auto twoToK = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(whole, hn::Set(du, 1023))));
    const auto e = hn::Mul(ExpOfReducedLanes(d, r), twoToK);
    const auto inverse = hn::Div(hn::Set(d, 1.0), e);
    const auto half = hn::Set(d, 0.5);
    const auto coshV = hn::Mul(hn::Add(e, inverse), half);

    // sinh t = t + t^3/3! + ... + t^13/13! below kSinhSeriesBelow (the next term is under 1e-16 of t).
    const auto t2 = hn::Mul(t, t);
    auto p = hn::Set(d, 1.0 / 6227020800.0);
    p = Term(d, 1.0 / 39916800.0, t2, p);
    p = Term(d, 1.0 / 362880.0, t2, p);
    p = Term(d, 1.0 / 5040.0, t2, p);
    p = Term(d, 1.0 / 120.0, t2, p);
    p = Term(d, 1.0 / 6.0, t2, p);
    const auto sinhT = hn::IfThenElse(hn::Lt(t, hn::Set(d, kSinhSeriesBelow)), hn::Add(t, hn::Mul(hn::Mul(t, t2), p)),
                                      hn::Mul(hn::Sub(e, inverse), half));
    // sinh is odd, cosh even
    const auto sinhV = hn::Or(sinhT, hn::And(xd, hn::Set(d, -0.0)));

    // A lane the library takes has an endless slack, which settles nothing.
    const auto endless = hn::Set(d, HUGE_VAL);
    const auto sinhSlack = hn::IfThenElse(series, hn::Mul(sinhT, hn::Set(d, kHyperbolicSlack)), endless);
    const auto coshSlack = hn::IfThenElse(series, hn::Mul(coshV, hn::Set(d, kHyperbolicSlack)), endless);
    return hn::And(Settled(d, sinhV, sinhSlack, sinhF), Settled(d, coshV, coshSlack, coshF));
}

namespace four_lanes {

// The lanes of the four doubles handled side by side: two at a time on 128-bit targets, all four
// on wider ones.
using TFourTag = hn::CappedTag<double, 4>;

template <class DF>
HWY_INLINE int SettledBits(DF df, hn::Mask<DF> settled, size_t first)
{
    uint8_t bits[8] = {};
    hn::StoreMaskBits(df, settled, bits);
    return int(bits[0]) << first;
}

// `lanes` (SinCosLanes or SinhCoshLanes) of four arguments; answers a bit per settled lane.
// `first` and `second` may lie over x.
template <class TLanes>
HWY_INLINE int FourOf(const float x[4], float first[4], float second[4], const TLanes& lanes)
{
    const TFourTag d;
    const hn::Rebind<float, TFourTag> df;
    const size_t step = hn::Lanes(d);
    int good = 0;
    for (size_t i = 0; i < 4; i += step) {
        TFloats<TFourTag> a, b;
        const auto settled = lanes(d, hn::PromoteTo(d, hn::LoadU(df, x + i)), a, b);
        hn::StoreU(a, df, first + i);
        hn::StoreU(b, df, second + i);
        good |= SettledBits(df, settled, i);
    }
    return good;
}

}  // namespace four_lanes

// The settled lanes of four sines and cosines; answers a bit per settled lane.
HWY_INLINE int SinCosSettledFour(const float x[4], float sinX[4], float cosX[4])
{
    return four_lanes::FourOf(x, sinX, cosX, [](auto d, auto xd, auto& a, auto& b) { return SinCosLanes(d, xd, a, b); });
}

// The settled lanes of four hyperbolic sines and cosines; answers a bit per settled lane.
HWY_INLINE int SinhCoshSettledFour(const float x[4], float sinhX[4], float coshX[4])
{
    return four_lanes::FourOf(x, sinhX, coshX,
                              [](auto d, auto xd, auto& a, auto& b) { return SinhCoshLanes(d, xd, a, b); });
}

// SinCosSettledFour of a and SinhCoshSettledFour of b side by side, so that their chains overlap:
// the settled lanes of a in bits 0-3 and of b in bits 4-7. The outputs may lie over the arguments.
HWY_INLINE int BothSettledFour(const float a[4], const float b[4], float sinA[4], float cosA[4], float sinhB[4],
                               float coshB[4])
{
    using namespace four_lanes;
    const TFourTag d;
    const hn::Rebind<float, TFourTag> df;
    const size_t step = hn::Lanes(d);
    int good = 0;
    for (size_t i = 0; i < 4; i += step) {
        const auto ad = hn::PromoteTo(d, hn::LoadU(df, a + i));
        const auto bd = hn::PromoteTo(d, hn::LoadU(df, b + i));
        TFloats<TFourTag> s, c, sh, ch;
        const auto settledA = SinCosLanes(d, ad, s, c);
        const auto settledB = SinhCoshLanes(d, bd, sh, ch);
        hn::StoreU(s, df, sinA + i);
        hn::StoreU(c, df, cosA + i);
        hn::StoreU(sh, df, sinhB + i);
        hn::StoreU(ch, df, coshB + i);
        good |= SettledBits(df, settledA, i) | SettledBits(df, settledB, 4 + i);
    }
    return good;
}

}  // namespace narrowed_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // PLATFORM_NARROWED_FOUR_INL_H_
