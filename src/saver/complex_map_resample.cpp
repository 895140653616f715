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

#include "engine/dib_sampler_sixteen.h"
#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/complex_map_sampling.h"

namespace complex_map {
namespace {

#if defined(__SSE2__)
// Where the samples of four pixels side by side lie, one pixel per lane: sample 0 and the other
// samples' offsets in hundredths of a pixel (those of samples 5 to 8 are 0, not taken, for a
// five-sample pixel). A lane beyond the row's end lies off the frame and takes no other sample.
struct TGroupSamples {
    static constexpr int kLanes = 4;
    alignas(16) float X0[kLanes];
    alignas(16) float Y0[kLanes];
    alignas(16) int16_t offsets[kMaxSamples - 1][kLanes][2];  // (dx, dy) of samples 1 to 8
    int32_t samples[kLanes];

    int32_t MostSamples() const { return std::max({samples[0], samples[1], samples[2], samples[3]}); }
};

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

// Where the samples of sixteen pixels side by side lie, one pixel per lane, as TGroupSamples holds
// those of four: sample 0, and the offsets of samples 1 to 8 with dx in the low half of each lane.
struct TWindowSamples {
    static constexpr int kLanes = 16;
    alignas(64) float X0[kLanes];
    alignas(64) float Y0[kLanes];
    alignas(64) int32_t offsets[kMaxSamples - 1][kLanes];
    int mostSamples;  // 9 where some pixel takes nine, else 5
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


// Adds the samples of the four pixels of a group to `sums`, one pixel per lane, each sample by the
// operations of the pixel-by-pixel way; answers how many each pixel took.
inline __m128i SampleGroup(const TResampleSource& source, const TGroupSamples& group, TLaneSums& sums)
{
    const __m128 unit = _mm_set1_ps(kOffsetUnit);
    const __m128i one = _mm_set1_epi32(1);
    const __m128 X0 = _mm_load_ps(group.X0);
    const __m128 Y0 = _mm_load_ps(group.Y0);
    auto addSlowly = [&sums](int lane, __m128i bgr) { AddToLane(sums, lane, bgr); };
    AddLaneSamples(source, X0, Y0, _mm_setzero_si128(), sums, addSlowly);
    __m128i taken = one;
    const int samples = group.MostSamples();
    for (int k = 1; k < samples; ++k) {
        const __m128i raw = _mm_load_si128(reinterpret_cast<const __m128i*>(group.offsets[k - 1]));
        const __m128i notTaken = _mm_cmpeq_epi32(raw, _mm_setzero_si128());
        if (_mm_movemask_ps(_mm_castsi128_ps(notTaken)) == 0xF)
            continue;
        taken = _mm_add_epi32(taken, _mm_add_epi32(notTaken, one));
        const __m128 dx = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(raw, 16), 16));
        const __m128 dy = _mm_cvtepi32_ps(_mm_srai_epi32(raw, 16));
        AddLaneSamples(source, _mm_add_ps(X0, _mm_div_ps(dx, unit)), _mm_add_ps(Y0, _mm_div_ps(dy, unit)), notTaken,
                       sums, addSlowly);
    }
    return taken;
}

#if defined(QUORIL_MAP_WIDE_LANES)
// Byte n of every 32-bit lane as eight floats.
__attribute__((target("avx2"), always_inline)) inline __m256 WideByteLanes(__m256i words, int n)
{
    const __m256i shifted = _mm256_srlv_epi32(words, _mm256_set1_epi32(8 * n));
    return _mm256_cvtepi32_ps(_mm256_and_si256(shifted, _mm256_set1_epi32(0xFF)));
}

// The cells of eight samples as BlendWideCells reads them, and the lanes read the short way.
struct TWideCells {
    TEightCells cells;
    __m256i fast;
    int fastBits;
};

// The first half of AddLaneSamples on eight lanes, with the same operations per lane: where the
// samples at (X, Y) lie. Samples off the short way are added to `slow` here.
__attribute__((target("avx2"), always_inline)) inline void WideCellsOf(const TResampleSource& s, __m256 X, __m256 Y,
                                                                     __m256i skip, int32_t slow[3][8],
                                                                     TWideCells& wide)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256i inside = _mm256_castps_si256(_mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(X, zero, _CMP_GE_OQ), _mm256_cmp_ps(Y, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(X, _mm256_set1_ps(s.innerEndX), _CMP_LT_OQ),
                      _mm256_cmp_ps(Y, _mm256_set1_ps(s.innerEndY), _CMP_LT_OQ))));
    wide.fast = _mm256_andnot_si256(skip, inside);
    wide.fastBits = _mm256_movemask_ps(_mm256_castsi256_ps(wide.fast));
    const int slowBits = ~(wide.fastBits | _mm256_movemask_ps(_mm256_castsi256_ps(skip))) & 0xFF;
    if (slowBits) {
        alignas(32) float xs[8], ys[8];
        _mm256_store_ps(xs, X);
        _mm256_store_ps(ys, Y);
        AddSlowLanes<8>(s, xs, ys, slowBits, slow);
    }
    if (wide.fastBits)
        wide.cells = EightCellsOf(s, X, Y, wide.fast);
}

