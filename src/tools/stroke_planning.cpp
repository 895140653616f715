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
constexpr int32_t kStylusRowMarker = 181;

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

void StylusTool::PlanStroke()
{
    if (!WorkFitsFrame())
        return;
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : DrawLineToolKind(false);
    SetRowsFlag(*this);
    int32_t x = 0, y = 0;
    PlanStart(10, 10, x, y);
    if (pathKind == 1) {
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(44) + 55);
    } else if (pathKind >= 2 && pathKind <= 5) {
        int32_t s = prms.variant >= 2 ? brushSize : brushSize - Random(10);
        s = std::max(s, 10);
        SetUpRows(*this, box, s, 2 * s, int32_t(secondSizeF), kStylusRowMarker, x, y);
    } else {
        const int32_t b = Random(99) + 66;
        SetUpArc(*this, b, kDeg20, TArcRadii{10, brushSize + 10, 150, 150, false}, box.centreX, box.centreY, x, y);
    }
    PlanPrepare(x, y);
    StepStroke();
}

void CombTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : DrawLineToolKind(true);
    SetRowsFlag(*this);
    int32_t x = 0, y = 0;
    PlanStart(10, 10, x, y);
    TAutoPath& path = autoPath;
    if (pathKind == 1) {
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(44) + 44);
    } else if (pathKind >= 2 && pathKind <= 5) {
        const int32_t s = std::max(footprintMargin, 1);
        SetUpRows(*this, box, s, 2 * s, int32_t(secondSizeF), kRowMarker, x, y);
    } else {
        if (startAtPoint) {
            path.circleCentreX = x;
            path.circleCentreY = y;
        } else {
            path.circleCentreX = box.centreX;
            path.circleCentreY = box.centreY;
        }
        stepBudget = pathKind == 7 ? Random(37) + 36 : 72;
        path.angleStep = kDeg5;
        RandomSign(path.angleStep);
        path.radius = float(std::min(box.width, box.height) / 2) - halfWidth;
        path.angle = std::fabs(float(Random(stepBudget)) * path.angleStep);
        x = PolarX(path.circleCentreX, path.angle, path.radius);
        y = PolarY(path.circleCentreY, path.angle, path.radius);
    }
    PlanPrepare(x, y);
    StepStroke();
}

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

void ContortTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    if (presetMode) {
        const int32_t p = curPreset;
        static constexpr int16_t kVariants[] = {1, 1, 2, 3};
        static constexpr int32_t kKinds[] = {20, 22, 11, 20};
        if (p < 4) {
            prms.variant = 0;
            pathKind = p;
        } else if (p <= 7) {
            prms.variant = kVariants[p - 4];
            pathKind = kKinds[p - 4];
        } else {
            prms.variant = 3;
            pathKind = 22;
        }
    } else if (prms.variant == 0) {
        const int r = Random(4);
        pathKind = r == 0 ? 1 : (r == 1 ? 2 : 3);
    } else if (prms.variant == 2) {
        pathKind = 11;
    } else {
        pathKind = Random(2) != 0 ? 22 : 20;
    }
    TAutoPath& path = autoPath;
    path.heading = float(Random(360)) * kDegToRad;
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);

    if (pathKind == 20) {
        const int32_t b = Random(44) + 88;
        SetUpBounce(*this, b, Random(44) + 55);
    } else if (pathKind == 11) {
        stepBudget = 8;
        const float length = float(Random(8) + 16);
        stepX = RoundHalfAway(float(std::cos(double(path.heading))) * length);
        stepY = RoundHalfAway(-float(std::sin(double(path.heading))) * length);
    } else if (pathKind == 22) {
        const int32_t n = Random(22) + 33;
        if (Random(2) != 0) {
            path.bounceX = 0;
            const int32_t s = std::max(11, box.width / (Random(3) + 4));
            const float f = 2.0f * float(s) / float(std::max(box.height, 1));
            stepX = int32_t(f * float(n) + 0.5f);
            stepY = int32_t(float(n) / f + 0.5f);
        } else {
            path.bounceX = 1;
            const int32_t s = std::max(11, box.height / (Random(2) + 3));
            const float f = 2.0f * float(s) / float(std::max(box.width, 1));
            stepX = int32_t(float(n) / f + 0.5f);
            stepY = int32_t(f * float(n) + 0.5f);
        }
        if (startAtPoint) {
            if (x > box.centreX)
                stepX = -stepX;
            if (y > box.centreY)
                stepY = -stepY;
        } else {
            switch (Random(4)) {
            case 3:
                x = box.left;
                y = box.bottom;
                stepY = -stepY;
                break;
            case 2:
                x = box.right;
                y = box.bottom;
                stepX = -stepX;
                stepY = -stepY;
                break;
            case 1:
                x = box.right;
                y = box.top;
                stepX = -stepX;
                break;
            default:
                x = box.left;
                y = box.top;
                break;
            }
        }
    } else {
        const float a = float(Random(66) + 88) * kDegToRad;
        prms.size2 = std::max<int16_t>(prms.size2, 2);
        const int32_t n = int32_t(a / (float(prms.size2) / 100.0f * kDegToRad) + 0.5f);
        stepX = int32_t(float(n) / 6.0f + 1.5f);
        path.sweepLimit = 6 * stepX;
        if (pathKind == 2 || (pathKind == 3 && Random(2) != 0)) {
            stepX = -stepX;
            path.sweepLimit = -path.sweepLimit;
        }
        stepBudget = pathKind == 3 ? Random(3) + 3 : 1;
        path.sweepCount = 0;
        stepY = 0;
    }
    PlanPrepare(x, y);
    StepStroke();
}

