// Gradient noise shared by the kernels and effects.
//
// The caller writes the inputs and options into the engine's noise state, calls the function
// and reads the results from the same state.
#pragma once

#include <cstdint>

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

// The options of a field that its lanes read.
struct TFieldOptions {
    int32_t permX = 0, permY = 0;
    const float (*grad)[2] = nullptr;
};
}  // namespace noise_detail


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
    void EvalFour(const float* x, const float* y, float* value, float* dx, float* dy) const
    {
        EvalMany(x, y, value, dx, dy, 4);
    }
    // Eval of n points, as many at once as the processor's widest lanes take: the same floats.
    void EvalMany(const float* x, const float* y, float* value, float* dx, float* dy, int32_t n) const;
    // EvalMany's partial derivatives alone, for callers that move along them: the same floats, and
    // no values made. With derivatives off, dx and dy are left.
    void EvalSlopesMany(const float* x, const float* y, float* dx, float* dy, int32_t n) const;

    // The options, for the lanes of noise-inl.h.
    int32_t PermX() const { return permX_; }
    int32_t PermY() const { return permY_; }
    const float (*Gradients() const)[2] { return grad_; }
    bool Derivatives() const { return derivatives_; }

private:
    int32_t permX_ = 0, permY_ = 0;
    bool derivatives_ = false;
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
