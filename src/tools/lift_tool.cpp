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
    const uint8_t seed[5] = {BlockU8(18), 1, 11, 10, 10};
    SeedLibraryRow(false, seed, 5);
}

LiftTool::~LiftTool()
{}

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
    default: DrawLift0(); break;
    }
}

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
    if (kind != 2 && variant != 0)
        return FixedDrag(1, 0, 2);
    return FixedDrag(1, 4, 0);
}

void LiftTool::RenderLastStep() { DrawLift(); }

void LiftTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    dragMode = BlockI16(20);
    if (random) {
        p.flagA = OneInByte(11);
        p.variant = LiftVariant(*this);
        p.size = Draw(404, 807);
        p.size3 = Draw(343, 705);
        p.strength = Draw(11, 21);
        p.size2 = Draw(99, 197);
        p.valueH = OneInByte(3);
    } else {
        p.flagA = BlockU8(18);
        p.variant = BlockI16(4);
        p.size = BlockI16(0);
        p.size3 = BlockI16(2);
        p.strength = BlockI16(6);
        p.size2 = BlockI16(8);
        p.valueH = BlockI16(16);
    }
    RandomizeParams();
}

void LiftTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.flagA = OneInByte(11);
    prms.variant = LiftVariant(*this);
    prms.valueH = OneInByte(3);
}

void LiftTool::PrepareStroke()
{
    TToolPrms& p = prms;
    BeginStrokeRecord();
    liftSize2 = p.size2;
    liftStrength = p.strength;
    liftValueH = p.valueH;
    AtLeast<int16_t>(p.size, int16_t(2 * p.strength));
    AtLeast<int16_t>(p.size3, int16_t(2 * p.strength));
    rebuild = 1;
    EndPrepare();
}

void LiftTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules(&ScaleSizes<kSize, kSize2, kSize3, kStrength>));
}

void LiftTool::PlanStroke() { PlanDragStroke(*this, true); }

void LiftTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    if (dragMode == 1) {
        FlipStep(stepX, liftSize2, 44, 121);
        if (prms.variant != 0)
            FlipStep(stepY, liftStrength, 12, 28);
    } else if (dragMode == 0) {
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
    if (prms.flagA != 0 && g) {
        rectWidth = g->tileWidth;
        rectHeight = g->tileHeight;
        rectLeft = g->tileLeft;
        rectTop = g->tileTop;
        centreX = rectLeft + rectWidth / 2;
        centreY = rectTop + rectHeight / 2;
        brushCx = float(centreX);
        brushCy = float(centreY);
    } else {
        rectWidth = prms.size;
        rectHeight = prms.size3;
        rectLeft = centreX - prms.size / 2;
        rectTop = centreY - prms.size3 / 2;
    }
}

void LiftTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* copy = RecordCopy(*this);
    if (dragMode == 1 || (dragMode == 0 && prms.flagA != 0)) {
        const auto setSize2 = [&](int32_t d) {
            const int32_t s = Clamp(d + liftSize2, 8, 222);
            if (copy && s == copy->size2)
                return;
            liftSize2 = s;
            SetBlockI16(8, int16_t(s));
            if (copy)
                copy->size2 = int16_t(s);
        };
        if (Horizontal(dx, dy)) {
            setSize2(dx);
        } else if (prms.variant != 0) {
            const int32_t t = Clamp(liftStrength + dy / 2, 8, 99);
            if (t != liftStrength) {
                liftStrength = t;
                SetBlockI16(6, int16_t(t));
                if (copy)
                    copy->strength = int16_t(t);
            }
        } else {
            setSize2(std::abs(dy) > std::abs(dx) ? dy : dx);
        }
        return;
    }
    if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
        brushCx = float(centreX);
        brushCy = float(centreY);
    }
}
