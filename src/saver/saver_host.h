// What the display layers (masks, tiles, maps, wandering) and the frame loop need of the run;
// the run controller implements it, tests use a small fake.
#pragma once

#include <cstdint>

class TDib;
class TQuoEngine;
struct TRunConfig;

class TSaverHost {
public:
    virtual ~TSaverHost() = default;

    virtual TQuoEngine& Engine() = 0;
    virtual TRunConfig& Config() = 0;
    // Repaints at once; inside a paint event the repaint is queued to run right after it.
    virtual void RepaintNow() = 0;
    virtual void StartTimer() = 0;
    virtual void StopTimer() = 0;
    // The picture the last paint gave to the window (or none).
    virtual TDib* ShownFrame() = 0;
    // The current tool and effect release their working buffers (the animation is held).
    virtual void ReleaseActionBuffers() {}

    // Run state shared with the display layers.
    int32_t wanderElapsed = 0;   // ms spent in the current wander pattern
    int32_t wanderDuration = 0;  // ms a pattern lasts; 0 keeps it
    uint8_t maskCapture = 0;     // the next mask picture is taken from the frame without the mask
};
