// The many-sample resample's blends: the samples of a vector of pixels side by side, each pixel in
// its lane and each sample with SampleBilinear's operations in its order, averaged as StorePixel
// averages them; written once over lanes and dispatched once per row to the widest the processor
// has.
#include "saver/complex_map_sampling.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/complex_map_sampling.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "saver/complex_map_cells-inl.h"

namespace complex_map {
namespace {

// The groups' pixels from column i of the tile on, one at a time: the twin of the lanes.
void SampleGroupsOneByOne(const TMapJob& job, const TResampleSource& source, int32_t y, const TGroupSamples* groups,
                          size_t groupCount, int32_t i);

}  // namespace
}  // namespace complex_map

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // one lane cannot hold a pair of pixels
constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
constexpr size_t kGroupLanes = TGroupSamples::kLanes;

// A vector of samples placed before their blends, so that the blends' reads wait on no arithmetic.
struct TSampleCells {
    alignas(64) int32_t at[kMaxLanes];  // byte offset of the cell's top-left pixel from the frame's first row
    alignas(64) float fx[kMaxLanes];    // the fractions of the positions within their cells
    alignas(64) float fy[kMaxLanes];
    alignas(64) int32_t fast[kMaxLanes];  // all bits set in the lanes read the short way, unless all are
    bool allFast;
};

// The lanes of a field of four lanes a group (`field(group)`), from `groups` on: four lanes of d a
// group.
template <class D, class F>
HWY_INLINE hn::Vec<D> GroupLanes(D d, const TGroupSamples* groups, const F& field)
{
    if constexpr (hn::MaxLanes(D()) <= kGroupLanes) {
        return hn::Load(d, field(groups[0]));
    } else {
        const hn::Half<D> half;
        return hn::Combine(d, GroupLanes(half, groups + hn::MaxLanes(half) / kGroupLanes, field),
                           GroupLanes(half, groups, field));
    }
}

// The lanes of the sums of the samples off the short way, one per channel.
struct TSlowSums {
    alignas(64) int32_t bgr[3][kMaxLanes];
};

// The samples at (X, Y) of the lanes not in `skip`: those off the short way are sampled one by one
// into `slow`, the cells of the others placed into `cells`; answers whether any lane reads a cell.
template <class DF>
HWY_INLINE bool PlaceSamples(DF df, const TResampleSource& s, hn::Vec<DF> X, hn::Vec<DF> Y,
                             hn::Mask<hn::RebindToSigned<DF>> skip, TSlowSums& slow, TSampleCells& cells)
{
    const hn::RebindToSigned<DF> di;
    const auto zero = hn::Zero(df);
    const auto inside = hn::RebindMask(di, hn::And(hn::And(hn::Ge(X, zero), hn::Ge(Y, zero)),
                                                   hn::And(hn::Lt(X, hn::Set(df, s.innerEndX)),
                                                           hn::Lt(Y, hn::Set(df, s.innerEndY)))));
    const auto fast = hn::AndNot(skip, inside);
    const auto slowLanes = hn::Not(hn::Or(fast, skip));
    if (!hn::AllFalse(di, slowLanes)) {
        alignas(64) float xs[kMaxLanes], ys[kMaxLanes];
        alignas(64) int32_t isSlow[kMaxLanes];
        hn::Store(X, df, xs);
        hn::Store(Y, df, ys);
        hn::Store(hn::VecFromMask(di, slowLanes), di, isSlow);
        for (size_t k = 0; k < hn::Lanes(df); ++k)
            if (isSlow[k]) {
                int32_t bgr[3];
                SampleSlowly(s, xs[k], ys[k], bgr);
                for (int c = 0; c < 3; ++c)
                    slow.bgr[c][k] += bgr[c];
            }
    }
    if (hn::AllFalse(di, fast))
        return false;
    PlaceCellLanes(df, s, X, Y, fast, cells.at, cells.fx, cells.fy);
    cells.allFast = hn::AllTrue(di, fast);
    if (!cells.allFast)
        hn::Store(hn::VecFromMask(di, fast), di, cells.fast);
    return true;
}

