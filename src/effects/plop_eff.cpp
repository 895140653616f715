/*
 * Lays swelling elliptic blots over the picture. An event holds one blot's parameters, and the
 * shape at the same index holds its painted image and current radii. Placing copies the pending
 * event into the open run and then builds its shape; the two lists must stay equally long, or
 * animation and drawing stop. A frame step grows and turns the live blots, restores the picture
 * from its snapshot and draws the blots over it in order of placing. A run ends at its last frame,
 * or earlier once the blots have outgrown their life and no more are due.
 */
#include "effects/plop_eff.h"

#include <cstddef>
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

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
#include "platform/gdi.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

using spectrum_colour::Trunc;

namespace {

// Stands in for 1 / sqrt(1 - e^2) where the root is zero, so a completely flat ellipse causes no
// division by zero.
constexpr float kNoRoot = 999.9f;
// This angle and the next bound the eight degrees around angle 0 in which SeamBlend joins the two
// ends of the noise.
constexpr float kAt4Degrees = 0.06981317f;
constexpr float kAt356Degrees = 6.213372f;
// One over eight degrees in radians: it turns an angle inside the seam into a blend weight of 0 to
// 1.
constexpr float kPerEightDegrees = 7.1619725f;
// Pixels added to the outer radius before the half extents are taken, so the worked region reaches
// a little beyond the blot.
constexpr float kEdgeExtent = 1.5f;
// Colour presets from this number up make PickColours take both colours from the options block
// instead of the spectrum.
constexpr int16_t kBlockColours = 111;
// A colour mode other than 0 keeps the event's own two colours; with mode 0 BuildEventShape
// replaces them by colours read from the picture.
constexpr int16_t kPaintedMode = 4;
// A distance in pixels; StartAt compares squares, so the limit there is 88 * 88 = 7744.
constexpr int32_t kChainNear = 88;
constexpr uint8_t kRowPresetMark = 10;
constexpr std::array<uint8_t, 11> kRowDefaults{10, 10, 10, 11, 20, 20, 20, 20, 20, 20, 21};

// Packed colours hold red in the low byte, then green, then blue, while TColour and the image rows
// run blue, green, red. Mixing up the two orders swaps red and blue.
uint8_t Red(uint32_t c) { return uint8_t(c & 0xFF); }
uint8_t Green(uint32_t c) { return uint8_t((c >> 8) & 0xFF); }
uint8_t Blue(uint32_t c) { return uint8_t((c >> 16) & 0xFF); }
// Clamping comes before packing, since a channel above 255 would spill into the next one: 300 is
// packed as 255.
uint32_t Rgb(int32_t r, int32_t g, int32_t b)
{
    return uint32_t(std::clamp(r, 0, 255)) | (uint32_t(std::clamp(g, 0, 255)) << 8) |
           (uint32_t(std::clamp(b, 0, 255)) << 16);
}
TColour PixelColour(uint32_t c) { return TColour{Blue(c), Green(c), Red(c)}; }

// Spectrum entry i tinted by a colour preset.
TColour TintedEntry(const spectrum_colour::TSpectrum& spectrum, int32_t i, int16_t preset)
{
    TColour e = spectrum.At(i);
    // The mean of the three channels, against which the presets below shift them. Presets under 2
    // leave the entry as it is.
    const int32_t m = (e[0] + e[1] + e[2]) / 3;
    if (preset == 2) {
        // Channels above the mean drop by half of it and the others rise by half: (30, 60, 210)
        // has mean 100 and becomes (80, 110, 160). A bright entry can pass 255 here; Rgb clamps it
        // later.
        for (int k = 0; k < 3; ++k)
            e[k] = e[k] > m ? e[k] - m / 2 : e[k] + m / 2;
    } else if (preset >= 3) {
        // Pulls the channels together and darkens them: (30, 60, 210) with mean 100 becomes (43,
        // 53, 103).
        for (int k = 0; k < 3; ++k)
            e[k] = (e[k] + m) / 3;
    }
    return e;
}

// C++ keeps the dividend's sign in %, so a negative remainder is lifted by n: entry -3 of 100
// becomes 97. n must not be 0, which PickColours ensures by leaving early on an empty spectrum.
int32_t WrapEntry(int64_t j, int32_t n)
{
    const int64_t r = j % n;
    return int32_t(r < 0 ? r + n : r);
}

// Corrects by a single turn, which is enough because AnimateStep adds at most 6 degrees at a time.
// The clamp bounds values further out, and an angle that is no finite number restarts at 0.
float WrapTurn(float a)
{
    if (!std::isfinite(a))
        return 0.0f;
    if (a > kTwoPi)
        a -= kTwoPi;
    else if (a < 0.0f)
        a += kTwoPi;
    return std::clamp(a, 0.0f, kTwoPi);
}

// wa is the weight of a, and b gets the rest: channels 200 and 100 with weight 0.25 give 125.
TColour Mix(const TColour& a, const TColour& b, float wa)
{
    TColour out;
    for (int c = 0; c < 3; ++c)
        out[c] = Trunc(float(a[c]) * wa + float(b[c]) * (1.0f - wa));
    return out;
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

PlopEff::PlopEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    // Room is reserved up front; ShapeCount, not the vector's size, tells how many entries are in
    // use.
    Shapes.resize(kShapeRoom);
    CanRefine = true;
    PresetCount = kPresetCount;
    TakeQualityWords(offsetof(TPlopBlock, quality));
    if (TSeqLibRow* row = LibraryRow())
        SeedLibraryRow(*row, row->presetBytes[1] < kRowPresetMark, kRowDefaults);
}

PlopEff::~PlopEff() = default;

TPlopBlock PlopEff::Block() const
{
    return BlockAs<TPlopBlock>(class_block_defaults::kPlopPrms);
}

// Picks a rim that contrasts with the centre. A centre with a channel above 126 gets a rim at 22
// percent, so (200, 100, 50) gives (44, 22, 11). A darker one is scaled until its highest channel
// is 255, so (60, 30, 15) gives (255, 127, 63). Black would divide by zero and gets white.
uint32_t PlopEff::DerivedRim(uint32_t centre)
{
    const int32_t ch[3] = {Red(centre), Green(centre), Blue(centre)};
    if (ch[0] > 126 || ch[1] > 126 || ch[2] > 126)
        return Rgb(int32_t(float(ch[0]) * 0.22f), int32_t(float(ch[1]) * 0.22f), int32_t(float(ch[2]) * 0.22f));
    const int32_t top = std::max({ch[0], ch[1], ch[2]});
    if (top == 0)
        return Rgb(255, 255, 255);
    return Rgb(ch[0] * 255 / top, ch[1] * 255 / top, ch[2] * 255 / top);
}

// extent is measured along the longer axis, and ratio shrinks it for the shorter one. For an 80 by
// 40 blot and extent 41.5 the halves are 41.5 and 20.75 before they become whole numbers.
void PlopEff::HalfExtents(PlopShape& s, float extent)
{
    const int32_t longHalf = Trunc(extent, 30000.0f);
    const int32_t shortHalf = Trunc(s.ratio * extent, 30000.0f);
    s.halfWidth = s.wide ? longHalf : shortHalf;
    s.halfHeight = s.wide ? shortHalf : longHalf;
}

// Noise taken along an angle does not meet itself after a full turn, so its value would jump at 0
// degrees. Between 356 and 4 degrees the values at those two angles are blended instead. t is the
// share of the 356 degree value: 1 at 356, 0.5 at 0 and 0.25 at 2 degrees. Outside the seam t is
// left untouched and blended is false.
float PlopEff::SeamBlend(float phi, float at4, float at356, bool& blended, float& t)
{
    blended = phi < kAt4Degrees || phi > kAt356Degrees;
    if (!blended)
        return 0.0f;
    t = (phi < kAt4Degrees ? kAt4Degrees - phi : kAt4Degrees + kTwoPi - phi) * kPerEightDegrees;
    return t * at356 + (1.0f - t) * at4;
}

void PlopEff::BeginRun(bool fromOptions)
{
    // ReplayRecord passes false, so that the speed restored from the record is not replaced by the
    // current options.
    if (fromOptions) {
        const TPlopBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    Stage = 0;
    SubStep = 0;
    // Not an ageing factor: a plop lives while its outer radius stays below Factor times its
    // image radius.
    Factor = 11.0f - float(Prms.Speed);
    // PlaceStep and AnimateStep do nothing without an open record.
    OpenRunRecord();
    Event.Kind = ' ';
    // The margin around a blot is unscaled unless AfterScriptBegin sets another factor.
    ExtentFactor = 1.0f;
    // Shapes are paired with the record's events by index and count, so those of an earlier run
    // have to go before the first event is placed.
    FreeShapes();
}

void PlopEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

void PlopEff::StartAt(int16_t x, int16_t y, char kind)
{
    // Noted before BeginRun, because a run opened by this very call has no earlier trail event to
    // measure from.
    const bool wasOpen = Run != nullptr;
    if (!Run)
        BeginRun(true);
    // Thins out a trail: a point nearer than 88 pixels to the last accepted one is dropped.
    // Offsets of 60 and 60 give 7200, below 7744, and are dropped; 70 and 70 give 9800 and pass.
    // Event still holds the last accepted position, as a dropped point returns before changing it.
    if (wasOpen && kind == 'p' && Event.Kind == 'p') {
        const int32_t dx = x - Event.X;
        const int32_t dy = y - Event.Y;
        if (dx * dx + dy * dy < kChainNear * kChainNear)
            return;
    }
    // The position may be set before SetParams, which works on a copy of Event and leaves the
    // coordinates alone.
    Event.X = x;
    Event.Y = y;
    SetParams(kind, Block().randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

void PlopEff::SetParams(char kind, bool random)
{
    const TPlopBlock b = Block();
    // Starts from the pending event, so fields not set below, such as the position, keep their
    // values.
    TPlopEvent e = EventAs<TPlopEvent>(Event);
    e.kind = kind;
    // With random parameters these two are placeholders, since PickColours then draws its own
    // preset and gradient.
    int16_t preset = 4;
    int16_t gradient = 1;
    if (random) {
        e.spin = int16_t(Random(5) + 3);
        if (Random(8) == 0)
            e.spin = int16_t(-e.spin);
        const int r = Random(42);
        // With Random(42) giving 0 to 41, shapes 0 to 5 get 6, 4, 9, 9, 9 and 5 of the 42 values.
        e.shape = int16_t(r <= 5 ? 0 : r <= 9 ? 1 : r <= 18 ? 2 : r <= 27 ? 3 : r <= 36 ? 4 : 5);
        if (kind == 'd') {
            e.width = int16_t(Random(77) + 111);
            e.height = int16_t(Random(66) + 101);
        } else {
            e.width = int16_t(Random(22) + 88);
            e.height = int16_t(Random(18) + 77);
        }
        e.density = int16_t(Random(8) + 9);
        e.strengthPercent = int16_t(Random(18) + 33);
        e.growth = int16_t(Random(3) + 5);
        e.drift = int16_t(Random(2) + 3);
    } else {
        const bool d = kind == 'd';
        e.shape = d ? b.dShape : b.pShape;
        e.width = d ? b.dWidth : b.pWidth;
        e.height = d ? b.dHeight : b.pHeight;
        e.density = d ? b.dDensity : b.pDensity;
        e.strengthPercent = d ? b.dStrength : b.pStrength;
        e.growth = d ? b.dGrowth : b.pGrowth;
        e.drift = d ? b.dDrift : b.pDrift;
        gradient = d ? b.dGradient : b.pGradient;
        preset = d ? b.dColourPreset : b.pColourPreset;
        e.gradientMode = uint8_t(gradient);
        e.colourMode = uint8_t(preset);
        e.spin = d ? b.dSpin : b.pSpin;
    }
    e.byte1 = 0;
    e.seed = int16_t(Random(256));
    // Stored before the colours are picked, because PickColours makes its own copy of Event and
    // reads the kind and the seed from it.
    StoreEvent(Event, e);
    PickColours(preset, gradient, random, false, random);
    RandomizeParams();
}

// Fills the pending event's two colours, colour mode and gradient. The colours are a random
// contrasting pair, the options block's pair or two spectrum entries, depending on the preset;
// random draws the preset here instead of using the caller's.
void PlopEff::PickColours(int16_t preset, int16_t gradientMode, bool random, bool forceRandom, bool randomGradient)
{
    TPlopEvent e = EventAs<TPlopEvent>(Event);
    bool randomColours = forceRandom;
    int16_t chosen = preset;
    if (random) {
        const int c = Random(19);
        // With Random(19) giving 0 to 18, draws 0 to 8 choose presets 1, 2, 3 or the block's
        // colours. Draws from 9 up choose 4 or 0 and also switch to random colours.
        chosen = int16_t(c <= 2 ? 1 : c <= 5 ? 2 : c <= 7 ? 3 : c == 8 ? kBlockColours : c <= 15 ? 4 : 0);
        randomColours = randomColours || c >= 9;
    }
    if (randomColours) {
        int32_t one[3], two[3];  // blue, green, red
        for (int ch = 0; ch < 3; ++ch) {
            // Decided per channel: where one colour is bright, the other is dark. Bright starts at
            // 111 and dark ends at 65, so the two differ by at least 46 in each channel.
            const int o = Random(2);
            const int32_t bright = Random(141) + 111;
            const int32_t dark = Random(66);
            one[ch] = o == 1 ? bright : dark;
            two[ch] = o == 1 ? dark : bright;
        }
        e.colour1 = Rgb(one[2], one[1], one[0]);
        e.colour2 = Rgb(two[2], two[1], two[0]);
        // Mode 0 survives here, and then BuildEventShape overwrites the random pair with colours
        // from the picture. Presets from 1 up become the painted mode.
        e.colourMode = uint8_t(chosen < 1 ? std::max<int16_t>(chosen, 0) : kPaintedMode);
    } else {
        e.colourMode = uint8_t(chosen);
        if (chosen >= kBlockColours) {
            const TPlopBlock b = Block();
            e.colour1 = e.kind == 'd' ? b.dColour1 : b.pColour1;
            e.colour2 = e.kind == 'd' ? b.dColour2 : b.pColour2;
        } else {
            const spectrum_colour::TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
            // An empty spectrum leaves before StoreEvent, so Event keeps its former colours, mode
            // and gradient.
            if (spectrum.count <= 0)
                return;
            const int32_t n = spectrum.count;
            const int32_t seed = std::clamp<int32_t>(e.seed, 0, 255);
            // The seed selects the centre's entry in proportion: seed 128 in a spectrum of 100
            // gives entry 50.
            const int32_t i = std::min(int32_t(float(seed) / 256.0f * float(n)), n - 1);
            // Half the spectrum plus 0 to 9 entries, once or twice. With 100 entries the single
            // shift lands near the opposite side (from entry 50 a shift of 53 gives -3, wrapped to
            // 97), and the double one comes back to within 18 entries of the start.
            const int32_t shift = (Random(10) + n / 2) * (Random(2) + 1);
            const int32_t j = WrapEntry(int64_t(i) - shift, n);
            const TColour centre = TintedEntry(spectrum, i, chosen);
            const TColour rim = TintedEntry(spectrum, j, chosen);
            // The centre is darkened to 55 percent while the rim keeps its full value, so the two
            // differ even where their spectrum entries lie close together.
            e.colour2 = Rgb(int32_t(float(centre[2]) * 0.55f), int32_t(float(centre[1]) * 0.55f),
                            int32_t(float(centre[0]) * 0.55f));
            e.colour1 = Rgb(rim[2], rim[1], rim[0]);
        }
    }
    int16_t gradient = gradientMode;
    if (randomGradient) {
        const int t = Random(8);
        // Of eight equal draws one gives gradient 0, five give 1 and two give 2.
        gradient = int16_t(t == 0 ? 0 : t <= 5 ? 1 : 2);
    }
    e.gradientMode = uint8_t(gradient);
    StoreEvent(Event, e);
}

void PlopEff::RandomizeParams()
{
    // Acts in preset runs with random events; elsewhere the colours SetParams picked remain.
    if (!PresetRun || !RandomEvents)
        return;
    const uint8_t byte1 = Event.classByte1;
    PickColours(4, 1, true, false, true);
    Event.classByte1 = byte1;
}

void PlopEff::ScaleReplayedEvent()
{
    // The width and x offset follow the x scale, the height and y offset the y scale.
    TPlopEvent e = EventAs<TPlopEvent>(Event);
    const TPlopEvent stored = EventAs<TPlopEvent>(Seq->events[ReplayIndex]);
    // Adding 0.5 before the cut rounds to the nearest pixel, and the clamp keeps the result within
    // 16 bits: 101 at scale 1.5 becomes 152.
    e.width = int16_t(std::clamp(Trunc(float(stored.width) * ScaleX + 0.5f), 0, 32767));
    e.height = int16_t(std::clamp(Trunc(float(e.height) * ScaleY + 0.5f), 0, 32767));
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool PlopEff::StepRun()
{
    // A ready replay drives the step itself, so none of the placing below runs.
    if (ReplayReady())
        return StepSequonReplay(true);
    if (!Run) {
        BeginRun(true);
        // A provisional end; the preset patterns set their own while they place their events.
        EndFrame = int16_t(PresetRun ? Random(22) + 171 : Random(22) + 141);
        NextFrame = 0;
    }
    // New events are due at frame 0 and whenever the frame has reached NextFrame.
    if (!(Prms.Frame > 0 && Prms.Frame < NextFrame)) {
        if (PresetRun)
            PlacePresetEvents();
        else
            PlaceFreeEvent();
    }
    // True means that no blot is live, in which case the frame counter has not moved either.
    if (AnimateStep()) {
        // Every plop has outgrown its life before the next is due.
        if (NextFrame > EndFrame)
            return true;
        // The counter stands still without live blots, so a NextFrame further ahead would not be
        // reached. Pulling it back makes the next step place at once.
        NextFrame = Prms.Frame;
    }
    return CannotDraw || Prms.Frame >= EndFrame;
}

void PlopEff::PlaceAt(char kind, int32_t x, int32_t y, int16_t shape)
{
    SetParams(kind, RandomPrms);
    // Written after SetParams, which would otherwise put the options' or a random shape in its
    // place. PlaceStep comes last because it copies Event into the run.
    Event.classWord10 = shape;
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

// Each preset is a small state machine: Stage counts the groups placed, and NextFrame says when
// the following one is due. A NextFrame beyond EndFrame tells StepRun that nothing more will come,
// so the run may end once the blots are spent.
void PlopEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    const int32_t L = g.areaLeft, T = g.areaTop, R = g.areaLastX, B = g.areaLastY;
    const int32_t cx = L + g.areaWidth / 2;
    const int32_t cy = T + g.areaHeight / 2;
    switch (Preset) {
    // Six blots on one centre, normally 26 frames apart: at frames 0, 26, 52, 78, 104 and 130.
    case 1:
        if (Stage == 0) {
            PatternX = int16_t(cx);
            PatternY = int16_t(cy);
            EndFrame = 169;
        }
        SetParams('d', RandomPrms);
        Event.X = PatternX;
        Event.Y = PatternY;
        // Overrides the mode SetParams chose, so these blots are painted from their event colours
        // and do not sample the picture.
        Event.SetAt<uint8_t>(offsetof(TPlopEvent, colourMode), kPaintedMode);
        PlaceStep();
        ++Stage;
        NextFrame = int16_t(Stage >= 6 ? EndFrame + 1 : NextFrame + 26);
        return;
    // Twelve blots fill a grid of four columns and three rows in five groups, normally at frames
    // 0, 12, 20, 28 and 36. The offsets are taken inward from the area's sides, so the grid is
    // symmetric even where the divisions leave a remainder.
    case 2: {
        if (Stage == 0) {
            PatternX = int16_t(g.areaWidth / 5);
            PatternY = int16_t(g.areaHeight / 4);
        }
        const int32_t dx = PatternX, dy = PatternY;
        switch (Stage) {
        case 0:
            PlaceAt('d', L + dx, T + dy, 0);
            PlaceAt('d', R - dx, B - dy, 0);
            PlaceAt('d', L + dx, B - dy, 0);
            PlaceAt('d', R - dx, T + dy, 0);
            NextFrame = int16_t(NextFrame + 12);
            break;
        case 1:
            PlaceAt('d', L + 2 * dx, T + 2 * dy, 0);
            PlaceAt('d', R - 2 * dx, T + 2 * dy, 0);
            NextFrame = int16_t(NextFrame + 8);
            break;
        case 2:
            PlaceAt('d', L + 2 * dx, T + dy, 0);
            PlaceAt('d', R - 2 * dx, B - dy, 0);
            NextFrame = int16_t(NextFrame + 8);
            break;
        case 3:
            PlaceAt('d', R - 2 * dx, T + dy, 0);
            PlaceAt('d', L + 2 * dx, B - dy, 0);
            NextFrame = int16_t(NextFrame + 8);
            break;
        default:
            PlaceAt('d', L + dx, T + 2 * dy, 0);
            PlaceAt('d', R - dx, T + 2 * dy, 0);
            // One more than EndFrame, so the run can stop as soon as the last blots have outgrown
            // their life.
            NextFrame = 112;
            EndFrame = 111;
            break;
        }
        ++Stage;
        return;
    }
    case 3:
        if (Stage == 0) {
            // This first step sets up the pattern without placing anything. With no live blot,
            // StepRun sets NextFrame to the current frame, and the following step places the first
            // one.
            Event.Kind = ' ';
            PatternX = int16_t(g.areaWidth / 12);
            PatternY = int16_t(g.areaHeight / 9);
            EndFrame = int16_t(Random(22) + 151);
            Stage = 1;
            return;
        }
        SetParams('p', RandomPrms);
        Event.classWord10 = 2;
        PickPosition(PatternX, PatternY, true, false);
        PlaceStep();
        // A steady trail, one blot every 5 frames until EndFrame ends the run.
        NextFrame = int16_t(NextFrame + 5);
        return;
    case 4:
        if (Stage == 0) {
            PatternX = int16_t(cx);
            PatternY = int16_t(cy);
            const int32_t m = std::min(g.areaWidth, g.areaHeight);
            // A third of the shorter side: 600 gives 300 - 100 = 200. The diagonal offset is that
            // radius times cos 45 degrees, rounded, here 141, so the second group of four lies on
            // the same circle as the first.
            RingRadius = int16_t(m / 2 - m / 6);
            DiagonalOffset = int16_t(std::floor(std::cos(double(kPi) / 4.0) * double(RingRadius) + 0.5));
            Stage = 1;
            return;
        }
        {
            const int32_t r = RingRadius, r45 = DiagonalOffset;
            if (Stage == 1) {
                PlaceAt('d', cx - r, cy, 1);
                PlaceAt('d', cx, cy - r, 1);
                PlaceAt('d', cx + r, cy, 1);
                PlaceAt('d', cx, cy + r, 1);
                NextFrame = int16_t(NextFrame + 11);
            } else if (Stage == 2) {
                PlaceAt('d', cx - r45, cy - r45, 1);
                PlaceAt('d', cx + r45, cy - r45, 1);
                PlaceAt('d', cx + r45, cy + r45, 1);
                PlaceAt('d', cx - r45, cy + r45, 1);
                NextFrame = int16_t(NextFrame + 11);
            } else {
                // The centre blot closes the pattern after the four sides and the four diagonals.
                PlaceAt('d', cx, cy, 1);
                NextFrame = 142;
                EndFrame = 141;
            }
        }
        ++Stage;
        return;
    default:
        if (Stage == 0) {
            Event.Kind = ' ';
            PatternX = int16_t(g.areaWidth / 4);
            PatternY = int16_t(g.areaHeight / 4);
            EndFrame = int16_t(Random(22) + 141);
            Stage = 1;
            return;
        }
        {
            const int32_t dx = PatternX, dy = PatternY;
            // One blot in the middle first, then 16 frames later four at the quarter points; the
            // five lie like the spots on a die.
            if (Stage == 1) {
                PlaceAt('d', L + 2 * dx, T + 2 * dy, 3);
                NextFrame = int16_t(NextFrame + 16);
            } else {
                PlaceAt('d', L + dx, T + dy, 3);
                PlaceAt('d', L + 3 * dx, T + 3 * dy, 3);
                PlaceAt('d', L + dx, T + 3 * dy, 3);
                PlaceAt('d', L + 3 * dx, T + dy, 3);
                NextFrame = int16_t(EndFrame + 1);
            }
        }
        ++Stage;
        return;
    }
}

void PlopEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    // A trail is under way: Stage is its length and SubStep the number of its blots already
    // placed.
    if (SubStep < Stage) {
        SetParams('p', true);
        const int32_t h = Event.At<int16_t>(offsetof(TPlopEvent, height));
        // Steps off by the blot's size plus 22 to 29 pixels in a random direction, and the
        // opposite way if that leaves the clip range. From 50 with a step of -115 the result -65
        // lies outside a range starting at 0, so 165 is taken. The opposite side is not tested
        // again.
        auto stepAway = [this](int32_t last, int32_t size, int32_t first, int32_t lastAllowed) {
            int32_t o = Random(8) + size + 22;
            if (Random(2) != 0)
                o = -o;
            const int32_t moved = last + o;
            return moved < first || moved > lastAllowed ? last - o : moved;
        };
        Event.X = int16_t(stepAway(LastX, Event.Size, g.clipLeft, g.clipLastX));
        Event.Y = int16_t(stepAway(LastY, h, g.clipTop, g.clipLastY));
        ++SubStep;
        // Blots of one trail follow each other frame by frame; after the last one comes a pause of
        // 12 to 21 frames.
        NextFrame = int16_t(SubStep < Stage ? Prms.Frame + 1 : Prms.Frame + 12 + Random(10));
        PlaceStep();
        return;
    }
    // Six draws in seven give a single blot; the seventh starts a trail.
    if (Random(7) != 0) {
        Event.Kind = 'd';
        NextFrame = int16_t(Prms.Frame + 12 + Random(10));
        SetParams('d', true);
    } else {
        Event.Kind = ' ';
        NextFrame = int16_t(Prms.Frame + 1);
        Stage = int16_t(Random(3) + 3);
        // The event placed below is the trail's first, so 1 is already counted of a length of 3 to
        // 5.
        SubStep = 1;
        SetParams('p', true);
    }
    PickPosition(Event.Size, Event.At<int16_t>(offsetof(TPlopEvent, height)), true, false);
    PlaceStep();
}

void PlopEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    TPlopEvent e = EventAs<TPlopEvent>(Event);
    // AnimateStep compares this with the current frame and leaves a blot unchanged in the step in
    // which it was placed.
    e.startFrame = Prms.Frame;
    // Remembered for the next blot of a free trail, which steps away from this position.
    LastX = e.x;
    LastY = e.y;
    e.placedX = e.x;
    e.placedY = e.y;
    // Noise units per radian: a density of 12 gives 1.91, so a full turn around the rim passes 12
    // noise cells.
    e.angularFreq = float(e.density) / kTwoPi;
    e.turnAngle = 0.0f;
    e.turnSine = 0.0f;
    e.turnCosine = 1.0f;
    e.strength = float(e.strengthPercent) * 0.01f;
    // Growth is given in thousandths per frame: 5 makes the radius 1.005 times larger with each
    // step. Drift below is in tenths: 3 gives a ring factor of 1.3.
    e.growthFactor = 1.0f + float(e.growth) * 0.001f;
    e.ringFactor = 1.0f + float(e.drift) * 0.1f;
    // Turning speed in radians per frame, 0.33 degrees for shapes 0 and 1. Shapes 2 and 3 turn by
    // 6 degrees, shape 4 by 4 and shape 5 by 3.
    float speed = 0.0057595866f;
    if (e.shape == 2 || e.shape == 3)
        speed = kPi / 30.0f;
    else if (e.shape == 4)
        speed = kPi / 45.0f;
    else if (e.shape == 5)
        speed = kPi / 60.0f;
    // The seed also sets the direction, so the lower half of its range turns backwards.
    e.turnSpeed = e.seed < 128 ? -speed : speed;
    StoreEvent(Event, e);
    // The event has to be in the run first: BuildEventShape reads the run's last event and expects
    // the shape count to match.
    AddEvent(Run, Event);
    BuildEventShape();
}

void PlopEff::FreeShapes() { shape_records::Clear(Shapes, ShapeCount); }

// ---- shapes -----------------------------------------------------------------------------------

void PlopEff::BuildEventShape()
{
    if (!Run)
        return;
    if (!shape_records::CountOneMore(Shapes, ShapeCount, kShapeGrowth)) {
        // Without room the records no longer match the events: nothing more is drawn in
        // this run.
        FreeShapes();
        return;
    }
    // A shape belongs to the event at the same index, so nothing is built once the counts differ.
    if (ShapeCount != Run->count)
        return;
    TEffEvent& stored = Run->events[Run->count - 1];
    TPlopEvent e = EventAs<TPlopEvent>(stored);
    PlopShape s;
    s.x = e.x;
    s.y = e.y;
    s.W = std::max<int32_t>(e.width, 0);
    s.H = std::max<int32_t>(e.height, 0);
    s.wide = s.W >= s.H;
    const float a = float(std::max(s.W, s.H));
    const float b = float(std::min(s.W, s.H));
    s.ratio = a > 0.0f ? b / a : 1.0f;
    // For a 100 by 60 blot the eccentricity is 80 / 100 = 0.8, which makes oneMinusE2 0.36 and its
    // inverse root 1 / 0.6 = 1.667. A blot of no size counts as a circle.
    const float ecc = a > 0.0f ? float(std::sqrt(double(a * a - b * b))) / a : 0.0f;
    s.oneMinusE2 = 1.0f - ecc * ecc;
    const float root = float(std::sqrt(double(std::max(s.oneMinusE2, 0.0f))));
    s.invRootOneMinusE2 = root == 0.0f ? kNoRoot : 1.0f / root;
    s.Rb = a / 2.0f;
    s.R1 = s.Rb;
    // Values that are no finite numbers are replaced here, since the radii below are multiplied up
    // from them frame after frame.
    s.strength = std::isfinite(e.strength) ? e.strength : 0.0f;
    const float ring = std::isfinite(e.ringFactor) ? e.ringFactor : 1.0f;
    // The 0.77 exceeds the noise bound of 0.64 in ReachOf, so with a ring factor of at least 1.1
    // and a strength that is not negative the noisy rim times the ring factor stays inside R2.
    // Radius 50, strength 0.33 and ring 1.3 give about 81.5. AnimateStep repeats this formula.
    s.R2 = ring * s.R1 * (s.strength * 0.77f + 1.0f);
    HalfExtents(s, s.R2 + kEdgeExtent);
    s.angularFreq = std::isfinite(e.angularFreq) ? e.angularFreq : 0.0f;
    s.shape = uint8_t(std::clamp<int16_t>(e.shape, 0, 5));
    s.centreColour = e.colour2;
    s.rimColour = e.colour1;

    auto image = std::make_unique<TDib>();
    // If the image cannot be made, the shape is still stored without one. The counts keep
    // matching, and RenderFrame stops when it meets it.
    if (s.W >= 1 && s.H >= 1 && image->Create(s.W, s.H, 0, 0)) {
        std::memset(image->pixels, 0, size_t(image->ByteSize()));
        s.image = std::move(image);
        // The copied piece of picture serves as a source for two colours, one near a corner and
        // one in the middle; PaintPlop then paints over all of its pixels.
        if (e.colourMode == 0) {
            const TEffGeometry g = Geometry();
            const int32_t left = s.x - s.W / 2;
            const int32_t top = s.y - s.H / 2;
            CopyRegionWrapped(*Canvas, SnapPic(), s.image.get(), left, top);
            // A plop cut off at the mirror range's low edge takes its rim from its far side;
            // the pixel read stays inside the image.
            int32_t col = left < g.mirrorX.lo ? left + s.W - 2 : 1;
            int32_t row = top < g.mirrorY.lo ? top + s.H - 2 : 1;
            // Images one pixel wide or high would otherwise be read at index 1 or -1.
            col = std::clamp(col, 0, s.W - 1);
            row = std::clamp(row, 0, s.H - 1);
            const uint8_t* rim = s.image->Row(row) + int64_t(col) * 3;
            s.rimColour = Rgb(rim[2], rim[1], rim[0]);
            const uint8_t* mid = s.image->Row(s.H / 2) + int64_t(s.W / 2) * 3;
            // Darkens the centre against the rim, except with gradient 0, where PaintPlop derives
            // a contrasting rim from the unchanged centre.
            const float k = e.gradientMode != 0 ? 0.66f : 1.0f;
            s.centreColour = Rgb(int32_t(float(mid[2]) * k), int32_t(float(mid[1]) * k), int32_t(float(mid[0]) * k));
            e.colour1 = s.rimColour;
            e.colour2 = s.centreColour;
            StoreEvent(stored, e);
        }
        PaintPlop(s, e.gradientMode);
    }
    Shapes[size_t(ShapeCount - 1)] = std::move(s);
}

// Paints the elliptic gradient that DrawPlop later samples. Gradient 2 passes through a third
// colour at 55 percent of the radius; the other modes run straight from centre to rim, mode 0 with
// a rim derived from the centre.
void PlopEff::PaintPlop(PlopShape& s, uint8_t gradientMode) const
{
    if (gradientMode == 0)
        s.rimColour = DerivedRim(s.centreColour);
    const TColour centre = PixelColour(s.centreColour);
    const TColour rim = PixelColour(s.rimColour);
    TColour mid;
    // Centre 40 and rim 200 give 15, while 200 and 200 give 145; the absolute value keeps sums
    // above 255 usable.
    for (int c = 0; c < 3; ++c)
        mid[c] = std::abs(255 - centre[c] - rim[c]);
    TDib& image = *s.image;
    const float inner = 0.55f * s.Rb;
    platform::ParallelRows(0, s.H, [&](int32_t y0, int32_t y1) {
        for (int32_t i = y0; i < y1; ++i) {
            uint8_t* p = image.Row(i);
            for (int32_t j = 0; j < s.W; ++j, p += 3) {
                const float dx = float(j) - float(s.W) / 2.0f;
                const float dy = float(s.H) / 2.0f - float(i);
                const float rho = float(std::sqrt(double(dx * dx + dy * dy)));
                const float c = rho > 0.0f ? dx / rho : 0.0f;
                const float sn = rho > 0.0f ? dy / rho : 1.0f;
                const float stretch = s.wide ? s.oneMinusE2 * c * c + sn * sn : s.oneMinusE2 * sn * sn + c * c;
                // Scales the plain distance so that the ellipse's edge lies at Rb in all
                // directions. For 100 by 60, the end of the short axis is 30 pixels out and
                // becomes 30 * 1.667 = 50; the end of the long axis gives 50 * 0.6 * 1.667 = 50.
                const float d = rho * float(std::sqrt(double(stretch))) * s.invRootOneMinusE2;
                TColour out;
                // Written as a negation so that a distance that is no number also takes the rim
                // colour.
                if (!(d < s.Rb)) {
                    out = rim;
                } else if (gradientMode != 2) {
                    out = Mix(rim, centre, d / s.Rb);
                } else if (d < inner) {
                    out = Mix(mid, centre, d / inner);
                } else {
                    out = Mix(rim, mid, (d - inner) / (s.Rb - inner));
                }
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(out[ch], 0, 255));
            }
        }
    });
}

// ---- animation --------------------------------------------------------------------------------

bool PlopEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    BufReady = true;
    if (ShapeCount != Run->count)
        return false;
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        PlopShape& s = Shapes[size_t(i)];
        // A blot lives until its outer radius reaches Factor times its image radius: at speed 5
        // the factor is 6, so a 100 pixel blot lives up to a radius of 300. After that its radii
        // and angle stand still, but it is still drawn. A blot of no size does not count as live.
        if (!(s.Rb > 0.0f && s.R2 / s.Rb < Factor))
            continue;
        live = true;
        TPlopEvent e = EventAs<TPlopEvent>(Run->events[i]);
        // Counted as live but not yet grown, so a new blot is first shown at its starting size.
        if (e.startFrame >= Prms.Frame)
            continue;
        s.R1 *= e.growthFactor;
        // Rebuilt from R1 rather than grown by itself, so the outer radius keeps a fixed
        // proportion to the inner one.
        s.R2 = (s.strength * 0.77f + 1.0f) * s.R1 * e.ringFactor;
        HalfExtents(s, kEdgeExtent * ExtentFactor + s.R2);
        e.turnAngle = WrapTurn(e.turnAngle + e.turnSpeed);
        // Kept in the event so that DrawPlop can turn the noise gradients without computing the
        // sine and cosine again.
        e.turnSine = float(std::sin(double(e.turnAngle)));
        e.turnCosine = float(std::cos(double(e.turnAngle)));
        StoreEvent(Run->events[i], e);
    }
    // Time passes only while a blot is live; StepRun and ReplayRecord both allow for a counter
    // that does not move.
    if (live)
        ++Prms.Frame;
    // ReplayRecord switches drawing off to run through the frames without rendering them.
    if (DrawingOn)
        RenderFrame();
    return !live;
}

