/*
 * Draws soft clouds textured with simplex noise over the working picture and lets them turn, drift
 * and fade until the run ends. An event is filled with parameters, appended to the run and given a
 * shape record that holds the costly parts in advance: an envelope and the sums of the finer noise
 * octaves. An animation step ages the events, then restores the picture from its snapshot and
 * blends the events over it in the order they were placed. Event i and shape record i belong
 * together, so events are rendered only while both counts agree. A run must be open before an
 * event is placed, and the event must be appended before its record is built.
 */
#include "effects/cloud_eff.h"

#include <cstddef>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/cloud_shapes.h"
#include "effects/displaced_sampler.h"
#include "effects/eff_noise.h"
#include "effects/eff_presets.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/fatal.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

namespace {

// Divides the speed setting into the strength lost per frame. A Speed of 100 gives a Factor of
// about 0.97, so an event of strength 20 falls below kDeadStrength after 122 frames.
constexpr float kSpeedDivisor = 3333.0f;
constexpr float kDeadStrength = 0.5f;
constexpr float kDrawnStrength = 0.01f;
// Width of a full-width cloud in area widths, and the height of preset 1's layer in area heights.
// An 800-pixel area gives 880 columns, so 40 hang over at either side and the tapered ends lie
// mostly outside the view.
constexpr float kFullWidth = 1.1f;
constexpr int16_t kOctaves = 6;
// Octave counts outside kFewestOctaves to kMostOctaves are replaced by kOctaves, not clamped to
// the nearer bound.
constexpr int16_t kFewestOctaves = 4;
constexpr int16_t kMostOctaves = 20;
// Amplitude of an octave relative to the one before. Coordinates are divided by the same running
// scale, so the noise gets about 2.27 times finer as it gets 0.44 times weaker.
constexpr float kOctaveScale = 0.44f;
constexpr float kCloudSlopeWeight = 0.6f;
constexpr float kLowestHigh = -99999.9f;
constexpr float kFlatJ = 999999.9f;
constexpr float kSlopeShare = 0.1f;
// Swap options from this value up draw the colour order at random; below it, 0 keeps the order and
// other values swap it.
constexpr int16_t kSwapRandom = 9;
constexpr int32_t kSwapOneIn = 3;
constexpr int32_t kChainReach = 44;  // StartAt closer than this to a chain point adds nothing
// A shape record larger than this is no cloud a frame can show; it gets no buffers.
constexpr int64_t kMostShapePixels = int64_t(1) << 26;

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
constexpr uint8_t kRowSecondMark = 20;
// Index 0 holds 10 and index 11 holds 20, neither of them below its mark, so a row with these
// values gives false in the constructor's test. Keep that true when changing either the marks or
// the defaults.
constexpr std::array<uint8_t, 14> kRowDefaults{10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 20, 20, 21};

// Preset patterns.
constexpr int16_t kEvery = 11;
constexpr int16_t kLayerDensity = 33;
constexpr int16_t kLayerStrength = 11;
constexpr int16_t kLayerSpin = 12;
constexpr int16_t kMushroomTurn = 8;
constexpr int16_t kCrossTurn = 6;
constexpr int kCrossGroups = 8;

// These numbers are stored in events and in the option block, so their order must not change.
enum : int16_t { kDome, kFlatDome, kMushroom };

using cloud_shapes::EdgeWeight;
using cloud_shapes::Rgb;
using cloud_shapes::Taper;

// The colour channels of a COLORREF in pixel order: blue, green, red.
TColour Channels(uint32_t c)
{
    // A COLORREF keeps red in its low byte: 0x0099FF becomes blue 0, green 153, red 255.
    return TColour{int32_t((c >> 16) & 255), int32_t((c >> 8) & 255), int32_t(c & 255)};
}

// The noise of `field` at (x, y) as the effects read their inputs, its derivatives in dx and dy.
float NoiseAt(const TSimplexField& field, float x, float y, float& dx, float& dy)
{
    float value = 0.0f;
    field.Eval(eff_noise::Input(x), eff_noise::Input(y), value, dx, dy);
    return value;
}

int16_t RoundedScale(int16_t v, float scale)
{
    return int16_t(eff_presets::RoundHalfAway(float(v) * scale));
}

// What the cells of one row of a record are blended with: the record's row and the event's terms.
struct TCellTerms {
    // The three pointers are to the start of a record row and are indexed by record column, while
    // the noise values passed beside them start at the first cell blended.
    const float* envelope = nullptr;
    const float* octaveSum = nullptr;
    const float* slopeSum = nullptr;
    float octaveSign = 1.0f;
    float bias = 0.0f;
    float K = 0.0f;  // blend scale
    float N = 0.0f;  // edge threshold: weights below it are faded into the picture
    float E = 0.0f;  // the edge fade's angle per unit of weight
    // A is the colour at blend 0, B the colour at blend 1.
    TColour A, B;
};

// The cell at column l of the row over pixel p, from its noise value and derivatives. A cell
// whose weight is not above 0, or whose textured weight falls below 0, leaves the pixel.
inline void BlendCell(const TCellTerms& t, int32_t l, float value, float ndx, float ndy, uint8_t* p)
{
    const float S = t.envelope[l];
    // Written as a negation so that a NaN envelope leaves the pixel too.
    if (!(S > 0.0f))
        return;
    const float slope = (ndy - ndx + t.slopeSum[l]) * kSlopeShare;
    // The envelope both scales and lifts the noise, so the middle of a cloud stays dense while its
    // rim breaks up where the noise is negative. With S 0.5, value 0.2 and a signed octave term of
    // 0.1 the weight is 0.5 * 0.8 = 0.4.
    const float Sp = S * (value + S + t.octaveSign * t.octaveSum[l]);
    if (!(Sp >= 0.0f))
        return;
    float blend = (Sp + t.bias + slope) * t.K;
    // A NaN fails the comparison and becomes 0, so the conversion to an integer below stays in
    // range.
    blend = blend > 0.0f ? std::min(blend, 1.0f) : 0.0f;
    float beta = 1.0f;
    // The squared sine rises from 0 at weight 0 to 1 at weight N, giving an edge without a visible
    // step. At half of N the angle is 45 degrees and beta is 0.5, so a pixel of 200 under a colour
    // of 100 becomes 150.
    if (Sp < t.N) {
        const float sn = std::sin(Sp * t.E);
        beta = sn * sn;
    }
    for (int c = 0; c < 3; ++c) {
        const int32_t colour = int32_t(float(t.B[c]) * blend + float(t.A[c]) * (1.0f - blend));
        p[c] = Sp >= t.N ? uint8_t(colour) : uint8_t(int32_t(float(p[c]) * (1.0f - beta) + float(colour) * beta));
    }
}

// BlendCell of the n cells from column l over the n pixels from p, n a multiple of four at most
// kGroupCells, each lane with BlendCell's operations in its order. The edge's sines are taken in a
// pass of their own between two passes in lanes, as a library call in the middle of the lanes'
// work would spill them.
class TFourCellBlend {
    using TFloat4 = dib_sampler::TFloat4;
    using TInt4 = dib_sampler::TInt4;

public:
    // Length in cells of the scratch arrays below; 64 cells make 16 groups of four. A larger n
    // passed to the call operator would write past them.
    static constexpr int32_t kGroupCells = 64;

