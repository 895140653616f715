// The polar direction of many samples at once with an arc tangent of our own, in lanes of doubles
// as wide as the processor has, giving the same floats as the one-sample form.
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

namespace polar_lanes {

// The arc tangent of four doubles in lanes, within 4e-16 of the exact value. For the tests, which
// hold it against the library.
void AtanFour(const double* x, double* out);

// The cosine and sine PolarDirection gives for each lane of (dx, dy).
void DirectionFour(dib_sampler::TFloat4 dx, dib_sampler::TFloat4 dy, dib_sampler::TFloat4& cosA,
                   dib_sampler::TFloat4& sinA);

// The same for n lanes from arrays (the outputs may not be the inputs).
void DirectionMany(const float* dx, const float* dy, float* cosA, float* sinA, int32_t n);

// The lanes DirectionFour hands to the library (lane k in bit k): those PolarNeedsLibrary names,
// and those whose angle, cosine or sine lies too near a float boundary for the lanes to decide.
// For the tests.
uint32_t LibraryLanesOfFour(dib_sampler::TFloat4 dx, dib_sampler::TFloat4 dy);

}  // namespace polar_lanes
