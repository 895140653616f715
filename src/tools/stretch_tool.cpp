/*
 * Pulls the picture out from a fixed start point, either to points fed in or along an automatic
 * path. PrepareStroke stores the start, and each StrokeTo draws a radial step towards its point.
 * PlanStroke picks a path kind, reach, heading, speed and step budget, and StepStroke moves the
 * target in polar form around the start: straight out for kind 1, turning for kind 2, out and back
 * for kind 3.
 */
#include "tools/stretch_tool.h"

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "platform/math_consts.h"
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

StretchTool::StretchTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

StretchTool::~StretchTool()
{}

void StretchTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void StretchTool::ReleaseBuffers()
{
    ReleaseStroke();
}

// Takes no new point: the warp runs again on the state the last step left.
void StretchTool::RenderLastStep() { ApplyWarp(); }

void StretchTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TStretchBlock b = OptionBlock<TStretchBlock>();
    if (random) {
        p.size = Draw(4, 15);
        p.variant = Draw(0, 2);
    } else {
        p.size = std::max<int16_t>(b.size, 2);
        p.variant = b.variant;
    }
    // This tool draws no values for these fields, so they are cleared rather than left with old
    // ones.
    p.size2 = 0;
    p.size3 = 0;
    p.strength = 0;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
}

void StretchTool::PrepareStroke()
{
    startX = prms.x;
    startY = prms.y;
    startXF = float(prms.x);
    startYF = float(prms.y);
    BeginStrokeRecord();
    EndPrepare();
}

void StretchTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(&FilterStart, nullptr);
    r.margin = [](const TQuoTool&) { return int16_t(100); };
    StartPreset(p, random, atPoint, x, y, r);
}

void StretchTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    // The parameters come first because the reach is a multiple of size; PlanPrepare then has to
    // run before startXF and startYF are read.
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(3) + 1;
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    PlanPrepare(x, y);

    TAutoPath& path = autoPath;
    // Ten to seventeen times the size: size 10 gives a reach of 100 to 170.
    path.reach = float(prms.size) * float(Random(8) + 10);
    path.heading = float(Random(360)) * kDegToRad;
    const int32_t endX = RoundHalfAway(float(std::cos(double(path.heading))) * path.reach + startXF);
    // The sine is subtracted because y grows downwards, so a heading of 90 degrees points up.
    const int32_t endY = RoundHalfAway(startYF - float(std::sin(double(path.heading))) * path.reach);
    if (box.Outside(endX, endY)) {
        // Turns the path round when its far end would leave the box. The opposite end is not
        // tested; StepStroke clamps targets to the clip area.
        path.heading += kPi;
        if (path.heading > kTwoPi)
            path.heading -= kTwoPi;
    }
    // An eighth of the reach within 8 to 32: a reach of 120 moves 15 a step and gives kind 1 a
    // budget of 8, while a reach of 40 is lifted from 5 to 8.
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

bool StretchTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(true), done))
        return done;
    TAutoPath& path = autoPath;
    const float d = Distance(float(startX), float(startY), lastX, lastY);
    // Kind 3 counts as back at the start once it is nearer than one step. The counter test keeps
    // the first steps, which also begin there, from turning.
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
        // The heading has already used the old turn; this sets the next one. It runs 180, 210, 240
        // degrees and on, and goes back to 180 after a wrap leaves it below 90.
        if (double(path.turn) > kHalfPiD) {
            path.turn += kSixthPi;
            if (path.turn > kTwoPi)
                path.turn -= kTwoPi;
        } else {
            path.turn = kPi;
        }
        turned = false;
    }
    bool reached = false;
    // The new distance from the start: 110 plus a speed of 15 against a reach of 120 is cut to 120
    // and counts as reached.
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
            // std::clamp needs its lower bound not to exceed the upper one, which the inner max
            // ensures for an empty clip area. r keeps its unclamped value for the tests below.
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
        // Kinds 2 and 3 end only with the budget used and the target well out, at 70 or more for a
        // reach of 100.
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
    // Twice the budget is the hard stop for a path that keeps missing the distance test: a budget
    // of 40 ends at step 81.
    return EndWhen(*this, ends || pathCounter > 2 * stepBudget);
}

bool StretchTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(false, false))
        return true;
    // PrepareStroke sets no brush size, so the first drawn step does.
    if (brushBuilt == 0) {
        brushSize = std::max<int32_t>(prms.size, 1);
        brushSizeF = float(brushSize);
        brushBuilt = 1;
    }
    return DrawRadialStep(*this, x, y);
}

void StretchTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayDeferred(*this, r, true);
}

void StretchTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, StartRules(nullptr, TPoint::Start));
}
