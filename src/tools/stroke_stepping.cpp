// Automatic stroke stepping: once per frame StepStroke hands the next point of the planned path
// (or of a stored Sequon) to StrokeTo and ends the stroke when its path is done.
//
// Two rules keep the saver from hanging on a stroke: a stroke ends as soon as a step cannot draw
// at all (no stroke record, a missing picture, a picture whose size no longer matches the frame),
// since paths that only end by reaching a place would wait for ever; and every stroke ends after
// a fixed number of steps, whatever its path.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/canvas.h"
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
#include "tools/step_rules.h"
#include "tools/stroke_paths.h"
#include "tools/stylus_tool.h"
#include "tools/tint_tool.h"
#include "tools/twist_tool.h"
#include "tools/warp_tool.h"
#include "tools/whisk_tool.h"
#include "tools/wipe_tool.h"

using namespace strokes;

namespace {

// Far beyond the longest planned path (a rows stroke over a large frame takes a few hundred).
constexpr int32_t kMaxStepCalls = 10000;


}  // namespace

bool TQuoTool::StepCanDraw() const
{
    if (!record || !canvas || !canvas->work)
        return false;
    const TToolTraits* traits = ClassInfo();
    if (!traits)
        return true;
    const TStepNeeds* needs = &traits->needs;
    if (needs->snapshot && !canvas->snapshot)
        return false;
    if (needs->original && !canvas->original)
        return false;
    if (needs->sizeCheck) {
        if (!WorkFitsFrame())
            return false;
        if (needs->snapshot && !SnapshotFitsFrame())
            return false;
    }
    return true;
}

bool TQuoTool::StepCapReached() { return ++autoPath.stepCalls > kMaxStepCalls; }

bool TQuoTool::EndStroke()
{
    ReleaseBuffers();
    return true;
}

