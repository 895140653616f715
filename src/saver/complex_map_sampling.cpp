// The many-sample resample's blends: the samples of a vector of pixels side by side, each pixel in
// its lane and each sample with SampleBilinear's operations in its order, averaged as StorePixel
// averages them; written once over lanes and dispatched once per row to the widest the processor
// has.
#include "saver/complex_map_sampling.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "saver/complex_map_sampling.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include "saver/complex_map_cells-inl.h"
#include "saver/complex_map_records-inl.h"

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

#if HWY_TARGET != HWY_SCALAR
// A record's state fields as the window's lanes take them, one word per state: the rule pair in
// the low byte (-1 for a computed pixel), the mended offset in the next (-1 for none), then the
// mend, and bit 24 set where sample 0 is computed.
constexpr int32_t kCentreComputedBit = 1 << 24;
HWY_ALIGN constexpr std::array<int32_t, kept_map::kStates> kStateWords = [] {
    std::array<int32_t, kept_map::kStates> words{};
    for (size_t state = 0; state < words.size(); ++state) {
        const kept_map::TStateFields& f = kept_map::kStateFields[state];
        words[state] = int32_t(uint32_t(uint8_t(f.pair)) | uint32_t(uint8_t(f.mendAt)) << 8 |
                               uint32_t(uint8_t(f.mend)) << 16) |
                       (f.centreComputed ? kCentreComputedBit : 0);
    }
    return words;
}();

// The signed byte kByte of every lane.
template <int kByte, class V>
HWY_INLINE V SignedByteLanes(V words)
{
    return hn::ShiftRight<24>(hn::ShiftLeft<24 - 8 * kByte>(words));
}

// The lanes set in `mask`, one bit a lane from bit 0 on.
template <class D>
HWY_INLINE uint64_t MaskLaneBits(D d, hn::Mask<D> mask)
{
    uint8_t bytes[8] = {};
    hn::StoreMaskBits(d, mask, bytes);
    uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof(bits));
    return bits;
}

// Adds `mend` (one per lane) to the offset half `at` (0: dx of sample 1, 1: its dy, 2: dx of
// sample 2, ...) of the lanes in `mended`, wrapping within the half as an int16_t does.
template <class DI>
HWY_INLINE void MendWindowOffsets(DI di, hn::Mask<DI> mended, hn::Vec<DI> at, hn::Vec<DI> mend,
                                  TWindowSamples& window)
{
    const auto sample = hn::ShiftRight<1>(at);
    const auto dy = hn::TestBit(at, hn::Set(di, 1));
    const auto highHalf = hn::Set(di, int32_t(0xFFFF0000u));
    const auto mendY = hn::ShiftLeft<16>(mend);
    for (int k = 0; k < kMaxSamples - 1; ++k) {
        const auto lanes = hn::And(mended, hn::Eq(sample, hn::Set(di, k)));
        if (hn::AllFalse(di, lanes))
            continue;
        const auto v = hn::Load(di, window.offsets[k]);
        const auto withX = hn::Or(hn::And(v, highHalf), hn::AndNot(highHalf, hn::Add(v, mend)));
        const auto withY = hn::Add(v, mendY);  // the carry out of the high half is dropped
        hn::Store(hn::IfThenElse(lanes, hn::IfThenElse(dy, withY, withX), v), di, window.offsets[k]);
    }
}

