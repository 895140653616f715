// Warp's own row loop, which the tool runs and tests and benchmarks reach.
#pragma once

#include "kernels/warp_sampler.h"

struct TWarpNoiseMap;

// Runs Warp's mapping over the footprint on every core, with the bytes RunWarpRows gives for the
// same mapping. At one sample a pixel, eight neighbouring pixels whose samples all lie outside the
// fade band are mapped in lanes, read eight at once and written straight; every other pixel, and
// every pixel of quality, goes through the shared loop. The frame's source must not be its target.
void RunWarpNoiseRows(const TWarpFrame& f, TFootprint fp, bool quality, const TWarpNoiseMap& map);
