// The polar directions over lanes of doubles, dispatched once a call to the widest lanes the
// processor has (on AVX-512, to the eight-lane form of platform/lanes/polar_eight.h, which these
// lanes cannot match in speed). Every lane that the lanes decide gives the library's floats, so
// every target answers alike; the others are redone by the library.
#include "kernels/polar_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kernels/radial_maps.h"
#include "platform/lanes/polar_eight.h"
#include "platform/math_consts.h"

// Once, outside the code compiled for each target.
#ifndef KERNELS_POLAR_LANES_ONCE_
#define KERNELS_POLAR_LANES_ONCE_
namespace polar_lanes {

// The library's cosine and sine (as PolarDirection answers there) for the lanes set in `redo`.
inline void RedoByLibrary(const float* dx, const float* dy, uint64_t redo, float* cosA, float* sinA)
{
    for (int k = 0; redo != 0; ++k, redo >>= 1)
        if ((redo & 1) != 0)
            PolarDirectionByLibrary(dx[k], dy[k], cosA[k], sinA[k]);
}

}  // namespace polar_lanes
#endif

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/polar_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/lanes/mask_bits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace polar_lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using platform::lanes::HWY_NAMESPACE::MaskBits;

using platform::lanes::kAtanPoly;
using platform::lanes::kSqrt3;
using platform::lanes::kTanFivePiOver12;
using platform::lanes::kTanPiOver12;

// a b + c, rounded twice.
template <class V>
HWY_INLINE V MulThenAdd(V a, V b, V c)
{
    return hn::Add(hn::Mul(a, b), c);
}

// The arc tangent of the lanes of x. |x| is reduced to |u| <= tan(pi/12) by one division,
// atan |x| = k pi/6 + atan u, with u = |x|, (sqrt3 |x| - 1) / (|x| + sqrt3), (|x| - sqrt3) /
// (1 + sqrt3 |x|) or -1 / |x| for k = 0..3 (the turns by pi/6 and the reciprocal folded into one
// quotient). The roundings of the reduction (and sqrt3's) move u by at most 1.1e-16 together,
// the polynomial adds 6.3e-18 and its roundings 3.1e-17 (its own terms stay below 0.025 u), the
// constants k pi/6 lie within 1.2e-16 of theirs and the sum rounds once more, by at most 1.1e-16:
// the result lies within 4e-16 of the exact value (and within 2 ulp of it where k = 0, where
// u = |x| and every error is relative).
template <class D>
HWY_INLINE hn::Vec<D> AtanLanes(D d, hn::Vec<D> x)
{
    const auto one = hn::Set(d, 1.0);
    const auto sqrt3 = hn::Set(d, kSqrt3);
    const auto ax = hn::Abs(x);
    const auto past15 = hn::Gt(ax, hn::Set(d, kTanPiOver12));
    const auto past45 = hn::Gt(ax, one);
    const auto past75 = hn::Gt(ax, hn::Set(d, kTanFivePiOver12));
    auto num = hn::IfThenElse(past15, MulThenAdd(ax, sqrt3, hn::Set(d, -1.0)), ax);
    auto den = hn::IfThenElse(past15, hn::Add(ax, sqrt3), one);
    auto offset = hn::IfThenElseZero(past15, hn::Set(d, kPiD / 6.0));
    num = hn::IfThenElse(past45, hn::Sub(ax, sqrt3), num);
    den = hn::IfThenElse(past45, MulThenAdd(ax, sqrt3, one), den);
    offset = hn::IfThenElse(past45, hn::Set(d, kPiD / 3.0), offset);
    num = hn::IfThenElse(past75, hn::Set(d, -1.0), num);
    den = hn::IfThenElse(past75, ax, den);
    offset = hn::IfThenElse(past75, hn::Set(d, kHalfPiD), offset);
    const auto u = hn::Div(num, den);
    const auto z = hn::Mul(u, u);
    const auto z2 = hn::Mul(z, z);
    const auto z4 = hn::Mul(z2, z2);
    const auto c = [&d](int k) { return hn::Set(d, kAtanPoly[k]); };
    // The coefficients in pairs, the pairs in pairs (three steps where one after another would be
    // seven).
    const auto p03 = MulThenAdd(z2, MulThenAdd(z, c(3), c(2)), MulThenAdd(z, c(1), c(0)));
    const auto p47 = MulThenAdd(z2, MulThenAdd(z, c(7), c(6)), MulThenAdd(z, c(5), c(4)));
    const auto poly = MulThenAdd(z4, p47, p03);
    const auto absolute = hn::Add(offset, MulThenAdd(hn::Mul(u, z), poly, u));
    // The sign of x, flipped onto the angle of |x|.
    return hn::Xor(absolute, hn::And(x, hn::SignBit(d)));
}

