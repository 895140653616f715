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
    const uint8_t seed[11] = {BlockU8(32), 11, 10, 10, 10, 21, 20, 20, 31, 30, 30};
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

int32_t MosaicTool::DrawDragKind(bool whole, int16_t) const
{
    if (whole)
        return Random(9) > 5 ? 3 : 2;
    const int r = Random(14);
    return r > 8 ? 1 : (r <= 3 ? 3 : 2);
}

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
    TToolPrms& p = prms;
    dragMode = BlockI16(36);
    if (random) {
        p.flagA = OneInByte(6);
        const int r = Random(16);
        p.variant = int16_t(r < 4 ? 3 : (r < 8 ? 4 : (r < 12 ? 6 : 8)));
        p.size = Draw(404, 807);
        p.size3 = Draw(343, 705);
        p.strength = Draw(12, 35);
        p.size2 = Draw(4, 7);
        SetI16At18(p, Draw(12, 57));
        SetByte24(p, MosaicColourStyle(*this));
        SetByte25(p, uint8_t(OneIn(8) ? 0 : 1));
        p.option = Draw(0, 359);
        p.valueJ = 1;
        p.valueK = OneInByte(8);
    } else {
        p.flagA = BlockU8(32);
        p.variant = BlockI16(4);
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.strength = BlockI16(6);
        p.size2 = BlockI16(8);
        SetI16At18(p, BlockI16(12));
        SetByte24(p, BlockU8(16));
        SetByte25(p, BlockU8(34));
        p.option = BlockI16(22);
        p.valueJ = BlockU8(33);
        p.valueK = BlockI16(18);
    }
    p.valueH = BlockI16(10);
    p.valueI = BlockI16(14);
    RandomizeParams();
}

void MosaicTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.flagA = OneInByte(6);
    SetByte24(prms, MosaicColourStyle(*this));
    prms.valueK = OneInByte(8);
    SetByte25(prms, uint8_t(OneIn(8) ? 0 : 1));
}

void MosaicTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    highlight = p.colour;
    highlightRgb[0] = uint8_t(p.colour);
    highlightRgb[1] = uint8_t(p.colour >> 8);
    highlightRgb[2] = uint8_t(p.colour >> 16);
    shadowRgb[0] = p.byteE;
    shadowRgb[1] = p.byteF;
    shadowRgb[2] = p.byteG;
    shadow = uint32_t(p.byteE) | uint32_t(p.byteF) << 8 | uint32_t(p.byteG) << 16;
    snapLevel = float(p.At<int16_t>(18)) * 0.01f;
    bevelWidth = p.size2;
    colourStyle = p.At<uint8_t>(24);
    groutWidth = p.At<uint8_t>(25) != 0 ? p.valueH : 0;
    jitter = float(p.valueI) * 0.01f;
    cellKind = p.variant;
    lightAngle = p.option;
    cellSize = p.strength;
    flagJ = p.valueJ != 0 ? 1 : 0;
    edgeJitter = p.valueK != 0 ? 1 : 0;
    rebuild = 1;
    EndPrepare();
}

void MosaicTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules([](TQuoTool& t) {
                    ScaleSizes<kSize, kSize2, kSize3, kStrength>(t);
                    const int32_t h = int32_t(float(t.prms.valueH) * t.sizeScale + 0.5f);
                    t.prms.SetAt<int16_t>(kValueH, int16_t(h & 0xFF));
                }));
}

void MosaicTool::PlanStroke() { PlanDragStroke(*this, true); }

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

void MosaicTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    if (dragMode == 1 || (dragMode == 0 && prms.flagA != 0)) {
        if (Horizontal(dx, dy)) {
            const int32_t v = Clamp(cellSize + dx / 2, 11, 111);
            if (v != cellSize) {
                cellSize = v;
                SetBlockI16(6, int16_t(v));
                if (copy)
                    copy->strength = int16_t(v);
            }
        } else {
            const int32_t v = Clamp(int32_t(snapLevel * 100.0f - float(dy)), 1, 100);
            if (!copy || v != copy->At<int16_t>(18)) {
                snapLevel = float(v) * 0.01f;
                SetBlockI16(12, int16_t(v));
                if (copy)
                    copy->SetAt<int16_t>(18, int16_t(v));
            }
        }
        return;
    }
    if (dragMode == 2) {
        if (Horizontal(dx, dy)) {
            const int32_t v = Clamp(bevelWidth + dx / 4, 1, 11);
            if (!copy || v != copy->size2) {
                bevelWidth = v;
                SetBlockI16(8, int16_t(v));
                if (copy)
                    copy->size2 = int16_t(v);
            }
        } else {
            const int32_t a = WrapDegrees(dy + lightAngle);
            if (!copy || a != copy->option) {
                lightAngle = a;
                SetBlockI16(22, int16_t(a));
                if (copy)
                    copy->option = int16_t(a);
            }
        }
        return;
    }
    if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
        brushCx = float(centreX);
        brushCy = float(centreY);
    }
}
