/*
 * Runs strokes drawn with a prebuilt stamp, whose points are given one by one, planned as an
 * automatic path or replayed. SetParams fills the settings first; PrepareStroke then raises them
 * to their minimums, puts the anchor on the start and builds the stamp. StrokeTo draws from the
 * last drawn point to the new one, or merely records a point that lies too near. StepStroke
 * advances a planned path until its step budget is used up. The mode value travels in each point's
 * aux field, so replays and scripts can restore it.
 */
#include "tools/whisk_tool.h"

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

WhiskTool::WhiskTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[3] = {10, 10, 11};
    SeedLibraryRow(LibRowByte(4) < 10, seed, 3);
}

WhiskTool::~WhiskTool()
{}

void WhiskTool::StartAt(int32_t x, int32_t y)
{
    // The start is stored first because PrepareStroke takes the anchor from prms.x and prms.y.
    // Nothing is drawn before the first StrokeTo.
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void WhiskTool::ReleaseBuffers()
{
    ReleaseStroke();
    brush.reset();
    brushMask.reset();
}

void WhiskTool::SetParams(bool random)
{
    TToolPrms& p = prms;
    if (random) {
        p.size = Draw(88, 164);
        p.size3 = Draw(77, 142);
        const int r = Random(10);
        // Variants 0 to 3 take two values of r each, 4 and 5 one each: r = 5 gives 2, r = 9 gives
        // 5.
        p.variant = int16_t(r <= 1 ? 0 : (r <= 3 ? 1 : (r <= 5 ? 2 : (r <= 7 ? 3 : (r == 8 ? 4 : 5)))));
        p.size2 = Draw(0, 1);
        p.strength = Draw(6, 7);
    } else {
        const TWhiskBlock b = OptionBlock<TWhiskBlock>();
        p.size = b.size;
        p.size3 = b.size3;
        p.variant = b.variant;
        p.size2 = b.size2;
        p.strength = b.strength;
    }
    TakeAreaCode();
    p.useCanvasWrap = OptionBlock<TWhiskBlock>().wrap;
    RandomizeParams();
}

void WhiskTool::RandomizeParams()
{
    // Only a preset started with random settings draws size2 again, over the value that SetParams
    // has put in.
    if (!presetMode || !askedRandom)
        return;
    prms.size2 = Draw(0, 1);
}

void WhiskTool::PrepareStroke()
{
    TToolPrms& p = prms;
    pointAX = pointBX = anchorX = p.x;
    pointAY = pointBY = anchorY = p.y;
    // The minimums and the rounding come before the copies below, so that brushSize, the spacing
    // and the stamp all use the final values.
    AtLeast<int16_t>(p.size3, 12);
    AtLeast<int16_t>(p.size, 12);
    p.size3 = int16_t(MakeEven(p.size3));
    p.size = int16_t(MakeEven(p.size));
    AtLeast<int16_t>(p.strength, 4);
    brushSize = p.size;
    brushSizeF = float(p.size);
    BeginStrokeRecord();
    count = p.strength;
    countF = float(p.strength);
    stampSpacing = countF;  // steps shorter than the minimum step are only recorded
    carryX = 0.0f;
    CarryY() = 0.0f;
    counterA = counterB = 0;
    // The result is not checked here, because StrokeTo tries again when the stamp is missing.
    BuildWhiskStamp();
    EndPrepare();
}

void WhiskTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(&FilterAll, &ScaleSizes<kSize, kSize3, kStrength>);
    r.margin = [](const TQuoTool& t) { return int16_t(t.prms.size / 2); };
    StartPreset(p, random, atPoint, x, y, r);
}

void WhiskTool::PlanStroke()
{
    sequonReplay = 0;
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    // A preset's number is also its path kind: 1 is a straight wander, 2 a row of arches, and
    // other values give an arc.
    pathKind = presetMode ? curPreset : Random(3) + 1;
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    TAutoPath& path = autoPath;
    const int32_t strength = prms.strength;
    if (pathKind == 1) {
        mode = 1;
        stepBudget = Random(22) + 66;
        // Each axis moves by 2, 3 or 4 times the strength, so strength 6 gives 12, 18 or 24
        // pixels.
        stepX = (Random(3) + 2) * strength;
        stepY = (Random(3) + 2) * strength;
        RandomSign(stepX);
        RandomSign(stepY);
    } else if (pathKind == 2) {
        mode = 1;
        stepBudget = Random(44) + 77;
        path.angle = 0.0f;
        // A size or strength of 0 would divide 0 by 0; the stroke draws with the minimums that
        // PrepareStroke makes of them.
        const auto wave = [&](float size, float str, float& w) {
            // w is the number of steps in a full turn when each step covers an arc of 4 *
            // strength. Size 100 and strength 6 give radius 130, w about 34 and an angle step of
            // about 0.185.
            path.radius = size * 1.3f;
            w = path.radius * kTwoPi / (str * 4.0f);
            return kTwoPi / w;
        };
        float w = 0.0f;
        float step = wave(float(prms.size), float(strength), w);
        float ratio = 2.0f * path.radius / w;
        if (!std::isfinite(step) || !std::isfinite(ratio) || w == 0.0f) {
            step = wave(float(std::max<int16_t>(prms.size, 12)), float(std::max<int16_t>(prms.strength, 4)), w);
            ratio = 2.0f * path.radius / w;
        }
        path.angleStep = step;
        // The travel per step is 1.8 to 2.1 times the ratio. At strength 6 the ratio is about
        // 7.64, so the travel rounds to 14 to 16 pixels.
        const float amplitude = float(Random(4) + 18) / 10.0f * ratio;
        if (Random(2) != 0) {
            path.travelAxis = 1;
            path.waveBase = float(y);
            stepX = int32_t(amplitude + 0.5f);
            // Travel heads for the box centre, and waveSide makes the arches bulge to the centre's
            // side as well.
            if (box.centreX < x)
                stepX = -stepX;
            stepY = 0;
            path.waveSide = box.centreY < y ? -1 : 1;
        } else {
            path.travelAxis = 0;
            path.waveBase = float(x);
            stepY = int32_t(amplitude + 0.5f);
            if (box.centreY < y)
                stepY = -stepY;
            stepX = 0;
            path.waveSide = box.centreX < x ? -1 : 1;
        }
    } else {
        if (!startAtPoint) {
            x = box.left + Random(box.width);
            y = box.top + Random(box.height);
        }
        SetUpArc(*this, Random(44) + 99, kDeg15, TArcRadii{4, brushSize + 4, 80, 100, false}, box.centreX,
                 box.centreY, x, y);
    }
    PlanPrepare(x, y);
    StepStroke();
}

