// Automatic stroke planning: every class fixes its parameters, chooses a path kind and a start,
// sets up the motion that StepStroke advances, prepares the stroke and draws the first step.
//
// The random draws happen one call per draw in the order written; reordering two of them changes
// every stroke that a seed gives.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
#include "engine/history.h"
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
#include "tools/line_path.h"
#include "tools/stroke_paths.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

using namespace strokes;

namespace {

constexpr int32_t kCandidates = 22;
constexpr int32_t kNoDistance = 999999;

}  // namespace

namespace strokes {

TTileBox TileBoxOf(const TQuoTool& tool)
{
    TTileBox b;
    const TCanvasGeom* g = tool.Geom();
    if (!g)
        return b;
    b.left = g->tileLeft;
    b.top = g->tileTop;
    b.right = g->tileLastX;
    b.bottom = g->tileLastY;
    b.width = g->tileWidth;
    b.height = g->tileHeight;
    b.centreX = b.left + b.width / 2;
    b.centreY = b.top + b.height / 2;
    b.frameWidth = g->spaceWidth;
    b.frameHeight = g->spaceHeight;
    return b;
}

void SetUpBounce(TQuoTool& tool, int32_t budget, int32_t t)
{
    tool.stepBudget = budget;
    tool.stepX = Random(t);
    tool.stepY = t - tool.stepX;
    RandomSign(tool.stepX);
    RandomSign(tool.stepY);
}

void SetUpRows(TQuoTool& tool, const TTileBox& box, int32_t spacing, int32_t pitch, int32_t margin, int32_t marker,
               int32_t& startX, int32_t& startY)
{
    TAutoPath& path = tool.autoPath;
    path.rowSpacing = spacing;
    tool.stepX = marker;
    tool.stepY = marker;
    if (tool.startAtPoint) {
        if (startX > box.centreX)
            tool.stepX = -marker;
        if (startY > box.centreY)
            tool.stepY = -marker;
        return;
    }
    // The passes are placed so that the outer ones overlap both edges by the same amount.
    const auto overhang = [pitch](int32_t extent) {
        const int32_t q = (extent / pitch) * pitch;
        const int32_t m = q >= extent ? q : q + pitch;
        return (m - extent) / 2;
    };
    if (path.rowsVertical == 0) {
        const int32_t d = overhang(box.width);
        if (Random(2) != 0) {
            startX = box.right + d;
            tool.stepX = -tool.stepX;
        } else {
            startX = box.left - d;
        }
        if (Random(2) != 0) {
            startY = std::min(box.bottom + margin, box.frameHeight);
            tool.stepY = -tool.stepY;
        } else {
            startY = std::max(box.top - margin, 0);
        }
    } else {
        const int32_t d = overhang(box.height);
        if (Random(2) != 0) {
            startY = box.bottom + d;
            tool.stepY = -tool.stepY;
        } else {
            startY = box.top - d;
        }
        if (Random(2) != 0) {
            startX = std::min(box.right + margin, box.frameWidth);
            tool.stepX = -tool.stepX;
        } else {
            startX = std::max(box.left - margin, 0);
        }
    }
}

float DirectionFromCentre(int32_t centreX, int32_t centreY, int32_t x, int32_t y)
{
    if (x == centreX)
        return y > centreY ? 4.712389f : kHalfPi;
    float a = float(std::atan(double(float(centreY - y) / float(x - centreX))));
    if (x < centreX)
        a += kPi;
    else if (y > centreY)
        a += kTwoPi;
    return a;
}

void SetUpArc(TQuoTool& tool, int32_t budget, float angleStep, const TArcRadii& radii, int32_t centreX,
              int32_t centreY, int32_t startX, int32_t startY)
{
    TAutoPath& path = tool.autoPath;
    tool.stepBudget = budget;
    path.angleStep = angleStep;
    RandomSign(path.angleStep);
    if (radii.fixed) {
        path.arcLength = 18;
        path.arcRadius = float(Random(radii.l1Random) + radii.l1Base);
    } else if (Random(2) != 0) {
        path.arcLength = 18;
        path.arcRadius = float(Random(radii.l1Random) + radii.l1Base);
    } else {
        path.arcLength = Random(8) + 5;
        path.arcRadius = float(Random(radii.l2Random) + radii.l2Base);
    }
    path.arcAngle = DirectionFromCentre(centreX, centreY, startX, startY);
    const double back = double(path.arcAngle) + M_PI;
    path.arcCentreX = startX + int32_t(std::cos(back) * double(path.arcRadius));
    path.arcCentreY = startY - int32_t(std::sin(back) * double(path.arcRadius));
    path.arcSteps = 0;
}

}  // namespace strokes

// ---------------------------------------------------------------------------------------------
// Shared steps

