// The many-at-once forms of narrowed_math.h over lanes of doubles, for the Highway code of each
// target (included inside a translation unit's per-target code, after hwy/highway.h). Each lane
// takes the double operations of the one-vector form in their order (no fused products); a lane
// whose float is not settled within the series' error, or one the one-at-a-time form hands to the
// library, is redone one at a time. The range checks are made on the floats themselves, which
// lie exactly where the doubles do.

// Highway's per-target include guard: the header is read once for every target.
#if defined(PLATFORM_NARROWED_MATH_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef PLATFORM_NARROWED_MATH_INL_H_
#undef PLATFORM_NARROWED_MATH_INL_H_
#else
#define PLATFORM_NARROWED_MATH_INL_H_
#endif

#include <hwy/highway.h>

#include "platform/float_atan-inl.h"
#include "platform/narrowed_math.h"

HWY_BEFORE_NAMESPACE();
namespace narrowed_math::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using platform::HWY_NAMESPACE::StoreOrAskLibrary;

// c + z p, rounded twice as the scalar series is.
template <class D>
HWY_INLINE hn::Vec<D> Term(D d, double c, hn::Vec<D> z, hn::Vec<D> p)
{
    return hn::Add(hn::Set(d, c), hn::Mul(z, p));
}

// The floats of v, and the lanes whose float every value within `slack` of v narrows to.
template <class D>
HWY_INLINE hn::Vec<hn::Rebind<float, D>> Narrowed(D d, hn::Vec<D> v, hn::Vec<D> slack,
                                                  hn::Mask<hn::Rebind<float, D>>& settled)
{
    (void)d;
    const hn::Rebind<float, D> df;
    const auto f = hn::DemoteTo(df, v);
    settled = hn::And(hn::Eq(f, hn::DemoteTo(df, hn::Sub(v, slack))), hn::Eq(f, hn::DemoteTo(df, hn::Add(v, slack))));
    return f;
}

// ---- sines or cosines from the table of steps (detail::StepSeries' operations) ----------------

template <bool kCosine>
HWY_INLINE int32_t SinOrCosLanes(const float* x, float* out, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const hn::RebindToSigned<decltype(d)> di;
    const int32_t step = int32_t(hn::Lanes(d));
    const detail::TStepTable& table = detail::StepTable();
    const auto slack = hn::Set(d, detail::kStepSlack);
    const auto round = hn::Set(d, detail::kStepRound);
    for (; i + step <= n; i += step) {
        const auto xf = hn::LoadU(df, x + i);
        // Lanes the one-at-a-time form takes otherwise compute on 0 and are redone.
        auto inRange = hn::Lt(hn::Abs(xf), hn::Set(df, float(detail::kStepRange)));
        if constexpr (!kCosine)
            inRange = hn::And(inRange, hn::Ne(xf, hn::Zero(df)));  // zero keeps its sign
        const auto a = hn::PromoteTo(d, hn::IfThenElseZero(inRange, xf));
        const auto shifted = hn::Add(hn::Mul(a, hn::Set(d, detail::kStepsPerRadian)), round);
        const auto k = hn::Sub(shifted, round);
        const auto rest = hn::Sub(hn::Sub(a, hn::Mul(k, hn::Set(d, detail::kStepHi))), hn::Mul(k, hn::Set(d, detail::kStepLo)));
        const auto r2 = hn::Mul(rest, rest);
        const auto cosD =
            Term(d, 1.0, r2, Term(d, -1.0 / 2.0, r2, Term(d, 1.0 / 24.0, r2, Term(d, -1.0 / 720.0, r2, hn::Set(d, 1.0 / 40320.0)))));
        const auto sinD = hn::Add(
            rest, hn::Mul(hn::Mul(rest, r2), Term(d, -1.0 / 6.0, r2, Term(d, 1.0 / 120.0, r2, hn::Set(d, -1.0 / 5040.0)))));
        const auto index = hn::And(hn::BitCast(di, shifted), hn::Set(di, detail::kSteps - 1));
        const auto c = hn::GatherIndex(d, table.cosine, index);
        const auto s = hn::GatherIndex(d, table.sine, index);
        const auto v = kCosine ? hn::Sub(hn::Mul(c, cosD), hn::Mul(s, sinD)) : hn::Add(hn::Mul(s, cosD), hn::Mul(c, sinD));
        hn::Mask<decltype(df)> settled;
        const auto f = Narrowed(d, v, slack, settled);
        const float* args = x + i;
        StoreOrAskLibrary(df, f, hn::And(inRange, settled), out + i,
                          [args](size_t lane) { return kCosine ? CosNarrowed(args[lane]) : SinNarrowed(args[lane]); });
    }
    return i;
}