// ---- render -----------------------------------------------------------------------------------

void PlopEff::RenderFrame()
{
    if (!Run || !HasImages())
        return;
    const TEffGeometry g = Geometry();
    TDib& work = *WorkPic();
    if (work.width != g.frameWidth || work.height != g.frameHeight)
        return;
    // Frames are built afresh on the snapshot. Drawing over the previous frame would distort blots
    // that are already in the picture.
    if (!RestoreFromSnapshot())
        return;
    TrackDrawnBoxes();
    Canvas->dirty = 1;
    // Checked after the restore, so a mismatch leaves the plain picture.
    if (ShapeCount != Run->count)
        return;
    TDib region;
    // Order matters: DrawPlop starts from the picture with the earlier blots in it, so later ones
    // cover and bend them.
    for (int32_t i = 0; i < ShapeCount; ++i) {
        const PlopShape& s = Shapes[size_t(i)];
        if (!s.image)
            return;
        if (!DrawPlop(EventAs<TPlopEvent>(Run->events[i]), s, region))
            return;
    }
    FinishRender();
}

namespace {

// The elliptic radius sqrt(B rho^2) / sqrt(U) of every held sample of a row.
void EllipticRadii(const displaced::TRowEllipse& ellipse, float invRootU, std::vector<float>& radii)
{
    radii.resize(ellipse.rho2.size());
    ellipse_rows::FillEllipticRadii(ellipse.stretch.data(), ellipse.rho2.data(), int32_t(radii.size()), invRootU,
                                    radii.data());
}

}  // namespace

