// The polar direction of four samples at once with an arc tangent of our own, in double lanes
// (two at a time with SSE2, four with AVX2, eight with AVX-512), giving the same
// floats as the one-sample form.
//
// The one-sample form (PolarDirection in radial_maps.h) takes the library's atan of q = dy / dx
// and turns (1, q) / sqrt(1 + q^2) by the tiny angle between the exact arc tangent and the float
// angle it rounds to. Only two things there depend on the library's value: the float the angle
// rounds to, and that tiny angle. Both hold with any arc tangent within about 1e-15 of the exact
// one: a lane whose angle lies within |angle| 2^-47 of a point halfway between two floats (so
// that the library's value could round the other way), or whose cosine or sine lies too near a
// float boundary, is answered by the library's cosine and sine of the library's angle.
#pragma once

#include <cstdint>

#include "engine/dib_sampler.h"
#include "platform/fast_trig.h"

namespace polar_lanes {

// The arc tangent of four doubles along `path` (kSse2 two at a time, kAvx2 four at a time, kAvx512
// by the eight-lane form; kSingle the library), within 4e-16 of the exact value on the lane
// paths. For the tests, which hold it against the library.
void AtanFourOn(fast_trig::TManyPath path, const double* x, double* out);

// The cosine and sine PolarDirection gives for each lane of (dx, dy), along `path` (kAvx512: by
// the eight-lane form, the four lanes twice; kSingle: PolarDirection lane by lane).
void DirectionFourOn(fast_trig::TManyPath path, dib_sampler::TFloat4 dx, dib_sampler::TFloat4 dy,
                     dib_sampler::TFloat4& cosA, dib_sampler::TFloat4& sinA);

// The same for n lanes from arrays (the outputs may not be the inputs): eight at a time where
// `path` is kAvx512 (a last few padded to eight), four where kAvx2, two where kSse2, the rest one
// at a time.
void DirectionManyOn(fast_trig::TManyPath path, const float* dx, const float* dy, float* cosA, float* sinA, int32_t n);

// The lanes DirectionFourOn hands to the library along `path` (lane k in bit k): those
// PolarNeedsLibrary names, and those whose angle, cosine or sine lies too near a float boundary
// for the lanes to decide (on kSingle, every lane: PolarDirection decides). For the tests.
uint32_t LibraryLanesOfFourOn(fast_trig::TManyPath path, dib_sampler::TFloat4 dx, dib_sampler::TFloat4 dy);

}  // namespace polar_lanes