void RumpleTool::PlanStroke()
{
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : (Random(3) != 0 ? 1 : 2);
    prms.size3 = int16_t(pathKind == 1 ? 1 : 0);
    TAutoPath& path = autoPath;
    path.heading = float(Random(360)) * kDegToRad;
    const int32_t margin = pathKind == 1 ? 40 : 100;
    int32_t x = 0, y = 0;
    PlanStart(margin, margin, x, y);
    if (pathKind == 1) {
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(22) + 33);
    } else {
        stepBudget = Random(22) + 22;
        const float len = float(Random(22) + 22);
        stepX = int32_t(float(std::cos(double(path.heading))) * len);
        stepY = int32_t(float(std::sin(double(path.heading))) * len);
        path.orbit = 0;
        path.turnCount = 0;
    }
    PlanPrepare(x, y);
    StepStroke();
}

void SlashTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(4) + 1;
    int32_t x = 0, y = 0;
    PlanStart(20, 20, x, y);
    TAutoPath& path = autoPath;
    const int32_t w = std::max(4, box.width);
    const int32_t h = std::max(4, box.height);
    const auto moved = [](int32_t v) {
        int32_t d = Random(11);
        RandomSign(d);
        return v + d;
    };
    if (pathKind == 1) {
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(44) + 55);
    } else if (pathKind == 2) {
        const int32_t m = std::min(w, h) / 5;
        path.slashLimit = 3;
        path.slashCount = 1;
        path.side = int32_t(float(Random(8) + 6) * 0.1f * float(m) + 0.5f);
        if (!startAtPoint) {
            x = Random(w / 2) + box.left + w / 4 - path.side;
            y = Random(h / 2) + box.top + h / 4 - path.side;
        }
        path.targetX = x + 2 * path.side;
        path.targetY = y;
        x = moved(x);
        path.targetX = moved(path.targetX);
        y = moved(y);
        path.targetY = moved(path.targetY);
    } else {
        for (int32_t& c : path.sideCounters)
            c = 0;
        const int32_t g = w / 4;
        if (x > box.centreX) {
            path.sideCounters[1] = 1;
            path.targetX = box.left + g + Random(x < box.right - g ? g : 2 * g);
        } else {
            path.sideCounters[0] = 1;
            path.targetX = box.right - g - Random(x > box.left + g ? g : 2 * g);
        }
        const int32_t m = h / 4;
        if (y > box.centreY) {
            path.sideCounters[3] = 1;
            path.targetY = box.top + m + Random(y < box.bottom - m ? m : 2 * m);
        } else {
            path.sideCounters[2] = 1;
            path.targetY = box.bottom - m - Random(y > box.top + m ? m : 2 * m);
        }
        path.slashCount = 1;
        path.slashLimit = Random(6) + 8;
    }
    PlanPrepare(x, y);
    StepStroke();
}

// ---------------------------------------------------------------------------------------------
// Radial warps: Grow, Shrink, Twist, Stretch

void TScaleWarpTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(2) + 1;
    TAutoPath& path = autoPath;
    const int32_t drawn = Random(PlannedLengthDraw());
    const int32_t total = (drawn + 33 - 11 * prms.variant) * (prms.size / 111 + 1);
    stepX = std::max(total / 4 + 1, 2);
    path.sweepRange = 4 * stepX;
    path.sweepEndX = x + path.sweepRange;
    if (path.sweepEndX > box.right)
        x = box.right - path.sweepRange;
    PlanPrepare(x, y);
    stepBudget = pathKind == 2 ? Random(3) * 8 + 20 : 4;
    StepStroke();
}

void TwistTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(3) + 1;
    TAutoPath& path = autoPath;
    stepBudget = (Random(44) + 33) / 8 + 1;
    stepX = 8;
    path.sweepRange = 8 * stepBudget;
    if (pathKind == 2 || (pathKind == 3 && Random(2) != 0))
        stepX = -8;
    if (stepX < 0 || pathKind == 3) {
        if (x - path.sweepRange < box.left)
            x = box.left + path.sweepRange;
    }
    if (stepX > 0 || pathKind == 3) {
        if (x + path.sweepRange > box.right)
            x = box.right - path.sweepRange;
        if (pathKind == 3)
            stepBudget *= Random(2) != 0 ? 7 : 3;
    }
    PlanPrepare(x, y);
    StepStroke();
}

void StretchTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(3) + 1;
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    PlanPrepare(x, y);

    TAutoPath& path = autoPath;
    path.reach = float(prms.size) * float(Random(8) + 10);
    path.heading = float(Random(360)) * kDegToRad;
    const int32_t endX = RoundHalfAway(float(std::cos(double(path.heading))) * path.reach + startXF);
    const int32_t endY = RoundHalfAway(startYF - float(std::sin(double(path.heading))) * path.reach);
    if (box.Outside(endX, endY)) {
        path.heading += kPi;
        if (path.heading > kTwoPi)
            path.heading -= kTwoPi;
    }
    path.speed = std::clamp(path.reach * 0.125f, 8.0f, 32.0f);
    if (pathKind == 1) {
        path.turn = 0.0f;
        stepBudget = std::max(int32_t(path.reach / path.speed + 0.5f), 2);
    } else {
        if (pathKind == 2) {
            path.turn = kDeg10;
            RandomSign(path.turn);
        } else {
            path.turn = kPi;
        }
        stepBudget = Random(44) + 33;
    }
    StepStroke();
}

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

void MeshTool::PlanStroke()
{
    sequonReplay = 0;
    SetParams(PlanRandomParams());
    if (presetMode) {
        pathKind = curPreset;
    } else {
        const int32_t a = Random(5);
        const int32_t b = Random(3);
        pathKind = a > 1 ? b + 4 : b + 1;
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);

    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    const int32_t size = prms.size;
    path.innerLeft = box.left + size;
    path.innerRight = box.right - size;
    path.innerTop = box.top + size;
    path.innerBottom = box.bottom - size;
    path.innerWidth = path.innerRight - path.innerLeft;
    path.innerHeight = path.innerBottom - path.innerTop;
    const int32_t innerCentreX = path.innerLeft + path.innerWidth / 2;
    const int32_t innerCentreY = path.innerTop + path.innerHeight / 2;
    if (pathKind <= 3) {
        if (prms.size2 > 1)
            prms.size2 = int16_t(Random(2));
    } else if (prms.size2 < 2) {
        prms.size2 = int16_t(Random(3) + 2);
    }

    const int32_t len = planValue;
    switch (pathKind) {
    case 1:
        prms.SetAt<uint8_t>(26, 1);
        penState = 0;
        stepBudget = Random(12) + 70;
        stepX = stepY = len;
        RandomSign(stepX);
        break;
    case 2:
        penState = 0;
        prms.SetAt<uint8_t>(26, 0);
        stepY = len;
        stepX = Random(2) != 0 ? len : -len;
        stepBudget = Random(8) + 84;
        break;
    case 3:
        penState = 0;
        stepX = Random(2) != 0 ? len : -len;
        stepY = len;
        stepBudget = Random(18) + 80;
        break;
    case 4:
        // A tile rectangle not wider (higher) than twice the size leaves no inner range; the
        // start is then drawn from one pixel.
        if (!startAtPoint) {
            x = path.innerLeft + Random(std::max(1, path.innerWidth));
            y = path.innerTop + Random(std::max(1, path.innerHeight));
        }
        SetUpArc(*this, Random(44) + 99, kDeg15, TArcRadii{22, size + 22, 0, 0, true}, innerCentreX, innerCentreY, x,
                 y);
        break;
    case 5: {
        penState = 1;
        stepBudget = Random(22) + 44;
        path.turnAxis = Random(2);
        SetTurnSteps(*this, x, y, innerCentreX, innerCentreY);
        path.turnCount = 0;
        path.turnPeriod = Random(4) + 8;
        break;
    }
    default: {
        stepBudget = Random(44) + 77;
        // A size of 0 would divide 0 by 0; the stroke draws with the size PrepareStroke makes.
        const float sizeUsed = float(size > 0 ? size : std::max<int16_t>(prms.size, 22));
        path.radius = sizeUsed * 1.6f;
        const int32_t hr = int32_t(path.radius + 0.5f);
        const float w = kTwoPi * path.radius / float((Random(4) + 6) * 4);
        path.angle = 0.0f;
        path.angleStep = kTwoPi / w;
        const int32_t v = int32_t(float(Random(4) + 18) / 10.0f * 2.0f * path.radius / w + 0.5f);
        if (Random(2) != 0) {
            path.travelAxis = 1;
            stepX = v;
            stepY = 0;
            if (!startAtPoint)
                x = Random(2) != 0 ? path.innerRight - Random(8) - 4 : path.innerLeft + 4 + Random(8);
            if (x > innerCentreX)
                stepX = -stepX;
            if (!startAtPoint)
                y = path.innerTop + hr + Random(std::max(1, path.innerHeight - 2 * hr));
            path.waveSide = y <= innerCentreY ? 1 : -1;
            path.waveBase = float(y);
        } else {
            path.travelAxis = 0;
            stepY = v;
            stepX = 0;
            if (!startAtPoint)
                y = Random(2) != 0 ? path.innerBottom - Random(4) - 2 : path.innerTop + 2 + Random(4);
            if (y > innerCentreY)
                stepY = -stepY;
            if (!startAtPoint)
                x = path.innerLeft + hr + Random(std::max(1, path.innerWidth - 2 * hr));
            path.waveSide = x <= innerCentreX ? 1 : -1;
            path.waveBase = float(x);
        }
        break;
    }
    }
    PlanPrepare(x, y);
    StepStroke();
}