    void operator()(const TCellTerms& t, int32_t l, int32_t n, const float* value, const float* ndx,
                    const float* ndy, uint8_t* p)
    {
        // Collects the masks of the whole group so that the sine pass is skipped when no drawn
        // cell lies below the threshold, as in the solid middle of a cloud.
        int anyBelow = 0;
        for (int32_t i = 0; i < n; i += 4)
            anyBelow |= Weigh(t, l + i, value + i, ndx + i, ndy + i, i);
        if (anyBelow != 0)
            for (int32_t i = 0; i < n; ++i)
                if ((below_[i / 4] >> (i % 4)) & 1) {
                    // Bit i % 4 of below_[i / 4] belongs to cell i. Cells not marked keep the beta
                    // of 1 that Weigh stored.
                    const float sn = std::sin(sp_[i] * t.E);
                    beta_[i] = sn * sn;
                }
        for (int32_t i = 0; i < n; i += 4)
            Paint(t, i, p + int64_t(i) * 3);
    }

private:
    // Weight, blend and masks of the four cells from column l, kept at i; answers the cells whose
    // fade takes a sine.
    int Weigh(const TCellTerms& t, int32_t l, const float* value, const float* ndx, const float* ndy, int32_t i)
    {
        const TFloat4 zero = {};
        const TFloat4 one = zero + 1.0f;
        const TFloat4 S = Load(t.envelope + l);
        // The additions are grouped as BlendCell evaluates them, from left to right. Float
        // addition is not associative, so regrouping them here could change the last bits and make
        // the two paths differ.
        const TFloat4 slope = ((Load(ndy) - Load(ndx)) + Load(t.slopeSum + l)) * kSlopeShare;
        const TFloat4 octave = t.octaveSign * Load(t.octaveSum + l);
        const TFloat4 Sp = S * ((Load(value) + S) + octave);
        // Both early returns of BlendCell become one mask, a bit per lane. Comparisons with NaN
        // are false, so those lanes are left undrawn as well.
        const int drawn = platform::lanes::MaskBits((S > zero) & (Sp >= zero));
        TFloat4 blend = ((Sp + t.bias) + slope) * t.K;
        // A blend that is no number, or not above 0, is 0.
        blend = Select(blend > zero, Select(blend < one, blend, one), zero);
        std::memcpy(sp_ + i, &Sp, sizeof(Sp));
        std::memcpy(blend_ + i, &blend, sizeof(blend));
        std::memcpy(beta_ + i, &one, sizeof(one));
        drawn_[i / 4] = drawn;
        // Not the same test as below_ when N or Sp is NaN: such a cell counts as faded but takes
        // no sine, so it goes through the mix with a beta of 1. BlendCell does the same, since
        // neither of its comparisons holds then.
        faded_[i / 4] = platform::lanes::MaskBits(~(Sp >= t.N)) & drawn;
        below_[i / 4] = platform::lanes::MaskBits(Sp < t.N) & drawn;
        return below_[i / 4];
    }

    // The colours of the four cells kept at i over the pixels from p.
    void Paint(const TCellTerms& t, int32_t i, uint8_t* p) const
    {
        const int drawn = drawn_[i / 4];
        if (drawn == 0)
            return;
        const TFloat4 blend = Load(blend_ + i);
        const TFloat4 rest = 1.0f - blend;
        TInt4 colour[3];
        // The vector conversion truncates toward zero, as the int32_t cast in BlendCell does.
        for (int c = 0; c < 3; ++c)
            colour[c] = __builtin_convertvector(float(t.B[c]) * blend + float(t.A[c]) * rest, TInt4);
        if (faded_[i / 4] != 0) {
            // Cells below the edge threshold fade the colour into the pixel's own.
            const TFloat4 b = Load(beta_ + i);
            const TFloat4 keep = 1.0f - b;
            // Lanes at or above the threshold keep the unmixed colour. Undrawn lanes may be set
            // here too, which does no harm because they are dropped when the pixels are stored.
            const TInt4 mixed = ~(Load(sp_ + i) >= t.N);
            for (int c = 0; c < 3; ++c) {
                // Bytes convert to floats exactly, in lanes as one at a time.
                const TFloat4 old = {float(p[c]), float(p[3 + c]), float(p[6 + c]), float(p[9 + c])};
                // The colour is converted back to float after its truncation, because BlendCell
                // mixes with the whole number and not with the unrounded blend.
                const TInt4 mix = __builtin_convertvector(old * keep + __builtin_convertvector(colour[c], TFloat4) * b, TInt4);
                colour[c] = (mixed & mix) | (~mixed & colour[c]);
            }
        }
        if (drawn == 0xF) {
            // A byte store keeps the low eight bits; so do these lanes, which then pack unchanged.
            displaced::WriteFourClamped(p, colour[0] & 255, colour[1] & 255, colour[2] & 255);
            return;
        }
        // A partly drawn group is stored lane by lane, so the pixels of undrawn cells keep their
        // bytes.
        for (int lane = 0; lane < 4; ++lane) {
            if (!((drawn >> lane) & 1))
                continue;
            for (int c = 0; c < 3; ++c)
                p[3 * lane + c] = uint8_t(colour[c][lane]);
        }
    }

    // Copies through memcpy because the source can start at any column and need not be aligned to
    // 16 bytes.
    static TFloat4 Load(const float* from)
    {
        TFloat4 v;
        std::memcpy(&v, from, sizeof(v));
        return v;
    }

    // Chooses by bits, so a mask lane must be all ones or all zeros, as vector comparisons
    // produce. The casts between the vector types keep the bits and do not convert values.
    static TFloat4 Select(TInt4 mask, TFloat4 yes, TFloat4 no) { return TFloat4((TInt4(yes) & mask) | (TInt4(no) & ~mask)); }

    // Scratch passed from Weigh through the sine pass to Paint within one call. Nothing is
    // initialised beforehand, so Paint may read only the groups that Weigh has filled in the same
    // call.
    alignas(16) float sp_[kGroupCells];
    alignas(16) float blend_[kGroupCells];
    alignas(16) float beta_[kGroupCells];
    int drawn_[kGroupCells / 4];
    int faded_[kGroupCells / 4];
    int below_[kGroupCells / 4];
};

// BlendCell of the n cells from column l over the n pixels from p.
void BlendRow(const TCellTerms& t, int32_t l, int32_t n, const float* value, const float* ndx, const float* ndy,
              uint8_t* p)
{
    int32_t i = 0;
    TFourCellBlend blend;
    while (i + 4 <= n) {
        // Takes the rest rounded down to a multiple of four, at most 64. For n = 150 the counts
        // are 64, 64 and 20, and BlendCell does the last 2 cells.
        const int32_t count = std::min(TFourCellBlend::kGroupCells, (n - i) / 4 * 4);
        blend(t, l + i, count, value + i, ndx + i, ndy + i, p + int64_t(i) * 3);
        i += count;
    }
    for (; i < n; ++i)
        BlendCell(t, l + i, value[i], ndx[i], ndy[i], p + int64_t(i) * 3);
}

}  // namespace

// Returns the record to its empty state. BuildEventShape calls this before building, so nothing of
// an earlier cloud stays in a reused record.
void CloudShape::Free()
{
    envelope = {};
    octaveSum = {};
    slopeSum = {};
    spanFirst = {};
    spanEnd = {};
    W = 0;
    H = 0;
    highSum = 0.0f;
}

