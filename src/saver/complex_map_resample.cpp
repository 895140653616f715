// The resample of five or nine samples a pixel: sample 0 from its record, the other samples'
// offsets derived from the neighbours' kept positions, blended four, eight or sixteen pixels side
// by side.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/complex_map_sampling.h"

namespace complex_map {
namespace {

#if defined(__SSE2__)
// Lane `lane` of the group from one pixel's offsets.
inline void SetLaneOffsets(TGroupSamples& group, int lane, const int16_t offsets[16])
{
    for (int k = 0; k < kMaxSamples - 1; ++k) {
        group.offsets[k][lane][0] = offsets[2 * k];
        group.offsets[k][lane][1] = offsets[2 * k + 1];
    }
}

// What placing a group needs of each pixel's record besides sample 0 (kept in small fields: a
// whole record copied from lane to lane costs more than reading it).
struct TGroupRecords {
    int pair[TGroupSamples::kLanes];
    int8_t mendAt[TGroupSamples::kLanes];
    int8_t mend[TGroupSamples::kLanes];
};

// The groups of a row of the tile, and while they are placed, whether the four pixels of each keep
// rules (none is computed), their records, and the offsets derived for the row's pixels side by
// side from their rule pairs (-1 for a computed pixel) and nine marks.
struct TRowSamples {
    std::vector<TGroupSamples> groups;
    std::vector<uint8_t> kept;
    std::vector<TGroupRecords> records;
    std::vector<int32_t> pixelPairs;
    std::vector<uint8_t> pixelNine;
    std::vector<int32_t> derived;  // dx | dy << 16 of sample k + 1 of pixel i at k * the row's pixels + i
};

// The offsets of a group whose four pixels keep rules (none is computed), from the offsets derived
// side by side (as KeptOffsets gives them, the group's first pixel's at offsets[0]): the samples
// each pixel takes, and its mend.
void DeriveGroupOffsets(const int32_t* offsets, size_t stride, const TGroupRecords& records, TGroupSamples& group)
{
    kept_map::TFourInts nineLanes;
    for (int lane = 0; lane < TGroupSamples::kLanes; ++lane)
        nineLanes[lane] = group.samples[lane] > kAdaptiveSamples ? -1 : 0;
    for (int k = 1; k < kMaxSamples; ++k) {
        kept_map::TFourInts lanes;
        std::memcpy(&lanes, offsets + size_t(k - 1) * stride, sizeof(lanes));
        if (k >= kAdaptiveSamples)
            lanes &= nineLanes;
        static_assert(sizeof(lanes) == sizeof(group.offsets[k - 1]));
        std::memcpy(group.offsets[k - 1], &lanes, sizeof(lanes));
    }
    for (int lane = 0; lane < TGroupSamples::kLanes; ++lane) {
        const int at = records.mendAt[lane];
        if (at >= 0 && at < 2 * (group.samples[lane] - 1)) {
            int16_t& offset = group.offsets[at / 2][lane][at % 2];
            offset = int16_t(offset + records.mend[lane]);
        }
    }
}

// The positions of the samples of row y's groups of four pixels from `firstGroup` on: the offsets
// derived from the neighbours' kept positions (the rows above and below), or computed where the
// record says so.
void PlaceRowSamples(const TMapJob& job, int32_t y, const TCentreRow& above, const TCentreRow& centres,
                     const TCentreRow& below, TRowSamples& row, size_t firstGroup)
{
    constexpr int kLanes = TGroupSamples::kLanes;
    constexpr int kComputedPair = -1;
    const size_t count = size_t(job.xEnd - job.xBegin);
    const size_t groups = (count + kLanes - 1) / kLanes;
    row.groups.resize(groups);
    row.kept.resize(groups);
    row.records.resize(groups);
    row.pixelPairs.resize(groups * kLanes);
    row.pixelNine.resize(groups * kLanes);
    row.derived.resize(size_t(kMaxSamples - 1) * count);
    const uint8_t* record = RowRecords(job, y);
    const bool nineAsked = job.samples > kAdaptiveSamples;
    for (size_t g = firstGroup; g < groups; ++g) {
        TGroupSamples& group = row.groups[g];
        TGroupRecords& records = row.records[g];
        // Sample 0 as KeptCentre gives it, the kept positions read from the row already decoded.
        const size_t first = g * kLanes;
        const bool whole = first + kLanes <= count;
        if (whole) {
            kept_map::TFourFloats X0, Y0;
            kept_map::SplitFourPairs(centres.data() + (first + 1) * 2, X0, Y0);
            std::memcpy(group.X0, &X0, sizeof(group.X0));
            std::memcpy(group.Y0, &Y0, sizeof(group.Y0));
        }
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t i = first + size_t(lane);
            if (i >= count) {
                group.X0[lane] = group.Y0[lane] = -1.0f;
                group.samples[lane] = kAdaptiveSamples;
                records.pair[lane] = row.pixelPairs[i] = kComputedPair;
                row.pixelNine[i] = 0;
                continue;
            }
            uint64_t bits = 0;
            std::memcpy(&bits, record + i * kRecordBytes, kRecordBytes);
            const kept_map::TStateFields& r = kept_map::StateFieldsOf(bits);
            if (!whole) {
                group.X0[lane] = centres[(i + 1) * 2];
                group.Y0[lane] = centres[(i + 1) * 2 + 1];
            }
            if (r.centreComputed) [[unlikely]]
                MapPosition(job, float(job.xBegin + int32_t(i)) + job.subX[0], float(y) + job.subY[0], group.X0[lane],
                            group.Y0[lane]);
            group.samples[lane] = kept_map::NineOf(bits) && nineAsked ? kMaxSamples : kAdaptiveSamples;
            row.pixelNine[i] = group.samples[lane] > kAdaptiveSamples ? 1 : 0;
            records.pair[lane] = row.pixelPairs[i] = r.pair;
            records.mendAt[lane] = r.mendAt;
            records.mend[lane] = r.mend;
        }
        row.kept[g] = std::none_of(records.pair, records.pair + kLanes, [](int pair) { return pair == kComputedPair; });
    }
    const size_t firstPixel = firstGroup * kLanes;
    if (firstPixel < count) {
        const float* rows[3] = {above.data() + firstPixel * 2, centres.data() + firstPixel * 2,
                                below.data() + firstPixel * 2};
        KeptOffsets(rows, row.pixelPairs.data() + firstPixel, row.pixelNine.data() + firstPixel, count - firstPixel,
                    row.derived.data() + firstPixel, count);
    }
    TRowTerms terms;
    // The pixels of group g one by one: some are computed.
    auto placePixels = [&](size_t g) {
        TGroupSamples& group = row.groups[g];
        for (int lane = 0; lane < kLanes; ++lane) {
            const size_t i = g * kLanes + size_t(lane);
            alignas(16) int16_t offsets[16] = {};
            if (i < count)
                SampleOffsets(job, terms, ReadRecord(record + i * kRecordBytes), job.xBegin + int32_t(i), y,
                              group.X0[lane], group.Y0[lane], group.samples[lane],
                              KeptSteps(above, centres, below, i), offsets);
            SetLaneOffsets(group, lane, offsets);
        }
    };
    for (size_t g = firstGroup; g < groups; ++g) {
        if (row.kept[g])
            DeriveGroupOffsets(row.derived.data() + g * kLanes, count, row.records[g], row.groups[g]);
        else
            placePixels(g);
    }
}


#if defined(QUORIL_MAP_WIDE_LANES)
// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// A record's state fields as sixteen lanes take them, one word per state: the rule pair in the
// low byte (-1 for a computed pixel), the mended offset in the next (-1 for none), then the mend,
// and bit 24 set where sample 0 is computed.
constexpr int32_t kCentreComputedBit = 1 << 24;
alignas(64) constexpr std::array<int32_t, kept_map::kStates> kStateWords = [] {
    std::array<int32_t, kept_map::kStates> words{};
    for (size_t state = 0; state < words.size(); ++state) {
        const kept_map::TStateFields& f = kept_map::kStateFields[state];
        words[state] = int32_t(uint32_t(uint8_t(f.pair)) | uint32_t(uint8_t(f.mendAt)) << 8 |
                               uint32_t(uint8_t(f.mend)) << 16) |
                       (f.centreComputed ? kCentreComputedBit : 0);
    }
    return words;
}();

// The signed byte n of every lane.
__attribute__((target("avx512f"), always_inline)) inline __m512i SignedByteLanes(__m512i words, int n)
{
    return _mm512_srai_epi32(_mm512_slli_epi32(words, 24 - 8 * n), 24);
}

// Adds `mend` (one per lane) to the offset half `at` (0: dx of sample 1, 1: its dy, 2: dx of
// sample 2, ...) of the lanes in `mended`, wrapping within the half as an int16_t does.
__attribute__((target("avx512f"), always_inline)) inline void MendWidestOffsets(kept_map::TWidestOffsets& offsets,
                                                                              __mmask16 mended, __m512i at,
                                                                              __m512i mend)
{
    const __m512i sample = _mm512_srli_epi32(at, 1);
    const __mmask16 dy = _mm512_test_epi32_mask(at, _mm512_set1_epi32(1));
    const __m512i highHalf = _mm512_set1_epi32(int32_t(0xFFFF0000u));
    const __m512i mendY = _mm512_slli_epi32(mend, 16);
    for (int k = 0; k < kMaxSamples - 1; ++k) {
        const __mmask16 lanes = mended & _mm512_cmpeq_epi32_mask(sample, _mm512_set1_epi32(k));
        if (!lanes)
            continue;
        const __m512i v = offsets.sample[k];
        const __m512i withX =
            _mm512_or_si512(_mm512_and_si512(v, highHalf), _mm512_andnot_si512(highHalf, _mm512_add_epi32(v, mend)));
        const __m512i withY = _mm512_add_epi32(v, mendY);  // the carry out of the high half is dropped
        offsets.sample[k] = _mm512_mask_mov_epi32(v, lanes, _mm512_mask_mov_epi32(withX, dy, withY));
    }
}

// The rule pairs among sixteen pixels from which they take their offsets in one pass.
constexpr int kMixedPasses = 2;

// Places the samples of the sixteen pixels from column `first` of the tile on in row y (all inside
// the row), as PlaceRowSamples places them group by group: the offsets of the pixels that keep one
// rule pair derived side by side in one pass per pair among them, those of computed pixels one
// by one.
__attribute__((target("avx512f"))) void PlaceWindowSamples(const TMapJob& job, int32_t y, const TCentreRow& above,
                                                           const TCentreRow& centres, const TCentreRow& below,
                                                           size_t first, TRowTerms& terms, TWindowSamples& window)
{
    constexpr int kLanes = TWindowSamples::kLanes;
    const uint8_t* records = RowRecords(job, y) + first * kRecordBytes;
    // The records' high halves: the nine mark and the state.
    const __m512i high = _mm512_permutex2var_epi32(
        _mm512_loadu_si512(records), _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31),
        _mm512_loadu_si512(records + kLanes / 2 * kRecordBytes));
    const __m512i words =
        _mm512_i32gather_epi32(_mm512_srli_epi32(high, kept_map::kShiftState - 32), kStateWords.data(), 4);
    const __mmask16 nine = job.samples > kAdaptiveSamples
                               ? _mm512_test_epi32_mask(high, _mm512_set1_epi32(1 << (kept_map::kShiftNine - 32)))
                               : __mmask16(0);
    window.mostSamples = nine ? kMaxSamples : kAdaptiveSamples;
    const __m512i pairs = SignedByteLanes(words, 0);
    const __mmask16 computed = _mm512_cmplt_epi32_mask(pairs, _mm512_setzero_si512());
    // Sample 0 as KeptCentre gives it, the kept positions read from the row already decoded.
    __m512 X0, Y0;
    kept_map::SplitPairs(centres.data() + (first + 1) * 2, X0, Y0);
    _mm512_store_ps(window.X0, X0);
    _mm512_store_ps(window.Y0, Y0);
    for (unsigned lanes = _mm512_test_epi32_mask(words, _mm512_set1_epi32(kCentreComputedBit)); lanes;
         lanes &= lanes - 1) [[unlikely]] {
        const int lane = std::countr_zero(lanes);
        MapPosition(job, float(job.xBegin + int32_t(first) + lane) + job.subX[0], float(y) + job.subY[0],
                    window.X0[lane], window.Y0[lane]);
    }
    kept_map::TWidestOffsets offsets;
    for (__m512i& v : offsets.sample)
        v = _mm512_setzero_si512();
    if (const __mmask16 kept = __mmask16(~computed)) {
        const float* rows[3] = {above.data() + first * 2, centres.data() + first * 2, below.data() + first * 2};
        const kept_map::TWidestStepLanes steps = kept_map::WidestStepsOfRows(rows);
        alignas(64) int32_t pairOf[kLanes];
        _mm512_store_si512(pairOf, pairs);
        // One pass per rule pair, with only the terms each weighs, unless there are so many pairs
        // that one pass weighing every term in every lane costs less.
        int passes = 0;  // counted no further than the choice needs: each pass waits on the one before
        for (__mmask16 left = kept; left && passes < kMixedPasses; ++passes)
            left &= _mm512_cmpneq_epi32_mask(pairs, _mm512_set1_epi32(pairOf[std::countr_zero(unsigned(left))]));
        if (passes >= kMixedPasses)
            kept_map::MergeWidestMixedOffsets(steps, pairs, (kept & nine) ? kMaxSamples : kAdaptiveSamples, kept,
                                              offsets);
        else
            for (__mmask16 left = kept; left;) {
                const int pair = pairOf[std::countr_zero(unsigned(left))];
                const __mmask16 lanes = left & _mm512_cmpeq_epi32_mask(pairs, _mm512_set1_epi32(pair));
                kept_map::kMergeWidestPairOffsets[size_t(pair)](
                    steps, (lanes & nine) ? kMaxSamples : kAdaptiveSamples, lanes, offsets);
                left &= __mmask16(~lanes);
            }
        for (int k = kAdaptiveSamples - 1; k < kMaxSamples - 1; ++k)  // five-sample pixels take no more
            offsets.sample[k] = _mm512_maskz_mov_epi32(nine, offsets.sample[k]);
        // A mend applies within the samples the pixel takes.
        const __m512i mendAt = SignedByteLanes(words, 1);
        const __m512i taken = _mm512_mask_mov_epi32(_mm512_set1_epi32(2 * (kAdaptiveSamples - 1)), nine,
                                                    _mm512_set1_epi32(2 * (kMaxSamples - 1)));
        const __mmask16 mended = kept & _mm512_cmpge_epi32_mask(mendAt, _mm512_setzero_si512()) &
                                 _mm512_cmplt_epi32_mask(mendAt, taken);
        if (mended)
            MendWidestOffsets(offsets, mended, mendAt, SignedByteLanes(words, 2));
    }
    for (int k = 0; k < kMaxSamples - 1; ++k)
        _mm512_store_si512(window.offsets[k], offsets.sample[k]);
    for (unsigned lanes = computed; lanes; lanes &= lanes - 1) {
        const int lane = std::countr_zero(lanes);
        const size_t i = first + size_t(lane);
        alignas(16) int16_t own[16] = {};
        SampleOffsets(job, terms, ReadRecord(records + size_t(lane) * kRecordBytes), job.xBegin + int32_t(i), y,
                      window.X0[lane], window.Y0[lane], ((nine >> lane) & 1) ? kMaxSamples : kAdaptiveSamples,
                      kept_map::TSteps{}, own);
        for (int k = 0; k < kMaxSamples - 1; ++k)
            window.offsets[k][lane] = int32_t(uint32_t(uint16_t(own[2 * k])) | uint32_t(uint16_t(own[2 * k + 1])) << 16);
    }
}

