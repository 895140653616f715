/*
 * Redraws a rectangle of the picture with one of five renderers while a drag either moves its
 * centre or changes its lift height and cell size. PrepareStroke copies the parameters into
 * working fields that the drag then alters. Each StrokeTo applies the drag, places the rectangle
 * from the resulting centre and draws, in that order, because each stage reads what the one before
 * it left. Drag changes to height and cell size are also written to the class options and, when
 * there is one, the stroke's record.
 */
#include "tools/lift_tool.h"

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

namespace {

// Of 30 equal outcomes, variants 0 to 4 get 7, 6, 7, 5 and 5.
int16_t LiftVariant(const TToolDraws& tool)
{
    const int r = tool.Random(30);
    return int16_t(r <= 6 ? 0 : (r <= 12 ? 1 : (r <= 19 ? 2 : (r <= 24 ? 3 : 4))));
}

}  // namespace

LiftTool::LiftTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[5] = {OptionBlock<TLiftBlock>().wholePicture, 1, 11, 10, 10};
    SeedLibraryRow(false, seed, 5);
}

LiftTool::~LiftTool()
{}

// Ends with a StrokeTo at the start point, so the effect shows before the pointer moves. That call
// needs the working fields PrepareStroke sets.
void LiftTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void LiftTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
}

void LiftTool::DrawLift()
{
    switch (prms.variant) {
    case 4: DrawLift4(); break;
    case 3: DrawLift3(); break;
    case 2: DrawLift2(); break;
    case 1: DrawLift1(); break;
    // Variant 0 and values outside 1 to 4 end up here.
    default: DrawLift0(); break;
    }
}

// With the whole picture, kind 1 is not chosen, and kind 3 comes up three times in nine if the
// variant is above 0. Otherwise kind 1 gets 6 of 14 outcomes, kind 2 gets 6, and the remaining 2
// go to kind 3, or to kind 2 for variant 0.
int32_t LiftTool::DrawDragKind(bool whole, int16_t variant) const
{
    if (whole)
        return (Random(9) > 5 && variant > 0) ? 3 : 2;
    const int r = Random(14);
    if (r > 7)
        return 1;
    if (r >= 6)
        return variant > 0 ? 3 : 2;
    return 2;
}

strokes::TDragSteps LiftTool::DragStepsOf(int32_t kind, int16_t variant) const
{
        if (kind == 1)
        return DrawnDrag(0, 6, 4);
    // Kind 3 with variant 0 falls through to the same steps as kind 2.
    if (kind != 2 && variant != 0)
        return FixedDrag(1, 0, 2);
    return FixedDrag(1, 4, 0);
}

// Draws again from the rectangle and values the last step left, without applying a drag.
void LiftTool::RenderLastStep() { DrawLift(); }

void LiftTool::SetParams(bool random)
{
    TLiftPrms& p = prms.As<TLiftPrms>();
    const TLiftBlock b = OptionBlock<TLiftBlock>();
    // The drag mode follows the class options even when the other values are random.
    dragMode = b.dragMode;
    if (random) {
        p.wholePicture = OneInByte(11);
        p.renderer = LiftVariant(*this);
        p.width = Draw(404, 807);
        p.height = Draw(343, 705);
        p.cellSide = Draw(11, 21);
        p.liftHeight = Draw(99, 197);
        p.invert = OneInByte(3);
    } else {
        p.wholePicture = b.wholePicture;
        p.renderer = b.renderer;
        p.width = b.width;
        p.height = b.height;
        p.cellSide = b.cellSide;
        p.liftHeight = b.liftHeight;
        p.invert = b.invert;
    }
    RandomizeParams();
}

// Changes three choices for a random preset and leaves the sizes, cell side and lift height as
// they are.
void LiftTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TLiftPrms& p = prms.As<TLiftPrms>();
    p.wholePicture = OneInByte(11);
    p.renderer = LiftVariant(*this);
    p.invert = OneInByte(3);
}

void LiftTool::PrepareStroke()
{
    TLiftPrms& p = prms.As<TLiftPrms>();
    BeginStrokeRecord();
    liftSize2 = p.liftHeight;
    liftStrength = p.cellSide;
    liftValueH = p.invert;
    // Keeps the rectangle at least two cells wide and high: a cell side of 11 needs 22 pixels.
    AtLeast<int16_t>(p.width, int16_t(2 * p.cellSide));
    AtLeast<int16_t>(p.height, int16_t(2 * p.cellSide));
    rebuild = 1;
    EndPrepare();
}

void LiftTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules(&ScaleSizes<kSize, kSize2, kSize3, kStrength>));
}

