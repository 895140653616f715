/*
 * Warps the picture around a centre and lets a drag change one aspect of the warp at a time,
 * chosen by dragMode. SetParams fills the parameter block, BeginDrag turns it into working values,
 * and AdjustByDrag then changes those values as the drag moves. Each adjusted setting is also
 * written to the option block and to the stroke's record, so the three must stay in step.
 * Automatic strokes use the same modes: DrawDragKind picks a kind, DragStepsOf gives its steps,
 * and BoundDragSteps turns them round at the limits.
 */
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
    const uint8_t seed[1] = {OptionBlock<TWarpBlock>().wholePicture};
    SeedLibraryRow(false, seed, 1);
}

WarpTool::~WarpTool()
{}

void WarpTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    // The first step is made at the start point itself, so the stroke does not wait for a
    // movement.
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

// Puts the centre at the last point and replaces values too small to work with. The lower limits
// are written back to prms, so the block and the working copies agree.
void WarpTool::BeginDrag()
{
    TWarpPrms& p = prms.As<TWarpPrms>();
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
    turn = p.turn;
    permOffset = p.permOffset;
    // Shifts are stored as whole hundredths, so 25 becomes 0.25. Entries 0 and 1 are the field
    // offsets, 2 and 3 the squash; AdjustByDrag writes them back in the same order.
    fieldOffsetX = float(p.shifts[0]) / 100.0f;
    fieldOffsetY = float(p.shifts[1]) / 100.0f;
    squashX = float(p.shifts[2]) / 100.0f;
    squashY = float(p.shifts[3]) / 100.0f;
    // Edge fading applies only when the warp does not cover the whole picture.
    fade = (p.wholePicture == 0 && p.edgeFade != 0) ? 1 : 0;
    fadeWidth = kFadeWidth;
}

// The larger direction of the drag selects which value changes in modes 1 and 2. Without a record,
// only the working value and the option block are updated.
void WarpTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TWarpPrms* copy = record ? &record->prms3.As<TWarpPrms>() : nullptr;
    TWarpBlock block = OptionBlock<TWarpBlock>();
    const bool horizontal = Horizontal(dx, dy);
    int16_t mode = dragMode;
    // With the whole picture warped, the plain drag moves the field offsets instead of the centre.
    if (mode == 0 && prms.As<TWarpPrms>().wholePicture != 0)
        mode = 3;
    switch (mode) {
    case 1:
        if (horizontal) {
            // Two pixels of drag change the value by one, and a single pixel is lost in the
            // division.
            scale = int16_t(Clamp(scale + dx / 2, kMinStrength, kMaxStrength));
            block.scale = scale;
            StoreOptionBlock(block);
            if (copy)
                copy->strength = scale;
        } else {
            const int16_t v = int16_t(Clamp(int32_t(secondSizeF) + dy / 2, kMinStrength, kMaxStrength));
            secondSizeF = float(v);
            block.size2 = v;
            StoreOptionBlock(block);
            if (copy)
                copy->size2 = v;
        }
        break;
    case 2:
        if (horizontal) {
            const int16_t angle = int16_t(WrapDegrees(dx + turn));
            if (angle != turn) {
                turn = angle;
                block.turn = angle;
                StoreOptionBlock(block);
                if (copy)
                    copy->turn = angle;
            }
        } else {
            const int32_t level = dy / 2 + permOffset;
            // A level outside 0 to 255 is ignored, not clamped: from 250, a drag of 20 would give
            // 260, so the value stays at 250.
            if (level >= 0 && level <= 255 && level != permOffset) {
                permOffset = level;
                block.permOffset = int16_t(level);
                StoreOptionBlock(block);
                if (copy)
                    copy->permOffset = int16_t(level);
            }
        }
        break;
    case 3:
    case 4: {
        float& first = mode == 3 ? fieldOffsetX : squashX;
        float& second = mode == 3 ? fieldOffsetY : squashY;
        const int32_t a = Clamp(dx + int32_t(first * 100.0f), kMinShift, kMaxShift);
        // Mode 3 takes the vertical drag with its sign reversed, so dragging up raises the offset.
        // BoundDragSteps uses the inverted flip for the same reason.
        const int32_t b = Clamp((mode == 3 ? -dy : dy) + int32_t(second * 100.0f), kMinShift, kMaxShift);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (fa == first && fb == second)
            break;
        first = fa;
        second = fb;
        const int pair = mode == 3 ? 0 : 2;
        block.shifts[pair] = int16_t(a);
        block.shifts[pair + 1] = int16_t(b);
        StoreOptionBlock(block);
        if (copy) {
            // The record holds these as single bytes, which is enough because both were clamped to
            // -100 to 100.
            copy->shifts[pair] = int8_t(a);
            copy->shifts[pair + 1] = int8_t(b);
        }
        break;
    }
    default:
        // The float copies are refreshed only when the centre has really moved.
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            centreXF = float(centreX);
            centreYF = float(centreY);
        }
        break;
    }
}

// A whole-picture stroke never gets kind 1, the one that moves the centre: two draws in six give
// kind 2, the others kinds 3 to 6. Otherwise kind 1 comes up three times in nine, kind 2 twice,
// and the rest once each.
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
    // Kinds 2 and 3 both use mode 1, one along x and one along y, because that mode changes only
    // one value per step. A step of 4 changes it by 2.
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
    TWarpPrms& p = prms.As<TWarpPrms>();
    const TWarpBlock b = OptionBlock<TWarpBlock>();
    p.edgeFade = b.edgeFade;
    dragMode = b.dragMode;
    if (random) {
        p.wholePicture = OneInByte(6);
        p.variant = Draw(0, 1);
        p.permOffset = Draw(0, 255);
        p.size = Draw(222, 423);
        // The two sizes start equal in either branch; BeginDrag gives size3 a value of its own
        // only when it is 0.
        p.size3 = p.size;
        p.strength = Draw(6, 27);
        p.size2 = Draw(16, 59);
        for (int8_t& shift : p.shifts)
            shift = 0;
    } else {
        p.wholePicture = b.wholePicture;
        p.variant = b.variant;
        p.permOffset = b.permOffset;
        p.size = b.size;
        p.size3 = p.size;
        p.strength = b.scale;
        p.size2 = b.size2;
        for (int i = 0; i < 4; ++i)
            p.shifts[i] = int8_t(b.shifts[i]);
    }
    // Turn, edge fade, drag mode and wrap come from the option block even when the rest is drawn.
    p.turn = b.turn;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    RandomizeParams();
}

void WarpTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TWarpPrms& p = prms.As<TWarpPrms>();
    p.variant = Draw(0, 1);
    p.permOffset = Draw(0, 255);
    p.wholePicture = OneInByte(6);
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

// Reverses a step once its value reaches a limit. The limits are narrower than those of a manual
// drag: scale runs from 6 to 55 here, but from 1 to 111 there.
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
        // The margin is the size, but at most half the tile: with a width of 800, size 300 gives
        // 300 and size 423 gives 400. The two side margins therefore never overlap.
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
