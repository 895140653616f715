/*
 * Stamps craters into the picture and throws rocks out of them, which leave curved trails and land
 * as shaded stones. A step chooses an event's parameters and position, PlaceStep stores the event
 * and builds its crater image from the snapshot, and AnimateStep ages the records, moves the frame
 * on and renders. Record i belongs to event i, and nothing is drawn while the two counts differ.
 * Crater, trails and stones go straight into the work picture and stay there, so a frame adds only
 * what is new. Rocks are derived from noise on seeds stored in the event, not from fresh random
 * draws, so ReplayRecord can rebuild them.
 */
#include "effects/crater_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "effects/shape_records.h"
#include "effects/spectrum_colour.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/engine.h"
#include "engine/noise.h"
#include "engine/random.h"
#include "engine/region_copy.h"
#include "engine/shared_ctx.h"
#include "platform/fatal.h"
#include "platform/gdi.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

using spectrum_colour::Trunc;

namespace {

constexpr float kDegree = kTwoPi / 360.0f;
constexpr float kSpeedStep = 0.01f;
// Once a crater's life falls below this it throws no more rocks and only waits for those in
// flight.
constexpr float kDeadLife = 0.01f;
constexpr float kShade = 55.5f;
constexpr float kBowlShade = -88.0f;
// Least distance in pixels between two points of a chain drawn through StartAt.
constexpr int32_t kChainNear = 77;
constexpr int16_t kLastQuietFrames = 22;
constexpr uint8_t kRowPresetMark = 10;
constexpr std::array<uint8_t, 20> kRowDefaults{10, 10, 10, 10, 10, 11, 20, 20, 20, 20,
                                               20, 21, 30, 30, 30, 30, 30, 30, 30, 31};
// A mode with no case of its own in ShadeCrater or in the fill choice of BuildEventShape, so the
// default branch applies and the event's stored colour is used as it is.
constexpr int16_t kBlockColours = 111;

// The mode colours (red, green, blue).
constexpr TColour kEarth{17, 34, 46};  // blue, green, red: red 46, green 34, blue 17
constexpr TColour kGold{34, 170, 221};
constexpr TColour kRust{17, 17, 170};

uint8_t Red(uint32_t c) { return uint8_t(c & 0xFF); }
uint8_t Green(uint32_t c) { return uint8_t((c >> 8) & 0xFF); }
uint8_t Blue(uint32_t c) { return uint8_t((c >> 16) & 0xFF); }
// Packed colours hold red in the low byte while TColour lists blue first, as the image rows do, so
// the channels change places here.
TColour PixelColour(uint32_t c) { return TColour{Blue(c), Green(c), Red(c)}; }
uint32_t RandomColour(const TQuoEff& eff)
{
    // Three separate statements fix the order of the draws. Inside one expression the language
    // would leave that order open, and the same random sequence could give other colours.
    const int32_t b = eff.Random(242);
    const int32_t g = eff.Random(242);
    const int32_t r = eff.Random(242);
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

int32_t RoundHalfAway(float v)
{
    return Trunc(v < 0.0f ? v - 0.5f : v + 0.5f, 30000.0f);
}

float Noise(int32_t seed, float x)
{
    // The seed picks the noise curve and x the place on it. An infinite or NaN x is read as 0, so
    // a bad event word cannot reach the noise code.
    TNoiseState n;
    n.permX = seed;
    n.x = std::isfinite(x) ? x : 0.0f;
    Noise1D(n);
    return n.value;
}

// Blends a toward b: a x t + b x (1 - t), each channel truncated.
TColour Blend(const TColour& a, const TColour& b, float t)
{
    // At t = 1 the result is a and at t = 0 it is b. Callers pass a distance fraction as t, so the
    // first colour is the one reached at the outer edge.
    TColour out;
    for (int c = 0; c < 3; ++c)
        out[c] = Trunc(float(a[c]) * t + float(b[c]) * (1.0f - t));
    return out;
}

// A crater-image read: the point's column and row truncated and clamped, neighbours right of and
// below the last pixel not read.
TColour SampleClamped(const TDib& image, float col, float row)
{
    if (!std::isfinite(col) || !std::isfinite(row))
        return TColour{};
    // Clamping before the casts keeps the conversion to int defined for very large values.
    col = std::clamp(col, -1.0e6f, 1.0e6f);
    row = std::clamp(row, -1.0e6f, 1.0e6f);
    const int32_t ix = std::clamp(int32_t(col), 0, image.width - 1);
    const int32_t iy = std::clamp(int32_t(row), 0, image.height - 1);
    // Bilinear weights. Column 3.25 on whole row 2 gives fx 0.25 and fy 0, so the result is 0.75
    // of pixel 3 plus 0.25 of pixel 4. In the last column or row the weight is forced to 0, which
    // keeps ix1 and iy1 inside the image.
    const float fx = ix < image.width - 1 ? col - float(int32_t(col)) : 0.0f;
    const float fy = iy < image.height - 1 ? row - float(int32_t(row)) : 0.0f;
    const int32_t ix1 = fx != 0.0f ? ix + 1 : ix;
    const int32_t iy1 = fy != 0.0f ? iy + 1 : iy;
    const uint8_t* a = image.Row(iy);
    const uint8_t* b = image.Row(iy1);
    TColour out;
    for (int c = 0; c < 3; ++c) {
        const float v = float(a[ix * 3 + c]) * (1.0f - fx) * (1.0f - fy) + float(a[ix1 * 3 + c]) * fx * (1.0f - fy) +
                        float(b[ix * 3 + c]) * (1.0f - fx) * fy + float(b[ix1 * 3 + c]) * fx * fy;
        out[c] = Trunc(v);
    }
    return out;
}

// True when a pixel whose every sub-sample keeps the pixel's own colour is written back unchanged,
// so pixels beyond a stamp's reach may be left as they are.
bool OwnColourComesBack(const TSubSamples& sub)
{
    // Runs all 256 grey levels through the averaging, because rounding there could change a pixel
    // even when its sub-samples agree. If any level changes, the stamps have to visit their whole
    // square.
    for (int32_t v = 0; v < 256; ++v) {
        const TColour own{v, v, v};
        const TColour out = displaced::AverageSubSamples(sub, true, [&](float, float) { return own; });
        if (out.b != v || out.g != v || out.r != v)
            return false;
    }
    return true;
}

// The largest distance of a sub-sample from its pixel's centre; infinite when unknown.
double SubSampleSpread(const TSubSamples& sub)
{
    // A missing offset table counts as zero offset. The infinite result for a bad offset makes the
    // caller's reach infinite too, which turns the column skipping off.
    double spread = 0.0;
    for (int i = 0; i < displaced::kMaxSamples; ++i) {
        const double ox = sub.offX ? double(sub.offX[i]) : 0.0;
        const double oy = sub.offY ? double(sub.offY[i]) : 0.0;
        const double d = std::sqrt(ox * ox + oy * oy);
        if (!std::isfinite(d))
            return HUGE_VAL;
        spread = std::max(spread, d);
    }
    return spread;
}

// The columns [from, end) of a row at `dy` from a centre at column `centre` that lie within `reach`
// of it, kept within [first, last]; false when none do.
bool ColumnsWithinReach(double reach, double dy, int32_t centre, int32_t first, int32_t last, int32_t& from,
                        int32_t& end)
{
    if (dy * dy >= reach * reach)
        return false;
    // Half the chord of the reach circle at this row. With reach 10, dy 6 and centre 20 the half
    // is 8, so from is 12 and end is 29, covering columns 12 to 28. Floor and ceil widen the span,
    // so a column cut by the circle is kept.
    const double half = std::sqrt(reach * reach - dy * dy);
    from = int32_t(std::clamp(std::floor(double(centre) - half), double(first), double(last) + 1.0));
    end = int32_t(std::clamp(std::ceil(double(centre) + half) + 1.0, double(first), double(last) + 1.0));
    return from < end;
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

CraterEff::CraterEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    Shapes.resize(kShapeRoom);
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TCraterBlock, quality));
    if (TSeqLibRow* row = LibraryRow())
        SeedLibraryRow(*row, row->presetBytes[1] < kRowPresetMark, kRowDefaults);
}

