// The remap-like baseline shared by the benchmarks: for every pixel a precomputed source position
// (a slight rotation about the centre) as an integer cell and a 5-bit fraction pair, blended with
// 15-bit integer weights, one thread. This is the work of OpenCV's remap with INTER_LINEAR on
// fixed-point maps (without its SIMD).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dib.h"

namespace remap_baseline {

constexpr int kFractionBits = 5;
constexpr int kFractions = 1 << kFractionBits;
constexpr int kWeightBits = 15;

struct RemapTable {
    int32_t width, height;
    std::vector<int32_t> cellX, cellY;
    std::vector<uint16_t> fraction;  // y fraction << 5 | x fraction
    int32_t weights[kFractions * kFractions][4];

    RemapTable(int32_t w, int32_t h) : width(w), height(h)
    {
        const size_t n = size_t(w) * size_t(h);
        cellX.resize(n);
        cellY.resize(n);
        fraction.resize(n);
        const float c = std::cos(0.05f), s = std::sin(0.05f);
        const float cx = float(w) / 2.0f, cy = float(h) / 2.0f;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const float dx = float(x) - cx, dy = float(y) - cy;
                const float sx = std::clamp(cx + c * dx - s * dy, 0.0f, float(w - 2));
                const float sy = std::clamp(cy + s * dx + c * dy, 0.0f, float(h - 2));
                const int32_t fx = int32_t(sx * kFractions), fy = int32_t(sy * kFractions);
                const size_t i = size_t(y) * size_t(w) + size_t(x);
                cellX[i] = fx >> kFractionBits;
                cellY[i] = fy >> kFractionBits;
                fraction[i] = uint16_t(((fy & (kFractions - 1)) << kFractionBits) | (fx & (kFractions - 1)));
            }
        for (int fy = 0; fy < kFractions; ++fy)
            for (int fx = 0; fx < kFractions; ++fx) {
                const float ax = float(fx) / kFractions, ay = float(fy) / kFractions;
                int32_t* wt = weights[fy * kFractions + fx];
                const float scale = float(1 << kWeightBits);
                wt[0] = int32_t(std::lround((1.0f - ax) * (1.0f - ay) * scale));
                wt[1] = int32_t(std::lround(ax * (1.0f - ay) * scale));
                wt[2] = int32_t(std::lround((1.0f - ax) * ay * scale));
                wt[3] = (1 << kWeightBits) - wt[0] - wt[1] - wt[2];
            }
    }
};

// One remap of `src` into `dst` (both of the table's size), one thread.
inline void Remap(const RemapTable& table, const TDib& src, TDib& dst)
{
    const int64_t stride = src.stride;
    const uint8_t* bottom = src.pixels;
    const int32_t lastRow = table.height - 1;
    for (int32_t y = 0; y < table.height; ++y) {
        uint8_t* out = dst.Row(y);
        const size_t base = size_t(y) * size_t(table.width);
        for (int32_t x = 0; x < table.width; ++x) {
            const size_t i = base + size_t(x);
            const uint8_t* p0 = bottom + int64_t(lastRow - table.cellY[i]) * stride + int64_t(table.cellX[i]) * 3;
            const uint8_t* p1 = p0 - stride;
            const int32_t* w = table.weights[table.fraction[i]];
            for (int c = 0; c < 3; ++c)
                out[x * 3 + c] = uint8_t((p0[c] * w[0] + p0[c + 3] * w[1] + p1[c] * w[2] + p1[c + 3] * w[3] +
                                          (1 << (kWeightBits - 1))) >> kWeightBits);
        }
    }
}

}  // namespace remap_baseline
