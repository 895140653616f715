/*
 * Carries a smear stroke from its start to its release, for direct starts, planned strokes,
 * replays and scripts. SetParams or a stored record fills prms, and PrepareStroke derives the
 * brush size, the smear length and the paint delay from them, so prms must be settled first.
 * StrokeTo then builds a path segment, warps along it and paints the trail from the snapshot.
 */
#include "tools/smear_tool.h"

#include "engine/engine.h"
#include "engine/random.h"
#include "sequons/script_player.h"
#include "tools/line_path.h"
#include "tools/param_draws.h"
#include "tools/preset_rules.h"
#include "tools/record_replay.h"
#include "tools/script_rules.h"
#include "tools/step_rules.h"

using namespace param_draws;
using namespace strokes;

namespace {

int16_t SmearVariant(const TToolDraws& tool)
{
    // Of the eight outcomes, 0 to 4 are variants themselves, while 5 to 9, 10 to 11 and 12 to 14
    // share one outcome per group, so a given high variant comes up less often than a low one.
    const int r = tool.Random(8);
    if (r <= 4)
        return int16_t(r);
    if (r == 5)
        return tool.Draw(5, 9);
    if (r == 6)
        return tool.Draw(10, 11);
    return tool.Draw(12, 14);
}

}  // namespace

SmearTool::SmearTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

SmearTool::~SmearTool()
{}

void SmearTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void SmearTool::ReleaseBuffers()
{
    ReleasePath();
}

void SmearTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TSmearBlock b = OptionBlock<TSmearBlock>();
    if (random) {
        p.size = Draw(50, 99);
        p.size2 = Draw(12, 23);
        p.variant = SmearVariant(*this);
    } else {
        p.size = b.size;
        p.size2 = b.size2;
        p.variant = b.variant;
    }
    // Strength and wrap come from the option block even on a random draw.
    p.strength = b.strength;
    p.size3 = 1;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    p.size = std::max<int16_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 1);
    brushSize = p.size;
    brushSizeF = float(p.size);
}

void SmearTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    // Redraws the variant alone; the sizes stay as they are.
    prms.variant = SmearVariant(*this);
}

void SmearTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    InitPathBuffers();
    brushSize = p.size;
    smearLength = float(p.size2);
    // With size2 at 12, variant 2 keeps a length of 12, while variant 5 doubles it to 24 and so
    // raises the paint delay from 33.6 to 67.2.
    if (p.variant == 1 || p.variant > 3)
        smearLength *= 2.0f;
    brushSizeF = float(p.size);
    secondSizeF = smearLength;
    PaintDelay() = smearLength * 2.8f;
    EndPrepare();
}

void SmearTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, Rules(&FilterAll, &ScaleSizes<kSize, kSize2>));
}

void SmearTool::PlanStroke() { PlanLinePath(*this); }

bool SmearTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const int32_t s = autoPath.rowSpacing;
    return LineToolStep(*this, [this] { return Draw44Plus44(); }, float(s), 2 * s, TArcRadii{100, brushSize, 150, 150, false});
}

bool SmearTool::StrokeTo(int32_t x, int32_t y)
{
    if (x == lastX && y == lastY)
        return false;
    // Pictures of another frame size end the step before the segment state moves on.
    if (!HasStrokeImages(true, false) || !WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    if (!BuildPathSegment(x, y, brushSizeF, TPathStyle::Smear))
        return false;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    // The warp works along the current segment, so BuildPathSegment has to succeed first.
    ApplyWarp();
    AddPathSegment();
    carryX = curSeg.direction;
    brushBuilt = 1;
    PaintTrail(Snapshot(), false);
    FinishDrawnStep(x, y);
    return true;
}

void SmearTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    if (!r)
        return;
    const std::vector<TStrokePt> points = PointsOf(*r);
    prms = r->prms;
    // Recorded values do not pass through SetParams, so its lower limits are applied again before
    // PrepareStroke uses them.
    prms.size = std::max<int16_t>(prms.size, 2);
    prms.size2 = std::max<int16_t>(prms.size2, 1);
    PrepareStroke();
    for (const TStrokePt& p : points)
        StrokeTo(p.x, p.y);
    ReleaseBuffers();
}

void SmearTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, AreaRules(&ScaleSizes<kSize, kSize2>));
}