// Asks the memory for the frame's lines round sample 0 of sixteen pixels (the kept positions at
// `pairs`), the rows of the cell and those above and below it: a pixel's other samples lie near
// its sample 0, and the window's blends would otherwise wait on each line in turn.
__attribute__((target("avx512f"))) inline void PrefetchWindowCells(const TResampleSource& s, const float* pairs)
{
    constexpr int kLanes = TWindowSamples::kLanes;
    __m512 X, Y;
    kept_map::SplitPairs(pairs, X, Y);
    const __mmask16 inside = _mm512_cmp_ps_mask(X, _mm512_set1_ps(1.0f), _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(Y, _mm512_set1_ps(1.0f), _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                             _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY - 1.0f), _CMP_LT_OQ);
    const __m512i row = _mm512_sub_epi32(_mm512_set1_epi32(s.frame.height - 1), _mm512_cvttps_epi32(Y));
    const __m512i column = _mm512_cvttps_epi32(X);
    const __m512i at = _mm512_maskz_add_epi32(inside, _mm512_mullo_epi32(row, _mm512_set1_epi32(s.frame.stride)),
                                              _mm512_add_epi32(column, _mm512_add_epi32(column, column)));
    alignas(64) int32_t cells[kLanes];
    _mm512_store_si512(cells, at);
    for (unsigned lanes = inside; lanes; lanes &= lanes - 1) {
        const char* p = reinterpret_cast<const char*>(s.frame.bits) + cells[std::countr_zero(lanes)];
        _mm_prefetch(p + s.frame.stride, _MM_HINT_T0);
        _mm_prefetch(p, _MM_HINT_T0);
        _mm_prefetch(p - s.frame.stride, _MM_HINT_T0);
        _mm_prefetch(p - 2 * s.frame.stride, _MM_HINT_T0);
    }
}

