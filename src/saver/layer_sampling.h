// Sampling helpers shared by the tile and map builders: guarded float-to-int conversion and the
// bilinear read that stops at the clip rectangle's last column and row.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/dib.h"

namespace layer_sampling {

// Positions beyond this are far outside any picture; they and non-finite values are refused.
inline constexpr float kPositionLimit = 1073741824.0f;  // 2^30

// Truncates toward zero; false for a non-finite or out-of-range value.
inline bool TruncToInt(float value, int32_t& out)
{
    if (!(value > -kPositionLimit && value < kPositionLimit))
        return false;
    out = int32_t(value);
    return true;
}

// 64-bit variant for values that a fold divides down afterwards.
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

// Samples (x, y) bilinearly into bgr. Missing neighbours weigh 0; each channel is the weighted
// sum truncated. False, with bgr untouched, when the position lies outside the picture.
inline bool SampleBilinear(const TSampleSource& src, float x, float y, int32_t bgr[3])
{
    int32_t ix = 0;
    int32_t iy = 0;
    if (!TruncToInt(x, ix) || !TruncToInt(y, iy))
        return false;
    if (ix < 0 || iy < 0 || ix >= src.width || iy >= src.height)
        return false;
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    const bool right = ix < src.clipLastX && ix + 1 < src.width;
    const bool below = iy < src.clipLastY && iy + 1 < src.height;

    const uint8_t* p00 = src.Pixel(ix, iy);
    const float w00 = (1.0f - fx) * (1.0f - fy);
    float sum[3] = {p00[0] * w00, p00[1] * w00, p00[2] * w00};
    if (right) {
        const uint8_t* p10 = p00 + 3;
        const float w10 = fx * (1.0f - fy);
        for (int c = 0; c < 3; ++c)
            sum[c] += p10[c] * w10;
    }
    if (below) {
        const uint8_t* p01 = src.Pixel(ix, iy + 1);
        const float w01 = (1.0f - fx) * fy;
        for (int c = 0; c < 3; ++c)
            sum[c] += p01[c] * w01;
        if (right) {
            const float w11 = fx * fy;
            for (int c = 0; c < 3; ++c)
                sum[c] += p01[3 + c] * w11;
        }
    }
    for (int c = 0; c < 3; ++c)
        bgr[c] = int32_t(sum[c]);
    return true;
}

}  // namespace layer_sampling