CraterEff::~CraterEff() = default;

TCraterBlock CraterEff::Block() const
{
    return BlockAs<TCraterBlock>(class_block_defaults::kCratPrms);
}

// Opens an empty run. With fromOptions false the settings already in Prms are kept, which
// ReplayRecord relies on to run at the recorded speed.
void CraterEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TCraterBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    TrailLength = 0;
    TrailCount = 0;
    // Each frame multiplies a crater's life by this, so speed 5 gives 0.95. Speed 0 gives 1, and
    // life then does not decay.
    Factor = 1.0f - float(Prms.Speed) * kSpeedStep;
    OpenRunRecord();
    Event.Kind = ' ';
    // The records of an earlier run are released with their images and rocks.
    FreeShapes();
}

void CraterEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

// Places one crater at a given point and advances one frame at once. While a chain is being drawn,
// points too near the last accepted one are dropped: an offset of 50, 50 has the square 5000,
// below 77 x 77 = 5929, and is ignored, while 60, 50 with 6100 is placed.
void CraterEff::StartAt(int16_t x, int16_t y, char kind)
{
    if (!Run) {
        BeginRun(true);
    } else if (kind == 'p' && Event.Kind == 'p') {
        const int32_t dx = x - Event.X;
        const int32_t dy = y - Event.Y;
        if (dx * dx + dy * dy < kChainNear * kChainNear)
            return;
    }
    Event.X = x;
    Event.Y = y;
    SetParams(kind, Block().randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// Sets mode and colour of one part of the event: slot 3 the fill, slot 2 the rim, any other the
// bowl. With random on, the mode passed in is replaced by a weighted draw. With force on, the
// colour is replaced as well.
void CraterEff::SetPresetColour(int slot, int16_t mode, uint32_t colour, bool random, bool force)
{
    if (random) {
        const int h = Random(44);
        struct TRange {
            int top5, top4, top3, top2, top111, top1;
        };
        // Each entry is the highest draw that still gives its mode, tested in rising order. For
        // slot 1 a draw of 2 gives mode 5, a draw of 9 mode 3 and a draw of 20 kBlockColours with
        // a new random colour; above 36 it is mode 0 with the colour passed in.
        const TRange r = slot == 1 ? TRange{2, 8, 10, 18, 25, 36} : slot == 2 ? TRange{4, 12, 14, 18, 30, 36}
                                                                               : TRange{4, 7, 10, 15, 22, 36};
        if (h <= r.top5)
            mode = 5;
        else if (h <= r.top4)
            mode = 4;
        else if (h <= r.top3)
            mode = 3;
        else if (h <= r.top2)
            mode = 2;
        else if (h <= r.top111)
            mode = kBlockColours, force = true;
        else if (h <= r.top1)
            mode = 1, force = true;
        else
            mode = 0;
    }
    if (force)
        colour = RandomColour(*this);
    // The event is read, changed and stored back whole, so a caller holding its own copy must
    // store it before calling here and read it again afterwards, as SetParams does.
    TCraterEvent e = EventAs<TCraterEvent>(Event);
    if (slot == 3) {
        e.fillMode = uint8_t(mode);
        e.fillColour = colour;
    } else if (slot == 2) {
        e.rimMode = uint8_t(mode);
        e.rimColour = colour;
    } else {
        e.innerMode = uint8_t(mode);
        e.bowlColour = colour;
    }
    StoreEvent(Event, e);
}

// Fills the event from the options block or by random draws, 'd' taking the d fields and any other
// kind the p fields. Position is left alone, and size is written, so a caller that wants its own
// position may set it before or after, but its own size only after.
void CraterEff::SetParams(char kind, bool random)
{
    const TCraterBlock b = Block();
    const bool d = kind == 'd';
    TCraterEvent e = EventAs<TCraterEvent>(Event);
    e.kind = kind;
    e.bowlColour = d ? b.dBowlColour : b.pBowlColour;
    e.rimColour = d ? b.dRimColour : b.pRimColour;
    e.fillColour = d ? b.dFillColour : b.pFillColour;
    if (random) {
        // Life is kept in tenths: a draw of 5 gives 9, a starting life of 0.9.
        e.life10 = int16_t(Random(6) + 4);
        const int r = Random(24);
        e.shape = int16_t(r <= 5 ? 0 : r <= 9 ? 1 : r <= 16 ? 2 : 3);
        e.size = int16_t(d ? Random(66) + 77 : Random(22) + 28);
        e.bumps = int16_t(Random(16) + 9);
        e.strength100 = int16_t(Random(22) + 11);
        e.ejecta = 3;
    } else {
        e.shape = d ? b.dShape : b.pShape;
        e.size = d ? b.dSize : b.pSize;
        e.bumps = d ? b.dBumps : b.pBumps;
        e.strength100 = d ? b.dStrength : b.pStrength;
        e.life10 = d ? b.dLife : b.pLife;
        e.innerMode = uint8_t(d ? b.dInnerMode : b.pInnerMode);
        e.rimMode = uint8_t(d ? b.dRimMode : b.pRimMode);
        e.fillMode = uint8_t(d ? b.dFillMode : b.pFillMode);
        e.ejecta = uint8_t(d ? b.dEjecta : b.pEjecta);
    }
    // These three words are drawn in both branches. The seed drives the crater's rocks, while the
    // two turns each pick an outline's noise curve and also rotate it, so bowl and rim get
    // unrelated outlines.
    e.seed = uint8_t(Random(256));
    e.bowlTurn = int16_t(Random(256));
    e.rimTurn = int16_t(Random(256));
    // Must come before the colour calls, which work on the stored event and would otherwise change
    // the old one.
    StoreEvent(Event, e);
    if (random) {
        SetPresetColour(1, e.innerMode, e.bowlColour, true, false);
        SetPresetColour(2, e.rimMode, e.rimColour, true, false);
    }
    // Read afresh, since the calls for slots 1 and 2 may have changed the stored event.
    const TCraterEvent now = EventAs<TCraterEvent>(Event);
    SetPresetColour(3, now.fillMode, now.fillColour, random, false);
    RandomizeParams();
}

// Acts only in a preset run with random events. Because random is true, SetPresetColour draws new
// modes and the modes passed here have no effect.
void CraterEff::RandomizeParams()
{
    if (!PresetRun || !RandomEvents)
        return;
    const TCraterEvent e = EventAs<TCraterEvent>(Event);
    SetPresetColour(1, e.innerMode, e.bowlColour, true, false);
    SetPresetColour(2, kBlockColours, e.rimColour, true, false);
    SetPresetColour(3, kBlockColours, e.fillColour, true, false);
}

// ---- the run ----------------------------------------------------------------------------------

bool CraterEff::StepRun()
{
    // A ready replay takes over the whole step, so no new event is chosen.
    if (ReplayReady())
        return StepSequonReplay(true);
    if (!Run) {
        BeginRun(true);
        EndFrame = int16_t(PresetRun ? Random(22) + 171 : Random(22) + 141);
        NextFrame = 0;
    }
    // With NextFrame at 0 the first step always gets to place. Later steps place once the frame
    // count has reached NextFrame, and the steps between only animate.
    if (!(Prms.Frame >= 1 && Prms.Frame < NextFrame)) {
        if (PresetRun)
            PlacePresetEvent();
        else
            PlaceFreeEvent();
    }
    AnimateStep();
    return CannotDraw || Prms.Frame >= EndFrame;
}

void CraterEff::PlacePresetEvent()
{
    const TEffGeometry g = Geometry();
    // In a preset run TrailLength serves as a mark that the layout is worked out. The first call
    // computes margins and sizes, places no crater and replaces the end frame chosen by StepRun.
    if (TrailLength == 0) {
        Event.Kind = ' ';
        if (Preset == 2) {
            // Preset 2 keeps the centre of the area in the margin fields, since it places every
            // crater there. An 800 x 600 area gives craters of size 200.
            MarginX = int16_t(g.areaLeft + g.areaWidth / 2);
            MarginY = int16_t(g.areaTop + g.areaHeight / 2);
            PatternSize = int16_t(std::min(g.areaWidth, g.areaHeight) / 3);
        } else {
            MarginX = int16_t(g.areaWidth / 12);
            MarginY = int16_t(g.areaHeight / 9);
            if (Preset != 1 && Preset != 3)
                PatternSize = int16_t(g.areaHeight / 33);
        }
        TrailLength = 1;
        EndFrame = int16_t(Random(33) + 111);
        return;
    }
    // No crater starts in the last 22 frames, which leaves the rocks in flight time to travel.
    // With EndFrame 120 the last one can start at frame 97.
    if (Prms.Frame >= EndFrame - kLastQuietFrames)
        return;
    switch (Preset) {
    case 1:
        if (Random(4) != 0) {
            SetParams('p', RandomPrms);
            NextFrame = int16_t(NextFrame + 2);
        } else {
            SetParams('d', RandomPrms);
            NextFrame = int16_t(NextFrame + 5);
        }
        Event.classWord10 = 0;
        PickPosition(MarginX, MarginY, true, false);
        break;
    case 2:
        // SetParams comes first because it stores a full set of event values, size included. The
        // words this preset fixes have to be written over them.
        SetParams('d', RandomPrms);
        Event.classWord10 = 3;
        Event.X = MarginX;
        Event.Y = MarginY;
        Event.Size = PatternSize;
        NextFrame = int16_t(NextFrame + 44);
        break;
    case 3:
        SetParams('p', RandomPrms);
        PickPosition(MarginX, MarginY, true, false);
        NextFrame = int16_t(NextFrame + 2);
        break;
    default:
        // Three draws in four give a small 'p' crater of the fixed pattern size, followed 2 frames
        // later. The fourth gives a 'd' crater that keeps the size from SetParams and is followed
        // after 5 frames.
        if (Random(4) != 0) {
            SetParams('p', RandomPrms);
            NextFrame = int16_t(NextFrame + 2);
            Event.classWord10 = 1;
            Event.Size = PatternSize;
        } else {
            SetParams('d', RandomPrms);
            NextFrame = int16_t(NextFrame + 5);
            Event.classWord10 = 2;
        }
        PickPosition(MarginX, MarginY, true, false);
        break;
    }
    PlaceStep();
}

// Either continues a chain of craters, places a single one, or starts a new chain with one chance
// in seven.
void CraterEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    if (TrailCount < TrailLength) {
        Event.Kind = 'p';
        SetParams('p', true);
        // The step depends on the new crater's own size, so SetParams has to run first. The same d
        // is used for both axes, so the chain moves diagonally unless one axis is turned back.
        int32_t d = Event.Size + 22 + Random(8);
        if (Random(2) != 0)
            d = -d;
        const int32_t x = LastX + d;
        const int32_t y = LastY + d;
        // A point outside the clip goes to the other side of the last one. With LastX 100, d 60
        // and a last column of 150, 160 is out and X becomes 40.
        Event.X = int16_t(x < g.clipLeft || x > g.clipLastX ? LastX - d : x);
        Event.Y = int16_t(y < g.clipTop || y > g.clipLastY ? LastY - d : y);
        ++TrailCount;
        // Points of a chain follow one frame apart. After the last one there is a pause of at
        // least 8 frames.
        NextFrame = int16_t(TrailCount < TrailLength ? Prms.Frame + 1 : Prms.Frame + 8 + Random(8));
        PlaceStep();
        return;
    }
    if (Random(7) != 0) {
        Event.Kind = 'd';
        NextFrame = int16_t(Prms.Frame + 8 + Random(8));
        SetParams('d', true);
    } else {
        Event.Kind = ' ';
        NextFrame = int16_t(Prms.Frame + 1);
        TrailLength = int16_t(Random(3) + 3);
        // The crater placed now is the chain's first point, so the count starts at 1 and the
        // branch above adds the rest.
        TrailCount = 1;
        SetParams('p', true);
    }
    PickPosition(Event.Size, Event.Size, true, false);
    PlaceStep();
}

// Completes the event's derived words, appends it to the run and builds its shape record. The
// append must come first, because BuildEventShape reads the newest event and expects the record
// count to match the event count.
void CraterEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    TCraterEvent e = EventAs<TCraterEvent>(Event);
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    // A full turn times this equals the number of bumps, so with 12 bumps the outline noise runs
    // over an input span of 12 around the crater.
    e.outlineFreq = float(e.bumps) / kTwoPi;
    e.placedX = e.x;
    e.placedY = e.y;
    e.turnOffset = 0.0f;
    e.strength = float(e.strength100) * 0.01f;
    e.one36 = 1.0f;
    e.zero32 = 0.0f;
    StoreEvent(Event, e);
    AddEvent(Run, Event);
    BuildEventShape();
}