// Places the samples of the window of pixels from column `first` of the tile on in row y (all
// inside the row), as PlaceRowSamples places them group by group: the offsets of the pixels that
// keep rules derived side by side, those of computed pixels one by one.
template <class DF>
HWY_INLINE void PlaceWindowSamples(DF df, const TMapJob& job, int32_t y, const TCentreRow& above,
                                   const TCentreRow& centres, const TCentreRow& below, size_t first, TRowTerms& terms,
                                   TWindowSamples& window)
{
    constexpr size_t kLanes = TWindowSamples::kLanes;
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const hn::Repartition<uint64_t, DF> d64;
    const uint8_t* records = RowRecords(job, y) + first * kRecordBytes;
    // The records' high halves: the nine mark and the state.
    const auto firstHalf = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(records));
    const auto secondHalf = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(records + kLanes / 2 * kRecordBytes));
    const auto high = hn::ConcatOdd(du, hn::BitCast(du, secondHalf), hn::BitCast(du, firstHalf));
    const auto words =
        hn::GatherIndex(di, kStateWords.data(), hn::BitCast(di, hn::ShiftRight<kept_map::kShiftState - 32>(high)));
    const auto nine = job.samples > kAdaptiveSamples
                          ? hn::RebindMask(di, hn::TestBit(high, hn::Set(du, 1u << (kept_map::kShiftNine - 32))))
                          : hn::FirstN(di, 0);
    const bool anyNine = !hn::AllFalse(di, nine);
    window.mostSamples = anyNine ? kMaxSamples : kAdaptiveSamples;
    const auto pairs = SignedByteLanes<0>(words);
    const auto computed = hn::Lt(pairs, hn::Zero(di));
    // Sample 0 as KeptCentre gives it, the kept positions read from the row already decoded.
    hn::Vec<DF> X0, Y0;
    hn::LoadInterleaved2(df, centres.data() + (first + 1) * 2, X0, Y0);
    hn::Store(X0, df, window.X0);
    hn::Store(Y0, df, window.Y0);
    for (uint64_t lanes = MaskLaneBits(di, hn::TestBit(words, hn::Set(di, kCentreComputedBit))); lanes;
         lanes &= lanes - 1) [[unlikely]] {
        const int lane = std::countr_zero(lanes);
        MapPosition(job, float(job.xBegin + int32_t(first) + lane) + job.subX[0], float(y) + job.subY[0],
                    window.X0[lane], window.Y0[lane]);
    }
    if (!hn::AllTrue(di, computed)) {
        const float* rows[3] = {above.data() + first * 2, centres.data() + first * 2, below.data() + first * 2};
        HWY_ALIGN int32_t pairOf[kLanes];
        hn::Store(pairs, di, pairOf);
        KeptOffsetLanes(df, rows, pairOf, window.mostSamples, window.offsets[0], kLanes);
        if (anyNine)  // five-sample pixels take no more
            for (int k = kAdaptiveSamples - 1; k < kMaxSamples - 1; ++k)
                hn::Store(hn::IfThenElseZero(nine, hn::Load(di, window.offsets[k])), di, window.offsets[k]);
        // A mend applies within the samples the pixel takes.
        const auto mendAt = SignedByteLanes<1>(words);
        const auto taken =
            hn::IfThenElse(nine, hn::Set(di, 2 * (kMaxSamples - 1)), hn::Set(di, 2 * (kAdaptiveSamples - 1)));
        const auto mended =
            hn::AndNot(computed, hn::And(hn::Gt(mendAt, hn::Set(di, -1)), hn::Lt(mendAt, taken)));
        if (!hn::AllFalse(di, mended))
            MendWindowOffsets(di, mended, mendAt, SignedByteLanes<2>(words), window);
    }
    const uint64_t nineBits = MaskLaneBits(di, nine);
    for (uint64_t lanes = MaskLaneBits(di, computed); lanes; lanes &= lanes - 1) {
        const int lane = std::countr_zero(lanes);
        const size_t i = first + size_t(lane);
        alignas(16) int16_t own[16] = {};
        SampleOffsets(job, terms, ReadRecord(records + size_t(lane) * kRecordBytes), job.xBegin + int32_t(i), y,
                      window.X0[lane], window.Y0[lane], ((nineBits >> lane) & 1) ? kMaxSamples : kAdaptiveSamples,
                      kept_map::TSteps{}, own);
        for (int k = 0; k < kMaxSamples - 1; ++k)
            window.offsets[k][lane] = int32_t(uint32_t(uint16_t(own[2 * k])) | uint32_t(uint16_t(own[2 * k + 1])) << 16);
    }
}

