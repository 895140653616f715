/*
 * Draws cuts along a path of segments, lifting the pen between separate slashes. SetParams, or a
 * preset or script, fills the stroke block; PrepareStroke then derives sizes, cut length, spacing
 * and the two colours from it, and StrokeTo builds and draws one segment at a time. Automatic
 * strokes are laid out by PlanStroke and advanced by StepStroke, which share autoPath and
 * pathKind. penState links drawing with replay: it is stored in each recorded point and read back,
 * so the gaps between slashes return.
 */
#include "tools/slash_tool.h"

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

SlashTool::SlashTool(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoTool(engine, canvas, player, typeCode)
{
    TakeClassDefaults(kTypeCode);
    const uint8_t old4 = LibRowByte(4);
    // A first byte of 1 to 59 is seeded as 61, while 0 is seeded as 60. From 60 up the row is left
    // alone.
    const uint8_t seed[7] = {uint8_t(old4 >= 1 && old4 <= 59 ? 61 : 60), 60, 60, 60, 60, 60, 60};
    SeedLibraryRow(old4 < 60, seed, 7);
}

SlashTool::~SlashTool()
{}

void SlashTool::StartAt(int32_t x, int32_t y)
{
    StoreStart(x, y);
    SetParams(RandomByteSet());
    PrepareStroke();
}

void SlashTool::ReleaseBuffers()
{
    ReleasePath();
}

// Fills the stroke block from random draws or the option block. Block colours are only copied here
// and get resolved in PrepareStroke, while random ones are resolved at once. The wrap flag comes
// from the option block in both cases.
void SlashTool::SetParams(bool random)
{
    TSlashPrms& p = prms.As<TSlashPrms>();
    if (random) {
        p.size = Draw(8, 15);
        p.size2 = Draw(80, 119);
        p.size3 = Draw(150, 249);
        p.strength = int16_t(OneIn(6) ? 0 : 1);
        if (Random(3) < 2)
            p.variant = Draw(2, 7);
        else
            p.variant = int16_t(OneIn(3) ? 0 : 1);
        if (OneIn(4))
            p.fill = uint8_t(Random(2) == 0 ? 2 : 0);
        else
            p.fill = 1;
        SetPresetColour(222, false);
        SetPresetColour(222, true);
    } else {
        const TSlashBlock b = OptionBlock<TSlashBlock>();
        p.size = b.size;
        p.size2 = b.size2;
        p.size3 = b.size3;
        p.strength = b.strength;
        p.variant = b.variant;
        p.fill = b.fill;
        p.firstPreset = b.firstPreset;
        p.firstColour = b.firstColour;
        p.secondPreset = b.secondPreset;
        p.secondRed = b.secondColour[0];
        p.secondGreen = b.secondColour[1];
        p.secondBlue = b.secondColour[2];
    }
    TakeAreaCode();
    p.useCanvasWrap = OptionBlock<TSlashBlock>().wrap;
    p.size = std::max<int16_t>(p.size, 2);
    brushSize = p.size;
    const float f = float(p.size);
    brushSizeF = f;
    // size2 is a percentage added to the size: size 10 with size2 80 gives 18.
    secondSizeF = float(p.size2) / 100.0f * f + f;
    RandomizeParams();
}

void SlashTool::RandomizeParams()
{
    if (!presetMode || !askedRandom)
        return;
    TSlashPrms& p = prms.As<TSlashPrms>();
    // Variants 0 and 1 always come this way; the others do so on a one-in-twelve draw and are then
    // turned into 0 or 1.
    if (p.variant == 0 || p.variant == 1 || OneIn(12)) {
        if (p.variant > 1)
            p.variant = int16_t(OneIn(3) ? 0 : 1);
        if (Random(9) <= 6) {
            const int s = Random(8);
            p.fill = uint8_t(s <= 1 ? 2 : (s <= 3 ? 0 : 1));
            SetPresetColour(222, false);
            SetPresetColour(222, true);
        } else {
            // The fixed pair: black first, dark red second, with fill 1.
            SetPresetColour(0, false);
            SetPresetColour(2, true);
            p.fill = 1;
        }
    } else {
        p.strength = int16_t(OneIn(6) ? 0 : 1);
    }
}

// Resolves a preset for one of the two colours and stores both number and colour. Numbers above
// 111 are drawn anew and saved as 0 to 4 or 111, so calling again with the saved number, as
// PrepareStroke does, draws nothing new. 111 keeps the colour already in the stroke block.
void SlashTool::SetPresetColour(int16_t preset, bool second)
{
    constexpr int16_t kKeepColour = 111;
    TSlashPrms& p = prms.As<TSlashPrms>();
    int16_t number = preset;
    if (number > kKeepColour) {
        if (Random(8) < 6) {
            const int s = Random(11);
            const TCanvasGeom* geom = Geom();
            const bool maskOn = geom && geom->maskOn;
            // Draws 0 to 3 give black, 4 white, 5 and 6 dark red, 7 and 8 the mask or background
            // colour, and 9 up the colour already held. Without geometry the mask counts as off.
            number = int16_t(s >= 9 ? kKeepColour : (s >= 7 ? (maskOn ? 4 : 3) : (s >= 5 ? 2 : (s == 4 ? 1 : 0))));
        } else {
            const int r = Draw(22, 122);
            const int g = Draw(22, 109);
            const int b = Draw(22, 122);
            if (second) {
                p.secondRed = uint8_t(r);
                p.secondGreen = uint8_t(g);
                p.secondBlue = uint8_t(b);
            } else {
                p.firstColour = Rgb(r, g, b);
            }
            // The mixed colour was just put into the stroke block, so the keep case below reads it
            // back.
            number = kKeepColour;
        }
    }

    uint32_t rgb = 0;  // 0x00BBGGRR
    switch (number) {
    case 1: rgb = Rgb(255, 255, 255); break;
    case 2: rgb = Rgb(0x77, 0x11, 0x11); break;
    case 3: rgb = ctx ? ctx->BackgroundColour() : 0; break;
    case 4: rgb = engine ? uint32_t(engine->maskOpts.colour) : 0; break;
    case kKeepColour:
        rgb = second ? Rgb(p.secondRed, p.secondGreen, p.secondBlue) : (p.firstColour & 0xFFFFFF);
        break;
    default: rgb = 0; break;
    }

    uint8_t* keep = second ? secondRgb : firstRgb;
    keep[0] = ByteOf(rgb, 0);
    keep[1] = ByteOf(rgb, 1);
    keep[2] = ByteOf(rgb, 2);
    if (second) {
        p.secondPreset = uint8_t(number);
        p.secondRed = keep[0];
        p.secondGreen = keep[1];
        p.secondBlue = keep[2];
    } else {
        p.firstPreset = number;
        p.firstColour = rgb;
    }
}

void SlashTool::PrepareStroke()
{
    // Sizes are derived again from prms, so changes made there since SetParams take effect.
    const TSlashPrms& p = prms.As<TSlashPrms>();
    BeginStrokeRecord();
    InitPathBuffers();
    brushSize = p.size;
    const float f = float(p.size);
    brushSizeF = f;
    secondSizeF = float(p.size2) / 100.0f * f + f;
    secondSizeInt = int32_t(secondSizeF);
    cutLength = float(p.size3) / 100.0f * (2.0f * f);
    // The cut is shorter than the size when size3 is under 50. Size 10 with size3 40 gives a cut
    // of 8 and a delay of 20; size3 200 gives a cut of 40 and a delay of 132.
    PaintDelay() = f > cutLength ? 2.0f * f : cutLength * 3.3f;
    switch (p.variant) {
    case 2: spacing = 8.0f; break;
    case 3: spacing = 5.0f; break;
    case 4:
    case 6: spacing = 4.0f; break;
    case 7: spacing = 3.0f; break;
    default: spacing = 2.0f; break;
    }
    SetPresetColour(p.firstPreset, false);
    SetPresetColour(p.secondPreset, true);
    shadeScale = 1.0f;
    startFlag = 1;
    EndPrepare();
}

void SlashTool::ChoosePreset(int32_t p, bool random, bool atPoint, int32_t x, int32_t y)
{
    using namespace preset_rules;
    TPresetRules r = Rules(&FilterAll, &ScaleSizes<kSize>);
    // PrepareStroke resets shadeScale to 1, so the inverse scale must be set after it. Only the
    // size is scaled, because size2 and size3 are percentages of it.
    r.afterPrepare = [](TQuoTool& t) { static_cast<SlashTool&>(t).shadeScale = 1.0f / t.sizeScale; };
    StartPreset(p, random, atPoint, x, y, r);
}

// Chooses a path and sets its first target. Kind 1 bounces, kind 2 makes three joined strokes in
// the shape of a Z, and other kinds make separate slashes across the middle of the box. StepStroke
// carries on from the counters left here.
void SlashTool::PlanStroke()
{
    const TTileBox box = TileBoxOf(*this);
    SetParams(PlanRandomParams());
    pathKind = presetMode ? curPreset : Random(4) + 1;
    int32_t x = 0, y = 0;
    PlanStart(20, 20, x, y);
    TAutoPath& path = autoPath;
    const int32_t w = std::max(4, box.width);
    const int32_t h = std::max(4, box.height);
    const auto moved = [this](int32_t v) {
        int32_t d = Random(11);
        RandomSign(d);
        return v + d;
    };
    if (pathKind == 1) {
        const int32_t b = Random(44) + 44;
        SetUpBounce(*this, b, Random(44) + 55);
    } else if (pathKind == 2) {
        const int32_t m = std::min(w, h) / 5;
        path.slashLimit = 3;
        path.slashCount = 1;
        // Half the figure's width, rounded. A 500 by 400 box gives m = 80, and a draw of 4 makes
        // side 80, so the Z is 160 wide before the shifts.
        path.side = int32_t(float(Random(8) + 6) * 0.1f * float(m) + 0.5f);
        if (!startAtPoint) {
            x = Random(w / 2) + box.left + w / 4 - path.side;
            y = Random(h / 2) + box.top + h / 4 - path.side;
        }
        path.targetX = x + 2 * path.side;
        path.targetY = y;
        x = moved(x);
        path.targetX = moved(path.targetX);
        y = moved(y);
        path.targetY = moved(path.targetY);
    } else {
        for (int32_t& c : path.sideCounters)
            c = 0;
        // The target lies on the far side of the centre. A start in the outer quarter allows a
        // range twice as wide, since the slash stays long enough: in a box from 0 to 400, x = 350
        // aims from 100 up to 300, but x = 250 only up to 200.
        const int32_t g = w / 4;
        if (x > box.centreX) {
            path.sideCounters[1] = 1;
            path.targetX = box.left + g + Random(x < box.right - g ? g : 2 * g);
        } else {
            path.sideCounters[0] = 1;
            path.targetX = box.right - g - Random(x > box.left + g ? g : 2 * g);
        }
        const int32_t m = h / 4;
        if (y > box.centreY) {
            path.sideCounters[3] = 1;
            path.targetY = box.top + m + Random(y < box.bottom - m ? m : 2 * m);
        } else {
            path.sideCounters[2] = 1;
            path.targetY = box.bottom - m - Random(y > box.top + m ? m : 2 * m);
        }
        path.slashCount = 1;
        path.slashLimit = Random(6) + 8;
    }
    PlanPrepare(x, y);
    StepStroke();
}

bool SlashTool::StepStroke()
{
    TReplayRule rule = AbsoluteScaled();
    rule.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<SlashTool&>(t).penState = int16_t(HighHalf(p.aux)); };
    bool done = false;
    if (StepHead(*this, rule, done))
        return done;
    const TTileBox box = TileBoxOf(*this);
    if (pathKind == 1) {
        int32_t nx, ny;
        BounceTarget(*this, box, nx, ny);
        StrokeTo(nx, ny);
        ++pathCounter;
        if (pathCounter > stepBudget)
            return EndStroke();
        BounceTurn(*this, [this] { return Draw44Plus55(); });
        return false;
    }
    TAutoPath& path = autoPath;
    const int32_t dx = path.targetX - lastX;
    const int32_t dy = path.targetY - lastY;
    // Long ways are cut into pieces with a small random nudge. The distance left is measured again
    // on each call, so nudges do not add up, and the last piece lands exactly on the target.
    if (std::abs(dx) >= kSlashPiece || std::abs(dy) >= kSlashPiece) {
        const int32_t n = std::max(std::abs(dx) / kSlashPiece + 1, std::abs(dy) / kSlashPiece + 1);
        int32_t sx = std::abs(dx) / n;
        int32_t sy = std::abs(dy) / n;
        if (std::abs(dx) > kSlashNudge) {
            const int32_t v = Random(6) + 2;
            sx += Random(2) != 0 ? -v : v;
        }
        if (std::abs(dy) > kSlashNudge) {
            const int32_t v = Random(6) + 2;
            sy += Random(2) != 0 ? -v : v;
        }
        StrokeTo(lastX + (dx < 0 ? -sx : sx), lastY + (dy < 0 ? -sy : sy));
        return false;
    }
    StrokeTo(path.targetX, path.targetY);
    if (path.slashCount >= path.slashLimit)
        return EndStroke();
    const int32_t previous = path.slashCount;
    ++path.slashCount;
    const auto moved = [this](int32_t v) {
        int32_t d = Random(11);
        RandomSign(d);
        return v + d;
    };
    if (pathKind == 2) {
        // After the top stroke the path goes back to the lower left, then across to the lower
        // right, which completes the Z.
        path.targetX = moved(previous == 1 ? prms.x : prms.x + 2 * path.side);
        path.targetY = moved(prms.y + 2 * path.side);
        return false;
    }
    const int32_t w = std::max(4, box.width), h = std::max(4, box.height);
    const int32_t gw = w / 4, gh = h / 4;
    int32_t* c = path.sideCounters;  // a, b, c, d
    int32_t u, v;
    // The side with fewer starts gets the next one, which keeps the left and right counts within
    // one of each other. Top and bottom are balanced separately below.
    if (c[1] < c[0]) {
        ++c[1];
        u = box.right - Random(2 * gw);
        path.targetX = box.left + gw + Random(u < box.right - gw ? gw : 2 * gw);
    } else {
        ++c[0];
        u = box.left + Random(2 * gw);
        path.targetX = box.right - gw - Random(gw + box.left < u ? gw : 2 * gw);
    }
    if (c[3] < c[2]) {
        ++c[3];
        v = box.bottom - Random(2 * gh);
        path.targetY = box.top + gh + Random(v < box.bottom - gh ? gh : 2 * gh);
    } else {
        ++c[2];
        v = box.top + Random(2 * gh);
        path.targetY = box.bottom - gh - Random(gh + box.top < v ? gh : 2 * gh);
    }
    // The pen is lifted before the jump, so StrokeTo records the new start without cutting a line
    // to it.
    penState = kPenUp;
    StrokeTo(u, v);
    return false;
}

