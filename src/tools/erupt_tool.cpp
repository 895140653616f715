/*
 * Turns pointer, preset, planned and script input into strokes of eight-size stamps laid around a
 * moving head. SetParams fills the parameter block by chance or from the class options, and
 * PrepareStroke then raises values to their minimums and copies them into working fields, so it
 * has to run second. For an automatic stroke PlanStroke chooses a path kind and StepStroke
 * computes a point at a time. StrokeTo either records a short move or draws, building the stamps
 * when they are missing. The mode is stored with the recorded points and read back on replay.
 */
#include "tools/erupt_tool.h"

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

// Four of the five outcomes give shapes 0 to 3 directly. The fifth goes on to Draw(4, 5), so the
// two picture-piece shapes share one fifth of the draws.
int16_t EruptValueH(const TToolDraws& tool)
{
    const int r = tool.Random(5);
    return r < 4 ? int16_t(r) : tool.Draw(4, 5);
}

}  // namespace

EruptTool::EruptTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    // The condition below tests bytes 4 and 11 of the row. The seed holds 10 and 21 there, so a
    // row filled from it no longer meets the condition.
    const uint8_t seed[18] = {10, 10, 10, 10, 10, 10, 11, 20, 20, 20, 20, 21, 30, 30, 31, 40, 40, 41};
    SeedLibraryRow(LibRowByte(4) < 10 || LibRowByte(11) < 20, seed, 18);
}

EruptTool::~EruptTool()
{
    FreeStamps();
}

// Nothing is drawn here; the first StrokeTo builds the stamps and draws. The start must be stored
// first, because PrepareStroke places the head at p.x and p.y.
void EruptTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

// With stamps[0] gone, the next StrokeTo that gets as far as drawing builds the set again.
// PrepareStroke sets the stamp index anew for the next stroke.
void EruptTool::ReleaseBuffers()
{
    ReleaseStroke();
    FreeStamps();
    stampCounter = 0;
    stampIndex = 0;
}

void EruptTool::FreeStamps()
{
    for (auto& stamp : stamps)
        stamp.reset();
    for (auto& mask : stampMasks)
        mask.reset();
    pasteImage.reset();
    pasteMask.reset();
    // Clearing alone keeps the vector's capacity, so the shrink asks for the map's memory back
    // too.
    burstMap.clear();
    burstMap.shrink_to_fit();
}

// Fills the parameter block for a new stroke. Colours come after colourVariant because the variant
// decides their source, and RandomizeParams comes last so that a random preset can overwrite what
// was set here.
void EruptTool::SetParams(bool random)
{
    TEruptPrms& p = prms.As<TEruptPrms>();
    const TEruptBlock b = OptionBlock<TEruptBlock>();
    p.noiseSeed = uint8_t(Random(256));
    if (random) {
        p.stampDiameter = Draw(22, 43);
        p.strength = Draw(8, 9);
        p.colourVariant = StampVariant();
        p.frequency = Draw(4, 9);
        // The burst radius is built on the stamp size, so it stays larger than one stamp's
        // diameter: a diameter of 30 and a draw of 15 give 45.
        p.burstRadius = int16_t(p.stampDiameter + Draw(11, 21));
        p.shape = EruptValueH(*this);
        p.mode = uint8_t(Random(3));
        p.reverse = uint8_t(OneIn(3) ? 0 : 1);
        p.centreFirst = uint8_t(OneIn(3) ? 0 : 1);
        p.rotate = uint8_t(OneIn(4) ? 0 : 1);
    } else {
        p.stampDiameter = b.stampDiameter;
        p.strength = b.strength;
        p.colourVariant = b.colourVariant;
        p.frequency = b.frequency;
        p.burstRadius = b.burstRadius;
        p.shape = b.shape;
        p.mode = b.mode;
        p.reverse = b.reverse;
        p.centreFirst = b.centreFirst;
        p.rotate = b.rotate;
    }
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    // Variant 1 takes the option colours and variant 2 draws new ones. The other variants mostly
    // draw new ones and take the option colours when OneIn(5) hits.
    if (p.colourVariant == 1)
        PickColours(1);
    else if (p.colourVariant == 2)
        PickColours(0);
    else
        PickColours(OneIn(5) ? 1 : 0);
    RandomizeParams();
}