bool WhiskTool::StepStroke()
{
    TReplayRule rule = AbsoluteScaled();
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<WhiskTool&>(t).mode = int16_t(LowHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    if (pathKind != 1 && pathKind != 2) {
        ArcStep(*this, box, TArcRadii{4, brushSize + 4, 80, 100, false});
        return EndWhen(*this, pathCounter >= stepBudget);
    }
    const int32_t strength = prms.strength;
    const int32_t px = anchorX, py = anchorY;
    int32_t nx = px + stepX, ny = py + stepY;
    int32_t tx, ty;
    if (pathKind == 1) {
        // Drawn before the edge test because both branches use it: for the new x step at an edge,
        // or as a one in three chance to change course.
        const int32_t r = Random(3);
        if (EdgeHit(*this, box, nx, ny)) {
            stepX = (r + 2) * strength;
            if (nx > box.centreX)
                stepX = -stepX;
            stepY = (Random(3) + 2) * strength;
            if (ny > box.centreY)
                stepY = -stepY;
            // The target is worked out again so that this step already heads inward. The random
            // turn below takes effect only on the next step.
            nx = px + stepX;
            ny = py + stepY;
        } else if (r == 0) {
            stepX = (Random(3) + 2) * strength;
            RandomSign(stepX);
            stepY = (Random(3) + 2) * strength;
            RandomSign(stepY);
        }
        tx = nx;
        ty = ny;
    } else {
        // At an edge the wave swaps its travel axis, heads for the box centre and starts a new
        // arch at the last drawn point.
        if (EdgeHit(*this, box, nx, ny)) {
            const float w = kTwoPi * path.radius / float(strength * 4);
            const float ratio = w != 0.0f ? 2.0f * path.radius / w : 0.0f;
            const int32_t v = int32_t(float(Random(4) + 18) / 10.0f * (std::isfinite(ratio) ? ratio : 0.0f) + 0.5f);
            if (path.travelAxis == 1) {
                path.travelAxis = 0;
                stepY = box.centreY < py ? -v : v;
                stepX = 0;
                path.waveBase = float(px);
                path.waveSide = px <= box.centreX ? 1 : -1;
            } else {
                path.travelAxis = 1;
                stepX = box.centreX < px ? -v : v;
                stepY = 0;
                path.waveBase = float(py);
                path.waveSide = py <= box.centreY ? 1 : -1;
            }
            path.angle = 0.0f;
        }
        path.angle += path.angleStep;
        if (path.angle > kTwoPi)
            path.angle -= kTwoPi;
        // The absolute sine keeps the curve on one side of waveBase, so a full turn of the angle
        // makes two arches.
        const float s =
            path.waveBase + float(path.waveSide) * path.radius * std::fabs(float(std::sin(double(path.angle))));
        if (path.travelAxis == 1) {
            tx = px + stepX;
            ty = RoundHalfAway(s);
        } else {
            tx = RoundHalfAway(s);
            ty = py + stepY;
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

bool WhiskTool::StrokeTo(int32_t x, int32_t y)
{
    if (!HasStrokeImages(false, false))
        return true;
    const float d = Distance(float(anchorX), float(anchorY), x, y);
    // The distance runs from the last drawn point, not the last recorded one, so short moves add
    // up: at spacing 6, two moves of 4 in a line record the first and draw the second.
    if (brushBuilt != 0 && d < stampSpacing) {
        curPt.aux = mode;
        RecordPoint(x, y);
        lastX = x;
        lastY = y;
        return false;
    }
    if (!WorkFitsFrame())
        return true;
    // The stamp is made whenever it is missing; without one nothing can be drawn.
    brushBuilt = 1;
    if ((!brush || !brushMask) && !BuildWhiskStamp())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = mode;
    pointAX = x;
    pointAY = y;
    // While ApplyWarp runs, pointA is the new end and pointB still the old one, so pointB and the
    // anchor move up only afterwards.
    ApplyWarp();
    pointBX = x;
    pointBY = y;
    anchorX = x;
    anchorY = y;
    travelled += d;
    FinishDrawnStep(x, y);
    return true;
}

void WhiskTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, [](WhiskTool& t, const TStrokePt& p) { t.mode = LowHalf(p.aux); });
}

void WhiskTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = AreaRules([](TQuoTool& t) {
        RaiseThenScale<kSize, kSize3>(t);
        // The strength is scaled only if the stroke's own byte asks for it; the two sizes do not
        // depend on that byte.
        if (t.prms.As<TWhiskPrms>().scaleStrength != 0)
            ScaleSizes<kStrength>(t);
    });
    r.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<WhiskTool&>(t).mode = LowHalf(p.aux); };
    PlayScriptCode(code, r);
}
