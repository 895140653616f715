// Stroke step dispatch: StrokeTo moves a stroke on to a point and, when the move is worth
// drawing, renders one step through the class's kernel and records the point.
//
// Every class follows the same frame: same-point test, guards, motion gate, size check, first
// step set-up, render, dirty flag and margins, last point and recorded point. True ends the
// step for this call (drawn, or nothing can be drawn); false says the point was too close or
// only recorded, so the stepping may feed the next point in the same frame.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/canvas.h"
#include "engine/dib.h"
#include "tools/stroke_paths.h"

using namespace strokes;

void TPathSeg::SetLine(int32_t fromX, int32_t fromY, int32_t x, int32_t y, float steepLimit, float flatLimit)
{
    const float fx = float(x), fy = float(y);
    float m;
    if (x == fromX) {
        m = y > fromY ? -1e8f : 1e8f;
        intercept = fx;
    } else {
        m = (float(fromY) - fy) / (fx - float(fromX));
        intercept = -fy - m * fx;
    }
    horizontal = 0;
    if (std::fabs(m) > steepLimit) {
        vertical = 1;
        intercept = fx;
        invSlope = invSlopeSum = 0.0f;
    } else {
        vertical = 0;
        if (std::fabs(m) < flatLimit) {
            m = 0.0f;
            intercept = -fy;
            horizontal = 1;
            invSlope = invSlopeSum = 0.0f;
        } else {
            invSlope = 1.0f / m;
            invSlopeSum = 1.0f / (m + 1.0f / m);
        }
    }
    slope = m;
    sinDir = float(std::sin(double(direction)));
    cosDir = float(std::cos(double(direction)));
}

bool TQuoTool::HasStrokeImages(bool snapshot, bool original) const
{
    if (!record || !canvas || !canvas->work)
        return false;
    if (snapshot && !canvas->snapshot)
        return false;
    if (original && !canvas->original)
        return false;
    return true;
}

float TQuoTool::Distance(float ax, float ay, int32_t x, int32_t y)
{
    const float dx = float(x) - ax;
    const float dy = float(y) - ay;
    return float(std::sqrt(double(dx * dx + dy * dy)));
}

void TQuoTool::BuildLineSegment(int32_t x, int32_t y)
{
    TPathSeg& s = curSeg;
    const float fx = float(x), fy = float(y);
    const float lx = float(lastX), ly = float(lastY);
    s.startX = lx;
    s.startY = ly;
    s.endX = fx;
    s.endY = fy;
    s.length = Distance(lx, ly, x, y);
    s.direction = TravelDirection(lx, ly, fx, fy);
    s.SetLine(lastX, lastY, x, y, 999.0f, 0.001f);
}
