// Gradient noise shared by the kernels and effects.
//
// The caller writes the inputs and options into the engine's noise state, calls the function
// and reads the results from the same state.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

class TQuoEngine;

struct TNoiseState {
    int32_t permX = 0;  // added to the lattice column before the permutation lookup
    int32_t permY = 0;  // added to the lattice row
    float x = 0.0f;
    float y = 0.0f;
    float value = 0.0f;
    float dx = 0.0f;  // partial derivatives, written only while `derivatives` is on
    float dy = 0.0f;
    float gradSin = 0.0f;  // turn applied to the gradients while `turned` is on
    float gradCos = 1.0f;
    uint8_t turned = 0;
    uint8_t derivatives = 0;
};

// One-dimensional gradient noise of state.x; writes state.value.
void Noise1D(TQuoEngine& engine);
void Noise1D(TNoiseState& state);
namespace noise_detail {
struct TDoubledPerm {
    uint8_t values[512];  // the permutation twice, so that sums of two entries need no wrap
};
extern const TDoubledPerm kDoubledPerm;
inline constexpr float kGrad2[8][2] = {{-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}};
inline constexpr float kSkew = 0.36602542f;     // (sqrt(3) - 1) / 2
inline constexpr float kUnskew = 0.21132487f;   // (3 - sqrt(3)) / 6
inline constexpr float kUnskew2 = 0.42264974f;  // 2 x kUnskew
inline constexpr float kValueScale2D = 40.0f;

// The gradient indices of the three corners of the triangle at lattice cell (ci, cj) whose middle
// corner steps along x when li1 is 1.
inline void CornerGradients(int32_t permX, int32_t permY, int32_t ci, int32_t cj, uint32_t li1, int* k)
{
    const uint8_t* P = kDoubledPerm.values;
    const uint32_t ii = (uint32_t(ci) + uint32_t(permX)) & 255;
    const uint32_t jj = (uint32_t(cj) + uint32_t(permY)) & 255;
    const uint32_t lj1 = li1 ^ 1;
    k[0] = P[ii + P[jj]] & 7;
    k[1] = P[ii + li1 + P[jj + lj1]] & 7;
    k[2] = P[ii + 1 + P[jj + 1]] & 7;
}
}  // namespace noise_detail

// How many points a batched noise evaluation takes at once: the lanes of the processor's widest
// vectors that the build knows (every width gives the same floats). A batch shorter than the
// widest lanes takes the next narrower ones.
enum class TNoiseLanes : uint8_t { kOne, kFour, kEight, kSixteen };
TNoiseLanes WidestNoiseLanes();

// Two-dimensional simplex noise with the options of a TNoiseState fixed (offsets, gradient turn,
// derivatives), for loops that evaluate it at many points: the turned gradients are made once,
// and an evaluation is inlined. It answers the same values as SimplexNoise2D.
class TSimplexField {
public:
    TSimplexField() : TSimplexField(TNoiseState{}) {}
    explicit TSimplexField(const TNoiseState& options);

    // Noise value of (|x|, |y|) and, with derivatives on, its partial derivatives (else left).
    void Eval(float x, float y, float& value, float& dx, float& dy) const;
    // Eval of four points at once: the same floats, bit for bit.
    void EvalFour(const float* x, const float* y, float* value, float* dx, float* dy) const;
    // Eval of n points, as many at once as the processor's widest lanes take: the same floats.
    void EvalMany(const float* x, const float* y, float* value, float* dx, float* dy, int32_t n) const
    {
        EvalManyOn(lanes_, x, y, value, dx, dy, n);
    }
    // EvalMany's partial derivatives alone, for callers that move along them: the same floats, and
    // no values made where the lanes allow it. With derivatives off, dx and dy are left.
    void EvalSlopesMany(const float* x, const float* y, float* dx, float* dy, int32_t n) const;
    // EvalMany along the given lanes (one the processor has; lanes the build does not know fall
    // back to the next narrower).
    void EvalManyOn(TNoiseLanes lanes, const float* x, const float* y, float* value, float* dx, float* dy,
                    int32_t n) const;

    // The options, for the register lanes of noise_sixteen.h.
    int32_t PermX() const { return permX_; }
    int32_t PermY() const { return permY_; }
    const float (*Gradients() const)[2] { return grad_; }
    bool Derivatives() const { return derivatives_; }
    TNoiseLanes Lanes() const { return lanes_; }

private:
    int32_t permX_ = 0, permY_ = 0;
    bool derivatives_ = false;
    TNoiseLanes lanes_ = TNoiseLanes::kOne;
    float grad_[8][2] = {};
};

