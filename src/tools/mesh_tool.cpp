/*
 * Sets up, plans, steps and replays mesh strokes, which are webs when prms.size2 is below 2 and
 * bands or lines from 2 up. A stroke by hand runs StartAt, SetParams and PrepareStroke, then
 * StrokeTo for its points. An automatic one runs PlanStroke, then StepStroke, which works out the
 * next target from autoPath and the path kind. SetParams fills prms from the class options or from
 * random draws, and PrepareStroke copies prms into working members such as meshStrength and
 * colours, so it has to follow a parameter change. penState travels in the high half of a point's
 * aux, which lets a replay restore the pen.
 */
#include "tools/mesh_tool.h"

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

// Weights the colour pick modes by ninths: draws 0 and 1 give mode 0 (picture colours), 2 gives
// mode 1 (option colours), and 3 to 8 give mode 2 (random colours).
int16_t MeshVariantFromNine(const TToolDraws& tool)
{
    const int r = tool.Random(9);
    return int16_t(r <= 1 ? 0 : (r == 2 ? 1 : 2));
}

}  // namespace

MeshTool::MeshTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t seed[4] = {10, 10, 10, 11};
    SeedLibraryRow(LibRowByte(4) < 10, seed, 4);
}

MeshTool::~MeshTool()
{}

// The order matters: colour mode 0 in SetParams samples the picture at the stored start, and
// PrepareStroke copies the parameters that SetParams leaves.
void MeshTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void MeshTool::ReleaseBuffers()
{
    ReleaseStroke();
}

// Fills prms for a new stroke, from random draws or from the option block. The noise offsets are
// drawn anew in both cases, and valueH keeps its former value when random is set.
void MeshTool::SetParams(bool random)
{
    TMeshPrms& p = prms.As<TMeshPrms>();
    const TMeshBlock b = OptionBlock<TMeshBlock>();
    p.colour1 = b.colour1;
    p.colour2Red = b.colour2[0];
    p.colour2Green = b.colour2[1];
    p.colour2Blue = b.colour2[2];
    p.counterA = Draw(0, 255);
    p.counterB = Draw(0, 255);
    if (random) {
        p.size3 = Draw(4, 11);
        p.variant = MeshVariantFromNine(*this);
        p.strength = Draw(6, 13);
        p.size = Draw(77, 142);
        p.size2 = Draw(0, 4);
    } else {
        p.size3 = b.lineWidth;
        p.variant = b.colourSource;
        p.strength = b.density;
        p.valueH = b.valueH;
        p.size = b.size;
        p.size2 = b.meshMode;
    }
    TakeAreaCode();
    p.useCanvasWrap = b.wrap;
    meshI = p.counterA;
    meshJ = p.counterB;
    meshSize3 = p.size3;
    // PrepareStroke applies the same minimum of 2, but meshStrength is copied here already, so the
    // bound has to come first.
    p.strength = std::max<int16_t>(p.strength, 2);
    meshStrength = p.strength;
    // Colours come after the size because mode 0 takes its second sample one size away.
    // RandomizeParams may then replace both the mode and the colours, so TakeColours runs last.
    PickColours(p.variant);
    RandomizeParams();
    TakeColours();
}

void MeshTool::TakeColours()
{
    const TMeshPrms& p = prms.As<TMeshPrms>();
    colours[0] = ByteOf(p.colour1, 0);
    colours[1] = ByteOf(p.colour1, 1);
    colours[2] = ByteOf(p.colour1, 2);
    colours[3] = p.colour2Red;
    colours[4] = p.colour2Green;
    colours[5] = p.colour2Blue;
}

// Acts only for a preset with random parameters asked for. It redraws the colour mode by eighths
// (two for mode 0, one for mode 1, five for mode 2) and picks again, but leaves the colours array
// to a later TakeColours.
void MeshTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    const int r = Random(8);
    prms.variant = int16_t(r > 2 ? 2 : (r == 2 ? 1 : 0));
    PickColours(prms.variant);
}

