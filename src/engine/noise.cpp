#include "engine/noise.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/noise_sixteen.h"

namespace {

constexpr uint8_t kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

constexpr noise_detail::TDoubledPerm MakeDoubledPerm()
{
    noise_detail::TDoubledPerm d{};
    for (int i = 0; i < 512; ++i)
        d.values[i] = kPerm[i & 255];
    return d;
}

float Grad1D(int hash, float d)
{
    const float g = float(1 + (hash & 7)) * d;
    return (hash & 8) ? -g : g;
}

float Pow4(float v)
{
    const float sq = v * v;
    return sq * sq;
}

}  // namespace

constinit const noise_detail::TDoubledPerm noise_detail::kDoubledPerm = MakeDoubledPerm();

void Noise1D(TNoiseState& s)
{
    const float x = s.x;
    const int32_t i = x >= 0.0f ? int32_t(x) : int32_t(x) - 1;
    const float f = x - float(i);
    const int h0 = noise_detail::kDoubledPerm.values[uint32_t(i + s.permX) & 255];
    const int h1 = noise_detail::kDoubledPerm.values[uint32_t(i + s.permX + 1) & 255];
    const float f1 = f - 1.0f;
    s.value = 0.25f * (Pow4(1.0f - f * f) * Grad1D(h0, f) + Pow4(1.0f - f1 * f1) * Grad1D(h1, f1));
}

TSimplexField::TSimplexField(const TNoiseState& options)
    : permX_(options.permX), permY_(options.permY), derivatives_(options.derivatives != 0), lanes_(WidestNoiseLanes())
{
    for (int n = 0; n < 8; ++n) {
        float gx = noise_detail::kGrad2[n][0];
        float gy = noise_detail::kGrad2[n][1];
        if (options.turned) {
            const float c = options.gradCos, sn = options.gradSin;
            const float tx = c * gx - sn * gy;
            gy = c * gy + sn * gx;
            gx = tx;
        }
        grad_[n][0] = gx;
        grad_[n][1] = gy;
    }
}

#if defined(__x86_64__) && defined(__SSE2__)
#define QUORIL_NOISE_AVX2 1
#include <immintrin.h>
#endif

namespace {

#if defined(QUORIL_NOISE_AVX2)
using noise_detail::CornerGradients;

// The lanes (bit k for lane k) on the triangle of lane `lane`: its lattice cell and its middle
// corner's step along x.
__attribute__((target("avx2"))) inline int OnTriangleOfLane(__m256i i8, __m256i j8, int xStep, int lane)
{
    const __m256i at = _mm256_set1_epi32(lane);
    const __m256i sameI = _mm256_cmpeq_epi32(i8, _mm256_permutevar8x32_epi32(i8, at));
    const __m256i sameJ = _mm256_cmpeq_epi32(j8, _mm256_permutevar8x32_epi32(j8, at));
    return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(sameI, sameJ))) &
           (((xStep >> lane) & 1) != 0 ? xStep : ~xStep) & 255;
}

