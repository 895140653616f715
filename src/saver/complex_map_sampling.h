// The frame read at a map's positions in lanes: the blends of four, eight and sixteen samples side
// by side, each with SampleBilinear's operations in its order, so that every width gives its bytes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/lanes/sixteen_cells_avx512.h"
#include "saver/complex_map_parts.h"

namespace complex_map {

#if defined(__SSE2__)
// The pixel at p and the one at p + 3 as four floats each: blue, green, red and a byte not used.
// Eight bytes are read, which the short way's last column still has beside it.
inline void PixelPairLanes(const uint8_t* p, __m128& left, __m128& right)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    right = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(words, 6), zero));
}

// SampleBilinear's blend of the four neighbours of cell (ix, iy), every channel in its lane and
// the products added in its order; the channels truncated.
inline __m128i BlendCell(const TResampleSource& s, int32_t ix, int32_t iy, float w00, float w10, float w01, float w11)
{
    const uint8_t* p00 = s.frame.Pixel(ix, iy);
    __m128 p00v, p10v, p01v, p11v;
    PixelPairLanes(p00, p00v, p10v);
    PixelPairLanes(p00 - s.frame.stride, p01v, p11v);  // rows are kept bottom-up
    __m128 v = _mm_mul_ps(p00v, _mm_set1_ps(w00));
    v = _mm_add_ps(v, _mm_mul_ps(p10v, _mm_set1_ps(w10)));
    v = _mm_add_ps(v, _mm_mul_ps(p01v, _mm_set1_ps(w01)));
    v = _mm_add_ps(v, _mm_mul_ps(p11v, _mm_set1_ps(w11)));
    return _mm_cvttps_epi32(v);
}

inline __m128i SampleSlowlyLanes(const TResampleSource& s, float X, float Y)
{
    int32_t bgr[3];
    SampleSlowly(s, X, Y, bgr);
    return _mm_setr_epi32(bgr[0], bgr[1], bgr[2], 0);
}

// The sample at (X, Y) as channel lanes.
inline __m128i SampleLanes(const TResampleSource& s, float X, float Y)
{
    if (!TakesShortWay(s, X, Y))
        return SampleSlowlyLanes(s, X, Y);
    const int32_t ix = int32_t(X);
    const int32_t iy = int32_t(Y);
    const float fx = X - float(ix);
    const float fy = Y - float(iy);
    return BlendCell(s, ix, iy, (1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy);
}
#endif

#if defined(__SSE2__)
// Channel sums of four pixels, one lane each.
struct TLaneSums {
    __m128i blue = _mm_setzero_si128();
    __m128i green = _mm_setzero_si128();
    __m128i red = _mm_setzero_si128();
};

// The bytes 0 to 3 of four pixel pairs (b, g, r of the left pixel, b of the right) and the bytes 4
// and 5 (g, r of the right), each byte of the four as a vector of four floats, in that order.
inline void ByteLanes(__m128i p0, __m128i p1, __m128i p2, __m128i p3, __m128 lanes[6])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i p01 = _mm_unpacklo_epi8(p0, p1);
    const __m128i p23 = _mm_unpacklo_epi8(p2, p3);
    const __m128i first = _mm_unpacklo_epi16(p01, p23);  // byte j of the four at 4 j .. 4 j + 3
    const __m128i second = _mm_unpackhi_epi16(p01, p23);
    const __m128i w01 = _mm_unpacklo_epi8(first, zero);
    const __m128i w23 = _mm_unpackhi_epi8(first, zero);
    const __m128i w45 = _mm_unpacklo_epi8(second, zero);
    lanes[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w01, zero));
    lanes[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w01, zero));
    lanes[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w23, zero));
    lanes[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w23, zero));
    lanes[4] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(w45, zero));
    lanes[5] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(w45, zero));
}