// Sets the two colours of the block: mode 1 copies the options, mode 0 samples the snapshot at the
// start, and other modes draw at random. Mode 0 also falls through to the random draw when there
// is no snapshot with pixels or the start lies outside it.
void MeshTool::PickColours(int mode)
{
    TMeshPrms& p = prms.As<TMeshPrms>();
    if (mode == 1) {
        const TMeshBlock b = OptionBlock<TMeshBlock>();
        p.colour1 = b.colour1;
        p.colour2Red = b.colour2[0];
        p.colour2Green = b.colour2[1];
        p.colour2Blue = b.colour2[2];
        return;
    }
    if (mode == 0) {
        const TDib* snap = canvas ? canvas->snapshot.get() : nullptr;
        const int32_t x = p.x, y = p.y;
        if (snap && snap->HasPixels() && x >= 0 && y >= 0 && x < snap->width && y < snap->height) {
            // Pixels are three bytes in the order blue, green, red, hence the reversed indices.
            const uint8_t* at = snap->Row(y) + int64_t(x) * 3;
            p.colour1 = Rgb(at[2], at[1], at[0]);
            const int32_t size = p.size;
            const uint8_t* second = at;
            // The second sample lies one size to the right, else one size to the left, else on the
            // first pixel. With a width of 100, x 90 and size 30, 120 is outside, so column 60 is
            // read.
            if (x + size >= 0 && x + size < snap->width)
                second = snap->Row(y) + int64_t(x + size) * 3;
            else if (x - size >= 0 && x - size < snap->width)
                second = snap->Row(y) + int64_t(x - size) * 3;
            p.colour2Red = second[2];
            p.colour2Green = second[1];
            p.colour2Blue = second[0];
            return;
        }
    }
    // The first colour has channels from 111 up and the second stays below 111, so the second is
    // darker in each channel and the two remain distinct.
    const int r = Draw(111, 211);
    const int g = Draw(111, 211);
    const int b = Draw(111, 211);
    p.colour1 = Rgb(r, g, b);
    p.colour2Red = uint8_t(Random(111));
    p.colour2Green = uint8_t(Random(111));
    p.colour2Blue = uint8_t(Random(111));
}

// Brings size, line width and density up to their minimums, then copies them into the working
// members and resets the running state. The bounds must precede the copies, or a size of 5 would
// give a brush below 22.
void MeshTool::PrepareStroke()
{
    TMeshPrms& p = prms.As<TMeshPrms>();
    brushCx = float(p.x);
    brushCy = float(p.y);
    startX = p.x;
    startY = p.y;
    AtLeast<int16_t>(p.size3, 2);
    AtLeast<int16_t>(p.size, 22);
    AtLeast<int16_t>(p.strength, 2);
    brushSize = MakeEven(p.size);
    brushSizeF = float(brushSize);
    BeginStrokeRecord();
    stepA = 1.0f;
    counters[0] = counters[1] = counters[2] = 0;
    floats[0] = floats[1] = 0.0f;
    carryX = 0.0f;
    meshI = p.counterA;
    meshJ = p.counterB;
    meshSize3 = p.size3;
    meshStrength = p.strength;
    meshStrengthF = float(p.strength);
    meshSize2 = p.size2;
    bigSize2 = p.size2 > 1 ? 1 : 0;
    flags[0] = flags[1] = 1;
    TakeColours();
    EndPrepare();
}

void MeshTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(nullptr, &ScaleSizes<kSize, kSize3>);
    // Webs, with size2 below 2, take only the start from the preset, while the band and line modes
    // take all its points.
    r.filter = [](const TQuoTool& t) { return t.prms.size2 < 2 ? kStartOnly : kAllPoints; };
    StartPreset(p, random, atPoint, x, y, r);
}