// EvalFour's steps in eight lanes, for groups of eight of the n points from i on; answers the
// first point left. Each lane does Eval's operations in Eval's order (no fused multiply-add).
__attribute__((target("avx2"))) int32_t EvalEights(int32_t permX, int32_t permY, bool derivatives,
                                                   const float (*grad)[2], const float* x, const float* y,
                                                   float* value, float* dx, float* dy, int32_t i, int32_t n)
{
    using namespace noise_detail;
    auto corners = [&](int32_t ci, int32_t cj, uint32_t li1, int* k) {
        CornerGradients(permX, permY, ci, cj, li1, k);
    };
    const __m256 zero = _mm256_setzero_ps();
    const __m256 one = _mm256_set1_ps(1.0f);
    for (; i + 8 <= n; i += 8) {
        __m256 x8 = _mm256_loadu_ps(x + i);
        __m256 y8 = _mm256_loadu_ps(y + i);
        const __m256 flipX = _mm256_cmp_ps(x8, zero, _CMP_LT_OS);
        const __m256 flipY = _mm256_cmp_ps(y8, zero, _CMP_LT_OS);
        x8 = _mm256_or_ps(_mm256_and_ps(flipX, _mm256_sub_ps(zero, x8)), _mm256_andnot_ps(flipX, x8));
        y8 = _mm256_or_ps(_mm256_and_ps(flipY, _mm256_sub_ps(zero, y8)), _mm256_andnot_ps(flipY, y8));
        const __m256 skew = _mm256_mul_ps(_mm256_add_ps(x8, y8), _mm256_set1_ps(kSkew));
        const __m256i i8 = _mm256_cvttps_epi32(_mm256_add_ps(x8, skew));
        const __m256i j8 = _mm256_cvttps_epi32(_mm256_add_ps(y8, skew));
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(i8, j8)), _mm256_set1_ps(kUnskew));
        const __m256 x0 = _mm256_add_ps(_mm256_sub_ps(x8, _mm256_cvtepi32_ps(i8)), t);
        const __m256 y0 = _mm256_add_ps(_mm256_sub_ps(y8, _mm256_cvtepi32_ps(j8)), t);
        const __m256 xFirst = _mm256_cmp_ps(x0, y0, _CMP_GT_OS);  // the middle corner steps along x
        const __m256 i1 = _mm256_and_ps(xFirst, one);
        const __m256 j1 = _mm256_andnot_ps(xFirst, one);
        const __m256 xs[3] = {x0, _mm256_add_ps(_mm256_sub_ps(x0, i1), _mm256_set1_ps(kUnskew)),
                              _mm256_add_ps(_mm256_sub_ps(x0, one), _mm256_set1_ps(kUnskew2))};
        const __m256 ys[3] = {y0, _mm256_add_ps(_mm256_sub_ps(y0, j1), _mm256_set1_ps(kUnskew)),
                              _mm256_add_ps(_mm256_sub_ps(y0, one), _mm256_set1_ps(kUnskew2))};

        const int xStep = _mm256_movemask_ps(xFirst);
        __m256 gx[3], gy[3];
        const __m256i sameI = _mm256_cmpeq_epi32(i8, _mm256_broadcastd_epi32(_mm256_castsi256_si128(i8)));
        const __m256i sameJ = _mm256_cmpeq_epi32(j8, _mm256_broadcastd_epi32(_mm256_castsi256_si128(j8)));
        const int onA = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(sameI, sameJ))) &
                        ((xStep & 1) != 0 ? xStep : ~xStep);
        if (onA == 255) {
            int k[3];
            corners(_mm256_cvtsi256_si32(i8), _mm256_cvtsi256_si32(j8), uint32_t(xStep & 1), k);
            for (int c = 0; c < 3; ++c) {
                gx[c] = _mm256_set1_ps(grad[k[c]][0]);
                gy[c] = _mm256_set1_ps(grad[k[c]][1]);
            }
        } else if (const int b = __builtin_ctz(~onA & 255); OnTriangleOfLane(i8, j8, xStep, b) == (~onA & 255)) {
            // Two triangles (a row of neighbours crossing an edge of the lattice): each one's
            // corners are looked up once.
            alignas(32) int32_t is[8], js[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(is), i8);
            _mm256_store_si256(reinterpret_cast<__m256i*>(js), j8);
            int kA[3], kB[3];
            corners(is[0], js[0], uint32_t(xStep & 1), kA);
            corners(is[b], js[b], uint32_t(xStep >> b) & 1, kB);
            const __m256 onB = _mm256_castsi256_ps(_mm256_cmpeq_epi32(
                _mm256_and_si256(_mm256_set1_epi32(~onA), _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)),
                _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128)));
            for (int c = 0; c < 3; ++c) {
                gx[c] = _mm256_blendv_ps(_mm256_set1_ps(grad[kA[c]][0]), _mm256_set1_ps(grad[kB[c]][0]), onB);
                gy[c] = _mm256_blendv_ps(_mm256_set1_ps(grad[kA[c]][1]), _mm256_set1_ps(grad[kB[c]][1]), onB);
            }
        } else {
            alignas(32) int32_t is[8], js[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(is), i8);
            _mm256_store_si256(reinterpret_cast<__m256i*>(js), j8);
            int k[8][3];
            for (int lane = 0; lane < 8; ++lane)
                corners(is[lane], js[lane], uint32_t(xStep >> lane) & 1, k[lane]);
            for (int c = 0; c < 3; ++c) {
                gx[c] = _mm256_setr_ps(grad[k[0][c]][0], grad[k[1][c]][0], grad[k[2][c]][0], grad[k[3][c]][0],
                                       grad[k[4][c]][0], grad[k[5][c]][0], grad[k[6][c]][0], grad[k[7][c]][0]);
                gy[c] = _mm256_setr_ps(grad[k[0][c]][1], grad[k[1][c]][1], grad[k[2][c]][1], grad[k[3][c]][1],
                                       grad[k[4][c]][1], grad[k[5][c]][1], grad[k[6][c]][1], grad[k[7][c]][1]);
            }
        }

        __m256 sum = zero, bendX = zero, bendY = zero, slopeX = zero, slopeY = zero;
        for (int c = 0; c < 3; ++c) {
            const __m256 tn = _mm256_sub_ps(_mm256_sub_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(xs[c], xs[c])),
                                            _mm256_mul_ps(ys[c], ys[c]));
            const __m256 skipped = _mm256_cmp_ps(tn, zero, _CMP_LT_OS);
            const __m256 dn = _mm256_add_ps(_mm256_mul_ps(gx[c], xs[c]), _mm256_mul_ps(gy[c], ys[c]));
            const __m256 t2 = _mm256_mul_ps(tn, tn);
            const __m256 t3 = _mm256_mul_ps(t2, tn);
            const __m256 t4 = _mm256_mul_ps(t2, t2);
            const __m256 t3d = _mm256_mul_ps(t3, dn);
            sum = _mm256_add_ps(sum, _mm256_andnot_ps(skipped, _mm256_mul_ps(t4, dn)));
            bendX = _mm256_add_ps(bendX, _mm256_andnot_ps(skipped, _mm256_mul_ps(t3d, xs[c])));
            bendY = _mm256_add_ps(bendY, _mm256_andnot_ps(skipped, _mm256_mul_ps(t3d, ys[c])));
            slopeX = _mm256_add_ps(slopeX, _mm256_andnot_ps(skipped, _mm256_mul_ps(t4, gx[c])));
            slopeY = _mm256_add_ps(slopeY, _mm256_andnot_ps(skipped, _mm256_mul_ps(t4, gy[c])));
        }
        const __m256 scale = _mm256_set1_ps(kValueScale2D);
        _mm256_storeu_ps(value + i, _mm256_mul_ps(scale, sum));
        if (derivatives) {
            const __m256 bend = _mm256_set1_ps(-8.0f);
            _mm256_storeu_ps(dx + i, _mm256_mul_ps(scale, _mm256_add_ps(_mm256_mul_ps(bend, bendX), slopeX)));
            _mm256_storeu_ps(dy + i, _mm256_mul_ps(scale, _mm256_add_ps(_mm256_mul_ps(bend, bendY), slopeY)));
        }
    }
    return i;
}

