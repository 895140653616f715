/*
 * Draws bursts of rays by stretching a small picture outward from a centre. PlaceStep adds an
 * event to Run and builds a BurstShape for it, which holds that picture, tables for the rays and a
 * polar grid. AnimateStep fades each live event, scrolls its noise and has RenderNoise choose a
 * ray for the grid cells, and DrawBurst then maps pixels to cells and cells back to points of the
 * small picture. Shapes and the events of Run are paired by index, so drawing and animation stop
 * when their counts differ. Bursts are drawn over what the work image already holds, so earlier
 * frames remain visible beneath later ones.
 */
#include "effects/burst_eff.h"

#include <cstddef>
#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#include "effects/eff_presets.h"
#include "effects/ellipse_rows.h"
#include "effects/shape_records.h"
#include "effects/spectrum_colour.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/engine.h"
#include "engine/noise.h"
#include "engine/random.h"
#include "engine/region_copy.h"
#include "engine/shared_ctx.h"
#include "platform/fast_trig.h"
#include "platform/fatal.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

using spectrum_colour::Trunc;

namespace {

// Speed 333 gives a factor of about 0.9 per frame, which fades both the strength and the density
// of a burst.
constexpr float kSpeedDivisor = 3333.0f;
constexpr float kImageShare = 0.2f;   // the burst image is this share of the burst
constexpr float kCoreShare = 0.2f;    // of Rb
constexpr float kInnerShare = 0.66f;  // of the core, where the disc passes its third colour
constexpr float kWrapStep = 0.22439948f;  // pi / 14: six columns blend the angle's wrap
constexpr int32_t kWrapColumns = 6;
constexpr float kOctaveScale = 0.44f;
constexpr int16_t kDefaultOctaves = 6;
constexpr int16_t kMinOctaves = 4;
constexpr int16_t kMaxOctaves = 20;
// Stands in for 1 / 0 when an ellipse is so flat that its squared eccentricity rounds to 1.
constexpr float kNoRoot = 999.9f;
// Grid cells start with tip 0, so a cell no ray has reached stays below this and leaves the pixel
// as it was.
constexpr float kMinTip = 0.01f;
constexpr int32_t kSmallSide = 300;
constexpr int32_t kMidSide = 750;
constexpr int16_t kBlockColours = 111;
constexpr int16_t kPaintedMode = 4;
constexpr int32_t kChainNear = 66;

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
// Byte 1, the one the constructor tests, is 10 here and so not below kRowPresetMark; a row holding
// these bytes counts as current.
constexpr std::array<uint8_t, 8> kRowDefaults{0, 10, 10, 10, 10, 10, 10, 11};
constexpr size_t kRowBigByte = 0;

// Patterns.
constexpr int16_t kPattern2Every = 22;
constexpr int16_t kPattern3Every = 16;
constexpr int16_t kFreeEvery = 16;

uint8_t Red(uint32_t c) { return uint8_t(c & 0xFF); }
uint8_t Green(uint32_t c) { return uint8_t((c >> 8) & 0xFF); }
uint8_t Blue(uint32_t c) { return uint8_t((c >> 16) & 0xFF); }
// Packs red into the low byte, and clamps first so that an overflowing channel cannot spill into
// its neighbour.
uint32_t Rgb(int32_t r, int32_t g, int32_t b)
{
    return uint32_t(std::clamp(r, 0, 255)) | (uint32_t(std::clamp(g, 0, 255)) << 8) |
           (uint32_t(std::clamp(b, 0, 255)) << 16);
}

// A spectrum entry tinted by a colour preset: 2 spreads the channels around their mean, 3 and
// above pull them toward it; the others leave the entry as it is.
uint32_t TintedEntry(const spectrum_colour::TSpectrum& spectrum, int32_t i, int16_t preset)
{
    const TColour e = spectrum.At(i);  // blue, green, red
    int32_t ch[3] = {e[2], e[1], e[0]};  // red, green, blue
    const int32_t m = (ch[0] + ch[1] + ch[2]) / 3;
    // With red 200, green 100 and blue 60 the mean is 120, so red loses 60 and the others gain 60:
    // the result is 140, 160, 120.
    if (preset == 2) {
        for (int32_t& c : ch)
            c = c > m ? c - m / 2 : c + m / 2;
    } else if (preset >= 3) {
        // The same entry becomes 106, 73, 60: divided by three rather than two, so it also gets
        // darker.
        for (int32_t& c : ch)
            c = (c + m) / 3;
    }
    return Rgb(ch[0], ch[1], ch[2]);
}

// The wrap of the angle: the last six columns of a row blend from the value at column C - 7
// back into the value at column 0.
float WrapBlend(float a, float z, int32_t v, int32_t columns)
{
    // The sine runs from 0.22 at column C - 6 to 0.97 at column C - 1, so the last column almost
    // equals column 0 and no seam shows where the angle closes.
    return z + (a - z) * float(std::sin(double(float(v - (columns - 7)) * kWrapStep)));
}

float SimplexAt(int16_t seed, float x, float y)
{
    TNoiseState n;
    n.permX = seed;
    n.permY = seed;
    n.x = x;
    n.y = y;
    SimplexNoise2D(n);
    return n.value;
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

BurstEff::BurstEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    // The size of Shapes is only reserved room; ShapeCount tells how many records are in use.
    Shapes.resize(kShapeRoom);
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TBurstBlock, quality));
    if (TSeqLibRow* row = LibraryRow()) {
        std::array<uint8_t, 8> seed = kRowDefaults;
        seed[kRowBigByte] = Block().dBig;
        SeedLibraryRow(*row, row->presetBytes[1] < kRowPresetMark, seed);
    }
}

BurstEff::~BurstEff() = default;

TBurstBlock BurstEff::Block() const
{
    return BlockAs<TBurstBlock>(class_block_defaults::kBustPrms);
}

// Picks the polar grid by the longer side, since both sides have to be below a limit: 700 by 200
// gets 200 rows and 360 columns, 800 by 100 gets the largest grid.
void BurstEff::GridSize(int32_t w, int32_t h, int16_t& rows, int16_t& columns)
{
    if (w < kSmallSide && h < kSmallSide) {
        rows = 100;
        columns = 180;
    } else if (w < kMidSide && h < kMidSide) {
        rows = 200;
        columns = 360;
    } else {
        rows = 400;
        columns = 720;
    }
}

// The remainder in C++ takes the sign of the dividend, so -3 with ten entries gives -3 and is
// moved up to 7. An empty range yields 0.
int32_t BurstEff::WrapEntry(int64_t j, int32_t n)
{
    if (n <= 0)
        return 0;
    const int64_t r = j % n;
    return int32_t(r < 0 ? r + n : r);
}

void BurstEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TBurstBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    // Pattern runs use Stage as a step counter and SubStep partly as a size, free runs use them as
    // the length and progress of a chain. Both need the reset here, or a new run would resume in
    // the middle.
    Stage = 0;
    SubStep = 0;
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    // The old shapes go before the new record is opened, so shapes and events are counted from the
    // same start.
    FreeShapes();
    OpenRunRecord();
    BigPlaced = false;
    Event.Kind = ' ';
}

void BurstEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

void BurstEff::StartAt(int16_t x, int16_t y, char kind)
{
    // Noted before BeginRun, because the distance test below makes sense only against a burst of
    // the same run.
    const bool wasOpen = Run != nullptr;
    if (!Run)
        BeginRun(true);
    if (wasOpen && kind == 'p' && Event.Kind == 'p') {
        const int32_t dx = x - Event.X;
        const int32_t dy = y - Event.Y;
        // Drops a chained 'p' burst that is too close to the last one: 40 across and 50 down is
        // 4100, below 66 squared = 4356.
        if (dx * dx + dy * dy < kChainNear * kChainNear)
            return;
    }
    Event.X = x;
    Event.Y = y;
    SetParams(kind, Block().randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// Fills Event from random draws or from the options of the given kind, then lets PickColours and
// RandomizeParams rework it. The position is kept. Since RandomizeParams can set the big flag
// again, callers that need a certain value set it after this call.
void BurstEff::SetParams(char kind, bool random)
{
    const TBurstBlock b = Block();
    TBurstEvent e = EventAs<TBurstEvent>(Event);
    e.kind = kind;
    int16_t preset = 0;
    if (random) {
        e.spin = int16_t(Random(5) + 3);
        if (Random(8) == 0)
            e.spin = int16_t(-e.spin);
        e.drift = int16_t(Random(5) + 3);
        if (Random(2) != 0)
            e.drift = int16_t(-e.drift);
        const int r = Random(9);
        // The draw is weighted: 0 gives shape 1, 1 to 4 shape 0, 5 shape 2 and the rest shape 3.
        e.shape = int16_t(r == 0 ? 1 : r <= 4 ? 0 : r == 5 ? 2 : 3);
        if (kind == 'd') {
            e.width = int16_t(Random(200) + 300);
            e.height = int16_t(Random(150) + 200);
            e.density = int16_t(Random(33) + 33);
            // The draw stands before the BigPlaced test, so it is made either way and the sequence
            // of random numbers does not depend on earlier bursts.
            e.big = (Random(20) == 0 && !BigPlaced) ? 1 : 0;
        } else {
            e.width = int16_t(Random(80) + 120);
            e.height = int16_t(Random(60) + 100);
            e.density = int16_t(Random(33) + 33);
            e.big = 0;
        }
    } else if (kind == 'd') {
        e.shape = b.dShape;
        e.width = b.dWidth;
        e.height = b.dHeight;
        e.density = b.dDensity;
        preset = b.dColourPreset;
        e.spin = b.dSpin;
        e.drift = b.dDrift;
        e.big = b.dBig;
    } else {
        e.shape = b.pShape;
        e.width = b.pWidth;
        e.height = b.pHeight;
        e.density = b.pDensity;
        preset = b.pColourPreset;
        e.spin = b.pSpin;
        e.drift = b.pDrift;
        e.big = 0;
    }
    e.colourMode = uint8_t(preset);
    // Drawn even when the options supply everything else, so bursts with equal settings still get
    // different rays.
    e.seed = int16_t(Random(256));
    e.word20 = 0;
    e.octaves = kDefaultOctaves;
    // Must precede the two calls below, which read Event again and would otherwise work on the old
    // values.
    StoreEvent(Event, e);
    PickColours(preset, random, false);
    RandomizeParams();
}

// Ends in one of three ways: a random colour pair, the two colours of the block, or two tinted
// entries of the spectrum. If random is set, a draw replaces the preset passed in.
void BurstEff::PickColours(int16_t preset, bool random, bool forceRandom)
{
    TBurstEvent e = EventAs<TBurstEvent>(Event);
    bool randomColours = forceRandom;
    int16_t chosen = preset;
    if (random) {
        const int c = Random(19);
        if (c <= 2)
            chosen = 1;
        else if (c <= 4)
            chosen = 2;
        else if (c <= 6)
            chosen = 3;
        else if (c <= 8)
            chosen = kBlockColours;
        else
            randomColours = true;
    }
    if (randomColours) {
        // The first colour has its channels in the upper half of the range and the second in the
        // lower half, which keeps the two apart in brightness.
        const int32_t b1 = 128 + Random(128);
        const int32_t g1 = 128 + Random(101);
        const int32_t r1 = 128 + Random(128);
        e.colour1 = Rgb(r1, g1, b1);
        const int32_t b2 = Random(128);
        const int32_t g2 = Random(128);
        const int32_t r2 = Random(128);
        e.colour2 = Rgb(r2, g2, b2);
        // A preset of 0, which random calls pass, gives mode 0, so BuildEventShape copies the
        // picture rather than painting the pair. A preset of 1 or more gives the painted mode.
        e.colourMode = uint8_t(preset < 1 ? std::max<int16_t>(preset, 0) : kPaintedMode);
        StoreEvent(Event, e);
        return;
    }
    e.colourMode = uint8_t(chosen);
    if (chosen >= kBlockColours) {
        const TBurstBlock b = Block();
        e.colour1 = e.kind == 'd' ? b.dColour1 : b.pColour1;
        e.colour2 = e.kind == 'd' ? b.dColour2 : b.pColour2;
    } else {
        const spectrum_colour::TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
        // Without spectrum entries both colours keep what Event already held.
        if (spectrum.count > 0) {
            const int32_t n = spectrum.count;
            const int32_t seed = std::clamp<int32_t>(e.seed, 0, 255);
            // Maps the seed onto the spectrum: seed 128 of 256 with 360 entries is entry 180. The
            // minimum guards the last index.
            const int32_t i = std::min(int32_t(float(seed) / 256.0f * float(n)), n - 1);
            // The second entry lies about half way round the spectrum, or nearly a full round away
            // when the shift is doubled. From entry 180 a shift of 183 leads to -3, which
            // WrapEntry turns into 357.
            const int32_t shift = (Random(10) + n / 2) * (Random(2) + 1);
            const int32_t j = WrapEntry(int64_t(i) - shift, n);
            e.colour2 = TintedEntry(spectrum, i, chosen);
            e.colour1 = TintedEntry(spectrum, j, chosen);
        }
    }
    StoreEvent(Event, e);
}

void BurstEff::RandomizeParams()
{
    // Applies only to patterns with random events; other bursts keep the colours and the flag
    // SetParams gave them.
    if (!PresetRun || !RandomEvents)
        return;
    TBurstEvent e = EventAs<TBurstEvent>(Event);
    const bool big = Random(20) == 0 && !BigPlaced;
    // A replayed event keeps the big-burst flag it was recorded with.
    if (!Replaying)
        e.big = big ? 1 : 0;
    StoreEvent(Event, e);
    PickColours(0, true, false);
}

void BurstEff::ScaleReplayedEvent()
{
    // The width follows the x scale, the height the y scale (the size scale was applied first).
    TBurstEvent e = EventAs<TBurstEvent>(Event);
    // The width shares its word with Size, which the size scale has already changed, so it is
    // taken afresh from the record to avoid scaling it twice. A stored 300 at ScaleX 1.5 becomes
    // 450. The height had no such scaling and is taken from Event.
    const TBurstEvent stored = EventAs<TBurstEvent>(Seq->events[ReplayIndex]);
    e.width = int16_t(std::clamp(Trunc(float(stored.width) * ScaleX + 0.5f), 0, 32767));
    e.height = int16_t(std::clamp(Trunc(float(e.height) * ScaleY + 0.5f), 0, 32767));
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool BurstEff::StepRun()
{
    if (ReplayReady()) {
        // A replayed event keeps its own big-burst flag whatever RandomizeParams draws.
        return StepSequonReplay(true);
    }
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Preset == 3 ? Random(22) + 99 : Random(33) + 111);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlacePresetEvents();
    } else {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(33) + 131);
            NextFrame = 0;
        }
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    if (AnimateStep()) {
        // Every burst has died before the next is due: a pattern with nothing left to place is
        // over, another places its next bursts at once.
        if (NextFrame > EndFrame)
            return true;
        // Pulls the due frame up to now, so the next call places a burst instead of stepping
        // through empty frames.
        NextFrame = Prms.Frame;
    }
    return CannotDraw || Prms.Frame >= EndFrame;
}