// PolarDirectionOfAtan's steps in lanes with AtanLanes for the library's atan, for the lanes of
// (dx, dy) (as many floats as `dd` has doubles); the lanes that the library must answer
// (PolarNeedsLibrary's, and those whose angle, cosine or sine lies too near a float boundary) are
// set in the answer, and their cosines and sines mean nothing.
template <class DD>
HWY_INLINE hn::Mask<hn::Rebind<float, DD>> DirectionLanes(DD dd, hn::Vec<hn::Rebind<float, DD>> dx,
                                                          hn::Vec<hn::Rebind<float, DD>> dy,
                                                          hn::Vec<hn::Rebind<float, DD>>& cosA,
                                                          hn::Vec<hn::Rebind<float, DD>>& sinA)
{
    constexpr double kPiError = -1.2246467991473532e-16;  // kPiD - pi
    constexpr double kTwoPiError = double(kTwoPi) - 2.0 * kPiD - 2.4492935982947064e-16;  // kTwoPi - 2 pi
    constexpr double kSlack = 4.0e-15;  // as in PolarDirectionOfAtan
    // The angle within |angle| 2^-47 of AtanLanes' rounds to the float the library's does.
    constexpr double kAngleMargin = 0x1p-47;
    const hn::Rebind<float, DD> df;
    const auto zeroF = hn::Zero(df);
    const auto vertical = hn::Eq(dx, zeroF);
    const auto q = hn::IfThenZeroElse(vertical, hn::Div(dy, dx));
    // As PolarNeedsLibrary: on the vertical, and for huge or no ratios.
    const auto redo = hn::Or(vertical, hn::Not(hn::Lt(hn::Abs(q), hn::Set(df, 1.0e30f))));

    const auto zero = hn::Zero(dd);
    const auto one = hn::Set(dd, 1.0);
    const auto qd = hn::PromoteTo(dd, q);
    const auto atanQ = AtanLanes(dd, qd);
    const auto c = hn::Div(one, hn::Sqrt(MulThenAdd(qd, qd, one)));
    const auto left = hn::Lt(hn::PromoteTo(dd, dx), zero);
    const auto below = hn::AndNot(left, hn::Lt(hn::PromoteTo(dd, dy), zero));
    const auto turn = hn::IfThenElse(left, hn::Set(dd, kPiD), hn::IfThenElseZero(below, hn::Set(dd, double(kTwoPi))));
    const auto turnError =
        hn::IfThenElse(left, hn::Set(dd, kPiError), hn::IfThenElseZero(below, hn::Set(dd, kTwoPiError)));
    const auto qc = hn::Mul(qd, c);
    // Negation flips the sign bit alone.
    const auto cosT = hn::IfThenElse(left, hn::Neg(c), c);
    const auto sinT = hn::IfThenElse(left, hn::Neg(qc), qc);
    const auto t = hn::Add(atanQ, turn);
    const auto margin = hn::Mul(hn::Abs(t), hn::Set(dd, kAngleMargin));
    // Rounding to float never reverses an order, so the ends of an interval round alike exactly
    // when every point of it rounds to the same float.
    const auto settled = [&](hn::Vec<DD> v, hn::Vec<DD> slack) {
        return hn::Eq(hn::DemoteTo(df, hn::Sub(v, slack)), hn::DemoteTo(df, hn::Add(v, slack)));
    };
    const auto angleSettled = settled(t, margin);
    const auto delta = hn::Add(hn::Add(hn::Sub(hn::PromoteTo(dd, hn::DemoteTo(df, t)), t), hn::Sub(hn::Sub(t, turn), atanQ)),
                               turnError);
    const auto half = hn::Mul(hn::Mul(hn::Set(dd, 0.5), delta), delta);
    const auto keep = hn::Sub(one, half);
    const auto cosD = hn::Sub(hn::Mul(cosT, keep), hn::Mul(sinT, delta));
    const auto sinD = hn::Add(hn::Mul(sinT, keep), hn::Mul(cosT, delta));
    cosA = hn::DemoteTo(df, cosD);
    sinA = hn::DemoteTo(df, sinD);
    const auto slack = hn::Set(dd, kSlack);
    return hn::Or(redo, hn::Not(hn::And(angleSettled, hn::And(settled(cosD, slack), settled(sinD, slack)))));
}

