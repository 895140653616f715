// Where the map's function values fall in the frame: the folds of their angle and modulus into
// the picture's span, one value at a time and four or eight at once over lanes, with the same
// float operations in each lane.
#include <cmath>
#include <cstdint>

#include "platform/float_atan.h"
#include "platform/math_consts.h"
#include "saver/complex_map_parts.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/complex_map_positions.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "platform/float_atan-inl.h"

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The ratios' arc tangents are taken in doubles: two lanes at a time on 128-bit targets, four on
// wider ones.
using TDoubleTag = hn::CappedTag<double, 4>;
using TFloatTag = hn::Rebind<float, TDoubleTag>;
using TFloats = hn::Vec<TFloatTag>;
constexpr size_t kMostLanes = 4;

// FoldedAngleOf in lanes, for finite u and v.
HWY_INLINE TFloats FoldedAngleLanes(TFloats u, TFloats v, TFloats atanOfRatio)
{
    const TFloatTag df;
    const auto zero = hn::Zero(df);
    const auto pi = hn::Set(df, kPi);
    const auto twoPi = hn::Set(df, kTwoPi);
    const auto vNegative = hn::Lt(v, zero);
    auto t = hn::IfThenElse(hn::Lt(u, zero), hn::Add(atanOfRatio, pi),
                            hn::IfThenElse(vNegative, hn::Add(atanOfRatio, twoPi), atanOfRatio));
    t = hn::IfThenElse(hn::Gt(t, twoPi), hn::Sub(t, twoPi), t);
    t = hn::IfThenElse(hn::Eq(u, zero), hn::IfThenElse(vNegative, hn::Set(df, kThreeHalfPi), hn::Set(df, kHalfPi)), t);
    return hn::IfThenElse(hn::Gt(t, pi), hn::Sub(twoPi, t), t);
}

// FoldModulus in lanes, for finite moduli: each lane steps through the same powers of pi.
HWY_INLINE TFloats FoldModulusLanes(TFloats m)
{
    const TFloatTag df;
    const auto one = hn::Set(df, 1.0f);
    const auto big = hn::Gt(m, one);
    if (hn::AllFalse(df, big))
        return m;
    const auto pi = hn::Set(df, kPi);
    auto lo = one;
    auto hi = pi;
    auto flip = big;
    for (auto on = hn::Gt(m, hi); !hn::AllFalse(df, on); on = hn::And(on, hn::Gt(m, hi))) {
        lo = hn::IfThenElse(on, hi, lo);
        flip = hn::Xor(flip, on);
        hi = hn::IfThenElse(on, hn::Mul(hi, pi), hi);
    }
    const auto r = hn::Div(hn::Sub(m, lo), hn::Sub(hi, lo));
    return hn::IfThenElse(big, hn::IfThenElse(flip, hn::Sub(one, r), r), m);
}

// FoldIntoSpan of the lanes' positions: those outside the span one by one.
HWY_INLINE TFloats FoldIntoSpanLanes(TFloats v, float first, float last, int32_t size)
{
    const TFloatTag df;
    if (hn::AllTrue(df, hn::And(hn::Ge(v, hn::Set(df, first)), hn::Le(v, hn::Set(df, last)))))
        return v;
    float lanes[kMostLanes];
    hn::StoreU(v, df, lanes);
    for (size_t k = 0; k < hn::Lanes(df); ++k)
        lanes[k] = FoldIntoSpan(lanes[k], first, last, size);
    return hn::LoadU(df, lanes);
}