// Finds for each row the columns between its first and last positive envelope cell, so the render
// can skip empty margins before computing noise. Cells inside the span may still be 0, and the
// blend tests them again. It has to run after the envelope is complete.
void CloudShape::FindSpans()
{
    spanFirst.clear();
    spanEnd.clear();
    if (!Drawable())
        return;
    try {
        spanFirst.assign(size_t(H), 0);
        spanEnd.assign(size_t(H), 0);
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    // The render skips every cell whose envelope is not above 0 (a NaN too).
    for (int32_t i = 0; i < H; ++i) {
        const float* env = envelope.data() + int64_t(i) * W;
        int32_t first = 0;
        while (first < W && !(env[first] > 0.0f))
            ++first;
        int32_t end = W;
        while (end > first && !(env[end - 1] > 0.0f))
            --end;
        // A row with no positive cell ends with first and end both equal to W, an empty span that
        // the render passes over.
        spanFirst[size_t(i)] = first;
        spanEnd[size_t(i)] = end;
    }
}

// ---- construction and options -----------------------------------------------------------------

CloudEff::CloudEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : CloudEff(engine, canvas, player, typeCode, false)
{
    if (TSeqLibRow* row = LibraryRow())
        SeedLibraryRow(*row, row->presetBytes[0] < kRowPresetMark || row->presetBytes[11] < kRowSecondMark, kRowDefaults);
}

// The unnamed bool only selects this overload, which sets up the effect without touching the
// library row. The public constructor delegates to it and then seeds the row.
CloudEff::CloudEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode, bool)
    : TQuoEff(engine, canvas, player, typeCode)
{
    try {
        ShapeArray.resize(kFirstShapes);
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    // Mirrors the size of ShapeArray; GrowShapeArray changes the two together.
    ShapeCapacity = kFirstShapes;
    CanRefine = false;
    CurQuality = 0;
    PresetCount = kPresetCount;
}

CloudEff::~CloudEff() = default;

TCloudBlock CloudEff::Block() const
{
    return BlockAs<TCloudBlock>(class_block_defaults::kClodPrms);
}

CloudEff::TRunOptions CloudEff::RunOptions() const
{
    const TCloudBlock b = Block();
    return {b.speed, b.edgeOpt, b.randomPrms != 0};
}

// Opens a run and resets its counters. With fromOptions the speed and edge settings come from the
// option block; ReplayRecord passes false because it has already copied the recorded settings into
// Prms.
void CloudEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TRunOptions o = RunOptions();
        TakeRunOptions(o.speed, o.edgeOpt);
    }
    BeginRunCommon();
    Stage = 0;
    SubStep = 0;
    // Computed after the options are taken, as it depends on Prms.Speed. AnimateStep multiplies an
    // event's strength by it once per frame.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    // Records of an earlier run would never match the events of this one.
    FreeShapes();
    OpenRunRecord();
    // A blank kind keeps the first 'p' event of this run from being taken for the continuation of
    // an earlier chain.
    Event.Kind = ' ';
}

void CloudEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, RunOptions().randomPrms);
    StartChosenPreset();
}

// Places one cloud at a point, opening a run when there is none, and shows it at once. During a
// 'p' chain, points too near the last one are ignored.
void CloudEff::StartAt(int16_t x, int16_t y, char kind)
{
    // Noted before BeginRun, since afterwards Run no longer tells whether the event in Event
    // belongs to a chain already under way.
    const bool wasOpen = Run != nullptr;
    if (!Run)
        BeginRun(true);
    if (wasOpen && Event.Kind == 'p') {
        // Measured from the last placed point, because Event.X and Event.Y change only when a
        // point is accepted. A move of (30, 30) is 42.4 long and adds nothing; (40, 20) is 44.7
        // and places a cloud.
        const double d = std::hypot(double(x - Event.X), double(y - Event.Y));
        if (d < kChainReach)
            return;
    }
    Event.X = x;
    Event.Y = y;
    SetParams(kind, RunOptions().randomPrms);
    PlaceStep();
    AnimateStep();
}

// Fills Event with the parameters of a new cloud, drawn at random or taken from the option block,
// where 'd' and the other kinds have separate settings. Position and animation state are left to
// the callers and PlaceStep. A 'p' event directly after another inherits the look of its chain.
void CloudEff::SetParams(char kind, bool random)
{
    TCloudEvent e = EventAs<TCloudEvent>(Event);
    // Must be read before e.kind is overwritten, as it compares the new kind with that of the
    // previous event.
    const bool continued = kind == 'p' && e.kind == 'p';
    e.kind = kind;
    const bool single = kind == 'd';
    int16_t preset = 0;
    int16_t swap = kSwapRandom;
    if (random) {
        e.spin = SignedDraw(int16_t(Random(5) + 3));
        e.drift = SignedDraw(int16_t(Random(5) + 3));
        const int r = Random(4);
        e.shape = r == 3 ? kMushroom : r == 0 ? kFlatDome : kDome;
        if (single) {
            if (e.shape == kMushroom) {
                e.width = int16_t(Random(180) + 180);
                e.height = int16_t(Random(250) + 350);
            } else {
                e.width = int16_t(Random(350) + 350);
                e.height = int16_t(Random(250) + 250);
            }
            e.density = int16_t(Random(22) + 16);
            e.strength0 = int16_t(Random(11) + 16);
            e.fullWidth = Random(12) == 0 ? 1 : 0;
        } else {
            if (e.shape == kMushroom) {
                e.width = int16_t(Random(60) + 80);
                e.height = int16_t(Random(100) + 160);
            } else {
                e.width = int16_t(Random(120) + 160);
                e.height = int16_t(Random(100) + 120);
            }
            e.density = int16_t(Random(22) + 16);
            e.strength0 = int16_t(Random(8) + 11);
            e.fullWidth = 0;
        }
    } else {
        const TCloudBlock b = Block();
        e.shape = single ? b.dShape : b.pShape;
        e.width = single ? b.dWidth : b.pWidth;
        e.height = single ? b.dHeight : b.pHeight;
        e.density = single ? b.dDensity : b.pDensity;
        e.strength0 = single ? b.dStrength : b.pStrength;
        e.spin = SignedDraw(single ? b.dSpin : b.pSpin);
        e.drift = single ? b.dDrift : b.pDrift;
        preset = single ? b.dColourPreset : b.pColourPreset;
        swap = single ? b.dSwap : b.pSwap;
        e.fullWidth = single ? b.dFullWidth : 0;
    }
    // BuildOctaves and the render both seed their noise from this number, so the stored octaves
    // and the first octave match, and a replayed event gets the same texture.
    e.seed = int16_t(Random(256));
    e.angle0 = 0.0f;
    e.octaves = kOctaves;
    // PickColours works on Event and not on this copy, so the copy is stored first and read again
    // afterwards. Storing the old copy after the call would lose the chosen colours.
    StoreEvent(Event, e);
    PickColours(preset, random, false);
    e = EventAs<TCloudEvent>(Event);
    e.swap = swap < kSwapRandom ? uint8_t(swap != 0) : uint8_t(Random(kSwapOneIn) == 0);
    StoreEvent(Event, e);
    RandomizeParams();
    if (kind != 'p')
        return;
    e = EventAs<TCloudEvent>(Event);
    // Later events of a chain take colours, swap and shape from its first one, whatever was drawn
    // above. Size, density, strength and seed stay their own.
    if (continued) {
        e.colour1 = SavedColour1;
        e.colour2 = SavedColour2;
        e.swap = SavedSwap;
        e.shape = SavedShape;
    } else {
        SavedColour1 = e.colour1;
        SavedColour2 = e.colour2;
        SavedSwap = e.swap;
        SavedShape = e.shape;
    }
    StoreEvent(Event, e);
}

