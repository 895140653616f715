#include "effects/displaced_sampler.h"

#include "engine/dib_sampler_eight.h"

namespace displaced {

float FoldMirror(float s, float lo, float hi, int32_t period)
{
    if (s < lo) {
        const float beyond = lo - s;
        const int32_t n = int32_t(beyond) / period;
        const float r = beyond - float(period * n);
        return (n & 1) ? hi - r : lo + r;
    }
    if (s > hi) {
        const float beyond = s - hi;
        const int32_t n = int32_t(beyond) / period;
        const float r = beyond - float(period * n);
        return (n & 1) ? lo + r : hi - r;
    }
    return s;
}

int64_t FoldMirrorInt(int64_t s, int32_t lo, int32_t hi, int32_t period)
{
    if (s < lo) {
        const int64_t beyond = int64_t(lo) - s;
        const int64_t n = beyond / period;
        const int64_t r = beyond % period;
        return (n & 1) ? hi - r : lo + r;
    }
    if (s > hi) {
        const int64_t beyond = s - hi;
        const int64_t n = beyond / period;
        const int64_t r = beyond % period;
        return (n & 1) ? lo + r : hi - r;
    }
    return s;
}

#if defined(QUORIL_DIB_SAMPLER_EIGHT)
namespace {

// Eight pixels' channels (pixel k in lane k) clamped to 0..255 and written from p on as B G R each.
__attribute__((target("avx2"))) inline void WriteEightClamped(uint8_t* p, __m256i b, __m256i g, __m256i r)
{
    // Saturating to 16 and then to 8 bits clamps to 0..255. Each half then holds its four pixels
    // as B0..B3 G0..G3 R0..R3 and four spare bytes.
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, _mm256_setzero_si256()));
    const __m256i order = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1,  //
                                           0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i pixels = _mm256_shuffle_epi8(bytes, order);
    const __m128i low = _mm256_castsi256_si128(pixels);
    const __m128i high = _mm256_extracti128_si256(pixels, 1);
    // The first half's spare bytes land on pixels 4 and 5, which the second half then writes; the
    // second half writes exactly its twelve bytes.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12), high);
    const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(high, 8));
    std::memcpy(p + 20, &last, 4);
}

__attribute__((target("avx2"))) uint64_t EightsInteriorAvx2(const displaced::TInteriorLanes& lanes, uint8_t* outRow,
                                                            int32_t x0, const float* px, float py, const float* dx,
                                                            const float* dy, int32_t n)
{
    using dib_sampler::TFloat4;
    using dib_sampler::TInt4;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 loX = _mm256_set1_ps(lanes.loX[0]), limitX = _mm256_set1_ps(lanes.limitX[0]);
    const __m256 loY = _mm256_set1_ps(lanes.loY[0]), limitY = _mm256_set1_ps(lanes.limitY[0]);
    const __m256 rowY = _mm256_set1_ps(py);
    uint64_t done = 0;
    for (int32_t j = 0; j + 8 <= n; j += 8) {
        // ColoursFourInterior's tests and steps, lane by lane.
        const __m256 laneDx = _mm256_loadu_ps(dx + j);
        const __m256 laneDy = _mm256_loadu_ps(dy + j);
        const __m256 sx = _mm256_sub_ps(_mm256_loadu_ps(px + j), laneDx);
        const __m256 sy = _mm256_sub_ps(rowY, laneDy);
        const __m256 moved = _mm256_or_ps(_mm256_cmp_ps(laneDx, zero, _CMP_NEQ_UQ), _mm256_cmp_ps(laneDy, zero, _CMP_NEQ_UQ));
        const __m256 insideX = _mm256_and_ps(_mm256_cmp_ps(sx, loX, _CMP_GE_OQ), _mm256_cmp_ps(sx, limitX, _CMP_LT_OQ));
        const __m256 insideY = _mm256_and_ps(_mm256_cmp_ps(sy, loY, _CMP_GE_OQ), _mm256_cmp_ps(sy, limitY, _CMP_LT_OQ));
        if (_mm256_movemask_ps(_mm256_and_ps(moved, _mm256_and_ps(insideX, insideY))) != 0xFF)
            continue;
        const __m256i ix = _mm256_cvttps_epi32(sx);
        const __m256i iy = _mm256_cvttps_epi32(sy);
        const __m256 fx = _mm256_sub_ps(sx, _mm256_cvtepi32_ps(ix));
        const __m256 fy = _mm256_sub_ps(sy, _mm256_cvtepi32_ps(iy));
        alignas(32) int32_t cols[8], rows[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(cols), ix);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rows), iy);
        const uint8_t* p00[8];
        for (int k = 0; k < 8; ++k)
            p00[k] = lanes.rowZero - rows[k] * lanes.stride + int64_t(cols[k]) * 3;
        const TFloat4 fxHalves[2] = {TFloat4(_mm256_castps256_ps128(fx)), TFloat4(_mm256_extractf128_ps(fx, 1))};
        const TFloat4 fyHalves[2] = {TFloat4(_mm256_castps256_ps128(fy)), TFloat4(_mm256_extractf128_ps(fy, 1))};
        TInt4 b[2], g[2], r[2];
        dib_sampler::BlendEightCells(p00, lanes.stride, fxHalves, fyHalves, b, g, r);
        WriteEightClamped(outRow + int64_t(x0 + j) * 3, _mm256_set_m128i(__m128i(b[1]), __m128i(b[0])),
                          _mm256_set_m128i(__m128i(g[1]), __m128i(g[0])), _mm256_set_m128i(__m128i(r[1]), __m128i(r[0])));
        done |= uint64_t(0xFF) << j;
    }
    return done;
}

}  // namespace
#endif

bool HasEightLanes()
{
#if defined(QUORIL_DIB_SAMPLER_EIGHT)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

uint64_t RenderEightsInterior(const TInteriorLanes& lanes, uint8_t* outRow, int32_t x0, const float* px, float py,
                              const float* dx, const float* dy, int32_t n)
{
#if defined(QUORIL_DIB_SAMPLER_EIGHT)
    if (HasEightLanes())
        return EightsInteriorAvx2(lanes, outRow, x0, px, py, dx, dy, n);
#endif
    (void)lanes, (void)outRow, (void)x0, (void)px, (void)py, (void)dx, (void)dy, (void)n;
    return 0;
}

}  // namespace displaced