// PositionOf of n values (a whole number of fours) a vector at a time: values whose squared
// modulus is finite go through the folds in lanes with the same float operations.
void PositionsOfLanes(const TMapJob& job, const TComplex* w, int32_t n, float* X, float* Y)
{
    const TFloatTag df;
    const size_t step = hn::Lanes(df);
    const auto zero = hn::Zero(df);
    for (size_t i = 0; i < size_t(n); i += step) {
        float us[kMostLanes], vs[kMostLanes];
        for (size_t k = 0; k < step; ++k) {
            us[k] = w[i + k].re;
            vs[k] = w[i + k].im;
        }
        const auto u = hn::LoadU(df, us);
        const auto v = hn::LoadU(df, vs);
        const auto atanOfRatio = platform::HWY_NAMESPACE::AtanToFloatOfLanes(TDoubleTag(), hn::IfThenZeroElse(hn::Eq(u, zero), hn::Div(v, u)));
        const auto square = hn::Add(hn::Mul(u, u), hn::Mul(v, v));
        // A finite squared modulus has a finite u and v. Values that are not numbers or overflow
        // take the scalar way, which gives their not-a-number signs as it makes them.
        const auto finite = hn::Lt(square, hn::Inf(df));
        const auto theta = FoldedAngleLanes(u, v, atanOfRatio);
        // float(sqrt(double(s))) is sqrt in single precision: a double holds more than twice the digits.
        const auto modulus = hn::IfThenElseZero(finite, hn::Sqrt(square));
        const auto x = hn::IfThenElseZero(
            finite, hn::Add(hn::Mul(hn::Div(theta, hn::Set(df, kPi)), hn::Set(df, float(job.tw))), hn::Set(df, float(job.x0))));
        const auto y = hn::IfThenElseZero(
            finite, hn::Add(hn::Mul(FoldModulusLanes(modulus), hn::Set(df, float(job.th))), hn::Set(df, float(job.y0))));
        hn::StoreU(FoldIntoSpanLanes(x, job.spanLeft, job.spanLastX, job.spanWidth), df, X + i);
        hn::StoreU(FoldIntoSpanLanes(y, job.spanTop, job.spanLastY, job.spanHeight), df, Y + i);
        if (hn::AllTrue(df, finite)) [[likely]]
            continue;
        float atans[kMostLanes];
        uint8_t finiteBits[8] = {};
        hn::StoreU(atanOfRatio, df, atans);
        hn::StoreMaskBits(df, finite, finiteBits);
        for (size_t k = 0; k < step; ++k)
            if (!((finiteBits[0] >> k) & 1))
                PositionOfAngle(job, w[i + k], FoldedAngleOf(us[k], vs[k], atans[k]), X[i + k], Y[i + k]);
    }
}

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace complex_map {

HWY_EXPORT(PositionsOfLanes);

float FoldedAngleOf(float u, float v, float atanOfRatio)
{
    float t = 0.0f;
    if (u == 0.0f) {
        t = v >= 0.0f ? kHalfPi : kThreeHalfPi;
    } else {
        t = atanOfRatio;
        if (u < 0.0f)
            t += kPi;
        else if (v < 0.0f)
            t += kTwoPi;
        if (t > kTwoPi)
            t -= kTwoPi;
    }
    if (t > kPi)
        t = kTwoPi - t;
    return t;
}

float FoldedAngle(float u, float v)
{
    return FoldedAngleOf(u, v, u == 0.0f ? 0.0f : platform::AtanToFloat(v / u));
}

float FoldModulus(float m)
{
    if (!(m > 1.0f))
        return m;
    float lo = 1.0f;
    float hi = kPi;
    bool flip = true;
    while (m > hi) {  // ends once hi overflows to infinity at the latest
        lo = hi;
        flip = !flip;
        hi *= kPi;
    }
    m = (m - lo) / (hi - lo);
    return flip ? 1.0f - m : m;
}

float FoldIntoSpan(float v, float first, float last, int32_t size)
{
    if (size <= 0)
        return first;
    if (v < first) {
        const float e = first - v;
        int64_t whole = 0;
        if (!layer_sampling::TruncToInt64(e, whole))
            return v;
        const int64_t q = whole / size;
        const float rho = e - float(q) * float(size);
        return (q % 2 != 0) ? last - rho : first + rho;
    }
    if (v > last) {
        const float e = v - last;
        int64_t whole = 0;
        if (!layer_sampling::TruncToInt64(e, whole))
            return v;
        const int64_t q = whole / size;
        const float rho = e - float(q) * float(size);
        return (q % 2 != 0) ? first + rho : last - rho;
    }
    return v;
}

void PositionOfAngle(const TMapJob& job, TComplex w, float theta, float& X, float& Y)
{
    const float modulus = float(std::sqrt(double(w.re * w.re + w.im * w.im)));
    X = theta / kPi * float(job.tw) + float(job.x0);
    Y = complex_map::FoldModulus(modulus) * float(job.th) + float(job.y0);
    X = FoldIntoSpan(X, job.spanLeft, job.spanLastX, job.spanWidth);
    Y = FoldIntoSpan(Y, job.spanTop, job.spanLastY, job.spanHeight);
}

void PositionOf(const TMapJob& job, TComplex w, float& X, float& Y)
{
    PositionOfAngle(job, w, complex_map::FoldedAngle(w.re, w.im), X, Y);
}

void PositionsOf(const TMapJob& job, const TComplex* w, int32_t n, float* X, float* Y)
{
    HWY_DYNAMIC_DISPATCH(PositionsOfLanes)(job, w, n, X, Y);
}

}  // namespace complex_map
#endif  // HWY_ONCE
