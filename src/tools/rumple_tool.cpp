/*
 * Draws a stroke in one of two ways, chosen by size3: at 1 StrokeTo calls DrawRumpleStep,
 * otherwise DrawRumple. The same field steers the preset filter and the replay, which must agree
 * on whether all points or a single one count. SetParams fills prms, PrepareStroke takes the brush
 * centre from it and resets the light factor, and StrokeTo draws. Planned strokes either bounce
 * through the picture or wander in straight runs mixed with orbits round the start, one StrokeTo
 * per StepStroke.
 */
#include "tools/rumple_tool.h"

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "tools/drag_rules.h"
#include "tools/line_path.h"
#include "tools/param_draws.h"
#include "tools/preset_rules.h"
#include "tools/record_replay.h"
#include "tools/script_rules.h"
#include "tools/step_rules.h"

using namespace drag_rules;
using namespace param_draws;
using namespace strokes;

namespace {

int16_t RumpleSize3(const TToolDraws& tool)
{
    return int16_t(tool.Random(4) == 0 ? 0 : 1);
}

}  // namespace

RumpleTool::RumpleTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {uint8_t(OptionBlock<TRumpleBlock>().shading), 10, 10, 10, 11, 20, 20, 21};
    SeedLibraryRow(LibRowByte(5) < 10 || LibRowByte(9) < 20, seed, 8);
}

RumpleTool::~RumpleTool()
{}

// Draws nothing itself, and StrokeTo skips a point equal to the last one, so drawing waits for a
// later point.
void RumpleTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void RumpleTool::ReleaseBuffers()
{
    ReleaseStroke();
}

void RumpleTool::SetParams(bool random)
{
    // p is a second view of the bytes of prms, so a write through p shows in prms at once.
    TRumplePrms& p = prms.As<TRumplePrms>();
    // Read before the branch because the wrap flag comes from the block even when the other
    // parameters are drawn.
    const TRumpleBlock b = OptionBlock<TRumpleBlock>();
    if (random) {
        p.size = Draw(111, 198);
        const int r = Random(7);
        // Draws 0 to 2 stand for themselves, 3 and 5 give 0, the rest 1; variant 2 therefore needs
        // a draw of exactly 2.
        p.variant = int16_t(r <= 2 ? r : ((r == 3 || r == 5) ? 0 : 1));
        p.size2 = Draw(66, 98);
        p.strength = Draw(1, 4);
        // Size2 moves against the strength: a draw of 80 becomes 91 at strength 1 and 69 at
        // strength 4.
        if (p.strength == 1)
            p.size2 = int16_t(p.size2 + 11);
        else if (p.strength == 4)
            p.size2 = int16_t(p.size2 - 11);
        p.size3 = RumpleSize3(*this);
        const int c = Random(4);
        p.shading = int16_t(c <= 1 ? c : 0);
    } else {
        p.size = b.size;
        p.variant = b.variant;
        p.size2 = b.size2;
        p.strength = b.strength;
        p.size3 = b.size3;
        p.shading = b.shading;
    }
    TakeAreaCode();
    // Applies to the option block's value too, which may be below 1.
    p.strength = std::max<int16_t>(p.strength, 1);
    p.colourMode = 0;
    p.useCanvasWrap = b.wrap;
    // Runs last because it may overwrite the shading, size3 and strength set above.
    RandomizeParams();
}

void RumpleTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TRumplePrms& p = prms.As<TRumplePrms>();
    const int r = Random(8);
    // Picks a strength band: draws up to 4 give strengths 1 to 3, draws 5 and 6 give 4 to 6,
    // higher ones 7 to 10. The second draw in each branch picks the value within the band.
    const int k = r <= 4 ? 0 : (r <= 6 ? 1 : 2);
    p.shading = int16_t(OneInByte(5));
    p.size3 = RumpleSize3(*this);
    if (k == 0) {
        const int s = Random(7);
        p.strength = int16_t(s == 0 ? 1 : (s <= 3 ? 2 : 3));
    } else if (k == 1) {
        const int s = Random(6);
        p.strength = int16_t(s <= 2 ? 4 : (s <= 4 ? 5 : 6));
    } else {
        const int s = Random(7);
        p.strength = int16_t(s <= 2 ? 7 : (s <= 4 ? 8 : (s == 5 ? 9 : 10)));
    }
}

void RumpleTool::PrepareStroke()
{
    brushCx = float(prms.x);
    brushCy = float(prms.y);
    BeginStrokeRecord();
    // Undoes the factor a scripted stroke may have left; ScriptStep sets its own after this call.
    lightFactor = 1.0f;
    EndPrepare();
}

void RumpleTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(nullptr, &ScaleSizes<kSize, kSize2>);
    r.filter = [](const TQuoTool& t) { return t.prms.size3 != 0 ? kAllPoints : kStartOnly; };
    StartPreset(p, random, atPoint, x, y, r);
}

void RumpleTool::PlanStroke()
{
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : (Random(3) != 0 ? 1 : 2);
    // The path kind decides the renderer, so this replaces the size3 that SetParams chose and must
    // come after it.
    prms.size3 = int16_t(pathKind == 1 ? 1 : 0);
    TAutoPath& path = autoPath;
    path.heading = float(Random(360)) * kDegToRad;
    const int32_t margin = pathKind == 1 ? 40 : 100;
    int32_t x = 0, y = 0;
    PlanStart(margin, margin, x, y);
    if (pathKind == 1) {
        // Drawn in its own statement: as arguments of one call, the two draws would have no fixed
        // order.
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(22) + 33);
    } else {
        stepBudget = Random(22) + 22;
        const float len = float(Random(22) + 22);
        // The step is truncated to whole pixels: a heading of 45 degrees and a length of 30 give
        // 21 in x and 21 in y.
        stepX = int32_t(float(std::cos(double(path.heading))) * len);
        stepY = int32_t(float(std::sin(double(path.heading))) * len);
        path.orbit = 0;
        path.turnCount = 0;
    }
    PlanPrepare(x, y);
    StepStroke();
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
        BounceTurn(*this, [this]() { return Random(22) + 33; });
    } else {
        // Distance of the last point from the stroke's start, which is also the radius of an
        // orbit.
        const float d = Distance(float(prms.x), float(prms.y), lastX, lastY);
        const float half = float(box.frameWidth / 2);
        if (path.orbit != 0) {
            // Each orbit step turns the heading by 15 degrees and places the target on the circle
            // round the start. At 90 degrees and a distance of 120 the target lies 120 above the
            // start.
            path.heading = WrapAngle(path.heading + float(path.orbitSign) * kDeg15);
            tx = prms.x + int32_t(float(std::cos(double(path.heading))) * d);
            ty = prms.y - int32_t(float(std::sin(double(path.heading))) * d);
        } else {
            // Puts the counter past 16, so a new heading is chosen below in this same step.
            if (d > half)
                path.turnCount = 22;
            tx = lastX + stepX;
            // A step over the edge is reversed and taken again from the last point: from 95 with
            // step 10 and right edge 100, the target becomes 85 instead of 105.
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
        // Adds 1 or 2 per step, so a count starting at 0 passes 16 after 9 to 17 steps. The target
        // is already set, so the changes below act from the next step.
        path.turnCount += Random(2) + 1;
        if (path.turnCount > 16) {
            bool newHeading = true;
            // A running orbit ends here and a straight run follows. Otherwise an orbit begins if
            // the distance is over 111 and under half the frame width; outside that range just the
            // heading changes.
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
    // Counts the step whether or not StrokeTo drew, so the path ends even if nothing can be drawn.
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool RumpleTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(true, false))
        return true;
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    // Set before drawing, since the rumple reaches to the current point.
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    if (prms.size3 == 1)
        DrawRumpleStep();
    else
        DrawRumple();
    MarkDrawn();
    return true;
}

void RumpleTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    if (!r)
        return;
    // Points and parameters are taken out of the record before PrepareStroke begins a new one.
    const std::vector<TStrokePt> points = PointsOf(*r);
    prms = r->prms;
    PrepareStroke();
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return;
    quality = replayQuality;
    for (size_t i = 0; i < points.size(); ++i) {
        const TStrokePt& p = points[i];
        // With size3 at 0 only the last point is drawn: of five points, four are just recorded and
        // passed over, and the fifth goes to StrokeTo.
        if (prms.size3 != 0 || i + 1 == points.size()) {
            StrokeTo(p.x, p.y);
        } else {
            lastX = p.x;
            lastY = p.y;
            curPt.x = p.x;
            curPt.y = p.y;
            if (record)
                AddStrokePoint(record, curPt, TicksOf(ctx));
        }
    }
    // Back to the normal stroke quality; the early returns above come before the switch and need
    // no reset.
    quality = strokeQuality;
    ReleaseBuffers();
}

void RumpleTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = AreaRules(&ScaleSizes<kSize, kSize2>);
    // Has to follow PrepareStroke, which sets the factor to 1. A size scale of 0.5 gives a light
    // factor of 2.
    r.afterPrepare = [](TQuoTool& t) { static_cast<RumpleTool&>(t).lightFactor = InverseSizeScale(t); };
    PlayScriptCode(code, r);
}