void CraterEff::FreeShapes() { shape_records::Clear(Shapes, ShapeCount); }

// ---- shapes -----------------------------------------------------------------------------------

float CraterEff::RimProfile(int shape, float d, float R2)
{
    // Fraction of the rim crossed, 0 at the bowl and 1 at the outer edge.
    const float u = d / R2;
    switch (shape) {
    case 1: {
        const float s = float(std::sin(double(u * kHalfPi * 1.2f)));
        return s * s;
    }
    // A groove, then a crest. With R2 40 the value is -1 at d 0, 0 at d 20 where the two halves
    // meet, and 1 at d 40.
    case 2: {
        const float h = R2 / 2.0f;
        if (d > h) {
            const float c = float(std::cos(double((1.0f - (d - h) / h) * kHalfPi)));
            return c * c;
        }
        return -float(std::cos(double(d / h * kHalfPi)));
    }
    case 3:
        // Highest at the bowl's edge, falling from 1 to 0 at the outside.
        return float(std::sin(double((1.0f - u) * kHalfPi)));
    default: {
        // Like shape 2, but with the change of sign two thirds of the way out. With R2 40 it rises
        // from -1 at d 0 to 0 near d 26.6 and to about 1 at d 40.
        const float a = 0.666f * R2;
        if (d <= a)
            return -float(std::sin(double((1.0f - d / a) * kHalfPi)));
        const float divisor = R2 - a;
        const float fraction = divisor > 0.0f ? (R2 - (d - a)) / divisor : 0.0f;
        return -float(std::cos(double(fraction * kHalfPi)));
    }
    }
}

