// The one-sample resample: sample 0 of every pixel from its record, blended four, eight or
// sixteen pixels side by side, and drawn where the frame changed.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "engine/canvas.h"
#include "platform/parallel_rows.h"
#include "saver/complex_map_parts.h"
#include "saver/complex_map_records.h"
#include "saver/complex_map_sampling.h"
#include "saver/map_reuse.h"

namespace complex_map {

#if defined(__SSE2__)
namespace {

// Sample 0 of the pixels x + k of row y whose bit k is set in `computed` (records that keep no
// position), mapped as KeptCentre maps them.
// X and Y hold one float lane per pixel (four or eight).
template <class TLanes>
inline void MapComputedCentres(const TMapJob& job, int computed, int32_t x, int32_t y, TLanes& X, TLanes& Y)
{
    constexpr int kLanes = int(sizeof(TLanes) / sizeof(float));
    float xs[kLanes], ys[kLanes];
    std::memcpy(xs, &X, sizeof(X));
    std::memcpy(ys, &Y, sizeof(Y));
    for (int k = 0; k < kLanes; ++k)
        if ((computed >> k) & 1)
            MapPosition(job, float(x + k) + job.subX[0], float(y) + job.subY[0], xs[k], ys[k]);
    std::memcpy(&X, xs, sizeof(X));
    std::memcpy(&Y, ys, sizeof(Y));
}

// Sample 0 of the four pixels from column x on of row y from their records at `records`, one per
// lane, as KeptCentre gives each.
inline void KeptCentreFour(const TMapJob& job, const uint8_t* records, int32_t x, int32_t y, __m128& X, __m128& Y)
{
    const int computed = kept_map::KeptCentreLanes(records, X, Y);
    if (computed) [[unlikely]]
        MapComputedCentres(job, computed, x, y, X, Y);
}


// The one sample of four pixels at (X, Y), one per lane, as PixelsOfChannels' lanes.
inline __m128i OneSampleFour(const TResampleSource& source, __m128 X, __m128 Y)
{
    TLaneSums sums;
    AddLaneSamples(source, X, Y, _mm_setzero_si128(), sums,
                   [&sums](int lane, __m128i bgr) { AddToLane(sums, lane, bgr); });
    return PixelsOfChannels(sums.blue, sums.green, sums.red);
}

#if defined(QUORIL_MAP_WIDE_LANES)
// For channel c (0 blue, 1 green, 2 red), the shuffle that takes from each 128-bit half of two
// pixels' eight bytes (b, g, r of the left pixel, b, g, r of the right, two more) the channel of the
// first pixel's left, the second's left, the first's right and the second's right, one per 32-bit
// lane.
__attribute__((target("avx2"))) inline __m256i CornerChannelShuffle(int c)
{
    const char none = char(0x80);
    const __m128i half = _mm_setr_epi8(char(c), none, none, none, char(8 + c), none, none, none, char(3 + c), none,
                                       none, none, char(11 + c), none, none, none);
    return _mm256_broadcastsi128_si256(half);
}

// The eight bytes at offset `at[k]` from `bits` of eight pixels, as two vectors whose halves hold
// pixels (0, 1 | 4, 5) and (2, 3 | 6, 7): unpacking their 64-bit lanes gives the eight in order.
__attribute__((target("avx2"), always_inline)) inline void LoadEightPairs(const uint8_t* bits, const int32_t at[8],
                                                                        __m256i& even, __m256i& odd)
{
    __m128i pair[4];
    for (int k = 0; k < 4; ++k) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2 * k]));
        pair[k] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(bits + at[2 * k + 1])));
    }
    even = _mm256_inserti128_si256(_mm256_castsi128_si256(pair[0]), pair[2], 1);
    odd = _mm256_inserti128_si256(_mm256_castsi128_si256(pair[1]), pair[3], 1);
}

// Channel c of the left and right pixels of eight pixel pairs loaded by LoadEightPairs, as floats
// in pixel order.
__attribute__((target("avx2"), always_inline)) inline void CornerChannels(__m256i even, __m256i odd, __m256i shuffle,
                                                                        __m256& left, __m256& right)
{
    const __m256i a = _mm256_shuffle_epi8(even, shuffle);  // 0l 1l 0r 1r | 4l 5l 4r 5r
    const __m256i b = _mm256_shuffle_epi8(odd, shuffle);   // 2l 3l 2r 3r | 6l 7l 6r 7r
    left = _mm256_cvtepi32_ps(_mm256_unpacklo_epi64(a, b));
    right = _mm256_cvtepi32_ps(_mm256_unpackhi_epi64(a, b));
}