// The second half: the blends of the cells read the short way, added to their lanes of `sums`.
// The cells are read by gathers of 32-bit offsets (the frame must be smaller than 2 GB).
__attribute__((target("avx2"), always_inline)) inline void BlendWideCells(const TResampleSource& s,
                                                                        const TWideCells& wide, __m256i sums[3])
{
    if (!wide.fastBits)
        return;
    const __m256i at = wide.cells.at;
    const int* top = reinterpret_cast<const int*>(s.frame.bits);
    const int* topRight = reinterpret_cast<const int*>(s.frame.bits + 4);
    const int* bottom = reinterpret_cast<const int*>(s.frame.bits - s.frame.stride);  // rows are kept bottom-up
    const int* bottomRight = reinterpret_cast<const int*>(s.frame.bits - s.frame.stride + 4);
    // Bytes b, g, r of the left pixel and b of the right one; then g, r of the right one.
    const __m256i words[4] = {_mm256_i32gather_epi32(top, at, 1), _mm256_i32gather_epi32(topRight, at, 1),
                              _mm256_i32gather_epi32(bottom, at, 1), _mm256_i32gather_epi32(bottomRight, at, 1)};
    const TEightWeights w = wide.cells.Weights();
    for (int c = 0; c < 3; ++c) {
        const __m256 p00 = WideByteLanes(words[0], c);
        const __m256 p10 = c == 0 ? WideByteLanes(words[0], 3) : WideByteLanes(words[1], c - 1);
        const __m256 p01 = WideByteLanes(words[2], c);
        const __m256 p11 = c == 0 ? WideByteLanes(words[2], 3) : WideByteLanes(words[3], c - 1);
        sums[c] = _mm256_add_epi32(sums[c], _mm256_and_si256(wide.fast, w.Blend(p00, p10, p01, p11)));
    }
}

// SampleGroup for two groups side by side on eight lanes (the first in the low four). Where every
// sample lies is found first, then the blends, whose reads then wait on no arithmetic.
__attribute__((target("avx2"))) void SampleGroupPair(const TResampleSource& source, const TGroupSamples& first,
                                                     const TGroupSamples& second, TLaneSums sums[2], __m128i taken[2])
{
    const __m256 unit = _mm256_set1_ps(kOffsetUnit);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 X0 = _mm256_set_m128(_mm_load_ps(second.X0), _mm_load_ps(first.X0));
    const __m256 Y0 = _mm256_set_m128(_mm_load_ps(second.Y0), _mm_load_ps(first.Y0));
    __m256i wide[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    alignas(32) int32_t slow[3][8] = {};
    TWideCells cells[kMaxSamples];
    int placed = 0;
    WideCellsOf(source, X0, Y0, _mm256_setzero_si256(), slow, cells[placed++]);
    __m256i counts = one;
    const int samples = std::max(first.MostSamples(), second.MostSamples());
    for (int k = 1; k < samples; ++k) {
        const __m256i raw =
            _mm256_set_m128i(_mm_load_si128(reinterpret_cast<const __m128i*>(second.offsets[k - 1])),
                             _mm_load_si128(reinterpret_cast<const __m128i*>(first.offsets[k - 1])));
        const __m256i notTaken = _mm256_cmpeq_epi32(raw, _mm256_setzero_si256());
        if (_mm256_movemask_ps(_mm256_castsi256_ps(notTaken)) == 0xFF)
            continue;
        counts = _mm256_add_epi32(counts, _mm256_add_epi32(notTaken, one));
        const __m256 dx = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(raw, 16), 16));
        const __m256 dy = _mm256_cvtepi32_ps(_mm256_srai_epi32(raw, 16));
        WideCellsOf(source, _mm256_add_ps(X0, _mm256_div_ps(dx, unit)), _mm256_add_ps(Y0, _mm256_div_ps(dy, unit)),
                    notTaken, slow, cells[placed++]);
    }
    for (int i = 0; i < placed; ++i)
        BlendWideCells(source, cells[i], wide);
    for (int c = 0; c < 3; ++c)
        wide[c] = _mm256_add_epi32(wide[c], _mm256_load_si256(reinterpret_cast<const __m256i*>(slow[c])));
    sums[0] = {_mm256_castsi256_si128(wide[0]), _mm256_castsi256_si128(wide[1]), _mm256_castsi256_si128(wide[2])};
    sums[1] = {_mm256_extracti128_si256(wide[0], 1), _mm256_extracti128_si256(wide[1], 1),
               _mm256_extracti128_si256(wide[2], 1)};
    taken[0] = _mm256_castsi256_si128(counts);
    taken[1] = _mm256_extracti128_si256(counts, 1);
}

// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The eight bytes at bits + at[k], word k in 64-bit lane k of eight.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline __m512i EightWords(
    const uint8_t* bits, const int32_t at[8])
{
    __m128i pairs[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2 * k]));
        pairs[k] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(bits + at[2 * k + 1])));
    }
    const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[0]), pairs[1], 1);
    const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(pairs[2]), pairs[3], 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}


// The first half of AddLaneSamples on sixteen lanes, with the same operations per lane: where
// the samples at (X, Y) lie. Samples off the short way are added to `slow` here.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void WidestCellsOf(
    const TResampleSource& s, __m512 X, __m512 Y, __mmask16 skip, int32_t slow[3][16], TWidestCells& cells)
{
    const __m512 zero = _mm512_setzero_ps();
    const __mmask16 inside = _mm512_cmp_ps_mask(X, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(Y, zero, _CMP_GE_OQ) &
                             _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                             _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY), _CMP_LT_OQ);
    const __mmask16 fast = inside & __mmask16(~skip);
    const int slowBits = ~(int(fast) | int(skip)) & 0xFFFF;
    if (slowBits) {
        alignas(64) float xs[16], ys[16];
        _mm512_store_ps(xs, X);
        _mm512_store_ps(ys, Y);
        AddSlowLanes<16>(s, xs, ys, slowBits, slow);
    }
    PlaceWidestCells(s, X, Y, fast, cells);
}

// The second half: the blends of the cells read the short way, added to their lanes of `sums`.
// Each cell's two rows are read as two eight-byte words with plain loads, and byte permutes lay
// their bytes out into lanes: gathers of the same bytes take twice the loads.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void BlendWidestCells(
    const TResampleSource& s, const TWidestCells& cells, __m512i sums[3])
{
    if (!cells.fast)
        return;
    // Bytes b, g, r of the left pixel and b, g, r of the right one, in each cell's word.
    const uint8_t* bottom = s.frame.bits - s.frame.stride;  // rows are kept bottom-up
    const __m512i topWords[2] = {EightWords(s.frame.bits, cells.at), EightWords(s.frame.bits, cells.at + 8)};
    const __m512i bottomWords[2] = {EightWords(bottom, cells.at), EightWords(bottom, cells.at + 8)};
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 gx = _mm512_sub_ps(one, cells.fx);
    const __m512 gy = _mm512_sub_ps(one, cells.fy);
    const __m512 w00 = _mm512_mul_ps(gx, gy);
    const __m512 w10 = _mm512_mul_ps(cells.fx, gy);
    const __m512 w01 = _mm512_mul_ps(gx, cells.fy);
    const __m512 w11 = _mm512_mul_ps(cells.fx, cells.fy);
    constexpr int kRightPixel = 3;
    for (int c = 0; c < 3; ++c) {
        const __m512 p00 = dib_sampler::CellBytes(topWords[0], topWords[1], c);
        const __m512 p10 = dib_sampler::CellBytes(topWords[0], topWords[1], kRightPixel + c);
        const __m512 p01 = dib_sampler::CellBytes(bottomWords[0], bottomWords[1], c);
        const __m512 p11 = dib_sampler::CellBytes(bottomWords[0], bottomWords[1], kRightPixel + c);
        __m512 v = _mm512_mul_ps(p00, w00);
        v = _mm512_add_ps(v, _mm512_mul_ps(p10, w10));
        v = _mm512_add_ps(v, _mm512_mul_ps(p01, w01));
        v = _mm512_add_ps(v, _mm512_mul_ps(p11, w11));
        sums[c] = _mm512_mask_add_epi32(sums[c], cells.fast, sums[c], _mm512_cvttps_epi32(v));
    }
}