void TQuoTool::PickAutoStart(int32_t marginX, int32_t marginY, bool withinImage, int32_t& x, int32_t& y)
{
    const TCanvasGeom* g = Geom();
    if (!g) {
        x = y = 0;
        return;
    }
    int32_t left, top, width, height;
    if (withinImage && g->wholeFrameTiling == 0) {
        left = g->picLeft;
        top = g->picTop;
        width = g->picWidth;
        height = g->picHeight;
    } else {
        left = g->tileLeft;
        top = g->tileTop;
        width = g->tileWidth;
        height = g->tileHeight;
    }
    const int32_t rangeX = std::max(2, width - 2 * marginX);
    const int32_t rangeY = std::max(2, height - 2 * marginY);
    const int32_t baseX = left + marginX;
    const int32_t baseY = top + marginY;
    const int16_t code = int16_t(prms.typeCode);

    // The trailing run of this tool's strokes; picture, mask, map and display records do not
    // interrupt it.
    int32_t runStart = -1;
    for (int32_t i = g->HistoryCount() - 1; i >= 0; --i) {
        const THistRec* rec = g->HistoryAt(i);
        if (!rec)
            continue;
        if (rec->kind == kHistStroke) {
            if (rec->code != code)
                break;
            runStart = i;
        } else if (rec->kind == kHistEffRun) {
            break;
        }
    }
    if (runStart < 0) {
        x = baseX + Random(rangeX);
        y = baseY + Random(rangeY);
        return;
    }

    int32_t best = 0;
    bool found = false;
    int32_t cx = 0, cy = 0;
    for (int32_t n = 0; n < kCandidates; ++n) {
        cx = baseX + Random(rangeX);
        cy = baseY + Random(rangeY);
        int32_t d = kNoDistance;
        for (int32_t i = runStart; i < g->HistoryCount(); ++i) {
            const THistRec* rec = g->HistoryAt(i);
            if (!rec || rec->kind != kHistStroke || rec->code != code)
                continue;
            const TToolPrms& p = static_cast<const TStrokeRec*>(rec)->prms;
            d = std::min(d, std::abs(cx - p.x) + std::abs(cy - p.y));
        }
        if (d > best && d < kNoDistance) {
            best = d;
            x = cx;
            y = cy;
            found = true;
        }
    }
    if (!found) {
        x = cx;
        y = cy;
    }
}

void TQuoTool::PlanStart(int32_t marginX, int32_t marginY, int32_t& x, int32_t& y)
{
    if (startAtPoint) {
        x = lastX;
        y = lastY;
    } else {
        PickAutoStart(marginX, marginY, true, x, y);
    }
}

void TQuoTool::PlanPrepare(int32_t x, int32_t y)
{
    prms.x = int16_t(x);
    prms.y = int16_t(y);
    pathCounter = 0;
    autoPath.stepCalls = 0;
    autoPath.heldBack = 0;
    PrepareStroke();
}

