// Kernel runs whose rows are independent, on every core, and the pixels they wrote.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/warp_sampler.h"
#include "platform/parallel_rows.h"

class TDib;
class TQuoTool;

// Runs the mapping over the footprint in bands of rows (see platform::ParallelRows); `map` and
// `written` are called from several threads and must only read shared state.
template <class MapFn, class WrittenFn>
void RunWarpRows(const TWarpFrame& f, TFootprint fp, bool quality, const MapFn& map, WrittenFn&& written)
{
    platform::ParallelRows(fp.top, fp.endY, [&](int32_t y0, int32_t y1) {
        TFootprint band = fp;
        band.top = y0;
        band.endY = y1;
        RunWarpKernel(f, band, quality, map, written);
    });
}

template <class MapFn>
void RunWarpRows(const TWarpFrame& f, TFootprint fp, bool quality, const MapFn& map)
{
    RunWarpRows(f, fp, quality, map, [](int32_t, int32_t) {});
}

// One flag per footprint pixel: rows written on different threads touch different bytes.
class TWrittenPixels {
public:
    explicit TWrittenPixels(TFootprint fp);
    void Mark(int32_t x, int32_t y) { flags_[size_t(int64_t(y - fp_.top) * width_ + (x - fp_.left))] = 1; }
    const TFootprint& Footprint() const { return fp_; }

    // Appends every marked pixel, rows from the top and columns from the left, as a trail point
    // with its colour in `work`, and counts it in the tool's current segment.
    void LayTrail(TQuoTool& tool, const TDib& work) const;

private:
    TFootprint fp_;
    int64_t width_ = 0;
    std::vector<uint8_t> flags_;
};

// The footprint clipped to the picture (an empty footprint has no rows or columns).
TFootprint ClipToPicture(TFootprint fp, const TDib& picture);