void WhiskTool::PlanStroke()
{
    sequonReplay = 0;
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(3) + 1;
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    TAutoPath& path = autoPath;
    const int32_t strength = prms.strength;
    if (pathKind == 1) {
        mode = 1;
        stepBudget = Random(22) + 66;
        stepX = (Random(3) + 2) * strength;
        stepY = (Random(3) + 2) * strength;
        RandomSign(stepX);
        RandomSign(stepY);
    } else if (pathKind == 2) {
        mode = 1;
        stepBudget = Random(44) + 77;
        path.angle = 0.0f;
        // A size or strength of 0 would divide 0 by 0; the stroke draws with the minimums that
        // PrepareStroke makes of them.
        const auto wave = [&](float size, float str, float& w) {
            path.radius = size * 1.3f;
            w = path.radius * kTwoPi / (str * 4.0f);
            return kTwoPi / w;
        };
        float w = 0.0f;
        float step = wave(float(prms.size), float(strength), w);
        float ratio = 2.0f * path.radius / w;
        if (!std::isfinite(step) || !std::isfinite(ratio) || w == 0.0f) {
            step = wave(float(std::max<int16_t>(prms.size, 12)), float(std::max<int16_t>(prms.strength, 4)), w);
            ratio = 2.0f * path.radius / w;
        }
        path.angleStep = step;
        const float amplitude = float(Random(4) + 18) / 10.0f * ratio;
        if (Random(2) != 0) {
            path.travelAxis = 1;
            path.waveBase = float(y);
            stepX = int32_t(amplitude + 0.5f);
            if (box.centreX < x)
                stepX = -stepX;
            stepY = 0;
            path.waveSide = box.centreY < y ? -1 : 1;
        } else {
            path.travelAxis = 0;
            path.waveBase = float(x);
            stepY = int32_t(amplitude + 0.5f);
            if (box.centreY < y)
                stepY = -stepY;
            stepX = 0;
            path.waveSide = box.centreX < x ? -1 : 1;
        }
    } else {
        if (!startAtPoint) {
            x = box.left + Random(box.width);
            y = box.top + Random(box.height);
        }
        SetUpArc(*this, Random(44) + 99, kDeg15, TArcRadii{4, brushSize + 4, 80, 100, false}, box.centreX,
                 box.centreY, x, y);
    }
    PlanPrepare(x, y);
    StepStroke();
}

// ---------------------------------------------------------------------------------------------
// The drag tools

