// Simplex noise of a vector of points over lanes, for the Highway code of each target (included
// inside a translation unit's per-target code, after hwy/highway.h): each lane does
// TSimplexField::Eval's float operations in Eval's order, so every target gives Eval's floats.
// A corner beyond the kernel's reach adds +0 instead of nothing, which leaves every sum as it is
// (a sum that starts at +0 is never -0), so that no lane needs a branch. Only the permutation and
// gradient lookups are taken lane by lane, or once for each triangle of the lattice the points
// share.

// Highway's per-target include guard: the header is read once for every target.
#if defined(ENGINE_NOISE_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef ENGINE_NOISE_INL_H_
#undef ENGINE_NOISE_INL_H_
#else
#define ENGINE_NOISE_INL_H_
#endif

#include <hwy/highway.h>

#include <climits>
#include <cstring>

#include "engine/noise.h"
#include "platform/lanes/mask_bits-inl.h"

HWY_BEFORE_NAMESPACE();
namespace noise_detail::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
using platform::lanes::HWY_NAMESPACE::MaskBits;

// int32_t(v) of every lane as this processor's one-at-a-time conversion answers it: toward zero,
// and INT_MIN for no number and for values beyond the integers (where Highway saturates).
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> TruncatedLanes(DF df, hn::Vec<DF> v)
{
    const hn::RebindToSigned<DF> di;
    const auto inRange = hn::Lt(hn::Abs(v), hn::Set(df, 2147483648.0f));
    return hn::IfThenElse(hn::RebindMask(di, inRange), hn::ConvertTo(di, v), hn::Set(di, INT_MIN));
}

// The gradients of the three corners of each lane's triangle: lattice cell (i, j), the middle
// corner stepping along x where xFirst is set.
template <class DF>
HWY_INLINE void CornerGradientLanes(DF df, const TFieldOptions& field, hn::Vec<hn::RebindToSigned<DF>> i,
                                    hn::Vec<hn::RebindToSigned<DF>> j, hn::Mask<DF> xFirst, hn::Vec<DF> (&gx)[3],
                                    hn::Vec<DF> (&gy)[3])
{
    const hn::RebindToSigned<DF> di;
    const size_t lanes = hn::Lanes(df);
    const uint64_t all = lanes >= 64 ? ~uint64_t(0) : (uint64_t(1) << lanes) - 1;
    const uint64_t xStep = MaskBits(df, xFirst);
    // The lanes on the triangle of lane `lane` (cell and middle corner).
    HWY_ALIGN int32_t is[HWY_MAX_BYTES / sizeof(int32_t)], js[HWY_MAX_BYTES / sizeof(int32_t)];
    hn::Store(i, di, is);
    hn::Store(j, di, js);
    const auto onTriangleOf = [&](size_t lane) {
        const auto same = hn::And(hn::Eq(i, hn::Set(di, is[lane])), hn::Eq(j, hn::Set(di, js[lane])));
        const uint64_t step = (xStep >> lane) & 1;
        return MaskBits(di, same) & (step != 0 ? xStep : ~xStep) & all;
    };
    const auto set = [&](const int (&k)[3], int c, int axis) { return hn::Set(df, field.grad[k[c]][axis]); };
    const uint64_t onA = onTriangleOf(0);
    if (onA == all) {
        // Neighbouring points mostly share a triangle: its corners are looked up once.
        int k[3];
        CornerGradients(field.permX, field.permY, is[0], js[0], uint32_t(xStep & 1), k);
        for (int c = 0; c < 3; ++c) {
            gx[c] = set(k, c, 0);
            gy[c] = set(k, c, 1);
        }
        return;
    }
    const size_t b = size_t(__builtin_ctzll(~onA & all));
    const uint64_t onB = onTriangleOf(b);
    if ((onA | onB) == all) {
        // Two triangles (a row of neighbours crossing an edge of the lattice): each one's corners
        // are looked up once.
        int kA[3], kB[3];
        CornerGradients(field.permX, field.permY, is[0], js[0], uint32_t(xStep & 1), kA);
        CornerGradients(field.permX, field.permY, is[b], js[b], uint32_t(xStep >> b) & 1, kB);
        const auto onBLanes = hn::RebindMask(
            df, hn::And(hn::Eq(i, hn::Set(di, is[b])), hn::Eq(j, hn::Set(di, js[b]))));
        const auto laneB = ((xStep >> b) & 1) != 0 ? hn::And(onBLanes, xFirst) : hn::AndNot(xFirst, onBLanes);
        for (int c = 0; c < 3; ++c) {
            gx[c] = hn::IfThenElse(laneB, set(kB, c, 0), set(kA, c, 0));
            gy[c] = hn::IfThenElse(laneB, set(kB, c, 1), set(kA, c, 1));
        }
        return;
    }
    HWY_ALIGN float lanesX[3][HWY_MAX_BYTES / sizeof(float)], lanesY[3][HWY_MAX_BYTES / sizeof(float)];
    for (size_t lane = 0; lane < lanes; ++lane) {
        int k[3];
        CornerGradients(field.permX, field.permY, is[lane], js[lane], uint32_t(xStep >> lane) & 1, k);
        for (int c = 0; c < 3; ++c) {
            lanesX[c][lane] = field.grad[k[c]][0];
            lanesY[c][lane] = field.grad[k[c]][1];
        }
    }
    for (int c = 0; c < 3; ++c) {
        gx[c] = hn::Load(df, lanesX[c]);
        gy[c] = hn::Load(df, lanesY[c]);
    }
}