// The blends of the placed samples, added to their lanes of the sums.
template <class DF>
HWY_INLINE void AddBlends(DF df, const TResampleSource& s, const TSampleCells& cells,
                          hn::Vec<hn::RebindToSigned<DF>> sums[3])
{
    const hn::RebindToSigned<DF> di;
    hn::Vec<decltype(di)> bgr[3];
    BlendCellLanes(df, s, cells.at, cells.fx, cells.fy, bgr);
    if (!cells.allFast) {
        const auto fast = hn::MaskFromVec(hn::Load(di, cells.fast));
        for (auto& v : bgr)
            v = hn::IfThenElseZero(fast, v);
    }
    for (int c = 0; c < 3; ++c)
        sums[c] = hn::Add(sums[c], bgr[c]);
}

// The pixels of a vector of lanes, sample 0 at (X0, Y0) and sample k's offset `offsetOf(k)` (dx in
// the low half of each lane, dy in the high; 0 for a sample not taken) for k from 1 to `most` - 1:
// their samples summed, averaged as StorePixel averages them (one sample kept as it is) and
// clamped, written as blue, green, red one after another: three bytes for each of the first
// `pixels` lanes at `out`, and none beyond.
template <class DF, class F>
HWY_INLINE void SampleVector(DF df, const std::array<float, 10>& recip, const TResampleSource& s, hn::Vec<DF> X0,
                             hn::Vec<DF> Y0, int most, const F& offsetOf, size_t pixels, uint8_t* out)
{
    const hn::RebindToSigned<DF> di;
    const hn::Rebind<uint8_t, DF> dBytes;
    TSlowSums slow{};
    // Where every sample lies first, then the blends.
    TSampleCells cells[kMaxSamples];
    int placed = 0;
    placed += PlaceSamples(df, s, X0, Y0, hn::FirstN(di, 0), slow, cells[placed]);
    const auto one = hn::Set(di, 1);
    auto counts = one;
    const auto unit = hn::Set(df, kOffsetUnit);
    for (int k = 1; k < most; ++k) {
        const auto raw = offsetOf(k);
        const auto notTaken = hn::Eq(raw, hn::Zero(di));
        if (hn::AllTrue(di, notTaken))
            continue;
        counts = hn::Add(counts, hn::IfThenZeroElse(notTaken, one));
        const auto dx = hn::ConvertTo(df, hn::ShiftRight<16>(hn::ShiftLeft<16>(raw)));
        const auto dy = hn::ConvertTo(df, hn::ShiftRight<16>(raw));
        placed += PlaceSamples(df, s, hn::Add(X0, hn::Div(dx, unit)), hn::Add(Y0, hn::Div(dy, unit)), notTaken, slow,
                               cells[placed]);
    }
    hn::Vec<decltype(di)> sums[3];
    for (int c = 0; c < 3; ++c)
        sums[c] = hn::Load(di, slow.bgr[c]);
    for (int i = 0; i < placed; ++i)
        AddBlends(df, s, cells[i], sums);
    const auto scale = hn::GatherIndex(df, recip.data(), counts);
    const auto kept = hn::Lt(counts, hn::Set(di, 2));
    hn::Vec<decltype(dBytes)> bytes[3];
    for (int c = 0; c < 3; ++c) {
        const auto averaged = hn::ConvertTo(di, hn::Mul(hn::ConvertTo(df, sums[c]), scale));
        // The saturating narrowing is the clamp to 0..255.
        bytes[c] = hn::DemoteTo(dBytes, hn::IfThenElse(kept, sums[c], averaged));
    }
    if (pixels == hn::Lanes(df)) {
        hn::StoreInterleaved3(bytes[0], bytes[1], bytes[2], dBytes, out);
        return;
    }
    alignas(64) uint8_t whole[3 * kMaxLanes];
    hn::StoreInterleaved3(bytes[0], bytes[1], bytes[2], dBytes, whole);
    std::memcpy(out, whole, 3 * pixels);
}