// Plans an automatic stroke: parameters, path kind, start, a mesh mode that suits the kind, then
// steps and budget, and finally the first step. Kinds 1 to 3 are for webs and the others for bands
// and lines.
void MeshTool::PlanStroke()
{
    sequonReplay = 0;
    SetParams(PlanRandomParams());
    if (presetMode) {
        pathKind = curPreset;
    } else {
        // Three draws in five choose kinds 4 to 6, the rest kinds 1 to 3.
        const int32_t a = Random(5);
        const int32_t b = Random(3);
        pathKind = a > 1 ? b + 4 : b + 1;
    }
    int32_t x = 0, y = 0;
    PlanStart(100, 100, x, y);

    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    const int32_t size = prms.size;
    path.innerLeft = box.left + size;
    path.innerRight = box.right - size;
    path.innerTop = box.top + size;
    path.innerBottom = box.bottom - size;
    path.innerWidth = path.innerRight - path.innerLeft;
    path.innerHeight = path.innerBottom - path.innerTop;
    const int32_t innerCentreX = path.innerLeft + path.innerWidth / 2;
    const int32_t innerCentreY = path.innerTop + path.innerHeight / 2;
    // A mode that already suits the kind is kept. Otherwise it is redrawn, as 0 or 1 for webs and
    // 2 to 4 for the rest; kind 5 with mode 1, for example, gets a new mode from 2 to 4.
    if (pathKind <= 3) {
        if (prms.size2 > 1)
            prms.size2 = int16_t(Random(2));
    } else if (prms.size2 < 2) {
        prms.size2 = int16_t(Random(3) + 2);
    }

    const int32_t len = planValue;
    switch (pathKind) {
    case 1:
        prms.As<TMeshPrms>().optionLow = 1;
        penState = 0;
        stepBudget = Random(12) + 70;
        stepX = stepY = len;
        RandomSign(stepX);
        break;
    case 2:
        penState = 0;
        prms.As<TMeshPrms>().optionLow = 0;
        stepY = len;
        stepX = Random(2) != 0 ? len : -len;
        stepBudget = Random(8) + 84;
        break;
    case 3:
        penState = 0;
        stepX = Random(2) != 0 ? len : -len;
        stepY = len;
        stepBudget = Random(18) + 80;
        break;
    case 4:
        // A tile rectangle not wider (higher) than twice the size leaves no inner range; the
        // start is then drawn from one pixel.
        if (!startAtPoint) {
            x = path.innerLeft + Random(std::max(1, path.innerWidth));
            y = path.innerTop + Random(std::max(1, path.innerHeight));
        }
        SetUpArc(*this, Random(44) + 99, kDeg15, TArcRadii{22, size + 22, 0, 0, true}, innerCentreX, innerCentreY, x,
                 y);
        break;
    case 5: {
        // Zigzag: turnAxis names the axis whose step reverses after turnPeriod steps, which is 8
        // to 11.
        penState = 1;
        stepBudget = Random(22) + 44;
        path.turnAxis = Random(2);
        SetTurnSteps(*this, x, y, innerCentreX, innerCentreY);
        path.turnCount = 0;
        path.turnPeriod = Random(4) + 8;
        break;
    }
    default: {
        stepBudget = Random(44) + 77;
        // A size of 0 would divide 0 by 0; the stroke draws with the size PrepareStroke makes.
        const float sizeUsed = float(size > 0 ? size : std::max<int16_t>(prms.size, 22));
        path.radius = sizeUsed * 1.6f;
        const int32_t hr = int32_t(path.radius + 0.5f);
        // w is the number of steps in one full wave. Size 100 gives radius 160, and a draw of 0
        // gives w = 1005.3 / 24, about 41.9, so angleStep is about 0.15 radians.
        const float w = kTwoPi * path.radius / float((Random(4) + 6) * 4);
        path.angle = 0.0f;
        path.angleStep = kTwoPi / w;
        // Travel per step, chosen so that a full wave spans 1.8 to 2.1 times the wave's height.
        // With radius 160 and w 41.9 the lowest draw gives 13.75, rounded to 14. The radius
        // cancels out, so the travel does not depend on the size.
        const int32_t v = int32_t(float(Random(4) + 18) / 10.0f * 2.0f * path.radius / w + 0.5f);
        if (Random(2) != 0) {
            path.travelAxis = 1;
            stepX = v;
            stepY = 0;
            if (!startAtPoint)
                x = Random(2) != 0 ? path.innerRight - Random(8) - 4 : path.innerLeft + 4 + Random(8);
            // Travel heads for the centre, also when the start was given by the caller.
            if (x > innerCentreX)
                stepX = -stepX;
            // The base line keeps one radius away from the inner edges so that the swing fits. The
            // bound of 1 covers an inner height of less than two radii.
            if (!startAtPoint)
                y = path.innerTop + hr + Random(std::max(1, path.innerHeight - 2 * hr));
            // The first half wave swings towards the centre line.
            path.waveSide = y <= innerCentreY ? 1 : -1;
            path.waveBase = float(y);
        } else {
            path.travelAxis = 0;
            stepY = v;
            stepX = 0;
            if (!startAtPoint)
                y = Random(2) != 0 ? path.innerBottom - Random(4) - 2 : path.innerTop + 2 + Random(4);
            if (y > innerCentreY)
                stepY = -stepY;
            if (!startAtPoint)
                x = path.innerLeft + hr + Random(std::max(1, path.innerWidth - 2 * hr));
            path.waveSide = x <= innerCentreX ? 1 : -1;
            path.waveBase = float(x);
        }
        break;
    }
    }
    PlanPrepare(x, y);
    StepStroke();
}