// The sixteen pixels from their channel sums and sample counts, as AveragedPixels makes each
// (one sample kept as it is, every channel clamped to 0..255), written as blue, green, red one
// after another: 48 bytes at `out`, and none beyond.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) inline void StoreSixteenAveraged(
    uint8_t* out, const __m512i sums[3], __m512i taken, const std::array<float, 10>& recip)
{
    alignas(64) float recipLanes[16] = {};
    std::copy(recip.begin(), recip.end(), recipLanes);
    const __m512 scale = _mm512_permutexvar_ps(taken, _mm512_load_ps(recipLanes));
    const __mmask16 kept = _mm512_cmplt_epi32_mask(taken, _mm512_set1_epi32(2));
    __m128i channel[3];
    for (int c = 0; c < 3; ++c) {
        const __m512i scaled = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(sums[c]), scale));
        const __m512i v = _mm512_mask_mov_epi32(scaled, kept, sums[c]);
        // Unsigned saturation of what is not below 0 is the clamp.
        channel[c] = _mm512_cvtusepi32_epi8(_mm512_max_epi32(v, _mm512_setzero_si512()));
    }
    const __m512i planes = _mm512_inserti32x4(
        _mm512_inserti32x4(_mm512_castsi128_si512(channel[0]), channel[1], 1), channel[2], 2);
    alignas(64) static constexpr std::array<uint8_t, 64> kPixelOrder = [] {
        std::array<uint8_t, 64> order{};
        for (size_t i = 0; i < 48; ++i)
            order[i] = uint8_t(i % 3 * 16 + i / 3);  // channel i % 3 of pixel i / 3
        return order;
    }();
    const __m512i pixels = _mm512_permutexvar_epi8(_mm512_load_si512(kPixelOrder.data()), planes);
    constexpr __mmask64 kSixteenPixels = (__mmask64(1) << 48) - 1;
    _mm512_mask_storeu_epi8(out, kSixteenPixels, pixels);
}

// Sample k of the sixteen pixels: its positions, and the lanes that take it (an offset of 0 is
// one not taken).
__attribute__((target("avx512f"), always_inline)) inline __mmask16 WindowSampleAt(const TWindowSamples& window, int k,
                                                                                 __m512 X0, __m512 Y0, __m512& X,
                                                                                 __m512& Y)
{
    const __m512 unit = _mm512_set1_ps(kOffsetUnit);
    const __m512i raw = _mm512_load_si512(window.offsets[k - 1]);
    const __m512 dx = _mm512_cvtepi32_ps(_mm512_srai_epi32(_mm512_slli_epi32(raw, 16), 16));
    const __m512 dy = _mm512_cvtepi32_ps(_mm512_srai_epi32(raw, 16));
    X = _mm512_add_ps(X0, _mm512_div_ps(dx, unit));
    Y = _mm512_add_ps(Y0, _mm512_div_ps(dy, unit));
    return _mm512_cmpneq_epi32_mask(raw, _mm512_setzero_si512());
}

// Samples 5 to 8, which only the pixels that take nine take. Where that leaves lanes of their
// passes over the frame empty, the samples taken are packed side by side first, so that fewer
// passes blend them, and each blend is then added to its pixel's lane: the sums are of whole
// numbers, so the order they are added in leaves the bytes as they are.
class TLateSamples {
public:
    static constexpr int kLanes = TWindowSamples::kLanes;
    static constexpr int kLate = kMaxSamples - kAdaptiveSamples;

