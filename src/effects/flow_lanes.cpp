// Flow's wave angles over lanes: each lane runs the one-sample form's float operations in their
// order (square roots and quotients correctly rounded on every target).
#include "effects/flow_lanes.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "effects/flow_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace flow_lanes::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Returns the first column it did not handle. Because n is taken by reference and only ever
// incremented, the caller can continue from both values and append further samples after these.
int32_t WaveAnglesOfLineLanes(const TWaveLine& w, const float* px, float py, int32_t i, int32_t end,
                              const TWaveSamples& out, int32_t& n)
{
    const hn::ScalableTag<float> d;
    const int32_t step = int32_t(hn::Lanes(d));
    const auto slope = hn::Set(d, w.slope), rowPy = hn::Set(d, py), intercept = hn::Set(d, w.intercept);
    const auto norm = hn::Set(d, w.norm), halfBand = hn::Set(d, w.halfBand);
    const auto width = hn::Set(d, w.width), widthSq = hn::Set(d, w.widthSq);
    const auto sineSide = hn::Set(d, w.sineSide), cosineSide = hn::Set(d, w.cosineSide);
    const auto sine = hn::Set(d, w.sine), cosine = hn::Set(d, w.cosine);
    const auto posX = hn::Set(d, w.posX), posY = hn::Set(d, w.posY);
    const auto waveNumber = hn::Set(d, w.waveNumber), invWavelength = hn::Set(d, w.invWavelength);
    const auto firstX = hn::Set(d, w.firstX), lastX = hn::Set(d, w.lastX);
    const auto one = hn::Set(d, 1.0f);
    // HWY_MAX_BYTES bounds the vector size of the targets compiled in, so these buffers hold a
    // full vector whichever one runs.
    constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN float angles[kMaxLanes], fs[kMaxLanes], falloffs[kMaxLanes];
    uint8_t insideBits[(kMaxLanes + 7) / 8];
    // Only whole vectors are taken: with i = 3, end = 20 and 8 lanes the loop covers columns 3 to
    // 18 and 19 is returned.
    for (; i + step <= end; i += step) {
        const auto x = hn::LoadU(d, px + i);
        const auto g = hn::Mul(hn::Add(hn::Add(hn::Mul(slope, x), rowPy), intercept), norm);
        const auto absG = hn::Abs(g);
        // The band test is strict, so a kept lane has absG below halfBand and a falloff above
        // zero. A NaN fails the comparison and is dropped.
        const auto inside = hn::And(hn::Lt(absG, halfBand), hn::And(hn::Ge(x, firstX), hn::Le(x, lastX)));
        if (hn::AllFalse(d, inside))
            continue;
        // Every lane is computed, including those that failed the test. The root may be NaN where
        // g exceeds the width, but the mask keeps such lanes out of the output.
        auto j = hn::Sub(width, hn::Sqrt(hn::Sub(widthSq, hn::Mul(g, g))));
        if (w.back)
            j = hn::Neg(j);
        const auto qx = hn::Add(hn::Add(x, hn::Mul(sineSide, g)), hn::Mul(cosine, j));
        const auto qy = hn::Sub(hn::Add(rowPy, hn::Mul(cosineSide, g)), hn::Mul(sine, j));
        const auto ex = hn::Sub(qx, posX);
        const auto ey = hn::Sub(qy, posY);
        const auto dist = hn::Sqrt(hn::Add(hn::Mul(ex, ex), hn::Mul(ey, ey)));
        const auto k = w.chirped ? hn::Mul(waveNumber, hn::Mul(dist, invWavelength)) : waveNumber;
        hn::Store(hn::Mul(k, dist), d, angles);
        hn::Store(k, d, fs);
        hn::Store(hn::Sub(one, hn::Div(absG, halfBand)), d, falloffs);
        hn::StoreMaskBits(d, inside, insideBits);
        // Lanes are visited in ascending order, which keeps the output in column order. Lane 10,
        // for example, is bit 2 of byte 1.
        for (int32_t lane = 0; lane < step; ++lane) {
            if (!(insideBits[lane / 8] & (1u << (lane % 8))))
                continue;
            out.at[n] = i + lane;
            out.angle[n] = angles[lane];
            out.f[n] = fs[lane];
            out.falloff[n] = falloffs[lane];
            ++n;
        }
    }
    return i;
}

}  // namespace flow_lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace flow_lanes {

// Builds the table of per-target versions from which the dispatch below picks one the processor
// supports.
HWY_EXPORT(WaveAnglesOfLineLanes);

int32_t WaveAnglesOfLine(const TWaveLine& w, const float* px, float py, int32_t i, int32_t end,
                         const TWaveSamples& out, int32_t& n)
{
    return HWY_DYNAMIC_DISPATCH(WaveAnglesOfLineLanes)(w, px, py, i, end, out, n);
}

}  // namespace flow_lanes
#endif  // HWY_ONCE