// Makes one step of a planned or replayed stroke. StepHead may settle the step by itself;
// otherwise the path kind gives the target, and the stroke ends once pathCounter reaches
// stepBudget.
bool MeshTool::StepStroke()
{
    TReplayRule rule;
    // Band and line points are replayed at absolute positions, web points relative to the start.
    rule.mapping = prms.size2 > 1 ? TReplayMapping::Absolute : TReplayMapping::FromStart;
    rule.scaledNow = &Always;
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<MeshTool&>(t).penState = int16_t(HighHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    TAutoPath& path = autoPath;
    const int32_t innerCentreX = path.innerLeft + path.innerWidth / 2;
    const int32_t innerCentreY = path.innerTop + path.innerHeight / 2;
    int32_t tx = lastX + stepX, ty = lastY + stepY;
    if (pathKind <= 3) {
        // floats[0] is the web's rotation; beyond half a turn either way the horizontal step
        // reverses, which turns the web back.
        const float spin = floats[0];
        if (spin < -kPi || spin > kPi)
            stepX = -stepX;
        if (pathKind == 1) {
            if (pathCounter == 28 || pathCounter == 35 || pathCounter == 42)
                RandomSign(stepX);
            if (pathCounter == 21 || pathCounter == 28 || pathCounter == 35 || pathCounter == 42)
                stepY = -stepY;
        } else if (pathKind == 2) {
            // Kind 2 moves diagonally for 40 steps, then only sideways, with a one in eleven
            // chance of reversing at each later step.
            if (pathCounter == 40) {
                stepY = 0;
                stepX = -stepX;
            } else if (pathCounter > 40 && Random(11) == 0) {
                stepX = -stepX;
            }
        } else if (pathCounter == 36) {
            stepY = 0;
        }
        // The target is worked out again because the steps may have changed above.
        tx = lastX + stepX;
        ty = lastY + stepY;
    } else if (pathKind == 4) {
        EdgeHit(*this, box, lastX + stepX, lastY + stepY);
        ArcStep(*this, box, TArcRadii{0, 0, 0, 0, true});
        // Returns here, so the shared StrokeTo and count at the end are not reached for arcs.
        return EndWhen(*this, pathCounter >= stepBudget);
    } else {
        const int32_t nx = lastX + stepX, ny = lastY + stepY;
        const bool hit = EdgeHit(*this, box, nx, ny);
        if (pathKind == 5) {
            if (hit) {
                // At an edge the zigzag changes axis, starts a new count and takes fresh steps
                // from the last position.
                path.turnCount = 0;
                path.turnAxis = path.turnAxis != 0 ? 0 : 1;
                SetTurnSteps(*this, lastX, lastY, innerCentreX, innerCentreY);
                tx = lastX + stepX;
                ty = lastY + stepY;
            } else {
                tx = nx;
                ty = ny;
                ++path.turnCount;
            }
            // The target is already set, so the reversal shows from the next step on.
            if (path.turnCount >= path.turnPeriod) {
                if (path.turnAxis != 0)
                    stepY = -stepY;
                else
                    stepX = -stepX;
                path.turnCount = 0;
            }
        } else {
            if (hit) {
                // An edge hit sets the wave back an eighth of a turn and lifts the pen, so
                // StrokeTo moves to the new place without drawing across the gap.
                path.angle -= kPi / 4.0f;
                if (path.angle < 0.0f)
                    path.angle += kTwoPi;
                penState = kPenUp;
            } else {
                path.angle = WrapAngle(path.angle + path.angleStep);
            }
            // The cross position comes from the fixed base line, not from the last point, so
            // rounding does not add up. Base 300, side 1, radius 160 and angle 1.5 give 459.6,
            // rounded to 460.
            const float s = path.waveBase + float(path.waveSide) * path.radius * float(std::sin(double(path.angle)));
            if (path.travelAxis != 0) {
                tx = lastX + stepX;
                ty = RoundHalfAway(s);
            } else {
                tx = RoundHalfAway(s);
                ty = lastY + stepY;
            }
        }
    }
    StrokeTo(tx, ty);
    ++pathCounter;
    return EndWhen(*this, pathCounter >= stepBudget);
}

// Draws the mesh up to a point. True does not prove that something was drawn, as it is also
// returned when the images are missing or the work does not fit; false means a pen lift or a step
// too short to draw.
bool MeshTool::StrokeTo(int32_t x, int32_t y)
{
    if (penState == kPenUp) {
        // The lifted point is recorded so that a replay has the same gap, and the last position
        // moves so that the next step is measured from here.
        curPt.aux = AuxWithPen(bigSize2, kPenUp);
        RecordPoint(x, y);
        lastX = x;
        lastY = y;
        penState = kPenUpRecorded;
        return false;
    }
    if (!HasStrokeImages(false, false))
        return true;
    // The last position stays put on a short move, so slow movement adds up until it passes the
    // gate.
    if (Distance(float(lastX), float(lastY), x, y) < kMeshGate)
        return false;
    if (!WorkFitsFrame())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    curPt.aux = AuxWithPen(bigSize2, penState);
    if (!AdvanceMeshStroke(x, y))
        return false;
    brushBuilt = 1;
    ApplyWarp();
    carryX = WebAngle();
    FinishDrawnStep(x, y);
    return true;
}

void MeshTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    // Splits aux again: the low half, widened without sign, goes back to curPt.aux, and the high
    // half is the pen state.
    ReplayPlain(*this, r, &NoClamp, [](MeshTool& t, const TStrokePt& p) {
        t.curPt.aux = int32_t(uint32_t(uint16_t(LowHalf(p.aux))));
        t.penState = HighHalf(p.aux);
    });
}

void MeshTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = StartRules(&RaiseThenScale<kSize, kSize3>, TPoint::Start);
    r.point = nullptr;
    r.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<MeshTool&>(t).penState = HighHalf(p.aux); };
    r.doubleScaleX = [](const TQuoTool& t) { return t.prms.size2 > 1; };
    PlayScriptCode(code, r);
    // Keeps a scale set while this code played from reaching the next one.
    sizeScale = 1.0f;
}