// Sets the two colours of Event from a random pair, the option block or the table. With random
// set, a draw first decides which: 16 and up gives a random pair, 14 and 15 the option block, and
// lower values a table row.
void CloudEff::PickColours(int32_t preset, bool random, bool forceRandom)
{
    TCloudEvent e = EventAs<TCloudEvent>(Event);
    bool randomColours = forceRandom;
    if (random) {
        const int b = Random(19);
        if (b >= 16) {
            randomColours = true;
        } else if (b >= 14) {
            preset = 111;
        } else if (b == 13) {
            preset = 7;
        } else if (b == 12) {
            preset = 6;
        } else if (b >= 10) {
            preset = 5;
        } else if (b >= 7) {
            preset = 3 + Random(2);
        } else {
            const int c = Random(5);
            // Draws of 0, 1 and 2 stand as they are and higher ones become 1, which makes row 1
            // the likeliest of the three.
            preset = c <= 2 ? c : 1;
        }
    }
    if (randomColours) {
        // The channels of the first colour start at 128 and those of the second at 0, so the pair
        // tends to be one light and one dark colour.
        const int b1 = 128 + Random(128), g1 = 128 + Random(101), r1 = 128 + Random(128);
        const int b2 = Random(128), g2 = Random(128), r2 = Random(128);
        e.colour1 = Rgb(r1, g1, b1);
        e.colour2 = Rgb(r2, g2, b2);
    } else if (preset >= 111) {
        const TCloudBlock b = Block();
        e.colour1 = e.kind == 'd' ? b.dColour1 : b.pColour1;
        e.colour2 = e.kind == 'd' ? b.dColour2 : b.pColour2;
    } else {
        // Values are in COLORREF order, red in the low byte. Row 5 therefore runs from yellow
        // (255, 222, 0) to red (224, 0, 0).
        static constexpr uint32_t kColours[8][2] = {
            {0xFFFFFF, 0xDBDBDB}, {0xEEEEEE, 0x949494}, {0xAAAAAA, 0x888888}, {0x332233, 0x0099FF},
            {0x442233, 0x0055FF}, {0x00DEFF, 0x0000E0}, {0x7992A1, 0x4A4D58}, {0x999999, 0x333333},
        };
        // Presets outside 1 to 7 fall back to row 0, white with light grey.
        const int32_t i = preset >= 1 && preset <= 7 ? preset : 0;
        e.colour1 = kColours[i][0];
        e.colour2 = kColours[i][1];
    }
    StoreEvent(Event, e);
}

void CloudEff::RandomizeParams()
{
    // Leaves the colours alone except in a preset run with random events, where they and the swap
    // are drawn anew.
    if (!PresetRun || !RandomEvents)
        return;
    PickColours(0, true, false);
    TCloudEvent e = EventAs<TCloudEvent>(Event);
    e.swap = Random(kSwapOneIn) == 0 ? 1 : 0;
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool CloudEff::StepRun()
{
    // A replay that is ready takes over the whole step. Otherwise the step opens the run if
    // needed, places what is due and animates; true means the run is over.
    if (ReplayReady())
        return StepSequonReplay(true);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Preset == 1 ? Random(33) + 111 : Preset == 2 ? Random(44) + 141 : Random(44) + 161);
            NextFrame = 0;
        }
        if (!FrameSized())
            return true;
        // NextFrame is the frame at which the next placement is due. The placing methods move it
        // on, or set it past EndFrame when nothing more is to come.
        if (Prms.Frame >= NextFrame)
            PlacePresetEvents();
    } else {
        if (!Run || !BufReady) {
            BeginRun(true);
            EndFrame = int16_t(Random(44) + 161);
            NextFrame = 0;
        }
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    // A run with no live event left would never reach its end frame.
    if (AnimateStep())
        return true;
    return Prms.Frame >= EndFrame || CannotDraw;
}

// Changes only the position in Event before placing it, so consecutive calls give clouds with the
// same look, size and seed.
void CloudEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

void CloudEff::NewGroupParams()
{
    const TEffGeometry g = Geometry();
    // Clearing the kind makes SetParams start a new chain, so the group gets fresh colours and
    // shape instead of the saved ones.
    Event.Kind = ' ';
    SetParams('p', RandomPrms);
    TCloudEvent e = EventAs<TCloudEvent>(Event);
    e.spin = SignedDraw(kCrossTurn);
    e.drift = SignedDraw(kCrossTurn);
    e.width = int16_t(g.areaWidth / 6);
    e.height = int16_t(g.areaHeight / 6);
    StoreEvent(Event, e);
}

// Places the clouds due at this frame for the chosen preset: 1 is a single full-width layer, 2 a
// row of mushrooms, any other a cross. Stage and SubStep carry the progress from one call to the
// next.
void CloudEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    if (Preset == 1) {
        SetParams('d', RandomPrms);
        TCloudEvent e = EventAs<TCloudEvent>(Event);
        e.fullWidth = 1;
        e.height = int16_t(std::floor(float(g.areaHeight) * kFullWidth));
        e.shape = kFlatDome;
        e.density = kLayerDensity;
        e.strength0 = kLayerStrength;
        e.spin = SignedDraw(kLayerSpin);
        e.drift = 0;
        StoreEvent(Event, e);
        PlaceAt(cx, cy);
        // Later than the end frame, so StepRun does not come back for another placement.
        NextFrame = int16_t(EndFrame + 1);
        return;
    }
    if (Preset == 2) {
        // The measures of the row are taken once, at the first cloud. An area 600 wide and 480
        // high gives a column step of 100 and a centre row of 20 + 240 = 260 below the top.
        if (Stage == 0) {
            ColumnStep = int16_t(g.areaWidth / 6);
            CloudHeight = int16_t(std::floor(float(g.areaHeight) * 1.06f));
            RowOffset = int16_t(g.areaHeight / 24 + g.areaHeight / 2);
            MushroomWidth = int16_t(std::floor(float(g.areaWidth) / 5.5f));
            Stage = 1;
            SubStep = 0;
        }
        SetParams('d', RandomPrms);
        TCloudEvent e = EventAs<TCloudEvent>(Event);
        // The first mushroom decides the colours and swap for the whole row; the others draw their
        // own and have them replaced.
        if (Run->count == 0) {
            SavedColour1 = e.colour1;
            SavedColour2 = e.colour2;
            SavedSwap = e.swap;
        } else {
            e.colour1 = SavedColour1;
            e.colour2 = SavedColour2;
            e.swap = SavedSwap;
        }
        const int16_t turn = Stage % 2 != 0 ? kMushroomTurn : int16_t(-kMushroomTurn);
        e.spin = turn;
        e.drift = turn;
        e.shape = kMushroom;
        e.width = MushroomWidth;
        e.fullWidth = 0;
        e.height = CloudHeight;
        StoreEvent(Event, e);
        const int32_t c = ColumnStep;
        const int32_t y = g.areaTop + RowOffset;
        // Clouds alternate between the left and right side and move inward with Stage. With
        // areaLeft 0, areaLastX 599 and a step of 100, x goes 50, 549, 150, 449, 250, 349, one
        // cloud every 11 frames.
        if (SubStep == 0) {
            SubStep = 1;
            NextFrame = int16_t(NextFrame + kEvery);
            PlaceAt(g.areaLeft + c / 2 + (Stage - 1) * c, y);
        } else {
            const int32_t x = g.areaLastX - c / 2 - (Stage - 1) * c;
            SubStep = 0;
            if (Stage < 3) {
                ++Stage;
                NextFrame = int16_t(NextFrame + kEvery);
            } else {
                NextFrame = int16_t(EndFrame + 1);
            }
            PlaceAt(x, y);
        }
        return;
    }
    // A cross growing outward, one group of clouds at a time.
    const int32_t sx = g.areaWidth / 10;
    const int32_t sy = g.areaHeight / 10;
    const int32_t rx = 3 * sx;
    const int32_t ry = 3 * sy;
    ++Stage;
    struct TOffset {
        int32_t x, y;
    };
    // Places four clouds around the centre that share the parameters set last, their noise seed
    // included.
    auto four = [&](std::initializer_list<TOffset> at) {
        for (const TOffset& o : at)
            PlaceAt(cx + o.x, cy + o.y);
    };
    switch (Stage) {
    case 1:
        NewGroupParams();
        PlaceAt(cx, cy);
        // The centre cloud and the first ring get separate parameters, so they can differ in
        // colour and shape.
        NewGroupParams();
        four({{-sx, 0}, {sx, 0}, {0, -sy}, {0, sy}});
        break;
    case 2:
        NewGroupParams();
        four({{-sx, -sy}, {sx, -sy}, {sx, sy}, {-sx, sy}});
        break;
    case 3:
        NewGroupParams();
        four({{-2 * sx, 0}, {2 * sx, 0}, {0, -2 * sy}, {0, 2 * sy}});
        break;
    case 4:
        NewGroupParams();
        four({{-rx, -ry}, {rx, -ry}, {rx, ry}, {-rx, ry}});
        break;
    case 5:
        NewGroupParams();
        four({{-rx - sx, -ry}, {rx + sx, -ry}, {rx + sx, ry}, {-rx - sx, ry}});
        break;
    case 6:
        // From here on no new parameters are drawn: the last three groups fill in around the
        // corners with the look of group 5.
        four({{-rx, -ry - sy}, {rx, -ry - sy}, {rx, ry + sy}, {-rx, ry + sy}});
        break;
    case 7:
        four({{-rx + sx, -ry}, {rx - sx, -ry}, {rx - sx, ry}, {-rx + sx, ry}});
        break;
    default:
        four({{-rx, -ry + sy}, {rx, -ry + sy}, {rx, ry - sy}, {-rx, ry - sy}});
        break;
    }
    // Groups fall due at frames 0, 11, 22 and so on up to 77; after the eighth nothing more is
    // placed.
    NextFrame = int16_t(Stage >= kCrossGroups ? EndFrame + 1 : NextFrame + kEvery);
}