// One vector of lanes from dx, dy into cosA, sinA, the library's lanes redone; answers those lanes.
template <class DD>
HWY_INLINE uint64_t DirectionVector(DD dd, const float* dx, const float* dy, float* cosA, float* sinA)
{
    const hn::Rebind<float, DD> df;
    hn::Vec<decltype(df)> c, s;
    const auto library = DirectionLanes(dd, hn::LoadU(df, dx), hn::LoadU(df, dy), c, s);
    hn::StoreU(c, df, cosA);
    hn::StoreU(s, df, sinA);
    const uint64_t redo = hn::AllFalse(df, library) ? 0 : MaskBits(df, library);
    if (redo != 0)
        RedoByLibrary(dx, dy, redo, cosA, sinA);
    return redo;
}

template <class DD>
HWY_INLINE int32_t DirectionVectors(DD dd, const float* dx, const float* dy, float* cosA, float* sinA, int32_t i,
                                    int32_t n)
{
    const int32_t lanes = int32_t(hn::Lanes(dd));
    for (; i + lanes <= n; i += lanes)
        DirectionVector(dd, dx + i, dy + i, cosA + i, sinA + i);
    return i;
}

// Samples come in groups of four: what the widest vectors leave is taken four at a time, and a
// last few in a group of four that repeats the first of them.
using TFour = hn::CappedTag<double, 4>;

void DirectionArray(const float* dx, const float* dy, float* cosA, float* sinA, int32_t n)
{
    int32_t i = DirectionVectors(hn::ScalableTag<double>(), dx, dy, cosA, sinA, 0, n);
    i = DirectionVectors(TFour(), dx, dy, cosA, sinA, i, n);
    if (i < n) {
        constexpr int32_t kMax = 4;
        const int32_t rest = n - i;
        float x[kMax], y[kMax], c[kMax], s[kMax];
        for (int32_t k = 0; k < kMax; ++k) {
            x[k] = dx[i + (k < rest ? k : 0)];
            y[k] = dy[i + (k < rest ? k : 0)];
        }
        DirectionVectors(TFour(), x, y, c, s, 0, kMax);
        std::copy(c, c + rest, cosA + i);
        std::copy(s, s + rest, sinA + i);
    }
}

uint32_t LibraryLanesOfFourArray(const float* dx, const float* dy)
{
    const TFour dd;
    const hn::Rebind<float, TFour> df;
    const int32_t lanes = int32_t(hn::Lanes(dd));
    uint32_t library = 0;
    for (int32_t i = 0; i < 4; i += lanes) {
        hn::Vec<decltype(df)> c, s;
        const auto redo = DirectionLanes(dd, hn::LoadU(df, dx + i), hn::LoadU(df, dy + i), c, s);
        library |= uint32_t(MaskBits(df, redo)) << i;
    }
    return library;
}

