#include "platform/lanes/warp_reads_avx512.h"

#if defined(QUORIL_LANES_WARP_AVX512)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/lanes/warp_reads_avx512.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Whether the dispatch chose AVX3: asked of Highway's dispatch table, which follows a target a test
// forces.
HWY_BEFORE_NAMESPACE();
namespace platform::lanes::HWY_NAMESPACE {
bool ChosenIsAvx3ForWarp() { return HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL; }
}  // namespace platform::lanes::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstring>
#include <type_traits>

#include <immintrin.h>

// Every function of this file is compiled for AVX-512 with byte permutes alone, by its own
// attribute, so that nothing it instantiates from a header is shared with other code.
#define QUORIL_WARP_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")))
#define QUORIL_WARP_AVX512_INLINE \
    __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline)) inline

namespace platform::lanes {
namespace {

constexpr int kLanes = kWarpQualityPixels;

// GCC 12's own 512-bit conversions start from an undefined vector, which it then takes for an
// uninitialised one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// The eight-byte words at a + shift and b + shift in the two halves of one register.
QUORIL_WARP_AVX512_INLINE __m128i WordPair(const uint8_t* a, const uint8_t* b, int64_t shift)
{
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + shift)));
    return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(b + shift)));
}

// The eight-byte words at p[k] + shift, word k in 64-bit lane k.
QUORIL_WARP_AVX512_INLINE __m256i WordFour(const uint8_t* const p[4], int64_t shift)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(WordPair(p[0], p[1], shift)), WordPair(p[2], p[3], shift), 1);
}

QUORIL_WARP_AVX512_INLINE __m512i WordEight(const uint8_t* const p[8], int64_t shift)
{
    return _mm512_inserti64x4(_mm512_castsi256_si512(WordFour(p, shift)), WordFour(p + 4, shift), 1);
}

// The row words of the cells at p00: the eight bytes that end with a cell's pixel pair of its own
// row (two spare bytes first), the first half of the cells in rows[0] and the second in rows[1];
// the eight that start with the pair of the row below in rows[2] and rows[3]. No word reads past
// the pair of its own row but into the cell's own row (rows are bottom-up), so that the last pixel
// pair of a picture can be read too.
constexpr int64_t kEndingWord = -2;
QUORIL_WARP_AVX512_INLINE void LoadCellRows(const uint8_t* const p00[8], int64_t stride, __m256i (&rows)[4])
{
    rows[0] = WordFour(p00, kEndingWord);
    rows[1] = WordFour(p00 + 4, kEndingWord);
    rows[2] = WordFour(p00, -stride);
    rows[3] = WordFour(p00 + 4, -stride);
}
QUORIL_WARP_AVX512_INLINE void LoadCellRows(const uint8_t* const p00[16], int64_t stride, __m512i (&rows)[4])
{
    rows[0] = WordEight(p00, kEndingWord);
    rows[1] = WordEight(p00 + 8, kEndingWord);
    rows[2] = WordEight(p00, -stride);
    rows[3] = WordEight(p00 + 8, -stride);
}

// Where each corner's blue lies in a cell's row words as LoadCellRows loads them; green and red
// follow it.
constexpr int kOwnAboveByte = 2, kRightAboveByte = 5, kOwnBelowByte = 0, kRightBelowByte = 3;

// Byte `at` of the row word of every cell (cell k in lane k) as floats: each byte is permuted
// straight into the low byte of its 32-bit lane and the other three are zeroed.
QUORIL_WARP_AVX512_INLINE __m256 CellBytes(__m256i cells0to3, __m256i cells4to7, int at)
{
    const __m256i index = _mm256_add_epi32(_mm256_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56), _mm256_set1_epi32(at));
    constexpr __mmask32 kLowBytes = 0x11111111;
    return _mm256_cvtepi32_ps(_mm256_maskz_permutex2var_epi8(kLowBytes, cells0to3, index, cells4to7));
}
QUORIL_WARP_AVX512_INLINE __m512 CellBytes(__m512i cells0to7, __m512i cells8to15, int at)
{
    const __m512i index = _mm512_add_epi32(
        _mm512_setr_epi32(0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 96, 104, 112, 120), _mm512_set1_epi32(at));
    constexpr __mmask64 kLowBytes = 0x1111111111111111;
    return _mm512_cvtepi32_ps(_mm512_maskz_permutex2var_epi8(kLowBytes, cells0to7, index, cells8to15));
}