// Places one cloud of a run without a preset. Here Stage is the length of the current chain and
// SubStep the number of its clouds already placed; when they are equal, a single cloud or a new
// chain is begun.
void CloudEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    if (SubStep < Stage) {
        // Marks the previous event as part of a chain, so SetParams hands on the saved colours,
        // swap and shape.
        Event.Kind = 'p';
        SetParams('p', true);
        const TCloudEvent e = EventAs<TCloudEvent>(Event);
        auto away = [this](int32_t last, int32_t reach, int32_t first, int32_t lastAllowed) {
            const int32_t d = Random(2) != 0 ? -reach : reach;
            const int32_t moved = last + d;
            // Turns back when the step would leave the clip range. From 50 with a reach of 80 and
            // a lower bound of 0, -30 is refused and 130 taken; the turned position is not tested
            // again.
            return moved < first || moved > lastAllowed ? last - d : moved;
        };
        const int32_t x = away(LastX, Random(8) + e.width / 2 + 11, g.clipLeft, g.clipLastX);
        const int32_t y = away(LastY, Random(8) + e.height / 2 + 11, g.clipTop, g.clipLastY);
        ++SubStep;
        // Clouds within a chain follow on consecutive frames. The last one is followed by a pause
        // of at least 16 frames.
        NextFrame = int16_t(SubStep < Stage ? Prms.Frame + 1 : Prms.Frame + 16 + Random(16));
        PlaceAt(x, y);
        return;
    }
    if (Random(4) != 0) {
        NextFrame = int16_t(Prms.Frame + 16 + Random(16));
        SetParams('d', true);
        const TCloudEvent e = EventAs<TCloudEvent>(Event);
        // A cloud that fills the width shortens the run by 10 frames.
        if (LookOf(e).fullWidth && e.fullWidth)
            EndFrame = int16_t(EndFrame - 10);
    } else {
        Event.Kind = ' ';
        NextFrame = int16_t(Prms.Frame + 1);
        Stage = int16_t(Random(3) + 5);
        // Counts the chain's first cloud, which is placed at the end of this call.
        SubStep = 1;
        SetParams('p', true);
    }
    const TCloudEvent e = EventAs<TCloudEvent>(Event);
    PickPosition(e.width / 2, e.height / 2, true, false);
    PlaceStep();
}

// Turns the parameters in Event into a live event: sets its starting state, appends it to the run
// and builds its shape record. Without a working picture, an open run or a sized frame it does
// nothing.
void CloudEff::PlaceStep()
{
    if (!WorkPic() || !Run || !FrameSized())
        return;
    TCloudEvent e = EventAs<TCloudEvent>(Event);
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.placedX = e.x;
    e.placedY = e.y;
    e.zero56 = 0;
    e.zero60 = 0;
    e.scroll1 = 0.0f;
    e.scroll2 = 0.0f;
    // The running strength starts from strength0, which stays unchanged because the render needs
    // the ratio of the two.
    e.strength = float(e.strength0);
    e.angle = e.angle0;
    SetMotion(e);
    StoreEvent(Event, e);
    AddEvent(Run, Event);
    // Has to follow AddEvent, since it builds from the run's last event and compares the two
    // counts.
    BuildEventShape();
}

// Spin becomes degrees per frame and drift a fraction of the cloud's size per frame. A spin of 6
// turns 3 degrees a frame; a drift of 6 gives 0.006, which is 1.8 columns on a cloud 300 wide.
void CloudEff::SetMotion(TCloudEvent& e)
{
    e.spinPerFrame = float(e.spin) * 0.5f;
    e.driftPerFrame = float(e.drift) / 1000.0f;
}

// Fits a recorded event to the current picture size. A scaled octave count may leave the accepted
// range: 6 at a scale of 0.5 gives 3, for which BuildShape uses 6 again.
void CloudEff::ScaleReplayedEvent()
{
    TCloudEvent e = EventAs<TCloudEvent>(Event);
    const TEffEvent& stored = Seq->events[ReplayIndex];
    e.width = RoundedScale(stored.Size, ScaleX);
    e.height = RoundedScale(e.height, ScaleY);
    e.octaves = RoundedScale(e.octaves, ScaleS);
    StoreEvent(Event, e);
}

// ---- shape records ----------------------------------------------------------------------------

bool CloudEff::GrowShapeArray()
{
    try {
        // Resizing can move the records, so no reference to one may be held across this call;
        // BuildEventShape takes its reference afterwards. The capacity is raised only once the
        // resize has succeeded.
        ShapeArray.resize(size_t(ShapeCapacity) + kShapeGrowth);
    } catch (const std::bad_alloc&) {
        return false;
    }
    ShapeCapacity += kShapeGrowth;
    return true;
}

void CloudEff::FreeShapes()
{
    for (CloudShape& shape : ShapeArray)
        shape.Free();
    ShapeCount = 0;
}

// Builds the record of the event appended last. It must be called once per AddEvent, or the counts
// drift apart and the render draws no events.
void CloudEff::BuildEventShape()
{
    if (!Run)
        return;
    // When the array cannot grow, the count stays behind the events: nothing more of this run is
    // drawn, and the records already built stay as they are.
    if (ShapeCount >= ShapeCapacity && !GrowShapeArray())
        return;
    ++ShapeCount;
    if (ShapeCount != Run->count)
        return;
    CloudShape& shape = ShapeArray[size_t(ShapeCount - 1)];
    shape.Free();
    BuildShape(shape, EventAs<TCloudEvent>(Run->events[ShapeCount - 1]));
    shape.FindSpans();
}

