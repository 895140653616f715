/*
 * Distorts the picture around a centre that stays fixed for the whole stroke, while the moving
 * point drives each step. A stroke begins in StartAt or, through ChoosePreset, as a planned or
 * stored one; either way the parameters must be complete before PrepareStroke copies the centre
 * and size out of them. Automatic strokes swing the point sideways at the centre's height, using
 * the step and range set by PlanStroke. Their steps pass through StrokeTo, which checks the images
 * before drawing.
 */
#include "tools/twist_tool.h"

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

TwistTool::TwistTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

TwistTool::~TwistTool()
{}

void TwistTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void TwistTool::ReleaseBuffers()
{
    ReleaseStroke();
}

void TwistTool::RenderLastStep() { ApplyWarp(); }

void TwistTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TTwistBlock b = OptionBlock<TTwistBlock>();
    if (random) {
        p.size = Draw(30, 109);
        p.variant = Draw(0, 5);
        if (OneIn(16))
            CentreOnTile(p, Geom());
    } else {
        p.size = b.size;
        p.variant = b.variant;
    }
    // The tool draws no values for these fields, so they are cleared rather than left over from an
    // earlier stroke.
    p.size2 = 0;
    p.size3 = 0;
    p.strength = 0;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    RandomizeParams();
}

void TwistTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = Draw(0, 5);
    if (OneIn(11))
        CentreOnTile(prms, Geom());
}

void TwistTool::PrepareStroke()
{
    TToolPrms& p = prms;
    centreX = p.x;
    centreY = p.y;
    centreXF = float(p.x);
    centreYF = float(p.y);
    // The size is raised to 2 before the record is begun and before the working copy is taken, so
    // neither sees a smaller one.
    AtLeast<int16_t>(p.size, 2);
    BeginStrokeRecord();
    size = float(p.size);
    EndPrepare();
}

void TwistTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, Rules(&FilterStart, &ScaleSizes<kSize>));
}

void TwistTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(3) + 1;
    TAutoPath& path = autoPath;
    // Gives 5 to 10 steps of 8 pixels: 33 / 8 + 1 = 5 and 76 / 8 + 1 = 10. The sweep range is
    // therefore 40 to 80 pixels.
    stepBudget = (Random(44) + 33) / 8 + 1;
    stepX = 8;
    path.sweepRange = 8 * stepBudget;
    if (pathKind == 2 || (pathKind == 3 && Random(2) != 0))
        stepX = -8;
    // The start is moved inward so that the sweep stays in the tile; kind 3 swings both ways and
    // needs room on both sides.
    if (stepX < 0 || pathKind == 3) {
        if (x - path.sweepRange < box.left)
            x = box.left + path.sweepRange;
    }
    if (stepX > 0 || pathKind == 3) {
        if (x + path.sweepRange > box.right)
            x = box.right - path.sweepRange;
        // Multiplied only after sweepRange is fixed, so the swing gets longer in time but not
        // wider. With 5 steps and factor 3, the 15 steps go 5 out to one end and 10 back to the
        // other.
        if (pathKind == 3)
            stepBudget *= Random(2) != 0 ? 7 : 3;
    }
    PlanPrepare(x, y);
    StepStroke();
}

bool TwistTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(false), done))
        return done;
    const int32_t nx = lastX + stepX;
    const int32_t d = nx - centreX;
    // The turn applies from the next step on; the point at the end of the range is still drawn.
    if ((d >= autoPath.sweepRange && stepX > 0) || (d <= -autoPath.sweepRange && stepX < 0))
        stepX = -stepX;
    StrokeTo(nx, centreY);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool TwistTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    // A work image left from another frame size is never drawn on.
    if (!HasStrokeImages(false, false) || !WorkFitsFrame())
        return true;
    // Variant and size are taken over once, at the first step drawn, and hold until brushBuilt is
    // cleared.
    if (brushBuilt == 0) {
        variant = prms.variant;
        size = float(prms.size);
        brushBuilt = 1;
    }
    return DrawRadialStep(*this, x, y);
}

void TwistTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayDeferred(*this, r, false);
}

void TwistTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    // Only the size follows the picture's scale. Point offsets stay as recorded: a point 40 to the
    // right of the recorded start lands 40 to the right of the mapped one.
    PlayScriptCode(code, StartRules(&ScaleSizes<kSize>, TPoint::StartUnscaled));
}
