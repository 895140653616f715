// The kept records over lanes, for the Highway code of each target (included inside a translation
// unit's per-target code, after hwy/highway.h): sample 0 decoded, each lane the floats Unpack
// gives its record; and the other samples' offsets of pixels side by side, each lane the offsets
// OffsetsOf gives its pixel.

// Highway's per-target include guard: the header is read once for every target.
#if defined(SAVER_COMPLEX_MAP_RECORDS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef SAVER_COMPLEX_MAP_RECORDS_INL_H_
#undef SAVER_COMPLEX_MAP_RECORDS_INL_H_
#else
#define SAVER_COMPLEX_MAP_RECORDS_INL_H_
#endif

#include <hwy/highway.h>

#include <array>
#include <utility>

#include "saver/complex_map_records.h"

HWY_BEFORE_NAMESPACE();
namespace complex_map::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // one lane cannot hold a record
// DecodeCoordinate of the codes' lanes, as float bits.
template <class DU>
HWY_INLINE hn::Vec<DU> DecodedCoordinateBits(DU du, hn::Vec<DU> code)
{
    using namespace kept_map;
    const auto magnitude = hn::And(code, hn::Set(du, kMagnitudeMask));
    const auto sign = hn::ShiftLeft<4>(hn::And(code, hn::Set(du, kSignBit)));
    const auto number = hn::Or(sign, hn::Add(magnitude, hn::Set(du, kFirstFloatBits - 2)));
    const auto bits = hn::IfThenElse(hn::Eq(magnitude, hn::Set(du, kZero)), sign, number);
    return hn::IfThenElse(hn::Eq(magnitude, hn::Set(du, kNoPosition)), hn::Set(du, 0x7FC00000u), bits);
}

// The kept positions of sample 0 of the records side by side at `records`, one per lane of df, as
// Unpack gives each; answers the lanes whose sample 0 is computed instead.
template <class DF>
HWY_INLINE hn::Mask<hn::RebindToUnsigned<DF>> KeptCentreLanes(DF df, const uint8_t* records, hn::Vec<DF>& X,
                                                              hn::Vec<DF>& Y)
{
    using namespace kept_map;
    const hn::RebindToUnsigned<DF> du;
    const hn::Repartition<uint64_t, DF> d64;
    const size_t half = hn::Lanes(df) / 2;
    const auto first = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(records));
    const auto second = hn::LoadU(d64, reinterpret_cast<const uint64_t*>(records + half * complex_map::kRecordBytes));
    // The records' low and high halves in order, and the y codes from bit 28 on.
    const auto lows = hn::ConcatEven(du, hn::BitCast(du, second), hn::BitCast(du, first));
    const auto highs = hn::ConcatOdd(du, hn::BitCast(du, second), hn::BitCast(du, first));
    const auto yCodes = hn::ConcatEven(du, hn::BitCast(du, hn::ShiftRight<kShiftY>(second)),
                                       hn::BitCast(du, hn::ShiftRight<kShiftY>(first)));
    const auto coordinate = hn::Set(du, kCoordinateMask);
    X = hn::BitCast(df, DecodedCoordinateBits(du, hn::And(lows, coordinate)));
    Y = hn::BitCast(df, DecodedCoordinateBits(du, hn::And(yCodes, coordinate)));
    return hn::Eq(hn::ShiftRight<kShiftState - 32>(highs), hn::Set(du, kCentreComputedState));
}
#endif

// The steps of pixels side by side to their eight neighbours (in kNeighbourAt's order), as TSteps
// gives each pixel's: lane i of neighbour n's at x[n][i] and y[n][i]. Held in memory, as a target
// whose vectors have no size known to the compiler cannot keep them in a structure.
struct TStepRows {
    static constexpr size_t kMaxLanes = HWY_MAX_BYTES / sizeof(float);
    HWY_ALIGN float x[kept_map::kNeighbours][kMaxLanes];
    HWY_ALIGN float y[kept_map::kNeighbours][kMaxLanes];
};

// The steps of Lanes(df) pixels side by side; rows: the (x, y) pairs of the column before the
// pixels, theirs and the one after, in the row above, their own row and the row below.
template <class DF>
HWY_INLINE void StepLanesOfRows(DF df, const float* const rows[3], TStepRows& steps)
{
    hn::Vec<DF> cx, cy;
    hn::LoadInterleaved2(df, rows[1] + 2, cx, cy);
    const auto centre = hn::And(hn::Eq(cx, cx), hn::Eq(cy, cy));
    int n = 0;
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c) {
            if (j == 1 && c == 1)
                continue;
            hn::Vec<DF> nx, ny;
            hn::LoadInterleaved2(df, rows[j] + 2 * c, nx, ny);
            const auto known = hn::And(centre, hn::And(hn::Eq(nx, nx), hn::Eq(ny, ny)));
            hn::Store(hn::IfThenElseZero(known, hn::Sub(nx, cx)), df, steps.x[n]);
            hn::Store(hn::IfThenElseZero(known, hn::Sub(ny, cy)), df, steps.y[n]);
            ++n;
        }
}