// The blue, green and red channels of eight pixels, one pixel per lane.
struct TChannelsEight {
    __m256i blue, green, red;
};

// The one sample of eight pixels at (X, Y), one per lane, with the operations AddLaneSamples does
// for each. The caller makes sure that every cell of the frame lies within 32-bit offsets.
__attribute__((target("avx2"))) TChannelsEight OneSampleEight(const TResampleSource& s, __m256 X, __m256 Y)
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 inside = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(X, zero, _CMP_GE_OQ), _mm256_cmp_ps(Y, zero, _CMP_GE_OQ)),
        _mm256_and_ps(_mm256_cmp_ps(X, _mm256_set1_ps(s.innerEndX), _CMP_LT_OQ),
                      _mm256_cmp_ps(Y, _mm256_set1_ps(s.innerEndY), _CMP_LT_OQ)));
    const __m256i fast = _mm256_castps_si256(inside);
    const int fastBits = _mm256_movemask_ps(inside);
    __m256i channel[3] = {_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    if (fastBits) {
        const TEightCells cells = EightCellsOf(s, X, Y, fast);
        alignas(32) int32_t at[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at), cells.at);
        __m256i topEven, topOdd, bottomEven, bottomOdd;
        LoadEightPairs(s.frame.bits, at, topEven, topOdd);
        LoadEightPairs(s.frame.bits - s.frame.stride, at, bottomEven, bottomOdd);  // rows are kept bottom-up
        const TEightWeights w = cells.Weights();
        for (int c = 0; c < 3; ++c) {
            const __m256i shuffle = CornerChannelShuffle(c);
            __m256 p00, p10, p01, p11;
            CornerChannels(topEven, topOdd, shuffle, p00, p10);
            CornerChannels(bottomEven, bottomOdd, shuffle, p01, p11);
            channel[c] = _mm256_and_si256(fast, w.Blend(p00, p10, p01, p11));
        }
    }
    if (fastBits != 0xFF) {
        alignas(32) float xs[8], ys[8];
        alignas(32) int32_t lanes[3][8];
        _mm256_store_ps(xs, X);
        _mm256_store_ps(ys, Y);
        for (int c = 0; c < 3; ++c)
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes[c]), channel[c]);
        for (int k = 0; k < 8; ++k)
            if (!((fastBits >> k) & 1)) {
                int32_t bgr[3];
                SampleSlowly(s, xs[k], ys[k], bgr);
                for (int c = 0; c < 3; ++c)
                    lanes[c][k] = bgr[c];
            }
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes[c]));
    }
    return {channel[0], channel[1], channel[2]};
}

// Writes eight pixels from their channels, each clamped to 0..255, as blue, green, red one after
// another: 24 bytes at `out`, and none beyond.
__attribute__((target("avx2"))) inline void StoreEightPixels(uint8_t* out, const TChannelsEight& channels)
{
    // Saturating to 0..255 in two steps is the clamp; each half then holds its four pixels' blue,
    // green, red and zero bytes, which the shuffle lays out pixel by pixel.
    const __m256i bg = _mm256_packs_epi32(channels.blue, channels.green);
    const __m256i r = _mm256_packs_epi32(channels.red, _mm256_setzero_si256());
    const __m256i bytes = _mm256_packus_epi16(bg, r);
    const __m128i order = _mm_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i pixels = _mm256_shuffle_epi8(bytes, _mm256_broadcastsi128_si256(order));
    // The low half's last four bytes land where the high half's first pixels are written next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(pixels));
    const __m128i high = _mm256_extracti128_si256(pixels, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), high);
    const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(high, 8)));
    std::memcpy(out + 20, &last, sizeof(last));
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"  // the upper lanes of a widened vector, written next
// LoadEightPairs for sixteen pixels: halves of 128 bits hold pixels (0, 1 | 4, 5 | 8, 9 | 12, 13) and
// (2, 3 | 6, 7 | 10, 11 | 14, 15).
__attribute__((target("avx512f"), always_inline)) inline void LoadSixteenPairs(const uint8_t* bits,
                                                                             const int32_t at[16], __m512i& even,
                                                                             __m512i& odd)
{
    __m128i pair[8];
    for (int k = 0; k < 8; ++k) {
        const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits + at[2 * k]));
        pair[k] = _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(first), reinterpret_cast<const double*>(bits + at[2 * k + 1])));
    }
    even = _mm512_inserti32x4(_mm512_castsi128_si512(pair[0]), pair[2], 1);
    even = _mm512_inserti32x4(_mm512_inserti32x4(even, pair[4], 2), pair[6], 3);
    odd = _mm512_inserti32x4(_mm512_castsi128_si512(pair[1]), pair[3], 1);
    odd = _mm512_inserti32x4(_mm512_inserti32x4(odd, pair[5], 2), pair[7], 3);
}

