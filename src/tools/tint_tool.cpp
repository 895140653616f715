/*
 * Tints the picture in hue bands about a centre, and lets a drag edit the tint while it is shown.
 * SetParams fills prms from draws or the option block, and PrepareStroke converts it to the
 * working fields: radians, fractions and band widths. BeginDrag then fixes the centre, and
 * AdjustByDrag changes the working fields according to dragMode, writing most edits to the option
 * block and the stroke record too. Automatic drags draw a kind, take its mode and steps from
 * DragStepsOf, and use BoundDragSteps to turn back at the limits.
 */
#include "tools/tint_tool.h"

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

TintTool::TintTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    // The seed starts with the option block's wholePicture byte. Its own byte 5 is 10, so the seed
    // does not itself meet the below-10 condition tested on the next line.
    const uint8_t seed[9] = {OptionBlock<TTintBlock>().wholePicture, 10, 10, 10, 10, 10, 10, 10, 11};
    SeedLibraryRow(LibRowByte(5) < 10, seed, 9);
}

TintTool::~TintTool()
{}

void TintTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    // Draws once at the start point itself, so a press without movement already has a stroke.
    // PrepareStroke must come first because it sets the working fields.
    StrokeTo(x, y);
}

void TintTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

int32_t TintTool::DrawDragKind(bool whole, int16_t) const
{
    // With the whole picture tinted, kind 1 is left out, since it moves a centre. Of 6 draws, 4
    // and 5 give kind 2, 1 to 3 give kind 4, and 0 gives kind 5.
    if (whole) {
        const int r = Random(6);
        return r > 3 ? 2 : (r >= 1 ? 4 : 5);
    }
    // Of 9 draws, 6 to 8 give kind 1, 4 and 5 give kind 2, 1 to 3 give kind 4, and 0 gives kind 5.
    const int r = Random(9);
    return r > 5 ? 1 : (r >= 4 ? 2 : (r >= 1 ? 4 : 5));
}

strokes::TDragSteps TintTool::DragStepsOf(int32_t kind, int16_t) const
{
        // The kind is not the drag mode: kind 1 selects mode 0 and kind 5 selects mode 3.
        // DrawnDrag takes a range and a base, so kind 1 steps by 6 to 9 on each axis and kind 5 by
        // 4 to 7.
        switch (kind) {
    case 1: return DrawnDrag(0, 4, 6);
    case 2: return FixedDrag(1, 4, 0);
    case 3: return FixedDrag(1, 0, 11);
    case 4: return FixedDrag(2, 6, 0);
    case 5: return DrawnDrag(3, 4, 4);
    default: return DrawnDrag(4, 4, 4);
    }
}

void TintTool::SetParams(bool random)
{
    TTintPrms& p = prms.As<TTintPrms>();
    const TTintBlock b = OptionBlock<TTintBlock>();
    // The edge fade and the drag mode come from the option block even when the rest is drawn.
    p.edgeFade = b.edgeFade;
    dragMode = b.dragMode;
    if (random) {
        p.wholePicture = OneInByte(5);
        const int r = Random(6);
        // Of 6 draws, 0 gives noise, 1 the lattice, 2 and 3 squares, and 4 and 5 rings.
        p.pattern = int16_t(r == 0 ? 3 : (r == 1 ? 0 : (r <= 3 ? 2 : 1)));
        p.steps = Draw(0, 6);
        p.size = Draw(222, 382);
        p.size3 = p.size;
        // Strength, size2, hue and the shifts start at zero in a random tint; a drag can still
        // move them away from it.
        p.strength = 0;
        p.size2 = 0;
        p.hue = 0;
        for (int16_t& phase : p.phases)
            phase = Draw(0, 359);
        for (int16_t& period : p.periods)
            period = Draw(33, 87);
        for (uint8_t& weight : p.weights)
            weight = uint8_t(Draw(33, 65));
        for (int8_t& shift : p.shifts)
            shift = 0;
    } else {
        p.wholePicture = b.wholePicture;
        p.pattern = b.pattern;
        p.steps = b.steps;
        p.size = b.size;
        p.size3 = p.size;
        p.strength = b.strength;
        p.size2 = b.size2;
        p.hue = b.hue;
        for (int i = 0; i < 3; ++i) {
            p.phases[i] = b.phases[i];
            p.periods[i] = b.periods[i];
            p.weights[i] = b.weights[i];
        }
        for (int i = 0; i < 4; ++i)
            p.shifts[i] = int8_t(b.shifts[i]);
    }
    TakeAreaCode();
    prms.useCanvasWrap = b.wrap;
    kind = p.pattern;
    RandomizeParams();
}

void TintTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TTintPrms& p = prms.As<TTintPrms>();
    p.wholePicture = OneInByte(5);
    p.steps = Draw(0, 6);
}

void TintTool::PrepareStroke()
{
    TTintPrms& p = prms.As<TTintPrms>();
    brushCx = float(p.x);
    brushCy = float(p.y);
    lastX = p.x;
    lastY = p.y;
    AtLeast<int16_t>(p.size, 2);
    if (p.size3 == 0)
        p.size3 = 10;
    // Keeps every band width above zero.
    for (int16_t& period : p.periods)
        AtLeast<int16_t>(period, 1);
    tintVariant = p.pattern;
    tintStrength = p.strength;
    weight2 = float(p.size2) * 0.01f;
    hue = p.hue;
    hueRad = float(p.hue) * kDegToRad;
    weight1 = float(p.strength) * 0.01f;
    steps = p.steps;
    const int16_t* hues = p.phases;
    const int16_t* widths = p.periods;
    for (int i = 0; i < 3; ++i) {
        if (p.pattern == 3) {
            // Noise needs the phase as a byte and a width four times as large: phase 180 becomes
            // 127 and period 50 becomes 200. The other patterns leave bandBytes as it was.
            bandBytes[i] = int16_t(float(hues[i]) / 359.0f * 255.0f);
            bandWidths[i] = float(widths[i]) * 4.0f;
        } else {
            bandWidths[i] = float(widths[i]);
        }
        // Phase and hue are each below 360 degrees, so one subtraction is enough to bring the sum
        // back: 300 plus 100 gives 400, which becomes 40.
        hueAngles[i] = float(hues[i]) * kDegToRad + hueRad;
        if (hueAngles[i] >= kTwoPi)
            hueAngles[i] -= kTwoPi;
    }
    for (int i = 0; i < 3; ++i)
        levels[i] = float(p.weights[i]);
    for (int i = 0; i < 4; ++i)
        shifts[i] = float(p.shifts[i]) / 100.0f;
    plain = (p.wholePicture == 0 && p.edgeFade != 0) ? 1 : 0;
    fadeWidth = 25;
    BeginStrokeRecord();
    EndPrepare();
}

void TintTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules(&ScaleSizes<kSize, kValueK, kValueL, kValueM>));
}

void TintTool::PlanStroke() { PlanDragStroke(*this, false); }

void TintTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    // The automatic limits are tighter than those of AdjustByDrag, for example 0.44 here against
    // 1.0 there for the last two shifts.
    if (dragMode == 4) {
        FlipStep(stepX, shifts[2], -0.44f, 0.44f);
        FlipStep(stepY, shifts[3], -0.44f, 0.44f);
    } else if (dragMode == 3 || (dragMode == 0 && prms.As<TTintPrms>().wholePicture != 0)) {
        FlipStep(stepX, shifts[0], -0.9f, 0.9f);
        // Inverted because AdjustByDrag subtracts dy from this shift, so a positive step lowers
        // the value.
        FlipStepInverted(stepY, shifts[1], -0.9f, 0.9f);
    } else if (dragMode == 2) {
        // An automatic drag turns back at the ends of the hue circle, where a drag by hand goes
        // round.
        FlipStep(stepX, int32_t(hue), 0, 359);
    } else if (dragMode == 1) {
        FlipStep(stepX, int32_t(tintStrength), -44, 44);
        FlipStep(stepY, weight2, -0.22f, 0.22f);
    } else if (dragMode == 0) {
        FlipCentre(*this, box, centreX, centreY, std::min(box.width / 2, int32_t(prms.size)),
                   std::min(box.height / 2, int32_t(prms.size)));
    }
}

bool TintTool::StepStroke() { return DragStroke(*this, 0, false); }

bool TintTool::StrokeTo(int32_t x, int32_t y) { return CentredStrokeTo(*this, x, y); }

void TintTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayEndState(*this, r, false);
}

void TintTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, DragRules<TintTool>(&ScaleSizes<kSize, kValueK, kValueL, kValueM>));
}

void TintTool::BeginDrag()
{
    // The centre is kept both as integers, which MoveCentre edits, and as floats; the two must
    // stay equal.
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
}

void TintTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    // There may be no record to update, so each write through copy is guarded. The option block is
    // edited as a local copy and has to be stored back.
    TToolPrms* record = RecordCopy(*this);
    TTintPrms* copy = record ? &record->As<TTintPrms>() : nullptr;
    TTintBlock block = OptionBlock<TTintBlock>();
    const bool whole = prms.As<TTintPrms>().wholePicture != 0;
    if (dragMode == 3 || (dragMode == 0 && whole) || dragMode == 4) {
        const bool shift = dragMode != 4;
        const int first = shift ? 0 : 2;
        const int32_t limit = shift ? 99 : 100;
        // dx and dy are added to the present value in hundredths. A shift of 0.5 with dx 60 would
        // reach 110 and stops at 99 for the first pair or 100 for the second.
        const int32_t a = Clamp(dx + int32_t(shifts[first] * 100.0f), -limit, limit);
        const int32_t b = Clamp((shift ? -dy : dy) + int32_t(shifts[first + 1] * 100.0f), -limit, limit);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        // Stops here when nothing changed, for instance when both values already sit at their
        // limits, so the block is not stored again.
        if (fa == shifts[first] && fb == shifts[first + 1])
            return;
        shifts[first] = fa;
        shifts[first + 1] = fb;
        block.shifts[first] = int16_t(a);
        block.shifts[first + 1] = int16_t(b);
        StoreOptionBlock(block);
        if (copy) {
            copy->shifts[first] = int8_t(a);
            copy->shifts[first + 1] = int8_t(b);
        }
        return;
    }
    switch (dragMode) {
    case 1:
        if (Horizontal(dx, dy)) {
            // Integer division halves the movement and drops the remainder: a dx of 7 adds 3, and
            // a dx of 1 adds nothing.
            const int32_t v = Clamp(tintStrength + dx / 2, -100, 100);
            tintStrength = int16_t(v);
            weight1 = float(v) * 0.01f;
            block.strength = int16_t(v);
            StoreOptionBlock(block);
            if (copy)
                copy->strength = int16_t(v);
        } else {
            const int32_t v = Clamp(dy / 2 + int32_t(weight2 * 100.0f), -100, 100);
            weight2 = float(v) * 0.01f;
            block.size2 = int16_t(v);
            StoreOptionBlock(block);
            if (copy)
                copy->size2 = int16_t(v);
        }
        return;
    case 2:
        if (Horizontal(dx, dy)) {
            const int16_t h = int16_t(WrapDegrees(dx + int32_t(hue)));
            if (h == hue)
                return;
            hue = h;
            hueRad = float(h) * kDegToRad;
            const int16_t* offsets = prms.As<TTintPrms>().phases;
            for (int i = 0; i < 3; ++i) {
                // Rebuilt from the stored phases, as in PrepareStroke, so repeated drags do not
                // add up rounding errors.
                hueAngles[i] = float(offsets[i]) * kDegToRad + hueRad;
                if (hueAngles[i] >= kTwoPi)
                    hueAngles[i] -= kTwoPi;
            }
            block.hue = h;
            StoreOptionBlock(block);
            if (copy)
                copy->hue = h;
        } else {
            // Only the sign of q counts. A dy of 5 does nothing, while 6 and 30 both move the
            // curve by one step, and a move beyond 0 to 6 is ignored.
            const int32_t q = dy / 6;
            if (q == 0)
                return;
            const int32_t n = steps + (q > 0 ? 1 : -1);
            if (n < 0 || n > 6)
                return;
            steps = int16_t(n);
            block.steps = int16_t(n);
            StoreOptionBlock(block);
            if (copy)
                copy->steps = int16_t(n);
        }
        return;
    default:
        // Reached in mode 0 with a figure in the picture. Only the centre moves, so neither the
        // option block nor the record is written here.
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            brushCx = float(centreX);
            brushCy = float(centreY);
        }
        return;
    }
}