// Resamples the whole windows of sixteen pixels of row y, each placed and then blended; answers
// the groups of four pixels they cover.
__attribute__((target("avx512f"))) size_t ResampleRowWindows(const TMapJob& job, const TResampleSource& source,
                                                             int32_t y, const TCentreRow& above,
                                                             const TCentreRow& centres, const TCentreRow& below)
{
    constexpr size_t kLanes = TWindowSamples::kLanes;
    const size_t windows = size_t(job.xEnd - job.xBegin) / kLanes;
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    // The records of the row decoded after this one are asked for from the memory meanwhile.
    const uint8_t* ahead = y + 2 < job.yEnd ? RowRecords(job, y + 2) : nullptr;
    TRowTerms terms;
    TWindowSamples window;
    for (size_t w = 0; w < windows; ++w) {
        if (ahead) {
            const char* records = reinterpret_cast<const char*>(ahead + w * kLanes * kRecordBytes);
            _mm_prefetch(records, _MM_HINT_T0);
            _mm_prefetch(records + 64, _MM_HINT_T0);
        }
        if (w + 1 < windows)
            PrefetchWindowCells(source, centres.data() + ((w + 1) * kLanes + 1) * 2);
        PlaceWindowSamples(job, y, above, centres, below, w * kLanes, terms, window);
        SampleWindow(source, window, job.recip, out);
        out += 3 * kLanes;
    }
    return windows * (kLanes / TGroupSamples::kLanes);
}
#pragma GCC diagnostic pop
#endif

void ResampleMapRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                    const TCentreRow& centres, const TCentreRow& below, TRowSamples& row)
{
    size_t firstGroup = 0;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 16)
        firstGroup = ResampleRowWindows(job, source, y, above, centres, below);
#endif
    PlaceRowSamples(job, y, above, centres, below, row, firstGroup);
    SampleGroups(job, source, y, row.groups.data(), row.groups.size(), firstGroup);
}
#else
struct TRowSamples {};

void ResampleMapRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                    const TCentreRow& centres, const TCentreRow& below, TRowSamples&)
{
    uint8_t* out = job.target->Row(y) + int64_t(job.xBegin) * 3;
    TRowTerms terms;
    const uint8_t* record = RowRecords(job, y);
    for (int32_t x = job.xBegin; x < job.xEnd; ++x, out += 3, record += kRecordBytes) {
        float X0, Y0;
        const kept_map::TRecord kept = KeptCentre(job, record, x, y, X0, Y0);
        int16_t offsets[16] = {};
        int samples = 1;
        if (job.samples > 1) {
            const size_t column = size_t(x - job.xBegin);
            samples = kept.nine && job.samples > kAdaptiveSamples ? kMaxSamples : kAdaptiveSamples;
            SampleOffsets(job, terms, kept, x, y, X0, Y0, samples, KeptSteps(above, centres, below, column),
                          offsets);
        }
        int32_t words[kMaxSamples - 1];
        for (int k = 0; k < kMaxSamples - 1; ++k)
            words[k] = int32_t(uint32_t(uint16_t(offsets[2 * k])) | uint32_t(uint16_t(offsets[2 * k + 1])) << 16);
        SamplePixel(source, job.recip, X0, Y0, words, 1, samples, out);
    }
}
#endif

