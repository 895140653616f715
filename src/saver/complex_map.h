// Complex-function maps: the frame remapped through a function of a complex variable.
//
// The tile rectangle is a window onto the complex plane; for every output pixel the map function
// f is evaluated at the pixel's point z, and the angle and modulus of f(z) choose the frame
// position whose colour the pixel takes. The positions depend only on the function and the
// geometry, so they are kept per pixel in the canvas's three map buffers and later frames only
// resample the changing frame there.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dib.h"
#include "engine/uninit_buffer.h"

class TCanvas;
class TSaverHost;

inline constexpr const char* kMapBuildFailure = "Map build failure!";
inline constexpr int32_t kMapToggleCode = 7000;

// Renders the map of `frame` into `target` (the canvas's mapped frame when null). Answers null,
// or the failure text to show after the paint when the mapped frame could not be made.
const char* BuildComplexMap(TCanvas& canvas, const TDib* frame, TDib* target);

// A map build spread over frames: the frame is copied when the build starts, every step computes
// rows on every core for about its time budget, and the finished map replaces the canvas's
// positions and mapped frame at once (the same bytes as a build in one go of that frame). Until
// then the canvas keeps showing its previous mapped frame.
struct TMapBuild {
    bool active = false;
    int32_t code = 0;
    std::array<int32_t, 6> key{};  // as the canvas's map cache key
    int32_t nextRow = 0;
    std::unique_ptr<TDib> frame;   // the frame the build samples
    std::unique_ptr<TDib> target;  // the mapped frame being built
    std::array<TUninitBytes, 3> buffers;

    void Reset();
};

// BuildComplexMap for the frame loop: where the kept positions must be computed anew, one step
// of `build` of at least one band of rows that stops once `budget` is spent; otherwise (and
// without the position cache) the build or resample in one go. Answers as BuildComplexMap.
const char* StepComplexMap(TCanvas& canvas, const TDib* frame, TMapBuild& build, std::chrono::nanoseconds budget);

// Switches mapping on or off, records it and, with `repaint`, repaints.
void ToggleMapping(TSaverHost& host, bool repaint);

// The pieces of the map, open for tests and benchmarks.
namespace complex_map {

struct TComplex {
    float re;
    float im;
};

// Scale g and real offset of a map function; unknown codes map as 7001 with scale 1.
struct TMapScale {
    float scale;
    float offset;
};
TMapScale MapScaleOf(int32_t code);

// w = f(z) as the program computes it (single precision).
TComplex EvalMapFunction(int32_t code, float r, float s);

// The angle of w folded into [0, pi].
float FoldedAngle(float u, float v);
// A modulus above 1 folded into [0, 1] by powers of pi; 1 and below stay.
float FoldModulus(float modulus);

}  // namespace complex_map