// Gives the record zeroed buffers for W * H cells and answers whether it did. An empty or
// oversized record has its size set to 0 and gets none. The product is taken in 64 bits, so large
// sides cannot overflow it.
bool CloudEff::AllocShape(CloudShape& shape)
{
    const int64_t cells = int64_t(shape.W) * shape.H;
    if (shape.W <= 0 || shape.H <= 0 || cells > kMostShapePixels) {
        shape.W = 0;
        shape.H = 0;
        return false;
    }
    try {
        // The zeros are needed: BuildOctaves adds to the sums, and a mushroom writes only the
        // envelope cells inside its outline.
        shape.envelope.assign(size_t(cells), 0.0f);
        shape.octaveSum.assign(size_t(cells), 0.0f);
        shape.slopeSum.assign(size_t(cells), 0.0f);
    } catch (const std::bad_alloc&) {
        platform::ExitOutOfMemory();
    }
    return true;
}

// Copies the event's turn and scroll into its record for the render. An angle of 0 leaves sine and
// cosine at 0, and the render then tells the noise not to turn. Scrolls that are not finite count
// as 0.
void CloudEff::FollowEvent(CloudShape& shape, const TCloudEvent& e) const
{
    if (e.angle > 0.0f) {
        shape.turnCos = std::cos(e.angle * kDegToRad);
        shape.turnSin = -std::sin(e.angle * kDegToRad);
    } else {
        shape.turnCos = 0.0f;
        shape.turnSin = 0.0f;
    }
    shape.scroll1 = std::isfinite(e.scroll1) ? e.scroll1 : 0.0f;
    shape.scroll2 = std::isfinite(e.scroll2) ? e.scroll2 : 0.0f;
}

// Sums the finer noise octaves of a shape ahead of time, so a frame has to compute just one octave
// per cell. It also stores the sum of the octaves' peaks as highSum. W and H must be above 0 and
// the buffers allocated.
void CloudEff::BuildOctaves(CloudShape& shape, const TCloudEvent& e, int32_t octaves, float slopeWeight,
                            bool rawHigh) const
{
    const int32_t W = shape.W;
    const int32_t H = shape.H;
    // One slot per octave and row. Bands of rows write to different slots, so the parallel work
    // needs no lock.
    std::vector<float> rowHigh(size_t(octaves) * size_t(H), kLowestHigh);
    const TSimplexField field(eff_noise::Seeded(e.seed));
    platform::ParallelRows(0, H, [&](int32_t y0, int32_t y1) {
        // A row's noise inputs and results of one octave, computed together.
        std::vector<float> noise;
        try {
            noise.resize(size_t(W) * 5);
        } catch (const std::bad_alloc&) {
            platform::ExitOutOfMemory();
        }
        float* inX = noise.data();
        float* inY = inX + W;
        float* values = inY + W;
        float* slopesX = values + W;
        float* slopesY = slopesX + W;
        for (int32_t i = y0; i < y1; ++i) {
            float* octave = shape.octaveSum.data() + int64_t(i) * W;
            float* slope = shape.slopeSum.data() + int64_t(i) * W;
            float s = 1.0f;
            float w = 1.0f;
            for (int32_t q = 0; q < octaves; ++q) {
                float high = kLowestHigh;
                // Dividing by s makes later octaves finer: for the second one s is 0.44, so the
                // same step in rows covers 2.27 times the distance in the noise.
                const float y = float(i) * shape.fy / s;
                for (int32_t j = 0; j < W; ++j) {
                    inX[j] = float(j) * shape.fx / s;
                    inY[j] = y;
                }
                cloud_shapes::NoiseRow(field, inX, inY, W, values, slopesX, slopesY);
                for (int32_t j = 0; j < W; ++j) {
                    const float value = values[j];
                    const float dx = slopesX[j], dy = slopesY[j];
                    const float v = value * s;
                    // Octave 0 enters the peak but not the sums. The render computes it afresh
                    // each frame because it turns and scrolls, while the finer octaves stay fixed
                    // to the shape.
                    if (q >= 1) {
                        octave[j] += v;
                        slope[j] += (dx - dy) * w;
                    }
                    // With rawHigh the peaks are taken before the octave's amplitude is applied,
                    // which makes highSum larger for positive peaks.
                    high = std::max(high, rawHigh ? value : v);
                }
                rowHigh[size_t(q) * size_t(H) + size_t(i)] = high;
                s *= kOctaveScale;
                w *= slopeWeight;
            }
        }
    });
    shape.highSum = 0.0f;
    for (int32_t q = 0; q < octaves; ++q) {
        const auto first = rowHigh.begin() + int64_t(q) * H;
        shape.highSum += *std::max_element(first, first + H);
    }
}