// The size, the position and a cleared big flag are set after SetParams, which may have drawn
// others. Sizes are limited before the cast, so a large value cannot wrap to a negative one.
void BurstEff::PlaceBurst(int32_t x, int32_t y, int32_t width, int32_t height)
{
    SetParams('d', RandomPrms);
    TBurstEvent e = EventAs<TBurstEvent>(Event);
    e.big = 0;
    e.width = int16_t(std::clamp(width, 0, 32767));
    e.height = int16_t(std::clamp(height, 0, 32767));
    e.x = int16_t(x);
    e.y = int16_t(y);
    StoreEvent(Event, e);
    PlaceStep();
}

void BurstEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    const int32_t L = g.areaLeft, T = g.areaTop, R = g.areaLastX, B = g.areaLastY;
    const int32_t cx = L + g.areaWidth / 2;
    const int32_t cy = T + g.areaHeight / 2;
    if (Preset == 1) {
        SetParams('d', RandomPrms);
        TBurstEvent e = EventAs<TBurstEvent>(Event);
        // The width is not set here, because BuildEventShape uses the full area for a big burst
        // whatever the event holds.
        e.big = 1;
        e.height = int16_t(g.areaHeight);
        e.x = int16_t(cx);
        e.y = int16_t(cy);
        StoreEvent(Event, e);
        PlaceStep();
        // A due frame beyond EndFrame marks the pattern as finished; StepRun then ends the run as
        // soon as the burst has died.
        NextFrame = int16_t(EndFrame + 1);
        return;
    }
    // Places one burst in each quarter by mirroring the offsets from opposite edges of the area.
    auto four = [&](int32_t ox, int32_t oy, int32_t w, int32_t h) {
        PlaceBurst(L + ox, T + oy, w, h);
        PlaceBurst(R - ox, T + oy, w, h);
        PlaceBurst(L + ox, B - oy, w, h);
        PlaceBurst(R - ox, B - oy, w, h);
    };
    if (Preset == 2) {
        if (Stage == 0) {
            // Kept in members because the later stages run in later calls. An area of 800 by 600
            // gives 480 for the centre burst and 120 for the eight smaller ones.
            SizeX = int16_t(int32_t(0.8f * float(std::min(g.areaWidth, g.areaHeight))));
            SizeY = int16_t(SizeX / 4);
        }
        const int32_t m = SizeX;
        const int32_t q = SizeY;
        if (Stage == 0) {
            PlaceBurst(cx, cy, m, m);
            NextFrame = int16_t(NextFrame + kPattern2Every);
        } else if (Stage == 1) {
            four((g.areaWidth - m) / 3, g.areaHeight / 2 - g.areaHeight / 7, q, q);
            NextFrame = int16_t(NextFrame + kPattern2Every);
        } else {
            four((g.areaWidth - m) / 2, g.areaHeight / 6, q, q);
            NextFrame = int16_t(EndFrame + 1);
        }
        ++Stage;
        return;
    }
    // Pattern 3: flat bursts, tall ones between them, and both again at half size.
    if (Stage == 0) {
        SizeX = int16_t(int32_t(float(g.areaWidth) * 0.5f * 0.8f));
        SizeY = int16_t(g.areaHeight / 8);
        OffsetX = int16_t(g.areaWidth / 4);
        OffsetY = int16_t(SizeY / 2 + SizeY);
        // Here SubStep is the width of the tall bursts, not a counter. For 800 by 600 the flat
        // bursts are 320 by 75 and the tall ones 80 by 375, with the tall ones 40 in from the
        // sides and from the middle.
        SubStep = int16_t(SizeX / 4);
        SizeY2 = int16_t(g.areaHeight - 3 * SizeY);
        OffsetX2 = int16_t(OffsetX - SizeX / 2);
        OffsetY2 = int16_t(g.areaHeight / 2);
    }
    auto column = [&](int32_t ox2, int32_t oy2, int32_t w, int32_t h) {
        PlaceBurst(L + ox2, T + oy2, w, h);
        PlaceBurst(cx - ox2, T + oy2, w, h);
        PlaceBurst(cx + ox2, T + oy2, w, h);
        PlaceBurst(R - ox2, T + oy2, w, h);
    };
    switch (Stage) {
    case 0:
        four(OffsetX, OffsetY, SizeX, SizeY);
        break;
    case 1:
        column(OffsetX2, OffsetY2, SubStep, SizeY2);
        break;
    case 2:
        SizeX = int16_t(SizeX / 2);
        SizeY = int16_t(SizeY / 2);
        // Uses the full tall height, so it relies on the last stage not having halved it yet: 300
        // - 375 / 4 gives 207.
        OffsetY = int16_t(OffsetY2 - SizeY2 / 4);
        four(OffsetX, OffsetY, SizeX, SizeY);
        break;
    default:
        SubStep = int16_t(SubStep / 2);
        SizeY2 = int16_t(SizeY2 / 2);
        // Follows the flat width halved in the stage before: 200 - 160 / 2 moves the tall bursts
        // from 40 to 120.
        OffsetX2 = int16_t(OffsetX - SizeX / 2);
        column(OffsetX2, OffsetY2, SubStep, SizeY2);
        break;
    }
    ++Stage;
    NextFrame = int16_t(Stage >= 4 ? EndFrame + 1 : NextFrame + kPattern3Every);
}

void BurstEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    // A chain is in progress. Stage is its length and SubStep the number placed so far.
    if (SubStep < Stage) {
        SetParams('p', true);
        const int32_t w = Event.Size;
        const int32_t h = Event.At<int16_t>(offsetof(TBurstEvent, height));
        // Moves more than half the new burst's size away from the last one, to a random side, and
        // takes the other side if that would leave the clip rectangle. From 100 with half 60 and a
        // draw of 4 the step is 75, to 175 or 25.
        auto stepAway = [this](int32_t last, int32_t half, int32_t first, int32_t lastAllowed) {
            int32_t d = Random(8) + half + 11;
            if (Random(2) != 0)
                d = -d;
            const int32_t moved = last + d;
            return moved < first || moved > lastAllowed ? last - d : moved;
        };
        Event.X = int16_t(stepAway(LastX, w / 2, g.clipLeft, g.clipLastX));
        Event.Y = int16_t(stepAway(LastY, h / 2, g.clipTop, g.clipLastY));
        ++SubStep;
        NextFrame = int16_t(SubStep < Stage ? Prms.Frame + 1 : Prms.Frame + kFreeEvery + Random(kFreeEvery));
        PlaceStep();
        return;
    }
    if (Random(7) != 0) {
        Event.Kind = 'd';
        NextFrame = int16_t(Prms.Frame + kFreeEvery + Random(kFreeEvery));
        SetParams('d', true);
        TBurstEvent e = EventAs<TBurstEvent>(Event);
        if (e.big) {
            // A big burst is kept only in the first third of the run and if there has been none
            // yet; it also shortens the run by 16 frames. Otherwise the flag is cleared and the
            // burst stays an ordinary one.
            if (!BigPlaced && Prms.Frame <= EndFrame / 3)
                EndFrame = int16_t(EndFrame - kFreeEvery);
            else
                e.big = 0;
            StoreEvent(Event, e);
        }
    } else {
        Event.Kind = ' ';
        NextFrame = int16_t(Prms.Frame + 1);
        Stage = int16_t(Random(3) + 3);
        // The burst placed at the end of this call is the first of the chain.
        SubStep = 1;
        SetParams('p', true);
    }
    const int32_t h = Event.At<int16_t>(offsetof(TBurstEvent, height));
    PickPosition(Event.Size / 2, h / 2, true, false);
    PlaceStep();
}

// Resets the changing values of Event, adds it to Run and builds its shape. The order matters:
// BuildEventShape reads the last event of Run, not Event.
void BurstEff::PlaceStep()
{
    if (!WorkPic() || !Run || !FrameSized())
        return;
    TBurstEvent e = EventAs<TBurstEvent>(Event);
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    if (e.big)
        BigPlaced = true;
    e.placedX = e.x;
    e.placedY = e.y;
    e.strength = kStartStrength;
    e.word14 = 4;
    e.word56 = 0;
    e.word60 = 0;
    e.radialScroll = 0.0f;
    e.angularScroll = 0.0f;
    // Starts equal to the density, so the ratio RenderNoise takes between the two begins at 1 for
    // densities it does not have to limit.
    e.densityNow = float(e.density);
    e.word32 = e.word20;
    // Drift drives the angular scroll and spin the radial one: 5 gives 0.005 and 0.05 per frame.
    e.angularSpeed = float(e.drift) * 0.001f;
    e.radialSpeed = float(e.spin) * 0.01f;
    StoreEvent(Event, e);
    AddEvent(Run, Event);
    BuildEventShape();
}

void BurstEff::FreeShapes() { shape_records::Clear(Shapes, ShapeCount); }

// ---- shapes -----------------------------------------------------------------------------------

