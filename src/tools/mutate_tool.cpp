/*
 * Prepares and steers a warp through an elliptic function about a centre. The constructor builds
 * the number tables; SetParams fills the parameter block, and BeginDrag, not PrepareStroke, copies
 * it into the working values and flags. AdjustByDrag then changes those values step by step and
 * writes edited ones back to the option block and to the stroke record if there is one. Automatic
 * drags get a kind from DrawDragKind and its mode and steps from DragStepsOf, and BoundDragSteps
 * turns them back.
 */
#include "tools/mutate_tool.h"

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

#include <cmath>

MutateTool::MutateTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    BuildEllipticTables();
    TakeClassDefaults(kTypeCode);
    const TMutateBlock b = OptionBlock<TMutateBlock>();
    const uint8_t seed[5] = {b.wholePicture, b.spiral, b.postMap, b.elliptic, b.oneSector};
    SeedLibraryRow(false, seed, 5);
}

MutateTool::~MutateTool()
{}

void MutateTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
    StrokeTo(x, y);
}

void MutateTool::ReleaseBuffers()
{
    ReleaseStroke();
    brushBuilt = 0;
    mapCache.reset();
}

// Runs the arithmetic-geometric mean from 1 and the square root of one half: the first step gives
// about 0.85355 and 0.84090, and the pair closes in very quickly. agmC holds the reciprocals of
// agmA, with 1e7 in place of a division by zero.
void MutateTool::BuildEllipticTables()
{
    constexpr int kMaxSteps = 14;
    ellM = 0.5;
    ellK = std::sqrt(0.5);
    ellInvK = 1.0 / ellK;
    quarterPeriod = double(1.3110287f);
    agmA[0] = 1.0;
    agmC[0] = 1.0;
    agmG[0] = ellK;
    int n = 0;
    // Step n writes entry n + 1, so a last n of 14 fills index 15, the end of the 16-entry arrays.
    // Raising kMaxSteps needs longer arrays.
    while (n <= kMaxSteps) {
        // Stops once the gap between the two means is within 2 to the power -50 of their sum,
        // close to the limit of double precision.
        if (std::fabs(agmA[n] + agmG[n]) * 8.881784197001252e-16 >= std::fabs(agmA[n] - agmG[n]))
            break;
        agmA[n + 1] = (agmA[n] + agmG[n]) * 0.5;
        agmC[n + 1] = agmA[n + 1] == 0.0 ? 1e7 : 1.0 / agmA[n + 1];
        agmG[n + 1] = std::sqrt(agmA[n] * agmG[n]);
        ++n;
    }
    agmSteps = n;
}

// For the whole picture, kind 1, which moves the centre, is never drawn. Draws of 0 and 1 become
// kinds 4 and 5 through r + 4, and kind 5 is the default case of DragStepsOf.
int32_t MutateTool::DrawDragKind(bool whole, int16_t) const
{
    if (whole) {
        const int r = Random(6);
        return r > 2 ? 2 : (r == 2 ? 3 : r + 4);
    }
    const int r = Random(10);
    return r > 5 ? 1 : (r >= 3 ? 2 : (r == 2 ? 3 : r + 4));
}

strokes::TDragSteps MutateTool::DragStepsOf(int32_t kind, int16_t) const
{
        switch (kind) {
    case 1: return DrawnDrag(0, 4, 6);
    case 2: return FixedDrag(1, 6, 0);
    case 3: return FixedDrag(1, 0, 6);
    case 4: return FixedDrag(2, 6, 0);
    default: return FixedDrag(2, 0, 6);
    }
}

void MutateTool::RenderLastStep() { ApplyWarp(); }

