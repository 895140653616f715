/*
 * Draws strokes as line segments over the picture, with the variant, tint and factors worked out
 * once per stroke. Settings come from the option block or from random draws; PrepareStroke turns
 * them into working values and searches the history for other work. StrokeTo then builds the
 * segment to each new point and applies it with a coverage map as large as the frame. That map
 * lasts from step to step and is dropped when a stroke is prepared or the buffers are released.
 */
#include "tools/wipe_tool.h"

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

int16_t WipeVariant(const TToolDraws& tool)
{
    // Two draws in nine give 0, one in nine gives 1, 2 or 4, and the rest are split by s: r = 5
    // with s = 6 gives 15.
    const int r = tool.Random(9);
    if (r <= 1)
        return 0;
    if (r == 2)
        return tool.Random(3) == 2 ? int16_t(4) : tool.Draw(1, 2);
    const int s = tool.Random(10);
    if (s <= 1)
        return 11;
    if (s <= 4)
        return 10;
    if (s <= 6)
        return 15;
    if (s <= 8)
        return tool.Draw(5, 9);
    return tool.Draw(12, 14);
}

}  // namespace

WipeTool::WipeTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[2] = {uint8_t(OptionBlock<TWipeBlock>().keepOriginal), 0};
    SeedLibraryRow(false, seed, 2);
}

WipeTool::~WipeTool()
{}

void WipeTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void WipeTool::ReleaseBuffers()
{
    ReleaseStroke();
    coverage.clear();
    coverage.shrink_to_fit();
    coverageWidth = 0;
    coverageHeight = 0;
}

void WipeTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TWipeBlock b = OptionBlock<TWipeBlock>();
    if (random) {
        p.size = Draw(50, 109);
        p.size2 = Draw(33, 54);
        p.variant = WipeVariant(*this);
        p.option = int16_t(OneInByte(4));
    } else {
        p.size = b.size;
        p.size2 = b.size2;
        p.variant = b.variant;
        p.option = b.keepOriginal;
    }
    p.strength = b.strength;
    p.colour = b.colour;
    TakeAreaCode();
    brushSize = std::max<int32_t>(p.size, 2);
    brushSizeF = float(brushSize);
    RandomizeParams();
}

void WipeTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TToolPrms& p = prms;
    p.variant = WipeVariant(*this);
    p.option = int16_t(OneInByte(4));
    // WipeVariant does not return 3, so this one in 33 draw brings in the variant that is tinted
    // with colour. Eight times in nine it gets a random colour, otherwise the one from the option
    // block stays.
    if (p.variant == 3 || OneIn(33)) {
        p.variant = 3;
        if (!OneIn(9))
            p.colour = RandomColour();
    }
}

void WipeTool::PrepareStroke()
{
    TToolPrms& p = prms;
    coverage.clear();
    coverage.shrink_to_fit();
    coverageWidth = coverageHeight = 0;

    // Whether the picture was changed by anything but Wipes of this variant before this stroke.
    othersBefore = 0;
    bool foundWork = false;
    if (const TCanvasGeom* geom = Geom()) {
        // One foreign record settles the answer, so the search stops there. Null entries and kinds
        // from kHistPicture up do not count as work.
        for (int32_t i = geom->HistoryCount() - 1; i >= 0; --i) {
            const THistRec* rec = geom->HistoryAt(i);
            if (!rec || rec->kind >= kHistPicture)
                continue;
            foundWork = true;
            // The kind is tested first because only a stroke record may be cast to TStrokeRec.
            const bool sameWipe = rec->kind == kHistStroke && rec->code == int16_t(kTypeCode) &&
                                  static_cast<const TStrokeRec*>(rec)->prms.variant == p.variant;
            if (!sameWipe) {
                othersBefore = 1;
                break;
            }
        }
    }
    if (!foundWork)
        p.option = 0;

    BeginStrokeRecord();
    brushSize = std::max<int32_t>(p.size, 2);
    brushSizeF = float(brushSize);
    const float share = float(p.size2) / 100.0f;
    secondSizeF = share;
    // A size2 of 40 gives share 0.4 and factor 0.6. Variant 1 changes the factor to about 1.13 and
    // variant 2 to about 0.87, while variant 3 keeps 0.6.
    factor = 1.0f - share;
    if (p.variant >= 1 && p.variant <= 3) {
        tinted = 1;
        if (p.variant == 3) {
            tintRgb[0] = uint8_t(p.colour);
            tintRgb[1] = uint8_t(p.colour >> 8);
            tintRgb[2] = uint8_t(p.colour >> 16);
        } else if (p.variant == 1) {
            factor = 1.0f + share / 3.0f;
        } else {
            factor = 1.0f - share / 3.0f;
        }
    } else {
        tinted = 0;
    }
    EndPrepare();
}

void WipeTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    // Wipe rounds its scaled size up by a whole pixel.
    StartPreset(p, random, atPoint, x, y, Rules(&FilterAll, [](TQuoTool& t) {
                    // The cast drops the fraction after the 1 is added: size 55 gives 28 at scale
                    // 0.5 and 56 at scale 1.
                    t.prms.size = int16_t(int32_t(float(t.prms.size) * t.sizeScale + 1.0f));
                }));
}

void WipeTool::PlanStroke() { PlanLinePath(*this); }

bool WipeTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    const int32_t s = autoPath.rowSpacing;
    return LineToolStep(*this, [this] { return Draw44Plus44(); }, float(s), 2 * s, TArcRadii{100, brushSize, 150, 150, false});
}

bool WipeTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(true, true))
        return true;
    // A move that is too short is dropped without being recorded. The brushBuilt test exempts the
    // first step, which StartAt asks for at the start point itself.
    if (brushBuilt != 0 && Distance(float(lastX), float(lastY), x, y) < kLineGate)
        return false;
    if (!WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    const int32_t w = FrameWidth(), h = FrameHeight();
    // The map is made on the first step or after a change of frame size; otherwise it carries over
    // from the step before.
    if (coverage.empty() || coverageWidth != w || coverageHeight != h) {
        coverage.clear();
        try {
            coverage.assign(size_t(int64_t(w) * h), 0);
        } catch (const std::bad_alloc&) {
            // The map stays empty after a failed allocation, so this step draws nothing and the
            // next one tries again.
            coverage.clear();
            return true;
        }
        coverageWidth = w;
        coverageHeight = h;
    }
    BuildLineSegment(x, y);
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    brushBuilt = 1;
    FinishDrawnStep(x, y);
    return true;
}

void WipeTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, &NoAux<WipeTool>);
}

void WipeTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    // The clamp matters for large sizes: 30000 at scale 2 would be 60001, beyond what int16_t
    // holds.
    PlayScriptCode(code, AreaRules([](TQuoTool& t) {
                       // Wipe's size grows by one whole pixel instead of being rounded.
                       if (t.scaled != 0)
                           t.prms.size = ClampI16(std::trunc(float(t.prms.size) * t.sizeScale + 1.0f));
                   }));
}
