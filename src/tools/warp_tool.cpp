#include "tools/warp_tool.h"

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

WarpTool::WarpTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[1] = {BlockU8(20)};
    SeedLibraryRow(false, seed, 1);
}

WarpTool::~WarpTool()
{}

void WarpTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void WarpTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

namespace {

constexpr int16_t kFadeWidth = 25;
constexpr int32_t kMinStrength = 1, kMaxStrength = 111;
constexpr int32_t kMinShift = -100, kMaxShift = 100;

}  // namespace

bool WarpTool::StrokeTo(int32_t x, int32_t y) { return CentredStrokeTo(*this, x, y); }

void WarpTool::BeginDrag()
{
    TToolPrms& p = prms;
    centreX = lastX;
    centreY = lastY;
    centreXF = float(lastX);
    centreYF = float(lastY);
    if (p.size < 2)
        p.size = 2;
    if (p.size3 == 0)
        p.size3 = 10;
    if (p.strength == 0)
        p.strength = 1;
    if (p.size2 < 1)
        p.size2 = 1;
    scale = p.strength;
    secondSizeF = float(p.size2);
    turn = p.colourMode;
    permOffset = p.option;
    fieldOffsetX = float(SignedByte(p, 28)) / 100.0f;
    fieldOffsetY = float(SignedByte(p, 29)) / 100.0f;
    squashX = float(SignedByte(p, 30)) / 100.0f;
    squashY = float(SignedByte(p, 31)) / 100.0f;
    fade = (p.flagA == 0 && p.byteC != 0) ? 1 : 0;
    fadeWidth = kFadeWidth;
}

void WarpTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = record ? &record->prms3 : nullptr;
    const bool horizontal = Horizontal(dx, dy);
    int16_t mode = dragMode;
    if (mode == 0 && prms.flagA != 0)
        mode = 3;
    switch (mode) {
    case 1:
        if (horizontal) {
            scale = int16_t(Clamp(scale + dx / 2, kMinStrength, kMaxStrength));
            SetBlockI16(6, scale);
            if (copy)
                copy->strength = scale;
        } else {
            const int16_t v = int16_t(Clamp(int32_t(secondSizeF) + dy / 2, kMinStrength, kMaxStrength));
            secondSizeF = float(v);
            SetBlockI16(8, v);
            if (copy)
                copy->size2 = v;
        }
        break;
    case 2:
        if (horizontal) {
            const int16_t angle = int16_t(WrapDegrees(dx + turn));
            if (angle != turn) {
                turn = angle;
                SetBlockI16(10, angle);
                if (copy)
                    copy->colourMode = angle;
            }
        } else {
            const int32_t level = dy / 2 + permOffset;
            if (level >= 0 && level <= 255 && level != permOffset) {
                permOffset = level;
                SetBlockI16(4, int16_t(level));
                if (copy)
                    copy->option = int16_t(level);
            }
        }
        break;
    case 3:
    case 4: {
        float& first = mode == 3 ? fieldOffsetX : squashX;
        float& second = mode == 3 ? fieldOffsetY : squashY;
        const int32_t a = Clamp(dx + int32_t(first * 100.0f), kMinShift, kMaxShift);
        const int32_t b = Clamp((mode == 3 ? -dy : dy) + int32_t(second * 100.0f), kMinShift, kMaxShift);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (fa == first && fb == second)
            break;
        first = fa;
        second = fb;
        SetBlockI16(mode == 3 ? 12 : 16, int16_t(a));
        SetBlockI16(mode == 3 ? 14 : 18, int16_t(b));
        if (copy) {
            copy->SetAt<int8_t>(mode == 3 ? 28 : 30, int8_t(a));
            copy->SetAt<int8_t>(mode == 3 ? 29 : 31, int8_t(b));
        }
        break;
    }
    default:
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            centreXF = float(centreX);
            centreYF = float(centreY);
        }
        break;
    }
}

int32_t WarpTool::DrawDragKind(bool whole, int16_t) const
{
    if (whole) {
        const int r = Random(6);
        return r <= 3 ? r + 3 : 2;
    }
    const int r = Random(9);
    return r > 5 ? 1 : (r >= 4 ? 2 : r + 3);
}

strokes::TDragSteps WarpTool::DragStepsOf(int32_t kind, int16_t) const
{
        switch (kind) {
    case 1: return DrawnDrag(0, 4, 6);
    case 2: return FixedDrag(1, 4, 0);
    case 3: return FixedDrag(1, 0, 4);
    case 4: return FixedDrag(2, 6, 0);
    case 5: return DrawnDrag(3, 4, 4);
    default: return DrawnDrag(4, 4, 4);
    }
}

void WarpTool::RenderLastStep() { ApplyWarp(); }

void WarpTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    p.byteC = BlockU8(24);
    dragMode = BlockI16(22);
    if (random) {
        p.flagA = OneInByte(6);
        p.variant = Draw(0, 1);
        p.option = Draw(0, 255);
        p.size = Draw(222, 423);
        p.size3 = p.size;
        p.strength = Draw(6, 27);
        p.size2 = Draw(16, 59);
        SetBytes28(p, 0, 0, 0, 0);
    } else {
        p.flagA = BlockU8(20);
        p.variant = BlockI16(2);
        p.option = BlockI16(4);
        p.size = BlockI16(0);
        p.size3 = p.size;
        p.strength = BlockI16(6);
        p.size2 = BlockI16(8);
        SetBytes28(p, BlockU8(12), BlockU8(14), BlockU8(16), BlockU8(18));
    }
    p.colourMode = BlockI16(10);
    TakeAreaCode();
    TakeWrapByte(28);
    RandomizeParams();
}

void WarpTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = Draw(0, 1);
    prms.option = Draw(0, 255);
    prms.flagA = OneInByte(6);
}

void WarpTool::PrepareStroke()
{
    BeginStrokeRecord();
    EndPrepare();
}

void WarpTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules(&ScaleSizes<kSize, kSize2>));
}

void WarpTool::PlanStroke()
{
    if (!WorkFitsFrame())
        return;
    PlanDragStroke(*this, false);
}

void WarpTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    switch (dragMode) {
    case 4:
        FlipStep(stepX, squashX, -0.44f, 0.44f);
        FlipStep(stepY, squashY, -0.44f, 0.44f);
        break;
    case 3:
        FlipStep(stepX, fieldOffsetX, -0.96f, 0.96f);
        FlipStepInverted(stepY, fieldOffsetY, -0.96f, 0.96f);
        break;
    case 2: FlipStep(stepX, int32_t(turn), 0, 359); break;
    case 1:
        FlipStep(stepX, int32_t(scale), 6, 55);
        FlipStep(stepY, int32_t(secondSizeF), 11, 55);
        break;
    case 0:
        FlipCentre(*this, box, centreX, centreY, std::min(box.width / 2, int32_t(prms.size)),
                   std::min(box.height / 2, int32_t(prms.size)));
        break;
    default: break;
    }
}

bool WarpTool::StepStroke() { return DragStroke(*this, 0, false); }

void WarpTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayEndState(*this, r, false);
}

void WarpTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, DragRules<WarpTool>(&ScaleSizes<kSize, kSize2>));
}