// ---- sines and cosines of the same floats ------------------------------------------------------

// The sines and cosines of `a` (in range, or 0) in double, from one reduction by quarter turns.
template <class D>
HWY_INLINE void SinCosOfReduced(D d, hn::Vec<D> a, hn::Vec<D>& sinV, hn::Vec<D>& cosV, hn::Vec<D>& k)
{
    constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
    constexpr double kHalfPiHi = 0x1.921fb544p+0;  // 31 significant bits
    constexpr double kHalfPiLo = 0x1.0b4611a626331p-34;
    constexpr double kRound = 0x1.8p+52;  // adding it rounds to a whole number, k mod 4 in the low bits
    const hn::RebindToSigned<D> di;
    const auto round = hn::Set(d, kRound);
    const auto shifted = hn::Add(hn::Mul(a, hn::Set(d, kTwoOverPi)), round);
    k = hn::Sub(shifted, round);
    const auto quarter = hn::And(hn::BitCast(di, shifted), hn::Set(di, 3));
    const auto r = hn::Sub(hn::Sub(a, hn::Mul(k, hn::Set(d, kHalfPiHi))), hn::Mul(k, hn::Set(d, kHalfPiLo)));
    const auto r2 = hn::Mul(r, r);
    const auto r4 = hn::Mul(r2, r2);
    // sin r = r + r^3 (s1 + s2 r^2 + ... + s6 r^10), the pairs of terms side by side.
    const auto s12 = Term(d, -1.0 / 6.0, r2, hn::Set(d, 1.0 / 120.0));
    const auto s34 = Term(d, -1.0 / 5040.0, r2, hn::Set(d, 1.0 / 362880.0));
    const auto s56 = Term(d, -1.0 / 39916800.0, r2, hn::Set(d, 1.0 / 6227020800.0));
    const auto sinR = hn::Add(r, hn::Mul(hn::Mul(r, r2), hn::Add(s12, hn::Mul(r4, hn::Add(s34, hn::Mul(r4, s56))))));
    // cos r = 1 + r^2 (c1 + c2 r^2 + ... + c7 r^12).
    const auto c12 = Term(d, -1.0 / 2.0, r2, hn::Set(d, 1.0 / 24.0));
    const auto c34 = Term(d, -1.0 / 720.0, r2, hn::Set(d, 1.0 / 40320.0));
    const auto c56 = Term(d, -1.0 / 3628800.0, r2, hn::Set(d, 1.0 / 479001600.0));
    const auto c7 = hn::Set(d, -1.0 / 87178291200.0);
    const auto cosR =
        Term(d, 1.0, r2, hn::Add(c12, hn::Mul(r4, hn::Add(c34, hn::Mul(r4, hn::Add(c56, hn::Mul(r4, c7)))))));
    // Quarter turn q: sin x = (sin r, cos r, -sin r, -cos r)[q], cos x = (cos r, -sin r, -cos r, sin r)[q].
    const auto one = hn::Set(di, 1);
    const auto odd = hn::RebindMask(d, hn::Eq(hn::And(quarter, one), one));
    const auto sinSign = hn::BitCast(d, hn::ShiftLeft<62>(hn::And(quarter, hn::Set(di, 2))));
    const auto cosSign = hn::BitCast(d, hn::ShiftLeft<62>(hn::And(hn::Add(quarter, one), hn::Set(di, 2))));
    sinV = hn::Xor(hn::IfThenElse(odd, cosR, sinR), sinSign);
    cosV = hn::Xor(hn::IfThenElse(odd, sinR, cosR), cosSign);
}

