// The squared distances of a row of pixel centres from a bolt's stroke segment, a vector of
// pixels at a time on whatever lanes the processor has, with the bits of the one-pixel form.
#pragma once

#include <algorithm>
#include <cstdint>

namespace stroke_rows {

// What the distance takes of a segment and its stroke.
struct TStrokeSegment {
    float x0, y0, x1, y1;  // the segment's ends
    float vx, vy, len2;    // x1 - x0, y1 - y0 and the squared length
    float outer2;          // the stroke's squared outer reach
};

// The squared distance of (px, py) from the segment: across it where the foot of the
// perpendicular lies on it, else from the nearer end; `end` in the latter case.
inline float Distance2(const TStrokeSegment& s, float px, float py, bool& end)
{
    const float wx = px - s.x0;
    const float wy = py - s.y0;
    const float t = s.len2 > 0.0f ? (wx * s.vx + wy * s.vy) / s.len2 : -1.0f;
    end = !(t >= 0.0f && t <= 1.0f);
    if (!end) {
        const float ex = wx - t * s.vx;
        const float ey = wy - t * s.vy;
        return ex * ex + ey * ey;
    }
    const float bx = px - s.x1;
    const float by = py - s.y1;
    return std::min(wx * wx + wy * wy, bx * bx + by * by);
}

// For the pixel centres of columns first + i of row py, i from 0 while a whole vector is left:
// the squared distance d2[i] from the segment (across it where the foot lies on it, else from
// the nearer end), its root dist[i], and state[i] (0: beyond the outer reach; 1: within; 2:
// within, beyond an end). The index reached.
int32_t MeasureRow(const TStrokeSegment& s, float py, int32_t first, int32_t n, float* d2, float* dist,
                   uint8_t* state);

}  // namespace stroke_rows
