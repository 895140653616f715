// The small rules that every drag adjustment of the centred tools follows.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tools/quo_tool.h"

namespace drag_rules {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Degrees brought into 0..359 by one turn at most.
inline int32_t WrapDegrees(int32_t angle)
{
    if (angle < 0)
        return angle + 360;
    if (angle > 359)
        return angle - 360;
    return angle;
}

// A rule with a horizontal and a vertical form takes the horizontal one only for a motion that
// is more horizontal than vertical.
inline bool Horizontal(int32_t dx, int32_t dy) { return std::abs(dx) > std::abs(dy); }

// The centre rule: the centre moves with the drag, kept within the frame (its edges included),
// and the record's third block copy follows it. Answers whether it moved.
inline bool MoveCentre(TQuoTool& tool, int32_t& cx, int32_t& cy, int32_t dx, int32_t dy, int32_t frameW,
                       int32_t frameH)
{
    const int32_t nx = Clamp(cx + dx, 0, frameW);
    const int32_t ny = Clamp(cy + dy, 0, frameH);
    if (nx == cx && ny == cy)
        return false;
    cx = nx;
    cy = ny;
    if (tool.record) {
        tool.record->prms3.x = int16_t(nx);
        tool.record->prms3.y = int16_t(ny);
    }
    return true;
}

// The record's third block copy, which the drag edits follow.
inline TToolPrms* RecordCopy(TQuoTool& tool) { return tool.record ? &tool.record->prms3 : nullptr; }

}  // namespace drag_rules
