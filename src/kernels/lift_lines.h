// The lines Lift draws: the streak a pixel leaves along its push, and the dark crease along an
// edge of a box or pyramid. Both touch only pixels inside the clip box (columns [left, end), rows
// [top, endY), already cut to the picture).
#pragma once

#include <cstdint>

#include "kernels/warp_sampler.h"

class TDib;

// A streak of `colour` from (x, y), which is not drawn, to (toX, toY). The soft streak shares
// each step of a slanted line with its neighbour by the step's fraction.
void DrawLiftStreak(TDib& work, const TFootprint& clip, int32_t x, int32_t y, int32_t toX, int32_t toY,
                    const TColour& colour, bool soft);

// A crease from (x1, y1), which a straight line does not draw, to (x2, y2). The soft crease
// darkens every pixel within about 0.87 of the segment, a pixel on it to 0.2256 of its value.
void DrawLiftCrease(TDib& work, const TFootprint& clip, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool soft);