// Computes what stays fixed over a cloud's life: its size, noise frequencies, colours, octave sums
// and envelope. It returns early, with no buffers, for a size that is empty or too large.
void CloudEff::BuildShape(CloudShape& shape, const TCloudEvent& e)
{
    const TEffGeometry g = Geometry();
    const bool fullWidth = e.fullWidth != 0;
    shape.W = fullWidth ? int32_t(std::floor(kFullWidth * float(g.areaWidth))) : e.width;
    shape.H = e.height;
    shape.x = e.x;
    shape.y = e.y;
    const int32_t W = shape.W;
    const int32_t H = shape.H;
    if (W <= 0 || H <= 0)
        return;
    const float kx = e.shape == kMushroom ? 6.0f : e.shape == kFlatDome ? 16.0f : 8.0f;
    const float ky = e.shape == kFlatDome ? 4.0f : 8.0f;
    const float m = float(std::min(W, H));
    // The longer side counts with only a quarter of its excess, so the texture of a long cloud
    // stretches less than its outline. A dome of 400 by 200 with density 20 gives a = 250 and b =
    // 200, hence fx = 0.01 and fy = 0.0125.
    const float a = m + float(W - m) / 4.0f;
    const float b = m + float(H - m) / 4.0f;
    shape.fx = float(e.density) / (kx * a);
    shape.fy = float(e.density) / (ky * b);
    const int32_t octaves = e.octaves < kFewestOctaves || e.octaves > kMostOctaves ? kOctaves : e.octaves;
    shape.colourA = e.swap ? e.colour1 : e.colour2;
    shape.colourB = e.swap ? e.colour2 : e.colour1;
    if (!AllocShape(shape))
        return;
    BuildOctaves(shape, e, octaves, kCloudSlopeWeight, false);
    FollowEvent(shape, e);

    // Width in cells of the soft border. q turns a distance from the edge into an angle that
    // reaches a right angle after t cells.
    const int32_t t = e.kind == 'p' ? 10 : fullWidth ? 30 : 20;
    const float q = kHalfPi / float(t);
    // Peak of the envelope, growing with strength up to a limit of 2: strength 22 gives 1.1, and
    // 42 or more is cut to 2.
    const float A = std::min(2.0f, float(e.strength0) / 22.0f + 0.1f);
    const bool mushroom = e.shape == kMushroom;
    // A mushroom's stem starts below row h1, a quarter down, and its cap ends at h2, half way
    // down. For a height of 200 these are 50 and 100, and between them cap and stem overlap.
    const int32_t h1 = int32_t(std::floor(float(H) / 2.0f * 0.5f + 0.5f));
    const int32_t h2 = int32_t(std::floor(float(H) / 2.0f + 0.5f));
    // The cap is as wide as the shorter side and centred: 300 by 200 gives columns 50 to 249.
    const int32_t L0 = int32_t(std::floor(float(W) / 2.0f - m / 2.0f));
    const int32_t R0 = int32_t(std::floor(float(L0) + m - 1.0f));
    platform::ParallelRows(0, H, [&](int32_t y0, int32_t y1) {
        for (int32_t i = y0; i < y1; ++i) {
            float* env = shape.envelope.data() + int64_t(i) * W;
            if (!mushroom) {
                const float r = EdgeWeight(i, H, t, q);
                for (int32_t j = 0; j < W; ++j)
                    env[j] = r * EdgeWeight(j, W, t, q) * A;
                continue;
            }
            if (i < h2) {
                // Half a sine wave over the upper half, in rows here and in columns below, makes
                // the cap swell in its middle and vanish at its rim.
                float v = std::sin(float(i) * kPi / (float(H) / 2.0f));
                if (i > h2 - t)
                    v *= Taper(q, float(h2 - 1 - i));
                else if (i < t)
                    v *= Taper(q, float(i));
                for (int32_t j = std::max(L0, 0); j <= std::min(R0, W - 1); ++j) {
                    float c = v * std::sin(float(j - L0) * kPi / m) * A;
                    if (j > R0 - t)
                        c *= Taper(q, float(R0 - 1 - j));
                    else if (j - L0 < t)
                        c *= Taper(q, float(j - L0));
                    env[j] = c;
                }
            }
            if (i > h1) {
                const float s = std::sin(float(i - h1) * kHalfPi / float(H - h1));
                // The stem narrows downward. Just below h1, s is near 0 and r is almost 0.99 * m;
                // at the bottom s nears 1 and r comes down to about 0.33 * m. For m = 200 that is
                // from 198 to 66 columns.
                const float r = 0.33f * m * (1.0f + 2.0f * (1.0f - s) * (1.0f - s));
                const int32_t L = int32_t(std::floor(float(W) / 2.0f - r / 2.0f));
                const int32_t R = int32_t(std::floor(r)) + L;
                // Full weight down to half the height, then a sine that starts at 1 there and
                // falls to 0 at the bottom, so the two parts meet without a step.
                float u = i <= H / 2 ? 1.0f : std::sin(float(i) * kPi / float(H));
                if (i > H - t - 1)
                    u *= Taper(q, float(H - 1 - i));
                // Rows of the cap keep to its columns.
                const int32_t first = std::max(i < h2 ? std::max(L, L0) : L, 0);
                const int32_t end = std::min(i < h2 ? std::min(R, R0 + 1) : R, W);
                for (int32_t j = first; j < end; ++j) {
                    float c = u * std::sin(float(j - L) * kPi / r) * A;
                    if (j > R - t)
                        c *= Taper(q, float(R - 1 - j));
                    else if (j - L < t)
                        c *= Taper(q, float(j - L));
                    // Where cap and stem overlap, the stronger one counts. Adding them would leave
                    // a bright band across the overlap.
                    env[j] = std::max(env[j], c);
                }
            }
        }
    });
}

// ---- animation --------------------------------------------------------------------------------

void CloudEff::AgeEvent(TCloudEvent& e)
{
    // Drift moves only the first scroll; the render multiplies it by the cloud's width, or by its
    // height for a mushroom.
    e.scroll1 -= e.driftPerFrame;
}

// Ages the events by one frame, renders the result and copies the settings to the run record. It
// answers true once no event is live, and false when it could not animate.
bool CloudEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    // The window changed size during the run: the snapshot no longer matches the frame.
    if (!ReadyImagesOrEnd())
        return false;
    TakeFrameSize();
    // Records are followed only while they belong to the events.
    const bool follow = ShapeCount == Run->count;
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TCloudEvent e = EventAs<TCloudEvent>(Run->events[i]);
        // Negated so that a NaN strength ends the event too. The strength is set to exactly 0,
        // which also keeps the render from drawing it.
        if (!(e.strength >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        live = true;
        // An event placed at the current frame is shown once at full strength before it begins to
        // age.
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        e.angle += e.spinPerFrame;
        // Keeps the angle between 0 and 360. One correction is enough for steps below 360 degrees,
        // and a value that is not finite starts again from 0.
        if (!std::isfinite(e.angle))
            e.angle = 0.0f;
        else if (e.angle > 360.0f)
            e.angle -= 360.0f;
        else if (e.angle < 0.0f)
            e.angle += 360.0f;
        AgeEvent(e);
        StoreEvent(Run->events[i], e);
        if (follow)
            FollowEvent(ShapeArray[size_t(i)], e);
    }
    if (live)
        ++Prms.Frame;
    // Also runs when the last event has just ended: the snapshot is restored and nothing is drawn
    // over it, so no trace of the clouds remains.
    RenderFrame();
    CopyPrmsToRun();
    return !live;
}

// ---- render -----------------------------------------------------------------------------------

CloudEff::TLook CloudEff::LookOf(const TCloudEvent& e) const
{
    TLook look;
    look.fullWidth = true;
    if (e.shape == kMushroom) {
        look.flatBias = true;
        look.texture = TTexture::kMushroom;
    }
    return look;
}

void CloudEff::RenderFrame()
{
    RenderFrameAs(false);
}

// Renders with NoiseAt and BlendCell for one cell at a time instead of whole rows in lanes.
void CloudEff::RenderFrameCellByCell()
{
    RenderFrameAs(true);
}