namespace strokes {

void BounceTarget(TQuoTool& tool, const TTileBox& box, int32_t& nx, int32_t& ny)
{
    nx = tool.lastX + tool.stepX;
    if ((nx < box.left && tool.stepX < 0) || (nx > box.right && tool.stepX > 0)) {
        tool.stepX = -tool.stepX;
        nx = tool.lastX + tool.stepX;
        if (std::abs(tool.stepY) < 6) {
            tool.stepY = Random(11) + 6;
            RandomSign(tool.stepY);
        }
    }
    ny = tool.lastY + tool.stepY;
    if ((ny < box.top && tool.stepY < 0) || (ny > box.bottom && tool.stepY > 0)) {
        tool.stepY = -tool.stepY;
        ny = tool.lastY + tool.stepY;
        if (std::abs(tool.stepX) < 6) {
            tool.stepX = Random(11) + 6;
            RandomSign(tool.stepX);
        }
    }
}

bool RowsStep(TQuoTool& tool, const TTileBox& box, float turnRadius, int32_t overshoot, bool cutKind)
{
    const int32_t s = std::max(tool.autoPath.rowSpacing, 1);
    const int32_t lx = tool.lastX, ly = tool.lastY;
    if (tool.autoPath.rowsVertical != 0) {
        // passes along x
        if ((tool.stepX > 0 && lx <= box.right) || (tool.stepX <= 0 && lx >= box.left)) {
            tool.StrokeTo(lx + tool.stepX, ly);
            return false;
        }
        const int32_t sign = Random(2) != 0 ? 1 : -1;
        const int32_t cut = box.centreY + sign * Random(2 * s);
        int32_t ny;
        bool finished;
        float a, da;
        if (tool.stepY > 0) {
            ny = ly + s;
            finished = ny > box.bottom || (cutKind && ny > cut);
            a = kHalfPi;
            da = -kSixthPi;
        } else {
            ny = ly - s;
            finished = ny < box.top || (cutKind && ny < cut);
            a = -kHalfPi;
            da = kSixthPi;
        }
        if (finished) {
            tool.StrokeTo(tool.stepX > 0 ? box.right + overshoot : box.left - overshoot, ly);
            return true;
        }
        if (tool.stepX < 0)
            da = -da;
        for (int i = 0; i < 6; ++i) {
            a += da;
            tool.StrokeTo(PolarX(lx, a, turnRadius), PolarY(ny, a, turnRadius));
        }
        tool.stepX = -tool.stepX;
        return false;
    }
    // passes along y
    if (!((tool.stepY > 0 && ly > box.bottom) || (tool.stepY <= 0 && ly < box.top))) {
        tool.StrokeTo(lx, ly + tool.stepY);
        return false;
    }
    const int32_t sign = Random(2) != 0 ? 1 : -1;
    const int32_t cut = box.centreX + sign * Random(2 * s);
    int32_t nx;
    bool finished;
    float a, da;
    if (tool.stepX > 0) {
        nx = lx + s;
        finished = nx > box.right || (cutKind && nx > cut);
        a = kPi;
        da = kSixthPi;
    } else {
        nx = lx - s;
        finished = nx < box.left || (cutKind && nx < cut);
        a = 0.0f;
        da = -kSixthPi;
    }
    if (finished) {
        tool.StrokeTo(lx, tool.stepY > 0 ? box.bottom + overshoot : box.top - overshoot);
        return true;
    }
    if (tool.stepY < 0)
        da = -da;
    for (int i = 0; i < 6; ++i) {
        a += da;
        tool.StrokeTo(PolarX(nx, a, turnRadius), PolarY(ly, a, turnRadius));
    }
    tool.stepY = -tool.stepY;
    return false;
}

void ArcStep(TQuoTool& tool, const TTileBox& box, const TArcRadii& radii)
{
    TAutoPath& path = tool.autoPath;
    if (path.arcSteps >= path.arcLength) {
        if (!radii.fixed) {
            if (path.arcLength < 18) {
                path.arcLength = 18;
                path.arcRadius = float(Random(radii.l1Random) + radii.l1Base);
            } else {
                path.arcLength = Random(8) + 5;
                path.arcRadius = float(Random(radii.l2Random) + radii.l2Base);
            }
        }
        path.arcCentreX = PolarX(tool.lastX, path.arcAngle, path.arcRadius);
        path.arcCentreY = PolarY(tool.lastY, path.arcAngle, path.arcRadius);
        path.arcAngle += kPi;
        if (path.arcAngle > kTwoPi)
            path.arcAngle -= kTwoPi;
        path.angleStep = -path.angleStep;
        path.arcSteps = 0;
    }
    float a = WrapAngle(path.arcAngle + path.angleStep);
    path.arcAngle = a;
    int32_t tx = PolarX(path.arcCentreX, a, path.arcRadius);
    int32_t ty = PolarY(path.arcCentreY, a, path.arcRadius);
    if (box.Outside(tx, ty)) {
        // Turn onto the mirrored circle through the last point, keeping the turning direction.
        const float a0 = a - path.angleStep;
        path.arcCentreX = PolarX(tool.lastX, a0, path.arcRadius);
        path.arcCentreY = PolarY(tool.lastY, a0, path.arcRadius);
        a = a0 + kPi;
        if (a > kTwoPi)
            a -= kTwoPi;
        a += path.angleStep;
        path.arcAngle = a;
        tx = PolarX(path.arcCentreX, a, path.arcRadius);
        ty = PolarY(path.arcCentreY, a, path.arcRadius);
    }
    tool.StrokeTo(tx, ty);
    ++path.arcSteps;
    ++tool.pathCounter;
}

bool EdgeHit(TQuoTool& tool, const TTileBox& box, int32_t nx, int32_t ny)
{
    bool hit = false;
    if ((nx < box.left && tool.stepX < 0) || (nx > box.right && tool.stepX > 0)) {
        tool.stepX = -tool.stepX;
        hit = true;
    }
    if ((ny < box.top && tool.stepY < 0) || (ny > box.bottom && tool.stepY > 0)) {
        tool.stepY = -tool.stepY;
        hit = true;
    }
    return hit;
}

void SetTurnSteps(TQuoTool& tool, int32_t x, int32_t y, int32_t centreX, int32_t centreY)
{
    const int32_t a = (Random(3) + 3) * 10;
    const int32_t across = int32_t(0.666f * float(a));
    tool.stepX = tool.autoPath.turnAxis != 0 ? a : across;
    tool.stepY = tool.autoPath.turnAxis != 0 ? across : a;
    if (x > centreX)
        tool.stepX = -tool.stepX;
    if (y > centreY)
        tool.stepY = -tool.stepY;
}

void FlipCentre(TQuoTool& tool, const TTileBox& box, int32_t centreX, int32_t centreY, int32_t hx, int32_t hy)
{
    if ((centreX + tool.stepX - hx < box.left && tool.stepX < 0) ||
        (centreX + tool.stepX + hx > box.right && tool.stepX > 0))
        tool.stepX = -tool.stepX;
    if ((centreY + tool.stepY - hy < box.top && tool.stepY < 0) ||
        (centreY + tool.stepY + hy > box.bottom && tool.stepY > 0))
        tool.stepY = -tool.stepY;
}

}  // namespace strokes

