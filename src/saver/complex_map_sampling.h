// The frame read at a map's positions, many samples a pixel: the blends of a vector of pixels
// side by side, each sample with SampleBilinear's operations in its order, so that every width of
// lanes gives the bytes of one pixel at a time.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "saver/complex_map_parts.h"

namespace complex_map {

// Where the samples of four pixels side by side lie, one pixel per lane: sample 0 and the other
// samples' offsets in hundredths of a pixel (those of samples 5 to 8 are 0, not taken, for a
// five-sample pixel). A lane beyond the row's end lies off the frame and takes no other sample.
struct TGroupSamples {
    static constexpr int kLanes = 4;
    alignas(16) float X0[kLanes];
    alignas(16) float Y0[kLanes];
    alignas(16) int16_t offsets[kMaxSamples - 1][kLanes][2];  // (dx, dy) of samples 1 to 8
    int32_t samples[kLanes];

    int32_t MostSamples() const { return std::max({samples[0], samples[1], samples[2], samples[3]}); }
};

// Where the samples of sixteen pixels side by side lie, one pixel per lane, as TGroupSamples holds
// those of four: sample 0, and the offsets of samples 1 to 8 with dx in the low half of each lane.
struct TWindowSamples {
    static constexpr int kLanes = 16;
    alignas(64) float X0[kLanes];
    alignas(64) float Y0[kLanes];
    alignas(64) int32_t offsets[kMaxSamples - 1][kLanes];
    int mostSamples;  // 9 where some pixel takes nine, else 5
};

// The pixels of row y's groups of four from `firstGroup` on (of `groupCount`, the tile's columns
// from its first on), each the average of its samples as StorePixel makes it: as many groups side
// by side as the processor's lanes take and `job` allows.
void SampleGroups(const TMapJob& job, const TResampleSource& source, int32_t y, const TGroupSamples* groups,
                  size_t groupCount, size_t firstGroup);

// Resamples row y of the tile from its first pixel in windows of sixteen pixels while whole windows
// are left, each placed (sample 0 and the other samples' offsets, as PlaceRowSamples places a group's)
// and blended as SampleGroups blends them; answers the groups of four pixels the windows cover (none
// where the processor's lanes or `job` take fewer than sixteen pixels side by side).
size_t ResampleRowWindows(const TMapJob& job, const TResampleSource& source, int32_t y, const TCentreRow& above,
                          const TCentreRow& centres, const TCentreRow& below);

// One pixel, sample 0 at (X0, Y0) and sample k's offset at offsets[(k - 1) * stride] (dx in the
// low half, dy in the high; 0 for a sample not taken) for k below `most`, summed one sample at a
// time and written as StorePixel makes it: the twin of the lanes.
void SamplePixel(const TResampleSource& source, const std::array<float, 10>& recip, float X0, float Y0,
                 const int32_t* offsets, size_t stride, int most, uint8_t* out);

// A sample outside the frame (or at a position that is not a number) reads as black.
inline void Sample(const TMapJob& job, float X, float Y, int32_t bgr[3]) { SampleSlowly(job.sampler, X, Y, bgr); }

inline void SampleFour(const TMapJob& job, const float xs[4], const float ys[4], int32_t bgr[][3])
{
    for (int k = 0; k < 4; ++k)
        SampleSlowly(job.sampler, xs[k], ys[k], bgr[k]);
}

}  // namespace complex_map
