// Warp's own row loop, which the tool runs and tests and benchmarks reach.
#pragma once

#include "kernels/warp_sampler.h"

struct TWarpNoiseMap;

// Runs Warp's mapping over the footprint on every core, with the bytes RunWarpRows gives for the
// same mapping. At one sample a pixel, sixteen neighbouring pixels are mapped together (in lanes
// where none lies in the fade band), read eight at once and written. At quality, the first five
// samples of sixteen neighbouring pixels are mapped in one batch, read eight at once and compared
// a pixel a lane; the pixels whose samples disagree take their last four in batches of sixteen
// pixels, a pixel a lane. The frame's source must not be its target.
void RunWarpNoiseRows(const TWarpFrame& f, TFootprint fp, bool quality, const TWarpNoiseMap& map);
