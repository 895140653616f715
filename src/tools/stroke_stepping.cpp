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
constexpr int32_t kSlashPiece = 55;
constexpr int32_t kSlashNudge = 22;
constexpr int16_t kPenUp = 2;

int32_t LowHalf(int32_t aux) { return int16_t(uint16_t(uint32_t(aux) & 0xFFFF)); }
int32_t HighHalf(int32_t aux) { return int16_t(uint16_t(uint32_t(aux) >> 16)); }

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

bool StylusTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const float s = float(autoPath.rowSpacing);
    return LineToolStep(*this, &Draw44Plus55, s, int32_t(secondSizeF), TArcRadii{10, brushSize + 10, 150, 150, false});
}

bool CombTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    if (pathKind == 6 || pathKind == 7) {
        TAutoPath& path = autoPath;
        path.angle += path.angleStep;
        StrokeTo(PolarX(path.circleCentreX, path.angle, path.radius),
                 PolarY(path.circleCentreY, path.angle, path.radius));
        ++pathCounter;
        return EndWhen(*this, pathCounter > stepBudget);
    }
    return LineToolStep(*this, &Draw44Plus44, halfWidth, int32_t(secondSizeF), TArcRadii{});
}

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

bool ContortTool::StepStroke()
{
    TReplayRule rule;
    rule.mapping = prms.variant == 0 ? TReplayMapping::FromStart : TReplayMapping::Absolute;
    rule.scaledNow = prms.variant == 0 ? &Never : &Always;
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    ++pathCounter;  // Contort counts before its step, and its end tests read this count
    bool finished = false;
    int32_t tx = lastX + stepX, ty = lastY + stepY;
    switch (pathKind) {
    case 20: {
        BounceTarget(*this, box, tx, ty);
        BounceTurn(*this, &Draw44Plus55);
        finished = pathCounter >= stepBudget;
        break;
    }
    case 11: finished = pathCounter >= stepBudget; break;
    case 22:
        if (path.bounceX != 0) {
            if (ty < box.top || ty > box.bottom) {
                finished = true;
            } else if (tx < box.left || tx > box.right) {
                stepX = -stepX;
                tx = lastX + stepX;
            }
        } else if (tx < box.left || tx > box.right) {
            finished = true;
        } else if (ty < box.top || ty > box.bottom) {
            stepY = -stepY;
            ty = lastY + stepY;
        }
        break;
    default: {
        // sweeps: step y holds the sum of the sweep
        stepY += stepX;
        tx = lastX + stepX;
        ty = lastY;
        if ((stepX > 0 && stepY >= path.sweepLimit) || (stepX < 0 && stepY <= path.sweepLimit)) {
            ++path.sweepCount;
            if (path.sweepCount >= stepBudget) {
                finished = true;
            } else {
                stepX = -stepX;
                path.sweepLimit = -path.sweepLimit;
            }
        }
        break;
    }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, finished);
}