void BurstEff::BuildEventShape()
{
    if (!Run)
        return;
    if (!shape_records::CountOneMore(Shapes, ShapeCount, kShapeGrowth)) {
        // Without room the records no longer match the events: nothing more is drawn in
        // this run.
        FreeShapes();
        return;
    }
    // Record i has to describe event i, because AnimateStep pairs them by index.
    if (ShapeCount != Run->count)
        return;
    const TBurstEvent e = EventAs<TBurstEvent>(Run->events[Run->count - 1]);
    const TEffGeometry g = Geometry();
    BurstShape s;
    s.x = e.x;
    s.y = e.y;
    s.big = e.big != 0;
    s.W = s.big ? g.areaWidth : e.width;
    s.H = s.big ? g.areaHeight : e.height;
    GridSize(s.W, s.H, s.R, s.C);
    // Describes the ellipse by its longer side. A burst of 500 by 300 has Rb 250, eccentricity 400
    // / 500 = 0.8, 1 - e * e = 0.36 and an inverse root of 1.667. The test for a above 0 avoids
    // dividing by zero for an empty burst.
    const float a = float(std::max(s.W, s.H));
    const float bside = float(std::min(s.W, s.H));
    s.Rb = a / 2.0f;
    s.e = a > 0.0f ? float(std::sqrt(double(a * a - bside * bside))) / a : 0.0f;
    s.oneMinusE2 = 1.0f - s.e * s.e;
    const float root = float(std::sqrt(double(std::max(s.oneMinusE2, 0.0f))));
    s.invRootOneMinusE2 = root == 0.0f ? kNoRoot : 1.0f / root;
    s.core = kCoreShare * s.Rb;
    // The small picture is a fifth of the burst, rounded, and centred in it: 500 by 300 gives 100
    // by 60 at offset 200, 120.
    s.w = int32_t(kImageShare * float(s.W) + 0.5f);
    s.h = int32_t(kImageShare * float(s.H) + 0.5f);
    s.imageOffsetX = (s.W - s.w) / 2;
    s.imageOffsetY = (s.H - s.h) / 2;
    s.shape = uint8_t(std::clamp<int16_t>(e.shape, 0, 3));
    s.wide = s.H <= s.W;
    s.densityByte = uint8_t(e.density & 0xFF);
    s.driftSign = e.drift >= 0 ? 1 : -1;
    s.seed = int16_t(std::clamp<int16_t>(e.seed, 0, 255));

    BurstShape& slot = Shapes[size_t(ShapeCount - 1)];
    // The slot is emptied first, so every early return below leaves a record without an image,
    // which RenderFrame skips, while the counts still agree.
    slot = BurstShape{};
    // A burst of no size, or without memory for its picture, keeps no image and is never drawn.
    if (s.W <= 0 || s.H <= 0)
        return;
    auto image = std::make_unique<TDib>();
    if (!image->Create(std::max(s.w, 0), std::max(s.h, 0), 0, 0)) {
        slot = std::move(s);
        slot.image.reset();
        return;
    }
    std::memset(image->pixels, 0, size_t(image->ByteSize()));
    s.image = std::move(image);

    // At least 1, since a zero density would make both frequencies zero. RenderNoise applies the
    // same floor where it divides by this byte.
    const uint8_t density = std::max<uint8_t>(s.densityByte, 1);
    const float k = s.shape == 0 ? 8.0f : 6.0f;
    // Cycles per grid row: density 40 in shape 0 with 200 rows gives 40 / 1600 = 0.025, so the
    // noise covers 5 units from centre to rim whatever the grid size.
    s.radialFreq = float(density) / (k * float(s.R));
    s.angularFreq = float(density) / (k * float(s.C));
    const int16_t octaves = e.octaves < kMinOctaves || e.octaves > kMaxOctaves ? kDefaultOctaves : e.octaves;
    s.colour1 = e.colour1;
    s.colour2 = e.colour2;
    s.radialScroll = e.radialScroll;
    s.angularScroll = e.angularScroll;
    s.densityNow = e.densityNow;

    const size_t cells = size_t(s.R) * size_t(s.C);
    try {
        s.tip.assign(cells, 0.0f);
        s.noise.assign(cells, 0.0f);
        s.brightness.assign(cells, 0.0f);
        s.rayTip.assign(size_t(s.R), 0.0f);
        s.rayBright.assign(size_t(s.R) * size_t(s.R), 0.0f);
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    BuildRayTable(s);
    // Only shape 0 adds finer octaves to its noise; the other shapes overwrite the noise array in
    // each frame.
    if (s.shape == 0 && octaves > 1)
        AddFixedOctaves(s, octaves, s.seed);

    // Mode 0 takes the middle of the snapshot under the burst, so its rays have the picture's own
    // colours. For a burst of 500 by 300 at 400, 300 the copy starts at 350, 270.
    if (e.colourMode == 0)
        CopyRegionWrapped(*Canvas, SnapPic(), s.image.get(), s.x - s.W / 2 + s.imageOffsetX,
                          s.y - s.H / 2 + s.imageOffsetY);
    else
        PaintDisc(s);
    slot = std::move(s);
}

// Precomputes, for a ray ending at each row t, the radius it samples in the small picture and its
// brightness on the way out. With Rb 250 and 200 rows, row 100 ends at radius 125 and samples at
// 25. Brightness is 0.2 up to row 20, climbs to 1 by row 40, holds to row 80 and falls to 0.5 at
// row 100.
void BurstEff::BuildRayTable(BurstShape& s)
{
    const int32_t R = s.R;
    const float Rb = s.Rb;
    platform::ParallelRows(1, R, [&](int32_t t0Row, int32_t t1Row) {
        for (int32_t t = t0Row; t < t1Row; ++t) {
            const float rr = float(t) * Rb / float(R);
            const float r8 = 0.8f * rr;
            const float qc = rr <= r8 ? 9999.9f : kHalfPi / (rr - r8);
            const float cr = 0.2f * rr;
            const float ramp = (rr - cr) * 0.25f;
            const float qr = ramp <= 0.0f ? 0.0f : kHalfPi / ramp;
            const int32_t t0 = int32_t(std::floor(cr * float(R) / Rb + 0.5f));
            s.rayTip[size_t(t)] = cr;
            float* row = s.rayBright.data() + size_t(t) * size_t(R);
            // Entries beyond t stay 0; RenderNoise does not read them, as it uses a ray only for
            // rows up to its end.
            for (int32_t u = 1; u <= t; ++u) {
                if (u <= t0) {
                    row[u] = 0.2f;
                    continue;
                }
                const float r = float(u) * Rb / float(R);
                if (r > r8)
                    row[u] = 0.5f * fast_trig::Cos((r - r8) * qc) + 0.5f;
                else if (r >= cr && r < cr + ramp)
                    row[u] = 0.8f * fast_trig::Sin((r - cr) * qr) + 0.2f;
                else
                    row[u] = 1.0f;
            }
        }
    });
}

// Adds the finer octaves, which do not scroll, once when the shape is built. Each is 0.44 times as
// strong as the one before and finer by the same ratio. The full-strength octave is missing here
// because RenderNoise computes it anew in each frame.
void BurstEff::AddFixedOctaves(BurstShape& s, int32_t octaves, int16_t seed) const
{
    const int32_t C = s.C;
    const int32_t plain = C - kWrapColumns;
    platform::ParallelRows(0, s.R, [&](int32_t u0, int32_t u1) {
        std::vector<float> v(size_t(C), 0.0f);
        for (int32_t u = u0; u < u1; ++u) {
            float scale = 1.0f;
            for (int32_t q = 1; q < octaves; ++q) {
                scale *= kOctaveScale;
                for (int32_t c = 0; c < plain; ++c)
                    v[size_t(c)] = scale * SimplexAt(seed, float(c) * s.angularFreq / scale,
                                                     float(u) * s.radialFreq / scale);
                // The blend starts from column C - 7, the last one filled by noise, and leads back
                // to column 0.
                const float a = v[0];
                const float z = v[size_t(C - 7)];
                for (int32_t c = plain; c < C; ++c)
                    v[size_t(c)] = WrapBlend(a, z, c, C);
                float* row = s.noise.data() + s.Cell(u, 0);
                for (int32_t c = 0; c < C; ++c)
                    row[c] += v[size_t(c)];
            }
        }
    });
}

// Paints colour1 outside the core and colour2 at the centre, passing at 0.66 of the core through a
// mix that takes blue from green 1, green from red 2 and red from blue 2. Both branches give that
// mix at d = inner, so no ring edge appears.
void BurstEff::PaintDisc(BurstShape& s) const
{
    TDib& image = *s.image;
    const int32_t w = image.width;
    const int32_t h = image.height;
    const float a = float(std::max(w, h));
    const float b = float(std::min(w, h));
    const float e = float(std::sqrt(double(a * a - b * b))) / a;
    const float u = 1.0f - e * e;
    const float root = float(std::sqrt(double(u)));
    const float inv = root == 0.0f ? kNoRoot : 1.0f / root;
    const float core = s.core;
    const float inner = kInnerShare * core;
    const float b1 = Blue(s.colour1), g1 = Green(s.colour1), r1 = Red(s.colour1);
    const float b2 = Blue(s.colour2), g2 = Green(s.colour2), r2 = Red(s.colour2);
    platform::ParallelRows(0, h, [&](int32_t y0, int32_t y1) {
        for (int32_t row = y0; row < y1; ++row) {
            uint8_t* p = image.Row(row);
            for (int32_t col = 0; col < w; ++col, p += 3) {
                const float dx = float(col) - float(w) / 2.0f;
                const float dy = float(h) / 2.0f - float(row);
                const float rho = float(std::sqrt(double(dx * dx + dy * dy)));
                // The exact centre has no direction, so a fixed one stands in for the division by
                // zero.
                const float c = rho > 0.0f ? dx / rho : 0.0f;
                const float sn = rho > 0.0f ? dy / rho : 1.0f;
                const float stretch = w >= h ? u * c * c + sn * sn : u * sn * sn + c * c;
                // Rescales the distance so that it is equal all along one ellipse: in an image of
                // 100 by 60 the points 50 to the side and 30 up both get 50.
                const float d = rho * float(std::sqrt(double(stretch))) * inv;
                float blue, green, red;
                if (d >= core) {
                    blue = b1, green = g1, red = r1;
                } else if (d >= inner) {
                    const float t = (d - inner) / (core - inner);
                    blue = b1 * t + g1 * (1.0f - t);
                    green = g1 * t + r2 * (1.0f - t);
                    red = r1 * t + b2 * (1.0f - t);
                } else {
                    const float t = inner > 0.0f ? d / inner : 0.0f;
                    blue = b2 * (1.0f - t) + g1 * t;
                    green = g2 * (1.0f - t) + r2 * t;
                    red = r2 * (1.0f - t) + b2 * t;
                }
                p[0] = uint8_t(std::clamp(Trunc(blue), 0, 255));
                p[1] = uint8_t(std::clamp(Trunc(green), 0, 255));
                p[2] = uint8_t(std::clamp(Trunc(red), 0, 255));
            }
        }
    });
}

// ---- the noise pass ---------------------------------------------------------------------------

void BurstEff::RenderNoise(BurstShape& s) const
{
    // A shape that failed to build has no grid to fill.
    if (!s.HasGrid())
        return;
    const int32_t R = s.R;
    const int32_t C = s.C;
    const float densityByte = float(std::max<uint8_t>(s.densityByte, 1));
    const float densityNow = std::isfinite(s.densityNow) ? std::max(s.densityNow, 1.0f) : 1.0f;
    // The ratio falls as the burst fades, which lowers the noise frequencies, so the rays get
    // broader with age. The floor of 1 also replaces a density that is not finite.
    const float k = densityNow / densityByte;
    const float fr = s.radialFreq * k;
    const float fa = s.angularFreq * k;
    const float angularShift = std::isfinite(s.angularScroll) ? s.angularScroll * float(C) : 0.0f;
    const float radialShift = std::isfinite(s.radialScroll) ? s.radialScroll * float(R) : 0.0f;
    const int32_t plain = C - kWrapColumns;
    auto noiseAt = [&](int32_t u, int32_t v) {
        return SimplexAt(s.seed, (float(v) + angularShift) * fa, (float(u) + radialShift) * fr);
    };
    // A ray in a column reaches from row 1 out to its tip row: each row keeps the ray of the
    // latest fill that reached it.
    auto setRow = [&](int32_t u, int32_t v, int32_t t) {
        s.tip[s.Cell(u, v)] = s.rayTip[size_t(t)];
        s.brightness[s.Cell(u, v)] = s.rayBright[size_t(t) * size_t(R) + size_t(u)];
    };

    if (s.shape == 0) {
        std::vector<float> value(size_t(R) * size_t(C));
        platform::ParallelRows(0, R, [&](int32_t u0, int32_t u1) {
            for (int32_t u = u0; u < u1; ++u) {
                float* out = value.data() + s.Cell(u, 0);
                // Folding the noise with its absolute value makes both its hills and its valleys
                // count toward the ray threshold.
                for (int32_t v = 0; v < plain; ++v)
                    out[v] = std::fabs(noiseAt(u, v));
                const float a = out[0];
                const float z = out[C - 7];
                for (int32_t v = plain; v < C; ++v)
                    out[v] = WrapBlend(a, z, v, C);
                const float* fixed = s.noise.data() + s.Cell(u, 0);
                // The fixed octaves lose weight with the density, so fine detail fades out faster
                // than the main rays.
                for (int32_t v = 0; v < C; ++v)
                    out[v] = fixed[v] * k + out[v];
            }
        });
        // Rows are visited from the outside in, so the innermost tip above a row is its ray.
        platform::ParallelRows(0, C, [&](int32_t v0, int32_t v1) {
            for (int32_t v = v0; v < v1; ++v) {
                int32_t ray = -1;
                for (int32_t u = R - 1; u >= 1; --u) {
                    // If rows 80 and 50 pass the threshold, rows 80 to 51 get the ray ending at 80
                    // and rows 50 to 1 the one ending at 50. Rows outside the outermost hit keep
                    // their cells from earlier frames.
                    if (value[s.Cell(u, v)] > kRayThreshold)
                        ray = u;
                    if (ray >= 0)
                        setRow(u, v, ray);
                }
            }
        });
        return;
    }

    // Fans: a fan starts at every strict local maximum of this frame's noise.
    platform::ParallelRows(0, R, [&](int32_t u0, int32_t u1) {
        for (int32_t u = u0; u < u1; ++u) {
            float* out = s.noise.data() + s.Cell(u, 0);
            for (int32_t v = 0; v < C; ++v)
                out[v] = noiseAt(u, v);
        }
    });
    const float g = C < 200 ? 0.5f : C < 400 ? 1.0f : 2.0f;
    // Half the width of a fan in columns, at least 3 and growing as the density falls. Density 40
    // on a grid of 360 columns gives 0.64 * 20, rounded to 13; g keeps the angle similar on
    // coarser and finer grids.
    const int32_t f = std::max(3, Trunc(std::floor((1.0f - densityNow / 111.0f) * g * 20.0f + 0.5f), 1.0e6f));
    std::vector<std::vector<int16_t>> maxima(static_cast<size_t>(R));
    // The outermost rows are left out, as are the first and last columns below, so that all eight
    // neighbours exist.
    platform::ParallelRows(1, R - 1, [&](int32_t u0, int32_t u1) {
        for (int32_t u = u0; u < u1; ++u) {
            for (int32_t v = 1; v <= C - 2; ++v) {
                const float centre = s.noise[s.Cell(u, v)];
                bool peak = true;
                for (int32_t du = -1; peak && du <= 1; ++du)
                    for (int32_t dv = -1; peak && dv <= 1; ++dv)
                        if ((du != 0 || dv != 0) && !(centre > s.noise[s.Cell(u + du, v + dv)]))
                            peak = false;
                if (peak)
                    maxima[size_t(u)].push_back(int16_t(v));
            }
        }
    });
    // The fills of every column in the order the fans are laid, from the outer rows in.
    std::vector<std::vector<int16_t>> fills(static_cast<size_t>(C));
    for (int32_t u = R - 2; u >= 1; --u) {
        for (const int16_t v : maxima[size_t(u)]) {
            for (int32_t d = -f; d <= f; ++d) {
                const int32_t c = int32_t(WrapEntry(int64_t(v) + d, C));
                // The ray's end moves with the distance d from the peak: 3 columns away from a
                // peak at row 50, shape 1 ends at 53, shape 3 at 47, and shape 2 at 53 on one side
                // and 47 on the other. The drift sign decides which side.
                int32_t t = u + std::abs(d);
                if (s.shape == 2)
                    t = u + d * s.driftSign;
                else if (s.shape == 3)
                    t = u - std::abs(d);
                // Ends outside the grid are dropped rather than clamped, as they would index past
                // the ray tables.
                if (t >= 0 && t < R)
                    fills[size_t(c)].push_back(int16_t(t));
            }
        }
    }
    platform::ParallelRows(0, C, [&](int32_t v0, int32_t v1) {
        for (int32_t v = v0; v < v1; ++v) {
            // The last fill reaching a row decides it: walk the fills backwards.
            int32_t covered = 0;
            const std::vector<int16_t>& list = fills[size_t(v)];
            // Gives the same result as laying the fills in order, but writes each row once. With
            // fills to 80 and then 50, row 1 to 50 belong to the later one and 51 to 80 to the
            // earlier.
            for (auto it = list.rbegin(); it != list.rend(); ++it) {
                const int32_t t = *it;
                for (int32_t u = covered + 1; u <= t; ++u)
                    setRow(u, v, t);
                covered = std::max(covered, t);
            }
        }
    });
}

namespace {

// The samples every pixel of a row takes, with their elliptic radius r and their grid row and
// column worked out a vector at a time by the float operations of one sample. The grid's indices
// hold for the samples inside the burst (0 <= r < Rb), where the rounded values are positive
// and small, so the floor is the truncation.
struct TBurstRowGeometry {
    displaced::TRowEllipse ellipse;
    std::vector<float> r;
    std::vector<int32_t> gridRow, gridColumn;

    template <class Offsets>
    void Fill(const BurstShape& s, const TSubSamples& sub, bool quality, int32_t count, Offsets&& offsets)
    {
        ellipse.Fill(sub, quality, count, offsets, s.oneMinusE2, s.wide);
        const size_t size = ellipse.rho.size();
        // The buffers belong to one worker and are reused from row to row, so they are resized
        // rather than created anew.
        r.resize(size);
        gridRow.resize(size);
        gridColumn.resize(size);
        ellipse_rows::FillBurstGrid(Grid(s), ellipse.rho.data(), ellipse.stretch.data(), ellipse.angles.angle.data(),
                                    int32_t(size), r.data(), gridRow.data(), gridColumn.data());
    }

    static ellipse_rows::TBurstGrid Grid(const BurstShape& s)
    {
        return {s.invRootOneMinusE2, float(s.R), float(s.C), s.Rb};
    }

    // The grid row of radius r and the column of angle theta, before they are clamped to the grid.
    static int32_t GridRow(const BurstShape& s, float r) { return ellipse_rows::BurstGridRow(Grid(s), r); }
    static int32_t GridColumn(const BurstShape& s, float theta) { return ellipse_rows::BurstGridColumn(Grid(s), theta); }
    // The single-sample counterparts serve samples the row tables do not hold, and go through the
    // same grid values so that both routes agree on the cell.
    static float Radius(const BurstShape& s, float rho, float stretch)
    {
        return ellipse_rows::BurstRadius(Grid(s), rho, stretch);
    }
};

}  // namespace

// ---- animation --------------------------------------------------------------------------------

bool BurstEff::AnimateStep()
{
    // False here means not finished, so a caller does not take a run that cannot animate for one
    // whose bursts have all died.
    if (!HasImages() || !Run || !FrameSized())
        return false;
    BufReady = true;
    if (ShapeCount != Run->count)
        return false;
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TBurstEvent e = EventAs<TBurstEvent>(Run->events[i]);
        // The negated comparison also retires a burst whose strength is NaN.
        if (!(e.strength >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        live = true;
        // A burst placed in the current frame is left as it is. Its grid is still empty, so its
        // rays first appear in the next step.
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        e.densityNow *= Factor;
        e.radialScroll -= e.radialSpeed;
        // Starts the radial scroll over once it leaves the range -1 to 1, or is NaN. At 0.05 per
        // frame that is after about 20 frames.
        if (!(e.radialScroll >= -1.0f && e.radialScroll <= 1.0f))
            e.radialScroll = 0.0f;
        e.angularScroll += e.angularSpeed;
        if (e.angularScroll < 0.0f)
            e.angularScroll += kTwoPi;
        else if (e.angularScroll > kTwoPi)
            e.angularScroll -= kTwoPi;
        if (!std::isfinite(e.angularScroll))
            e.angularScroll = 0.0f;
        StoreEvent(Run->events[i], e);
        // The shape holds copies of the scroll and density, and RenderNoise reads those, so they
        // are updated before the call.
        BurstShape& s = Shapes[size_t(i)];
        s.radialScroll = e.radialScroll;
        s.angularScroll = e.angularScroll;
        s.densityNow = e.densityNow;
        s.seed = int16_t(std::clamp<int16_t>(e.seed, 0, 255));
        RenderNoise(s);
    }
    // The counter stands still once everything has died; ReplayRecord relies on that to leave its
    // loop.
    if (live)
        ++Prms.Frame;
    if (DrawingOn)
        RenderFrame();
    return !live;
}

// ---- render -----------------------------------------------------------------------------------

void BurstEff::RenderFrame()
{
    if (!Run || !ReadyImages())
        return;
    if (ShapeCount != Run->count)
        return;
    Canvas->dirty = 1;
    TDib& work = *WorkPic();
    // Bursts are drawn in the order they were placed, so a later one covers or blends with those
    // before it.
    for (int32_t i = 0; i < ShapeCount; ++i) {
        const BurstShape& s = Shapes[size_t(i)];
        if (s.image && s.HasGrid())
            DrawBurst(s, work);
    }
    FinishRender();
}

// Works backwards from each pixel: its position gives a radius and an angle, these give a grid
// cell, and the cell's tip tells which point of the small picture to show there. Only the overlap
// of the burst's box with the sample area is visited.
void BurstEff::DrawBurst(const BurstShape& s, TDib& work)
{
    const TEffGeometry g = Geometry();
    const TSampleArea area = SampleArea();
    int32_t left, top, lastCol, lastRow;
    if (s.big) {
        left = g.areaLeft;
        top = g.areaTop;
        lastCol = std::min(g.areaLastX, area.lastCol);
        lastRow = std::min(g.areaLastY, area.lastRow);
    } else {
        left = s.x - s.W / 2;
        top = s.y - s.H / 2;
        lastCol = std::min(left + s.W - 1, area.lastCol);
        lastRow = std::min(top + s.H - 1, area.lastRow);
    }
    const int32_t firstCol = std::max(left, area.firstCol);
    const int32_t firstRow = std::max(top, area.firstRow);
    if (firstCol > lastCol || firstRow > lastRow)
        return;
    const TSubSamples sub = SubSamples();
    const bool quality = CurQuality != 0;
    const TDib& image = *s.image;
    const int32_t R = s.R, C = s.C;
    const float halfW = float(s.W / 2);
    const float halfH = float(s.H / 2);
    const float Rb = s.Rb;
    const float imgHalfW = float(image.width) / 2.0f;
    const float imgHalfH = float(image.height) / 2.0f;
    platform::ParallelRows(firstRow, lastRow + 1, [&](int32_t y0, int32_t y1) {
        TBurstRowGeometry geometry;
        const int32_t count = lastCol - firstCol + 1;
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = work.Row(y);
            const float k = float(y - top);
            // Columns are small ints, so float(firstCol - left) + i is float(x - left) exactly.
            const float firstL = float(firstCol - left);
            geometry.Fill(s, sub, quality, count, [&](int32_t i, float ox, float oy, float& dx, float& dy) {
                dx = (firstL + float(i)) + ox - halfW;
                // Image rows are counted from the top of the burst, while the angle needs y
                // growing upward, hence the subtraction.
                dy = halfH - k - oy;
            });
            const displaced::TRowEllipse& ellipse = geometry.ellipse;
            for (int32_t x = firstCol; x <= lastCol; ++x) {
                uint8_t* p = row + int64_t(x) * 3;
                // Read before the pixel is written. Samples that miss the burst return it, so with
                // sub-samples the edges of rays blend into what was there.
                const TColour own{p[0], p[1], p[2]};
                const float l = float(x - left);
                const TColour out = displaced::AverageSubSamples(sub, quality, [&](float ox, float oy) {
                    // A negative index means this offset is not in the row tables, and the
                    // geometry is then worked out for the single sample.
                    const int64_t at = ellipse.At(ox, oy, x - firstCol);
                    const float dx = l + ox - halfW;
                    const float dy = halfH - k - oy;
                    float rho2, rho, c, sn, stretch, r;
                    if (at >= 0) {
                        rho = ellipse.rho[size_t(at)];
                        c = ellipse.c[size_t(at)];
                        sn = ellipse.sn[size_t(at)];
                        r = geometry.r[size_t(at)];
                    } else {
                        displaced::EllipseGeometryOne(dx, dy, s.oneMinusE2, s.wide, rho2, rho, c, sn, stretch);
                        r = TBurstRowGeometry::Radius(s, rho, stretch);
                    }
                    // Also turns away a NaN radius, before it could be converted to a grid row.
                    if (!(r < Rb))
                        return own;
                    const int32_t u = at >= 0 ? geometry.gridRow[size_t(at)] : TBurstRowGeometry::GridRow(s, r);
                    const int32_t v = at >= 0 ? geometry.gridColumn[size_t(at)]
                                              : TBurstRowGeometry::GridColumn(s, displaced::PolarAngle(dx, dy));
                    const int32_t iu = std::clamp(u, 0, R - 1);
                    const int32_t iv = std::clamp(v, 0, C - 1);
                    const float T = s.tip[s.Cell(iu, iv)];
                    if (!(T > kMinTip))
                        return own;
                    // Moves the sample along its own direction to elliptic radius T. Along a ray
                    // with one tip this is the same point for all radii, which is what draws a
                    // single picture point out into a streak.
                    const float src = r > 0.0f ? T * rho / r : 0.0f;
                    const float sx = src * c + imgHalfW;
                    const float sy = imgHalfH - src * sn;
                    const float flx = std::floor(sx);
                    const float fly = std::floor(sy);
                    const int32_t ix = std::clamp(Trunc(flx), 0, image.width - 1);
                    const int32_t iy = std::clamp(Trunc(std::floor(sy + 0.5f)), 0, image.height - 1);
                    // In the last column or row the fraction is forced to 0, so the bilinear mix
                    // does not read a neighbour beyond the image.
                    const float fx = ix < image.width - 1 ? sx - flx : 0.0f;
                    const float fy = iy < image.height - 1 ? sy - fly : 0.0f;
                    const uint8_t* r0 = image.Row(iy) + int64_t(ix) * 3;
                    const uint8_t* r1 = image.Row(fy != 0.0f ? iy + 1 : iy) + int64_t(ix) * 3;
                    const int32_t step = fx != 0.0f ? 3 : 0;
                    const float bright = s.brightness[s.Cell(iu, iv)];
                    TColour colour;
                    for (int ch = 0; ch < 3; ++ch) {
                        const float v = float(r0[ch]) * (1.0f - fx) * (1.0f - fy) + float(r0[ch + step]) * fx * (1.0f - fy) +
                                        float(r1[ch]) * (1.0f - fx) * fy + float(r1[ch + step]) * fx * fy;
                        int32_t value = Trunc(v);
                        // Brightness can only dim: values of 1 or more leave the colour unchanged.
                        if (bright < 1.0f)
                            value = Trunc(float(value) * bright);
                        colour[ch] = value;
                    }
                    return colour;
                });
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(out[ch], 0, 255));
            }
        }
    });
}