// The noise of the points (x, y) of a vector, as Eval answers each. kValue and kSlopes choose the
// answers made (the value, the partial derivatives): a caller that moves along the slopes never
// reads the value, and one without derivatives has none to read.
template <bool kValue, bool kSlopes, class DF>
HWY_INLINE void EvalLanes(DF df, const TFieldOptions& field, hn::Vec<DF> x, hn::Vec<DF> y, hn::Vec<DF>& value,
                          hn::Vec<DF>& dx, hn::Vec<DF>& dy)
{
    const auto zero = hn::Zero(df);
    const auto one = hn::Set(df, 1.0f);
    x = hn::IfThenElse(hn::Lt(x, zero), hn::Sub(zero, x), x);
    y = hn::IfThenElse(hn::Lt(y, zero), hn::Sub(zero, y), y);
    const auto skew = hn::Mul(hn::Add(x, y), hn::Set(df, kSkew));
    const auto i = TruncatedLanes(df, hn::Add(x, skew));
    const auto j = TruncatedLanes(df, hn::Add(y, skew));
    const auto t = hn::Mul(hn::ConvertTo(df, hn::Add(i, j)), hn::Set(df, kUnskew));
    const auto x0 = hn::Add(hn::Sub(x, hn::ConvertTo(df, i)), t);
    const auto y0 = hn::Add(hn::Sub(y, hn::ConvertTo(df, j)), t);
    const auto xFirst = hn::Gt(x0, y0);  // the middle corner steps along x
    const auto unskew = hn::Set(df, kUnskew);
    const auto unskew2 = hn::Set(df, kUnskew2);
    const hn::Vec<DF> xs[3] = {x0, hn::Add(hn::Sub(x0, hn::IfThenElseZero(xFirst, one)), unskew),
                               hn::Add(hn::Sub(x0, one), unskew2)};
    const hn::Vec<DF> ys[3] = {y0, hn::Add(hn::Sub(y0, hn::IfThenZeroElse(xFirst, one)), unskew),
                               hn::Add(hn::Sub(y0, one), unskew2)};
    hn::Vec<DF> gx[3], gy[3];
    CornerGradientLanes(df, field, i, j, xFirst, gx, gy);

    auto sum = zero, bendX = zero, bendY = zero, slopeX = zero, slopeY = zero;
    for (int c = 0; c < 3; ++c) {
        const auto tn = hn::Sub(hn::Sub(hn::Set(df, 0.5f), hn::Mul(xs[c], xs[c])), hn::Mul(ys[c], ys[c]));
        const auto kept = hn::Not(hn::Lt(tn, zero));  // as Eval keeps it
        const auto dn = hn::Add(hn::Mul(gx[c], xs[c]), hn::Mul(gy[c], ys[c]));
        const auto t2 = hn::Mul(tn, tn);
        const auto t4 = hn::Mul(t2, t2);
        if constexpr (kValue)
            sum = hn::Add(sum, hn::IfThenElseZero(kept, hn::Mul(t4, dn)));
        if constexpr (kSlopes) {
            const auto t3d = hn::Mul(hn::Mul(t2, tn), dn);
            bendX = hn::Add(bendX, hn::IfThenElseZero(kept, hn::Mul(t3d, xs[c])));
            bendY = hn::Add(bendY, hn::IfThenElseZero(kept, hn::Mul(t3d, ys[c])));
            slopeX = hn::Add(slopeX, hn::IfThenElseZero(kept, hn::Mul(t4, gx[c])));
            slopeY = hn::Add(slopeY, hn::IfThenElseZero(kept, hn::Mul(t4, gy[c])));
        }
    }
    const auto scale = hn::Set(df, kValueScale2D);
    if constexpr (kValue)
        value = hn::Mul(scale, sum);
    if constexpr (kSlopes) {
        const auto bend = hn::Set(df, -8.0f);
        dx = hn::Mul(scale, hn::Add(hn::Mul(bend, bendX), slopeX));
        dy = hn::Mul(scale, hn::Add(hn::Mul(bend, bendY), slopeY));
    }
}

