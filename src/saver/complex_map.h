// Complex-function maps: the frame remapped through a function of a complex variable.
//
// The tile rectangle is a window onto the complex plane; for every output pixel the map function
// f is evaluated at the pixel's point z, and the angle and modulus of f(z) choose the frame
// position whose colour the pixel takes. The positions depend only on the function and the
// geometry, so they are kept per pixel in the canvas's three map buffers and later frames only
// resample the changing frame there.
#pragma once

#include <cstdint>

class TCanvas;
class TDib;
class TSaverHost;

inline constexpr const char* kMapBuildFailure = "Map build failure!";
inline constexpr int32_t kMapToggleCode = 7000;

// Renders the map of `frame` into `target` (the canvas's mapped frame when null). Answers null,
// or the failure text to show after the paint when the mapped frame could not be made.
const char* BuildComplexMap(TCanvas& canvas, const TDib* frame, TDib* target);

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