// ---- release, replay, quality -----------------------------------------------------------------

void BurstEff::ReleaseBuffers()
{
    ReleaseCommon();
    FreeShapes();
}

void BurstEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    RandomEvents = false;
    // Called with false so that the recorded speed just copied into Prms stays in force and sets
    // the fade factor.
    BeginRun(false);
    Prms.Frame = 0;
    if (!HasImages() || !Run)
        return;
    BufReady = true;
    // The bursts are drawn over the picture frame after frame. With plain frames the last one
    // decides every pixel a ray ever reached, so only that one needs drawing; frames drawn with
    // sub-samples blend into what the frames before them left and are all drawn again.
    DrawingOn = Quality[0] != 0;
    auto advanceTo = [this](int32_t frame) {
        while (Prms.Frame < frame) {
            const int16_t before = Prms.Frame;
            AnimateStep();
            // Without a live burst the frame number stops, and the loop would not end.
            if (Prms.Frame == before)
                break;
        }
    };
    for (int32_t i = 0; i < record->count; ++i) {
        // The frames up to the next event are played first, because PlaceStep stamps an event with
        // the current frame. Before the first event there is nothing to animate.
        if (Run->count > 0)
            advanceTo(record->events[i].StartFrame);
        Event = record->events[i];
        PlaceStep();
    }
    advanceTo(record->prms.Frame);
    if (!DrawingOn) {
        DrawingOn = true;
        RenderFrame();
    }
    DrawingOn = true;
    // One more drawing at the second quality level finishes the picture, after which the first
    // level is put back for later runs.
    CurQuality = Quality[1];
    RenderFrame();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

bool BurstEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void BurstEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void BurstEff::ScaleScriptEvent()
{
    // Width and height follow separate axes, so a burst changes its proportions along with the
    // picture.
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleX);
    ScaleEventShort(offsetof(TBurstEvent, height), ScaleY);
}