QUORIL_WARP_AVX512_INLINE __m256i TruncatedLanes(__m256 v) { return _mm256_cvttps_epi32(v); }
QUORIL_WARP_AVX512_INLINE __m512i TruncatedLanes(__m512 v) { return _mm512_cvttps_epi32(v); }

// The bilinear blend of cells whose row words LoadCellRows loaded, with the same float operations
// in the same order for each cell as the portable blend (the build never fuses a multiply and an
// add), fractions of cell k in lane k; answers the channels in lanes, cell k in lane k.
template <class TRows, class TLanes>
QUORIL_WARP_AVX512_INLINE void BlendLoadedCells(const TRows (&rows)[4], TLanes x, TLanes y, TRows (&bgr)[3])
{
    const TLanes gx = 1.0f - x, gy = 1.0f - y;
    for (int c = 0; c < 3; ++c) {
        const TLanes c00 = CellBytes(rows[0], rows[1], kOwnAboveByte + c);
        const TLanes c10 = CellBytes(rows[0], rows[1], kRightAboveByte + c);
        const TLanes c01 = CellBytes(rows[2], rows[3], kOwnBelowByte + c);
        const TLanes c11 = CellBytes(rows[2], rows[3], kRightBelowByte + c);
        bgr[c] = TruncatedLanes(c00 * gx * gy + c10 * x * gy + c01 * gx * y + c11 * x * y);
    }
}

// Whether every lane of a comparison holds.
using TLaneMask8 = int32_t __attribute__((vector_size(32)));
using TLaneMask16 = int32_t __attribute__((vector_size(64)));
QUORIL_WARP_AVX512_INLINE bool EveryLane(TLaneMask8 m) { return _mm256_movemask_ps(__m256(m)) == 0xff; }
QUORIL_WARP_AVX512_INLINE bool EveryLane(TLaneMask16 m)
{
    return _mm512_test_epi32_mask(__m512i(m), __m512i(m)) == 0xffff;
}

// The samples at (x, y), a sample a lane, blended as interior ones into the lanes of bgr[0],
// bgr[1], bgr[2] (blue, green, red): false, with nothing written, unless all lie in the interior
// window.
template <class TLanes, class TWords>
QUORIL_WARP_AVX512_INLINE bool ReadPermutedLanes(const TWarpCells& cells, TLanes x, TLanes y, TWords (&bgr)[3])
{
    constexpr int kCount = sizeof(TLanes) / sizeof(float);
    // Ordered, so that a NaN is never inside.
    const auto inside = (x >= cells.loX) & (x < cells.hiX) & (y >= cells.loY) & (y < cells.hiY);
    if (!EveryLane(inside))
        return false;
    using TIntLanes = std::remove_cv_t<decltype(inside)>;
    const TIntLanes i = __builtin_convertvector(x, TIntLanes);
    const TIntLanes j = __builtin_convertvector(y, TIntLanes);
    const TIntLanes offset = (cells.lastRow - j) * int32_t(cells.stride) + (i + (i + i));
    int32_t at[kCount];
    std::memcpy(at, &offset, sizeof at);
    const uint8_t* p00[kCount];
    for (int k = 0; k < kCount; ++k)
        p00[k] = cells.pixels + at[k];
    TWords rows[4];
    LoadCellRows(p00, cells.stride, rows);
    BlendLoadedCells(rows, x - __builtin_convertvector(i, TLanes), y - __builtin_convertvector(j, TLanes), bgr);
    return true;
}

// Floats at p, loaded a group of four at a time: their writers stored them a group at a time, and a
// load that spans two stores waits for both to reach the cache.
QUORIL_WARP_AVX512_INLINE __m256 LoadEight(const float* p)
{
    return _mm256_set_m128(_mm_loadu_ps(p + 4), _mm_loadu_ps(p));
}
QUORIL_WARP_AVX512_INLINE __m512 LoadSixteen(const float* p)
{
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(LoadEight(p))), _mm256_castps_pd(LoadEight(p + 8)), 1));
}

