// Gradient noise shared by the kernels and effects.
//
// The caller writes the inputs and options into the engine's noise state, calls the function
// and reads the results from the same state.
#pragma once

#include <cstdint>

class TQuoEngine;

struct TNoiseState {
    int32_t permX = 0;  // added to the lattice column before the permutation lookup
    int32_t permY = 0;  // added to the lattice row
    float x = 0.0f;
    float y = 0.0f;
    float value = 0.0f;
    float dx = 0.0f;  // partial derivatives, written only while `derivatives` is on
    float dy = 0.0f;
    float gradSin = 0.0f;  // turn applied to the gradients while `turned` is on
    float gradCos = 1.0f;
    uint8_t turned = 0;
    uint8_t derivatives = 0;
};

// One-dimensional gradient noise of state.x; writes state.value.
void Noise1D(TQuoEngine& engine);
void Noise1D(TNoiseState& state);
// Two-dimensional simplex noise of (|x|, |y|); writes back the absolute inputs, the value and,
// while derivatives are on, the partial derivatives.
void SimplexNoise2D(TQuoEngine& engine);
void SimplexNoise2D(TNoiseState& state);
