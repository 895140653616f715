/*
 * Turns stroke input into petal stamps. SetParams fills the stroke block from the option block or
 * from random draws, PrepareStroke derives the working sizes and step lengths from it, and
 * StrokeTo decides for each point whether to stamp. Automatic strokes take the same road:
 * PlanStroke sets up a path in autoPath, and each StepStroke call works out one more point from
 * lastX and lastY and passes it to StrokeTo. The stamp is built at the first drawn point and kept
 * until FreeBrush.
 */
#include "tools/bloom_tool.h"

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

BloomTool::BloomTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[8] = {10, 10, 10, 10, 11, 20, 20, 21};
    SeedLibraryRow(LibRowByte(4) < 10 || LibRowByte(9) < 20, seed, 8);
}

BloomTool::~BloomTool()
{
    FreeBrush();
}

void BloomTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    // Must come last: the sizes and step lengths are derived from the parameters SetParams has
    // just written.
    PrepareStroke();
}

void BloomTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeBrush();
    petalCount = 0;
}

// May be called repeatedly, as both ReleaseBuffers and the destructor do. It leaves brushBuilt
// alone; StrokeTo also tests the brush and first mask pointers, so the stamp is rebuilt after this
// even while the flag is still set.
void BloomTool::FreeBrush()
{
    brush.reset();
    for (auto& mask : petalMasks)
        mask.reset();
    maskCount = 0;
}

void BloomTool::SetParams(bool random)
{
    TBloomPrms& p = prms.As<TBloomPrms>();
    const TBloomBlock b = OptionBlock<TBloomBlock>();
    if (random) {
        p.size = Draw(33, 76);
        p.size3 = Draw(66, 131);
        p.strength = Draw(4, 6);
        p.variant = StampVariant();
        p.size2 = 0;
        const int r = Random(6);
        // Rolls 0 and 1 are the shape itself, 2 and 3 both give the lens, and higher rolls pick
        // between shapes 3 and 4, which use the picture's brightness.
        p.petalShape = r <= 2 ? int16_t(r) : (r == 3 ? int16_t(2) : Draw(3, 4));
        // The upper bound equals kMaxPetals, the length of the mask and angle arrays.
        p.petalCount = Draw(5, 12);
        p.oneMask = uint8_t(Random(2));
    } else {
        p.size = b.size;
        p.size3 = b.petalLength;
        p.strength = b.strength;
        p.variant = b.colourVariant;
        p.size2 = b.size2;
        p.petalShape = b.petalShape;
        p.petalCount = b.petalCount;
        p.oneMask = b.oneMask;
    }
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    // Variant 1 takes the option block's colours and variant 2 takes random ones; other variants
    // choose between the two by a OneIn(3) roll.
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(3) ? 1 : 0);
    // Runs last so that a random preset can replace the variant, mask choice and colours set
    // above.
    RandomizeParams();
}

void BloomTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TBloomPrms& p = prms.As<TBloomPrms>();
    p.variant = StampVariant();
    p.oneMask = uint8_t(Random(2));
    // The colour source depends on the variant, so a newly drawn variant needs its colours picked
    // again.
    if (p.variant == 1)
        PickColours(1);
    else if (p.variant == 2)
        PickColours(0);
    else
        PickColours(OneIn(3) ? 1 : 0);
}

void BloomTool::PickColours(int mode)
{
    TBloomPrms& p = prms.As<TBloomPrms>();
    if (mode != 0) {
        const TBloomBlock block = OptionBlock<TBloomBlock>();
        p.colour1 = block.colour1;
        p.colour2Red = block.colour2[0];
        p.colour2Green = block.colour2[1];
        p.colour2Blue = block.colour2[2];
        return;
    }
    // Each channel of the first colour is drawn from the lower half of the byte range, while the
    // second colour may be much brighter.
    const int r = Random(128);
    const int g = Random(128);
    const int b = Random(128);
    p.colour1 = Rgb(r, g, b);
    p.colour2Red = uint8_t(Random(256));
    p.colour2Green = uint8_t(Random(222));
    p.colour2Blue = uint8_t(Random(256));
}