// Two-dimensional simplex noise of (|x|, |y|); writes back the absolute inputs, the value and,
// while derivatives are on, the partial derivatives.
void SimplexNoise2D(TQuoEngine& engine);
void SimplexNoise2D(TNoiseState& state);

inline void TSimplexField::Eval(float x, float y, float& value, float& dx, float& dy) const
{
    using namespace noise_detail;
    if (x < 0.0f)
        x = -x;
    if (y < 0.0f)
        y = -y;
    const float skew = (x + y) * kSkew;
    const int32_t i = int32_t(x + skew);
    const int32_t j = int32_t(y + skew);
    const float t = float(i + j) * kUnskew;
    const float x0 = x - float(i) + t;
    const float y0 = y - float(j) + t;
    const int i1 = x0 > y0 ? 1 : 0;
    const int j1 = x0 > y0 ? 0 : 1;
    const float xs[3] = {x0, x0 - float(i1) + kUnskew, x0 - 1.0f + kUnskew2};
    const float ys[3] = {y0, y0 - float(j1) + kUnskew, y0 - 1.0f + kUnskew2};

    int k[3];
    CornerGradients(permX_, permY_, i, j, uint32_t(i1), k);

    float sum = 0.0f;
    float bendX = 0.0f, bendY = 0.0f;    // sums of t^3 x d x position
    float slopeX = 0.0f, slopeY = 0.0f;  // sums of t^4 x gradient
    for (int n = 0; n < 3; ++n) {
        const float tn = 0.5f - xs[n] * xs[n] - ys[n] * ys[n];
        if (tn < 0.0f)
            continue;
        const float gx = grad_[k[n]][0];
        const float gy = grad_[k[n]][1];
        const float dn = gx * xs[n] + gy * ys[n];
        const float t2 = tn * tn;
        const float t3 = t2 * tn;
        const float t4 = t2 * t2;
        sum += t4 * dn;
        bendX += t3 * dn * xs[n];
        bendY += t3 * dn * ys[n];
        slopeX += t4 * gx;
        slopeY += t4 * gy;
    }
    value = kValueScale2D * sum;
    if (derivatives_) {
        dx = kValueScale2D * (-8.0f * bendX + slopeX);
        dy = kValueScale2D * (-8.0f * bendY + slopeY);
    }
}

