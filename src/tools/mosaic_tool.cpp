/*
 * Sets up a mosaic warp and lets drags change its values between renderings. StartAt fills the
 * parameter block from random draws or the class option block, then PrepareStroke turns it into
 * working fields, so that order matters. BeginDrag places the centre, and AdjustByDrag moves it or
 * edits a value according to dragMode. Automatic drags take their mode and steps from DrawDragKind
 * and DragStepsOf, and BoundDragSteps turns the steps round.
 */
#include "tools/mosaic_tool.h"

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "sequons/script_player.h"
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

// Mosaic holds its stroke back until its values come down; at most this many times.
constexpr int32_t kMaxHeldBack = 200;

namespace {

uint8_t MosaicColourStyle(const TToolDraws& tool)
{
    const int r = tool.Random(12);
    return uint8_t(r == 11 ? 2 : (r >= 9 ? 1 : 0));
}

}  // namespace

MosaicTool::MosaicTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[11] = {OptionBlock<TMosaicBlock>().wholePicture, 11, 10, 10, 10, 21, 20, 20, 31, 30, 30};
    SeedLibraryRow(false, seed, 11);
}

MosaicTool::~MosaicTool()
{}

void MosaicTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void MosaicTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

// Kind 1 moves the centre, which has no use when the whole picture is covered, so that case yields
// only kinds 2 and 3. Otherwise draws of 9 and up give kind 1.
int32_t MosaicTool::DrawDragKind(bool whole, int16_t) const
{
    if (whole)
        return Random(9) > 5 ? 3 : 2;
    const int r = Random(14);
    return r > 8 ? 1 : (r <= 3 ? 3 : 2);
}

// The horizontal steps match the divisors in AdjustByDrag: 2 in mode 1 is halved to one unit of
// cell size, and 4 in mode 2 is quartered to one unit of bevel width. Smaller steps would truncate
// to zero and change nothing.
strokes::TDragSteps MosaicTool::DragStepsOf(int32_t kind, int16_t) const
{
        switch (kind) {
    case 1: return DrawnDrag(0, 6, 4);
    case 2: return FixedDrag(1, 2, 0);
    case 3: return FixedDrag(1, 0, 3);
    case 4: return FixedDrag(2, 4, 0);
    default: return FixedDrag(2, 0, 8);
    }
}

void MosaicTool::RenderLastStep() { ApplyWarp(); }

void MosaicTool::SetParams(bool random)
{
    TMosaicPrms& p = prms.As<TMosaicPrms>();
    const TMosaicBlock b = OptionBlock<TMosaicBlock>();
    dragMode = b.dragMode;
    if (random) {
        p.wholePicture = OneInByte(6);
        const int r = Random(16);
        p.cellKind = int16_t(r < 4 ? 3 : (r < 8 ? 4 : (r < 12 ? 6 : 8)));
        p.width = Draw(404, 807);
        p.height = Draw(343, 705);
        p.cellSize = Draw(12, 35);
        p.bevelWidth = Draw(4, 7);
        p.snapLevel = Draw(12, 57);
        p.colourStyle = MosaicColourStyle(*this);
        p.groutOn = uint8_t(OneIn(8) ? 0 : 1);
        p.lightAngle = Draw(0, 359);
        p.valueJ = 1;
        p.edgeJitter = OneInByte(8);
    } else {
        p.wholePicture = b.wholePicture;
        p.cellKind = b.cellKind;
        p.width = b.width;
        p.height = b.height;
        p.cellSize = b.cellSize;
        p.bevelWidth = b.bevelWidth;
        p.snapLevel = b.snapLevel;
        p.colourStyle = b.colourStyle;
        p.groutOn = b.groutOn;
        p.lightAngle = b.lightAngle;
        p.valueJ = b.valueJ;
        p.edgeJitter = b.edgeJitter;
    }
    p.groutWidth = b.groutWidth;
    p.jitter = b.jitter;
    RandomizeParams();
}

// Redraws the switches and the colour style but leaves the sizes alone. SetParams calls it last,
// so in preset mode with random values asked for, these draws replace the ones just made.
void MosaicTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TMosaicPrms& p = prms.As<TMosaicPrms>();
    p.wholePicture = OneInByte(6);
    p.colourStyle = MosaicColourStyle(*this);
    p.edgeJitter = OneInByte(8);
    p.groutOn = uint8_t(OneIn(8) ? 0 : 1);
}

// Copies the parameters into the fields that drags edit, turning percentages into fractions: a
// snap level of 45 becomes 0.45.
void MosaicTool::PrepareStroke()
{
    const TMosaicPrms& p = prms.As<TMosaicPrms>();
    BeginStrokeRecord();
    highlight = p.highlight;
    // Red sits in the lowest byte, so 0x00332211 unpacks to 0x11, 0x22, 0x33; the shadow is packed
    // below in the same order.
    highlightRgb[0] = uint8_t(p.highlight);
    highlightRgb[1] = uint8_t(p.highlight >> 8);
    highlightRgb[2] = uint8_t(p.highlight >> 16);
    for (int i = 0; i < 3; ++i)
        shadowRgb[i] = p.shadow[i];
    shadow = uint32_t(p.shadow[0]) | uint32_t(p.shadow[1]) << 8 | uint32_t(p.shadow[2]) << 16;
    snapLevel = float(p.snapLevel) * 0.01f;
    bevelWidth = p.bevelWidth;
    colourStyle = p.colourStyle;
    // Grout that is switched off becomes a width of zero here, while the parameter keeps its own
    // width.
    groutWidth = p.groutOn != 0 ? p.groutWidth : 0;
    jitter = float(p.jitter) * 0.01f;
    cellKind = p.cellKind;
    lightAngle = p.lightAngle;
    cellSize = p.cellSize;
    flagJ = p.valueJ != 0 ? 1 : 0;
    edgeJitter = p.edgeJitter != 0 ? 1 : 0;
    rebuild = 1;
    EndPrepare();
}

void MosaicTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules([](TQuoTool& t) {
                    ScaleSizes<kSize, kSize2, kSize3, kStrength>(t);
                    int16_t& grout = t.prms.As<TMosaicPrms>().groutWidth;
                    // Rounds to nearest and keeps one byte: 3 at scale 1.5 gives 5. The scaled
                    // width has to stay below 256 to survive the mask.
                    grout = int16_t(int32_t(float(grout) * t.sizeScale + 0.5f) & 0xFF);
                }));
}

void MosaicTool::PlanStroke() { PlanDragStroke(*this, true); }

// The bands lie inside the clamps of AdjustByDrag, for example 12 to 66 against 11 to 111 for cell
// size, so a value turns back before it sticks at a limit. The snap level uses the inverted form
// because a positive stepY lowers it.
void MosaicTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    if (dragMode == 2) {
        FlipStep(stepX, bevelWidth, 3, 8);
        FlipStep(stepY, lightAngle, 1, 358);
    } else if (dragMode == 1) {
        FlipStep(stepX, cellSize, 12, 66);
        FlipStepInverted(stepY, int32_t(snapLevel * 100.0f), 8, 99);
        // Near its end the stroke is held back until both values have come down again.
        TAutoPath& path = autoPath;
        // Fewer than three steps are left in the phase or the budget. Taking one off pathCounter
        // moves that end away, and the steps are pointed so that cell size and snap level fall. A
        // zero step cannot lower its value, so it does not hold the stroke.
        if ((path.phaseEnd - pathCounter < 3 || stepBudget - pathCounter < 3) && path.heldBack < kMaxHeldBack) {
            bool held = false;
            if (cellSize > 44 && stepX != 0) {
                --pathCounter;
                if (stepX > 0)
                    stepX = -stepX;
                held = true;
            }
            if (int32_t(snapLevel * 100.0f) > 66 && stepY != 0) {
                --pathCounter;
                if (stepY < 0)
                    stepY = -stepY;
                held = true;
            }
            // Counts calls, not steps taken off: with both values high, one call lowers
            // pathCounter by two but adds one here. The limit stops the holding even if a value
            // stays high.
            if (held)
                ++path.heldBack;
        }
    } else if (dragMode == 0) {
        FlipCentre(*this, box, centreX, centreY, std::min(box.width / 2, prms.size / 2),
                   std::min(box.height / 2, prms.size3 / 2));
    }
}

bool MosaicTool::StepStroke() { return DragStroke(*this, 0, false); }

bool MosaicTool::StrokeTo(int32_t x, int32_t y) { return CentredStrokeTo(*this, x, y); }

void MosaicTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayEndState(*this, r, true);
}

void MosaicTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, DragRules<MosaicTool>([](TQuoTool& t) {
                       ScaleSizes<kSize, kSize3, kStrength, kSize2>(t);
                       ScaleByte(t, kValueH);
                   }));
}

void MosaicTool::BeginDrag()
{
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    prms.size = std::max<int16_t>(prms.size, 4);
    prms.size3 = std::max<int16_t>(prms.size3, 4);
}

// A new value goes to the working field, the option block and, when there is one, the stroke
// record; leaving one out would make them disagree. Mode 0 on the whole picture has no centre to
// move, so it acts as mode 1.
void MosaicTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* record = RecordCopy(*this);
    TMosaicPrms* copy = record ? &record->As<TMosaicPrms>() : nullptr;
    TMosaicBlock block = OptionBlock<TMosaicBlock>();
    if (dragMode == 1 || (dragMode == 0 && prms.As<TMosaicPrms>().wholePicture != 0)) {
        if (Horizontal(dx, dy)) {
            // A cell size of 20 with dx 7 becomes 23, while a dx of 1 is truncated away and
            // nothing is stored.
            const int32_t v = Clamp(cellSize + dx / 2, 11, 111);
            if (v != cellSize) {
                cellSize = v;
                block.cellSize = int16_t(v);
                StoreOptionBlock(block);
                if (copy)
                    copy->cellSize = int16_t(v);
            }
        } else {
            const int32_t v = Clamp(int32_t(snapLevel * 100.0f - float(dy)), 1, 100);
            if (!copy || v != copy->snapLevel) {
                snapLevel = float(v) * 0.01f;
                block.snapLevel = int16_t(v);
                StoreOptionBlock(block);
                if (copy)
                    copy->snapLevel = int16_t(v);
            }
        }
        return;
    }
    if (dragMode == 2) {
        if (Horizontal(dx, dy)) {
            const int32_t v = Clamp(bevelWidth + dx / 4, 1, 11);
            if (!copy || v != copy->bevelWidth) {
                bevelWidth = v;
                block.bevelWidth = int16_t(v);
                StoreOptionBlock(block);
                if (copy)
                    copy->bevelWidth = int16_t(v);
            }
        } else {
            // The angle goes round instead of stopping at a limit, so it is wrapped where the
            // other values are clamped.
            const int32_t a = WrapDegrees(dy + lightAngle);
            if (!copy || a != copy->lightAngle) {
                lightAngle = a;
                block.lightAngle = int16_t(a);
                StoreOptionBlock(block);
                if (copy)
                    copy->lightAngle = int16_t(a);
            }
        }
        return;
    }
    if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
        brushCx = float(centreX);
        brushCy = float(centreY);
    }
}