// The sines and cosines decide their floats from the bits of the double instead of narrowing v
// and v less and more its slack: every float rounding boundary is a double whose last 29 bits are
// 1 followed by 28 zeros, so v lies more than kMarginPlaces of its own last places from every
// boundary of its binade where its last 29 bits stand that far from that pattern (a boundary of a
// neighbouring binade lies at least 2^27 places away). kMarginPlaces places are more than
// 2.2e-13 of |v|: the series' 1e-13 relative error, the library's own last place and, where |v|
// is at least kBitsFloor, the reduction's 1e-19 absolute error. Where the reduction took no
// quarter turn (k = 0) the rest is x itself and the error relative, so a smaller |v| down to
// kBitsNormal (the floats' smallest normal and more) still settles.
inline constexpr int64_t kMarginPlaces = 2048;
inline constexpr int64_t kLowBits = (int64_t(1) << 29) - 1;
inline constexpr int64_t kBoundaryBits = int64_t(1) << 28;
inline constexpr double kBitsFloor = 0x1p-20;
inline constexpr double kBitsNormal = 0x1p-120;

// The lanes of `lanes` whose v every value within the margin narrows to the same float, where
// |v| is at least `floor`.
template <class D>
HWY_INLINE hn::Mask<D> SettledByBits(D d, hn::Vec<D> v, hn::Vec<D> floor, hn::Mask<D> lanes)
{
    const hn::RebindToSigned<D> di;
    const auto low = hn::And(hn::BitCast(di, v), hn::Set(di, kLowBits));
    const auto nearBoundary = hn::And(hn::Gt(low, hn::Set(di, kBoundaryBits - kMarginPlaces - 1)),
                                      hn::Lt(low, hn::Set(di, kBoundaryBits + kMarginPlaces)));
    const auto large = hn::Ge(hn::Abs(v), floor);
    return hn::AndNot(hn::RebindMask(d, nearBoundary), hn::And(lanes, large));
}

// Stores the floats of v where `good` is set; the other lanes take `library(lane)`, worked out
// before out is written.
template <class D, class TLibrary>
HWY_INLINE void StoreOrAskLibraryOfDoubles(D d, hn::Vec<D> v, hn::Mask<D> good, float* out, TLibrary library)
{
    const hn::Rebind<float, D> df;
    StoreOrAskLibrary(df, hn::DemoteTo(df, v), d, good, out, library);
}

// float(std::sin(double(x))) (and with kCosine the cosine) of [i..n) a vector at a time while a
// whole vector is left; the index reached. The outputs may not be x.
template <bool kCosine>
HWY_INLINE int32_t SinAndCosLanes(const float* x, float* sinOut, float* cosOut, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto zero = hn::Zero(d);
    for (; i + step <= n; i += step) {
        const auto xd = hn::PromoteTo(d, hn::LoadU(df, x + i));
        const auto inRange = hn::Lt(hn::Abs(xd), hn::Set(d, 1.0e6));  // false for no number
        hn::Vec<decltype(d)> sinV, cosV, k;
        SinCosOfReduced(d, hn::IfThenElseZero(inRange, xd), sinV, cosV, k);
        const auto floor = hn::IfThenElse(hn::Eq(k, zero), hn::Set(d, kBitsNormal), hn::Set(d, kBitsFloor));
        auto good = SettledByBits(d, sinV, floor, inRange);
        const float* args = x + i;
        if constexpr (kCosine) {
            good = SettledByBits(d, cosV, floor, good);
            StoreOrAskLibraryOfDoubles(d, cosV, good, cosOut + i, [args](size_t lane) { return float(std::cos(double(args[lane]))); });
        }
        StoreOrAskLibraryOfDoubles(d, sinV, good, sinOut + i, [args](size_t lane) { return float(std::sin(double(args[lane]))); });
    }
    return i;
}

// ---- sines of angles within a quarter turn -----------------------------------------------------