    // Where the late samples of the window lie; counts the samples taken.
    __attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) void Place(
        const TResampleSource& source, const TWindowSamples& window, __m512 X0, __m512 Y0, int32_t slow[3][16],
        __m512i& counts)
    {
        const __m512i one = _mm512_set1_epi32(1);
        packed_ = 0;
        for (int j = 0; j < kLate; ++j) {
            const __m512i raw = _mm512_load_si512(window.offsets[kAdaptiveSamples - 1 + j]);
            taken_[j] = _mm512_cmpneq_epi32_mask(raw, _mm512_setzero_si512());
            counts = _mm512_mask_add_epi32(counts, taken_[j], counts, one);
            packed_ += std::popcount(unsigned(taken_[j]));
        }
        passes_ = (packed_ + kLanes - 1) / kLanes;
        if (passes_ == kLate) {  // nothing to save: each sample in its pixel's lane
            for (int j = 0; j < kLate; ++j) {
                __m512 X, Y;
                WindowSampleAt(window, kAdaptiveSamples + j, X0, Y0, X, Y);
                WidestCellsOf(source, X, Y, __mmask16(~taken_[j]), slow, cells_[j]);
            }
            return;
        }
        // Room for the spare lanes of the last pass, and for a whole register read from the last start.
        alignas(64) float xs[(kLate + 1) * kLanes];
        alignas(64) float ys[(kLate + 1) * kLanes];
        for (int j = 0, at = 0; j < kLate; at += std::popcount(unsigned(taken_[j])), ++j) {
            start_[j] = at;
            if (!taken_[j])
                continue;
            __m512 X, Y;
            WindowSampleAt(window, kAdaptiveSamples + j, X0, Y0, X, Y);
            _mm512_storeu_ps(xs + at, _mm512_maskz_compress_ps(taken_[j], X));
            _mm512_storeu_ps(ys + at, _mm512_maskz_compress_ps(taken_[j], Y));
        }
        _mm512_storeu_ps(xs + packed_, _mm512_setzero_ps());  // the spare lanes, which are skipped
        _mm512_storeu_ps(ys + packed_, _mm512_setzero_ps());
        for (int pass = 0; pass < passes_; ++pass) {
            const int first = pass * kLanes;
            const int busy = std::min(kLanes, packed_ - first);
            const __mmask16 spare = __mmask16(~((1u << busy) - 1));
            alignas(64) int32_t slowSums[3][kLanes] = {};
            WidestCellsOf(source, _mm512_load_ps(xs + first), _mm512_load_ps(ys + first), spare, slowSums,
                          cells_[pass]);
            for (int c = 0; c < 3; ++c)
                _mm512_store_si512(blended_[c] + first, _mm512_load_si512(slowSums[c]));
        }
    }

    // Blends the samples placed and adds them to their pixels' lanes of `wide`.
    __attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET), always_inline)) void Blend(
        const TResampleSource& source, __m512i wide[3])
    {
        if (passes_ == kLate) {
            for (int j = 0; j < kLate; ++j)
                BlendWidestCells(source, cells_[j], wide);
            return;
        }
        for (int pass = 0; pass < passes_; ++pass) {
            const int first = pass * kLanes;
            __m512i sums[3] = {_mm512_load_si512(blended_[0] + first), _mm512_load_si512(blended_[1] + first),
                               _mm512_load_si512(blended_[2] + first)};
            BlendWidestCells(source, cells_[pass], sums);
            for (int c = 0; c < 3; ++c)
                _mm512_store_si512(blended_[c] + first, sums[c]);
        }
        for (int j = 0; j < kLate; ++j)
            for (int c = 0; c < 3; ++c) {
                const __m512i packed = _mm512_loadu_si512(blended_[c] + start_[j]);
                wide[c] = _mm512_mask_add_epi32(wide[c], taken_[j], wide[c], _mm512_maskz_expand_epi32(taken_[j], packed));
            }
    }

private:
    __mmask16 taken_[kLate];
    int packed_ = 0;
    int passes_ = 0;
    int start_[kLate] = {};
    TWidestCells cells_[kLate];
    alignas(64) int32_t blended_[3][(kLate + 1) * kLanes];
};