void AtanArray(const double* x, double* out)
{
    const TFour d;
    for (size_t i = 0; i < 4; i += hn::Lanes(d))
        hn::StoreU(AtanLanes(d, hn::LoadU(d, x + i)), d, out + i);
}

}  // namespace polar_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace polar_lanes {

HWY_EXPORT(DirectionArray);
HWY_EXPORT(LibraryLanesOfFourArray);
HWY_EXPORT(AtanArray);

namespace {

// DirectionMany by the eight-lane AVX-512 form (platform/lanes/polar_eight.h): eight at a time, a
// last four in twice, a last group of other size repeating its first lane to eight.
void DirectionManyByEight(const float* dx, const float* dy, float* cosA, float* sinA, int32_t n)
{
    constexpr int32_t kEight = 8, kFour = 4;
    int32_t i = 0;
    for (; i + kEight <= n; i += kEight)
        RedoByLibrary(dx + i, dy + i, platform::lanes::PolarDirectionEight(dx + i, dy + i, cosA + i, sinA + i),
                      cosA + i, sinA + i);
    if (i + kFour == n) {
        RedoByLibrary(dx + i, dy + i, platform::lanes::PolarDirectionFourTwice(dx + i, dy + i, cosA + i, sinA + i),
                      cosA + i, sinA + i);
    } else if (i < n) {
        const int32_t rest = n - i;
        float x[kEight], y[kEight], c[kEight], s[kEight];
        for (int32_t k = 0; k < kEight; ++k) {
            x[k] = dx[i + (k < rest ? k : 0)];
            y[k] = dy[i + (k < rest ? k : 0)];
        }
        const uint32_t redo = platform::lanes::PolarDirectionEight(x, y, c, s) & ((1u << rest) - 1u);
        std::copy(c, c + rest, cosA + i);
        std::copy(s, s + rest, sinA + i);
        RedoByLibrary(dx + i, dy + i, redo, cosA + i, sinA + i);
    }
}

}  // namespace

void AtanFour(const double* x, double* out)
{
    if (platform::lanes::PolarEightChosen())
        platform::lanes::PolarAtanFour(x, out);
    else
        HWY_DYNAMIC_DISPATCH(AtanArray)(x, out);
}

void DirectionMany(const float* dx, const float* dy, float* cosA, float* sinA, int32_t n)
{
    if (platform::lanes::PolarEightChosen())
        DirectionManyByEight(dx, dy, cosA, sinA, n);
    else
        HWY_DYNAMIC_DISPATCH(DirectionArray)(dx, dy, cosA, sinA, n);
}

void DirectionFour(dib_sampler::TFloat4 dx, dib_sampler::TFloat4 dy, dib_sampler::TFloat4& cosA,
                   dib_sampler::TFloat4& sinA)
{
    float x[4], y[4], c[4], s[4];
    std::memcpy(x, &dx, sizeof x);
    std::memcpy(y, &dy, sizeof y);
    DirectionMany(x, y, c, s, 4);
    std::memcpy(&cosA, c, sizeof c);
    std::memcpy(&sinA, s, sizeof s);
}

uint32_t LibraryLanesOfFour(dib_sampler::TFloat4 dx, dib_sampler::TFloat4 dy)
{
    float x[4], y[4], c[4], s[4];
    std::memcpy(x, &dx, sizeof x);
    std::memcpy(y, &dy, sizeof y);
    if (platform::lanes::PolarEightChosen())
        return platform::lanes::PolarDirectionFourTwice(x, y, c, s);
    return HWY_DYNAMIC_DISPATCH(LibraryLanesOfFourArray)(x, y);
}

}  // namespace polar_lanes
#endif  // HWY_ONCE
