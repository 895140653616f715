// Warp's samples many at once, over lanes written once and dispatched to the widest the processor
// has: the reads of interior cells and the quality samples of a row's pixels, a pixel a lane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernels/warp_sampler.h"
#include "platform/lanes/warp_reads_avx512.h"

struct TWarpNoiseMap;

namespace warp_lanes {

// How many floats the lanes the reads dispatch to take at once.
size_t FloatLanes();

// The n samples (x[k], y[k]) (n a multiple of four) blended as TSourceReader blends interior ones,
// into b[k], g[k], r[k]: false, with nothing written, unless all lie in the interior window. The
// cells' byte offsets are taken in 32 bits: the picture must hold fewer than 2^31 bytes.
bool ReadInteriorSamples(const TInteriorCells& cells, const float* x, const float* y, int32_t n, int32_t* b, int32_t* g,
                         int32_t* r);

// The pixels of a row of Warp's quality samples, read and mapped in lanes.
inline constexpr int kQualityPixels = 16;

// What the quality samples of one row take: a map whose field gives slopes and moves along them.
struct TQualityRowLanes {
    const TWarpNoiseMap* map;
    const TSourceReader* read;
    const float* subX;  // the pixel's sample offsets
    const float* subY;
    float row;
    int32_t threshold;  // largest channel-difference sum of agreeing samples
};

// Samples first .. first + count - 1 of the kQualityPixels pixels at `columns`, each mapped as the
// map maps it and read as the reader reads it, their channels added into sums[c][p] (blue, green,
// red of pixel p); where `apart` is given, bit p is set for each pixel two of whose samples differ
// by more than the threshold, the sum of their channels' absolute differences. False, with nothing
// added, where a sample lies in the map's fade band.
bool AddQualitySamples(const TQualityRowLanes& row, const int32_t* columns, int first, int count,
                       int32_t (&sums)[3][kQualityPixels], uint32_t* apart);

// A row's quality samples as the vector layer's hand-written sixteen lanes take them (the map of
// the row refers to `map`: the two stay together).
struct THandQualityRow {
    platform::lanes::TWarpSampleMap map;
    platform::lanes::TWarpQualityRow row;
};
static_assert(platform::lanes::kWarpQualityPixels == kQualityPixels);

// Fills `hand` for `row` and answers whether the hand-written lanes take it: where the reader takes
// them and the vector layer has them on the chosen target.
bool PrepareHandQualityRow(const TQualityRowLanes& row, THandQualityRow& hand);

// AddQualitySamples on the hand-written lanes where `hand` is given, on the portable ones otherwise.
inline bool AddQualitySamples(const TQualityRowLanes& row, const THandQualityRow* hand, const int32_t* columns,
                              int first, int count, int32_t (&sums)[3][kQualityPixels], uint32_t* apart)
{
    return hand ? platform::lanes::AddWarpQualityBySixteen(hand->row, columns, first, count, sums, apart)
                : AddQualitySamples(row, columns, first, count, sums, apart);
}

}  // namespace warp_lanes