void MutateTool::SetParams(bool random)
{
    TMutatePrms& p = prms.As<TMutatePrms>();
    const TMutateBlock b = OptionBlock<TMutateBlock>();
    // oneSector has to be set before the random branch, which picks the strength by it.
    p.edgeFade = b.edgeFade;
    p.oneSector = b.oneSector;
    dragMode = b.dragMode;
    if (random) {
        p.wholePicture = OneInByte(5);
        p.variant = Draw(0, 5);
        p.size = Draw(202, 342);
        p.size3 = p.size;
        if (p.oneSector != 0)
            p.strength = OneIn(6) ? Draw(1, 2) : int16_t(1);
        else
            p.strength = int16_t(Random(8) < 2 ? 2 : 1);
        if (OneIn(4))
            p.strength = int16_t(-p.strength);
        p.size2 = OneIn(11) ? Draw(1, 33) : int16_t(1);
    } else {
        p.wholePicture = b.wholePicture;
        p.variant = b.variant;
        p.size = b.size;
        p.size3 = p.size;
        p.strength = b.strength;
        p.size2 = b.size2;
    }
    p.angle = b.angle;
    if (random) {
        for (int8_t& shift : p.shifts)
            shift = 0;
        // Here postMap is drawn only together with spiral, and variant 3 gets spiral one time in
        // three rather than one in two.
        if (p.variant != 3) {
            p.spiral = uint8_t(Random(2));
            p.postMap = p.spiral == 1 ? OneInByte(3) : uint8_t(0);
        } else if (OneIn(3)) {
            p.spiral = 1;
            p.postMap = OneInByte(3);
        } else {
            p.spiral = 0;
            p.postMap = 0;
        }
        p.elliptic = OneInByte(15);
    } else {
        for (int i = 0; i < 4; ++i)
            p.shifts[i] = int8_t(b.shifts[i]);
        p.spiral = uint8_t(b.spiral != 0 ? 1 : 0);
        p.postMap = b.postMap;
        p.elliptic = uint8_t(b.elliptic != 0 ? 1 : 0);
    }
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    RandomizeParams();
}

// Runs at the end of SetParams and overrides its switches, but only in preset mode with random
// values asked for. Unlike there, postMap can be set without spiral, with a chance of one in k.
void MutateTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TMutatePrms& p = prms.As<TMutatePrms>();
    p.wholePicture = OneInByte(5);
    int k;
    if (p.variant == 3) {
        if (OneIn(4)) {
            p.spiral = 1;
            k = 3;
        } else {
            p.spiral = 0;
            k = 6;
        }
    } else {
        p.spiral = uint8_t(Random(2));
        k = (p.spiral == 1 || p.variant == 2) ? 3 : 6;
    }
    p.postMap = OneInByte(k);
    p.elliptic = OneInByte(12);
}

void MutateTool::PrepareStroke()
{
    BeginStrokeRecord();
    EndPrepare();
}

void MutateTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    StartPreset(p, random, atPoint, x, y, DragRules([](TQuoTool& t) {
                    t.prms.size = int16_t(int32_t(double(t.prms.size) * double(t.sizeScale) + 0.5));
                }));
}

void MutateTool::PlanStroke()
{
    if (!WorkFitsFrame())
        return;
    PlanDragStroke(*this, false);
}

void MutateTool::BoundDragSteps()
{
    const TTileBox box = TileBoxOf(*this);
    if (dragMode == 2) {
        // The step is halved as in AdjustByDrag, so the test sees the value the step would lead
        // to: q1 of 0.85 with stepX 12 gives 91, past the band's 90 but inside the clamp at 100.
        FlipStep(stepX, stepX / 2 + int32_t(q1 * 100.0), -90, 90);
        FlipStepInverted(stepY, -(stepY / 2) + int32_t(q2 * 200.0), -90, 90);
    } else if (dragMode == 1) {
        // Held between 0 and 359 so that an automatic turn goes back instead of wrapping round.
        FlipStep(stepX, int32_t(angle) + stepX, 0, 359);
        FlipStep(stepY, int32_t(secondSizeF) + stepY / 2, 0, 100);
    } else if (dragMode == 0) {
        FlipCentre(*this, box, centreX, centreY, std::min(box.width / 2, int32_t(prms.size)),
                   std::min(box.height / 2, int32_t(prms.size)));
    }
}