// The lanes on the triangle of lane `lane`: its lattice cell (ci, cj) and its middle corner's step
// along x.
QUORIL_WARP_AVX512_INLINE __mmask16 OnTriangleOf(__m512i i16, __m512i j16, uint32_t xStep, uint32_t lane, int32_t& ci,
                                                 int32_t& cj, uint32_t& step)
{
    const __m512i at = _mm512_set1_epi32(int32_t(lane));
    const __m512i ib = _mm512_permutexvar_epi32(at, i16);
    const __m512i jb = _mm512_permutexvar_epi32(at, j16);
    ci = _mm_cvtsi128_si32(_mm512_castsi512_si128(ib));
    cj = _mm_cvtsi128_si32(_mm512_castsi512_si128(jb));
    step = (xStep >> lane) & 1;
    return __mmask16(_mm512_cmpeq_epi32_mask(i16, ib) & _mm512_cmpeq_epi32_mask(j16, jb) &
                     (step != 0 ? xStep : ~xStep));
}

// Whether the lanes lie on at most two triangles, A (lane 0's) and B, and which.
struct TTwoTriangles {
    __mmask16 onB = 0;
    int32_t ciA = 0, cjA = 0, ciB = 0, cjB = 0;
    uint32_t stepA = 0, stepB = 0;

    QUORIL_WARP_AVX512_INLINE bool Find(__m512i i16, __m512i j16, uint32_t xStep)
    {
        const __mmask16 onA = OnTriangleOf(i16, j16, xStep, 0, ciA, cjA, stepA);
        const __mmask16 rest = __mmask16(~onA);
        onB = rest != 0 ? OnTriangleOf(i16, j16, xStep, uint32_t(__builtin_ctz(rest)), ciB, cjB, stepB)
                        : __mmask16(0);
        return __mmask16(onA | onB) == 0xFFFF;
    }
};