// CornerChannels for sixteen pixel pairs loaded by LoadSixteenPairs.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void CornerChannelsSixteen(
    __m512i even, __m512i odd, __m512i shuffle, __m512& left, __m512& right)
{
    const __m512i a = _mm512_shuffle_epi8(even, shuffle);
    const __m512i b = _mm512_shuffle_epi8(odd, shuffle);
    left = _mm512_cvtepi32_ps(_mm512_unpacklo_epi64(a, b));
    right = _mm512_cvtepi32_ps(_mm512_unpackhi_epi64(a, b));
}

// Where the one sample of sixteen pixels lies: the positions and their cells.
struct TSixteenCells {
    TWidestCells cells;
    __m512 X, Y;
};

__attribute__((target("avx512f,avx512bw"), always_inline)) inline void SixteenCellsOf(const TResampleSource& s,
                                                                                     __m512 X, __m512 Y,
                                                                                     TSixteenCells& sixteen)
{
    const __m512 zero = _mm512_setzero_ps();
    const __mmask16 fast = _mm512_cmp_ps_mask(X, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(Y, zero, _CMP_GE_OQ) &
                           _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                           _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY), _CMP_LT_OQ);
    sixteen.X = X;
    sixteen.Y = Y;
    PlaceWidestCells(s, X, Y, fast, sixteen.cells);
}

// OneSampleEight for sixteen pixels whose cells SixteenCellsOf found, the blend of each in the
// same operations.
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void OneSampleSixteen(const TResampleSource& s,
                                                                                       const TSixteenCells& sixteen,
                                                                                       TChannelsEight halves[2])
{
    const TWidestCells& cells = sixteen.cells;
    const __mmask16 fast = cells.fast;
    __m512i channel[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    if (fast) {
        const __m512 one = _mm512_set1_ps(1.0f);
        const __m512 gx = _mm512_sub_ps(one, cells.fx);
        const __m512 gy = _mm512_sub_ps(one, cells.fy);
        __m512i topEven, topOdd, bottomEven, bottomOdd;
        LoadSixteenPairs(s.frame.bits, cells.at, topEven, topOdd);
        LoadSixteenPairs(s.frame.bits - s.frame.stride, cells.at, bottomEven, bottomOdd);  // rows are kept bottom-up
        const __m512 w00 = _mm512_mul_ps(gx, gy), w10 = _mm512_mul_ps(cells.fx, gy);
        const __m512 w01 = _mm512_mul_ps(gx, cells.fy), w11 = _mm512_mul_ps(cells.fx, cells.fy);
        for (int c = 0; c < 3; ++c) {
            const __m512i shuffle = _mm512_broadcast_i32x4(_mm256_castsi256_si128(CornerChannelShuffle(c)));
            __m512 p00, p10, p01, p11;
            CornerChannelsSixteen(topEven, topOdd, shuffle, p00, p10);
            CornerChannelsSixteen(bottomEven, bottomOdd, shuffle, p01, p11);
            __m512 v = _mm512_mul_ps(p00, w00);
            v = _mm512_add_ps(v, _mm512_mul_ps(p10, w10));
            v = _mm512_add_ps(v, _mm512_mul_ps(p01, w01));
            v = _mm512_add_ps(v, _mm512_mul_ps(p11, w11));
            channel[c] = _mm512_maskz_mov_epi32(fast, _mm512_cvttps_epi32(v));
        }
    }
    if (fast != 0xFFFF) {
        alignas(64) float xs[16], ys[16];
        alignas(64) int32_t lanes[3][16];
        _mm512_store_ps(xs, sixteen.X);
        _mm512_store_ps(ys, sixteen.Y);
        for (int c = 0; c < 3; ++c)
            _mm512_store_si512(lanes[c], channel[c]);
        for (int k = 0; k < 16; ++k)
            if (!((fast >> k) & 1)) {
                int32_t bgr[3];
                SampleSlowly(s, xs[k], ys[k], bgr);
                for (int c = 0; c < 3; ++c)
                    lanes[c][k] = bgr[c];
            }
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm512_load_si512(lanes[c]);
    }
    halves[0] = {_mm512_castsi512_si256(channel[0]), _mm512_castsi512_si256(channel[1]),
                 _mm512_castsi512_si256(channel[2])};
    halves[1] = {_mm512_extracti64x4_epi64(channel[0], 1), _mm512_extracti64x4_epi64(channel[1], 1),
                 _mm512_extracti64x4_epi64(channel[2], 1)};
}

// Whether the one-sample resample may take sixteen pixels at a time: their byte shuffles need
// AVX-512BW besides the lanes.
bool OneSampleSixteenLanes()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return has;
}

