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

using strokes::kLineGate;

namespace {

constexpr float kMeshGate = 1.0f;
constexpr float kStepLimit = 2.55f;
constexpr float kStepReplacement = 2.1f;
constexpr int32_t kPenUp = 2;
constexpr int32_t kPenUpRecorded = 3;

float SignOf(float v) { return v < 0.0f ? -1.0f : 1.0f; }

int32_t AuxWithPen(int32_t low, int32_t pen) { return int32_t(uint32_t(uint16_t(low)) | uint32_t(uint16_t(pen)) << 16); }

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

template <class Tool>
bool TQuoTool::FalloffPathStrokeTo(Tool& tool, int32_t x, int32_t y, float halfWidth, TPathStyle style)
{
    if (x == tool.lastX && y == tool.lastY)
        return false;
    if (!tool.HasStrokeImages(false, false))
        return true;
    if (!tool.BuildPathSegment(x, y, halfWidth, style))
        return false;
    if (!tool.WorkFitsFrame())
        return true;
    if ((tool.brushBuilt == 0 || !tool.falloff) && !tool.BuildFalloff())
        return true;
    tool.curPt.x = int16_t(x);
    tool.curPt.y = int16_t(y);
    tool.ApplyWarp();
    tool.carryX = tool.curSeg.direction;
    tool.brushBuilt = 1;
    tool.PaintTrail(tool.Snapshot(), false);
    tool.FinishDrawnStep(x, y);
    return true;
}

bool StylusTool::StrokeTo(int32_t x, int32_t y)
{
    return FalloffPathStrokeTo(*this, x, y, brushSizeF, TPathStyle::Stylus);
}

bool CombTool::StrokeTo(int32_t x, int32_t y)
{
    return FalloffPathStrokeTo(*this, x, y, halfWidth, TPathStyle::Comb);
}

bool SlashTool::StrokeTo(int32_t x, int32_t y)
{
    if (penState == kPenUp) {
        lastX = x;
        lastY = y;
        curPt.aux = AuxWithPen(curPt.aux, kPenUp);
        RecordPoint(x, y);
        penState = kPenUpRecorded;
        return false;
    }
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(false, false))
        return true;
    if (!BuildPathSegment(x, y, brushSizeF, TPathStyle::Slash, &penState))
        return false;
    if (!WorkFitsFrame())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = AuxWithPen(curPt.aux, penState);
    DrawStep();
    AddPathSegment();
    carryX = curSeg.direction;
    brushBuilt = 1;
    PaintTrail(Snapshot(), false);
    FinishDrawnStep(x, y);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Radial warps: Stretch, Grow, Shrink, Twist

template <class Tool>
bool TQuoTool::DrawRadialStep(Tool& tool, int32_t x, int32_t y)
{
    tool.curPt.x = int16_t(x);
    tool.curPt.y = int16_t(y);
    if (tool.replayDefer == 0) {
        tool.ApplyWarp();
        tool.MarkDrawn();
    }
    tool.lastX = x;
    tool.lastY = y;
    AddStrokePoint(tool.record, tool.curPt);
    return true;
}

bool StretchTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(false, false))
        return true;
    if (brushBuilt == 0) {
        brushSize = std::max<int32_t>(prms.size, 1);
        brushSizeF = float(brushSize);
        brushBuilt = 1;
    }
    return DrawRadialStep(*this, x, y);
}

bool TScaleWarpTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(true, false))
        return true;
    // Each step starts again from the unchanged picture. A snapshot of another size (a resize
    // in between) must not be copied over the new frame.
    if (!SnapshotFitsFrame() || !Work()->HasPixels())
        return true;
    Work()->CopyFrom(*Snapshot());
    if (!WorkFitsFrame())
        return true;
    if (brushBuilt == 0) {
        variant = prms.variant;
        innerRadius = float(prms.size);
        if (prms.strength < 1)
            prms.strength = 1;
        outerRadius = float(prms.size) * 8.0f / float(prms.strength);
        reach = int32_t(outerRadius + 0.5f);
        brushBuilt = 1;
    }
    return DrawRadialStep(*this, x, y);
}

bool TwistTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    // A work image left from another frame size is never drawn on.
    if (!HasStrokeImages(false, false) || !WorkFitsFrame())
        return true;
    if (brushBuilt == 0) {
        variant = prms.variant;
        size = float(prms.size);
        brushBuilt = 1;
    }
    return DrawRadialStep(*this, x, y);
}

// ---------------------------------------------------------------------------------------------
// Renderer tools without a gate: Contort, Rumple

bool ContortTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(false, false))
        return true;
    if (!WorkFitsFrame())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    renderedQuality = quality;
    switch (prms.variant) {
    case 0: DrawContort0(); break;
    case 1: DrawContort1(); break;
    case 2: DrawContort2(); break;
    default: DrawContort3(); break;
    }
    MarkDrawn();
    return true;
}

bool RumpleTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(true, false))
        return true;
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    if (prms.size3 == 1)
        DrawRumpleStep();
    else
        DrawRumple();
    MarkDrawn();
    return true;
}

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

bool WhiskTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(false, false))
        return true;
    const float d = Distance(float(anchorX), float(anchorY), x, y);
    if (brushBuilt != 0 && d < stampSpacing) {
        curPt.aux = mode;
        RecordPoint(x, y);
        lastX = x;
        lastY = y;
        return false;
    }
    if (!WorkFitsFrame())
        return true;
    // The stamp is made whenever it is missing; without one nothing can be drawn.
    brushBuilt = 1;
    if ((!brush || !brushMask) && !BuildWhiskStamp())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = mode;
    pointAX = x;
    pointAY = y;
    ApplyWarp();
    pointBX = x;
    pointBY = y;
    anchorX = x;
    anchorY = y;
    travelled += d;
    FinishDrawnStep(x, y);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Centred tools: Droste, Mutate, Shine, Mosaic, Lift, Tint (Warp has its own file)

// ---------------------------------------------------------------------------------------------
// Mesh, Relief, Wipe

bool MeshTool::StrokeTo(int32_t x, int32_t y)
{
    if (penState == kPenUp) {
        curPt.aux = AuxWithPen(bigSize2, kPenUp);
        RecordPoint(x, y);
        lastX = x;
        lastY = y;
        penState = kPenUpRecorded;
        return false;
    }
    if (!HasStrokeImages(false, false))
        return true;
    if (Distance(float(lastX), float(lastY), x, y) < kMeshGate)
        return false;
    if (!WorkFitsFrame())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = AuxWithPen(bigSize2, penState);
    if (!AdvanceMeshStroke(x, y))
        return false;
    brushBuilt = 1;
    ApplyWarp();
    carryX = WebAngle();
    FinishDrawnStep(x, y);
    return true;
}