// The slopes of the field's noise at the sixteen points (x16, y16): the same floats as the
// portable lanes, bit for bit. A lane's selections take masks where those take and-not with a
// compare: a skipped corner still adds +0.
QUORIL_WARP_AVX512_INLINE void NoiseSlopes(const TWarpSimplex& field, __m512 x16, __m512 y16, __m512& dx, __m512& dy)
{
    const __m512 zero = _mm512_setzero_ps();
    const __m512 one = _mm512_set1_ps(1.0f);
    x16 = _mm512_mask_sub_ps(x16, _mm512_cmp_ps_mask(x16, zero, _CMP_LT_OS), zero, x16);
    y16 = _mm512_mask_sub_ps(y16, _mm512_cmp_ps_mask(y16, zero, _CMP_LT_OS), zero, y16);
    const __m512 skew = _mm512_mul_ps(_mm512_add_ps(x16, y16), _mm512_set1_ps(field.skew));
    const __m512i i16 = _mm512_cvttps_epi32(_mm512_add_ps(x16, skew));
    const __m512i j16 = _mm512_cvttps_epi32(_mm512_add_ps(y16, skew));
    const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(i16, j16)), _mm512_set1_ps(field.unskew));
    const __m512 x0 = _mm512_add_ps(_mm512_sub_ps(x16, _mm512_cvtepi32_ps(i16)), t);
    const __m512 y0 = _mm512_add_ps(_mm512_sub_ps(y16, _mm512_cvtepi32_ps(j16)), t);
    const __mmask16 xFirst = _mm512_cmp_ps_mask(x0, y0, _CMP_GT_OS);  // the middle corner steps along x
    const __m512 i1 = _mm512_maskz_mov_ps(xFirst, one);
    const __m512 j1 = _mm512_maskz_mov_ps(__mmask16(~xFirst), one);
    const __m512 unskew = _mm512_set1_ps(field.unskew), unskew2 = _mm512_set1_ps(field.unskew2);
    const __m512 xs[3] = {x0, _mm512_add_ps(_mm512_sub_ps(x0, i1), unskew), _mm512_add_ps(_mm512_sub_ps(x0, one), unskew2)};
    const __m512 ys[3] = {y0, _mm512_add_ps(_mm512_sub_ps(y0, j1), unskew), _mm512_add_ps(_mm512_sub_ps(y0, one), unskew2)};

    const uint32_t xStep = xFirst;
    const float (*grad)[2] = field.gradients;
    __m512 gx[3], gy[3];
    const __mmask16 same = _mm512_cmpeq_epi32_mask(i16, _mm512_broadcastd_epi32(_mm512_castsi512_si128(i16))) &
                           _mm512_cmpeq_epi32_mask(j16, _mm512_broadcastd_epi32(_mm512_castsi512_si128(j16)));
    if (same == 0xFFFF && (xStep == 0 || xStep == 0xFFFF)) {
        int k[3];
        field.cornerGradients(field.permX, field.permY, _mm_cvtsi128_si32(_mm512_castsi512_si128(i16)),
                              _mm_cvtsi128_si32(_mm512_castsi512_si128(j16)), xStep & 1, k);
        for (int c = 0; c < 3; ++c) {
            gx[c] = _mm512_set1_ps(grad[k[c]][0]);
            gy[c] = _mm512_set1_ps(grad[k[c]][1]);
        }
    } else if (TTwoTriangles two; two.Find(i16, j16, xStep)) {
        // Two triangles (a row of neighbours crossing an edge of the lattice): each one's corners
        // are looked up once.
        int kA[3], kB[3];
        field.cornerGradients(field.permX, field.permY, two.ciA, two.cjA, two.stepA, kA);
        field.cornerGradients(field.permX, field.permY, two.ciB, two.cjB, two.stepB, kB);
        for (int c = 0; c < 3; ++c) {
            gx[c] = _mm512_mask_blend_ps(two.onB, _mm512_set1_ps(grad[kA[c]][0]), _mm512_set1_ps(grad[kB[c]][0]));
            gy[c] = _mm512_mask_blend_ps(two.onB, _mm512_set1_ps(grad[kA[c]][1]), _mm512_set1_ps(grad[kB[c]][1]));
        }
    } else {
        alignas(64) int32_t is[16], js[16];
        _mm512_store_si512(is, i16);
        _mm512_store_si512(js, j16);
        alignas(64) float lanesX[3][16], lanesY[3][16];
        for (int lane = 0; lane < 16; ++lane) {
            int k[3];
            field.cornerGradients(field.permX, field.permY, is[lane], js[lane], (xStep >> lane) & 1, k);
            for (int c = 0; c < 3; ++c) {
                lanesX[c][lane] = grad[k[c]][0];
                lanesY[c][lane] = grad[k[c]][1];
            }
        }
        for (int c = 0; c < 3; ++c) {
            gx[c] = _mm512_load_ps(lanesX[c]);
            gy[c] = _mm512_load_ps(lanesY[c]);
        }
    }

    __m512 bendX = zero, bendY = zero, slopeX = zero, slopeY = zero;
    for (int c = 0; c < 3; ++c) {
        const __m512 tn = _mm512_sub_ps(_mm512_sub_ps(_mm512_set1_ps(0.5f), _mm512_mul_ps(xs[c], xs[c])),
                                        _mm512_mul_ps(ys[c], ys[c]));
        const __mmask16 kept = _mm512_cmp_ps_mask(tn, zero, _CMP_NLT_US);  // not below 0, as the field keeps
        const __m512 dn = _mm512_add_ps(_mm512_mul_ps(gx[c], xs[c]), _mm512_mul_ps(gy[c], ys[c]));
        const __m512 t2 = _mm512_mul_ps(tn, tn);
        const __m512 t4 = _mm512_mul_ps(t2, t2);
        const __m512 t3 = _mm512_mul_ps(t2, tn);
        const __m512 t3d = _mm512_mul_ps(t3, dn);
        bendX = _mm512_add_ps(bendX, _mm512_maskz_mul_ps(kept, t3d, xs[c]));
        bendY = _mm512_add_ps(bendY, _mm512_maskz_mul_ps(kept, t3d, ys[c]));
        slopeX = _mm512_add_ps(slopeX, _mm512_maskz_mul_ps(kept, t4, gx[c]));
        slopeY = _mm512_add_ps(slopeY, _mm512_maskz_mul_ps(kept, t4, gy[c]));
    }
    const __m512 scale = _mm512_set1_ps(field.valueScale);
    const __m512 bend = _mm512_set1_ps(-8.0f);
    dx = _mm512_mul_ps(scale, _mm512_add_ps(_mm512_mul_ps(bend, bendX), slopeX));
    dy = _mm512_mul_ps(scale, _mm512_add_ps(_mm512_mul_ps(bend, bendY), slopeY));
}

