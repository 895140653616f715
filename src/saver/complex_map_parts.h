// What the files of the complex map share: the map functions' types, the job of one build or
// resample, and the frame as the resample reads it.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/dib.h"
#include "saver/complex_map.h"
#include "saver/layer_sampling.h"

namespace complex_map {

using layer_sampling::SampleBilinear;
using layer_sampling::TSampleSource;

using TMapFn = TComplex (*)(float r, float s);

// Two values that depend on one coordinate alone (an even and an odd function of it).
struct TAxisTerms {
    float even;
    float odd;
};

// f(r + i s) as combine(real(r), imag(s)), the same float operations as f itself; combineFour,
// where a function has it, gives combine's floats for four points at once.
struct TSplitMap {
    TAxisTerms (*real)(float r) = nullptr;
    TAxisTerms (*imag)(float s) = nullptr;
    TComplex (*combine)(TAxisTerms re, TAxisTerms im) = nullptr;
    void (*combineFour)(const TAxisTerms re[4], const TAxisTerms im[4], TComplex w[4]) = nullptr;
};

struct TMapFunction {
    int32_t code;
    float scale;
    float offset;  // added to the real coordinate before scaling
    TMapFn eval;
    TSplitMap split{};  // for functions made of terms of one coordinate each
};

// The function of a map code; unknown codes map as 7001 with scale 1.
const TMapFunction& FunctionOf(int32_t code);

constexpr int kMaxSamples = 9;
constexpr int kAdaptiveSamples = 5;  // samples compared before a calm pixel stops
constexpr float kOffsetUnit = 100.0f;  // sample offsets are hundredths of a pixel
constexpr int32_t kOffsetLimit = 32767;
constexpr size_t kRecordBytes = complex_map::kept_map::kRecordBytes;

inline int16_t OffsetHundredths(float delta)
{
    const float scaled = delta * kOffsetUnit;
    if (std::isnan(scaled))
        return 0;
    if (scaled >= float(kOffsetLimit))
        return kOffsetLimit;
    if (scaled <= -float(kOffsetLimit))
        return -kOffsetLimit;
    return int16_t(scaled);
}

// The frame as the resample reads it: SampleBilinear, with a short way for positions whose four
// neighbours lie inside the picture, before the clip rectangle's last column and row and one
// column before the row's end (the short way reads a pair of pixels as eight bytes).
// It blends with SampleBilinear's operations in its order, per channel, so the bytes are the same.
struct TResampleSource {
    TSampleSource frame;
    float innerEndX;  // a position in [0, innerEndX) x [0, innerEndY) takes the short way
    float innerEndY;