// Gives an elliptic radius beyond which a sample certainly keeps its own pixel, so DrawPlop can
// skip the angle and the noise there. It covers both outer limits in use, the noisy rim times
// ringScale and R2. Radius 50, strength 0.33 and ring 1.3 give 78.7 and 81.5, so about 81.5.
// INFINITY means no bound is known and nothing is skipped.
float PlopEff::ReachOf(const PlopShape& s, float ringScale, float turn)
{
    // Noise1D's value is a quarter of the two lattice points' falloffs times gradients of at most
    // 8 times the distance f, 1 - f to them: |value| <= 2 max over f of f (1 - f^2)^4 +
    // (1 - f) (1 - (1 - f)^2)^4, which is 81/128 = 0.633 at f = 1/2 (gradients 8 and -8). That
    // holds while the noise coordinate converts to an int.
    constexpr double kNoiseBound = 0.64;
    constexpr float kFreqRange = 1.0e5f;  // angles within 2 pi of the turn: coordinates well within 2^31
    constexpr float kTurnRange = 1.0e3f;
    constexpr double kRounding = 1.0e-4;  // the float steps of Rin and Rout, several ulps over
    if (!(std::fabs(s.angularFreq) < kFreqRange) || !(std::fabs(turn) < kTurnRange))
        return INFINITY;
    const double inner = std::fabs(double(s.R1)) * (1.0 + std::fabs(double(s.strength)) * kNoiseBound);
    const double reach = std::max(std::fabs(double(ringScale)) * inner, std::fabs(double(s.R2))) * (1.0 + kRounding);
    return std::isfinite(reach) && reach < 1.0e30 ? float(reach) : INFINITY;
}