// OffsetHundredths of each lane: the values that are not numbers give 0 and the others are
// clamped before they are truncated, so no lane's conversion is out of range.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> HundredthLanes(DF df, hn::Vec<DF> v)
{
    const auto scaled = hn::Mul(v, hn::Set(df, kOffsetUnit));
    const auto number = hn::IfThenElseZero(hn::Eq(scaled, scaled), scaled);
    const auto limit = hn::Set(df, float(kOffsetLimit));
    return hn::ConvertTo(hn::RebindToSigned<DF>(), hn::Max(hn::Min(number, limit), hn::Neg(limit)));
}

// The hundredths of (dx, dy) as one lane a pixel, dx in the low half.
template <class DF>
HWY_INLINE hn::Vec<hn::RebindToSigned<DF>> PackedHundredths(DF df, hn::Vec<DF> dx, hn::Vec<DF> dy)
{
    const hn::RebindToUnsigned<DF> du;
    const auto low = hn::And(hn::BitCast(du, HundredthLanes(df, dx)), hn::Set(du, 0xFFFFu));
    return hn::BitCast(hn::RebindToSigned<DF>(), hn::Or(low, hn::ShiftLeft<16>(hn::BitCast(du, HundredthLanes(df, dy)))));
}

// Adds the terms kTerm on of sample kSample's offsets under rule pair kPair to dx and dy, in
// BlockOffsets' order, without the terms that weigh nothing; the first term starts the sums.
template <int kPair, int kSample, int kTerm, class DF>
HWY_INLINE void AddPairTerms(DF df, const TStepRows& steps, hn::Vec<DF>& dx, hn::Vec<DF>& dy)
{
    constexpr kept_map::TSampleTerms terms = kept_map::kTermTable[size_t(kPair)][size_t(kSample - 1)];
    if constexpr (kTerm < terms.count) {
        constexpr size_t at = size_t(terms.at[size_t(kTerm)]);
        const auto w = hn::Set(df, terms.weight[size_t(kTerm)]);
        const auto x = hn::Mul(w, hn::Load(df, steps.x[at]));
        const auto y = hn::Mul(w, hn::Load(df, steps.y[at]));
        dx = kTerm == 0 ? x : hn::Add(dx, x);
        dy = kTerm == 0 ? y : hn::Add(dy, y);
        AddPairTerms<kPair, kSample, kTerm + 1>(df, steps, dx, dy);
    }
}

// Stores the offsets of samples 1 to `samples` - 1 of Lanes(df) pixels, one lane a pixel as
// PackedHundredths gives them, into offsets[(k - 1) * stride] on, sample k's sums made by
// sums(std::integral_constant<int, k>, dx, dy); the later samples' are 0.
template <class DF, class TSums>
HWY_INLINE void StoreOffsetLanes(DF df, int samples, int32_t* offsets, size_t stride, const TSums& sums)
{
    const hn::RebindToSigned<DF> di;
    [&]<int... k>(std::integer_sequence<int, k...>) {
        (([&] {
             int32_t* out = offsets + size_t(k) * stride;
             if (k + 1 >= samples) {
                 hn::StoreU(hn::Zero(di), di, out);
                 return;
             }
             auto dx = hn::Zero(df);
             auto dy = hn::Zero(df);
             sums(std::integral_constant<int, k + 1>(), dx, dy);
             hn::StoreU(PackedHundredths(df, dx, dy), di, out);
         }()),
         ...);
    }(std::make_integer_sequence<int, kMaxSamples - 1>{});
}

// The offsets of samples 1 to `samples` - 1 of Lanes(df) pixels that keep rule pair kPair, as
// StoreOffsetLanes stores them.
template <int kPair, class DF>
HWY_NOINLINE void PairOffsetLanes(DF df, const TStepRows& steps, int samples, int32_t* offsets, size_t stride)
{
    StoreOffsetLanes(df, samples, offsets, stride, [&](auto sample, hn::Vec<DF>& dx, hn::Vec<DF>& dy) {
        AddPairTerms<kPair, decltype(sample)::value, 0>(df, steps, dx, dy);
    });
}