namespace {

}  // namespace

// ---------------------------------------------------------------------------------------------
// Drag tools


namespace {

}  // namespace

// ---------------------------------------------------------------------------------------------
// Walks, rows and arcs

namespace {

}  // namespace

bool SprayTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const int32_t s = autoPath.rowSpacing;
    const int32_t extra = autoPath.walkExtra;
    return LineToolStep(*this, [extra]() { return Random(33) + extra + 44; }, float(s), 2 * s,
                        TArcRadii{100, brushSize, 150, 150, false});
}

bool CloneTool::StepStroke()
{
    TReplayRule rule;
    rule.mapping = prms.option == 1 ? TReplayMapping::FromStart : TReplayMapping::Absolute;
    rule.scaledNow = &Always;
    rule.onePointPerCall = true;
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    if (pathKind == 22) {
        path.angle = WrapAngle(path.angle + path.angleStep);
        StrokeTo(PolarX(prms.x, path.angle, 44.0f), PolarY(prms.y, path.angle, 44.0f));
        ++pathCounter;
        return EndWhen(*this, pathCounter > stepBudget && frameIndex > 7);
    }
    if (pathKind == 11) {
        ArcStep(*this, box, TArcRadii{100, brushSize, 150, 150, false});
        return EndWhen(*this, pathCounter > stepBudget);
    }
    int32_t nx, ny;
    BounceTarget(*this, box, nx, ny);
    StrokeTo(nx, ny);
    ++pathCounter;
    if (pathCounter > stepBudget)
        return EndStroke();
    BounceTurn(*this, [this]() { return Random(22) + brushSize; });
    return false;
}

// ---------------------------------------------------------------------------------------------
// Contort, Rumple, Slash

// ---------------------------------------------------------------------------------------------
// Grow, Shrink, Twist, Stretch

// ---------------------------------------------------------------------------------------------
// Bloom, Erupt, Mesh, Whisk