    static TResampleSource Of(const TSampleSource& frame)
    {
        const int32_t endX = std::min(frame.clipLastX, frame.width - 2);
        const int32_t endY = std::min(frame.clipLastY, frame.height - 1);
        return {frame, float(std::max(endX, 0)), float(std::max(endY, 0))};
    }
};

// A sample outside the short way: SampleBilinear itself, black outside the frame.
inline void SampleSlowly(const TResampleSource& s, float X, float Y, int32_t bgr[3])
{
    bgr[0] = bgr[1] = bgr[2] = 0;
    SampleBilinear(s.frame, X, Y, bgr);
}

inline bool TakesShortWay(const TResampleSource& s, float X, float Y)
{
    return X >= 0.0f && Y >= 0.0f && X < s.innerEndX && Y < s.innerEndY;
}

// One map build, in locals so that rows can be cut independently.
struct TMapJob {
    TSampleSource source;
    TResampleSource sampler;  // the same frame, read as the resample reads it
    TDib* target;
    int32_t xBegin, xEnd, yBegin, yEnd;  // the tile rectangle, cut to the target
    int32_t x0, y0, tw, th, width;
    complex_map::TMapFn eval;
    complex_map::TSplitMap split;
    // The real part's terms (see TakeColumnTerms) for every sample's column offset, per distinct
    // column offset (columnSlot) and column of the tile; none where they could not be had.
    std::array<uint8_t, kMaxSamples> columnSlot;
    std::vector<complex_map::TAxisTerms> columnTerms;
    float scale, offset;
    float m;                    // the shorter tile side: one pixel is 4 / m units
    float halfSpanX, halfSpanY;  // 2 Tw / m, 2 Th / m
    float spanLeft, spanLastX, spanTop, spanLastY;
    int32_t spanWidth, spanHeight;
    int samples;
    int32_t colourThreshold;
    std::array<float, kMaxSamples> subX, subY;
    std::array<float, 10> recip;
    uint8_t* records;  // the kept records, or none without the cache
    int32_t lanes;     // the most pixels the resample may blend side by side: 4, 8 or 16
};

// The imaginary part's terms of a split function for every sample of one row (for other functions,
// the imaginary coordinate as the even term).
struct TRowTerms {
    int32_t y = std::numeric_limits<int32_t>::min();
    std::array<complex_map::TAxisTerms, kMaxSamples> terms;
};

// The positions of sample 0 of a row's pixels in the tile, (x, y) pairs, with one pair of no
// position on either side; all of no position for a row outside the tile.
using TCentreRow = std::vector<float>;

inline void StorePixel(const TMapJob& job, uint8_t* out, const int32_t sums[3], int taken, bool averageOne)
{
    for (int c = 0; c < 3; ++c) {
        const int32_t v = (taken < 2 && averageOne) ? sums[c]
                                                    : int32_t(float(sums[c]) * job.recip[size_t(taken)]);
        out[c] = uint8_t(std::clamp(v, 0, 255));
    }
}

namespace kept_map {
struct TSteps;
}  // namespace kept_map

// The positions (complex_map_positions.cpp).

// FoldedAngle with the arc tangent of v / u given (not read where u is 0).
float FoldedAngleOf(float u, float v, float atanOfRatio);

// Reflects a position into [first, last] with the period `size`.
float FoldIntoSpan(float v, float first, float last, int32_t size);

// The frame position of the function's value w, whose folded angle is theta.
void PositionOfAngle(const TMapJob& job, TComplex w, float theta, float& X, float& Y);

// The frame position of the function's value w.
void PositionOf(const TMapJob& job, TComplex w, float& X, float& Y);

// PositionOf of n values (a whole number of fours) at once, as the processor's lanes take them.
void PositionsOf(const TMapJob& job, const TComplex* w, int32_t n, float* X, float* Y);

// The build (complex_map_build.cpp).

// Frame position of the sample at (px, py).
void MapPosition(const TMapJob& job, float px, float py, float& X, float& Y);

// Answers false for a row outside the tile (left of no position).
bool StartRow(const TMapJob& job, int32_t y, TCentreRow& row);

// Computes rows [y0, y1) of the tile. The kept records need the centre positions of the rows
// around each row; they are computed once per row here and handed on.
void ComputeMapRows(const TMapJob& job, int32_t y0, int32_t y1);

// The offsets of samples 1 to `samples` - 1 of pixel (x, y) from its record: derived from the
// neighbours' steps, or computed from the function as the build computed them where the record
// says the neighbours miss them (by a hundredth at least).
void SampleOffsets(const TMapJob& job, TRowTerms& terms, const kept_map::TRecord& kept, int32_t x, int32_t y,
                   float X0, float Y0, int samples, const kept_map::TSteps& steps, int16_t offsets[16]);

// The real part's terms of a split function (for other functions, the real coordinate as the even
// term) of every column of the tile at every distinct column offset of the samples; left without
// them (the coordinates and the function computed at every sample) when there is no memory.
void TakeColumnTerms(TMapJob& job);

// The resample (complex_map_resample.cpp, complex_map_resample_once.cpp).

// Resamples rows [y0, y1) of the tile; more than one sample per pixel reads the rows around
// (the other samples' offsets follow from the neighbours' positions).
void ResampleMapRows(const TMapJob& job, const TResampleSource& source, int32_t y0, int32_t y1);

// One sample per pixel of row y, sample 0 alone.
void ResampleMapRowOnce(const TMapJob& job, const TResampleSource& source, int32_t y);

// A one-sample resample into the canvas's mapped frame: only the blocks of the tile whose frame
// pixels changed since the last one are drawn (see map_reuse.h).
void ResampleOnceWhereChanged(TCanvas& canvas, const TMapJob& job, const TResampleSource& source, const TDib& frame);

}  // namespace complex_map