void CraterEff::BuildEventShape()
{
    if (!Run)
        return;
    if (!shape_records::CountOneMore(Shapes, ShapeCount, kShapeGrowth)) {
        // Nothing is stored: the records no longer match the events, so nothing more is
        // drawn, and the run still ages to its end.
        return;
    }
    if (ShapeCount != Run->count)
        return;
    const TCraterEvent e = EventAs<TCraterEvent>(Run->events[Run->count - 1]);
    CraterShape& slot = Shapes[size_t(ShapeCount - 1)];
    // The slot is emptied first and the record built in a local, which is moved in as the last
    // step. An early return therefore leaves a record that is not drawable, not a half-built one.
    slot = CraterShape{};
    CraterShape s;
    // At least 2, so the images, the bowl and the rim have some extent even for a zero or negative
    // size.
    const int32_t m = std::max<int32_t>(e.size, 2);
    s.x = e.x;
    s.y = e.y;
    s.shape = uint16_t(std::max<int16_t>(e.shape, 0));
    s.size = uint16_t(std::max<int16_t>(e.size, 0));
    // The radius plus one percent of it per bump, rounded: size 100 with 12 bumps gives 112, and
    // the diameter below becomes 224.
    s.outerRadius = uint16_t(std::clamp(Trunc(float(e.bumps) * 0.01f * float(m) + 0.5f + float(m)), 0, 65535));
    s.outerDiameter = int16_t(std::clamp(Trunc(2.0f * float(s.outerRadius) + 0.5f), 0, 32767));

    auto crater = std::make_unique<TDib>();
    // A build that stops early stores the cleared record: nothing of it is drawn.
    if (!crater->Create(2 * m, 2 * m, 0, 0))
        return;
    std::memset(crater->pixels, 0, size_t(crater->ByteSize()));
    // Reads the snapshot, so craters already drawn do not show inside this one. StampCrater, in
    // contrast, copies its surroundings from the work picture.
    CopyRegionWrapped(*Canvas, SnapPic(), crater.get(), s.x - m, s.y - m);

    const float S = std::isfinite(e.strength) ? e.strength : 0.0f;
    // The bowl's share of the radius by shape; the rim gets the remainder. For size 100 and shape
    // 2 the bowl R1 is 60 and the rim R2 is 40.
    const float q = s.shape == 1 ? 0.75f : s.shape == 2 ? 0.6f : s.shape == 3 ? 0.4f : 0.5f;
    s.R1 = std::max(q * float(m), 1.0f);
    s.R2 = std::max(float(m) - s.R1, 1.0f);
    // How far the noise may move the two outlines. With R1 60, R2 40 and strength 0.22, A1 is 13.2
    // and A2 is held to 20. Neither exceeds half the rim width, so with noise within 1 the bowl
    // outline cannot pass the rim outline.
    s.A1 = std::min({s.R1 * S, s.R1 / 2.0f, s.R2 / 2.0f});
    s.A2 = std::min({S * float(m), s.R1 / 2.0f, s.R2 / 2.0f});
    s.innerMode = e.innerMode;
    s.rimMode = e.rimMode;
    s.fillMode = e.fillMode;
    s.ejecta = e.ejecta;
    s.life = float(e.life10) * 0.1f;
    s.spawnFraction = 0.0f;
    try {
        s.rocks.resize(kRockRoom);
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    s.rockCount = 0;
    // ShadeCrater works on the image inside the record, so the image has to be moved in before the
    // call.
    s.craterImage = std::move(crater);
    ShadeCrater(s, e);

    // The fill image is a square round the bowl, twice the rounded R1 on a side, so R1 60 gives
    // 120. MakeRock takes each rock's colour from it.
    const int32_t n = 2 * Trunc(std::floor(s.R1 + 0.5f), 30000.0f);
    auto fill = std::make_unique<TDib>();
    if (n < 1 || !fill->Create(n, n, 0, 0))
        return;  // the cleared record stays; the images made so far go with `s`
    std::memset(fill->pixels, 0, size_t(fill->ByteSize()));
    // Mode 2 copies the middle of the crater image, which must be shaded by now, so the rocks take
    // the bowl's finished colours.
    if (s.fillMode == 2) {
        for (int32_t row = 0; row < n; ++row) {
            const int32_t from = std::clamp(m - n / 2 + row, 0, 2 * m - 1);
            for (int32_t col = 0; col < n; ++col) {
                const int32_t fc = std::clamp(m - n / 2 + col, 0, 2 * m - 1);
                std::memcpy(fill->Row(row) + col * 3, s.craterImage->Row(from) + fc * 3, 3);
            }
        }
    } else {
        CopyRegionWrapped(*Canvas, SnapPic(), fill.get(), s.x - n / 2, s.y - n / 2);
        // Mode 1 keeps the snapshot copied just above. The other modes paint over it with one flat
        // colour.
        if (s.fillMode != 1) {
            const TColour c = s.fillMode == 3 ? kGold : s.fillMode == 4 ? kRust : s.fillMode == 5 ? kEarth
                                                                               : PixelColour(e.fillColour);
            for (int32_t row = 0; row < n; ++row)
                for (int32_t col = 0; col < n; ++col)
                    for (int ch = 0; ch < 3; ++ch)
                        fill->Row(row)[col * 3 + ch] = uint8_t(c[ch]);
        }
    }
    s.fillImage = std::move(fill);
    slot = std::move(s);
}

// Colours and shades the crater image in place. Each row reads and writes only its own pixels, so
// the rows can run in parallel, and pixels beyond radius m keep the snapshot.
void CraterEff::ShadeCrater(CraterShape& s, const TCraterEvent& e) const
{
    TDib& image = *s.craterImage;
    const int32_t m = image.width / 2;
    const TColour bowl = PixelColour(e.bowlColour);
    const TColour rim = PixelColour(e.rimColour);
    const TColour black{};
    platform::ParallelRows(0, image.height, [&](int32_t y0, int32_t y1) {
        for (int32_t i = y0; i < y1; ++i) {
            uint8_t* p = image.Row(i);
            for (int32_t j = 0; j < image.width; ++j, p += 3) {
                const float dx = float(j - m);
                const float dy = float(m - i);
                const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                if (r > float(m))
                    continue;
                float theta, cs, sn;
                displaced::PolarAngleDirection(dx, dy, theta, cs, sn);
                // Largest towards the upper right, about 1.41, and equally negative towards the
                // lower left, which gives the relief its diagonal light.
                const float diagonal = sn + cs;
                const TColour c{p[0], p[1], p[2]};
                TColour colour;
                int32_t g = 0;
                if (r <= s.R1) {
                    const float t = r / s.R1;
                    switch (s.innerMode) {
                    case 1: colour = c; break;
                    case 2: colour = black; break;
                    // The weight is 0 at the centre, so the bowl starts black there and reaches
                    // its own colour at R1. The rim blends run the same way from R1 outwards.
                    case 3: colour = Blend(bowl, black, t); break;
                    case 4: colour = kEarth; break;
                    case 5: colour = Blend(bowl, kEarth, t); break;
                    default: colour = bowl; break;
                    }
                    // The bowl is flat at its centre and steepest at its edge. There the upper
                    // right is darkened by 124 and the lower left lightened by 124, as in a
                    // hollow.
                    g = Trunc(diagonal * (t * kBowlShade));
                } else {
                    const float d = r - s.R1;
                    const float u = d / s.R2;
                    switch (s.rimMode) {
                    case 1: colour = TColour{c[0] / 2, c[1] / 2, c[2] / 2}; break;
                    case 2: colour = black; break;
                    case 3: colour = Blend(rim, black, u); break;
                    case 4: colour = kEarth; break;
                    case 5: colour = Blend(rim, kEarth, u); break;
                    default: colour = rim; break;
                    }
                    g = Trunc(diagonal * (RimProfile(s.shape, d, s.R2) * kShade));
                }
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(colour[ch] + g, 0, 255));
            }
        }
    });
}