bool BloomTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(false), done))
        return done;
    TAutoPath& path = autoPath;
    const int32_t d = stepDivisor;
    int32_t tx = lastX, ty = lastY;
    switch (pathKind) {
    case 1:
        ty = lastY + stepY;
        if (++path.turnCount >= path.turnPeriod) {
            path.turnCount = 0;
            stepY = -stepY;
        }
        break;
    case 2:
        tx = lastX + stepX;
        path.angleSum += path.angleStep;
        if (std::fabs(path.angleSum) >= kPi) {
            ty += d;
            path.angleStep = -path.angleStep;
            path.angleSum = 0.0f;
        }
        break;
    case 3: {
        const int32_t oldStepY = stepY;
        if (path.turnCount == path.runStep) {
            stepY = -stepY;
        } else if (path.turnCount == path.runLength) {
            path.runLength = 12;
            stepX = -stepX;
        }
        tx = lastX + stepX;
        ty = lastY + oldStepY;
        if (++path.turnCount >= path.turnPeriod)
            stepBudget = pathCounter + 1;
        break;
    }
    case 4:
        if (path.runStep < path.runLength) {
            ++path.runStep;
            tx = lastX + stepX;
            if (path.runStep == path.runLength) {
                ++path.turnCount;
                if (path.turnCount > path.turnPeriod)
                    stepBudget = pathCounter + 1;
            }
        } else {
            path.runStep = 0;
            stepX = -stepX;
            ty = lastY + stepY;
        }
        break;
    default:
        tx = lastX + stepX;
        ty = lastY + stepY;
        if (++path.turnCount >= path.turnPeriod) {
            path.turnCount = 0;
            stepY = -stepY;
        }
        break;
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool EruptTool::StepStroke()
{
    TReplayRule rule;
    rule.mapping = prms.byteF == 0 ? TReplayMapping::FromStart : TReplayMapping::Absolute;
    rule.scaledNow = prms.byteF == 0 ? &Never : &Always;
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<EruptTool&>(t).mode = int16_t(LowHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    const int32_t strength = prms.strength;
    int32_t tx, ty;
    if (pathKind == 1 || pathKind == 2) {
        if (pathCounter == 7 || pathCounter == 14 || pathCounter == 21) {
            stepX = -stepX;
            stepY = -stepY;
        } else if (pathCounter == 28) {
            stepX = stepY = 0;
            pathCounter = stepBudget;
        }
        tx = lastX + stepX;
        ty = lastY + stepY;
    } else if (pathKind == 3) {
        if (pathCounter == 6 || pathCounter == 12 || pathCounter == 18) {
            stepY = -stepY;
            tx = lastX;
            ty = lastY + stepY;
        } else if (pathCounter == 24) {
            tx = lastX;
            ty = lastY;
            pathCounter = stepBudget;
        } else {
            stepX = -stepX;
            tx = lastX + stepX;
            ty = lastY + stepY;
        }
    } else {
        int32_t nx = headX + stepX, ny = headY + stepY;
        const bool hit = EdgeHit(*this, box, nx, ny);
        if (pathKind == 4) {
            if (hit) {
                stepX = (Random(4) + 2) * strength;
                if (nx > box.centreX)
                    stepX = -stepX;
                stepY = (Random(4) + 2) * strength;
                if (ny > box.centreY)
                    stepY = -stepY;
                nx = headX + stepX;
                ny = headY + stepY;
            } else if (Random(3) == 0) {
                stepX = (Random(4) + 2) * strength;
                stepY = (Random(4) + 2) * strength;
                RandomSign(stepX);
                RandomSign(stepY);
            }
            tx = nx;
            ty = ny;
        } else if (pathKind == 5) {
            if (hit) {
                const int32_t r45 = int32_t(path.radius / float(std::sqrt(2.0)) + 0.5f);
                const float g = float(Random(2) + 4) * kHalfPi * 0.1f;
                if (nx < box.centreX) {
                    path.circleCentreX = nx + r45;
                    if (ny < box.centreY) {
                        path.circleCentreY = ny + r45;
                        path.angle = g + kHalfPi;
                    } else {
                        path.circleCentreY = ny - r45;
                        path.angle = g + kPi;
                    }
                } else {
                    path.circleCentreX = nx - r45;
                    if (ny < box.centreY) {
                        path.circleCentreY = ny + r45;
                        path.angle = g;
                    } else {
                        path.circleCentreY = ny - r45;
                        path.angle = kTwoPi - g;
                    }
                }
            } else {
                path.circleCentreX += stepX;
                path.circleCentreY += stepY;
                path.angle += path.angleStep;
            }
            tx = RoundHalfAway(float(path.circleCentreX) + float(std::cos(double(path.angle))) * path.radius);
            ty = RoundHalfAway(float(path.circleCentreY) - float(std::sin(double(path.angle))) * path.radius);
        } else {
            if (hit) {
                path.turnCount = 0;
                path.turnAxis = path.turnAxis != 0 ? 0 : 1;
                stepX = (Random(3) + 3) * strength;
                if (headX > box.centreX)
                    stepX = -stepX;
                stepY = (Random(3) + 3) * strength;
                if (headY > box.centreY)
                    stepY = -stepY;
                nx = headX + stepX;
                ny = headY + stepY;
            } else {
                ++path.turnCount;
            }
            if (path.turnCount >= path.turnPeriod) {
                if (path.turnAxis != 0)
                    stepY = -stepY;
                else
                    stepX = -stepX;
                path.turnCount = 0;
            }
            tx = nx;
            ty = ny;
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