// The kept positions of row y's pixels in the tile as the resample reads them, laid out as the
// computed ones.
void KeptRow(const TMapJob& job, int32_t y, TCentreRow& row)
{
    if (y < job.yBegin || y >= job.yEnd) {
        StartRow(job, y, row);
        return;
    }
    // Every pair between the two of no position is written below.
    constexpr float kNoPosition = std::numeric_limits<float>::quiet_NaN();
    row.resize(size_t(job.xEnd - job.xBegin + 2) * 2);
    row[0] = row[1] = row[row.size() - 2] = row[row.size() - 1] = kNoPosition;
    KeptPairs(RowRecords(job, y), job.xEnd - job.xBegin, row.data() + 2);
}

}  // namespace

// Resamples rows [y0, y1) of the tile; more than one sample per pixel reads the rows around
// (the other samples' offsets follow from the neighbours' positions).
void ResampleMapRows(const TMapJob& job, const TResampleSource& source, int32_t y0, int32_t y1)
{
    TCentreRow above, centres, below;
    TRowSamples placed;
    const bool around = job.samples > 1;  // one sample reads the pixel's own record alone
    if (around) {
        KeptRow(job, y0 - 1, above);
        KeptRow(job, y0, centres);
    }
    for (int32_t y = y0; y < y1; ++y) {
        if (!around) {
            ResampleMapRowOnce(job, source, y);
            continue;
        }
        KeptRow(job, y + 1, below);
        ResampleMapRow(job, source, y, above, centres, below, placed);
        std::swap(above, centres);
        std::swap(centres, below);
    }
}

}  // namespace complex_map