inline __m128i LoadPair(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The samples at (X, Y), one lane each, with the operations SampleBilinear does for one:
// cells, weights and the blend of every channel in its order. Lanes in `skip` (all bits set) are
// not taken; those off the short way are handed to `slowly(lane, bgr)` one by one; the others'
// channels are added to `lanes`.
template <class TSlowly>
inline void AddLaneSamples(const TResampleSource& s, __m128 X, __m128 Y, __m128i skip, TLaneSums& lanes,
                           TSlowly&& slowly)
{
    const __m128 zero = _mm_setzero_ps();
    const __m128i inside = _mm_castps_si128(
        _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(X, zero), _mm_cmpge_ps(Y, zero)),
                   _mm_and_ps(_mm_cmplt_ps(X, _mm_set1_ps(s.innerEndX)), _mm_cmplt_ps(Y, _mm_set1_ps(s.innerEndY)))));
    const __m128i fast = _mm_andnot_si128(skip, inside);
    const int fastBits = _mm_movemask_ps(_mm_castsi128_ps(fast));
    const int slowBits = ~(fastBits | _mm_movemask_ps(_mm_castsi128_ps(skip))) & 0xF;
    if (slowBits) {
        alignas(16) float xs[4], ys[4];
        _mm_store_ps(xs, X);
        _mm_store_ps(ys, Y);
        for (int k = 0; k < 4; ++k)
            if ((slowBits >> k) & 1)
                slowly(k, SampleSlowlyLanes(s, xs[k], ys[k]));
    }
    if (!fastBits)
        return;
    const __m128i cellX = _mm_cvttps_epi32(X);
    const __m128i cellY = _mm_cvttps_epi32(Y);
    const __m128 fx = _mm_sub_ps(X, _mm_cvtepi32_ps(cellX));
    const __m128 fy = _mm_sub_ps(Y, _mm_cvtepi32_ps(cellY));
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gx = _mm_sub_ps(one, fx);
    const __m128 gy = _mm_sub_ps(one, fy);
    // Byte offsets of the cells' top-left pixels, 64-bit; a lane off the short way reads the
    // start of the second row instead (there is one wherever a lane takes the short way).
    const __m128i row = _mm_or_si128(_mm_and_si128(fast, _mm_sub_epi32(_mm_set1_epi32(s.frame.height - 1), cellY)),
                                     _mm_andnot_si128(fast, _mm_set1_epi32(1)));
    const __m128i column = _mm_and_si128(fast, cellX);
    const __m128i columnBytes = _mm_add_epi32(column, _mm_add_epi32(column, column));
    const __m128i stride = _mm_set1_epi32(s.frame.stride);
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i at02 = _mm_add_epi64(_mm_mul_epu32(row, stride), _mm_and_si128(columnBytes, low));
    const __m128i at13 = _mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(row, 32), stride), _mm_srli_epi64(columnBytes, 32));
    alignas(16) int64_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi64(at02, at13));
    _mm_store_si128(reinterpret_cast<__m128i*>(at + 2), _mm_unpackhi_epi64(at02, at13));
    const uint8_t* bits = s.frame.bits;
    const int64_t below = -int64_t(s.frame.stride);  // rows are kept bottom-up
    __m128 top[6], bottom[6];
    ByteLanes(LoadPair(bits + at[0]), LoadPair(bits + at[1]), LoadPair(bits + at[2]), LoadPair(bits + at[3]), top);
    ByteLanes(LoadPair(bits + at[0] + below), LoadPair(bits + at[1] + below), LoadPair(bits + at[2] + below),
              LoadPair(bits + at[3] + below), bottom);
    const __m128 w00 = _mm_mul_ps(gx, gy);
    const __m128 w10 = _mm_mul_ps(fx, gy);
    const __m128 w01 = _mm_mul_ps(gx, fy);
    const __m128 w11 = _mm_mul_ps(fx, fy);
    __m128i channel[3];
    for (int c = 0; c < 3; ++c) {
        __m128 v = _mm_mul_ps(top[c], w00);
        v = _mm_add_ps(v, _mm_mul_ps(top[c + 3], w10));
        v = _mm_add_ps(v, _mm_mul_ps(bottom[c], w01));
        v = _mm_add_ps(v, _mm_mul_ps(bottom[c + 3], w11));
        channel[c] = _mm_and_si128(fast, _mm_cvttps_epi32(v));
    }
    lanes.blue = _mm_add_epi32(lanes.blue, channel[0]);
    lanes.green = _mm_add_epi32(lanes.green, channel[1]);
    lanes.red = _mm_add_epi32(lanes.red, channel[2]);
}

// The four samples' cells are read together and blended in their lanes by AddLaneSamples;
// positions off the short way go one by one.
inline void SampleFour(const TMapJob& job, const float xs[4], const float ys[4], int32_t bgr[][3])
{
    TLaneSums sums;
    int slowLanes = 0;
    AddLaneSamples(job.sampler, _mm_loadu_ps(xs), _mm_loadu_ps(ys), _mm_setzero_si128(), sums,
                   [bgr, &slowLanes](int lane, __m128i sample) {
                       alignas(16) int32_t channels[4];
                       _mm_store_si128(reinterpret_cast<__m128i*>(channels), sample);
                       std::copy_n(channels, 3, bgr[lane]);
                       slowLanes |= 1 << lane;
                   });
    alignas(16) int32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), sums.blue);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), sums.green);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), sums.red);
    for (int k = 0; k < 4; ++k)
        if (!((slowLanes >> k) & 1))
            for (int c = 0; c < 3; ++c)
                bgr[k][c] = lanes[c][k];
}

