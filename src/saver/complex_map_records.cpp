/*
 * Turns kept records into positions and offsets for runs of pixels, and packs or unpacks single
 * records. The lane functions are compiled once per Highway target, and the part under HWY_ONCE is
 * built once and picks a target's copy at run time. Both lane functions take whole vectors first
 * and finish the remainder with the header's one-pixel forms, so no load runs past the last pixel.
 */
#include "saver/complex_map_records.h"

#include <algorithm>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each target, so it must name this very source.
#define HWY_TARGET_INCLUDE "saver/complex_map_records.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "saver/complex_map_records-inl.h"

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {

void KeptPairsLanes(const uint8_t* records, int32_t n, float* pairs)
{
    int32_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<float> df;
    const int32_t lanes = int32_t(hn::Lanes(df));
    for (; i + lanes <= n; i += lanes) {
        hn::Vec<decltype(df)> X, Y;
        // The returned mask is dropped: a pixel whose sample 0 is computed gets only its record's
        // coded position, as in the tail below.
        KeptCentreLanes(df, records + size_t(i) * kRecordBytes, X, Y);
        hn::StoreInterleaved2(X, Y, df, pairs + 2 * i);
    }
#endif
    for (; i < n; ++i) {
        const kept_map::TRecord kept = ReadRecord(records + size_t(i) * kRecordBytes);
        pairs[2 * i] = kept.x;
        pairs[2 * i + 1] = kept.y;
    }
}

void KeptOffsetsLanes(const float* const rows[3], const int32_t* pairs, const uint8_t* nine, size_t n, int32_t* offsets,
                      size_t stride)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const float* around[3] = {rows[0] + 2 * i, rows[1] + 2 * i, rows[2] + 2 * i};
        // One pixel taking nine samples makes the whole vector derive all eight offsets; otherwise
        // those of samples 5 to 8 are stored as 0.
        const bool nineTaken = std::any_of(nine + i, nine + i + lanes, [](uint8_t v) { return v != 0; });
        KeptOffsetLanes(df, around, pairs + i, nineTaken ? kMaxSamples : kAdaptiveSamples, offsets + i, stride);
    }
    for (; i < n; ++i) {  // what the lanes leave, one pixel at a time
        // A computed pixel's slots are left unwritten here.
        if (pairs[i] < 0)
            continue;
        const float* around[3] = {rows[0] + 2 * i, rows[1] + 2 * i, rows[2] + 2 * i};
        // Zeroed because OffsetsOf leaves the last eight values alone for a five-sample pixel.
        alignas(16) int16_t own[16] = {};
        kept_map::OffsetsOf(kept_map::TSteps::OfRows(around), kept_map::TRule(pairs[i] / kept_map::kRules),
                            kept_map::TRule(pairs[i] % kept_map::kRules), nine[i] ? kMaxSamples : kAdaptiveSamples,
                            own);
        // Going through uint16_t keeps a negative dx out of dy's half: (-1, 2) becomes 0x0002FFFF.
        for (size_t k = 0; k < size_t(kMaxSamples - 1); ++k)
            offsets[k * stride + i] = int32_t(uint32_t(uint16_t(own[2 * k])) | uint32_t(uint16_t(own[2 * k + 1])) << 16);
    }
}

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace complex_map {

HWY_EXPORT(KeptPairsLanes);

void KeptPairs(const uint8_t* records, int32_t n, float* pairs) { HWY_DYNAMIC_DISPATCH(KeptPairsLanes)(records, n, pairs); }

HWY_EXPORT(KeptOffsetsLanes);

void KeptOffsets(const float* const rows[3], const int32_t* pairs, const uint8_t* nine, size_t n, int32_t* offsets,
                 size_t stride)
{
    HWY_DYNAMIC_DISPATCH(KeptOffsetsLanes)(rows, pairs, nine, n, offsets, stride);
}

}  // namespace complex_map

namespace complex_map::kept_map {

// A computed pixel keeps no rules, only whether its sample 0 is computed too; a mended pixel
// whose rules cannot be kept with a mend is kept as computed.
inline uint32_t StateOf(const TRecord& r)
{
    if (!r.computed && r.mendAt < 0)
        return uint32_t(r.ruleX) * kRules + uint32_t(r.ruleY);
    const int pair = r.computed ? -1 : MendablePairOf(r.ruleX, r.ruleY);
    if (pair < 0 || r.mendAt >= kMaxMends || (r.mend != 1 && r.mend != -1))
        return r.computed && r.centreComputed ? kCentreComputedState : kComputedState;
    // Mendable pair 1 with mendAt 5 and mend -1 gives 32 + 32 + 10 + 1 = 75, which FieldsOfState
    // splits back. Seven bits end at 127, leaving room for three mendable pairs.
    return kFirstMendedState + uint32_t(pair * kMendsPerPair + r.mendAt * 2 + (r.mend < 0 ? 1 : 0));
}

uint64_t Pack(const TRecord& record)
{
    return uint64_t(EncodeCoordinate(record.x)) | uint64_t(EncodeCoordinate(record.y)) << kShiftY |
           uint64_t(record.nine ? 1 : 0) << kShiftNine | uint64_t(StateOf(record)) << kShiftState;
}

TRecord Unpack(uint64_t bits) { return UnpackBits(bits); }

// Lossy outside 1/8 to 8192: 0.05 comes back as 0, and 10000 as the largest float below 8192.
float Kept(float position) { return KeptValue(position); }

std::array<int16_t, 16> DerivedOffsets(const std::array<TRecord, 9>& records)
{
    float xs[9], ys[9];
    for (size_t i = 0; i < 9; ++i) {
        xs[i] = records[i].x;
        ys[i] = records[i].y;
    }
    std::array<int16_t, 16> offsets{};
    const TRecord& centre = records[4];
    OffsetsOf(TSteps::Of(xs, ys), centre, centre.nine ? kMaxSamples : kAdaptiveSamples, offsets.data());
    return offsets;
}

}  // namespace complex_map::kept_map
#endif  // HWY_ONCE