// GCC 12's own 512-bit conversions and broadcasts start from an undefined vector, which it then
// takes for an uninitialised read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// EvalEights' steps in sixteen lanes (AVX-512), for the n points from i on in groups of sixteen,
// the last group with only its points' lanes loaded and stored (a short batch costs less so than
// in narrower lanes); answers n. A lane's selections take masks where the narrower forms take
// and-not with a compare: the same floats, a skipped corner still adds +0.
//
// kValue and kSlopes choose the answers made (the value, the partial derivatives): a caller that
// moves along the slopes never reads the value, and one without derivatives has none to read.
template <bool kValue, bool kSlopes>
__attribute__((target("avx512f"))) int32_t EvalSixteens(int32_t permX, int32_t permY, const float (*grad)[2],
                                                        const float* x, const float* y, float* value, float* dx,
                                                        float* dy, int32_t i, int32_t n)
{
    using namespace noise_detail;
    for (; i < n; i += 16) {
        const __mmask16 live = n - i >= 16 ? __mmask16(0xFFFF) : __mmask16((1u << (n - i)) - 1u);
        __m512 v, sx, sy;
        EvalSixteenLanes<kValue, kSlopes>(permX, permY, grad, _mm512_maskz_loadu_ps(live, x + i),
                                          _mm512_maskz_loadu_ps(live, y + i), live, v, sx, sy);
        if constexpr (kValue)
            _mm512_mask_storeu_ps(value + i, live, v);
        if constexpr (kSlopes) {
            _mm512_mask_storeu_ps(dx + i, live, sx);
            _mm512_mask_storeu_ps(dy + i, live, sy);
        }
    }
    return i;
}
#pragma GCC diagnostic pop
#endif

}  // namespace