// The pixel from its channel sums as StorePixel makes it (one sample kept as it is), as the bytes
// blue, green, red and one not used.
inline uint32_t AveragedPixel(__m128i sums, int taken, float recip)
{
    __m128i v = taken < 2 ? sums : _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(sums), _mm_set1_ps(recip)));
    v = _mm_packs_epi32(v, v);  // saturating to 0..255 in two steps is the clamp
    v = _mm_packus_epi16(v, v);
    return uint32_t(_mm_cvtsi128_si32(v));
}

// Four pixels from their channels, one pixel per lane, each channel clamped to 0..255: the bytes
// blue, green, red and 0 of every lane.
inline __m128i PixelsOfChannels(__m128i blue, __m128i green, __m128i red)
{
    const __m128i zero = _mm_setzero_si128();
    // Saturating to 0..255 in two steps is the clamp.
    const __m128i bg = _mm_packus_epi16(_mm_packs_epi32(blue, green), zero);
    const __m128i r = _mm_packus_epi16(_mm_packs_epi32(red, zero), zero);
    const __m128i g = _mm_srli_si128(bg, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bg, g), _mm_unpacklo_epi8(r, zero));
}

// Four pixels from their channel sums, one pixel per lane, as AveragedPixel makes each: the
// bytes blue, green, red and 0 of every lane.
inline __m128i AveragedPixels(const TLaneSums& sums, __m128i taken, const std::array<float, 10>& recip)
{
    alignas(16) int32_t counts[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(counts), taken);
    const __m128 scale = _mm_setr_ps(recip[size_t(counts[0])], recip[size_t(counts[1])], recip[size_t(counts[2])],
                                     recip[size_t(counts[3])]);
    const __m128i kept = _mm_cmplt_epi32(taken, _mm_set1_epi32(2));  // one sample is kept as it is
    auto average = [&](__m128i v) {
        const __m128i scaled = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(v), scale));
        return _mm_or_si128(_mm_and_si128(kept, v), _mm_andnot_si128(kept, scaled));
    };
    return PixelsOfChannels(average(sums.blue), average(sums.green), average(sums.red));
}

// Adds one sample's channels (blue, green, red in the low three lanes of `bgr`) to lane `lane` of
// `sums`.
inline void AddToLane(TLaneSums& sums, int lane, __m128i bgr)
{
    alignas(16) int32_t b[4], g[4], r[4], v[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(b), sums.blue);
    _mm_store_si128(reinterpret_cast<__m128i*>(g), sums.green);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), sums.red);
    _mm_store_si128(reinterpret_cast<__m128i*>(v), bgr);
    b[lane] += v[0];
    g[lane] += v[1];
    r[lane] += v[2];
    sums.blue = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
    sums.green = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
    sums.red = _mm_load_si128(reinterpret_cast<const __m128i*>(r));
}

// Writes the blue, green and red bytes of four pixels (PixelsOfChannels' lanes) one after
// another: twelve bytes at `out`, and none beyond.
inline void StoreFourPixels(uint8_t* out, __m128i pixels)
{
    // Each half's second pixel moved down beside its first, then the halves joined.
    const __m128i firsts = _mm_and_si128(pixels, _mm_set_epi32(0, -1, 0, -1));
    const __m128i halves = _mm_or_si128(firsts, _mm_slli_epi64(_mm_srli_epi64(pixels, 32), 24));
    const __m128i bytes = _mm_or_si128(_mm_move_epi64(halves), _mm_slli_si128(_mm_srli_si128(halves, 8), 6));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
    const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
    std::memcpy(out + 8, &last, sizeof(last));
}
#else
inline void SampleFour(const TMapJob& job, const float xs[4], const float ys[4], int32_t bgr[][3])
{
    for (int k = 0; k < 4; ++k)
        SampleSlowly(job.sampler, xs[k], ys[k], bgr[k]);
}
#endif

// A sample outside the frame (or at a position that is not a number) reads as black.
inline void Sample(const TMapJob& job, float X, float Y, int32_t bgr[3])
{
#if defined(__SSE2__)
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), SampleLanes(job.sampler, X, Y));
    bgr[0] = lanes[0];
    bgr[1] = lanes[1];
    bgr[2] = lanes[2];