// EvalLanes over n points from arrays, a vector at a time; a last few ride in a vector that
// repeats the first of them (its other answers are not stored). With kValue off, value is not
// written; with kSlopes off, neither are dx and dy.
template <bool kValue, bool kSlopes>
HWY_INLINE void EvalArrays(const TFieldOptions& field, const float* x, const float* y, float* value, float* dx,
                           float* dy, int32_t n)
{
    const hn::ScalableTag<float> df;
    const int32_t lanes = int32_t(hn::Lanes(df));
    hn::Vec<decltype(df)> v, sx, sy;
    int32_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        EvalLanes<kValue, kSlopes>(df, field, hn::LoadU(df, x + i), hn::LoadU(df, y + i), v, sx, sy);
        if constexpr (kValue)
            hn::StoreU(v, df, value + i);
        if constexpr (kSlopes) {
            hn::StoreU(sx, df, dx + i);
            hn::StoreU(sy, df, dy + i);
        }
    }
    if (i >= n)
        return;
    const int32_t rest = n - i;
    HWY_ALIGN float lanesX[HWY_MAX_BYTES / sizeof(float)], lanesY[HWY_MAX_BYTES / sizeof(float)];
    HWY_ALIGN float out[3][HWY_MAX_BYTES / sizeof(float)];
    for (int32_t k = 0; k < lanes; ++k) {
        lanesX[k] = x[i + (k < rest ? k : 0)];
        lanesY[k] = y[i + (k < rest ? k : 0)];
    }
    EvalLanes<kValue, kSlopes>(df, field, hn::Load(df, lanesX), hn::Load(df, lanesY), v, sx, sy);
    if constexpr (kValue) {
        hn::Store(v, df, out[0]);
        std::memcpy(value + i, out[0], size_t(rest) * sizeof(float));
    }
    if constexpr (kSlopes) {
        hn::Store(sx, df, out[1]);
        hn::Store(sy, df, out[2]);
        std::memcpy(dx + i, out[1], size_t(rest) * sizeof(float));
        std::memcpy(dy + i, out[2], size_t(rest) * sizeof(float));
    }
}

}  // namespace noise_detail::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // ENGINE_NOISE_INL_H_
