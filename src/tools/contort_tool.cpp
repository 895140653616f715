/*
 * Runs the contort strokes, whether they are led by the pointer, planned automatically, replayed
 * from a record or played by a script. SetParams fills prms from the option block or from random
 * draws, and PrepareStroke then raises values that are too small and opens the stroke record.
 * PlanStroke chooses a path kind and its steps, and StepStroke moves along that path one target at
 * a time. Both pointer and planned strokes draw through StrokeTo, which picks one of four kernels
 * by prms.variant. The path state is shared between planning and stepping, and the meaning of
 * stepY and stepBudget depends on pathKind.
 */
#include "tools/contort_tool.h"

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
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

ContortTool::ContortTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

ContortTool::~ContortTool()
{}

void ContortTool::StartAt(int32_t x, int32_t y)
{
    // The point goes in first because PrepareStroke takes the start from prms.x and prms.y.
    // Nothing is drawn here; drawing waits for the first StrokeTo to a different point.
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void ContortTool::ReleaseBuffers()
{
    ReleasePath();
}

void ContortTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TContortBlock b = OptionBlock<TContortBlock>();
    if (random) {
        p.size = Draw(66, 120);
        // Draws 0 and 1 both give variant 0, and 2, 3 and 4 give variants 1, 2 and 3, so variant 0
        // comes up twice as often as each of the others.
        const int r = Random(5);
        p.variant = int16_t(r <= 1 ? 0 : r - 1);
        p.size2 = Draw(44, 98);
        p.strength = Draw(33, 54);
    } else {
        p.size = b.size;
        p.variant = b.variant;
        p.size2 = b.size2;
        p.strength = b.strength;
    }
    // The option block has no fields for these two, so they are cleared rather than left with
    // earlier values.
    p.size3 = 0;
    p.colourMode = 0;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
}

void ContortTool::PrepareStroke()
{
    TToolPrms& p = prms;
    startX = p.x;
    startY = p.y;
    startXF = float(p.x);
    startYF = float(p.y);
    // Block values arrive unchecked, so the lower limits are applied here, before the stroke
    // record is begun.
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size2, 2);
    AtLeast<int16_t>(p.strength, 1);
    BeginStrokeRecord();
    InitPathBuffers();
    EndPrepare();
}

void ContortTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(nullptr, &ScaleSizes<kSize>);
    // The variant is read when the filter is called, so the answer follows whatever variant prms
    // holds at that moment.
    r.filter = [](const TQuoTool& t) {
        return (t.prms.variant == 0 || t.prms.variant == 2) ? kStartOnly : kAllPoints;
    };
    StartPreset(p, random, atPoint, x, y, r);
}

void ContortTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    if (presetMode) {
        const int32_t p = curPreset;
        // Indexed by preset minus 4: presets 4 and 5 draw variant 1 on paths 20 and 22, preset 6
        // draws variant 2 on path 11, and preset 7 draws variant 3 on path 20. Presets below 4 use
        // their own number as the path kind.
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
        // Drawn in a statement of its own because C++ leaves the order of argument evaluation
        // open; this fixes which draw comes first.
        const int32_t b = Random(44) + 88;
        SetUpBounce(*this, b, Random(44) + 55);
    } else if (pathKind == 11) {
        stepBudget = 8;
        const float length = float(Random(8) + 16);
        stepX = RoundHalfAway(float(std::cos(double(path.heading))) * length);
        // The sine is negated because y grows downwards: a heading of 90 degrees and a length of
        // 20 give a step of (0, -20).
        stepY = RoundHalfAway(-float(std::sin(double(path.heading))) * length);
    } else if (pathKind == 22) {
        const int32_t n = Random(22) + 33;
        if (Random(2) != 0) {
            path.bounceX = 0;
            // A zigzag that turns at top and bottom and ends past the left or right side. In a 400
            // by 400 box with a divisor of 4, s is 100 and f is 0.5, so n = 40 gives steps of 20
            // across and 80 down. The minimum of 11 keeps f above zero for the division by f, and
            // the max with 1 protects against an empty box.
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
        // From a given point the steps are turned towards the box centre. Otherwise the start is
        // replaced by a random corner, with the signs set so that the path runs into the box.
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
        // size2 is a divisor in the next statement and may still be an unchecked block value, so
        // it is limited here too.
        prms.size2 = std::max<int16_t>(prms.size2, 2);
        const int32_t n = int32_t(a / (float(prms.size2) / 100.0f * kDegToRad) + 0.5f);
        // For 90 degrees and size2 = 60, n is 150, stepX is 26 and the limit 156, which the first
        // sweep reaches in six steps.
        stepX = int32_t(float(n) / 6.0f + 1.5f);
        path.sweepLimit = 6 * stepX;
        if (pathKind == 2 || (pathKind == 3 && Random(2) != 0)) {
            stepX = -stepX;
            path.sweepLimit = -path.sweepLimit;
        }
        // For sweeps the budget counts sweeps, not steps: three to five for kind 3, otherwise one.
        stepBudget = pathKind == 3 ? Random(3) + 3 : 1;
        path.sweepCount = 0;
        stepY = 0;
    }
    // Path kind, steps and limits must be set by now, since the first step is taken at once.
    PlanPrepare(x, y);
    StepStroke();
}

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
        BounceTurn(*this, [this] { return Draw44Plus55(); });
        finished = pathCounter >= stepBudget;
        break;
    }
    case 11: finished = pathCounter >= stepBudget; break;
    case 22:
        if (path.bounceX != 0) {
            // Leaving by an end side finishes the path, but the target stays outside the box and
            // is still drawn below. Leaving by a turning side reverses the step and recomputes the
            // target from the last point.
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
        // After a turn the sum starts from the old limit and runs to the opposite one, so later
        // sweeps are twice as long as the first: with a step of 26 it goes from 156 to -156 in
        // twelve steps.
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

bool ContortTool::StrokeTo(int32_t x, int32_t y)
{
    // False means only that the point has not changed. The two checks below answer true without
    // drawing, so true does not prove that pixels changed.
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

void ContortTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, &NoAux<ContortTool>);
}

void ContortTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = StartRules(&ScaleSizes<kSize>, TPoint::StartUnscaled);
    // Replaces the fixed point rule given to StartRules, because the choice depends on the variant
    // in force when the script calls it.
    r.point = [](const TQuoTool& t) {
        return t.prms.variant != 0 ? TPoint::Area : TPoint::StartUnscaled;
    };
    PlayScriptCode(code, r);
}
