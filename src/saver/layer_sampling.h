// Sampling helpers shared by the tile and map builders: guarded float-to-int conversion and the
// shared bilinear read with the maps' edge rule (it stops at the clip rectangle's last column and
// row).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/dib.h"
#include "engine/dib_sampler.h"

namespace layer_sampling {

// Truncates toward zero; false for a non-finite value or one beyond the 64-bit range (a fold
// divides it down afterwards).
inline bool TruncToInt64(float value, int64_t& out)
{
    constexpr float kLimit = 4.6e18f;
    if (!(value > -kLimit && value < kLimit))
        return false;
    out = int64_t(value);
    return true;
}

// A picture read by the bilinear sampler, with the clip rectangle's last column and row: the
// right and lower neighbours are read only while the pixel lies before them.
struct TSampleSource {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t clipLastX = 0;
    int32_t clipLastY = 0;

    static TSampleSource Of(const TDib& dib, int32_t clipLastX, int32_t clipLastY)
    {
        return {dib.pixels, dib.width, dib.height, dib.stride, clipLastX, clipLastY};
    }
    const uint8_t* Pixel(int32_t x, int32_t y) const
    {
        return bits + int64_t(height - 1 - y) * stride + int64_t(x) * 3;
    }
};

// Samples (x, y) bilinearly into bgr. Missing neighbours weigh 0 while the others keep their
// weights; each channel is the weighted sum truncated. False, with bgr untouched, when the position
// lies outside the picture.
inline bool SampleBilinear(const TSampleSource& src, float x, float y, int32_t bgr[3])
{
    if (dib_sampler::IsFarOutside(x) || dib_sampler::IsFarOutside(y))
        return false;
    const int32_t ix = int32_t(x);
    const int32_t iy = int32_t(y);
    if (ix < 0 || iy < 0 || ix >= src.width || iy >= src.height)
        return false;
    using dib_sampler::TEdgeCut;
    const bool right = dib_sampler::HasNext(ix, src.clipLastX, src.width, TEdgeCut::AtLastOrBeyond);
    const bool below = dib_sampler::HasNext(iy, src.clipLastY, src.height, TEdgeCut::AtLastOrBeyond);
    dib_sampler::BlendCell(src.Pixel(ix, iy), src.stride, right, below, x - float(ix), y - float(iy),
                           dib_sampler::TEdgeBlend::ZeroWeight, bgr);
    return true;
}

}  // namespace layer_sampling