// ---- animation --------------------------------------------------------------------------------

bool CraterEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    BufReady = true;
    if (ShapeCount != Run->count)
        return false;
    for (int32_t i = 0; i < Run->count; ++i) {
        CraterShape& s = Shapes[size_t(i)];
        // A crater placed in the current frame starts to age only in a later one.
        if (s.state >= 2 || Run->events[i].StartFrame >= Prms.Frame)
            continue;
        if (s.state == 1) {
            // With no rocks at all this stays true, so a crater that threw none finishes here.
            bool allLanded = true;
            for (uint16_t k = 0; k < s.rockCount; ++k)
                allLanded = allLanded && s.rocks[k].landed;
            if (allLanded)
                s.state = 2;
        } else {
            s.life *= Factor;
            // Written as a negated test so that a NaN life ends the throwing too. A life of 0.9
            // with Factor 0.95 lasts 88 frames.
            if (!(s.life >= kDeadLife))
                s.state = 1;
        }
    }
    ++Prms.Frame;
    RenderFrame();
    return false;
}

// ---- render -----------------------------------------------------------------------------------

void CraterEff::RenderFrame()
{
    if (!Run || !ReadyImages())
        return;
    Canvas->dirty = 1;
    if (ShapeCount != Run->count)
        return;
    TDib temp;
    for (int32_t i = 0; i < ShapeCount; ++i) {
        CraterShape& s = Shapes[size_t(i)];
        // An empty record ends the loop, so the craters after it are not drawn either.
        if (!s.Drawable())
            break;
        const TCraterEvent e = EventAs<TCraterEvent>(Run->events[i]);
        // Stamped only once, before its own rocks, so that trails and stones lie on top. A failed
        // stamp leaves the mark at 0 and is tried again next frame while state is 0.
        if (s.stamped == 0 && s.state == 0 && !StampCrater(e, s, temp))
            break;
        if (s.state < 2)
            RockPass(e, s);
    }
    FinishRender();
}