// SampleVector of the vector of groups from `groups` on.
template <class DF>
HWY_INLINE void SampleGroupVector(DF df, const TMapJob& job, const TResampleSource& s, const TGroupSamples* groups,
                                  size_t pixels, uint8_t* out)
{
    const hn::RebindToSigned<DF> di;
    constexpr size_t kGroups = hn::MaxLanes(DF()) / kGroupLanes;
    int32_t most = 0;
    for (size_t g = 0; g < kGroups; ++g)
        most = std::max(most, groups[g].MostSamples());
    SampleVector(df, job.recip, s, GroupLanes(df, groups, [](const TGroupSamples& g) { return g.X0; }),
                 GroupLanes(df, groups, [](const TGroupSamples& g) { return g.Y0; }), most,
                 [&](int k) {
                     return GroupLanes(di, groups, [k](const TGroupSamples& g) {
                         return reinterpret_cast<const int32_t*>(g.offsets[k - 1]);
                     });
                 },
                 pixels, out);
}

// The groups from `g` on, a vector of them at a time while a whole vector of groups is left;
// answers the first group not drawn.
template <class DF>
HWY_INLINE size_t GroupsByVectors(DF df, const TMapJob& job, const TResampleSource& source, const TGroupSamples* groups,
                                  size_t groupCount, size_t g, size_t count, uint8_t* row)
{
    constexpr size_t kGroups = hn::MaxLanes(DF()) / kGroupLanes;
    for (; g + kGroups <= groupCount; g += kGroups) {
        const size_t first = g * kGroupLanes;
        SampleGroupVector(df, job, source, groups + g, std::min(hn::Lanes(df), count - first), row + 3 * first);
    }
    return g;
}
#endif

// The pixels of row y's groups from `firstGroup` on, as many groups side by side as the lanes
// take and `job` allows.
void SampleGroupsLanes(const TMapJob& job, const TResampleSource& source, int32_t y, const TGroupSamples* groups,
                       size_t groupCount, size_t firstGroup)
{
    size_t g = firstGroup;
#if HWY_TARGET != HWY_SCALAR
    // The cells are found by 32-bit offsets; beyond four lanes every cell lies within them.
    const int64_t frameBytes = int64_t(source.frame.height) * int64_t(source.frame.stride) + 8;
    if (job.lanes >= 8 || frameBytes < int64_t(std::numeric_limits<int32_t>::max())) {
        const size_t count = size_t(job.xEnd - job.xBegin);
        uint8_t* row = job.target->Row(y) + int64_t(job.xBegin) * 3;
        const hn::ScalableTag<float> widest;
        if (hn::Lanes(widest) > 8 && job.lanes >= int32_t(hn::Lanes(widest)))
            g = GroupsByVectors(widest, job, source, groups, groupCount, g, count, row);
        if (job.lanes >= 8)
            g = GroupsByVectors(hn::CappedTag<float, 8>(), job, source, groups, groupCount, g, count, row);
        g = GroupsByVectors(hn::CappedTag<float, 4>(), job, source, groups, groupCount, g, count, row);
    }
#endif
    SampleGroupsOneByOne(job, source, y, groups, groupCount, int32_t(g * TGroupSamples::kLanes));
}