// PairOffsetLanes under rule pair `pair`.
template <class DF>
HWY_INLINE void PairOffsetLanes(DF df, int pair, const TStepRows& steps, int samples, int32_t* offsets, size_t stride)
{
    using TPairLanes = void (*)(DF, const TStepRows&, int, int32_t*, size_t);
    static constexpr std::array<TPairLanes, kept_map::kRulePairs> kPairs =
        []<int... p>(std::integer_sequence<int, p...>) {
            return std::array<TPairLanes, kept_map::kRulePairs>{&PairOffsetLanes<p, DF>...};
        }(std::make_integer_sequence<int, kept_map::kRulePairs>{});
    kPairs[size_t(pair)](df, steps, samples, offsets, stride);
}

// Each lane's weight under its own rule pair from a table of one weight per pair.
template <class DF>
HWY_INLINE hn::Vec<DF> PairWeightLanes(DF df, const float* table, hn::Vec<hn::RebindToSigned<DF>> pairs)
{
    if (hn::Lanes(df) == size_t(kept_map::kRulePairs))
        return hn::TableLookupLanes(hn::LoadU(df, table), hn::IndicesFromVec(df, pairs));
    return hn::GatherIndex(df, table, pairs);
}

// Adds the terms from neighbour kN on of sample kSample's offsets to dx and dy, each lane under its
// own rule pair, in BlockOffsets' order, without the neighbours that weigh nothing under any pair
// (the products of the others leave every sum as it is); the first term starts the sums.
template <int kSample, int kN, bool kStarted, class DF>
HWY_INLINE void AddMixedTerms(DF df, const TStepRows& steps, hn::Vec<hn::RebindToSigned<DF>> pairs, hn::Vec<DF>& dx,
                              hn::Vec<DF>& dy)
{
    if constexpr (kN < kept_map::kNeighbours) {
        if constexpr (kept_map::WeighedUnderSomePair(kSample, kN)) {
            const auto w = PairWeightLanes(df, kept_map::kPairLaneWeights.w[kSample - 1][kN], pairs);
            const auto x = hn::Mul(w, hn::Load(df, steps.x[kN]));
            const auto y = hn::Mul(w, hn::Load(df, steps.y[kN]));
            dx = kStarted ? hn::Add(dx, x) : x;
            dy = kStarted ? hn::Add(dy, y) : y;
            AddMixedTerms<kSample, kN + 1, true>(df, steps, pairs, dx, dy);
        } else {
            AddMixedTerms<kSample, kN + 1, kStarted>(df, steps, pairs, dx, dy);
        }
    }
}

// PairOffsetLanes for pixels that keep different rule pairs (`pairs`, 0 to 15, one per lane), in
// one pass for them all.
template <class DF>
HWY_NOINLINE void MixedOffsetLanes(DF df, const TStepRows& steps, hn::Vec<hn::RebindToSigned<DF>> pairs, int samples,
                                   int32_t* offsets, size_t stride)
{
    StoreOffsetLanes(df, samples, offsets, stride, [&](auto sample, hn::Vec<DF>& dx, hn::Vec<DF>& dy) {
        AddMixedTerms<decltype(sample)::value, 0, false>(df, steps, pairs, dx, dy);
    });
}

// The offsets of samples 1 to `samples` - 1 of Lanes(df) pixels side by side, from the rows around
// them (as StepLanesOfRows takes them), pixel i under rule pair pairs[i] (-1 for a computed pixel,
// whose lane is not to be read), one lane a pixel as PackedHundredths gives them, into
// offsets[(k - 1) * stride] on; the later samples' are 0. The mends are left to the caller.
template <class DF>
HWY_INLINE void KeptOffsetLanes(DF df, const float* const rows[3], const int32_t* pairs, int samples, int32_t* offsets,
                                size_t stride)
{
    const hn::RebindToSigned<DF> di;
    const auto pairLanes = hn::LoadU(di, pairs);
    const auto kept = hn::Gt(pairLanes, hn::Set(di, -1));
    const intptr_t first = hn::FindFirstTrue(di, kept);
    if (first < 0)
        return;
    TStepRows steps;
    StepLanesOfRows(df, rows, steps);
    const int32_t pair = pairs[first];
    if (hn::AllTrue(di, hn::Or(hn::Eq(pairLanes, hn::Set(di, pair)), hn::Not(kept))))
        PairOffsetLanes(df, pair, steps, samples, offsets, stride);
    else
        MixedOffsetLanes(df, steps, hn::Max(pairLanes, hn::Zero(di)), samples, offsets, stride);
}

}  // namespace complex_map::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#endif  // SAVER_COMPLEX_MAP_RECORDS_INL_H_
