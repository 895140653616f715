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
#include "tools/step_rules.h"
#include "tools/stroke_paths.h"

using namespace strokes;

namespace {

// Far beyond the longest planned path (a rows stroke over a large frame takes a few hundred).
constexpr int32_t kMaxStepCalls = 10000;

}  // namespace

// A class without traits needs just the record and the work picture. The snapshot's size is
// compared with the frame only for a class that asks for both the snapshot and the size check.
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

// Asking also counts, so call it once per step. PlanPrepare resets the counter, and the 10001st
// call is the first to answer true.
bool TQuoTool::StepCapReached() { return ++autoPath.stepCalls > kMaxStepCalls; }

// The constant true lets a step release its buffers and report the end of the stroke in one
// return.
bool TQuoTool::EndStroke()
{
    ReleaseBuffers();
    return true;
}

namespace strokes {

void BounceTarget(TQuoTool& tool, const TTileBox& box, int32_t& nx, int32_t& ny)
{
    nx = tool.lastX + tool.stepX;
    // A step is reversed only when it points outwards, so a pen already outside can walk back in.
    // With right = 800, lastX = 795 and stepX = 12, the target 807 is refused and becomes 783.
    if ((nx < box.left && tool.stepX < 0) || (nx > box.right && tool.stepX > 0)) {
        tool.stepX = -tool.stepX;
        nx = tool.lastX + tool.stepX;
        // A nearly straight rebound would retrace its own line, so a small cross step is redrawn.
        // Here the new stepY still shapes this target; a stepX redrawn at the y edge below acts
        // from the next step, as nx is already fixed.
        if (std::abs(tool.stepY) < 6) {
            tool.stepY = tool.Random(11) + 6;
            tool.RandomSign(tool.stepY);
        }
    }
    ny = tool.lastY + tool.stepY;
    if ((ny < box.top && tool.stepY < 0) || (ny > box.bottom && tool.stepY > 0)) {
        tool.stepY = -tool.stepY;
        ny = tool.lastY + tool.stepY;
        if (std::abs(tool.stepX) < 6) {
            tool.stepX = tool.Random(11) + 6;
            tool.RandomSign(tool.stepX);
        }
    }
}

// Each call does one of three things: a step along the current pass, a half-circle turn into the
// next pass, or the closing stroke, after which it answers true. A pass ends once the pen is
// beyond the edge it is heading for.
bool RowsStep(TQuoTool& tool, const TTileBox& box, float turnRadius, int32_t overshoot, bool cutKind)
{
    // A spacing below 1 would stop the rows from advancing, and the stroke would not reach its
    // end.
    const int32_t s = std::max(tool.autoPath.rowSpacing, 1);
    const int32_t lx = tool.lastX, ly = tool.lastY;
    if (tool.autoPath.rowsVertical != 0) {
        // passes along x
        if ((tool.stepX > 0 && lx <= box.right) || (tool.stepX <= 0 && lx >= box.left)) {
            tool.StrokeTo(lx + tool.stepX, ly);
            return false;
        }
        const int32_t sign = tool.Random(2) != 0 ? 1 : -1;
        // With cutKind the rows stop near the middle, at a line drawn anew for each turn. Both
        // draws are made even without cutKind, so removing them there would shift the random
        // sequence.
        const int32_t cut = box.centreY + sign * tool.Random(2 * s);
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
            // The last pass is carried past the edge on its own row, without a turn.
            tool.StrokeTo(tool.stepX > 0 ? box.right + overshoot : box.left - overshoot, ly);
            return true;
        }
        // Mirrors the half circle for passes running left, so that it bulges out of the box at
        // either end.
        if (tool.stepX < 0)
            da = -da;
        // Six steps of 30 degrees make the half turn around (lx, ny). The next pass lies
        // rowSpacing plus turnRadius further on: 40 and 40 put it 80 away.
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
    const int32_t sign = tool.Random(2) != 0 ? 1 : -1;
    const int32_t cut = box.centreX + sign * tool.Random(2 * s);
    int32_t nx;
    bool finished;
    float a, da;
    // The same turn with the axes exchanged: the half circle starts on the side the rows come
    // from, at pi when they advance right and at 0 when they advance left.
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
    // A finished arc is followed by one bending the other way. Unless the radii are fixed, long
    // and short arcs alternate, and arcLength itself tells which kind has just ended: below 18
    // means short.
    if (path.arcSteps >= path.arcLength) {
        if (!radii.fixed) {
            if (path.arcLength < 18) {
                path.arcLength = 18;
                path.arcRadius = float(tool.Random(radii.l1Random) + radii.l1Base);
            } else {
                path.arcLength = tool.Random(8) + 5;
                path.arcRadius = float(tool.Random(radii.l2Random) + radii.l2Base);
            }
        }
        // The new centre lies across the pen from the old one, so the two circles touch there.
        // Seen from it the pen is at the opposite angle, hence the added pi, and the reversed
        // angleStep carries the line on smoothly as an S.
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

// Changes the steps but not nx and ny, so after a hit the caller still holds the old target. Steps
// that already lead back inside are left alone.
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
    const int32_t a = (tool.Random(3) + 3) * 10;
    // The product is cut to a whole number: 30, 40 and 50 give 19, 26 and 33.
    const int32_t across = int32_t(0.666f * float(a));
    tool.stepX = tool.autoPath.turnAxis != 0 ? a : across;
    tool.stepY = tool.autoPath.turnAxis != 0 ? across : a;
    // On the centre line itself the step stays positive.
    if (x > centreX)
        tool.stepX = -tool.stepX;
    if (y > centreY)
        tool.stepY = -tool.stepY;
}

// Tests where the figure would be after the next step and reverses the step without moving the
// centre. With right = 800, centreX = 700, stepX = 20 and hx = 90, the edge would reach 810, so
// stepX becomes -20.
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

// ---------------------------------------------------------------------------------------------
// Drag tools

// ---------------------------------------------------------------------------------------------
// Walks, rows and arcs
