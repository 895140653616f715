/*
 * Drives a stroke drawn by a row of evenly spaced teeth. SetParams picks tooth size, spacing and
 * count, TakeToothSizes turns them into the comb's half width and other working values, and
 * StrokeTo hands each point with that half width to the shared path code. PlanStroke chooses
 * between bouncing lines, rows and circles, and StepStroke then supplies one point per call.
 */
#include "tools/comb_tool.h"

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

namespace {

// Rolls 0 to 3 give variant 0 and rolls 4 to 9 give variants 1 to 6, so variant 0 is four times as
// likely as each of the others.
int16_t CombVariant(const TToolDraws& tool)
{
    const int r = tool.Random(10);
    return int16_t(r < 4 ? 0 : r - 3);
}

}  // namespace

CombTool::CombTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
}

CombTool::~CombTool()
{}

void CombTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void CombTool::ReleaseBuffers()
{
    ReleasePath();
}

void CombTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    const TCombBlock b = OptionBlock<TCombBlock>();
    if (random) {
        p.strength = Draw(20, 39);
        p.size2 = Draw(40, 59);
        p.size3 = Draw(4, 11);
        p.variant = CombVariant(*this);
        const int s = p.strength;
        // Keeps a tooth between about half and two thirds of the spacing. For a spacing of 20 the
        // spread is 13 - 10 = 3, so the size starts from 10 and the roll adds less than 3.
        const int spread = (2 * s) / 3 - s / 2;
        p.size = int16_t(std::max(1, s / 2 + Random(spread)));
        p.option = Draw(0, 8);
    } else {
        p.strength = b.toothSpacing;
        p.size2 = b.size2;
        p.size3 = b.toothCount;
        p.variant = b.variant;
        p.size = b.size;
        // Variant 6 may not fill more than two thirds of the spacing: at 30 a larger tooth is cut
        // to 20, while a smaller one is left alone.
        if (p.variant == 6) {
            const int fitted = int(float(p.strength) * 0.6666667f + 0.5f);
            if (fitted < p.size)
                p.size = int16_t(fitted);
        }
        p.option = b.option;
    }
    p.colourMode = b.colourMode;
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    p.size = std::max<int16_t>(p.size, 2);
    p.size2 = std::max<int16_t>(p.size2, 2);
    p.size3 = std::max<int16_t>(p.size3, 2);
    p.strength = std::max<int16_t>(p.strength, 2);
    // May run before RandomizeParams, which changes only the variant and colour mode, and neither
    // is read here.
    TakeToothSizes();
    RandomizeParams();
}

void CombTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    prms.variant = CombVariant(*this);
    // Keeps the option block's choice between modes below 100 and those from 100 up, and rolls
    // only the unit: the result is 0 or 1, or else 100 or 101.
    prms.colourMode = int16_t(OneInByte(33) + (OptionBlock<TCombBlock>().colourMode > 99 ? 100 : 0));
}

// Called by SetParams and again by PrepareStroke, so that sizes changed in between, for instance
// by scaling, reach the working values.
void CombTool::TakeToothSizes()
{
    const TToolPrms& p = prms;
    brushSize = p.size;
    brushSizeF = float(p.size);
    secondSizeF = float(p.size2);
    toothCount = float(p.size3);
    toothSpacing = float(p.strength);
    // Half the width of the whole comb: 5 teeth at a spacing of 25 give 62.5, which
    // footprintMargin rounds to 63.
    halfWidth = float(p.size3) * float(p.strength) * 0.5f;
    footprintMargin = int32_t(halfWidth + 0.5f);
    evenTeeth = (p.size3 % 2 == 0) ? 1 : 0;
}

void CombTool::PrepareStroke()
{
    TakeToothSizes();
    BeginStrokeRecord();
    InitPathBuffers();
    // Needs secondSizeF from TakeToothSizes above: a size2 of 50 gives 220.
    PaintDelay() = secondSizeF * 4.4f;
    EndPrepare();
}

void CombTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    // size3 is left out of the scaling because it is the number of teeth, not a length.
    StartPreset(p, random, atPoint, x, y, Rules(&FilterAll, &ScaleSizes<kSize, kSize2, kStrength>));
}

void CombTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : DrawLineToolKind(true);
    SetRowsFlag(*this);
    int32_t x = 0, y = 0;
    PlanStart(10, 10, x, y);
    TAutoPath& path = autoPath;
    if (pathKind == 1) {
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(44) + 44);
    } else if (pathKind >= 2 && pathKind <= 5) {
        // Half the comb's width, and twice that is the whole width. The floor of 1 keeps both
        // values above zero.
        const int32_t s = std::max(footprintMargin, 1);
        SetUpRows(*this, box, s, 2 * s, int32_t(secondSizeF), kRowMarker, x, y);
    } else {
        // A given start point becomes the centre of the circle, not a point on it.
        if (startAtPoint) {
            path.circleCentreX = x;
            path.circleCentreY = y;
        } else {
            path.circleCentreX = box.centreX;
            path.circleCentreY = box.centreY;
        }
        // At 5 degrees a step, 72 steps make a full turn; kind 7 draws a shorter budget that
        // starts at half a turn.
        stepBudget = pathKind == 7 ? Random(37) + 36 : 72;
        path.angleStep = kDeg5;
        RandomSign(path.angleStep);
        // Pulls the circle in by half the comb's width so that the outer teeth stay within the
        // shorter side: a 800 by 600 box with a half width of 120 gives 180.
        path.radius = float(std::min(box.width, box.height) / 2) - halfWidth;
        // The step may be negative, so fabs keeps the random starting angle at zero or above.
        path.angle = std::fabs(float(Random(stepBudget)) * path.angleStep);
        // Moves the start from the centre onto the circle before PlanPrepare receives it.
        x = PolarX(path.circleCentreX, path.angle, path.radius);
        y = PolarY(path.circleCentreY, path.angle, path.radius);
    }
    PlanPrepare(x, y);
    StepStroke();
}

bool CombTool::StepStroke()
{
    bool done = false;
    if (StepHead(*this, AbsoluteScaled(), done))
        return done;
    if (pathKind == 6 || pathKind == 7) {
        TAutoPath& path = autoPath;
        // Advanced first, because the point at the old angle is already the start of the stroke.
        path.angle += path.angleStep;
        StrokeTo(PolarX(path.circleCentreX, path.angle, path.radius),
                 PolarY(path.circleCentreY, path.angle, path.radius));
        ++pathCounter;
        return EndWhen(*this, pathCounter > stepBudget);
    }
    return LineToolStep(*this, [this] { return Draw44Plus44(); }, halfWidth, int32_t(secondSizeF), TArcRadii{});
}

bool CombTool::StrokeTo(int32_t x, int32_t y)
{
    return FalloffPathStrokeTo(*this, x, y, halfWidth, TPathStyle::Comb);
}

void CombTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(
        *this, r,
        [](TToolPrms& p) {
            // PrepareStroke copies these values as they stand, so recorded ones need their minimum
            // of 2 applied here.
            p.size = std::max<int16_t>(p.size, 2);
            p.size2 = std::max<int16_t>(p.size2, 2);
            p.size3 = std::max<int16_t>(p.size3, 2);
            p.strength = std::max<int16_t>(p.strength, 2);
        },
        &NoAux<CombTool>);
}

void CombTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    PlayScriptCode(code, AreaRules([](TQuoTool& t) {
                       (AtLeast(t, kSize, kMinSize), AtLeast(t, kSize2, kMinSize), AtLeast(t, kSize3, kMinSize),
                        AtLeast(t, kStrength, kMinSize));
                       // Scaling follows the minimums, so those apply to the script's own values
                       // and not to the scaled ones. The tooth count is again not scaled.
                       ScaleSizes<kSize, kSize2, kStrength>(t);
                   }));
}