bool RumpleTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    int32_t tx, ty;
    if (pathKind == 1) {
        BounceTarget(*this, box, tx, ty);
        BounceTurn(*this, []() { return Random(22) + 33; });
    } else {
        const float d = Distance(float(prms.x), float(prms.y), lastX, lastY);
        const float half = float(box.frameWidth / 2);
        if (path.orbit != 0) {
            path.heading = WrapAngle(path.heading + float(path.orbitSign) * kDeg15);
            tx = prms.x + int32_t(float(std::cos(double(path.heading))) * d);
            ty = prms.y - int32_t(float(std::sin(double(path.heading))) * d);
        } else {
            if (d > half)
                path.turnCount = 22;
            tx = lastX + stepX;
            if (tx < box.left || tx > box.right) {
                stepX = -stepX;
                tx = lastX + stepX;
            }
            ty = lastY + stepY;
            if (ty < box.top || ty > box.bottom) {
                stepY = -stepY;
                ty = lastY + stepY;
            }
        }
        path.turnCount += Random(2) + 1;
        if (path.turnCount > 16) {
            bool newHeading = true;
            if (path.orbit != 0) {
                path.orbit = 0;
                path.turnCount = 0;
            } else if (d > 111.0f && d < half) {
                path.orbit = 1;
                path.turnCount = 0;
                path.orbitSign = Random(2) != 0 ? 1 : -1;
                newHeading = false;
            }
            if (newHeading) {
                path.heading = WrapAngle(path.heading + float(Random(30) + 15) * kDegToRad);
                const float len = float(Random(22) + 22);
                stepX = int32_t(float(std::cos(double(path.heading))) * len);
                stepY = int32_t(float(std::sin(double(path.heading))) * len);
            }
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool SlashTool::StepStroke()
{
    TReplayRule rule = AbsoluteScaled();
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<SlashTool&>(t).penState = int16_t(HighHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    if (pathKind == 1) {
        int32_t nx, ny;
        BounceTarget(*this, box, nx, ny);
        StrokeTo(nx, ny);
        ++pathCounter;
        if (pathCounter > stepBudget)
            return EndStroke();
        BounceTurn(*this, &Draw44Plus55);
        return false;
    }
    TAutoPath& path = autoPath;
    const int32_t dx = path.targetX - lastX;
    const int32_t dy = path.targetY - lastY;
    if (std::abs(dx) >= kSlashPiece || std::abs(dy) >= kSlashPiece) {
        const int32_t n = std::max(std::abs(dx) / kSlashPiece + 1, std::abs(dy) / kSlashPiece + 1);
        int32_t sx = std::abs(dx) / n;
        int32_t sy = std::abs(dy) / n;
        if (std::abs(dx) > kSlashNudge) {
            const int32_t v = Random(6) + 2;
            sx += Random(2) != 0 ? -v : v;
        }
        if (std::abs(dy) > kSlashNudge) {
            const int32_t v = Random(6) + 2;
            sy += Random(2) != 0 ? -v : v;
        }
        StrokeTo(lastX + (dx < 0 ? -sx : sx), lastY + (dy < 0 ? -sy : sy));
        return false;
    }
    StrokeTo(path.targetX, path.targetY);
    if (path.slashCount >= path.slashLimit)
        return EndStroke();
    const int32_t previous = path.slashCount;
    ++path.slashCount;
    const auto moved = [](int32_t v) {
        int32_t d = Random(11);
        RandomSign(d);
        return v + d;
    };
    if (pathKind == 2) {
        path.targetX = moved(previous == 1 ? prms.x : prms.x + 2 * path.side);
        path.targetY = moved(prms.y + 2 * path.side);
        return false;
    }
    const int32_t w = std::max(4, box.width), h = std::max(4, box.height);
    const int32_t gw = w / 4, gh = h / 4;
    int32_t* c = path.sideCounters;  // a, b, c, d
    int32_t u, v;
    if (c[1] < c[0]) {
        ++c[1];
        u = box.right - Random(2 * gw);
        path.targetX = box.left + gw + Random(u < box.right - gw ? gw : 2 * gw);
    } else {
        ++c[0];
        u = box.left + Random(2 * gw);
        path.targetX = box.right - gw - Random(gw + box.left < u ? gw : 2 * gw);
    }
    if (c[3] < c[2]) {
        ++c[3];
        v = box.bottom - Random(2 * gh);
        path.targetY = box.top + gh + Random(v < box.bottom - gh ? gh : 2 * gh);
    } else {
        ++c[2];
        v = box.top + Random(2 * gh);
        path.targetY = box.bottom - gh - Random(gh + box.top < v ? gh : 2 * gh);
    }
    penState = kPenUp;
    StrokeTo(u, v);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Grow, Shrink, Twist, Stretch

bool TScaleWarpTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(true), done))
        return done;
    const int32_t nx = lastX + stepX;
    const int32_t d = nx - centreX;
    if ((d >= autoPath.sweepRange && stepX > 0) || (d <= 0 && stepX < 0))
        stepX = -stepX;
    StrokeTo(nx, centreY);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool TwistTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(false), done))
        return done;
    const int32_t nx = lastX + stepX;
    const int32_t d = nx - centreX;
    if ((d >= autoPath.sweepRange && stepX > 0) || (d <= -autoPath.sweepRange && stepX < 0))
        stepX = -stepX;
    StrokeTo(nx, centreY);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool StretchTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(true), done))
        return done;
    TAutoPath& path = autoPath;
    const float d = Distance(float(startX), float(startY), lastX, lastY);
    bool turned = pathKind == 3 && std::fabs(path.speed) > d && pathCounter > 2;
    if (pathKind == 2 || turned) {
        path.heading += path.turn;
        if (path.heading < 0.0f)
            path.heading += kTwoPi;
        if (path.heading > kTwoPi)
            path.heading -= kTwoPi;
    }
    if (turned) {
        path.speed = -path.speed;
        if (double(path.turn) > M_PI / 2.0) {
            path.turn += kSixthPi;
            if (path.turn > kTwoPi)
                path.turn -= kTwoPi;
        } else {
            path.turn = kPi;
        }
        turned = false;
    }
    bool reached = false;
    float r = path.speed + d;
    if (r > path.reach) {
        r = path.reach;
        reached = true;
    } else if (r < 0.0f) {
        r = 0.0f;
        path.speed = -path.speed;
    }
    int32_t tx = RoundHalfAway(float(std::cos(double(path.heading))) * r + startXF);
    int32_t ty = RoundHalfAway(startYF - float(std::sin(double(path.heading))) * r);
    if (const TCanvasGeom* g = Geom()) {
        if (tx < g->clipLeft || tx > g->clipLastX || ty < g->clipTop || ty > g->clipLastY) {
            tx = std::clamp(tx, g->clipLeft, std::max(g->clipLeft, g->clipLastX));
            ty = std::clamp(ty, g->clipTop, std::max(g->clipTop, g->clipLastY));
            reached = true;
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    bool ends;
    if (pathKind == 1) {
        ends = reached;
    } else if (reached) {
        if (pathCounter < stepBudget || r < 0.7f * path.reach) {
            ends = false;
            if (pathKind == 2) {
                if (r > 0.7f * path.reach)
                    path.speed = 0.0f;
            } else {
                path.speed = -path.speed;
            }
        } else {
            ends = true;
        }
    } else {
        ends = pathCounter >= stepBudget && r > 0.7f * path.reach;
    }
    return EndWhen(*this, ends || pathCounter > 2 * stepBudget);
}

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

bool MeshTool::StepStroke()
{
    TReplayRule rule;
    rule.mapping = prms.size2 > 1 ? TReplayMapping::Absolute : TReplayMapping::FromStart;
    rule.scaledNow = &Always;
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<MeshTool&>(t).penState = int16_t(HighHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    const int32_t innerCentreX = path.innerLeft + path.innerWidth / 2;
    const int32_t innerCentreY = path.innerTop + path.innerHeight / 2;
    int32_t tx = lastX + stepX, ty = lastY + stepY;
    if (pathKind <= 3) {
        const float spin = floats[0];
        if (spin < -kPi || spin > kPi)
            stepX = -stepX;
        if (pathKind == 1) {
            if (pathCounter == 28 || pathCounter == 35 || pathCounter == 42)
                RandomSign(stepX);
            if (pathCounter == 21 || pathCounter == 28 || pathCounter == 35 || pathCounter == 42)
                stepY = -stepY;
        } else if (pathKind == 2) {
            if (pathCounter == 40) {
                stepY = 0;
                stepX = -stepX;
            } else if (pathCounter > 40 && Random(11) == 0) {
                stepX = -stepX;
            }
        } else if (pathCounter == 36) {
            stepY = 0;
        }
        tx = lastX + stepX;
        ty = lastY + stepY;
    } else if (pathKind == 4) {
        EdgeHit(*this, box, lastX + stepX, lastY + stepY);
        ArcStep(*this, box, TArcRadii{0, 0, 0, 0, true});
        return EndWhen(*this, pathCounter >= stepBudget);
    } else {
        const int32_t nx = lastX + stepX, ny = lastY + stepY;
        const bool hit = EdgeHit(*this, box, nx, ny);
        if (pathKind == 5) {
            if (hit) {
                path.turnCount = 0;
                path.turnAxis = path.turnAxis != 0 ? 0 : 1;
                SetTurnSteps(*this, lastX, lastY, innerCentreX, innerCentreY);
                tx = lastX + stepX;
                ty = lastY + stepY;
            } else {
                tx = nx;
                ty = ny;
                ++path.turnCount;
            }
            if (path.turnCount >= path.turnPeriod) {
                if (path.turnAxis != 0)
                    stepY = -stepY;
                else
                    stepX = -stepX;
                path.turnCount = 0;
            }
        } else {
            if (hit) {
                path.angle -= kPi / 4.0f;
                if (path.angle < 0.0f)
                    path.angle += kTwoPi;
                penState = kPenUp;
            } else {
                path.angle = WrapAngle(path.angle + path.angleStep);
            }
            const float s = path.waveBase + float(path.waveSide) * path.radius * float(std::sin(double(path.angle)));
            if (path.travelAxis != 0) {
                tx = lastX + stepX;
                ty = RoundHalfAway(s);
            } else {
                tx = RoundHalfAway(s);
                ty = lastY + stepY;
            }
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool WhiskTool::StepStroke()
{
    TReplayRule rule = AbsoluteScaled();
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<WhiskTool&>(t).mode = int16_t(LowHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    if (pathKind != 1 && pathKind != 2) {
        ArcStep(*this, box, TArcRadii{4, brushSize + 4, 80, 100, false});
        return EndWhen(*this, pathCounter >= stepBudget);
    }
    const int32_t strength = prms.strength;
    const int32_t px = anchorX, py = anchorY;
    int32_t nx = px + stepX, ny = py + stepY;
    int32_t tx, ty;
    if (pathKind == 1) {
        const int32_t r = Random(3);
        if (EdgeHit(*this, box, nx, ny)) {
            stepX = (r + 2) * strength;
            if (nx > box.centreX)
                stepX = -stepX;
            stepY = (Random(3) + 2) * strength;
            if (ny > box.centreY)
                stepY = -stepY;
            nx = px + stepX;
            ny = py + stepY;
        } else if (r == 0) {
            stepX = (Random(3) + 2) * strength;
            RandomSign(stepX);
            stepY = (Random(3) + 2) * strength;
            RandomSign(stepY);
        }
        tx = nx;
        ty = ny;
    } else {
        if (EdgeHit(*this, box, nx, ny)) {
            const float w = kTwoPi * path.radius / float(strength * 4);
            const float ratio = w != 0.0f ? 2.0f * path.radius / w : 0.0f;
            const int32_t v = int32_t(float(Random(4) + 18) / 10.0f * (std::isfinite(ratio) ? ratio : 0.0f) + 0.5f);
            if (path.travelAxis == 1) {
                path.travelAxis = 0;
                stepY = box.centreY < py ? -v : v;
                stepX = 0;
                path.waveBase = float(px);
                path.waveSide = px <= box.centreX ? 1 : -1;
            } else {
                path.travelAxis = 1;
                stepX = box.centreX < px ? -v : v;
                stepY = 0;
                path.waveBase = float(py);
                path.waveSide = py <= box.centreY ? 1 : -1;
            }
            path.angle = 0.0f;
        }
        path.angle += path.angleStep;
        if (path.angle > kTwoPi)
            path.angle -= kTwoPi;
        const float s =
            path.waveBase + float(path.waveSide) * path.radius * std::fabs(float(std::sin(double(path.angle))));
        if (path.travelAxis == 1) {
            tx = px + stepX;
            ty = RoundHalfAway(s);
        } else {
            tx = RoundHalfAway(s);
            ty = py + stepY;
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}