void LiftTool::PlanStroke() { PlanDragStroke(*this, true); }

// Keeps an automatic drag within bounds by turning its steps. The bounds for height and cell size
// are narrower than the 8 to 222 and 8 to 99 that AdjustByDrag accepts.
void LiftTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    if (dragMode == 1) {
        FlipStep(stepX, liftSize2, 44, 121);
        if (prms.variant != 0)
            FlipStep(stepY, liftStrength, 12, 28);
    } else if (dragMode == 0) {
        // The margin is half the rectangle but at most half the box, so a size of 800 in a box 600
        // wide uses 300 instead of 400.
        FlipCentre(*this, box, centreX, centreY, std::min(box.width / 2, prms.size / 2),
                   std::min(box.height / 2, prms.size3 / 2));
    }
}

bool LiftTool::StepStroke() { return DragStroke(*this, 0, false); }

bool LiftTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(true, false) || !WorkFitsFrame() || !SnapshotFitsFrame())
        return true;
    DragTo(*this, x, y);
    PlaceLiftRect();
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = dragMode;
    DrawLift();
    FinishDrawnStep(x, y);
    return true;
}

void LiftTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayEndState(*this, r, true);
}

void LiftTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, DragRules<LiftTool>([](TQuoTool& t) {
                       ScaleSizes<kSize, kSize3, kStrength, kSize2>(t);
                       ScaleByte(t, kValueH);
                   }));
}

// A drag takes hold at the last point. The float centre repeats the integer one and has to change
// together with it.
void LiftTool::BeginDrag()
{
    centreX = lastX;
    centreY = lastY;
    brushCx = float(lastX);
    brushCy = float(lastY);
    prms.size = std::max<int16_t>(prms.size, 4);
    prms.size3 = std::max<int16_t>(prms.size3, 4);
}

void LiftTool::PlaceLiftRect()
{
    const TCanvasGeom* g = Geom();
    const TLiftPrms& p = prms.As<TLiftPrms>();
    // The whole-picture choice replaces the dragged centre with the tile's own. Without geometry
    // the parameter size around the current centre is used instead.
    if (p.wholePicture != 0 && g) {
        rectWidth = g->tileWidth;
        rectHeight = g->tileHeight;
        rectLeft = g->tileLeft;
        rectTop = g->tileTop;
        centreX = rectLeft + rectWidth / 2;
        centreY = rectTop + rectHeight / 2;
        brushCx = float(centreX);
        brushCy = float(centreY);
    } else {
        rectWidth = p.width;
        rectHeight = p.height;
        // Integer halving puts the odd pixel on the right: width 405 begins 202 pixels left of the
        // centre.
        rectLeft = centreX - p.width / 2;
        rectTop = centreY - p.height / 2;
    }
}

void LiftTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* record = RecordCopy(*this);
    TLiftPrms* copy = record ? &record->As<TLiftPrms>() : nullptr;
    TLiftBlock block = OptionBlock<TLiftBlock>();
    // A rectangle that covers the whole picture has nowhere to move, so in drag mode 0 it takes
    // the value changes of mode 1 as well.
    if (dragMode == 1 || (dragMode == 0 && prms.As<TLiftPrms>().wholePicture != 0)) {
        const auto setSize2 = [&](int32_t d) {
            const int32_t s = Clamp(d + liftSize2, 8, 222);
            // When a record exists and already holds this height, nothing is stored. At 200, a
            // move of 40 stops at 222.
            if (copy && s == copy->liftHeight)
                return;
            liftSize2 = s;
            block.liftHeight = int16_t(s);
            StoreOptionBlock(block);
            if (copy)
                copy->liftHeight = int16_t(s);
        };
        if (Horizontal(dx, dy)) {
            setSize2(dx);
        } else if (prms.As<TLiftPrms>().renderer != 0) {
            // Vertical movement counts half, so a move of one pixel rounds to 0 and leaves a cell
            // side within the range unchanged.
            const int32_t t = Clamp(liftStrength + dy / 2, 8, 99);
            if (t != liftStrength) {
                liftStrength = t;
                block.cellSide = int16_t(t);
                StoreOptionBlock(block);
                if (copy)
                    copy->cellSide = int16_t(t);
            }
        } else {
            // Renderer 0 has no cell side to drag, so a vertical move changes the height too, by
            // the longer of the two distances.
            setSize2(std::abs(dy) > std::abs(dx) ? dy : dx);
        }
        return;
    }
    if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
        brushCx = float(centreX);
        brushCy = float(centreY);
    }
}