namespace {



// Spray's walk leaves room for the spread of its drops.
int32_t SprayWalkExtra(SprayTool& tool)
{
    tool.autoPath.walkExtra =
        int16_t(std::max(1, int(float(tool.prms.size3) * float(tool.prms.strength) / 10.0f + 0.5f)));
    return tool.autoPath.walkExtra;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The path tools that share bounce walks, rows and arcs: Comb, Relief, Smear, Spray, Stylus,
// Wipe (and Clone's walk and arc).

void SprayTool::PlanStroke() { PlanLinePath(*this, &SprayWalkExtra); }

// ---------------------------------------------------------------------------------------------
// Clone, Bloom

void CloneTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    if (presetMode) {
        if (curPreset == 3) {
            pathKind = 22;
            prms.option = 1;
            prms.flagA = 1;
        } else {
            pathKind = curPreset == 2 ? 11 : curPreset;
            prms.option = 0;
        }
    } else if (prms.option != 0) {
        prms.flagA = 1;
        pathKind = 22;
    } else {
        pathKind = Random(2) != 0 ? 11 : 1;
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    PlanPrepare(x, y);
    TAutoPath& path = autoPath;
    if (pathKind == 22) {
        stepBudget = Random(22) + 22;
        path.angleStep = kDeg20;
        RandomSign(path.angleStep);
        path.radius = 44.0f;
        path.angle = 0.0f;
    } else if (pathKind == 11) {
        const int32_t b = Random(22) + 22;
        SetUpArc(*this, b, kDeg20, StandardArc(brushSize), box.centreX, box.centreY, x, y);
    } else {
        const int32_t b = Random(11) + 11;
        SetUpBounce(*this, b, Random(22) + brushSize + 22);
    }
    StepStroke();
}

void BloomTool::PlanStroke()
{
    SetParams(PlanRandomParams());
    if (presetMode) {
        pathKind = curPreset;
    } else {
        const int r = Random(8);
        pathKind = r == 0 ? 1 : (r == 1 ? 2 : (r <= 3 ? 3 : (r <= 5 ? 4 : 5)));
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    PlanPrepare(x, y);

    TAutoPath& path = autoPath;
    const int32_t d = stepDivisor;
    const auto halfTurns = [this]() {
        const float step = std::fabs(stepA);
        return step > 0.0f ? int32_t(kPi / step + 0.5f) : 1;
    };
    switch (pathKind) {
    case 1:
        stepBudget = Random(22) + 33;
        stepY = d;
        stepX = 0;
        path.turnPeriod = Random(3) + 5;
        path.turnCount = 0;
        break;
    case 2:
    case 5:
        path.angleStep = stepA;
        path.angleSum = 0.0f;
        stepX = d;
        stepBudget = (Random(3) + (pathKind == 2 ? 4 : 2)) * halfTurns();
        RandomSign(stepX);
        stepY = 0;
        if (pathKind == 5) {
            stepY = d;
            path.turnPeriod = Random(3) + 5;
            path.turnCount = 0;
        }
        break;
    case 3:
        path.angleStep = stepA;
        path.angleSum = 0.0f;
        stepX = d;
        RandomSign(stepX);
        stepY = d;
        path.runStep = 7;
        path.turnPeriod = 16;
        path.runLength = 4;
        stepBudget = 999;
        path.turnCount = 0;
        break;
    default:
        path.runLength = prms.valueI < 9 ? 3 : 2;
        path.runStep = 0;
        stepY = d;
        path.turnPeriod = Random(2) + 8;
        path.turnCount = 0;
        stepX = d;
        RandomSign(stepX);
        stepBudget = 999;
        break;
    }
    StepStroke();
}

// ---------------------------------------------------------------------------------------------
// Contort, Rumple, Slash

// ---------------------------------------------------------------------------------------------
// Radial warps: Grow, Shrink, Twist, Stretch

// ---------------------------------------------------------------------------------------------
// Erupt, Mesh, Whisk

void EruptTool::PlanStroke()
{
    sequonReplay = 0;
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    if (presetMode) {
        pathKind = curPreset;
    } else {
        const int32_t a = Random(3);
        const int32_t b = Random(3);
        pathKind = a != 0 ? b + 4 : b + 1;
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    TAutoPath& path = autoPath;
    const int32_t len = planDivisor;
    const int32_t strength = prms.strength;
    if (pathKind <= 3) {
        prms.byteF = 0;
        mode = 0;
        if (pathKind == 1 || pathKind == 2) {
            prms.SetAt<uint8_t>(26, pathKind == 1 ? 1 : 0);
            stepX = stepY = len;
        } else {
            stepX = 7 * len;
            prms.SetAt<uint8_t>(26, Random(2) != 0 ? 1 : 0);
            stepY = len;
        }
        stepBudget = 64;
    } else {
        if (prms.byteF == 0)
            prms.byteF = uint8_t(Random(2) + 1);
        mode = 1;
        if (pathKind == 4) {
            stepBudget = Random(22) + 66;
            stepX = (Random(4) + 2) * strength;
            stepY = (Random(4) + 2) * strength;
            RandomSign(stepX);
            RandomSign(stepY);
        } else if (pathKind == 5) {
            stepBudget = Random(44) + 101;
            // A size or strength of 0 would divide 0 by 0 here; the stroke draws with the
            // minimums that PrepareStroke makes of them.
            const auto circle = [&](float size, float str, float& w) {
                path.radius = size * 2.5f;
                w = path.radius * kTwoPi / (str * 3.0f);
                return kTwoPi / w;
            };
            float w = 0.0f;
            float step = circle(float(prms.size), float(strength), w);
            float d = 2.0f * path.radius / w;
            if (!std::isfinite(step) || !std::isfinite(d) || w == 0.0f) {
                step = circle(float(std::max<int16_t>(prms.size, 11)), float(std::max<int16_t>(prms.strength, 4)), w);
                d = 2.0f * path.radius / w;
            }
            path.angleStep = step;
            RandomSign(path.angleStep);
            const float e = d * float(Random(8) + 2) / 10.0f;
            stepX = int32_t(e + 0.5f);
            RandomSign(stepX);
            stepY = int32_t(d - e + 0.5f);
            RandomSign(stepY);
            const int32_t ri = int32_t(path.radius);
            const bool left = x < box.centreX;
            path.circleCentreX = left ? x + ri : x - ri;
            if (y < box.centreY) {
                path.circleCentreY = y + ri;
                path.angle = left ? 3.0f * kPi / 4.0f : kPi / 4.0f;
            } else {
                path.circleCentreY = y - ri;
                path.angle = left ? 5.0f * kPi / 4.0f : 7.0f * kPi / 4.0f;
            }
        } else {
            stepBudget = Random(22) + 44;
            stepX = (Random(3) + 3) * strength;
            if (x > box.centreX)
                stepX = -stepX;
            stepY = (Random(3) + 3) * strength;
            if (y > box.centreY)
                stepY = -stepY;
            path.turnPeriod = 3;
            path.turnCount = 0;
            path.turnAxis = Random(2);
        }
    }
    PlanPrepare(x, y);
    StepStroke();
}

// ---------------------------------------------------------------------------------------------
// The drag tools