#if defined(__SSE2__)
// The four points in the four lanes, each lane with Eval's operations in Eval's order; a corner
// beyond the kernel's reach adds +0 instead of nothing, which leaves every sum as it is (a sum that
// starts at +0 is never -0), so that no lane needs a branch. Only the permutation and gradient
// lookups are taken lane by lane, or once where the four points share a triangle.
inline void TSimplexField::EvalFour(const float* x, const float* y, float* value, float* dx, float* dy) const
{
    using namespace noise_detail;
    const __m128 zero = _mm_setzero_ps();
    __m128 x4 = _mm_loadu_ps(x);
    __m128 y4 = _mm_loadu_ps(y);
    const __m128 flipX = _mm_cmplt_ps(x4, zero);
    const __m128 flipY = _mm_cmplt_ps(y4, zero);
    x4 = _mm_or_ps(_mm_and_ps(flipX, _mm_sub_ps(zero, x4)), _mm_andnot_ps(flipX, x4));
    y4 = _mm_or_ps(_mm_and_ps(flipY, _mm_sub_ps(zero, y4)), _mm_andnot_ps(flipY, y4));
    const __m128 skew = _mm_mul_ps(_mm_add_ps(x4, y4), _mm_set1_ps(kSkew));
    const __m128i i4 = _mm_cvttps_epi32(_mm_add_ps(x4, skew));
    const __m128i j4 = _mm_cvttps_epi32(_mm_add_ps(y4, skew));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(_mm_add_epi32(i4, j4)), _mm_set1_ps(kUnskew));
    const __m128 x0 = _mm_add_ps(_mm_sub_ps(x4, _mm_cvtepi32_ps(i4)), t);
    const __m128 y0 = _mm_add_ps(_mm_sub_ps(y4, _mm_cvtepi32_ps(j4)), t);
    const __m128 xFirst = _mm_cmpgt_ps(x0, y0);  // the middle corner steps along x
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 i1 = _mm_and_ps(xFirst, one);
    const __m128 j1 = _mm_andnot_ps(xFirst, one);
    const __m128 xs[3] = {x0, _mm_add_ps(_mm_sub_ps(x0, i1), _mm_set1_ps(kUnskew)),
                          _mm_add_ps(_mm_sub_ps(x0, one), _mm_set1_ps(kUnskew2))};
    const __m128 ys[3] = {y0, _mm_add_ps(_mm_sub_ps(y0, j1), _mm_set1_ps(kUnskew)),
                          _mm_add_ps(_mm_sub_ps(y0, one), _mm_set1_ps(kUnskew2))};

    const int xStep = _mm_movemask_ps(xFirst);
    auto corners = [&](int32_t i, int32_t j, uint32_t li1, int* k) { CornerGradients(permX_, permY_, i, j, li1, k); };
    __m128 gx[3], gy[3];
    const __m128i sameI = _mm_cmpeq_epi32(i4, _mm_shuffle_epi32(i4, 0));
    const __m128i sameJ = _mm_cmpeq_epi32(j4, _mm_shuffle_epi32(j4, 0));
    if (_mm_movemask_epi8(_mm_and_si128(sameI, sameJ)) == 0xFFFF && (xStep == 0 || xStep == 15)) {
        // The four points share a triangle of the lattice (neighbouring pixels mostly do): its
        // corners' gradients are looked up once.
        int k[3];
        corners(_mm_cvtsi128_si32(i4), _mm_cvtsi128_si32(j4), uint32_t(xStep & 1), k);
        for (int n = 0; n < 3; ++n) {
            gx[n] = _mm_set1_ps(grad_[k[n]][0]);
            gy[n] = _mm_set1_ps(grad_[k[n]][1]);
        }
    } else {
        alignas(16) int32_t is[4], js[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(is), i4);
        _mm_store_si128(reinterpret_cast<__m128i*>(js), j4);
        int k[4][3];
        for (int lane = 0; lane < 4; ++lane)
            corners(is[lane], js[lane], uint32_t(xStep >> lane) & 1, k[lane]);
        for (int n = 0; n < 3; ++n) {
            gx[n] = _mm_setr_ps(grad_[k[0][n]][0], grad_[k[1][n]][0], grad_[k[2][n]][0], grad_[k[3][n]][0]);
            gy[n] = _mm_setr_ps(grad_[k[0][n]][1], grad_[k[1][n]][1], grad_[k[2][n]][1], grad_[k[3][n]][1]);
        }
    }

    __m128 sum = zero, bendX = zero, bendY = zero, slopeX = zero, slopeY = zero;
    for (int n = 0; n < 3; ++n) {
        const __m128 tn = _mm_sub_ps(_mm_sub_ps(_mm_set1_ps(0.5f), _mm_mul_ps(xs[n], xs[n])), _mm_mul_ps(ys[n], ys[n]));
        const __m128 skipped = _mm_cmplt_ps(tn, zero);
        const __m128 gxn = gx[n];
        const __m128 gyn = gy[n];
        const __m128 dn = _mm_add_ps(_mm_mul_ps(gxn, xs[n]), _mm_mul_ps(gyn, ys[n]));
        const __m128 t2 = _mm_mul_ps(tn, tn);
        const __m128 t3 = _mm_mul_ps(t2, tn);
        const __m128 t4 = _mm_mul_ps(t2, t2);
        const __m128 t3d = _mm_mul_ps(t3, dn);
        sum = _mm_add_ps(sum, _mm_andnot_ps(skipped, _mm_mul_ps(t4, dn)));
        bendX = _mm_add_ps(bendX, _mm_andnot_ps(skipped, _mm_mul_ps(t3d, xs[n])));
        bendY = _mm_add_ps(bendY, _mm_andnot_ps(skipped, _mm_mul_ps(t3d, ys[n])));
        slopeX = _mm_add_ps(slopeX, _mm_andnot_ps(skipped, _mm_mul_ps(t4, gxn)));
        slopeY = _mm_add_ps(slopeY, _mm_andnot_ps(skipped, _mm_mul_ps(t4, gyn)));
    }
    const __m128 scale = _mm_set1_ps(kValueScale2D);
    _mm_storeu_ps(value, _mm_mul_ps(scale, sum));
    if (derivatives_) {
        const __m128 bend = _mm_set1_ps(-8.0f);
        _mm_storeu_ps(dx, _mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(bend, bendX), slopeX)));
        _mm_storeu_ps(dy, _mm_mul_ps(scale, _mm_add_ps(_mm_mul_ps(bend, bendY), slopeY)));
    }
}
#else
inline void TSimplexField::EvalFour(const float* x, const float* y, float* value, float* dx, float* dy) const
{
    for (int lane = 0; lane < 4; ++lane)
        Eval(x[lane], y[lane], value[lane], dx[lane], dy[lane]);
}
#endif