void BloomTool::PrepareStroke()
{
    TToolPrms& p = prms;
    AtLeast<int16_t>(p.size, 2);
    AtLeast<int16_t>(p.size3, 2);
    AtLeast<int16_t>(p.strength, 1);
    petalLength = p.size3;
    brushSize = p.size;
    // Keeps the brush narrower than the petal is long: size 100 with length 80 gives 78.
    if (brushSize >= petalLength)
        brushSize = petalLength - 2;
    brushSize = MakeEven(brushSize);
    petalWidth = brushSize;
    petalLength = MakeEven(petalLength);
    brushSizeF = float(brushSize);
    BeginStrokeRecord();
    // The path step in pixels: PlanStroke moves by it and StrokeTo divides by it, so one planned
    // step counts as 1.0.
    stepDivisor = 8;
    // Without this reset the first step would inherit motion from the previous stroke.
    carryX = 0.0f;
    CarryY() = 0.0f;
    // Half the petal length times strength in tenths: length 100 at strength 5 gives 50 * 5 / 10 =
    // 25.
    stepC = float(petalLength / 2) * float(p.strength) / 10.0f;
    stepA = float(p.strength) * 1.5f * kDegToRad;
    EndPrepare();
}

void BloomTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(&FilterStart, &ScaleSizes<kSize, kSize3>);
    // Twice the petal length setting, so a size3 of 50 asks for a margin of 100.
    r.margin = [](const TQuoTool& t) { return int16_t(t.prms.size3 * 2); };
    r.bloomDraw = true;
    StartPreset(p, random, atPoint, x, y, r);
}

