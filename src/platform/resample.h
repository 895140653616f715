// Area-averaging resampler behind the halftone stretch.
//
// Each destination pixel covers an interval of the source; its value is the average of the
// source pixels over that interval, weighted by how much of each pixel it covers. When the
// destination is larger than the source the interval is widened to one source pixel, so an
// enlargement blends neighbouring pixels linearly instead of repeating them in blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace platform {

// The source taps of every destination position along one axis, in fixed point.
struct AreaTaps {
    static constexpr int kWeightBits = 14;
    static constexpr int32_t kWeightOne = 1 << kWeightBits;

    std::vector<int32_t> first;   // per built position, offset into index and weight
    std::vector<int32_t> index;   // source position, already clamped to the surface
    std::vector<int32_t> weight;  // sums to kWeightOne per destination position
    int32_t maxTaps = 0;

    int32_t Count(int32_t i) const { return first[i + 1] - first[i]; }
};

// Taps for mapping source positions [srcStart, srcStart + srcLength) onto dstLength
// destination positions, built for the destination positions [from, to) only (entry i of the
// result is position from + i); source positions outside [0, srcLimit) take the nearest edge.
// `mirror` reverses the destination order.
AreaTaps BuildAreaTaps(int32_t srcStart, int32_t srcLength, int32_t srcLimit, int32_t dstLength,
                       bool mirror, int32_t from, int32_t to);

// Resamples the source rectangle onto the destination rectangle (device coordinates), writing
// only destination pixels inside the surface. Source and destination must not share memory.
void ResampleArea(const GdiSurface& dst, int32_t dx, int32_t dy, int32_t dw, int32_t dh,
                  const GdiSurface& src, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  GdiRop rop, unsigned mirror);

}  // namespace platform