// |v| in every lane.
QUORIL_WARP_AVX512_INLINE __m512 AbsLanes(__m512 v)
{
    return _mm512_castsi512_ps(_mm512_and_si512(_mm512_castps_si512(v), _mm512_set1_epi32(0x7fffffff)));
}

// Sixteen samples mapped as the map maps each: false where one lies in the fade band (then nothing
// is answered).
QUORIL_WARP_AVX512_INLINE bool MapSixteen(const TWarpSampleMap& map, __m512 sx, __m512 sy, __m512& ox, __m512& oy)
{
    if (map.fade) {
        const __m512 ey = AbsLanes(_mm512_sub_ps(_mm512_set1_ps(map.centreY), sy));
        const __m512 ex = AbsLanes(_mm512_sub_ps(sx, _mm512_set1_ps(map.centreX)));
        const __m512 width = _mm512_set1_ps(map.fadeWidth), radius = _mm512_set1_ps(map.fadeRadius);
        if ((_mm512_cmp_ps_mask(width, _mm512_sub_ps(radius, ey), _CMP_GT_OQ) |
             _mm512_cmp_ps_mask(width, _mm512_sub_ps(radius, ex), _CMP_GT_OQ)) != 0)
            return false;
    }
    const __m512 nx = _mm512_mul_ps(
        _mm512_sub_ps(_mm512_sub_ps(sx, _mm512_set1_ps(map.originX)), _mm512_set1_ps(map.shiftX)),
        _mm512_set1_ps(map.scaleX));
    const __m512 ny = _mm512_mul_ps(
        _mm512_add_ps(_mm512_sub_ps(sy, _mm512_set1_ps(map.originY)), _mm512_set1_ps(map.shiftY)),
        _mm512_set1_ps(map.scaleY));
    // A far position keeps its sample where it is; the field takes 0 there instead.
    const __m512 farthest = _mm512_set1_ps(1.0e8f);
    const __mmask16 near = _mm512_cmp_ps_mask(AbsLanes(nx), farthest, _CMP_LE_OQ) &
                           _mm512_cmp_ps_mask(AbsLanes(ny), farthest, _CMP_LE_OQ);
    __m512 moveX, moveY;
    NoiseSlopes(map.field, _mm512_maskz_mov_ps(near, nx), _mm512_maskz_mov_ps(near, ny), moveX, moveY);
    const __m512 strength = _mm512_set1_ps(map.amplitude);
    ox = _mm512_mask_add_ps(sx, near, sx, _mm512_mul_ps(moveX, strength));
    oy = _mm512_mask_add_ps(sy, near, sy, _mm512_mul_ps(moveY, strength));
    return true;
}

// The colours at sixteen mapped positions, a sample a lane: off the interior window, as the row's
// own read takes them.
QUORIL_WARP_AVX512_INLINE void ReadSixteen(const TWarpQualityRow& row, __m512 x, __m512 y, __m512i (&bgr)[3])
{
    if (ReadPermutedLanes(row.cells, x, y, bgr)) [[likely]]
        return;
    alignas(64) float lanesX[kLanes], lanesY[kLanes];
    alignas(64) int32_t channels[3][kLanes];
    _mm512_store_ps(lanesX, x);
    _mm512_store_ps(lanesY, y);
    row.readOutside(row.context, lanesX, lanesY, channels);
    for (int c = 0; c < 3; ++c)
        bgr[c] = _mm512_load_si512(channels[c]);
}

// The colours of a sample as B, G, R, 0 bytes of each lane.
QUORIL_WARP_AVX512_INLINE __m512i PackedLanes(const __m512i (&bgr)[3])
{
    return _mm512_or_si512(_mm512_or_si512(bgr[0], _mm512_slli_epi32(bgr[1], 8)), _mm512_slli_epi32(bgr[2], 16));
}

constexpr int kMaxSamples = 5;

