#include "platform/lanes/map_resample_once_avx512.h"

#if defined(QUORIL_LANES_MAP_ONCE_AVX512)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/lanes/map_resample_once_avx512.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Whether the dispatch chose AVX3: asked of Highway's dispatch table, which follows a target a test
// forces, rather than of hwy::SupportedTargets(), which asks the processor again at every call.
HWY_BEFORE_NAMESPACE();
namespace platform::lanes::HWY_NAMESPACE {
bool ChosenIsAvx3() { return HWY_TARGET == HWY_AVX3; }
}  // namespace platform::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstring>

#include <immintrin.h>

// Every function of this file is compiled for AVX-512 alone (F and BW: the byte shuffles), by its
// own attribute, so that nothing it instantiates from a header is shared with other code.
#define QUORIL_AVX512 __attribute__((target("avx512f,avx512bw")))
#define QUORIL_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

namespace platform::lanes {
namespace {

constexpr int kLanes = 16;
constexpr int kRecordBytes = 8;

// A coordinate's code in each lane decoded to the float it keeps (NaN for no position).
QUORIL_AVX512_INLINE __m512 DecodeCoordinates(const TOnceRecordCodes& codes, __m512i code)
{
    const __m512i magnitude = _mm512_and_si512(code, _mm512_set1_epi32(int32_t(codes.magnitudeMask)));
    const __m512i sign = _mm512_slli_epi32(_mm512_and_si512(code, _mm512_set1_epi32(int32_t(codes.signBit))), 4);
    const __m512i number =
        _mm512_or_si512(sign, _mm512_add_epi32(magnitude, _mm512_set1_epi32(int32_t(codes.firstFloatBits - 2))));
    const __mmask16 none = _mm512_cmpeq_epi32_mask(magnitude, _mm512_set1_epi32(int32_t(codes.noPosition)));
    const __mmask16 zero = _mm512_cmpeq_epi32_mask(magnitude, _mm512_set1_epi32(int32_t(codes.zero)));
    const __m512i bits = _mm512_mask_mov_epi32(number, zero, sign);
    return _mm512_castsi512_ps(_mm512_mask_mov_epi32(bits, none, _mm512_set1_epi32(0x7FC00000)));
}

// Sample 0 of the sixteen records at `records`, one per lane; answers the lanes whose sample 0 is
// computed instead.
QUORIL_AVX512_INLINE __mmask16 KeptCentres(const TOnceRecordCodes& codes, const uint8_t* records, __m512& x,
                                           __m512& y)
{
    const __m512i first = _mm512_loadu_si512(records);
    const __m512i second = _mm512_loadu_si512(records + 8 * kRecordBytes);
    // The low 32-bit halves of the records in order, and the high ones.
    const __m512i lowHalves = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i highHalves = _mm512_add_epi32(lowHalves, _mm512_set1_epi32(1));
    const __m512i mask = _mm512_set1_epi32(int32_t(codes.coordinateMask));
    const __m128i shiftY = _mm_cvtsi32_si128(codes.shiftY);
    x = DecodeCoordinates(codes, _mm512_and_si512(_mm512_permutex2var_epi32(first, lowHalves, second), mask));
    y = DecodeCoordinates(codes, _mm512_and_si512(_mm512_permutex2var_epi32(_mm512_srl_epi64(first, shiftY), lowHalves,
                                                                            _mm512_srl_epi64(second, shiftY)),
                                                  mask));
    const __m512i state = _mm512_srl_epi32(_mm512_permutex2var_epi32(first, highHalves, second),
                                           _mm_cvtsi32_si128(codes.shiftState - 32));
    return _mm512_cmpeq_epi32_mask(state, _mm512_set1_epi32(int32_t(codes.centreComputedState)));
}

// For channel c (0 blue, 1 green, 2 red), the shuffle that takes from each 128-bit block of two
// pixels' eight bytes (b, g, r of the left pixel, b, g, r of the right, two more) the channel of the
// first pixel's left, the second's left, the first's right and the second's right, one per 32-bit
// lane.
QUORIL_AVX512_INLINE __m512i CornerChannelShuffle(int c)
{
    const char none = char(0x80);
    return _mm512_broadcast_i32x4(_mm_setr_epi8(char(c), none, none, none, char(8 + c), none, none, none,
                                                char(3 + c), none, none, none, char(11 + c), none, none, none));
}

// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The cells of the samples at (X, Y) whose lanes are read the short way (`fast`): the fractions of
// the positions within them, and the byte offset of each cell's top-left pixel from the first row
// of a frame `height` rows high, written at `at` (64-byte aligned); a lane off the short way reads
// the start of the second row instead.
QUORIL_AVX512_INLINE void PlaceSixteenCells(int32_t height, int32_t stride, __m512 X, __m512 Y, __mmask16 fast,
                                            int32_t at[16], __m512& fx, __m512& fy)
{
    const __m512i cellX = _mm512_cvttps_epi32(X);
    const __m512i cellY = _mm512_cvttps_epi32(Y);
    fx = _mm512_sub_ps(X, _mm512_cvtepi32_ps(cellX));
    fy = _mm512_sub_ps(Y, _mm512_cvtepi32_ps(cellY));
    const __m512i row = _mm512_mask_sub_epi32(_mm512_set1_epi32(1), fast, _mm512_set1_epi32(height - 1), cellY);
    const __m512i column = _mm512_maskz_mov_epi32(fast, cellX);
    _mm512_store_si512(at, _mm512_add_epi32(_mm512_mullo_epi32(row, _mm512_set1_epi32(stride)),
                                            _mm512_add_epi32(column, _mm512_add_epi32(column, column))));
}

// The eight bytes at offset `at[k]` from `bits` of sixteen pixels, as two vectors whose 128-bit
// blocks hold pixels (0, 1 | 4, 5 | 8, 9 | 12, 13) and (2, 3 | 6, 7 | 10, 11 | 14, 15): unpacking
// their 64-bit lanes gives the sixteen in order.
QUORIL_AVX512_INLINE void LoadSixteenPairs(const uint8_t* bits, const int32_t at[16], __m512i& even, __m512i& odd)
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

// Channel c of the left and right pixels of the sixteen pixel pairs LoadSixteenPairs loaded, as
// floats in pixel order.
QUORIL_AVX512_INLINE void CornerChannels(__m512i even, __m512i odd, __m512i shuffle, __m512& left, __m512& right)
{
    const __m512i a = _mm512_shuffle_epi8(even, shuffle);  // 0l 1l 0r 1r | 4l 5l 4r 5r | ...
    const __m512i b = _mm512_shuffle_epi8(odd, shuffle);   // 2l 3l 2r 3r | 6l 7l 6r 7r | ...
    left = _mm512_cvtepi32_ps(_mm512_unpacklo_epi64(a, b));
    right = _mm512_cvtepi32_ps(_mm512_unpackhi_epi64(a, b));
}

// Sixteen pixels placed before their blend, so that the blend's reads wait on no arithmetic: where
// sample 0 of each lies, and its cell.
struct TSixteenCells {
    alignas(64) int32_t at[16];  // byte offset of the cell's top-left pixel from the frame's first row
    __m512 fx, fy;               // the fractions of the positions within their cells
    __m512 X, Y;
    __mmask16 fast;  // the lanes read the short way
};

// Sample 0 of pixels x to x + 15 of row y from their records, and their cells; a lane off the
// short way reads the start of the second row instead.
QUORIL_AVX512_INLINE void PlaceCells(const TOnceSource& s, const uint8_t* records, int32_t x, int32_t y,
                                     TSixteenCells& cells)
{
    __m512 X, Y;
    const __mmask16 computed = KeptCentres(s.codes, records, X, Y);
    if (computed) [[unlikely]] {
        alignas(64) float xs[kLanes], ys[kLanes];
        _mm512_store_ps(xs, X);
        _mm512_store_ps(ys, Y);
        for (int k = 0; k < kLanes; ++k)
            if ((computed >> k) & 1)
                s.mapCentre(s.context, x + k, y, xs[k], ys[k]);
        X = _mm512_load_ps(xs);
        Y = _mm512_load_ps(ys);
    }
    const __m512 zero = _mm512_setzero_ps();
    const __mmask16 fast = _mm512_cmp_ps_mask(X, zero, _CMP_GE_OQ) & _mm512_cmp_ps_mask(Y, zero, _CMP_GE_OQ) &
                           _mm512_cmp_ps_mask(X, _mm512_set1_ps(s.innerEndX), _CMP_LT_OQ) &
                           _mm512_cmp_ps_mask(Y, _mm512_set1_ps(s.innerEndY), _CMP_LT_OQ);
    cells.X = X;
    cells.Y = Y;
    cells.fast = fast;
    if (!fast)
        return;
    PlaceSixteenCells(s.height, s.stride, X, Y, fast, cells.at, cells.fx, cells.fy);
    // The blend must read the offsets back from memory: where the compiler takes them out of the
    // register instead, each load waits on the arithmetic that made its offset again.
    asm("" : "+m"(cells.at));
}

// Writes eight pixels from their channels' 32-bit lanes, each clamped to 0..255, as blue, green,
// red one after another: 24 bytes at `out`, and none beyond.
QUORIL_AVX512_INLINE void StoreEightPixels(uint8_t* out, __m256i blue, __m256i green, __m256i red)
{
    // Saturating to 0..255 in two steps is the clamp; each half then holds its four pixels' blue,
    // green, red and zero bytes, which the shuffle lays out pixel by pixel.
    const __m256i bg = _mm256_packs_epi32(blue, green);
    const __m256i r = _mm256_packs_epi32(red, _mm256_setzero_si256());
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

// The one sample of the sixteen placed pixels, blended with the frame's bilinear read's operations
// in its order per channel, written at `out` (48 bytes).
QUORIL_AVX512_INLINE void BlendCells(const TOnceSource& s, const TSixteenCells& cells, uint8_t* out)
{
    const __mmask16 fast = cells.fast;
    __m512i channel[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    if (fast) {
        const __m512 one = _mm512_set1_ps(1.0f);
        const __m512 gx = _mm512_sub_ps(one, cells.fx);
        const __m512 gy = _mm512_sub_ps(one, cells.fy);
        __m512i topEven, topOdd, bottomEven, bottomOdd;
        LoadSixteenPairs(s.bits, cells.at, topEven, topOdd);
        LoadSixteenPairs(s.bits - s.stride, cells.at, bottomEven, bottomOdd);  // rows are kept bottom-up
        const __m512 w00 = _mm512_mul_ps(gx, gy), w10 = _mm512_mul_ps(cells.fx, gy);
        const __m512 w01 = _mm512_mul_ps(gx, cells.fy), w11 = _mm512_mul_ps(cells.fx, cells.fy);
        for (int c = 0; c < 3; ++c) {
            const __m512i shuffle = CornerChannelShuffle(c);
            __m512 p00, p10, p01, p11;
            CornerChannels(topEven, topOdd, shuffle, p00, p10);
            CornerChannels(bottomEven, bottomOdd, shuffle, p01, p11);
            __m512 v = _mm512_mul_ps(p00, w00);
            v = _mm512_add_ps(v, _mm512_mul_ps(p10, w10));
            v = _mm512_add_ps(v, _mm512_mul_ps(p01, w01));
            v = _mm512_add_ps(v, _mm512_mul_ps(p11, w11));
            channel[c] = _mm512_maskz_mov_epi32(fast, _mm512_cvttps_epi32(v));
        }
    }
    if (fast != 0xFFFF) {
        alignas(64) float xs[kLanes], ys[kLanes];
        alignas(64) int32_t lanes[3][kLanes];
        _mm512_store_ps(xs, cells.X);
        _mm512_store_ps(ys, cells.Y);
        for (int c = 0; c < 3; ++c)
            _mm512_store_si512(lanes[c], channel[c]);
        for (int k = 0; k < kLanes; ++k)
            if (!((fast >> k) & 1)) {
                int32_t bgr[3];
                s.sampleSlowly(s.context, xs[k], ys[k], bgr);
                for (int c = 0; c < 3; ++c)
                    lanes[c][k] = bgr[c];
            }
        for (int c = 0; c < 3; ++c)
            channel[c] = _mm512_load_si512(lanes[c]);
    }
    StoreEightPixels(out, _mm512_castsi512_si256(channel[0]), _mm512_castsi512_si256(channel[1]),
                     _mm512_castsi512_si256(channel[2]));
    StoreEightPixels(out + 8 * 3, _mm512_extracti64x4_epi64(channel[0], 1), _mm512_extracti64x4_epi64(channel[1], 1),
                     _mm512_extracti64x4_epi64(channel[2], 1));
}

}  // namespace

HWY_EXPORT(ChosenIsAvx3);

bool MapResampleOnceBySixteenRuns() { return HWY_DYNAMIC_DISPATCH(ChosenIsAvx3)(); }

QUORIL_AVX512 int32_t MapResampleOnceBySixteen(const TOnceSource& source, int32_t y, int32_t x, int32_t xEnd,
                                               uint8_t*& out, const uint8_t*& record)
{
    // The cells of the next sixteen are found before the blends of these: their reads then wait
    // on no arithmetic.
    if (x + kLanes > xEnd)
        return x;
    TSixteenCells cells[2];
    int now = 0;
    PlaceCells(source, record, x, y, cells[now]);
    for (; x + kLanes <= xEnd; x += kLanes, out += kLanes * 3, record += kLanes * kRecordBytes, now ^= 1) {
        if (x + 2 * kLanes <= xEnd)
            PlaceCells(source, record + kLanes * kRecordBytes, x + kLanes, y, cells[now ^ 1]);
        BlendCells(source, cells[now], out);
    }
    return x;
}
#pragma GCC diagnostic pop

}  // namespace platform::lanes

#endif  // HWY_ONCE
#endif  // QUORIL_LANES_MAP_ONCE_AVX512