#else
    SampleSlowly(job.sampler, X, Y, bgr);
#endif
}

#if defined(QUORIL_MAP_WIDE_LANES)
// The samples of the lanes in `bits` taken the slow way, added to their lanes of `slow`.
template <int kLanes>
inline void AddSlowLanes(const TResampleSource& s, const float* xs, const float* ys, int bits, int32_t slow[3][kLanes])
{
    for (int k = 0; k < kLanes; ++k)
        if ((bits >> k) & 1) {
            int32_t bgr[3];
            SampleSlowly(s, xs[k], ys[k], bgr);
            for (int c = 0; c < 3; ++c)
                slow[c][k] += bgr[c];
        }
}

// The bilinear weights of eight cells.
struct TEightWeights {
    __m256 w00, w10, w01, w11;

    // One channel of the eight samples from their four corners, summed corner by corner as
    // AddLaneSamples does, truncated.
    __attribute__((target("avx2"), always_inline)) __m256i Blend(__m256 p00, __m256 p10, __m256 p01, __m256 p11) const
    {
        __m256 v = _mm256_mul_ps(p00, w00);
        v = _mm256_add_ps(v, _mm256_mul_ps(p10, w10));
        v = _mm256_add_ps(v, _mm256_mul_ps(p01, w01));
        v = _mm256_add_ps(v, _mm256_mul_ps(p11, w11));
        return _mm256_cvttps_epi32(v);
    }
};

// The cells of eight samples: the fractions of their positions and the byte offset of each
// cell's top-left pixel from the frame's first row.
struct TEightCells {
    __m256 fx, fy, gx, gy;
    __m256i at;

    __attribute__((target("avx2"), always_inline)) TEightWeights Weights() const
    {
        return {_mm256_mul_ps(gx, gy), _mm256_mul_ps(fx, gy), _mm256_mul_ps(gx, fy), _mm256_mul_ps(fx, fy)};
    }
};

// The cells of the samples at (X, Y); a lane off the short way (`fast` clear) reads the start of
// the second row instead, as AddLaneSamples.
__attribute__((target("avx2"), always_inline)) inline TEightCells EightCellsOf(const TResampleSource& s, __m256 X,
                                                                             __m256 Y, __m256i fast)
{
    TEightCells cells;
    const __m256i cellX = _mm256_cvttps_epi32(X);
    const __m256i cellY = _mm256_cvttps_epi32(Y);
    cells.fx = _mm256_sub_ps(X, _mm256_cvtepi32_ps(cellX));
    cells.fy = _mm256_sub_ps(Y, _mm256_cvtepi32_ps(cellY));
    const __m256 one = _mm256_set1_ps(1.0f);
    cells.gx = _mm256_sub_ps(one, cells.fx);
    cells.gy = _mm256_sub_ps(one, cells.fy);
    const __m256i row = _mm256_or_si256(
        _mm256_and_si256(fast, _mm256_sub_epi32(_mm256_set1_epi32(s.frame.height - 1), cellY)),
        _mm256_andnot_si256(fast, _mm256_set1_epi32(1)));
    const __m256i column = _mm256_and_si256(fast, cellX);
    cells.at = _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(s.frame.stride)),
                                _mm256_add_epi32(column, _mm256_add_epi32(column, column)));
    return cells;
}

// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// The cells of sixteen samples as the blend reads them: the byte offset of each cell's top-left
// pixel from the frame's first row, the fractions of the positions, and the lanes read the short
// way.
struct TWidestCells {
    alignas(64) int32_t at[16];
    __m512 fx, fy;
    __mmask16 fast;
};

// The cells of the samples at (X, Y) whose lanes are read the short way (`fast`); a lane off the
// short way reads the start of the second row instead, as AddLaneSamples.
__attribute__((target("avx512f"), always_inline)) inline void PlaceWidestCells(const TResampleSource& s, __m512 X,
                                                                             __m512 Y, __mmask16 fast,
                                                                             TWidestCells& cells)
{
    cells.fast = fast;
    if (!fast)
        return;
    platform::lanes::PlaceSixteenCells(s.frame.height, s.frame.stride, X, Y, fast, cells.at, cells.fx, cells.fy);
    // The blend must read the offsets back from memory: where the compiler takes them out of the
    // register instead, each load waits on the arithmetic that made its offset again.
    asm("" : "+m"(cells.at));
}
#pragma GCC diagnostic pop
#endif

}  // namespace complex_map
