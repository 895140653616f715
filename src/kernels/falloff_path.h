// The kernel that Stylus and Comb share: every pixel near the newest path segment takes the
// colour found some distance back along the path (or beside it), the distance read from a radial
// falloff table; the written pixels become trail points.
#pragma once

#include <cstdint>

class TQuoTool;

// What tells the two tools apart.
struct TFalloffPath {
    float radius = 1.0f;        // the pen's reach from the path
    int32_t margin = 0;         // footprint margin around the segment
    float toothSpacing = 0.0f;  // 0: a single pen; else the distance of the comb's teeth
    bool evenTeeth = false;     // an even number of teeth: none on the path itself
    float footTolerance = 0.01f;
    bool foldAboveTwoPi = false;
    int32_t tableLength = 0;
};

// One entry per 0.1 pixel of distance e, for the table radius r: weights falling from about 1 on
// the path to 0 at r (variants 0-3, 6, any other as 2) or, for variants 4 and 5, the new distance
// from the path. `tenthsInDouble` computes e as i x 0.1 in double precision instead of i / 10.
// Weights rise towards the path by at most 0.8 / dragLength per entry.
void FillFalloffTable(float* table, int32_t length, float r, int16_t variant, float dragLength, bool tenthsInDouble);

// The distance of a sample at distance v from the path to its nearest comb tooth, teeth standing
// `spacing` apart (one on the path unless `even`); `tooth` receives that tooth's rounded position.
float ToothDistance(float v, float spacing, bool even, float& tooth);

// Frees the tool's table and makes a new one of `length` entries (at least one); false when the
// memory cannot be had (the table then stays missing).
bool AllocFalloffTable(TQuoTool& tool, int32_t length);

// Draws the current segment (the tool's kernel step): trail points, the segment appended, the
// trail painted into the snapshot when the pen is far enough past it, the rendered quality.
void DrawFalloffPath(TQuoTool& tool, const TFalloffPath& pen);
