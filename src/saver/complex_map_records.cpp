#include "saver/complex_map_records.h"

#undef HWY_TARGET_INCLUDE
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

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace complex_map {

HWY_EXPORT(KeptPairsLanes);

void KeptPairs(const uint8_t* records, int32_t n, float* pairs) { HWY_DYNAMIC_DISPATCH(KeptPairsLanes)(records, n, pairs); }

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
    return kFirstMendedState + uint32_t(pair * kMendsPerPair + r.mendAt * 2 + (r.mend < 0 ? 1 : 0));
}

uint64_t Pack(const TRecord& record)
{
    return uint64_t(EncodeCoordinate(record.x)) | uint64_t(EncodeCoordinate(record.y)) << kShiftY |
           uint64_t(record.nine ? 1 : 0) << kShiftNine | uint64_t(StateOf(record)) << kShiftState;
}

TRecord Unpack(uint64_t bits) { return UnpackBits(bits); }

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

#if defined(QUORIL_MAP_WIDEST_STEPS)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
__attribute__((target("avx512f"))) void MergeWidestMixedOffsets(const TWidestStepLanes& steps, __m512i pairs,
                                                                int samples, __mmask16 lanes,
                                                                TWidestOffsets& offsets)
{
    MergeMixedOffsets<1>(steps, pairs, samples, lanes, offsets);
}
#pragma GCC diagnostic pop
#endif

}  // namespace complex_map::kept_map
#endif  // HWY_ONCE