// The sine's own series in x to x^17, the terms in pairs and the pairs in pairs, settled by the
// bits as the sines and cosines are (its error is relative alone).
HWY_INLINE int32_t QuarterTurnSineLanes(const float* x, float* out, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t step = int32_t(hn::Lanes(d));
    for (; i + step <= n; i += step) {
        const auto xd = hn::PromoteTo(d, hn::LoadU(df, x + i));
        const auto magnitude = hn::Abs(xd);
        const auto covered = hn::And(hn::Ge(magnitude, hn::Set(d, detail::kQuarterTurnStart)),
                                     hn::Le(magnitude, hn::Set(d, double(kHalfPi))));  // false for no number
        const auto a = hn::IfThenElseZero(covered, xd);
        const auto z = hn::Mul(a, a);
        const auto z2 = hn::Mul(z, z);
        const auto s12 = Term(d, -1.0 / 6.0, z, hn::Set(d, 1.0 / 120.0));
        const auto s34 = Term(d, -1.0 / 5040.0, z, hn::Set(d, 1.0 / 362880.0));
        const auto s56 = Term(d, -1.0 / 39916800.0, z, hn::Set(d, 1.0 / 6227020800.0));
        const auto s78 = Term(d, -1.0 / 1307674368000.0, z, hn::Set(d, 1.0 / 355687428096000.0));
        const auto p = hn::Add(hn::Add(s12, hn::Mul(z2, s34)), hn::Mul(hn::Mul(z2, z2), hn::Add(s56, hn::Mul(z2, s78))));
        const auto v = hn::Add(a, hn::Mul(hn::Mul(a, z), p));
        const float* args = x + i;
        StoreOrAskLibraryOfDoubles(d, v, SettledByBits(d, v, hn::Zero(d), covered), out + i,
                                   [args](size_t lane) { return float(std::sin(double(args[lane]))); });
    }
    return i;
}

// ---- exponentials and logarithms ---------------------------------------------------------------

// exp_series::ExpOfReduced's two chains.
template <class D>
HWY_INLINE hn::Vec<D> ExpOfReducedLanes(D d, hn::Vec<D> r)
{
    const auto r2 = hn::Mul(r, r);
    auto even = hn::Set(d, 1.0 / 479001600.0);  // 1/12!
    for (double c : {1.0 / 3628800.0, 1.0 / 40320.0, 1.0 / 720.0, 1.0 / 24.0, 1.0 / 2.0, 1.0})
        even = Term(d, c, r2, even);
    auto odd = hn::Set(d, 1.0 / 6227020800.0);  // 1/13!
    for (double c : {1.0 / 39916800.0, 1.0 / 362880.0, 1.0 / 5040.0, 1.0 / 120.0, 1.0 / 6.0, 1.0})
        odd = Term(d, c, r2, odd);
    return hn::Add(even, hn::Mul(r, odd));
}

// ExpNarrowed's double for lanes of a (|a| < 80): the whole-number rounding of a / ln 2 by adding
// 1.5 * 2^52 (what nearbyint does below 2^51), and the power of two from its bits (exact, as
// ldexp is: |k| <= 116).
template <class D>
HWY_INLINE hn::Vec<D> ExpOfLanes(D d, hn::Vec<D> a)
{
    constexpr double kLn2Hi = 0.693147180369123816490;
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kInvLn2 = 1.44269504088896338700;
    constexpr double kRound = 0x1.8p+52;
    const hn::RebindToSigned<D> di;
    const auto round = hn::Set(d, kRound);
    const auto shifted = hn::Add(hn::Mul(a, hn::Set(d, kInvLn2)), round);
    const auto k = hn::Sub(shifted, round);
    const auto r = hn::Sub(hn::Sub(a, hn::Mul(k, hn::Set(d, kLn2Hi))), hn::Mul(k, hn::Set(d, kLn2Lo)));
    const auto kBits = hn::Sub(hn::BitCast(di, shifted), hn::BitCast(di, round));
    const auto power = hn::BitCast(d, hn::ShiftLeft<52>(hn::Add(kBits, hn::Set(di, 1023))));
    return hn::Mul(ExpOfReducedLanes(d, r), power);
}

