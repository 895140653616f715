// Wandering: while tiling is on, the tiled view moves a few pixels on every frame along one of
// eleven patterns; two of them turn the tile's rotation instead.
//
// All moves go through ShiftOffsets and all turns through TCanvas::SetRotation. The state is the
// canvas's 21 int32 wander words, its three wander values and its wander flag and counter.
#pragma once

#include <cstdint>

class TCanvas;
class TSaverHost;

// Pattern codes.
enum : int32_t {
    kWanderHorizontalBounce = 8100,
    kWanderVerticalBounce = 8110,
    kWanderDiagonalBounce = 8200,
    kWanderHorizontalSine = 8400,
    kWanderVerticalSine = 8440,
    kWanderDriftingCircles = 8500,
    kWanderSpirals = 8550,
    kWanderRandomForays = 8600,
    kWanderRandomTravel = 8800,
    kWanderSwitchingRotations = 8990,
    kWanderConstantRotation = 8999,
};

// Indices into TCanvas::wanderState.
enum TWanderField : int {
    kWanderCode = 3,
    kWanderPathLength = 4,
    kWanderStepsTaken = 5,
    kWanderCounter = 6,  // Random Forays: steps since the direction changed; Spirals: radius direction
    kWanderLeft = 7,
    kWanderEndX = 8,
    kWanderTop = 9,
    kWanderEndY = 10,
    kWanderWidth = 11,
    kWanderHeight = 12,
    kWanderCentreX = 13,
    kWanderCentreY = 14,
    kWanderDx = 15,
    kWanderDy = 16,
    kWanderRadius = 17,
    kWanderCircleX = 18,
    kWanderCircleY = 19,
    kWanderMaxRadius = 20,
};

// Switches wandering on or off while tiling (or wandering) is on; switching on picks a pattern.
void ToggleWander(TSaverHost& host);
// Chooses a pattern from those enabled in the run configuration and starts it.
void PickWander(TSaverHost& host);
// Sets up pattern `code` (0: a random one of all eleven). `modeArg` 0 chooses the shift mode at
// random, 1 moves the tile position, 2 the view shift. Without a source picture: nothing.
void StartWander(TCanvas& canvas, int32_t code, uint8_t modeArg);
// One step; true when the pattern's path is used up.
bool StepWander(TCanvas& canvas);
// The rotation step kept in the low 16 bits of the wander counter: -1, 0 or +1.
int16_t WanderRotationStep(const TCanvas& canvas);