// Paints the crater and the pushed ring round it into a copy of the surroundings, then copies the
// result back. The ring samples the work picture while only the copy is written, so no row sees
// another row's result.
bool CraterEff::StampCrater(const TCraterEvent& e, CraterShape& s, TDib& temp)
{
    // Half the side of the square. Outer radius 112 with R2 40 gives 192, a copy of 384 x 384
    // pixels.
    const int32_t h = int32_t(s.outerRadius) + Trunc(std::floor(2.0f * s.R2), 30000.0f);
    if (h < 1 || !temp.Create(2 * h, 2 * h, 0, 0))
        return false;
    TDib& work = *WorkPic();
    CopyRegionWrapped(*Canvas, &work, &temp, s.x - h, s.y - h);
    const TDib& crater = *s.craterImage;
    const int32_t m = crater.width / 2;
    const float freq = std::isfinite(e.outlineFreq) ? e.outlineFreq : 0.0f;
    const float offset = std::isfinite(e.turnOffset) ? e.turnOffset : 0.0f;
    const float size = float(s.size);
    const TSampleArea area = SampleArea();
    const TSubSamples sub = SubSamples();
    // Turns an angle by whole degrees and the event's offset, with one correction at each end to
    // bring it back into a full turn.
    auto outlineAngle = [&](float theta, int16_t turn) {
        float a = theta + float(turn) * kTwoPi / 360.0f;
        if (a > kTwoPi)
            a -= kTwoPi;
        a -= offset;
        if (a < 0.0f)
            a += kTwoPi;
        return a;
    };
    // A sample keeps its pixel's colour once it lies beyond both outlines' reach (the noise stays
    // within +-1) and beyond the pushed ring, so only pixels within that reach are worked out.
    const double bowlReach = double(s.R1) + std::fabs(double(s.A1));
    const double ringReach = 1.5 * (double(size) + std::fabs(double(s.A2)));
    const double reach = std::max(bowlReach, ringReach) * (1.0 + 1.0e-4) + 1.0 + SubSampleSpread(sub);
    const bool wholeSquare = StampWholeSquare || !std::isfinite(reach) || !OwnColourComesBack(sub);
    platform::ParallelRows(0, 2 * h, [&](int32_t k0, int32_t k1) {
        for (int32_t k = k0; k < k1; ++k) {
            uint8_t* row = temp.Row(k);
            int32_t cFrom = 0, cEnd = 2 * h;
            if (!wholeSquare && !ColumnsWithinReach(reach, double(h - k), h, 0, 2 * h - 1, cFrom, cEnd))
                continue;
            for (int32_t c = cFrom; c < cEnd; ++c) {
                uint8_t* p = row + int64_t(c) * 3;
                const TColour own{p[0], p[1], p[2]};
                const TColour out = displaced::AverageSubSamples(sub, true, [&](float ox, float oy) {
                    const float dx = float(c) + ox - float(h);
                    const float dy = float(h) - float(k) - oy;
                    const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                    float theta, cs, sn;
                    displaced::PolarAngleDirection(dx, dy, theta, cs, sn);
                    auto fromCrater = [&](float src) {
                        return SampleClamped(crater, float(m) + src * cs, float(m) - src * sn);
                    };
                    // The bowl's edge in this direction, R1 moved by noise. The distance is then
                    // scaled so the wavy edge falls on R1 of the crater image: with R1 60 and an
                    // edge at 66, r 33 reads the image at 30.
                    const float limitIn = s.R1 + Noise(e.bowlTurn, outlineAngle(theta, e.bowlTurn) * freq) * s.A1;
                    if (r <= limitIn)
                        return fromCrater(limitIn != 0.0f ? s.R1 * r / limitIn : 0.0f);
                    const float limitOut = size + Noise(e.rimTurn, outlineAngle(theta, e.rimTurn) * freq) * s.A2;
                    if (r < limitOut) {
                        // The rim is stretched between the two outlines. With edges at 66 and 110
                        // and R2 40, r 88 reads the image at 60 + 40 x 22 / 44 = 80.
                        if (r - limitIn > 0.0f && limitOut - limitIn > 0.0f)
                            return fromCrater(s.R1 + s.R2 * (r - limitIn) / (limitOut - limitIn));
                        return own;
                    }
                    if (!(limitOut > 0.0f && r < 1.5f * limitOut))
                        return own;
                    // The ring beyond the rim shows the picture pushed outwards.
                    const float src = 2.0f * (r - limitOut) + 0.5f * limitOut;
                    float wx = float(s.x) + src * cs;
                    float wy = float(s.y) - src * sn;
                    // A point that cannot be placed in the sample area leaves the pixel its own
                    // colour.
                    if (!displaced::PlaceCoord(wx, EdgeX, area.mirrorX, area.firstCol, area.lastCol, true) ||
                        !displaced::PlaceCoord(wy, EdgeY, area.mirrorY, area.firstRow, area.lastRow, true))
                        return own;
                    return displaced::SampleBilinear(work, wx, wy, area);
                });
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(out[ch], 0, 255));
            }
        }
    });
    const int32_t left = s.x - h, top = s.y - h;
    // The square is cut to the drawing area with both ends inclusive, hence the + 1 in the sizes.
    // The source corner moves by the same amount, so the stamp does not shift at the edges.
    const int32_t x0 = std::max(left, area.firstCol), y0 = std::max(top, area.firstRow);
    const int32_t x1 = std::min(left + 2 * h - 1, area.lastCol), y1 = std::min(top + 2 * h - 1, area.lastRow);
    if (x0 <= x1 && y0 <= y1)
        platform::GdiBitBlt(SurfaceOf(work), x0, y0, x1 - x0 + 1, y1 - y0 + 1, SurfaceOf(temp), x0 - left, y0 - top);
    s.stamped = 1;
    return true;
}

// ---- rocks ------------------------------------------------------------------------------------

CraterRock CraterEff::MakeRock(int32_t q, const TCraterEvent& e, const CraterShape& s)
{
    CraterRock rock;
    const int32_t seed = (int32_t(e.seed) + q) % 256;
    const int32_t s1 = (seed + 1) % 256, s2 = (s1 + 1) % 256, s3 = (s2 + 1) % 256, s4 = (s3 + 1) % 256;
    // Direction of flight: up to two turns from the noise, brought back into one.
    float phi = std::fabs(Noise(seed, float(seed) / 255.0f * 359.99286f)) * 2.0f * kTwoPi;
    if (phi > kTwoPi)
        phi -= kTwoPi;
    const float cs = float(std::cos(double(phi)));
    const float sn = float(std::sin(double(phi)));
    // Starts at up to 1.55 times the bowl radius from the centre. Y is negated below because rows
    // count downwards.
    const float d0 = std::fabs(Noise(s1, float(s1) * 2.32781f)) * s.R1 * 1.55f;
    rock.startX = int16_t(RoundHalfAway(cs * d0));
    rock.startY = int16_t(RoundHalfAway(-sn * d0));
    rock.curX = rock.startX;
    rock.curY = rock.startY;
    // Lands at least a third of the crater's size beyond the start, so a crater of size 100 throws
    // a rock 33 pixels or more.
    const float dEnd = d0 +
                       std::fabs(Noise(s2, float(s2) / 255.0f * float(255 - s2) * 7.982347f)) * 1.33f * float(s.outerDiameter) +
                       float(s.size) * 0.33f;
    rock.endX = int16_t(RoundHalfAway(cs * dEnd));
    rock.endY = int16_t(RoundHalfAway(-sn * dEnd));
    const float dist = std::fabs(dEnd - d0);
    rock.distance10 = uint16_t(std::clamp(Trunc(std::floor(dist * 10.0f + 0.5f)), 0, 65535));
    const float half = dist / 2.0f;
    const float midX = float(rock.startX) + half * cs;
    const float midY = float(rock.startY) - half * sn;
    rock.midX10 = int16_t(RoundHalfAway(midX * 10.0f));
    rock.midY10 = int16_t(RoundHalfAway(midY * 10.0f));
    const float n4 = Noise(s2, float(s3) * 2.123456f);
    // The path bows sideways by a quarter to half of its length, to the side given by the noise's
    // sign.
    float bulge = 0.25f * dist + 0.25f * dist * std::fabs(n4);
    if (n4 < 0.0f)
        bulge = -bulge;
    rock.bulge10 = int16_t(Trunc(bulge * 10.0f + 0.5f, 30000.0f));
    float psi = phi + kHalfPi;
    if (psi > kTwoPi)
        psi -= kTwoPi;
    // The top of the bow: the middle of the straight path moved by the bulge at a right angle to
    // it.
    rock.controlX10 = int16_t(RoundHalfAway((midX + bulge * float(std::cos(double(psi)))) * 10.0f));
    rock.controlY10 = int16_t(RoundHalfAway((midY - bulge * float(std::sin(double(psi)))) * 10.0f));
    rock.direction = phi;
    // Factor of the parabola DrawTrail follows, measured from the top of the bow. For a distance
    // of 100 and a bulge of 30 it is -30 / 2500 = -0.012, which gives -30 at 50 pixels either
    // side, back on the straight line at both ends.
    rock.curvature = half > 0.01f ? -bulge / (half * half) : 0.0f;
    rock.trailWidth = uint16_t(Trunc(float(s.size) / 33.0f + 0.5f) + 2);
    // About one step per 10 pixels, so a distance of 100 takes 10 steps. The minimum is 2.
    rock.steps = uint16_t(std::clamp(Trunc(0.5f + dist * 0.1f), 2, 65535));
    rock.stepCounter = 0;
    const float n5 = Noise(s2, float(255 - s4) * 1.6767f);
    const float size = float(s.size);
    const int32_t radius = std::max(Trunc(size * 0.1f + size * 0.15f * std::fabs(n5) * 1.5f), 2);
    rock.radius = uint16_t(radius);
    rock.haloRadius = uint16_t(radius + Trunc(float(radius) * 0.77f + 0.5f));
    const float S = std::isfinite(e.strength) ? std::max(e.strength, 0.0f) : 0.0f;
    // Held to the gap between radius and halo, so the wavy outline stays within the square
    // StampStone visits. Radius 10 has halo 18, and strength 0.22 gives the smallest of 10, 8.8
    // and 8, which is stored as 80 tenths.
    const float amp = std::min({float(radius), S * float(radius) * 4.0f, float(rock.haloRadius - radius)});
    rock.outlineAmp10 = uint16_t(std::clamp(Trunc(10.0f * amp), 0, 65535));
    rock.seed = int16_t(seed);
    if (s.fillImage) {
        const TDib& fill = *s.fillImage;
        const int32_t n = fill.width;
        // A rock may start outside the bowl, where the fill image does not reach, so the nearest
        // edge pixel is taken.
        const int32_t col = std::clamp(n / 2 + rock.startX, 0, n - 1);
        const int32_t row = std::clamp(n / 2 + rock.startY, 0, fill.height - 1);
        const uint8_t* p = fill.Row(row) + int64_t(col) * 3;
        rock.colour[0] = p[0];
        rock.colour[1] = p[1];
        rock.colour[2] = p[2];
    }
    rock.landed = 0;
    return rock;
}

