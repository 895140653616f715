/*
 * Drives the Droste stroke, in which a centre is placed first and later motion edits the figure
 * instead of painting along a path. SetParams loads the parameters, and PrepareStroke marks the
 * shape as stale. BeginDrag turns the stored percentages into working values and builds the shape,
 * and AdjustByDrag then changes them according to dragMode. Automatic strokes use the same edits:
 * DrawDragKind and DragStepsOf choose a motion, and BoundDragSteps reverses it at the ends of its
 * range. The shape is rebuilt only after edits that affect it.
 */
#include "tools/droste_tool.h"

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

DrosteTool::DrosteTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    // The library row is seeded from the option block, so the class defaults have to be taken
    // first.
    const uint8_t seed[1] = {OptionBlock<TDrosteBlock>().wholePicture};
    SeedLibraryRow(false, seed, 1);
}

DrosteTool::~DrosteTool()
{}

void DrosteTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void DrosteTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
    shapeMask.reset();
    holeMask.reset();
}

int32_t DrosteTool::DrawDragKind(bool whole, int16_t) const
{
    // Kind 1 moves the centre, and with the whole picture AdjustByDrag turns that motion into
    // rotation, so it is left out here. Kind 4 gets half the draws; otherwise kinds 1 and 4 get a
    // third each and kinds 2 and 3 a sixth each.
    if (whole) {
        const int r = Random(4);
        return r == 0 ? 2 : (r == 1 ? 3 : 4);
    }
    const int r = Random(6);
    return r == 0 ? 2 : (r == 1 ? 3 : (r <= 3 ? 4 : 1));
}

strokes::TDragSteps DrosteTool::DragStepsOf(int32_t kind, int16_t) const
{
        // The steps pass through the divisions in AdjustByDrag: 6 down in kind 2 changes size2 by
        // 3, 8 across in kind 3 changes the zoom by 2 percent, and 8 across in kind 4 turns the
        // figure by 8 degrees.
        switch (kind) {
    case 1: return DrawnDrag(1, 4, 6);
    case 2: return FixedDrag(0, 0, 6);
    case 3: return FixedDrag(0, 8, 0);
    default: return FixedDrag(4, 8, 0);
    }
}

void DrosteTool::RenderLastStep() { ApplyWarp(); }

void DrosteTool::SetParams(bool random)
{
    TDrostePrms& p = prms.As<TDrostePrms>();
    const TDrosteBlock b = OptionBlock<TDrosteBlock>();
    p.edgeFade = b.edgeFade;
    // Compared with zero before narrowing, since a direct cast of a block value such as 256 would
    // give 0.
    p.alphaShape = uint8_t(b.alphaShape != 0 ? 1 : 0);
    fitToHole = b.fitToHole != 0 ? 1 : 0;
    dragMode = b.dragMode;
    if (random) {
        p.wholePicture = OneInByte(5);
        const int r = Random(18);
        // Draws 0 to 11 map to themselves, 12 to 14 to forms 0 to 2, and 15 to 17 to forms 5 to 7,
        // so those six forms are twice as likely as the rest.
        p.variant = int16_t(r <= 11 ? r : (r <= 14 ? r - 12 : r - 10));
        p.size = Draw(222, 362);
        p.size3 = Draw(30, 69);
        // Drawn before the variant is looked at, so the number of random draws is the same for all
        // forms. Two arms need both a hit and a form of 2 or less.
        const bool missed = !OneIn(4);
        p.strength = int16_t(missed || p.variant > 2 ? 1 : 2);
        if (OneIn(3))
            p.strength = int16_t(-p.strength);
        p.size2 = OneIn(4) ? Draw(0, 43) : int16_t(1);
    } else {
        p.wholePicture = b.wholePicture;
        p.variant = b.form;
        p.size = b.size;
        p.size3 = b.zoom;
        p.strength = b.arms;
        p.size2 = b.size2;
    }
    // The angle and shifts come from the block even when the other values are random.
    p.angle = b.angle;
    for (int i = 0; i < 4; ++i)
        p.shifts[i] = int8_t(b.shifts[i]);
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    // Must come last: for a preset with random parameters it overwrites the wholePicture value
    // chosen above.
    RandomizeParams();
}

void DrosteTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.As<TDrostePrms>().wholePicture = OneInByte(4);
}

void DrosteTool::PrepareStroke()
{
    startX = prms.x;
    startY = prms.y;
    // Forces a new shape, because the mask of an earlier stroke may belong to other parameters.
    shapeReady = 0;
    BeginStrokeRecord();
    EndPrepare();
}

void DrosteTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = DragRules(&ScaleSizes<kSize>);
    r.filter = [](const TQuoTool& t) { return t.prms.As<TDrostePrms>().wholePicture != 0 ? kStartOnly : int16_t(1); };
    StartPreset(p, random, atPoint, x, y, r);
}

void DrosteTool::PlanStroke() { PlanDragStroke(*this, false); }

void DrosteTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    if (dragMode == 4) {
        // Automatic rotation turns back at the ends instead of wrapping: at 355 degrees a step of
        // 8 would reach 363, so the step is reversed.
        FlipStep(stepX, int32_t(angle) + stepX, 0, 359);
    } else if (dragMode == 1) {
        FlipCentre(*this, box, startX, startY, std::min(box.width / 2, int32_t(prms.size)),
                   std::min(box.height / 2, int32_t(prms.size)));
    } else {
        // The divisors 4 and 2 must match those in AdjustByDrag, or the predicted value would not
        // be the one applied. The zoom band of 18 to 69 is narrower than the 10 to 90 allowed to a
        // drag by hand.
        FlipStep(stepX, stepX / 4 + int32_t(zoom * 100.0f), 18, 69);
        FlipStep(stepY, int32_t(secondSizeF) + stepY / 2, 0, 100);
    }
}

bool DrosteTool::StepStroke() { return DragStroke(*this, 1, true); }

bool DrosteTool::StrokeTo(int32_t x, int32_t y)
{
    return CentredStrokeTo(*this, x, y, &DrosteTool::EnsureDrosteShape);
}

void DrosteTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    // Fitting to the hole would alter the zoom and shifts, and a replay has to keep the recorded
    // ones.
    fitToHole = 0;
    ReplayEndState(*this, r, false);
}

void DrosteTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = DragRules<DrosteTool>(
        [](TQuoTool& t) {
            ScaleSizes<kSize>(t);
            if (t.player && t.player->opts.drosteCurrentArea != 0 && t.ctx)
                t.prms.effectsArea = t.ctx->effectsArea;
        },
        1);
    r.afterPrepare = [](TQuoTool& t) { static_cast<DrosteTool&>(t).shapeReady = 0; };
    PlayScriptCode(code, r);
}

void DrosteTool::BeginDrag()
{
    TDrostePrms& p = prms.As<TDrostePrms>();
    startX = lastX;
    startY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    // Zeros are replaced in prms itself, before the working values are derived. A zoom of 0 could
    // not be used, since the hole mask is enlarged by 1/zoom; size3 = 0 becomes 10, giving 0.1.
    p.size = std::max<int16_t>(p.size, 2);
    if (p.size3 == 0)
        p.size3 = 10;
    zoom = float(p.size3) / 100.0f;
    if (p.strength == 0)
        p.strength = 1;
    arms = float(p.strength);
    if (p.size2 == 0)
        p.size2 = 1;
    secondSizeF = float(p.size2);
    angle = p.angle;
    for (int i = 0; i < 4; ++i)
        shapeShifts[i] = float(p.shifts[i]) / 100.0f;
    // Built last, because the shape depends on the working values set above.
    BuildDrosteShape();
}

void DrosteTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* record = RecordCopy(*this);
    TDrostePrms* copy = record ? &record->As<TDrostePrms>() : nullptr;
    // A fresh copy of the whole block, so storing it back changes just the edited fields.
    TDrosteBlock block = OptionBlock<TDrosteBlock>();
    const bool whole = prms.As<TDrostePrms>().wholePicture != 0;
    if (dragMode == 4 || (dragMode == 1 && whole)) {
        // Drops the vertical part, so that moving up or down in this mode can't change the number
        // of arms.
        if (dragMode == 1)
            dy = 0;
        if (Horizontal(dx, dy)) {
            // One turn of correction is enough for ordinary motions: 350 degrees plus 20 gives
            // 370, stored as 10.
            const int16_t a = int16_t(WrapDegrees(dx + int32_t(angle)));
            if (a != angle) {
                angle = a;
                block.angle = a;
                StoreOptionBlock(block);
                if (copy)
                    copy->angle = a;
            }
        } else {
            // Integer division makes a vertical motion of less than 6 pixels leave the arm count
            // alone.
            int32_t n = int32_t(arms) + dy / 6;
            // The spiral needs at least one arm; a drag through 0 turns it the other way.
            n = n == 0 ? (dy < 0 ? -1 : 1) : Clamp(n, -6, 6);
            if (float(n) != arms) {
                arms = float(n);
                block.arms = int16_t(n);
                StoreOptionBlock(block);
                if (copy)
                    copy->strength = int16_t(n);
            }
        }
        return;
    }
    switch (dragMode) {
    case 3:
    case 2: {
        // Mode 3 edits the shape's pair of shifts, mode 2 the spiral centre's. With a shift of
        // 0.20, a dx of 10 adds 2 and gives 22 percent. The limit of 99 also keeps the value
        // within the record's int8_t.
        const int first = dragMode == 3 ? 2 : 0;
        const int32_t a = Clamp(dx / 4 + int32_t(shapeShifts[first] * 100.0f), -99, 99);
        const int32_t b = Clamp(-(dy / 4) + int32_t(shapeShifts[first + 1] * 100.0f), -99, 99);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (fa == shapeShifts[first] && fb == shapeShifts[first + 1])
            return;
        shapeShifts[first] = fa;
        shapeShifts[first + 1] = fb;
        block.shifts[first] = int16_t(a);
        block.shifts[first + 1] = int16_t(b);
        StoreOptionBlock(block);
        if (copy) {
            copy->shifts[first] = int8_t(a);
            copy->shifts[first + 1] = int8_t(b);
        }
        // Mode 2 leaves the mask as it is, so only mode 3 pays for a rebuild.
        if (dragMode == 3)
            BuildDrosteShape();
        return;
    }
    case 1:
        if (MoveCentre(*this, startX, startY, dx, dy, FrameWidth(), FrameHeight())) {
            brushCx = float(startX);
            brushCy = float(startY);
            // A shape taken from the alpha plane depends on the centre. Clearing shapeReady makes
            // the build read the plane again instead of reusing the present mask.
            if (alphaShape != 0 && !whole) {
                shapeReady = 0;
                BuildDrosteShape();
            }
        }
        return;
    default:
        if (Horizontal(dx, dy)) {
            const int32_t z = Clamp(dx / 4 + int32_t(zoom * 100.0f), 10, 90);
            if (float(z) / 100.0f != zoom) {
                zoom = float(z) / 100.0f;
                block.zoom = int16_t(z);
                StoreOptionBlock(block);
                if (copy)
                    copy->size3 = int16_t(z);
                // The hole mask is scaled by 1/zoom, so a new zoom needs a new shape. The size2
                // branch below needs none.
                BuildDrosteShape();
            }
        } else {
            const int32_t s = Clamp(int32_t(secondSizeF) + dy / 2, 1, 100);
            secondSizeF = float(s);
            block.size2 = int16_t(s);
            StoreOptionBlock(block);
            if (copy)
                copy->size2 = int16_t(s);
        }
        return;
    }
}
