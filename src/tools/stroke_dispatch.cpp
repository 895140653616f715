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
#include "tools/bloom_tool.h"
#include "tools/clone_tool.h"
#include "tools/comb_tool.h"
#include "tools/contort_tool.h"
#include "tools/droste_tool.h"
#include "tools/erupt_tool.h"
#include "tools/lift_tool.h"
#include "tools/mesh_tool.h"
#include "tools/mosaic_tool.h"
#include "tools/mutate_tool.h"
#include "tools/relief_tool.h"
#include "tools/rumple_tool.h"
#include "tools/scale_warp_tool.h"
#include "tools/shine_tool.h"
#include "tools/slash_tool.h"
#include "tools/smear_tool.h"
#include "tools/spray_tool.h"
#include "tools/stretch_tool.h"
#include "tools/stroke_paths.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

using namespace strokes;

namespace {




}  // namespace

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

// ---------------------------------------------------------------------------------------------
// Path tools


// ---------------------------------------------------------------------------------------------
// Radial warps: Stretch, Grow, Shrink, Twist


// ---------------------------------------------------------------------------------------------
// Renderer tools without a gate: Contort, Rumple

// ---------------------------------------------------------------------------------------------
// Stamp tools: Spray, Clone, Bloom, Erupt, Whisk

bool SprayTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(true, false))
        return true;
    anchorXF = float(anchorX);
    anchorYF = float(anchorY);
    const float d = Distance(anchorXF, anchorYF, x, y);
    if (brushBuilt != 0 && d < float(spacing))
        return false;
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    if ((brushBuilt == 0 || dropTable.empty()) && !BuildSprayTables())
        return true;
    distance = d;
    carryX = TravelDirection(anchorXF, anchorYF, float(x), float(y));
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    brushBuilt = 1;
    FinishDrawnStep(x, y);
    return true;
}

bool CloneTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(false, false))
        return true;
    const float d = Distance(float(anchorX), float(anchorY), x, y);
    if (d < stampSpacing) {
        if (brushBuilt == 0)
            RecordPoint(x, y);
        return false;
    }
    if (!WorkFitsFrame())
        return true;
    direction = TravelDirection(float(anchorX), float(anchorY), float(x), float(y));
    if (brushBuilt == 0 || !brush) {
        carryX = direction;
        if (!BuildCloneStamp())
            return true;
        brushBuilt = 1;
    }
    distance = d;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    FinishDrawnStep(x, y);
    return true;
}

bool BloomTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(false, false))
        return true;
    const float divisor = float(stepDivisor);
    float e = float(x - lastX) / divisor;
    float g = float(y - lastY) / divisor;
    if ((e > 0.0f && carryX > 0.0f) || (e < 0.0f && carryX < 0.0f))
        e += carryX;
    if ((g > 0.0f && CarryY() > 0.0f) || (g < 0.0f && CarryY() < 0.0f))
        g += CarryY();
    if (brushBuilt != 0 && std::fabs(e) < 1.0f && std::fabs(g) < 1.0f) {
        RecordPoint(x, y);
        return false;
    }
    if (std::fabs(e) > kStepLimit)
        e = SignOf(e) * kStepReplacement;
    if (std::fabs(g) > kStepLimit)
        g = SignOf(g) * kStepReplacement;
    carryX = e;
    CarryY() = g;
    if (!WorkFitsFrame())
        return true;
    if (brushBuilt == 0 || !brush || !petalMasks[0]) {
        if (!BuildBloomStamp())
            return true;
        brushBuilt = 1;
    }
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    FinishDrawnStep(x, y);
    return true;
}

bool EruptTool::StrokeTo(int32_t x, int32_t y)
{
    targetX = x;
    targetY = y;
    if (!HasStrokeImages(false, false))
        return true;
    if (mode == 0) {
        float e = float(x - lastX) / stepDivisor;
        float g = float(y - lastY) / stepDivisor;
        if ((e > 0.0f && carryX > 0.0f) || (e < 0.0f && carryX < 0.0f))
            e += carryX;
        if ((g > 0.0f && CarryY() > 0.0f) || (g < 0.0f && CarryY() < 0.0f))
            g += CarryY();
        carryX = e;
        CarryY() = g;
        if (brushBuilt != 0 && std::fabs(e) < 1.0f && std::fabs(g) < 1.0f) {
            curPt.aux = 0;
            RecordPoint(x, y);
            lastX = x;
            lastY = y;
            return false;
        }
        if (std::fabs(g) > kStepLimit)
            CarryY() = SignOf(g) * kStepReplacement;
    } else if (brushBuilt != 0 && Distance(float(headX), float(headY), x, y) < stepLength) {
        curPt.aux = mode;
        RecordPoint(x, y);
        lastX = x;
        lastY = y;
        return false;
    }
    if (!WorkFitsFrame())
        return true;
    if (brushBuilt == 0 || !stamps[0] || !stampMasks[0]) {
        if (!BuildEruptStamp())
            return true;
        brushBuilt = 1;
    }
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = mode;
    ApplyWarp();
    FinishDrawnStep(x, y);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Centred tools: Droste, Mutate, Shine, Mosaic, Lift, Tint (Warp has its own file)

// ---------------------------------------------------------------------------------------------
// Mesh, Relief, Wipe