// Works on a copy of the blot's surroundings: each pixel is replaced by the mean of its
// sub-samples, and the part inside the clip area is copied back. Returns false if the copy cannot
// be made, which ends the frame's drawing.
bool PlopEff::DrawPlop(const TPlopEvent& e, const PlopShape& s, TDib& region)
{
    const int32_t hw = s.halfWidth, hh = s.halfHeight;
    if (!region.Create(2 * hw, 2 * hh, 0, 0))
        return false;
    const int32_t left = s.x - hw;
    const int32_t top = s.y - hh;
    TDib& work = *WorkPic();
    CopyRegionWrapped(*Canvas, &work, &region, left, top);

    const TSampleArea area = SampleArea();
    const TSubSamples sub = SubSamples();
    const bool quality = CurQuality != 0;
    const int16_t seed = int16_t(std::clamp<int16_t>(e.seed, 0, 255));
    // The seed is taken as degrees, so seed 90 starts the rim noise a quarter turn further on.
    const float angle0 = float(seed) / 360.0f * kTwoPi;
    const float ring = std::isfinite(e.ringFactor) ? e.ringFactor : 1.0f;
    // At least 1.1, so the outer rim stays apart from a positive inner one and the divisions by
    // Rout - Rin below hold.
    const float k = std::max(1.1f, ring);
    const float turn = std::isfinite(e.turnAngle) ? e.turnAngle : 0.0f;
    const float sine = std::isfinite(e.turnSine) ? e.turnSine : 0.0f;
    const float cosine = std::isfinite(e.turnCosine) ? e.turnCosine : 1.0f;
    const float density = float(e.density);
    const int32_t rw = region.width, rh = region.height;
    const float ra = float(std::max(rw, rh)), rb = float(std::min(rw, rh));
    // The ellipse is derived from the region's whole-pixel size, not from the image's, so sample
    // distances fit the region being drawn.
    const float re = float(std::sqrt(double(ra * ra - rb * rb))) / ra;
    const float U = 1.0f - re * re;
    const float rootU = float(std::sqrt(double(U)));
    const float invRootU = rootU == 0.0f ? kNoRoot : 1.0f / rootU;
    const bool regionWide = rw >= rh;

    // The rim radius at an angle: radius 50, strength 0.33 and noise -0.5 give 41.75.
    auto rin = [&](float psi) {
        TNoiseState n;
        n.permX = seed;
        n.x = psi * s.angularFreq;
        Noise1D(n);
        return s.R1 * (1.0f + s.strength * n.value);
    };
    // Computed once per blot, as all samples inside the seam blend the same two values.
    const float rin4 = rin(kAt4Degrees), rin356 = rin(kAt356Degrees);
    // Shapes 4 and 5 get another seed for the second noise axis: 200 becomes 72 for shape 4 and 32
    // for shape 5.
    const int16_t seed2 = s.shape == 4 ? int16_t((seed + 128) % 256) : s.shape == 5 ? int16_t((seed + 88) % 256) : seed;
    auto simplex = [&](float x, float y, bool slopes, float& dx, float& dy) {
        TNoiseState n;
        n.permX = seed;
        n.permY = seed2;
        n.turned = 1;
        // The event's current angle turns the noise gradients, which makes the pattern move from
        // frame to frame.
        n.gradSin = sine;
        n.gradCos = cosine;
        n.derivatives = slopes ? 1 : 0;
        n.x = x;
        n.y = y;
        SimplexNoise2D(n);
        dx = n.dx;
        dy = n.dy;
        return n.value;
    };
    const TDib& image = *s.image;
    // u runs from 0 at the image's centre to 1 at its rim. The factor q turns the elliptic radius
    // back into pixels along the direction (c, sn): with U = 0.36 it is 1 on the long axis and 0.6
    // on the short one.
    auto imageAt = [&](float u, float c, float sn, float q) {
        const float src = u * s.Rb * q;
        const float sx = src * c + float(s.W) / 2.0f;
        const float sy = float(s.H) / 2.0f - src * sn;
        TSampleArea box;
        box.lastCol = image.width - 1;
        box.lastRow = image.height - 1;
        // Keeps the sample inside the image, and coordinates that are no finite numbers read
        // column or row 0.
        const float cx = std::clamp(std::isfinite(sx) ? sx : 0.0f, 0.0f, float(image.width - 1));
        const float cy = std::clamp(std::isfinite(sy) ? sy : 0.0f, 0.0f, float(image.height - 1));
        return displaced::SampleBilinear(image, cx, cy, box);
    };
    // Dividing by the region's size ties the pattern to the blot, so it grows along with it:
    // density 10 spans 2.64 noise units across the full width.
    const float fx4 = (density + 2.0f) * 0.22f / float(2 * hw);
    const float fy4 = (density + 2.0f) * 0.22f / float(2 * hh);

    const float reach = ReachOf(s, k, turn);
    platform::ParallelRows(0, rh, [&](int32_t r0, int32_t r1) {
        displaced::TRowEllipse ellipse;
        std::vector<float> radii;  // rhoE of the row's held samples
        for (int32_t r = r0; r < r1; ++r) {
            uint8_t* out = region.Row(r);
            ellipse.Fill(
                sub, quality, rw,
                [&](int32_t l, float ox, float oy, float& dx, float& dy) {
                    dx = float(l) + ox - float(hw);
                    dy = float(hh) - float(r) - oy;
                },
                U, regionWide);
            EllipticRadii(ellipse, invRootU, radii);
            for (int32_t l = 0; l < rw; ++l) {
                uint8_t* p = out + int64_t(l) * 3;
                const TColour own{p[0], p[1], p[2]};
                const TColour pixel = displaced::AverageSubSamples(sub, quality, [&](float ox, float oy) -> TColour {
                    // A negative index means the row's prepared geometry does not hold this
                    // sample, so it is worked out singly.
                    const int64_t at = ellipse.At(ox, oy, l);
                    const float dx = float(l) + ox - float(hw);
                    const float dy = float(hh) - float(r) - oy;
                    float rho2, rho, c, sn, B, rhoE;
                    if (at >= 0) {
                        c = ellipse.c[size_t(at)];
                        sn = ellipse.sn[size_t(at)];
                        B = ellipse.stretch[size_t(at)];
                        rhoE = radii[size_t(at)];
                    } else {
                        displaced::EllipseGeometryOne(dx, dy, U, regionWide, rho2, rho, c, sn, B);
                        rhoE = ellipse_rows::EllipticRadius(B, rho2, invRootU);
                    }
                    if (rhoE >= reach)
                        return own;
                    const float theta = at >= 0 ? ellipse.angles.angle[size_t(at)] : displaced::PolarAngle(dx, dy);
                    const float q = B > 0.0f ? float(std::sqrt(double(U / B))) : 1.0f;
                    float phi = theta + angle0;
                    if (phi > kTwoPi)
                        phi -= kTwoPi;
                    float Rin = 0.0f, t = 0.0f;
                    bool seam = false;
                    // Shape 0 shows its image inside the rim and squeezes the picture beneath into
                    // the ring outside it. The source radius runs from 0 at the rim to R2 at the
                    // outer edge, where it meets the unmoved picture: rim 40, R2 80 and radius 60
                    // read from 80 * 20 / 40 = 40.
                    if (s.shape == 0) {
                        Rin = rin(phi);
                        if (rhoE < Rin)
                            return imageAt(Rin > 0.0f ? rhoE / Rin : 0.0f, c, sn, q);
                        if (!(rhoE < s.R2) || !(s.R2 > Rin))
                            return own;
                        const float sp = s.R2 * (rhoE - Rin) / (s.R2 - Rin) * q;
                        const float wx = float(s.x) + sp * c;
                        const float wy = float(s.y) - sp * sn;
                        // Tested before the conversion, since a float beyond the int range has no
                        // defined result; a value that is no number fails too.
                        if (!(std::fabs(wx) < 1.0e7f && std::fabs(wy) < 1.0e7f))
                            return own;
                        const int32_t ix = int32_t(wx), iy = int32_t(wy);
                        if (ix < left || ix >= left + rw || iy < top || iy >= top + rh || ix < area.firstCol ||
                            ix > area.lastCol || iy < area.firstRow || iy > area.lastRow)
                            return own;
                        // Reads from the work picture, which stays unchanged until the final copy,
                        // and not from region, whose pixels are being overwritten by parallel
                        // rows.
                        return displaced::SampleBilinear(work, wx, wy, area);
                    }
                    if (s.shape == 1) {
                        // Here the rim itself turns, as the angle is taken back by the current
                        // turn before the noise is read.
                        float psi = phi - turn;
                        if (psi < 0.0f)
                            psi += kTwoPi;
                        Rin = rin(psi);
                        const float Rout = k * Rin;
                        if (rhoE < Rin) {
                            const float u = Rin > 0.0f ? rhoE / Rin : 0.0f;
                            // The image's weight is 1 at the centre and 0.77 at the rim. In the
                            // ring it falls on from 0.77 to 0.11, so the two parts join without a
                            // step, while u runs back from 1 to 0 and mirrors the image outwards.
                            const float a = (1.0f - u) * 0.23f + 0.77f;
                            return Mix(imageAt(u, c, sn, q), own, a);
                        }
                        if (rhoE < Rout) {
                            const float u = 1.0f - (rhoE - Rin) / (Rout - Rin);
                            const float a = u * 0.66f + 0.11f;
                            return Mix(imageAt(u, c, sn, q), own, a);
                        }
                        return own;
                    }
                    // Shapes 2 to 5: their rims close across 0 degrees.
                    Rin = SeamBlend(phi, rin4, rin356, seam, t);
                    if (!seam)
                        Rin = rin(phi);
                    const float Rout = k * Rin;
                    if (!(rhoE < Rout))
                        return own;
                    float ddx = 0.0f, ddy = 0.0f;
                    // Two-dimensional noise across the angle has the same jump at 0 degrees, so
                    // inside the seam it is blended with the weight t that SeamBlend returned.
                    auto seamNoise = [&](float f, float y) {
                        if (!seam)
                            return std::fabs(simplex(phi * f, y, false, ddx, ddy));
                        return t * std::fabs(simplex(kAt356Degrees * f, y, false, ddx, ddy)) +
                               (1.0f - t) * std::fabs(simplex(kAt4Degrees * f, y, false, ddx, ddy));
                    };
                    const float mid = Rin + (Rout - Rin) / 2.0f;
                    auto fadeOut = [&](const TColour& colour) {
                        if (!(rhoE > mid))
                            return colour;
                        // The picture returns over the outer half of the ring: with rims at 40 and
                        // 60 the fade starts at 50, and at 55 the pixel's own colour has weight
                        // sin 45 degrees = 0.71.
                        const float w = float(std::sin(double(kHalfPi * (rhoE - mid) / ((Rout - Rin) / 2.0f))));
                        return Mix(own, colour, w);
                    };
                    if (s.shape == 2) {
                        const float f2 = (s.angularFreq + 1.0f / kPi) * 1.4f;
                        // Grows from 1.91 to 2.91 across the ring, so that the noise passes the
                        // limits below more readily towards the edge.
                        const float g = rhoE <= Rin ? 1.91f : (rhoE - Rin) / (Rout - Rin) + 1.91f;
                        const float u = rhoE / Rout;
                        const float N = seamNoise(f2, u * (density + 2.0f) * 0.27f);
                        const float v = N * u * g;
                        // High values leave holes showing the picture, and values from 0.222 to
                        // 0.333 soften their edges: 0.2775 mixes image and picture half and half.
                        if (v > 0.333f)
                            return own;
                        if (v > 0.222f)
                            return Mix(imageAt(u, c, sn, q), own, 1.0f - (v - 0.222f) / 0.111f);
                        return imageAt(u, c, sn, q);
                    }
                    if (s.shape == 3) {
                        const float f3 = (s.angularFreq + 1.0f / kPi) * 0.51f;
                        const float N = seamNoise(f3, rhoE * (density + 2.0f) * 0.19f / Rout);
                        // The noise picks the place between rim and centre from which the colour
                        // is read: 0 gives the rim colour, and from about 0.52 up the value is
                        // capped at 1, the centre colour.
                        const float m = std::min(1.0f, N * 1.91f);
                        return fadeOut(imageAt(1.0f - m, c, sn, q));
                    }
                    // Shape 5 weakens evenly from the centre; shape 4 keeps full weight inside the
                    // rim and falls off along a cosine in the ring. The weight scales the noise
                    // coordinates, so it widens the pattern towards the edge.
                    float w = 1.0f - rhoE / Rout;
                    if (s.shape == 4)
                        w = rhoE <= Rin ? 1.0f : float(std::cos(double(kHalfPi * (rhoE - Rin) / (Rout - Rin))));
                    simplex(w * (float(l) + ox) * fx4, w * (float(r) + oy) * fy4, true, ddx, ddy);
                    const float m = std::clamp(std::fabs(ddx * ddy) * 0.33f, 0.0f, 1.0f);
                    return fadeOut(imageAt(1.0f - m, c, sn, q));
                });
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = uint8_t(std::clamp(pixel[ch], 0, 255));
            }
        }
    });
    // The part of the region inside the clip rectangle goes back into the picture.
    const int32_t x0 = std::max(left, area.firstCol), y0 = std::max(top, area.firstRow);
    const int32_t x1 = std::min(left + rw - 1, area.lastCol), y1 = std::min(top + rh - 1, area.lastRow);
    if (x0 <= x1 && y0 <= y1) {
        // The source offset skips the part cut off by the clip area: a region starting at -20 with
        // a first column of 0 is read from its column 20.
        platform::GdiBitBlt(SurfaceOf(work), x0, y0, x1 - x0 + 1, y1 - y0 + 1, SurfaceOf(region), x0 - left, y0 - top);
        // The box's far bounds are exclusive, hence the added 1.
        NoteDrawnBox(x0, x1 + 1, y0, y1 + 1);
    }
    return true;
}