bool MutateTool::StepStroke() { return DragStroke(*this, 0, false); }

bool MutateTool::StrokeTo(int32_t x, int32_t y) { return CentredStrokeTo(*this, x, y); }

void MutateTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayEndState(*this, r, false);
}

void MutateTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, DragRules<MutateTool>(&ScaleSizes<kSize>));
}

void MutateTool::BeginDrag()
{
    TMutatePrms& p = prms.As<TMutatePrms>();
    centreX = lastX;
    centreY = lastY;
    centreXD = double(lastX);
    centreYD = double(lastY);
    // Size is raised to at least 2; the next three values are replaced only when zero, so a
    // negative strength keeps its sign.
    p.size = std::max<int16_t>(p.size, 2);
    if (p.size3 == 0)
        p.size3 = 10;
    if (p.strength == 0)
        p.strength = 1;
    strengthD = double(p.strength);
    if (p.size2 == 0)
        p.size2 = 1;
    secondSizeF = float(p.size2);
    angle = p.angle;
    q1 = double(p.shifts[2]) / 100.0;
    q2 = double(p.shifts[3]) / 100.0;
    kernelFlags[0] = p.spiral;
    kernelFlags[1] = p.postMap != 0 ? 1 : 0;
    kernelFlags[2] = p.elliptic;
    // A plain figure has no spiral, postMap or elliptic flag and a variant of at most 1. The edge
    // fade follows its parameter, except that a whole picture that is not plain gets none.
    const bool plain = kernelFlags[0] == 0 && kernelFlags[1] == 0 && kernelFlags[2] == 0 && p.variant <= 1;
    kernelFlags[3] = plain ? 1 : 0;
    kernelFlags[4] = (p.wholePicture != 0 && !plain) ? 0 : (p.edgeFade != 0 ? 1 : 0);
    fadeWidth = 15;
}

void MutateTool::AdjustByDrag(int32_t dx, int32_t dy)
{
    TToolPrms* record = RecordCopy(*this);
    TMutatePrms* copy = record ? &record->As<TMutatePrms>() : nullptr;
    TMutateBlock block = OptionBlock<TMutateBlock>();
    // dragMode is a member, so later steps and BoundDragSteps also use mode 1, while the option
    // block keeps its own mode. Dropping dy keeps this step from changing the size.
    if (dragMode == 0 && prms.As<TMutatePrms>().wholePicture != 0) {
        // The whole picture has no centre to move: the drag turns and sizes it instead.
        dragMode = 1;
        dy = 0;
    }
    switch (dragMode) {
    case 1:
        if (Horizontal(dx, dy)) {
            const int16_t a = int16_t(WrapDegrees(dx + int32_t(angle)));
            if (a != angle) {
                angle = a;
                block.angle = a;
                StoreOptionBlock(block);
                if (copy)
                    copy->angle = a;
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
    case 2: {
        // q1 of 0.25 with dx 10 gives 30, kept as 0.3 in the working value and as 30 in the block.
        // The clamp at 100 also keeps the value within the signed byte of the record.
        const int32_t a = Clamp(dx / 2 + int32_t(q1 * 100.0), -100, 100);
        const int32_t b = Clamp(-(dy / 2) + int32_t(q2 * 100.0), -100, 100);
        const float fa = float(a) / 100.0f, fb = float(b) / 100.0f;
        if (double(fa) == q1 && double(fb) == q2)
            return;
        q1 = double(a) / 100.0;
        q2 = double(b) / 100.0;
        block.shifts[2] = int16_t(a);
        block.shifts[3] = int16_t(b);
        StoreOptionBlock(block);
        if (copy) {
            copy->shifts[2] = int8_t(a);
            copy->shifts[3] = int8_t(b);
        }
        return;
    }
    default:
        if (MoveCentre(*this, centreX, centreY, dx, dy, FrameWidth(), FrameHeight())) {
            centreXD = double(centreX);
            centreYD = double(centreY);
        }
        return;
    }
}