// Acts when a preset was requested with random values and otherwise leaves the parameters alone.
// Sizes, strength and mode keep their values, while the colours are picked again because the
// variant may have changed.
void EruptTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TEruptPrms& p = prms.As<TEruptPrms>();
    p.shape = EruptValueH(*this);
    p.colourVariant = StampVariant();
    p.rotate = uint8_t(Random(2));
    p.reverse = uint8_t(Random(2) != 0 ? 1 : 0);
    if (p.colourVariant == 1)
        PickColours(1);
    else if (p.colourVariant == 2)
        PickColours(0);
    else
        PickColours(OneIn(5) ? 1 : 0);
}

// A nonzero pickMode copies both colours from the class options. Zero draws a light colourB, with
// channels from 128 up, against a dark colourA with channels below 88, so the two ends of a
// gradient stay well apart.
void EruptTool::PickColours(int pickMode)
{
    TEruptPrms& p = prms.As<TEruptPrms>();
    if (pickMode != 0) {
        const TEruptBlock block = OptionBlock<TEruptBlock>();
        p.colourB = block.colourB;
        p.colourARed = block.colourA[0];
        p.colourAGreen = block.colourA[1];
        p.colourABlue = block.colourA[2];
        return;
    }
    const int r = Draw(128, 255);
    const int g = Draw(128, 228);
    const int b = Draw(128, 255);
    p.colourB = Rgb(r, g, b);
    p.colourARed = uint8_t(Random(88));
    p.colourAGreen = uint8_t(Random(88));
    p.colourABlue = uint8_t(Random(88));
}

// Turns the parameter block into working state. The minimums come first because the stamp size,
// step length and column count below are copied from the raised values.
void EruptTool::PrepareStroke()
{
    TEruptPrms& p = prms.As<TEruptPrms>();
    headX = targetX = p.x;
    headY = targetY = p.y;
    AtLeast<int16_t>(p.stampDiameter, 11);
    AtLeast<int16_t>(p.burstRadius, 11);
    AtLeast<int16_t>(p.strength, 4);
    // The branches exclude each other: 0 or 1 becomes 2, 2 becomes 3, and values from 3 up stay.
    if (p.frequency < 2)
        p.frequency = 2;
    else if (p.frequency == 2)
        p.frequency = 3;
    brushSize = MakeEven(p.stampDiameter);
    stampDiameter = brushSize;
    brushSizeF = float(stampDiameter);
    BeginStrokeRecord();
    stepA = 1.0f;
    carryX = 0.0f;
    CarryY() = 0.0f;
    columnsPerStep = p.strength;
    frequency = float(p.frequency);
    stepLength = float(p.strength);
    // For example, a stamp diameter of 30 with strength 8 gives 24.
    stepC = float(stampDiameter) * float(p.strength) * 0.1f;
    noiseSeed = p.noiseSeed;
    jetSteps = 0;
    counter = 1;
    // Starts at the last of the eight stamps when the size order is reversed, otherwise at the
    // first.
    stampIndex = p.reverse != 0 ? 7 : 0;
    ringRadius = 0.0f;
    prevRingRadius = 0.0f;
    mode = p.mode;
    pointFlag = mode != 0 ? 1 : 0;
    EndPrepare();
}

void EruptTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(nullptr, nullptr);
    // Rings grow around the start, so they use the start point alone, while jets and bursts follow
    // the preset's points. Strength is a step length in those two modes and scales with the sizes;
    // for rings it is left unscaled.
    r.filter = [](const TQuoTool& t) { return t.prms.As<TEruptPrms>().mode != 0 ? kAllPoints : kStartOnly; };
    r.scaleFields = [](TQuoTool& t) {
        ScaleSizes<kSize, kSize3>(t);
        if (t.prms.As<TEruptPrms>().mode != 0)
            ScaleSizes<kStrength>(t);
    };
    StartPreset(p, random, atPoint, x, y, r);
}