void BloomTool::PlanStroke()
{
    SetParams(PlanRandomParams());
    if (presetMode) {
        pathKind = curPreset;
    } else {
        const int r = Random(8);
        // Rolls 0 and 1 give kinds 1 and 2, and the remaining six are shared in pairs by kinds 3,
        // 4 and 5, which makes those twice as likely.
        pathKind = r == 0 ? 1 : (r == 1 ? 2 : (r <= 3 ? 3 : (r <= 5 ? 4 : 5)));
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    PlanPrepare(x, y);

    TAutoPath& path = autoPath;
    const int32_t d = stepDivisor;
    // Counts the steps in which stepA adds up to half a turn. At strength 4 stepA is 6 degrees,
    // which gives 30; a zero angle gives 1 rather than a division by zero.
    const auto halfTurns = [this]() {
        const float step = std::fabs(stepA);
        return step > 0.0f ? int32_t(kPi / step + 0.5f) : 1;
    };
    switch (pathKind) {
    case 1:
        stepBudget = Random(22) + 33;
        stepY = d;
        stepX = 0;
        path.turnPeriod = Random(3) + 5;
        path.turnCount = 0;
        break;
    case 2:
    case 5:
        path.angleStep = stepA;
        path.angleSum = 0.0f;
        stepX = d;
        stepBudget = (Random(3) + (pathKind == 2 ? 4 : 2)) * halfTurns();
        RandomSign(stepX);
        stepY = 0;
        if (pathKind == 5) {
            stepY = d;
            path.turnPeriod = Random(3) + 5;
            path.turnCount = 0;
        }
        break;
    case 3:
        path.angleStep = stepA;
        path.angleSum = 0.0f;
        stepX = d;
        RandomSign(stepX);
        stepY = d;
        path.runStep = 7;
        path.turnPeriod = 16;
        path.runLength = 4;
        // A ceiling only: StepStroke lowers it once the figure's 16 steps are done.
        stepBudget = 999;
        path.turnCount = 0;
        break;
    default:
        // Steps across in each row; blooms with nine or more petals get shorter rows.
        path.runLength = prms.As<TBloomPrms>().petalCount < 9 ? 3 : 2;
        path.runStep = 0;
        stepY = d;
        path.turnPeriod = Random(2) + 8;
        path.turnCount = 0;
        stepX = d;
        RandomSign(stepX);
        stepBudget = 999;
        break;
    }
    StepStroke();
}

bool BloomTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, FromStart(false), done))
        return done;
    TAutoPath& path = autoPath;
    const int32_t d = stepDivisor;
    int32_t tx = lastX, ty = lastY;
    switch (pathKind) {
    case 1:
        ty = lastY + stepY;
        if (++path.turnCount >= path.turnPeriod) {
            path.turnCount = 0;
            stepY = -stepY;
        }
        break;
    case 2:
        tx = lastX + stepX;
        path.angleSum += path.angleStep;
        // After each half turn of summed angle the row moves down one step and the sum starts
        // again from zero with the opposite sign.
        if (std::fabs(path.angleSum) >= kPi) {
            ty += d;
            path.angleStep = -path.angleStep;
            path.angleSum = 0.0f;
        }
        break;
    case 3: {
        // The step that flips stepY still moves the old way, while a flip of stepX counts at once.
        // With the planned values x runs 4 steps out, 8 back and 4 out, and y runs 8 out and 8
        // back, so 16 steps close a diamond.
        const int32_t oldStepY = stepY;
        if (path.turnCount == path.runStep) {
            stepY = -stepY;
        } else if (path.turnCount == path.runLength) {
            path.runLength = 12;
            stepX = -stepX;
        }
        tx = lastX + stepX;
        ty = lastY + oldStepY;
        // pathCounter is raised once more below, so this budget makes the final test end the
        // stroke on this very step.
        if (++path.turnCount >= path.turnPeriod)
            stepBudget = pathCounter + 1;
        break;
    }
    case 4:
        if (path.runStep < path.runLength) {
            ++path.runStep;
            tx = lastX + stepX;
            if (path.runStep == path.runLength) {
                ++path.turnCount;
                // The test is strict, so a turnPeriod of 8 ends the stroke after the ninth row.
                if (path.turnCount > path.turnPeriod)
                    stepBudget = pathCounter + 1;
            }
        } else {
            path.runStep = 0;
            stepX = -stepX;
            ty = lastY + stepY;
        }
        break;
    default:
        tx = lastX + stepX;
        ty = lastY + stepY;
        if (++path.turnCount >= path.turnPeriod) {
            path.turnCount = 0;
            stepY = -stepY;
        }
        break;
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

// Returns false when the point lies too close to be stamped and is merely recorded. True covers a
// drawn step as well as one given up for want of images, frame or stamp.
bool BloomTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(false, false))
        return true;
    const float divisor = float(stepDivisor);
    float e = float(x - lastX) / divisor;
    float g = float(y - lastY) / divisor;
    // Motion builds up while the direction holds: two moves of 8 pixels give 1.0 and then 2.0.
    // After a reversal the old carry is ignored.
    if ((e > 0.0f && carryX > 0.0f) || (e < 0.0f && carryX < 0.0f))
        e += carryX;
    if ((g > 0.0f && CarryY() > 0.0f) || (g < 0.0f && CarryY() < 0.0f))
        g += CarryY();
    // Tested after the carry is added, so a short move in a steady direction can still draw. The
    // first stamp skips this test.
    if (brushBuilt != 0 && std::fabs(e) < 1.0f && std::fabs(g) < 1.0f) {
        RecordPoint(x, y);
        return false;
    }
    if (std::fabs(e) > kStepLimit)
        e = SignOf(e) * kStepReplacement;
    if (std::fabs(g) > kStepLimit)
        g = SignOf(g) * kStepReplacement;
    // The limited values are carried on, which keeps the build-up bounded.
    carryX = e;
    CarryY() = g;
    if (!WorkFitsFrame())
        return true;
    if (brushBuilt == 0 || !brush || !petalMasks[0]) {
        if (!BuildBloomStamp())
            return true;
        // Set only after a successful build, so a failed one is tried again at the next point.
        brushBuilt = 1;
    }
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    ApplyWarp();
    FinishDrawnStep(x, y);
    return true;
}

void BloomTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    // No clamp is passed here; the lower bounds for size, size3 and strength are in PrepareStroke.
    ReplayPlain(*this, r, &NoClamp, &NoAux<BloomTool>);
}

void BloomTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = StartRules(&ScaleSizes<kSize, kSize3>, TPoint::Start);
    r.point = [](const TQuoTool&) { return TPoint::Offset; };
    PlayScriptCode(code, r);
}
