/*
 * Lays copies of the picture along a stroke once the pointer is far enough from an anchor.
 * SetParams chooses the settings, PrepareStroke puts the anchor at the start point and sets the
 * spacing, and StrokeTo compares each point with both before it builds the stamp and draws.
 * Automatic strokes bounce, follow arcs or, in pulse mode, circle the start point; PlanStroke
 * picks the path and StepStroke feeds its points to StrokeTo.
 */
#include "tools/clone_tool.h"

#include "engine/canvas.h"
#include "engine/engine.h"
#include "engine/random.h"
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

CloneTool::CloneTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[7] = {10, 10, 11, 20, 21, 20, 20};
    SeedLibraryRow(LibRowByte(4) < 10 || LibRowByte(7) < 20, seed, 7);
}

CloneTool::~CloneTool()
{
    FreeFrames();
}

void CloneTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void CloneTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeFrames();
    brush.reset();
    brushMask.reset();
}

// Leaves brush and brushMask in place; ReleaseBuffers resets those itself.
void CloneTool::FreeFrames()
{
    for (auto& image : frameImages)
        image.reset();
    for (auto& mask : frameMasks)
        mask.reset();
}

void CloneTool::SetParams(bool random)
{
    TClonePrms& p = prms.As<TClonePrms>();
    const TCloneBlock b = OptionBlock<TCloneBlock>();
    if (random) {
        p.size = Draw(88, 153);
        p.size3 = Draw(101, 188);
        p.strength = Draw(3, 14);
        p.variant = SprayVariant();
        p.frames = uint8_t(OneIn(3) ? 0 : 1);
        // Pulsing works through the row of frames, so it is drawn only when frames are on.
        p.pulse = int16_t(p.frames == 1 ? OneInByte(4) : 0);
        p.fixedTurn = int16_t(OneInByte(4));
    } else {
        p.size = b.size;
        p.size3 = b.size3;
        p.strength = b.strength;
        p.variant = b.variant;
        p.frames = b.frames;
        p.pulse = b.pulse;
        p.fixedTurn = b.fixedTurn;
    }
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    RandomizeParams();
    // Waits until RandomizeParams has settled frames and pulse. Randomly drawn pulsing strokes get
    // sizes half as large again, 100 becoming 150, while sizes from the option block stay as they
    // are.
    if (random && p.frames != 0 && p.pulse != 0) {
        p.size = int16_t(float(p.size) * 1.5f);
        p.size3 = int16_t(float(p.size3) * 1.5f);
    }
}

void CloneTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TClonePrms& p = prms.As<TClonePrms>();
    p.variant = SprayVariant();
    p.fixedTurn = int16_t(OneInByte(4));
    p.frames = uint8_t(OneIn(6) ? 0 : 1);
    if (p.frames == 1)
        p.pulse = int16_t(OneInByte(4));
}

void CloneTool::PrepareStroke()
{
    TClonePrms& p = prms.As<TClonePrms>();
    anchorX = p.x;
    anchorY = p.y;
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size3, 2);
    brushSize = std::max<int32_t>(p.size, p.size3);
    if (p.variant == 1)
        brushSize = int32_t(std::sqrt(double(2 * brushSize * brushSize)) + 0.5);
    brushSize = MakeEven(brushSize);
    brushSizeF = float(brushSize);
    frameIndex = 0;
    frameDirection = 1;
    BeginStrokeRecord();
    CarryY() = 0.0f;
    // Pulsing strokes use a fixed spacing of 11. Others take half the size times strength in
    // tenths, so size 100 at strength 5 gives 25. The unenlarged p.size is used, so the diagonal
    // taken for variant 1 does not widen the spacing.
    stepC = (p.pulse != 0 && p.frames != 0) ? 11.0f : float(p.size / 2) * float(p.strength) / 10.0f;
    // StrokeTo compares against this copy, so a later change to stepC has to be repeated here.
    stampSpacing = stepC;
    EndPrepare();
}

void CloneTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(nullptr, &ScaleSizes<kSize, kSize3>);
    r.margin = [](const TQuoTool& t) { return int16_t(t.prms.size3 / 2); };
    r.filter = [](const TQuoTool& t) { return t.prms.As<TClonePrms>().pulse != 0 ? kStartOnly : kAllPoints; };
    // The fixed pulse spacing does not follow the size, so it is scaled separately: at a sizeScale
    // of 0.5, 11 becomes 5.5. This has to follow PrepareStroke, which would overwrite it.
    r.afterPrepare = [](TQuoTool& t) {
        auto& clone = static_cast<CloneTool&>(t);
        if (clone.prms.As<TClonePrms>().pulse != 0) {
            clone.stepC *= clone.sizeScale;
            clone.stampSpacing = clone.stepC;
        }
    };
    StartPreset(p, random, atPoint, x, y, r);
}

void CloneTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    TClonePrms& p = prms.As<TClonePrms>();
    if (presetMode) {
        // A preset decides pulse itself, whatever SetParams chose: preset 3 turns it on along with
        // frames, the others turn it off. This is settled before PlanPrepare because stepC depends
        // on both fields.
        if (curPreset == 3) {
            pathKind = 22;
            p.pulse = 1;
            p.frames = 1;
        } else {
            pathKind = curPreset == 2 ? 11 : curPreset;
            p.pulse = 0;
        }
    } else if (p.pulse != 0) {
        p.frames = 1;
        pathKind = 22;
    } else {
        pathKind = Random(2) != 0 ? 11 : 1;
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    PlanPrepare(x, y);
    TAutoPath& path = autoPath;
    if (pathKind == 22) {
        stepBudget = Random(22) + 22;
        path.angleStep = kDeg20;
        RandomSign(path.angleStep);
        // StepStroke uses the same 44 as a literal, so the two must change together. At 20 degrees
        // a step, 18 steps go once round.
        path.radius = 44.0f;
        path.angle = 0.0f;
    } else if (pathKind == 11) {
        const int32_t b = Random(22) + 22;
        SetUpArc(*this, b, kDeg20, StandardArc(brushSize), box.centreX, box.centreY, x, y);
    } else {
        const int32_t b = Random(11) + 11;
        SetUpBounce(*this, b, Random(22) + brushSize + 22);
    }
    StepStroke();
}

bool CloneTool::StepStroke()
{
    TReplayRule rule;
    // Pulsing strokes are replayed relative to their start point, others at absolute positions.
    rule.mapping = prms.As<TClonePrms>().pulse == 1 ? TReplayMapping::FromStart : TReplayMapping::Absolute;
    rule.scaledNow = &Always;
    rule.onePointPerCall = true;
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    if (pathKind == 22) {
        path.angle = WrapAngle(path.angle + path.angleStep);
        StrokeTo(PolarX(prms.x, path.angle, 44.0f), PolarY(prms.y, path.angle, 44.0f));
        ++pathCounter;
        // Using up the budget is not enough: the stroke goes on until the frame index has also
        // passed 7, so it does not stop on an early frame.
        return EndWhen(*this, pathCounter > stepBudget && frameIndex > 7);
    }
    if (pathKind == 11) {
        ArcStep(*this, box, TArcRadii{100, brushSize, 150, 150, false});
        return EndWhen(*this, pathCounter > stepBudget);
    }
    int32_t nx, ny;
    BounceTarget(*this, box, nx, ny);
    StrokeTo(nx, ny);
    ++pathCounter;
    // Checked before BounceTurn, so a finished stroke draws no further turn.
    if (pathCounter > stepBudget)
        return EndStroke();
    BounceTurn(*this, [this]() { return Random(22) + brushSize; });
    return false;
}

bool CloneTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(false, false))
        return true;
    // Measured from the anchor, not from the last point received, so slow movement adds up until
    // it reaches the spacing.
    const float d = Distance(float(anchorX), float(anchorY), x, y);
    if (d < stampSpacing) {
        // Points that are too close are recorded only until the first stamp exists.
        if (brushBuilt == 0)
            RecordPoint(x, y);
        return false;
    }
    if (!WorkFitsFrame())
        return true;
    direction = TravelDirection(float(anchorX), float(anchorY), float(x), float(y));
    if (brushBuilt == 0 || !brush) {
        // Keeps the direction held when the stamp was built; direction itself is replaced at each
        // later stamp.
        carryX = direction;
        if (!BuildCloneStamp())
            return true;
        brushBuilt = 1;
    }
    distance = d;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    FinishDrawnStep(x, y);
    return true;
}

void CloneTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, &NoAux<CloneTool>);
}

void CloneTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = StartRules(&ScaleSizes<kSize, kSize3>, TPoint::Start);
    r.afterPrepare = [](TQuoTool& t) {
        auto& clone = static_cast<CloneTool&>(t);
        // Only the low byte of pulse counts here, so a value of 256 reads as off. The spacing is
        // scaled just when the script runs scaled.
        if (clone.scaled != 0 && uint8_t(clone.prms.As<TClonePrms>().pulse) != 0) {
            clone.stepC *= clone.sizeScale;
            clone.stampSpacing = clone.stepC;
        }
    };
    // A low byte of exactly 1 places the stroke from its start point; other values place it by
    // area.
    r.point = [](const TQuoTool& t) {
        return uint8_t(t.prms.As<TClonePrms>().pulse) == 1 ? TPoint::Start : TPoint::Area;
    };
    PlayScriptCode(code, r);
}
