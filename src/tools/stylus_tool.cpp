/*
 * Runs a brush stroke whose settings come either from random draws or from the class option block.
 * SetParams fills prms, and PrepareStroke derives from it the float sizes that StrokeTo and
 * StepStroke pass on, so it has to run before them. PlanStroke sets up an automatic stroke as a
 * bounce, rows or an arc and takes its first step; StepStroke then carries it on.
 */
#include "tools/stylus_tool.h"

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

int16_t StylusVariant(const TToolDraws& tool)
{
    // Of the 11 draws, 0 to 3 give variant 0, 4 to 8 give variants 1 to 5, and 9 and 10 both give
    // variant 6.
    const int r = tool.Random(11);
    return int16_t(r < 4 ? 0 : (r <= 8 ? r - 3 : 6));
}

}  // namespace

StylusTool::StylusTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

StylusTool::~StylusTool()
{}

void StylusTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void StylusTool::ReleaseBuffers()
{
    ReleasePath();
}

void StylusTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TStylusBlock b = OptionBlock<TStylusBlock>();
    if (random) {
        p.size = Draw(30, 69);
        p.size2 = Draw(40, 59);
        p.variant = StylusVariant(*this);
        p.option = Draw(0, 8);
    } else {
        p.size = b.size;
        p.size2 = b.size2;
        p.variant = b.variant;
        p.option = b.option;
    }
    p.size3 = 1;
    // Strength copies the size before the floor of 2 below, so an option size of 1 gives strength
    // 1 but brushSize 2.
    p.strength = p.size;
    p.colourMode = b.colourMode;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    brushSize = std::max<int32_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    brushSizeF = float(brushSize);
    secondSizeF = float(p.size2);
    RandomizeParams();
}

void StylusTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = StylusVariant(*this);
    // One draw in 33 gives 1 and the others 0; an option value above 99 adds 100, so the result is
    // then 100 or 101.
    prms.colourMode = int16_t(OneInByte(33) + (OptionBlock<TStylusBlock>().colourMode > 99 ? 100 : 0));
}

void StylusTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    InitPathBuffers();
    // Derived from prms again, so the floors hold even if prms was edited after SetParams.
    brushSize = std::max<int32_t>(p.size, 2);
    AtLeast<int16_t>(p.size2, 2);
    brushSizeF = float(brushSize);
    secondSizeF = float(p.size2);
    // The variant sets the factor: a size2 of 50 gives about 55 for variants up to 3 and about 165
    // above them.
    PaintDelay() = secondSizeF * (p.variant <= 3 ? 1.1f : 3.3f);
    EndPrepare();
}

void StylusTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, Rules(&FilterAll, &ScaleSizes<kSize, kSize2>));
}

void StylusTool::PlanStroke()
{
    if (!WorkFitsFrame())
        return;
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : DrawLineToolKind(false);
    SetRowsFlag(*this);
    int32_t x = 0, y = 0;
    PlanStart(10, 10, x, y);
    if (pathKind == 1) {
        // Drawn in its own statement because C++ leaves the order of argument evaluation open, and
        // the two draws must keep a fixed order.
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(44) + 55);
    } else if (pathKind >= 2 && pathKind <= 5) {
        // Variants 0 and 1 take up to 9 off the brush size. With brushSize 12 and a draw of 5 this
        // gives 7, which the next line raises to 10.
        int32_t s = prms.variant >= 2 ? brushSize : brushSize - Random(10);
        s = std::max(s, 10);
        SetUpRows(*this, box, s, 2 * s, int32_t(secondSizeF), kRowStrokeMarker, x, y);
    } else {
        const int32_t b = Random(99) + 66;
        SetUpArc(*this, b, kDeg20, TArcRadii{10, brushSize + 10, 150, 150, false}, box.centreX, box.centreY, x, y);
    }
    PlanPrepare(x, y);
    StepStroke();
}

bool StylusTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const float s = float(autoPath.rowSpacing);
    // The radii repeat those PlanStroke gave SetUpArc; change both together.
    return LineToolStep(*this, [this] { return Draw44Plus55(); }, s, int32_t(secondSizeF), TArcRadii{10, brushSize + 10, 150, 150, false});
}

bool StylusTool::StrokeTo(int32_t x, int32_t y)
{
    return FalloffPathStrokeTo(*this, x, y, brushSizeF, TPathStyle::Stylus);
}

void StylusTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(
        *this, r, [](TToolPrms& p) { p.size2 = std::max<int16_t>(p.size2, 2); }, &NoAux<StylusTool>);
}

void StylusTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, AreaRules([](TQuoTool& t) {
                       RaiseThenScale<kSize, kSize2>(t);
                       // Strength has to follow the scaled size, as it does in SetParams.
                       t.prms.strength = t.prms.size;
                   }));
}