// ResampleMapSpanOnce's pixels from x on, sixteen at a time while sixteen are left; answers the
// first pixel not drawn.
__attribute__((target("avx512f,avx512bw"))) int32_t ResampleSpanOnceBySixteen(const TMapJob& job,
                                                                               const TResampleSource& source,
                                                                               int32_t y, int32_t x, int32_t xEnd,
                                                                               uint8_t*& out, const uint8_t*& record)
{
    // The cells of the next sixteen are found before the blends of these: their reads then wait
    // on no arithmetic.
    constexpr int32_t kLanes = 16;
    auto place = [&](int32_t at, const uint8_t* records, TSixteenCells& cells)
                     __attribute__((target("avx512f,avx512bw"), always_inline)) {
        __m512 X, Y;
        const int computed = kept_map::KeptCentreSixteen(records, X, Y);
        if (computed) [[unlikely]]
            MapComputedCentres(job, computed, at, y, X, Y);
        SixteenCellsOf(source, X, Y, cells);
    };
    if (x + kLanes > xEnd)
        return x;
    TSixteenCells cells[2];
    int now = 0;
    place(x, record, cells[now]);
    for (; x + kLanes <= xEnd; x += kLanes, out += kLanes * 3, record += kLanes * kRecordBytes, now ^= 1) {
        if (x + 2 * kLanes <= xEnd)
            place(x + kLanes, record + kLanes * kRecordBytes, cells[now ^ 1]);
        TChannelsEight halves[2];
        OneSampleSixteen(source, cells[now], halves);
        StoreEightPixels(out, halves[0]);
        StoreEightPixels(out + 8 * 3, halves[1]);
    }
    return x;
}
#pragma GCC diagnostic pop

// ResampleMapSpanOnce's pixels from x on, eight at a time while eight are left; answers the first
// pixel not drawn.
__attribute__((target("avx2"))) int32_t ResampleSpanOnceByEight(const TMapJob& job, const TResampleSource& source,
                                                                int32_t y, int32_t x, int32_t xEnd, uint8_t*& out,
                                                                const uint8_t*& record)
{
    for (; x + 8 <= xEnd; x += 8, out += 8 * 3, record += 8 * kRecordBytes) {
        __m256 X, Y;
        const int computed = kept_map::KeptCentreEight(record, X, Y);
        if (computed) [[unlikely]]
            MapComputedCentres(job, computed, x, y, X, Y);
        StoreEightPixels(out, OneSampleEight(source, X, Y));
    }
    return x;
}
#endif

// One sample per pixel, the frame loop's resample while the animation runs: sample 0 alone, sixteen
// or eight pixels side by side where the processor has the lanes, else four. Their cells are read
// one by one and laid out into lanes by shuffles: gathers are slower here than the plain reads, and
// asking the memory for the cells of the pixels ahead was slower too.
void ResampleMapSpanOnce(const TMapJob& job, const TResampleSource& source, int32_t y, int32_t xBegin, int32_t xEnd)
{
    uint8_t* out = job.target->Row(y) + int64_t(xBegin) * 3;
    const uint8_t* record = RowRecords(job, y) + size_t(xBegin - job.xBegin) * kRecordBytes;
    int32_t x = xBegin;
#if defined(QUORIL_MAP_WIDE_LANES)
    if (job.lanes >= 16 && OneSampleSixteenLanes())
        x = ResampleSpanOnceBySixteen(job, source, y, x, xEnd, out, record);
    if (job.lanes >= 8)
        x = ResampleSpanOnceByEight(job, source, y, x, xEnd, out, record);
#endif
    for (; x + 4 <= xEnd; x += 4, out += 4 * 3, record += 4 * kRecordBytes) {
        __m128 X, Y;
        KeptCentreFour(job, record, x, y, X, Y);
        StoreFourPixels(out, OneSampleFour(source, X, Y));
    }
    for (; x < xEnd; ++x, out += 3, record += kRecordBytes) {
        float X0, Y0;
        KeptCentre(job, record, x, y, X0, Y0);
        const uint32_t bgr = AveragedPixel(SampleLanes(source, X0, Y0), 1, 1.0f);
        // The fourth byte is the next pixel's first, written again right after; not at the end.
        std::memcpy(out, &bgr, x + 1 < xEnd ? 4 : 3);
    }
}

}  // namespace