// SampleVector of sixteen pixels laid out side by side (TWindowSamples::kLanes of each field).
void SampleWindowLanes(const TResampleSource& source, const TWindowSamples& window, const std::array<float, 10>& recip,
                       uint8_t* out)
{
#if HWY_TARGET != HWY_SCALAR
    const hn::CappedTag<float, TWindowSamples::kLanes> df;
    const hn::RebindToSigned<decltype(df)> di;
    const size_t lanes = hn::Lanes(df);
    for (size_t i = 0; i < size_t(TWindowSamples::kLanes); i += lanes)
        SampleVector(df, recip, source, hn::Load(df, window.X0 + i), hn::Load(df, window.Y0 + i), window.mostSamples,
                     [&](int k) { return hn::Load(di, window.offsets[k - 1] + i); }, lanes, out + 3 * i);
#else
    for (size_t i = 0; i < size_t(TWindowSamples::kLanes); ++i)
        SamplePixel(source, recip, window.X0[i], window.Y0[i], &window.offsets[0][i], TWindowSamples::kLanes,
                    window.mostSamples, out + 3 * i);
#endif
}

// The most pixels this target's lanes blend side by side, from 4 (on one lane: one at a time) to 16.
int32_t ResampleLanesOfTarget()
{
    return std::clamp(int32_t(hn::Lanes(hn::ScalableTag<float>())), 4, 16);
}

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace complex_map {

HWY_EXPORT(SampleGroupsLanes);
HWY_EXPORT(SampleWindowLanes);
HWY_EXPORT(ResampleLanesOfTarget);

void SamplePixel(const TResampleSource& source, const std::array<float, 10>& recip, float X0, float Y0,
                 const int32_t* offsets, size_t stride, int most, uint8_t* out)
{
    int32_t sums[3] = {0, 0, 0};
    int taken = 0;
    for (int k = 0; k < most; ++k) {
        float X = X0;
        float Y = Y0;
        if (k > 0) {
            const int32_t raw = offsets[size_t(k - 1) * stride];
            if (raw == 0)
                continue;
            X += float(int16_t(uint32_t(raw) & 0xFFFFu)) / kOffsetUnit;
            Y += float(int16_t(uint32_t(raw) >> 16)) / kOffsetUnit;
        }
        int32_t bgr[3];
        SampleSlowly(source, X, Y, bgr);
        for (int c = 0; c < 3; ++c)
            sums[c] += bgr[c];
        ++taken;
    }
    for (int c = 0; c < 3; ++c) {
        const int32_t v = taken < 2 ? sums[c] : int32_t(float(sums[c]) * recip[size_t(taken)]);
        out[c] = uint8_t(std::clamp(v, 0, 255));
    }
}

namespace {

void SampleGroupsOneByOne(const TMapJob& job, const TResampleSource& source, int32_t y, const TGroupSamples* groups,
                          size_t groupCount, int32_t i)
{
    constexpr int32_t kLanes = TGroupSamples::kLanes;
    const int32_t count = std::min(job.xEnd - job.xBegin, int32_t(groupCount) * kLanes);
    uint8_t* out = job.target->Row(y) + (int64_t(job.xBegin) + i) * 3;
    for (; i < count; ++i, out += 3) {
        const TGroupSamples& group = groups[i / kLanes];
        const int lane = i % kLanes;
        SamplePixel(source, job.recip, group.X0[lane], group.Y0[lane],
                            reinterpret_cast<const int32_t*>(group.offsets[0][lane]), kLanes, kMaxSamples, out);
    }
}

}  // namespace

void SampleGroups(const TMapJob& job, const TResampleSource& source, int32_t y, const TGroupSamples* groups,
                  size_t groupCount, size_t firstGroup)
{
    HWY_DYNAMIC_DISPATCH(SampleGroupsLanes)(job, source, y, groups, groupCount, firstGroup);
}

int32_t WidestResampleLanes() { return HWY_DYNAMIC_DISPATCH(ResampleLanesOfTarget)(); }

void SampleWindow(const TResampleSource& source, const TWindowSamples& window, const std::array<float, 10>& recip,
                  uint8_t* out)
{
    HWY_DYNAMIC_DISPATCH(SampleWindowLanes)(source, window, recip, out);
}

}  // namespace complex_map
#endif  // HWY_ONCE