// Asks the memory for the frame's lines round sample 0 of the window's pixels (the kept positions
// at `pairs`), the rows of the cell and those above and below it: a pixel's other samples lie near
// its sample 0, and the window's blends would otherwise wait on each line in turn.
template <class DF>
HWY_INLINE void PrefetchWindowCells(DF df, const TResampleSource& s, const float* pairs)
{
    const hn::RebindToSigned<DF> di;
    hn::Vec<DF> X, Y;
    hn::LoadInterleaved2(df, pairs, X, Y);
    const auto one = hn::Set(df, 1.0f);
    const auto inside = hn::RebindMask(di, hn::And(hn::And(hn::Ge(X, one), hn::Ge(Y, one)),
                                                   hn::And(hn::Lt(X, hn::Set(df, s.innerEndX)),
                                                           hn::Lt(Y, hn::Set(df, s.innerEndY - 1.0f)))));
    // Only the lanes inside are converted: their positions are in range.
    const auto row = hn::Sub(hn::Set(di, s.frame.height - 1), hn::ConvertTo(di, hn::IfThenElseZero(hn::RebindMask(df, inside), Y)));
    const auto column = hn::ConvertTo(di, hn::IfThenElseZero(hn::RebindMask(df, inside), X));
    const auto at = hn::IfThenElseZero(
        inside, hn::Add(hn::Mul(row, hn::Set(di, s.frame.stride)), hn::Add(column, hn::Add(column, column))));
    HWY_ALIGN int32_t cells[TWindowSamples::kLanes];
    hn::Store(at, di, cells);
    for (uint64_t lanes = MaskLaneBits(di, inside); lanes; lanes &= lanes - 1) {
        const char* p = reinterpret_cast<const char*>(s.frame.bits) + cells[std::countr_zero(lanes)];
        hwy::Prefetch(p + s.frame.stride);
        hwy::Prefetch(p);
        hwy::Prefetch(p - s.frame.stride);
        hwy::Prefetch(p - 2 * s.frame.stride);
    }
}
#endif

// ResampleRowWindows on this target: none where its lanes take fewer than a window's pixels.
size_t ResampleRowWindowsLanes(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                               const TCentreRow& centres, const TCentreRow& below)
{
#if HWY_TARGET != HWY_SCALAR
    constexpr size_t kLanes = TWindowSamples::kLanes;
    const hn::CappedTag<float, kLanes> df;
    if constexpr (hn::MaxLanes(df) >= kLanes) {
        const hn::RebindToSigned<decltype(df)> di;
        if (job.lanes < int32_t(kLanes) || hn::Lanes(df) != kLanes)
            return 0;
        const size_t windows = size_t(job.xEnd - job.xBegin) / kLanes;
        uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
        // The records of the row decoded after this one are asked for from the memory meanwhile.
        const uint8_t* ahead = y + 2 < job.yEnd ? RowRecords(job, y + 2) : nullptr;
        TRowTerms terms;
        TWindowSamples window;
        for (size_t w = 0; w < windows; ++w) {
            if (ahead) {
                const uint8_t* records = ahead + w * kLanes * kRecordBytes;
                hwy::Prefetch(records);
                hwy::Prefetch(records + 64);
            }
            if (w + 1 < windows)
                PrefetchWindowCells(df, source, centres.data() + ((w + 1) * kLanes + 1) * 2);
            PlaceWindowSamples(df, job, y, above, centres, below, w * kLanes, terms, window);
            SampleVector(df, job.recip, source, hn::Load(df, window.X0), hn::Load(df, window.Y0), window.mostSamples,
                         [&](int k) { return hn::Load(di, window.offsets[k - 1]); }, kLanes, out);
            out += 3 * kLanes;
        }
        return windows * (kLanes / TGroupSamples::kLanes);
    }
#endif
    (void)job, (void)source, (void)y, (void)above, (void)centres, (void)below;
    return 0;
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
HWY_EXPORT(ResampleRowWindowsLanes);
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

size_t ResampleRowWindows(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                          const TCentreRow& centres, const TCentreRow& below)
{
    return HWY_DYNAMIC_DISPATCH(ResampleRowWindowsLanes)(job, source, y, above, centres, below);
}

}  // namespace complex_map
#endif  // HWY_ONCE