void CloudEff::RenderFrameAs(bool cellByCell)
{
    // Events are blended onto a restored picture each time; without that, the clouds of earlier
    // frames would pile up. The restore comes first, so the picture is reset even when there is
    // nothing to draw.
    if (!RestoreFromSnapshot() || !Run || ShapeCount != Run->count)
        return;
    TrackDrawnBoxes();
    Canvas->dirty = 1;
    const TEffGeometry g = Geometry();
    const TSampleArea area = SampleArea();
    TDib& work = *WorkPic();
    for (int32_t i = 0; i < Run->count; ++i) {
        const TCloudEvent e = EventAs<TCloudEvent>(Run->events[i]);
        const CloudShape& shape = ShapeArray[size_t(i)];
        if (!(e.strength > kDrawnStrength) || !shape.Drawable())
            continue;
        const TLook look = LookOf(e);
        const int32_t W = shape.W;
        const int32_t H = shape.H;
        int32_t left = shape.x - W / 2;
        int32_t c0 = std::max(g.clipLeft, left);
        int32_t c1 = std::min(g.clipEndX, shape.x + W / 2);
        // A full-width cloud ignores the event's x and is centred on the area: at 800 wide, its
        // 880 columns begin 40 left of the edge. Its vertical place still comes from the event.
        if (look.fullWidth && e.fullWidth) {
            left = g.areaLeft + g.areaWidth / 2 - W / 2;
            c0 = g.areaLeft;
            c1 = g.areaEndX;
        }
        const int32_t top = shape.y - H / 2;
        // Limits the box to the record as well as the picture, so the column and row indices below
        // stay inside the shape's buffers.
        c0 = std::max({c0, left, area.firstCol});
        c1 = std::min({c1, left + W, area.lastCol + 1});
        const int32_t r0 = std::max({g.clipTop, top, area.firstRow});
        const int32_t r1 = std::min({g.clipEndY, shape.y + H / 2, top + H, area.lastRow + 1});
        if (c0 >= c1 || r0 >= r1)
            continue;
        NoteDrawnBox(c0, c1, r0, r1);

        TNoiseState base = eff_noise::Seeded(e.seed);
        // Turns the noise gradients and not the cloud, so the texture churns in place while the
        // outline stands still.
        eff_noise::Turn(base, e.angle > 0.0f, shape.turnSin, shape.turnCos);
        float ox = shape.scroll1 * float(W);
        float oy = shape.scroll2 * float(H);
        // A mushroom's texture climbs: a growing oy reads the noise further down, and the absolute
        // value makes it rise for either sign of drift. With drift 8, 50 frames give a scroll of
        // 0.4, and at a height of 200 oy is 160.
        if (look.texture == TTexture::kMushroom) {
            ox = shape.scroll2 * float(W);
            oy = 2.0f * std::fabs(shape.scroll1) * float(H);
        }
        const float radialShift = shape.scroll2 * float(std::max(W, H)) * 0.7f;

        const float d = float(e.density);
        const float s = e.strength;
        const bool textured = d >= 1.0f && s > 0.0f;
        const float G = textured ? s / d : 0.0f;
        // Starts at 1 and grows as the event fades: a drop from strength 20 to 10 doubles it. The
        // edge threshold N grows in step, so thin parts of the cloud dissolve before the dense
        // ones.
        const float J = textured ? float(e.strength0) / s : kFlatJ;
        const float fx = textured ? shape.fx : 0.0f;
        const float fy = textured ? shape.fy : 0.0f;
        const float M = shape.highSum + 1.0f;
        const float N = look.edge * M * J;
        // No texture (G = 0) blends to colour A; a scale that is no number does the same.
        float K = 1.0f;
        if (J > 0.0f) {
            // In effect 1 / M, so a cloud with higher noise peaks is scaled down to the same
            // colour range; an M of 2.5 gives 0.4. The tests keep a zero product out of the
            // division.
            K = G != 0.0f && M * G != 0.0f ? G / (M * G) : 0.0f;
            if (!std::isfinite(K))
                K = 0.0f;
        }
        const float E = N > 0.0f ? kHalfPi / N : kHalfPi;
        TCellTerms cells;
        cells.octaveSign = look.octaveSign;
        cells.K = K;
        cells.N = N;
        cells.E = E;
        cells.A = Channels(shape.colourA);
        cells.B = Channels(shape.colourB);
        // Without spans that fit the height, the full clipped width is used and the blend's own
        // envelope test does the skipping.
        const bool spans = shape.spanFirst.size() == size_t(H) && shape.spanEnd.size() == size_t(H);
        // The gradients are turned once per event, not per cell.
        const TSimplexField field(base);

        platform::ParallelRows(r0, r1, [&](int32_t y0, int32_t y1) {
            // The noise inputs and results of a row's span, computed together.
            std::vector<float> noise(size_t(std::max(c1 - c0, 0)) * 5);
            float* inX = noise.data();
            float* inY = inX + (c1 - c0);
            float* values = inY + (c1 - c0);
            float* slopesX = values + (c1 - c0);
            float* slopesY = slopesX + (c1 - c0);
            for (int32_t y = y0; y < y1; ++y) {
                const int32_t k = y - top;
                // A shading term that changes evenly from the top row to the bottom. BlendCell
                // multiplies it by K, which cancels M and leaves G, so it weakens together with
                // the event's strength.
                const float bias = look.flatBias ? 0.0f
                                                 : look.biasSlope * M * G * (1.0f - float(k) / float(H)) -
                                                       look.biasOffset * M * G;
                const int64_t rowAt = int64_t(k) * W;
                const float dyc = float(H) / 2.0f - float(k);
                const float scrolledY = (float(k) + oy) * fy;
                // Spans are in record columns, and adding left turns them into picture columns.
                // The result lies within c0 to c1, for which the noise buffers are sized.
                const int32_t x0 = spans ? std::max(c0, left + shape.spanFirst[size_t(k)]) : c0;
                const int32_t x1 = spans ? std::min(c1, left + shape.spanEnd[size_t(k)]) : c1;
                if (x0 >= x1)
                    continue;
                // The noise input of the cell at column l.
                auto cellInput = [&](int32_t l, float& nx, float& ny) {
                    if (look.texture == TTexture::kRadial) {
                        const float dxc = float(l) - float(W) / 2.0f;
                        const float rho = std::sqrt(dxc * dxc + dyc * dyc);
                        nx = (rho - radialShift) * fx;
                        ny = (k == 0 ? rho + radialShift : rho - radialShift) * fy;
                    } else {
                        nx = (float(l) + ox) * fx;
                        ny = scrolledY;
                    }
                };
                // Each row fills its own copy, because cells is shared by the bands running in
                // parallel.
                TCellTerms terms = cells;
                terms.envelope = shape.envelope.data() + rowAt;
                terms.octaveSum = shape.octaveSum.data() + rowAt;
                terms.slopeSum = shape.slopeSum.data() + rowAt;
                terms.bias = bias;
                uint8_t* out = work.Row(y) + int64_t(x0) * 3;
                if (cellByCell) {
                    for (int32_t x = x0; x < x1; ++x) {
                        float nx = 0.0f, ny = 0.0f, ndx = 0.0f, ndy = 0.0f;
                        cellInput(x - left, nx, ny);
                        const float value = NoiseAt(field, nx, ny, ndx, ndy);
                        BlendCell(terms, x - left, value, ndx, ndy, out + int64_t(x - x0) * 3);
                    }
                    continue;
                }
                int32_t x = x0;
                // Fills the inputs four at a time with the arithmetic of cellInput. The loop after
                // it does the remaining cells, or the whole row when the texture is radial.
                if (look.texture != TTexture::kRadial) {
                    using dib_sampler::TFloat4;
                    using dib_sampler::TInt4;
                    const TInt4 steps = {0, 1, 2, 3};
                    const TFloat4 rowY = TFloat4{} + scrolledY;
                    for (; x + 4 <= x1; x += 4) {
                        const TFloat4 l = __builtin_convertvector(steps + (x - left), TFloat4);
                        const TFloat4 inputX = (l + ox) * fx;
                        std::memcpy(inX + (x - x0), &inputX, sizeof(inputX));
                        std::memcpy(inY + (x - x0), &rowY, sizeof(rowY));
                    }
                }
                for (; x < x1; ++x)
                    cellInput(x - left, inX[x - x0], inY[x - x0]);
                cloud_shapes::NoiseRow(field, inX, inY, x1 - x0, values, slopesX, slopesY);
                BlendRow(terms, x0 - left, x1 - x0, values, slopesX, slopesY, out);
            }
        });
    }
    FinishRender();
    LastQuality = 0;
}

// ---- release and replay -----------------------------------------------------------------------

void CloudEff::ReleaseBuffers()
{
    ReleaseCommon();
    FreeShapes();
}

// Draws the frame of a recorded run again, then releases the buffers. Events are appended as
// stored and not through PlaceStep, which would reset their strength, angle and scroll.
void CloudEff::ReplayRecord(const TEffRunRec* record)
{
    PresetRun = false;
    if (!record)
        return;
    // Copied before BeginRun, which derives Factor from Prms.Speed.
    Prms = record->prms;
    BeginRun(false);
    if (!HasImages() || !Run)
        return;
    BufReady = true;
    for (int32_t i = 0; i < record->count; ++i) {
        Event = record->events[i];
        AddEvent(Run, Event);
        BuildEventShape();
    }
    RenderFrame();
    ReleaseBuffers();
}

// ---- script steps ------------------------------------------------------------------------------

void CloudEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

// Scales the same three values as ScaleReplayedEvent, addressed by their offsets in the event; the
// event's Size is the cloud's width.
void CloudEff::ScaleScriptEvent()
{
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleX);
    ScaleEventShort(offsetof(TCloudEvent, height), ScaleY);
    ScaleEventShort(offsetof(TCloudEvent, octaves), ScaleS);
}