// ---- release, replay, quality -----------------------------------------------------------------

void PlopEff::ReleaseBuffers()
{
    ReleaseCommon();
    FreeShapes();
}

// Plays a recorded run through from frame 0 with drawing off, then renders its last frame once.
// Radii and angles come from repeated steps, so the steps have to be repeated.
void PlopEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    // Restored before BeginRun, which derives the blots' life limit from the speed in it.
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    RandomEvents = false;
    BeginRun(false);
    Prms.Frame = 0;
    if (!HasImages() || !Run)
        return;
    BufReady = true;
    DrawingOn = false;
    auto advanceTo = [this](int32_t frame) {
        while (Prms.Frame < frame) {
            const int16_t before = Prms.Frame;
            // Stops when no blot is live or the counter did not move; either would otherwise loop
            // without end.
            if (AnimateStep() || Prms.Frame == before)
                break;
        }
    };
    for (int32_t i = 0; i < record->count; ++i) {
        // Before the first event there is no live blot to move time on, so that event is placed at
        // frame 0.
        if (Run->count > 0)
            advanceTo(record->events[i].StartFrame);
        Event = record->events[i];
        PlaceStep();
    }
    advanceTo(record->prms.Frame);
    DrawingOn = true;
    // The final picture is rendered with the second quality setting, and the first is put back
    // afterwards.
    CurQuality = Quality[1];
    RenderFrame();
    CurQuality = Quality[0];
    ReleaseBuffers();
}

bool PlopEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void PlopEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void PlopEff::AfterScriptBegin()
{
    // The plops' reach follows the size of the picture the script was recorded on.
    ExtentFactor = ScaleS;
}

void PlopEff::ScaleScriptEvent()
{
    // The two sizes scale separately, so the blot's proportions follow the picture's: 100 by 60 at
    // scales 2 and 1 becomes 200 by 60.
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleX);
    ScaleEventShort(offsetof(TPlopEvent, height), ScaleY);
}
