/*
 * Drives a stroke that redraws one radial warp round a fixed centre instead of adding segments.
 * PrepareStroke takes the centre from the start point; the first StrokeTo that gets past its
 * checks derives the radii, and each drawn step first restores the work image, so steps do not
 * build on one another. A planned stroke moves the point sideways at the height of the centre. The
 * derived classes supply ApplyWarp and the ranges of two random draws.
 */
#include "tools/scale_warp_tool.h"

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

TScaleWarpTool::TScaleWarpTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
}

TScaleWarpTool::~TScaleWarpTool() = default;

void TScaleWarpTool::ReleaseBuffers() { ReleaseStroke(); }

// Needs no point, as the centre and radii are still held in members.
void TScaleWarpTool::RenderLastStep() { ApplyWarp(); }

void TScaleWarpTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TScaleWarpBlock b = OptionBlock<TScaleWarpBlock>();
    if (random) {
        p.size = Draw(60, 199);
        p.variant = OneInByte(3);
        p.strength = Draw(3, MaxRandomStrength());
    } else {
        p.size = b.size;
        p.variant = b.variant;
        p.strength = b.strength;
    }
    p.size2 = 0;
    p.size3 = 0;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
}

void TScaleWarpTool::PrepareStroke()
{
    TToolPrms& p = prms;
    centreX = p.x;
    centreY = p.y;
    centreXF = float(p.x);
    centreYF = float(p.y);
    // Comes before innerRadius is taken, so the radius is at least 2.
    AtLeast<int16_t>(p.size, 2);
    BeginStrokeRecord();
    innerRadius = float(p.size);
    EndPrepare();
}

void TScaleWarpTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, Rules(&FilterStart, &ScaleSizes<kSize>));
}

void TScaleWarpTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(2) + 1;
    TAutoPath& path = autoPath;
    const int32_t drawn = Random(PlannedLengthDraw());
    // With drawn 20, variant 1 and size 120 this is (20 + 33 - 11) x 2 = 84. The step is then 84 /
    // 4 + 1 = 22 and the sweep 88, exactly four steps.
    const int32_t total = (drawn + 33 - 11 * prms.variant) * (prms.size / 111 + 1);
    stepX = std::max(total / 4 + 1, 2);
    path.sweepRange = 4 * stepX;
    path.sweepEndX = x + path.sweepRange;
    // Moves the start left until the sweep ends on the right edge; it must happen before
    // PlanPrepare receives the start.
    if (path.sweepEndX > box.right)
        x = box.right - path.sweepRange;
    PlanPrepare(x, y);
    // Four steps make one sweep outwards; path kind 2 gets 20, 28 or 36 steps and swings back and
    // forth.
    stepBudget = pathKind == 2 ? Random(3) * 8 + 20 : 4;
    StepStroke();
}

bool TScaleWarpTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(true), done))
        return done;
    const int32_t nx = lastX + stepX;
    const int32_t d = nx - centreX;
    // Turns the direction for the next step, while nx is still drawn. With range 88 and step 22
    // the offsets run 22, 44, 66, 88, 66 and so on.
    if ((d >= autoPath.sweepRange && stepX > 0) || (d <= 0 && stepX < 0))
        stepX = -stepX;
    StrokeTo(nx, centreY);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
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
    RestoreWorkForRender();
    // Checked after the restore, since that is what fills the work image.
    if (!WorkFitsFrame())
        return true;
    // The radii are worked out once per stroke. Raising the strength to 1 keeps the division below
    // from hitting zero. Size 100 and strength 4 give an outer radius of 200; at strength 8 it
    // equals the inner one.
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

void TScaleWarpTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayDeferred(*this, r, false);
}

void TScaleWarpTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, StartRules(&ScaleSizes<kSize>, TPoint::Start));
}
