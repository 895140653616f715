// Kept for saver/complex_map_resample.cpp, which reads its cells' bytes by dib_sampler_eight.h's
// permutes, until it moves to lanes: the sixteen-cell blend itself is dib_sampler-inl.h's on the
// widest lanes.
#pragma once

#include "engine/dib_sampler_eight.h"
