/*
 * Draws a stroke as a chain of line segments. Parameters come from random draws or the class
 * option block and are kept in prms, from which PrepareStroke derives the brush sizes and the
 * colour triple. StrokeTo then builds the segment from the last point to the new one, stores its
 * ends and length in members and calls ApplyWarp. SetParams has to run before PrepareStroke, which
 * reads size, size2, colourMode and option.
 */
#include "tools/relief_tool.h"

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

int16_t ReliefVariant(const TToolDraws& tool)
{
    // Draws up to 6 stand for themselves, 7 gives 1 and higher draws give 0, so variants 0 and 1
    // come up more often than the rest.
    const int r = tool.Random(11);
    return int16_t(r <= 6 ? r : (r == 7 ? 1 : 0));
}

}  // namespace

ReliefTool::ReliefTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    uint8_t seed[5] = {10, 10, 10, 10, 10};
    const int16_t colourMode = OptionBlock<TReliefBlock>().colourMode;
    // Colour mode 2 puts the 11 in seed[3], mode 1 in seed[1] and other modes in seed[0].
    seed[colourMode == 2 ? 3 : (colourMode == 1 ? 1 : 0)] = 11;
    SeedLibraryRow(LibRowByte(4) < 10, seed, 5);
}

ReliefTool::~ReliefTool()
{}

void ReliefTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void ReliefTool::ReleaseBuffers()
{
    ReleaseStroke();
}

void ReliefTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(50, 109);
        p.size2 = Draw(10, 19);
        p.size3 = Draw(1, 8);
        p.strength = Draw(1, 3);
        // The lowest strength gets a larger second size: a draw of 12 becomes 16.
        if (p.strength == 1)
            p.size2 = int16_t(p.size2 + 4);
        p.variant = ReliefVariant(*this);
        const int r = Random(14);
        // Draws 3 to 7 give mode 0 and higher ones mode 1, so mode 2 needs a draw of exactly 2.
        p.colourMode = int16_t(r <= 2 ? r : (r <= 7 ? 0 : 1));
        p.option = Draw(0, 23);
    } else {
        const TReliefBlock b = OptionBlock<TReliefBlock>();
        p.size = b.size;
        p.size2 = b.size2;
        p.size3 = b.size3;
        p.strength = b.strength;
        p.variant = b.variant;
        p.colourMode = b.colourMode;
        p.option = b.triple;
    }
    TakeAreaCode();
    brushSize = p.size;
    brushSizeF = float(p.size);
    RandomizeParams();
}

void ReliefTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = ReliefVariant(*this);
    const int r = Random(14);
    // Draw 0 takes the option block's triple and draw 1 a random one. In modes 0 and 1 the option
    // keeps its value, as PrepareStroke does not read it there.
    if (r <= 1) {
        prms.colourMode = 2;
        prms.option = r == 0 ? OptionBlock<TReliefBlock>().triple : Draw(0, 23);
    } else {
        prms.colourMode = int16_t(r >= 7 ? 1 : 0);
    }
}

void ReliefTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    brushSize = p.size;
    brushSizeF = float(p.size);
    // With size2 at 12 this is 12.0 in colour mode 1 and 5.0 in the others.
    secondSizeF = p.colourMode == 1 ? float(p.size2) : float(p.size2) / 2.4f;
    if (p.colourMode == 2) {
        // The option indexes colourTriples, so a value outside 0 to 23 must be replaced before the
        // loop.
        if (p.option < 0 || p.option > 23)
            p.option = 1;
        for (int i = 0; i < 3; ++i)
            triple[i] = engine ? engine->colourTriples[size_t(p.option)][size_t(i)] : 1;
    } else {
        triple[0] = triple[1] = triple[2] = 1;
    }
    EndPrepare();
}

void ReliefTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, Rules(&FilterAll, &ScaleSizes<kSize, kStrength>));
}

void ReliefTool::PlanStroke() { PlanLinePath(*this); }

bool ReliefTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const int32_t s = autoPath.rowSpacing;
    return LineToolStep(*this, [this] { return Draw44Plus55(); }, float(s), 2 * s, TArcRadii{100, brushSize, 150, 150, false});
}

bool ReliefTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(true, false))
        return true;
    const float d = Distance(float(lastX), float(lastY), x, y);
    // While brushBuilt is 0 the gate is skipped, so the first point can draw although it lies on
    // the start. False tells ReplayStoredStep to go on to its next point.
    if (brushBuilt != 0 && d < kLineGate)
        return false;
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    BuildLineSegment(x, y);
    // ApplyWarp takes no arguments, so the segment has to be in the members before the call.
    fromX = float(lastX);
    fromY = float(lastY);
    toX = float(x);
    toY = float(y);
    distance = d;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    brushBuilt = 1;
    FinishDrawnStep(x, y);
    return true;
}

void ReliefTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, &NoAux<ReliefTool>);
}

void ReliefTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, AreaRules(&ScaleSizes<kSize, kStrength>));
}