// The pixels (a pixel a lane) two of whose samples differ by more than the threshold, the sum of
// their channels' absolute differences.
QUORIL_WARP_AVX512_INLINE __mmask16 ApartPixels(const __m512i (&packed)[kMaxSamples], int count, int32_t threshold)
{
    // Even pixels in the low half of their own eight bytes, odd ones alike, so that one psadbw sums
    // the differences of eight pixels.
    __m512i even[kMaxSamples], odd[kMaxSamples];
    const __m512i lowHalf = _mm512_set1_epi64(0xffffffffLL);
    for (int k = 0; k < count; ++k) {
        even[k] = _mm512_and_si512(packed[k], lowHalf);
        odd[k] = _mm512_srli_epi64(packed[k], 32);
    }
    const __m512i limit = _mm512_set1_epi32(threshold);
    __mmask16 apart = 0;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const __m512i sums = _mm512_or_si512(_mm512_sad_epu8(even[i], even[j]),
                                                 _mm512_slli_epi64(_mm512_sad_epu8(odd[i], odd[j]), 32));
            apart = __mmask16(apart | _mm512_cmpgt_epi32_mask(sums, limit));
        }
    return apart;
}

#pragma GCC diagnostic pop

}  // namespace

HWY_EXPORT(ChosenIsAvx3ForWarp);

bool WarpReadsBySixteenRun()
{
    static const bool permutes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                                 __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                                 __builtin_cpu_supports("avx512vbmi");
    return permutes && HWY_DYNAMIC_DISPATCH(ChosenIsAvx3ForWarp)();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

QUORIL_WARP_AVX512 bool ReadWarpInteriorBySixteen(const TWarpCells& cells, const float* x, const float* y, int32_t n,
                                                  int32_t* b, int32_t* g, int32_t* r)
{
    if (n == 8) {
        __m256i bgr[3];
        if (!ReadPermutedLanes(cells, LoadEight(x), LoadEight(y), bgr))
            return false;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(b), bgr[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(g), bgr[1]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(r), bgr[2]);
        return true;
    }
    __m512i bgr[3];
    if (n != kLanes || !ReadPermutedLanes(cells, LoadSixteen(x), LoadSixteen(y), bgr))
        return false;
    _mm512_storeu_si512(b, bgr[0]);
    _mm512_storeu_si512(g, bgr[1]);
    _mm512_storeu_si512(r, bgr[2]);
    return true;
}

namespace {

// AddWarpQualityBySixteen of kCount samples, finding the pixels apart where kApart: fixed, so that
// every sample's lanes stay in registers.
template <int kCount, bool kApart>
QUORIL_WARP_AVX512_INLINE bool AddSamples(const TWarpQualityRow& row, const int32_t* columns, int first,
                                          int32_t (&sums)[3][kWarpQualityPixels], uint32_t* apart)
{
    const __m512 at = _mm512_cvtepi32_ps(_mm512_loadu_si512(columns));
    // Every sample is mapped before any is read: the mappings' lookups and the reads' loads each
    // overlap their own kind.
    __m512 ox[kCount], oy[kCount];
    for (int k = 0; k < kCount; ++k)
        if (!MapSixteen(*row.map, _mm512_add_ps(at, _mm512_set1_ps(row.subX[first + k])),
                        _mm512_set1_ps(0.0f + (row.row + row.subY[first + k])), ox[k], oy[k]))
            return false;
    __m512i total[3] = {_mm512_loadu_si512(sums[0]), _mm512_loadu_si512(sums[1]), _mm512_loadu_si512(sums[2])};
    __m512i packed[kMaxSamples];
    for (int k = 0; k < kCount; ++k) {
        __m512i bgr[3];
        ReadSixteen(row, ox[k], oy[k], bgr);
        for (int c = 0; c < 3; ++c)
            total[c] = _mm512_add_epi32(total[c], bgr[c]);
        if constexpr (kApart)
            packed[k] = PackedLanes(bgr);
    }
    for (int c = 0; c < 3; ++c)
        _mm512_storeu_si512(sums[c], total[c]);
    if constexpr (kApart)
        *apart = ApartPixels(packed, kCount, row.threshold);
    return true;
}

}  // namespace

QUORIL_WARP_AVX512 bool AddWarpQualityBySixteen(const TWarpQualityRow& row, const int32_t* columns, int first,
                                                int count, int32_t (&sums)[3][kWarpQualityPixels], uint32_t* apart)
{
    // The quality loop takes five samples and finds the pixels apart, then four more.
    if (count == 5 && apart)
        return AddSamples<5, true>(row, columns, first, sums, apart);
    if (count == 4 && !apart)
        return AddSamples<4, false>(row, columns, first, sums, apart);
    return false;
}

#pragma GCC diagnostic pop

}  // namespace platform::lanes

#endif  // HWY_ONCE
#endif  // QUORIL_LANES_WARP_AVX512