// The vector's size is the room and rockCount the number in use. When the limit is reached or
// memory runs out it returns false, and the rocks already held stay as they were.
bool CraterEff::AddRock(CraterShape& s, const CraterRock& rock)
{
    if (s.rockCount >= kMaxRocks)
        return false;
    if (s.rockCount >= s.rocks.size()) {
        const size_t room = std::min<size_t>(s.rocks.size() + kRockGrowth, kMaxRocks);
        try {
            s.rocks.resize(room);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    s.rocks[s.rockCount++] = rock;
    return true;
}

// Throws new rocks while the crater is in state 0, then moves each rock in flight by one step or
// sets it down as a stone.
void CraterEff::RockPass(const TCraterEvent& e, CraterShape& s)
{
    if (s.state == 0 && s.ejecta) {
        // Life is the number of rocks per frame, and the fraction is carried over. At a steady 0.9
        // the first frame throws none and carries 0.9, and the second reaches 1.8, throws one and
        // carries 0.8.
        const float v = s.life + s.spawnFraction;
        const int32_t thrown = std::isfinite(v) ? std::clamp(Trunc(std::floor(v)), 0, int32_t(kMaxRocks)) : 0;
        s.spawnFraction = std::isfinite(v) ? v - std::floor(v) : 0.0f;
        for (int32_t i = 0; i < thrown; ++i) {
            // A crater that cannot hold another rock throws no more.
            if (!AddRock(s, MakeRock(s.rockCount, e, s)))
                break;
        }
    }
    for (uint16_t i = 0; i < s.rockCount; ++i) {
        CraterRock& rock = s.rocks[i];
        if (rock.landed)
            continue;
        if (rock.curX != rock.endX || rock.curY != rock.endY) {
            const int32_t p0x = rock.curX, p0y = rock.curY;
            // The distance left is divided by the steps left, so rounding errors do not add up.
            // With 100 pixels to go and 10 steps, the first step is 100 / 9, rounded to 11.
            const int32_t c = rock.stepCounter + 1;
            const int32_t left = int32_t(rock.steps) - c;
            int32_t stepX = 0, stepY = 0;
            if (left >= 1) {
                stepX = RoundHalfAway(float(rock.endX - rock.curX) / float(left));
                stepY = RoundHalfAway(float(rock.endY - rock.curY) / float(left));
            }
            if (c < rock.steps && (std::abs(stepX) >= 1 || std::abs(stepY) >= 1)) {
                rock.stepCounter = uint16_t(c);
                rock.curX = int16_t(rock.curX + stepX);
                rock.curY = int16_t(rock.curY + stepY);
            } else {
                // On the last step, or when the move rounds to nothing, the rock goes straight to
                // its end point. The test for landing needs that exact match.
                rock.stepCounter = rock.steps;
                rock.curX = rock.endX;
                rock.curY = rock.endY;
            }
            DrawTrail(e, rock, p0x, p0y, rock.curX, rock.curY);
        } else {
            // The stone comes one pass after the rock arrives, so the last piece of trail is drawn
            // first and lies under it.
            rock.landed = 1;
            StampStone(e, rock);
        }
    }
}

// Draws the piece of trail between two rock positions along the parabola set up by MakeRock. It
// blends into the work picture in place, so where bands share a pixel the later one builds on the
// earlier.
void CraterEff::DrawTrail(const TCraterEvent& e, const CraterRock& rock, int32_t p0x, int32_t p0y, int32_t p1x,
                          int32_t p1y)
{
    TDib& work = *WorkPic();
    const TSampleArea area = SampleArea();
    const float ox[3] = {0.0f, -1.0f / 3.0f, 1.0f / 3.0f};
    // The piece is given as a range of distances from the rock's start, measured in straight
    // lines. The extra 1 below lets it meet the next piece.
    const float len0 = float(std::hypot(double(p0x - rock.startX), double(p0y - rock.startY)));
    const int32_t a0 = Trunc(len0, 1.0e6f);
    const int32_t a1 = Trunc(float(std::hypot(double(p1x - p0x), double(p1y - p0y))), 1.0e6f) + a0 + 1;
    // Turns the flight direction into an angle for rows that count downwards. In the turned frame
    // u runs along the path and v across it, and distance 0 falls on the rock's start.
    float beta = rock.direction - kPi;
    if (beta < 0.0f)
        beta += kTwoPi;
    beta = kTwoPi - beta;
    const float cb = float(std::cos(double(beta))), sb = float(std::sin(double(beta)));
    const float w = float(rock.trailWidth) / 2.0f;
    const float half = float(rock.distance10) * 0.1f * 0.5f;
    const float cx = float(rock.controlX10) * 0.1f, cy = float(rock.controlY10) * 0.1f;
    const float k = std::isfinite(rock.curvature) ? rock.curvature : 0.0f;
    // Bands a third of a pixel apart across the trail. Width 5 gives 16 of them, from -2.5 to 2.5.
    const int32_t bands = int32_t(rock.trailWidth) * 3 + 1;
    for (int32_t bi = 0; bi < bands; ++bi) {
        const float t = -w + float(bi) / 3.0f;
        // Lightens the middle of the trail by 28, since 0.8 cubed x 55.5 is 28.4, and fades to 0
        // at its sides.
        const float shade = float(std::cos(double(w > 0.0f ? t / w * kHalfPi : 0.0f))) - 0.2f;
        const int32_t g = Trunc(shade * shade * shade * 55.5f);
        for (int32_t a = a0; a < a1; ++a) {
            int32_t sum[3] = {0, 0, 0};
            int counted = 0;
            uint8_t* last = nullptr;
            for (const float o : ox) {
                const float u = half - (float(a) + o);
                const float v = k * u * u + t;
                const float X = cx + u * cb - v * sb + float(e.x);
                const float Y = u * sb + v * cb + cy + float(e.y);
                // Rejects NaN and huge positions before the casts to int.
                if (!(std::fabs(X) < 1.0e7f && std::fabs(Y) < 1.0e7f))
                    continue;
                const int32_t ix = int32_t(X), iy = int32_t(Y);
                if (ix < area.firstCol || ix > area.lastCol || iy < area.firstRow || iy > area.lastRow)
                    continue;
                // The weight of the rock's colour is the mean of the two fractional parts of the
                // position, so the trail mixes with the picture unevenly and looks grainy.
                const float f = ((X - float(ix)) + (Y - float(iy))) / 2.0f;
                uint8_t* p = work.Row(iy) + int64_t(ix) * 3;
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += std::clamp(g + Trunc(f * float(rock.colour[ch]) + (1.0f - f) * float(p[ch])), 0, 255);
                ++counted;
                last = p;
            }
            // Only samples inside the area are averaged, and the mean goes to the last pixel hit.
            // With none inside, last is still null and nothing is written.
            if (counted > 0)
                for (int ch = 0; ch < 3; ++ch)
                    last[ch] = uint8_t(std::clamp(sum[ch] / counted, 0, 255));
        }
    }
}

// Paints the landed stone with a wavy outline and diagonal light. Each pixel depends only on its
// own old colour, so it can be done in place and in parallel rows.
void CraterEff::StampStone(const TCraterEvent& e, const CraterRock& rock)
{
    TDib& work = *WorkPic();
    const TSampleArea area = SampleArea();
    const TSubSamples sub = SubSamples();
    const int32_t X = e.x + rock.endX, Y = e.y + rock.endY;
    const int32_t halo = rock.haloRadius;
    // The end is inclusive: the square runs from X - halo to X + halo - 1, cut to the drawing
    // area.
    const int32_t x0 = std::max(X - halo, area.firstCol), x1 = std::min(X + halo, area.lastCol + 1) - 1;
    const int32_t y0 = std::max(Y - halo, area.firstRow), y1 = std::min(Y + halo, area.lastRow + 1) - 1;
    if (x0 > x1 || y0 > y1)
        return;
    const float freq = std::isfinite(e.outlineFreq) ? e.outlineFreq : 0.0f;
    const int32_t sigma = rock.seed;
    const float rho = float(rock.radius);
    const float amp = float(rock.outlineAmp10) / 10.0f;
    // Samples beyond the stone's outline (its noise stays within +-1) keep their pixel's colour.
    const double reach = (double(rho) + double(amp)) * (1.0 + 1.0e-4) + 1.0 + SubSampleSpread(sub);
    const bool wholeSquare = StampWholeSquare || !std::isfinite(reach) || !OwnColourComesBack(sub);
    platform::ParallelRows(y0, y1 + 1, [&](int32_t r0, int32_t r1) {
        for (int32_t row = r0; row < r1; ++row) {
            uint8_t* line = work.Row(row);
            int32_t cFrom = x0, cEnd = x1 + 1;
            if (!wholeSquare && !ColumnsWithinReach(reach, double(Y - row), X, x0, x1, cFrom, cEnd))
                continue;
            for (int32_t col = cFrom; col < cEnd; ++col) {
                uint8_t* p = line + int64_t(col) * 3;
                const TColour own{p[0], p[1], p[2]};
                const TColour out = displaced::AverageSubSamples(sub, true, [&](float ox, float oy) {
                    const float dx = float(col) + ox - float(X);
                    const float dy = float(Y) - float(row) - oy;
                    const float r = float(std::sqrt(double(dx * dx + dy * dy)));
                    float theta, cs, sn;
                    displaced::PolarAngleDirection(dx, dy, theta, cs, sn);
                    float turned = theta + float(sigma) * kDegree;
                    if (turned > kTwoPi)
                        turned -= kTwoPi;
                    const float L = rho + Noise(sigma, turned * freq) * amp;
                    if (r > L)
                        return own;
                    float shade = 0.0f;
                    // The inner quarter is flat, and the shade then rises to its full value at the
                    // outline. With L 20 it starts at r 5, and at r 20 the upper right is 78
                    // lighter and the lower left 78 darker.
                    if (r > 0.25f * L) {
                        const float q = 0.75f * L <= 0.0f ? kHalfPi : kHalfPi / (0.75f * L);
                        const float sv = float(std::sin(double((r - 0.25f * L) * q)));
                        shade = sv * sv * sv * kShade;
                    }
                    const int32_t g = Trunc(shade * (sn + cs));
                    TColour c;
                    for (int ch = 0; ch < 3; ++ch)
                        c[ch] = std::clamp(int32_t(rock.colour[ch]) + g, 0, 255);
                    return c;
                });
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(out[ch], 0, 255));
            }
        }
    });
}

// ---- release, replay, quality -----------------------------------------------------------------

void CraterEff::ReleaseBuffers()
{
    ReleaseCommon();
    FreeShapes();
}

// Runs a recorded run again without pause: the settings come from the record, and each event is
// placed once the frames before it are rendered, so a crater meets the same picture as in the
// recording.
void CraterEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    RandomEvents = false;
    // Passing false keeps the recorded settings copied above from being replaced by the current
    // options.
    BeginRun(false);
    Prms.Frame = 0;
    if (!HasImages() || !Run)
        return;
    // The replay renders with the second quality entry, and the first is put back before the
    // buffers are released.
    CurQuality = Quality[1];
    BufReady = true;
    auto advanceTo = [this](int32_t frame) {
        while (Prms.Frame < frame) {
            const int16_t before = Prms.Frame;
            AnimateStep();
            // AnimateStep can return without moving the frame on, and this keeps the loop from
            // running for ever.
            if (Prms.Frame == before)
                break;
        }
    };
    for (int32_t i = 0; i < record->count; ++i) {
        // The first event is placed at frame 0 without waiting. PlaceStep writes the current frame
        // into each event as its start.
        if (Run->count > 0)
            advanceTo(record->events[i].StartFrame);
        Event = record->events[i];
        PlaceStep();
    }
    advanceTo(record->prms.Frame);
    RenderFrame();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

bool CraterEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void CraterEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}