void ResampleMapRowOnce(const TMapJob& job, const TResampleSource& source, int32_t y)
{
    ResampleMapSpanOnce(job, source, y, job.xBegin, job.xEnd);
}

namespace {

// Everything a one-sample resample of the job depends on besides the frame's pixels.
std::vector<int64_t> OneSampleKey(const TCanvas& canvas, const TMapJob& job)
{
    const auto bits = [](float v) {
        uint32_t b = 0;
        std::memcpy(&b, &v, sizeof b);
        return int64_t(b);
    };
    const auto address = [](const void* p) { return int64_t(reinterpret_cast<intptr_t>(p)); };
    return {address(job.target->pixels), job.target->width, job.target->height, job.target->stride,
            address(job.source.bits), job.source.width, job.source.height, job.source.stride,
            job.source.clipLastX, job.source.clipLastY, job.xBegin, job.xEnd, job.yBegin, job.yEnd,
            job.x0, job.y0, job.tw, job.th, job.width, address(job.records), canvas.mapRecordsStamp,
            canvas.mapCodeBuilt, bits(job.scale), bits(job.offset), bits(job.m), bits(job.halfSpanX),
            bits(job.halfSpanY), bits(job.spanLeft), bits(job.spanLastX), bits(job.spanTop), bits(job.spanLastY),
            job.spanWidth, job.spanHeight, bits(job.subX[0]), bits(job.subY[0])};
}

// Names the runs of blocks the plan draws, a band of block rows at a time.
void NoteDrawnBlocks(TMapDrawn& drawn, const map_reuse::TRedraw& plan, const TMapJob& job)
{
    if (plan.all)
        return;  // left as written anywhere
    drawn.Named();
    for (int32_t by = 0; by < plan.blocksHigh; ++by) {
        const int32_t top = job.yBegin + by * map_reuse::kBlock;
        const int32_t endY = std::min(job.yEnd, top + map_reuse::kBlock);
        for (int32_t bx = 0; bx < plan.blocksWide;) {
            if (!plan.Block(bx, by)) {
                ++bx;
                continue;
            }
            int32_t end = bx + 1;
            while (end < plan.blocksWide && plan.Block(end, by))
                ++end;
            drawn.Add(job.xBegin + bx * map_reuse::kBlock, std::min(job.xEnd, job.xBegin + end * map_reuse::kBlock),
                      top, endY);
            bx = end;
        }
    }
}

}  // namespace

// A one-sample resample into the canvas's mapped frame: only the blocks of the tile whose frame
// pixels changed since the last one are drawn (see map_reuse.h).
void ResampleOnceWhereChanged(TCanvas& canvas, const TMapJob& job, const TResampleSource& source, const TDib& frame)
{
    const map_reuse::TTile tile{job.xBegin, job.xEnd, job.yBegin, job.yEnd, job.width};
    const map_reuse::TRedraw plan =
        map_reuse::PlanOneSampleRedraw(canvas.mapReuse, OneSampleKey(canvas, job), frame, job.records, tile);
    // A frame that did not change costs its hashes alone: no band of rows is handed out for it, and
    // it names no block, so that the window converts none of it again.
    NoteDrawnBlocks(canvas.mapDrawn, plan, job);
    const std::pair<int32_t, int32_t> blockRows = plan.BlockRows();
    if (blockRows.first == blockRows.second)
        return;
    const int32_t firstRow = job.yBegin + blockRows.first * map_reuse::kBlock;
    const int32_t endRow = std::min(job.yEnd, job.yBegin + blockRows.second * map_reuse::kBlock);
    platform::ParallelRows(firstRow, endRow, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t by = (y - job.yBegin) / map_reuse::kBlock;
            for (int32_t bx = 0; bx < plan.blocksWide;) {
                if (!plan.Block(bx, by)) {
                    ++bx;
                    continue;
                }
                int32_t end = bx + 1;
                while (end < plan.blocksWide && plan.Block(end, by))
                    ++end;
                ResampleMapSpanOnce(job, source, y, job.xBegin + bx * map_reuse::kBlock,
                                    std::min(job.xEnd, job.xBegin + end * map_reuse::kBlock));
                bx = end;
            }
        }
    });
}
#endif

}  // namespace complex_map
