/*
 * Draws a stroke as a series of spray steps set a minimum distance apart. SetParams picks sizes,
 * variant and colour, and PrepareStroke turns them into the spacing and jitter and puts the anchor
 * on the start point. StrokeTo measures from that anchor, skips points that are too close, builds
 * the drop table when it is missing and then warps. ReleaseBuffers drops the table, so a later
 * step has to build it again.
 */
#include "tools/spray_tool.h"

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

namespace {

// Spray's walk leaves room for the spread of its drops.
int32_t SprayWalkExtra(SprayTool& tool)
{
    // Strength works in tenths of size3: size3 20 with strength 15 gives 30. This is the value
    // PrepareStroke computes as spacing, and StepStroke reads it back from autoPath to lengthen
    // the walk.
    tool.autoPath.walkExtra =
        int16_t(std::max(1, int(float(tool.prms.size3) * float(tool.prms.strength) / 10.0f + 0.5f)));
    return tool.autoPath.walkExtra;
}

}  // namespace

SprayTool::SprayTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[3] = {uint8_t(OptionBlock<TSprayBlock>().colourCycle != 0 ? 1 : 0), 60, 60};
    SeedLibraryRow(LibRowByte(5) < 60, seed, 3);
}

SprayTool::~SprayTool()
{
    FreeTables();
}

void SprayTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    // Draws at the start point at once. While brushBuilt is 0 the spacing test is skipped, so a
    // distance of 0 does not hold this step back.
    StrokeTo(x, y);
}

void SprayTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeTables();
}

void SprayTool::FreeTables()
{
    dropTable.clear();
    // clear() alone keeps the capacity; this asks for the memory back. tableSide goes to 0 with it
    // so that the two agree.
    dropTable.shrink_to_fit();
    tableSide = 0;
}

void SprayTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TSprayBlock b = OptionBlock<TSprayBlock>();
    if (random) {
        p.size = Draw(50, 109);
        const int d = Draw(4, 31);
        p.size3 = int16_t(d);
        // Small drops get a larger multiplier. A draw of 8 takes 6, so size2 is 48 shifted by up
        // to 5 either way, from 43 to 53.
        const int k = d >= 12 ? 4 : (d >= 9 ? 5 : (d >= 6 ? 6 : 7));
        const bool minus = Random(2) == 0;
        const int change = Draw(0, 5);
        p.size2 = int16_t(d * k + (minus ? -change : change));
        p.strength = Draw(10, 17);
        p.variant = SprayVariant();
        p.colourMode = OneIn(11) ? Draw(1, 24) : int16_t(0);
        p.option = int16_t(OneIn(22) ? 1 : 0);
        if (p.option == 1)
            p.colour = OneIn(4) ? b.colour : RandomColour();
    } else {
        p.size = b.size;
        p.size3 = b.size3;
        p.size2 = b.size2;
        p.strength = b.strength;
        p.variant = b.variant;
        // The block's colourCycle is just a switch: a non-zero value draws a fresh mode from 1 to
        // 24 and is not itself the mode.
        p.colourMode = b.colourCycle != 0 ? Draw(1, 24) : int16_t(0);
        p.option = b.paint;
        p.colour = b.colour;
    }
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    p.size = std::max<int16_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    // Comes last so that, for a preset with random asked, its draws replace the variant, colour
    // mode and option set above.
    RandomizeParams();
}

void SprayTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    p.variant = SprayVariant();
    p.colourMode = OneIn(11) ? Draw(1, 24) : int16_t(0);
    p.option = int16_t(OneIn(22) ? 1 : 0);
    if (p.option == 1)
        p.colour = OneIn(8) ? OptionBlock<TSprayBlock>().colour : RandomColour();
}

void SprayTool::PrepareStroke()
{
    TToolPrms& p = prms;
    originX = anchorX = p.x;
    originY = anchorY = p.y;
    anchorXF = float(p.x);
    anchorYF = float(p.y);
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size2, 2);
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    BeginStrokeRecord();
    // With strength 15 and size3 20 the spacing is 30 and the jitter 10. At strength 10 the
    // spacing equals size3, and the lower limit lifts the jitter from 0 to 1.
    spacing = int16_t(std::max(1, int(float(p.strength) * float(p.size3) / 10.0f + 0.5f)));
    jitter = int16_t(std::max(1, spacing - p.size3));
    shadeScale = 1.0f;
    EndPrepare();
}

void SprayTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(&FilterAll, &ScaleSizes<kSize, kSize3>);
    // PrepareStroke resets shadeScale to 1, so the preset's value has to be set after it.
    r.afterPrepare = [](TQuoTool& t) { static_cast<SprayTool&>(t).shadeScale = 1.0f / t.sizeScale; };
    StartPreset(p, random, atPoint, x, y, r);
}

void SprayTool::PlanStroke() { PlanLinePath(*this, &SprayWalkExtra); }

bool SprayTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const int32_t s = autoPath.rowSpacing;
    const int32_t extra = autoPath.walkExtra;
    // With an extra of 30 the walk draws from 74 to 106.
    return LineToolStep(*this, [this, extra]() { return Random(33) + extra + 44; }, float(s), 2 * s,
                        TArcRadii{100, brushSize, 150, 150, false});
}

bool SprayTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(true, false))
        return true;
    anchorXF = float(anchorX);
    anchorYF = float(anchorY);
    const float d = Distance(anchorXF, anchorYF, x, y);
    if (brushBuilt != 0 && d < float(spacing))
        return false;
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    // A failed table build ends the step before curPt, carryX or the record move on.
    if ((brushBuilt == 0 || dropTable.empty()) && !BuildSprayTables())
        return true;
    distance = d;
    carryX = TravelDirection(anchorXF, anchorYF, float(x), float(y));
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    brushBuilt = 1;
    FinishDrawnStep(x, y);
    return true;
}

void SprayTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, &NoAux<SprayTool>);
}

void SprayTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = AreaRules([](TQuoTool& t) {
        // The size is scaled by hand here, rounded and held to the 16-bit range: 50 at a scale of
        // 1.5 becomes 75. size3 goes through ScaleSizes.
        if (t.scaled != 0) {
            t.brushSizeF = float(t.prms.size) * t.sizeScale;
            t.prms.size = ClampI16(std::trunc(t.brushSizeF + 0.5f));
            t.brushSize = t.prms.size;
        }
        ScaleSizes<kSize3>(t);
    });
    r.afterPrepare = [](TQuoTool& t) { static_cast<SprayTool&>(t).shadeScale = InverseSizeScale(t); };
    PlayScriptCode(code, r);
}