// LogNarrowed's double for lanes of x (positive and finite, others 1): frexp's split built from
// the bits, m in [sqrt(1/2), sqrt(2)), and log m as 2 atanh((m - 1) / (m + 1)) by its series.
template <class D>
HWY_INLINE hn::Vec<D> LogOfLanes(D d, hn::Vec<D> x)
{
    constexpr double kLn2 = 0.693147180559945309417;
    constexpr double kTwo52 = 0x1p+52;
    const hn::RebindToSigned<D> di;
    const auto exponentBits = hn::Set(di, int64_t(0x7FF) << 52);
    const auto bits = hn::BitCast(di, x);
    const auto biased = hn::ShiftRight<52>(hn::And(bits, exponentBits));
    auto m = hn::BitCast(d, hn::Or(hn::AndNot(exponentBits, bits), hn::Set(di, int64_t(1022) << 52)));  // [1/2, 1)
    const auto two52 = hn::Set(d, kTwo52);
    auto e = hn::Sub(hn::Sub(hn::BitCast(d, hn::Or(biased, hn::BitCast(di, two52))), two52), hn::Set(d, 1022.0));
    const auto small = hn::Lt(m, hn::Set(d, 0.70710678118654752440));
    m = hn::IfThenElse(small, hn::Mul(m, hn::Set(d, 2.0)), m);
    e = hn::IfThenElse(small, hn::Sub(e, hn::Set(d, 1.0)), e);
    const auto one = hn::Set(d, 1.0);
    const auto s = hn::Div(hn::Sub(m, one), hn::Add(m, one));
    const auto s2 = hn::Mul(s, s);
    auto p = hn::Set(d, 1.0 / 23.0);
    for (double c : {21.0, 19.0, 17.0, 15.0, 13.0, 11.0, 9.0, 7.0, 5.0, 3.0, 1.0})
        p = Term(d, 1.0 / c, s2, p);
    return hn::Add(hn::Mul(e, hn::Set(d, kLn2)), hn::Mul(hn::Mul(hn::Set(d, 2.0), s), p));
}

// ExpNarrowed (with kLog, LogNarrowed) of [i..n) a vector at a time while a whole vector is left;
// the index reached. out may be x itself.
template <bool kLog>
HWY_INLINE int32_t ExpOrLogLanes(const float* x, float* out, int32_t i, int32_t n)
{
    const hn::ScalableTag<double> d;
    const hn::Rebind<float, decltype(d)> df;
    const int32_t step = int32_t(hn::Lanes(d));
    for (; i + step <= n; i += step) {
        const auto xf = hn::LoadU(df, x + i);
        hn::Mask<decltype(df)> inRange, settled;  // false for no number
        hn::Vec<decltype(df)> f;
        if constexpr (kLog) {
            inRange = hn::And(hn::Gt(xf, hn::Zero(df)), hn::Lt(xf, hn::Inf(df)));
            const auto v = LogOfLanes(d, hn::PromoteTo(d, hn::IfThenElse(inRange, xf, hn::Set(df, 1.0f))));
            f = Narrowed(d, v, hn::Mul(hn::Set(d, 1.0e-14), hn::Max(hn::Abs(v), hn::Set(d, 1.0))), settled);
        } else {
            inRange = hn::Lt(hn::Abs(xf), hn::Set(df, 80.0f));
            const auto v = ExpOfLanes(d, hn::PromoteTo(d, hn::IfThenElseZero(inRange, xf)));
            f = Narrowed(d, v, hn::Mul(v, hn::Set(d, 1.0e-14)), settled);
        }
        const float* args = x + i;
        StoreOrAskLibrary(df, f, hn::And(inRange, settled), out + i,
                          [args](size_t lane) { return kLog ? LogNarrowed(args[lane]) : ExpNarrowed(args[lane]); });
    }
    return i;
}

}  // namespace narrowed_math::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // PLATFORM_NARROWED_MATH_INL_H_
