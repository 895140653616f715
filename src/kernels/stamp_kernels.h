// What the stamp tools (Bloom, Clone, Shine, Spray, Erupt) share: the sampling frame of a stamp
// drawn over the work image, the copy of a picture patch into a brush, rounding and the spectrum.
#pragma once

#include <cstdint>

#include "kernels/warp_sampler.h"
#include "platform/parallel_rows.h"

class TCanvas;
class TDib;
class TQuoEngine;
class TQuoTool;

// Stamps are pressed one after another (their order matters), but the pixels of one stamp are
// independent: its rows run in bands. Small stamps stay on the calling thread.
inline constexpr int32_t kStampMinRows = 16;

// The sampling frame of a stamp kernel: the work image is both read (own colours) and written;
// clip rectangle, mirror span and shared constants as for the warp kernels. False without a
// work image of the frame size with pixel memory.
bool StampFrameOf(const TQuoTool& tool, TWarpFrame& frame);

// RunWarpKernel over the rows of the footprint in parallel bands.
template <class MapFn>
void RunStampKernel(const TWarpFrame& f, TFootprint fp, bool quality, const MapFn& map)
{
    if (fp.left >= fp.end || fp.top >= fp.endY)
        return;
    platform::ParallelRows(
        fp.top, fp.endY,
        [&](int32_t y0, int32_t y1) {
            TFootprint band = fp;
            band.top = y0;
            band.endY = y1;
            RunWarpKernel(f, band, quality, map);
        },
        kStampMinRows);
}

// Copies the side x side square of the work image whose top-left corner is (left, top) into
// `brush` (at least side x side). With `wrap` and a square that reaches the geometry's span every
// pixel is reflected into the span; otherwise the part inside the frame is copied to the same
// place and the rest of the brush keeps what it holds.
void CopyPicturePatch(const TCanvas& canvas, TDib& brush, int32_t left, int32_t top, int32_t side, bool wrap);

// Halves away from zero; values beyond the int32 range (or NaN) give 0.
int32_t RoundHalfAway(float v);

// The engine's spectrum (R, G, B per entry), built when missing; null when none can be had.
const uint8_t* SpectrumOf(TQuoEngine& engine, int32_t& count);

// A float that can be truncated to int32 safely.
inline bool FitsInt(float v) { return v > -2.0e9f && v < 2.0e9f; }