void EruptTool::PlanStroke()
{
    sequonReplay = 0;
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    if (presetMode) {
        pathKind = curPreset;
    } else {
        // Two times in three the path is one of the moving kinds 4 to 6, otherwise one of the ring
        // kinds 1 to 3.
        const int32_t a = Random(3);
        const int32_t b = Random(3);
        pathKind = a != 0 ? b + 4 : b + 1;
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);
    TAutoPath& path = autoPath;
    const int32_t len = planDivisor;
    const int32_t strength = prms.strength;
    TEruptPrms& p = prms.As<TEruptPrms>();
    // Kinds 1 and 2 share one diagonal path and differ in the size order of the stamps; kind 3
    // swings sideways by seven lengths, 56 pixels at the default divisor of 8. The budget of 64 is
    // a ceiling, since StepStroke ends these paths at count 28 or 24.
    if (pathKind <= 3) {
        p.mode = 0;
        mode = 0;
        if (pathKind == 1 || pathKind == 2) {
            p.reverse = pathKind == 1 ? 1 : 0;
            stepX = stepY = len;
        } else {
            stepX = 7 * len;
            p.reverse = Random(2) != 0 ? 1 : 0;
            stepY = len;
        }
        stepBudget = 64;
    } else {
        // A moving path needs a jet or a burst, so a ring mode is replaced by 1 or 2.
        if (p.mode == 0)
            p.mode = uint8_t(Random(2) + 1);
        mode = 1;
        // Wanders with 2 to 5 strengths per axis, which is 16 to 40 pixels at strength 8, in a
        // random direction.
        if (pathKind == 4) {
            stepBudget = Random(22) + 66;
            stepX = (Random(4) + 2) * strength;
            stepY = (Random(4) + 2) * strength;
            RandomSign(stepX);
            RandomSign(stepY);
        } else if (pathKind == 5) {
            stepBudget = Random(44) + 101;
            // A size or strength of 0 would divide 0 by 0 here; the stroke draws with the
            // minimums that PrepareStroke makes of them.
            const auto circle = [&](float size, float str, float& w) {
                // Here w is the number of steps in one turn, with points about three strengths
                // apart along the circle. Size 40 and strength 8 give radius 100, w about 26.2 and
                // an angle step of 0.24 radians.
                path.radius = size * 2.5f;
                w = path.radius * kTwoPi / (str * 3.0f);
                return kTwoPi / w;
            };
            float w = 0.0f;
            float step = circle(float(p.burstRadius), float(strength), w);
            float d = 2.0f * path.radius / w;
            if (!std::isfinite(step) || !std::isfinite(d) || w == 0.0f) {
                step = circle(float(std::max<int16_t>(p.burstRadius, 11)), float(std::max<int16_t>(p.strength, 4)), w);
                d = 2.0f * path.radius / w;
            }
            path.angleStep = step;
            RandomSign(path.angleStep);
            // The centre drifts by d per step, shared between the axes: 20 to 90 percent goes to x
            // and the rest to y. With d = 7.64 and a share of 5 tenths, both steps round to 4.
            const float e = d * float(Random(8) + 2) / 10.0f;
            stepX = int32_t(e + 0.5f);
            RandomSign(stepX);
            stepY = int32_t(d - e + 0.5f);
            RandomSign(stepY);
            const int32_t ri = int32_t(path.radius);
            // The centre goes one radius towards the middle of the box on both axes, and the angle
            // points from there back towards the start, so the circle begins on the side where the
            // stroke started.
            const bool left = x < box.centreX;
            path.circleCentreX = left ? x + ri : x - ri;
            if (y < box.centreY) {
                path.circleCentreY = y + ri;
                path.angle = left ? 3.0f * kPi / 4.0f : kPi / 4.0f;
            } else {
                path.circleCentreY = y - ri;
                path.angle = left ? 5.0f * kPi / 4.0f : 7.0f * kPi / 4.0f;
            }
        } else {
            // Moves in a zigzag that first heads for the middle of the box; after every third step
            // without an edge hit, the step on turnAxis changes sign.
            stepBudget = Random(22) + 44;
            stepX = (Random(3) + 3) * strength;
            if (x > box.centreX)
                stepX = -stepX;
            stepY = (Random(3) + 3) * strength;
            if (y > box.centreY)
                stepY = -stepY;
            path.turnPeriod = 3;
            path.turnCount = 0;
            path.turnAxis = Random(2);
        }
    }
    PlanPrepare(x, y);
    StepStroke();
}