// SampleGroup for sixteen pixels side by side, written as StoreSixteenAveraged writes them.
__attribute__((target(QUORIL_DIB_SAMPLER_PERMUTED_TARGET))) void SampleWindow(const TResampleSource& source,
                                                                             const TWindowSamples& window,
                                                                             const std::array<float, 10>& recip,
                                                                             uint8_t* out)
{
    const __m512 X0 = _mm512_load_ps(window.X0);
    const __m512 Y0 = _mm512_load_ps(window.Y0);
    const __m512i one = _mm512_set1_epi32(1);
    __m512i wide[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    alignas(64) int32_t slow[3][16] = {};
    // Where every sample lies first, then the blends: each blend's reads wait on no arithmetic.
    TWidestCells cells[kAdaptiveSamples];
    int placed = 0;
    WidestCellsOf(source, X0, Y0, 0, slow, cells[placed++]);
    __m512i counts = one;
    for (int k = 1; k < kAdaptiveSamples; ++k) {
        __m512 X, Y;
        const __mmask16 taken = WindowSampleAt(window, k, X0, Y0, X, Y);
        if (!taken)
            continue;
        counts = _mm512_mask_add_epi32(counts, taken, counts, one);
        WidestCellsOf(source, X, Y, __mmask16(~taken), slow, cells[placed++]);
    }
    TLateSamples late;
    const bool nine = window.mostSamples > kAdaptiveSamples;
    if (nine)
        late.Place(source, window, X0, Y0, slow, counts);
    for (int i = 0; i < placed; ++i)
        BlendWidestCells(source, cells[i], wide);
    if (nine)
        late.Blend(source, wide);
    for (int c = 0; c < 3; ++c)
        wide[c] = _mm512_add_epi32(wide[c], _mm512_load_si512(slow[c]));
    StoreSixteenAveraged(out, wide, counts, recip);
}
#pragma GCC diagnostic pop
#endif

// Resamples row y's groups from `firstGroup` on from their placed samples, a group of four pixels
// at a time (two groups side by side on eight lanes when `job` allows them).
void SampleRow(const TMapJob& job, const TResampleSource& source, int32_t y, const TRowSamples& row,
               size_t firstGroup)
{
    const int32_t count = job.xEnd - job.xBegin;
    int32_t i = int32_t(firstGroup) * int32_t(TGroupSamples::kLanes);
    uint8_t* out = job.target->Row(y) + (int64_t(job.xBegin) + i) * 3;
    auto store = [&](const TLaneSums& sums, __m128i taken) {
        const __m128i pixels = AveragedPixels(sums, taken, job.recip);
        if (count - i >= int32_t(TGroupSamples::kLanes)) {
            StoreFourPixels(out, pixels);
            i += TGroupSamples::kLanes;
            out += 3 * TGroupSamples::kLanes;
            return;
        }
        alignas(16) uint32_t bgr[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bgr), pixels);
        const int32_t last = std::min(count - i, int32_t(TGroupSamples::kLanes));
        for (int32_t k = 0; k < last; ++k, ++i, out += 3)
            // The fourth byte is the next pixel's first, written again right after; not at the end.
            std::memcpy(out, &bgr[k], i + 1 < count ? 4 : 3);
    };
    size_t g = firstGroup;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 8)
        for (; g + 1 < row.groups.size(); g += 2) {
            TLaneSums sums[2];
            __m128i taken[2];
            SampleGroupPair(source, row.groups[g], row.groups[g + 1], sums, taken);
            store(sums[0], taken[0]);
            store(sums[1], taken[1]);
        }
#endif
    for (; g < row.groups.size(); ++g) {
        TLaneSums sums;
        const __m128i taken = SampleGroup(source, row.groups[g], sums);
        store(sums, taken);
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
    SampleRow(job, source, y, row, firstGroup);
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
        int32_t sums[3] = {0, 0, 0};
        int taken = 0;
        for (int k = 0; k < samples; ++k) {
            float X = X0;
            float Y = Y0;
            if (k > 0) {
                const int16_t dx = offsets[2 * (k - 1)];
                const int16_t dy = offsets[2 * (k - 1) + 1];
                if (dx == 0 && dy == 0)
                    continue;
                X += float(dx) / kOffsetUnit;
                Y += float(dy) / kOffsetUnit;
            }
            int32_t bgr[3];
            SampleSlowly(source, X, Y, bgr);
            for (int c = 0; c < 3; ++c)
                sums[c] += bgr[c];
            ++taken;
        }
        StorePixel(job, out, sums, taken, true);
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
