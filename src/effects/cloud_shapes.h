// Pieces shared by the patch effects Cloud and Blaze: the packed colours of their events and the
// fades of their patches' edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/eff_noise.h"
#include "engine/noise.h"
#include "platform/math_consts.h"

namespace cloud_shapes {

// A colour packed as COLORREF: red in the low byte, then green, then blue.
inline uint32_t Rgb(int r, int g, int b)
{
    return uint32_t(r & 255) | uint32_t(g & 255) << 8 | uint32_t(b & 255) << 16;
}

// sin(q d) squared: the fade at distance d from an edge.
inline float Taper(float q, float d)
{
    const float s = std::sin(q * d);
    return s * s;
}

// sin(i pi / n), faded over the first and last t steps (the last rule winning).
inline float EdgeWeight(int32_t i, int32_t n, int32_t t, float q)
{
    float r = std::sin(float(i) * kPi / float(n));
    if (i > n - t - 1)
        r *= Taper(q, float(n - 1 - i));
    else if (i < t)
        r *= Taper(q, float(i));
    return r;
}

// The noise of `field` at (x[i], y[i]) for i < n, inputs read as the effects read them (beyond
// eff_noise::kReach as 0): the values and, with derivatives on, derivatives TSimplexField::Eval
// gives, as many points at a time as the processor's lanes take.
inline void NoiseRow(const TSimplexField& field, const float* x, const float* y, int32_t n, float* value, float* dx,
                     float* dy)
{
    constexpr int32_t kChunk = 64;
    float px[kChunk], py[kChunk];
    for (int32_t i = 0; i < n; i += kChunk) {
        const int32_t count = std::min(kChunk, n - i);
        for (int32_t k = 0; k < count; ++k) {
            px[k] = eff_noise::Input(x[i + k]);
            py[k] = eff_noise::Input(y[i + k]);
        }
        field.EvalMany(px, py, value + i, dx + i, dy + i, count);
    }
}

}  // namespace cloud_shapes