TNoiseLanes WidestNoiseLanes()
{
#if defined(QUORIL_NOISE_AVX2)
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (avx512)
        return TNoiseLanes::kSixteen;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return TNoiseLanes::kEight;
#endif
#if defined(__SSE2__)
    return TNoiseLanes::kFour;
#else
    return TNoiseLanes::kOne;
#endif
}

void TSimplexField::EvalManyOn(TNoiseLanes lanes, const float* x, const float* y, float* value, float* dx, float* dy,
                               int32_t n) const
{
    int32_t i = 0;
#if defined(QUORIL_NOISE_AVX2)
    if (lanes == TNoiseLanes::kSixteen)
        i = derivatives_ ? EvalSixteens<true, true>(permX_, permY_, grad_, x, y, value, dx, dy, i, n)
                         : EvalSixteens<true, false>(permX_, permY_, grad_, x, y, value, dx, dy, i, n);
    if (lanes == TNoiseLanes::kEight || lanes == TNoiseLanes::kSixteen)
        i = EvalEights(permX_, permY_, derivatives_, grad_, x, y, value, dx, dy, i, n);
#endif
    if (lanes != TNoiseLanes::kOne)
        for (; i + 4 <= n; i += 4)
            EvalFour(x + i, y + i, value + i, dx + i, dy + i);
    for (; i < n; ++i)
        Eval(x[i], y[i], value[i], dx[i], dy[i]);
}

void TSimplexField::EvalSlopesMany(const float* x, const float* y, float* dx, float* dy, int32_t n) const
{
#if defined(QUORIL_NOISE_AVX2)
    if (lanes_ == TNoiseLanes::kSixteen && derivatives_) {
        EvalSixteens<false, true>(permX_, permY_, grad_, x, y, nullptr, dx, dy, 0, n);
        return;
    }
#endif
    // Narrower lanes make the values as well; they land here.
    constexpr int32_t kChunk = 64;
    float values[kChunk];
    for (int32_t i = 0; i < n; i += kChunk)
        EvalMany(x + i, y + i, values, dx + i, dy + i, std::min(kChunk, n - i));
}

void SimplexNoise2D(TNoiseState& s)
{
    if (s.x < 0.0f)
        s.x = -s.x;
    if (s.y < 0.0f)
        s.y = -s.y;
    TSimplexField(s).Eval(s.x, s.y, s.value, s.dx, s.dy);
}

void Noise1D(TQuoEngine& engine) { Noise1D(engine.noise); }
void SimplexNoise2D(TQuoEngine& engine) { SimplexNoise2D(engine.noise); }
