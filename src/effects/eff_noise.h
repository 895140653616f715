// Simplex noise as the effects sample it: each caller works on a state of its own, so rows
// computed on several cores never share one.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/noise.h"

namespace eff_noise {

// Inputs this far out are no positions any more (and would overflow the lattice arithmetic); they
// are read as 0.
inline constexpr float kReach = 1.0e6f;

inline float Input(float v)
{
    return std::fabs(v) < kReach ? v : 0.0f;
}

// A state seeded on both lattice axes with `seed`, derivatives on, gradients unturned.
inline TNoiseState Seeded(int32_t seed)
{
    TNoiseState n;
    n.permX = seed & 255;
    n.permY = seed & 255;
    n.derivatives = 1;
    return n;
}

// Gradients turned by the given sine and cosine, or unturned when `turned` is false.
inline void Turn(TNoiseState& n, bool turned, float sine, float cosine)
{
    n.turned = turned ? 1 : 0;
    n.gradSin = turned ? sine : 0.0f;
    n.gradCos = turned ? cosine : 1.0f;
}

// The noise value at (x, y); the derivatives stay in `n`.
inline float At(TNoiseState& n, float x, float y)
{
    n.x = Input(x);
    n.y = Input(y);
    SimplexNoise2D(n);
    return n.value;
}

}  // namespace eff_noise