// Takes one step of a replayed or planned stroke. StepHead gets the first chance to handle the
// call, and its result in done is then returned. Ring points are replayed relative to the start,
// those of jets and bursts as absolute positions.
bool EruptTool::StepStroke()
{
    TReplayRule rule;
    const bool ring = prms.As<TEruptPrms>().mode == 0;
    rule.mapping = ring ? TReplayMapping::FromStart : TReplayMapping::Absolute;
    rule.scaledNow = ring ? &Never : &Always;
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<EruptTool&>(t).mode = int16_t(LowHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    const int32_t strength = prms.strength;
    int32_t tx, ty;
    if (pathKind == 1 || pathKind == 2) {
        // The path runs seven steps out and seven back along the diagonal, 56 pixels each way with
        // steps of 8. At 28 the step becomes zero and the counter jumps to the budget, so this
        // call ends the stroke.
        if (pathCounter == 7 || pathCounter == 14 || pathCounter == 21) {
            stepX = -stepX;
            stepY = -stepY;
        } else if (pathCounter == 28) {
            stepX = stepY = 0;
            pathCounter = stepBudget;
        }
        tx = lastX + stepX;
        ty = lastY + stepY;
    } else if (pathKind == 3) {
        // Sideways swings alternate in direction on each step while y creeps on. At 6, 12 and 18
        // the vertical direction turns and x rests for one step.
        if (pathCounter == 6 || pathCounter == 12 || pathCounter == 18) {
            stepY = -stepY;
            tx = lastX;
            ty = lastY + stepY;
        } else if (pathCounter == 24) {
            tx = lastX;
            ty = lastY;
            pathCounter = stepBudget;
        } else {
            stepX = -stepX;
            tx = lastX + stepX;
            ty = lastY + stepY;
        }
    } else {
        // Moving kinds advance from the head, not from the last recorded point as the ring kinds
        // do.
        int32_t nx = headX + stepX, ny = headY + stepY;
        const bool hit = EdgeHit(*this, box, nx, ny);
        if (pathKind == 4) {
            if (hit) {
                // At an edge the new step is aimed at the middle of the box and the target is
                // computed again, so the turn takes effect at once.
                stepX = (Random(4) + 2) * strength;
                if (nx > box.centreX)
                    stepX = -stepX;
                stepY = (Random(4) + 2) * strength;
                if (ny > box.centreY)
                    stepY = -stepY;
                nx = headX + stepX;
                ny = headY + stepY;
            } else if (Random(3) == 0) {
                // The target was computed above, so this change of direction shows from the next
                // step on.
                stepX = (Random(4) + 2) * strength;
                stepY = (Random(4) + 2) * strength;
                RandomSign(stepX);
                RandomSign(stepY);
            }
            tx = nx;
            ty = ny;
        } else if (pathKind == 5) {
            if (hit) {
                // Offsetting the centre by radius / sqrt(2) on both axes puts it one radius from
                // the edge point: 71 pixels for radius 100. The angle g is 36 or 45 degrees,
                // turned into the quadrant that faces the edge point, so the path continues near
                // it instead of jumping across the circle.
                const int32_t r45 = int32_t(path.radius / float(std::sqrt(2.0)) + 0.5f);
                const float g = float(Random(2) + 4) * kHalfPi * 0.1f;
                if (nx < box.centreX) {
                    path.circleCentreX = nx + r45;
                    if (ny < box.centreY) {
                        path.circleCentreY = ny + r45;
                        path.angle = g + kHalfPi;
                    } else {
                        path.circleCentreY = ny - r45;
                        path.angle = g + kPi;
                    }
                } else {
                    path.circleCentreX = nx - r45;
                    if (ny < box.centreY) {
                        path.circleCentreY = ny + r45;
                        path.angle = g;
                    } else {
                        path.circleCentreY = ny - r45;
                        path.angle = kTwoPi - g;
                    }
                }
            } else {
                path.circleCentreX += stepX;
                path.circleCentreY += stepY;
                path.angle += path.angleStep;
            }
            tx = RoundHalfAway(float(path.circleCentreX) + float(std::cos(double(path.angle))) * path.radius);
            // The sine is subtracted because y grows downwards on the canvas.
            ty = RoundHalfAway(float(path.circleCentreY) - float(std::sin(double(path.angle))) * path.radius);
        } else {
            if (hit) {
                path.turnCount = 0;
                path.turnAxis = path.turnAxis != 0 ? 0 : 1;
                stepX = (Random(3) + 3) * strength;
                if (headX > box.centreX)
                    stepX = -stepX;
                stepY = (Random(3) + 3) * strength;
                if (headY > box.centreY)
                    stepY = -stepY;
                nx = headX + stepX;
                ny = headY + stepY;
            } else {
                ++path.turnCount;
            }
            // The flip affects the next step, as this target is already fixed. An edge hit has
            // just reset the count, so no flip follows it in the same call.
            if (path.turnCount >= path.turnPeriod) {
                if (path.turnAxis != 0)
                    stepY = -stepY;
                else
                    stepX = -stepX;
                path.turnCount = 0;
            }
            tx = nx;
            ty = ny;
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

// Returns false when the point was recorded without drawing, and true after drawing or when the
// images, frame or stamps are not available. The first call skips the distance tests because
// brushBuilt is still 0.
bool EruptTool::StrokeTo(int32_t x, int32_t y)
{
    targetX = x;
    targetY = y;
    if (!HasStrokeImages(false, false))
        return true;
    if (mode == 0) {
        float e = float(x - lastX) / stepDivisor;
        float g = float(y - lastY) / stepDivisor;
        // Movement too short to draw is carried on while the direction holds: two moves of 5
        // pixels give 0.625 and then 1.25, and the second one draws. An axis that stops or turns
        // back loses its carry.
        if ((e > 0.0f && carryX > 0.0f) || (e < 0.0f && carryX < 0.0f))
            e += carryX;
        if ((g > 0.0f && CarryY() > 0.0f) || (g < 0.0f && CarryY() < 0.0f))
            g += CarryY();
        carryX = e;
        CarryY() = g;
        if (brushBuilt != 0 && std::fabs(e) < 1.0f && std::fabs(g) < 1.0f) {
            curPt.aux = 0;
            RecordPoint(x, y);
            lastX = x;
            lastY = y;
            return false;
        }
        if (std::fabs(g) > kStepLimit)
            CarryY() = SignOf(g) * kStepReplacement;
    } else if (brushBuilt != 0 && Distance(float(headX), float(headY), x, y) < stepLength) {
        curPt.aux = mode;
        RecordPoint(x, y);
        lastX = x;
        lastY = y;
        return false;
    }
    if (!WorkFitsFrame())
        return true;
    // A failed build leaves brushBuilt as it was, so a later call tries again.
    if (brushBuilt == 0 || !stamps[0] || !stampMasks[0]) {
        if (!BuildEruptStamp())
            return true;
        brushBuilt = 1;
    }
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = mode;
    ApplyWarp();
    FinishDrawnStep(x, y);
    return true;
}

// Each point's aux restores the mode it was recorded with before the point is used.
void EruptTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    ReplayPlain(*this, r, &NoClamp, [](EruptTool& t, const TStrokePt& p) { t.mode = LowHalf(p.aux); });
}

void EruptTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = StartRules(
        [](TQuoTool& t) {
            RaiseThenScale<kSize, kSize3>(t);
            if (t.prms.As<TEruptPrms>().mode != 0)
                ScaleSizes<kStrength>(t);
        },
        TPoint::StartUnscaled);
    // Chosen per tool at run time, since the mode decides whether a script's point is placed in
    // the area or kept at the start.
    r.point = [](const TQuoTool& t) {
        return t.prms.As<TEruptPrms>().mode != 0 ? TPoint::Area : TPoint::StartUnscaled;
    };
    r.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<EruptTool&>(t).mode = LowHalf(p.aux); };
    PlayScriptCode(code, r);
}