// Adds one step. A pen-up call only moves and records the point, and the next call draws from
// there. The result is false for that call, a repeated position or a segment that was not built,
// and true otherwise, even if drawing stopped early.
bool SlashTool::StrokeTo(int32_t x, int32_t y)
{
    if (penState == kPenUp) {
        lastX = x;
        lastY = y;
        curPt.aux = AuxWithPen(curPt.aux, kPenUp);
        RecordPoint(x, y);
        penState = kPenUpRecorded;
        return false;
    }
    if (x == lastX && y == lastY)
        return false;
    if (!HasStrokeImages(false, false))
        return true;
    if (!BuildPathSegment(x, y, brushSizeF, TPathStyle::Slash, &penState))
        return false;
    if (!WorkFitsFrame())
        return true;
    curPt.x = int16_t(x);
    curPt.y = int16_t(y);
    // Taken after BuildPathSegment, which receives penState by pointer and may change it.
    curPt.aux = AuxWithPen(curPt.aux, penState);
    DrawStep();
    // Follows DrawStep, so the current segment joins the path only once it is drawn.
    AddPathSegment();
    carryX = curSeg.direction;
    brushBuilt = 1;
    PaintTrail(Snapshot(), false);
    FinishDrawnStep(x, y);
    return true;
}

void SlashTool::ReplayRecord(TStrokeRec* r)
{
    using namespace replay;
    // Applies the same minimum size as SetParams, and restores the pen state from the high half of
    // each point's aux.
    ReplayPlain(
        *this, r, [](TToolPrms& p) { p.size = std::max<int16_t>(p.size, 2); },
        [](SlashTool& t, const TStrokePt& p) { t.penState = HighHalf(p.aux); });
}

void SlashTool::ScriptStep(int32_t code)
{
    using namespace script_rules;
    TScriptRules r = AreaRules(&ScaleSizes<kSize>);
    r.afterPrepare = [](TQuoTool& t) { static_cast<SlashTool&>(t).shadeScale = InverseSizeScale(t); };
    r.takeAux = [](TQuoTool& t, const TStrokePt& p) { static_cast<SlashTool&>(t).penState = HighHalf(p.aux); };
    PlayScriptCode(code, r);
}
