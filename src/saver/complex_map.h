// Complex-function maps: the frame remapped through a function of a complex variable.
//
// The tile rectangle is a window onto the complex plane; for every output pixel the map function
// f is evaluated at the pixel's point z, and the angle and modulus of f(z) choose the frame
// position whose colour the pixel takes. The positions depend only on the function and the
// geometry, so they are kept per pixel (8 bytes, see kept_map below) and later frames only
// resample the changing frame there.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>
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
    TUninitBytes records;          // the kept records being computed
    bool nine = false;             // they keep nine samples per pixel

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

// The most pixels the resample blends side by side: as many as the lanes the dispatch chose hold
// floats (sixteen with AVX-512, eight with AVX2), at least four (the same bytes either way).
int32_t WidestResampleLanes();

// While alive, the resamples this thread starts blend at most `lanes` pixels side by side; tests
// use it to run every width.
class TResampleLanesLimit {
public:
    explicit TResampleLanesLimit(int32_t lanes);
    ~TResampleLanesLimit();
    TResampleLanesLimit(const TResampleLanesLimit&) = delete;
    TResampleLanesLimit& operator=(const TResampleLanesLimit&) = delete;

private:
    int32_t previous_;
};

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

// What the map keeps per pixel: one 8-byte record in the canvas's map records (and, for the whole
// map, whether its pixels took up to nine samples or five).
//
// The position of sample 0 is kept as its float, bit for bit, in 28 bits per axis: positions are
// screen coordinates, so the exponent needs few bits. Magnitudes from 1/8 to 8192 keep exactly;
// smaller ones keep as 0 and larger ones as a stand-in, and positions that are not numbers or lie
// beyond 131071 keep as "no position" (not a number); a pixel whose position does not keep
// exactly is marked, and the resample computes it.
//
// The other samples' positions are not kept: they follow from the kept positions of the pixel's
// eight neighbours, interpolated at the sample's third of a pixel, by the rule kept in two bits
// per axis that the build found closest to the computed positions (a fold of the plane between
// two pixels bends the map, where one side or none predicts better than both). The result is
// truncated to hundredths of a pixel, as a computed sample's offset from sample 0 is. Most
// pixels that no rule gives exactly miss by one hundredth in one offset, a hundredth truncated
// the other way: the record keeps that offset and its sign (for a few rule pairs). Where that is
// not enough either, the record says so and the resample computes that pixel's samples (a few
// per cent of a screen's pixels), so every resample gives the bytes of one from positions and
// offsets kept in full.
namespace kept_map {

inline constexpr size_t kRecordBytes = 8;

// How a sample's offset along one axis follows from the neighbours on that axis.
enum class TAxisRule : uint8_t {
    None = 0,       // no step along the axis
    Backward = 1,   // the step to the previous neighbour, extended
    Forward = 2,    // the step to the next neighbour
    Quadratic = 3,  // the parabola through both
};

struct TRecord {
    float x;
    float y;
    TAxisRule ruleX;
    TAxisRule ruleY;
    bool nine;  // the pixel took more than five samples when computed
    // No rule gives this pixel's offsets exactly (a fold or a pole of the plane near the pixel,
    // or a hundredth truncated the other way): the resample computes its samples' positions
    // from the function, as the build did.
    bool computed = false;
    // With `computed`: sample 0's position does not keep exactly either and is computed too
    // (the rules are then not kept).
    bool centreComputed = false;
    // Without `computed`: the offset (0-15: dx, dy of samples 1 to 8 in turn) the rules miss by
    // a hundredth, or -1; and the hundredth (1 or -1) added to it.
    int8_t mendAt = -1;
    int8_t mend = 0;
};

// Offsets a record can mend, and the rule pairs a mended record can keep: those that most often
// miss by a single hundredth.
inline constexpr int kMaxMends = 16;
inline constexpr std::array<std::pair<TAxisRule, TAxisRule>, 3> kMendablePairs{
    {{TAxisRule::Quadratic, TAxisRule::Quadratic}, {TAxisRule::Backward, TAxisRule::Quadratic},
     {TAxisRule::Forward, TAxisRule::Quadratic}}};

uint64_t Pack(const TRecord& record);
TRecord Unpack(uint64_t bits);
// The value a position keeps as (the float Unpack gives back).
float Kept(float position);

// The offsets in hundredths of a pixel, (dx, dy) for samples 1 to 8, that the resample adds to
// the centre of `records` (3 x 3 records, rows top to bottom; a missing neighbour is a record
// with no position) under the centre's rules and mend (whether or not it is marked as computed).
std::array<int16_t, 16> DerivedOffsets(const std::array<TRecord, 9>& records);

}  // namespace kept_map

}  // namespace complex_map
