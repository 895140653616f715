/*
 * Draws mirages, bands of the picture that mirror what lies across a line and ripple with simplex
 * noise, and places them by presets or at random. StepRun calls a placing method when NextFrame is
 * due; this one fills the shared Event through SetParams or TakeSaved, and PlaceStep decodes its
 * mode and adds it to the run. AnimateStep weakens, moves, turns and shifts the live mirages, and
 * RenderFrameAs rebuilds the frame: it turns each event into a TBand, whose methods give every
 * sample its displacement. Mirages read from the snapshot and write to the work picture, so they
 * never reflect each other.
 */
#include "effects/mirage_eff.h"

#include <cstddef>
#include <algorithm>
#include <cmath>

#include "effects/displaced_sampler.h"
#include "effects/eff_motion.h"
#include "effects/eff_noise.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/noise.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/math_consts.h"

namespace {

constexpr float kSpeedDivisor = 4444.0f;
constexpr int32_t kQualityOffset = 46;
// Squeeze factors up to this count as no squeeze. BandFraction and RenderFrameAs must use the same
// limit, or the band height and its folding would not match.
constexpr float kSqueezed = 1.01f;
constexpr float kOffsetScale = 0.005f;
constexpr float kFadeWide = 15.0f;
constexpr float kFadeLocal = 10.0f;

// Preset patterns.
constexpr int16_t kRowEvery = 16;
constexpr int16_t kPyramidPause = 111;
constexpr int kPyramidRows = 4;

enum : int16_t { kBelow, kAbove };

// Builds the mode as decimal digits that PlaceStep takes apart: hundreds for drifting, tens for
// turning, ones for breathing. 110 drifts and turns, 11 turns and breathes. A draw of 0 would
// leave the mirage still, so it becomes 11.
int16_t ModeDraw(const TQuoEff& eff, bool drifts)
{
    // Random(4) is called before drifts is tested, so the number of draws is the same for both
    // values of drifts.
    const int hundred = eff.Random(4) == 0 && drifts ? 100 : 0;
    const int tens = 10 * eff.Random(2);
    const int mode = hundred + tens + eff.Random(2);
    return int16_t(mode == 0 ? 11 : mode);
}

// Used as a smooth ramp: with the argument d * pi / (2 * F) it climbs from 0 at d = 0 to 1 at d =
// F and is flat at both ends. For F = 10 and d = 5 it gives 0.5.
float Sin2(float x)
{
    const float s = std::sin(x);
    return s * s;
}

// One mirage as the render draws it.
struct TBand {
    bool local = false;
    float sign = 1.0f;  // -1: the reflection lies below the line and comes from above it
    float v = 0.0f;     // mirror line
    float H = 0.0f, b = 0.0f, bs = 1.0f;  // band height, band and squeezed band
    float N = 0.0f;     // source rows per band row
    float F = kFadeWide;
    // Strength of the ripple; 0 leaves a plain reflection.
    float A = 0.0f;
    // Noise input per column and per row.
    float fx = 0.0f, fy = 0.0f;
    float h = 0.0f;     // half width
    float cx = 0.0f;
    float bandLeft = 0.0f;
    float lift = 0.0f;  // phase x u
    TSimplexField noise;  // the mirage's turned noise, made once a frame

    // The displacement weight at a sample and the colour share k of a local mirage's edges.
    void Weights(float sx, float m, float& w, float& k) const
    {
        RowWeights(m, w, k);
        ColumnWeights(sx, w, k);
    }

    // Weights' factors that depend on the distance m from the line alone.
    void RowWeights(float m, float& w, float& k) const
    {
        // RowWeights sets w and k, and ColumnWeights only multiplies them, so it has to come
        // second.
        w = A;
        k = 1.0f;
        // The ripple dies away at the mirror line, where the reflection then meets the picture
        // without a break. k stays 1 here, as the colours already match at the line.
        if (m < F)
            w *= Sin2(m * kPi / (2.0f * F));
        if (!local)
            return;
        // At the far edge of a local band there is no such match, so both the ripple and the share
        // of the reflection fade out.
        if (b - m < F) {
            const float s = Sin2((b - m) * kPi / (2.0f * F));
            w *= s;
            k *= s;
        }
    }

    // Weights' last factor: a local mirage fades toward its sides.
    void ColumnWeights(float sx, float& w, float& k) const
    {
        if (!local)
            return;
        const float across = h - std::fabs(sx - cx);
        if (across < F) {
            const float s = Sin2(across * kPi / (2.0f * F));
            w *= s;
            k *= s;
        }
    }

    // The displacement of the sample at (px, py).
    void Displace(float px, float py, float& dx, float& dy) const
    {
        // The reflection depends only on the distance from the line. The slope of the noise then
        // shifts the source point by w * noiseDx columns and w * noiseDy rows; the render
        // subtracts dx and dy from the sample, hence the signs.
        const float m = std::fabs(py - v);
        const float r = SourceRow(m);
        float w = 0.0f;
        float k = 1.0f;
        Weights(px, m, w, k);
        float value = 0.0f, noiseDx = 0.0f, noiseDy = 0.0f;
        noise.Eval(eff_noise::Input((px - bandLeft) * fx), eff_noise::Input((m + lift) * fy), value, noiseDx,
                   noiseDy);
        dx = -w * noiseDx;
        dy = py - (r + w * noiseDy);
    }

    // Displace of the n samples (px[j], py): the row's source row, weights and noise input once,
    // the noise of a whole run of samples in one batch (as wide as the processor's lanes go).
    void DisplaceRun(const float* px, float py, int32_t n, float* dx, float* dy) const
    {
        const float m = std::fabs(py - v);
        const float r = SourceRow(m);
        float rowW = 0.0f;
        float rowK = 1.0f;
        RowWeights(m, rowW, rowK);
        const float noiseY = eff_noise::Input((m + lift) * fy);
        constexpr int32_t kBatch = displaced::kRunLength;
        float xs[kBatch], ys[kBatch], value[kBatch], noiseDx[kBatch], noiseDy[kBatch];
        // The samples share one row and so one noise row; ys is filled once and serves each batch.
        std::fill(ys, ys + kBatch, noiseY);
        for (int32_t j0 = 0; j0 < n; j0 += kBatch) {
            // The last batch may be shorter, and only its first count entries are filled and read.
            const int32_t count = std::min(kBatch, n - j0);
            for (int32_t l = 0; l < count; ++l)
                xs[l] = eff_noise::Input((px[j0 + l] - bandLeft) * fx);
            noise.EvalMany(xs, ys, value, noiseDx, noiseDy, count);
            for (int32_t l = 0; l < count; ++l) {
                float w = rowW;
                float k = rowK;
                ColumnWeights(px[j0 + l], w, k);
                dx[j0 + l] = -w * noiseDx[l];
                dy[j0 + l] = py - (r + w * noiseDy[l]);
            }
        }
    }

    float SourceRow(float m) const
    {
        // A band below the line at row v shows row v - m * N at distance m, and a band above it
        // row v + m * N.
        if (m <= bs)
            return v + sign * m * N;
        // A squeezed band is folded: each stretch of bs rows repeats the reflection, every second
        // one backwards, so that neighbours meet on the same row. With bs 100, N 1 and H - b 100,
        // a band below the line reads v - 100 at distance 100, v - 50 at 150 and v at 200.
        const float q = std::floor(m / bs);
        const float rest = m - q * bs;
        if (std::fmod(q, 2.0f) == 0.0f)
            return v + sign * rest * N;
        return v + sign * (H - b) - sign * rest * N;
    }
};

// The part of a mirage's box whose samples its edges leave as they are (the colour share k stays
// 1), so that they need no colour term: all of a whole-width mirage's box; of a local mirage the
// rows and columns whose samples lie at least the fade width inside the band's far edge and its
// sides, with room for the sub-sample offsets and the rounding of the distances. Empty (first
// beyond last) where there is none.
TPixelBox CalmBox(const TBand& band, const TPixelBox& box, const TSubSamples& sub)
{
    if (!band.local)
        return box;
    TPixelBox calm;
    constexpr double kRoundingRoom = 2.0;
    constexpr double kFarthest = 1.0e7;
    double reach = 0.0;
    // Without sub-sample offsets the loop does not run and reach stays 0.
    for (int i = 0; i < displaced::kMaxSamples && sub.offX && sub.offY; ++i)
        reach = std::max({reach, std::fabs(double(sub.offX[i])), std::fabs(double(sub.offY[i]))});
    // Half the height of the calm rows around the line. With b 160, F 10 and offsets up to 0.5 it
    // is 147.5, so a line at row 200 gives the rows 53 to 347, which the box then cuts to its own
    // side.
    const double rows = double(band.b) - double(band.F) - reach - kRoundingRoom;
    const double cols = double(band.h) - double(band.F) - reach - kRoundingRoom;
    // Written as negated tests so that a NaN also ends in the empty box, where the colour term is
    // used everywhere. The upper limit keeps the conversions to int32 below in range.
    if (!(rows >= 0.0 && rows < kFarthest) || !(cols >= 0.0 && cols < kFarthest))
        return calm;
    calm.firstRow = std::max(box.firstRow, int32_t(std::ceil(double(band.v) - rows)));
    calm.lastRow = std::min(box.lastRow, int32_t(std::floor(double(band.v) + rows)));
    calm.firstCol = std::max(box.firstCol, int32_t(std::ceil(double(band.cx) - cols)));
    calm.lastCol = std::min(box.lastCol, int32_t(std::floor(double(band.cx) + cols)));
    return calm;
}

// Calls draw(part, withTint) for the parts of box: the calm box without the colour term and the
// rows above and below it and the columns beside it with it.
template <class Draw>
void DrawAroundCalm(const TPixelBox& box, const TPixelBox& calm, Draw&& draw)
{
    if (calm.firstRow > calm.lastRow || calm.firstCol > calm.lastCol) {
        draw(box, true);
        return;
    }
    // The five parts cover the box once, without overlap, as long as calm lies inside box. Where
    // calm touches an edge of the box, the part beyond it has its first row or column after its
    // last and is empty.
    draw(TPixelBox{box.firstCol, box.lastCol, box.firstRow, calm.firstRow - 1}, true);
    draw(TPixelBox{box.firstCol, calm.firstCol - 1, calm.firstRow, calm.lastRow}, true);
    draw(calm, false);
    draw(TPixelBox{calm.lastCol + 1, box.lastCol, calm.firstRow, calm.lastRow}, true);
    draw(TPixelBox{box.firstCol, box.lastCol, calm.lastRow + 1, box.lastRow}, true);
}

}  // namespace

// ---- construction and options -----------------------------------------------------------------

MirageEff::MirageEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode)
{
    TakeQualityWords(kQualityOffset);
    CanRefine = true;
    PresetCount = kPresetCount;
}

TMirageBlock MirageEff::Block() const
{
    return BlockAs<TMirageBlock>(class_block_defaults::kMirgPrms);
}

float MirageEff::BandFraction(float bandOffset, float squeeze)
{
    // The share of the height that the band takes. Squeeze 3 gives 0.75, leaving a quarter as
    // source: the band holds three folds, each as high as the source, so rows are neither
    // stretched nor skipped. An offset of -24 without squeeze gives 0.5 - 0.12 = 0.38.
    return kOffsetScale * bandOffset + (squeeze > kSqueezed ? squeeze / (squeeze + 1.0f) : 0.5f);
}

void MirageEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TMirageBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    // Presets use Stage as the row of the pyramid. Free runs use Stage as the length of a trail
    // and CentreX as the number already placed, so two zeros mean that no trail is under way.
    Stage = 0;
    CentreX = 0;
    OpenRunRecord();
}

void MirageEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

void MirageEff::StartAt(int16_t x, int16_t y, char kind)
{
    if (!Run)
        BeginRun(true);
    Event.Kind = kind;
    Event.X = x;
    Event.Y = y;
    const TMirageBlock b = Block();
    // SetParams reads WholeNext in its random branch, so it must be decided before that call.
    WholeNext = b.randomPrms != 0 ? Random(3) == 0 : b.dWholeWidth != 0;
    SetParams(kind, b.randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// Fills the looks of Event but not its position. Kind 'p' is a trail mirage and always local; the
// other kinds may span the whole width.
void MirageEff::SetParams(char kind, bool random)
{
    TMirageEvent e = EventAs<TMirageEvent>(Event);
    e.kind = kind;
    const bool trail = kind == 'p';
    if (random) {
        e.driftX = SignedDraw(int16_t(Random(3) + 2));
        e.driftY = SignedDraw(int16_t(Random(3) + 2));
        e.side = Random(6) == 0 ? kAbove : kBelow;
        if (trail) {
            e.width = int16_t(Random(100) + 150);
            e.bandHeight = float(Random(100) + 150);
            e.scale = float(Random(66) + 11);
            e.amplitude = int16_t(Random(11) + 14);
            e.modeCode = float(ModeDraw(*this, true));
            e.squeeze = 1.0f;
            e.bandOffset = 0.0f;
            e.wholeWidth = 0;
        } else {
            e.width = int16_t(Random(300) + 300);
            e.bandHeight = float(Random(300) + 300);
            // The width choice comes before amplitude and mode because both depend on it. A
            // whole-width mirage gets no drift: the render takes its line from the area and
            // ignores curX and curY.
            e.wholeWidth = WholeNext ? 1 : 0;
            e.scale = float(Random(55) + 22);
            e.amplitude = int16_t(e.wholeWidth ? Random(22) + 22 : Random(11) + 16);
            e.modeCode = float(ModeDraw(*this, !e.wholeWidth));
            if (Random(6) != 0) {
                e.squeeze = 1.0f;
                e.bandOffset = Random(3) == 0 ? float(Random(81) - 40) : 0.0f;
            } else {
                e.squeeze = float(Random(2) + 2);
                e.bandOffset = Random(3) == 0 ? float(Random(31) + 20) : 0.0f;
            }
        }
    } else {
        const TMirageBlock b = Block();
        e.width = trail ? b.pWidth : b.dWidth;
        e.bandHeight = float(trail ? b.pBand : b.dBand);
        e.side = trail ? b.pSide : b.dSide;
        e.scale = float(trail ? b.pScale : b.dScale);
        e.amplitude = trail ? b.pAmp : b.dAmp;
        e.squeeze = float(trail ? b.pSqueeze : b.dSqueeze);
        e.bandOffset = float(trail ? b.pOffset : b.dOffset);
        e.modeCode = float(trail ? b.pMode : b.dMode);
        e.driftX = trail ? b.pDrift : b.dDrift;
        e.driftY = e.driftX;
        // The block holds one drift for both directions; its sign is drawn for each separately.
        if (Random(2) != 0)
            e.driftX = int16_t(-e.driftX);
        if (Random(2) != 0)
            e.driftY = int16_t(-e.driftY);
        e.wholeWidth = trail ? 0 : b.dWholeWidth;
    }
    // Keeps the looks of this mirage for the rest of its trail or pyramid. The float values lose
    // their fraction when they are saved.
    if (trail) {
        SavedSide = e.side;
        SavedMode = int16_t(e.modeCode);
        SavedWidth = e.width;
        SavedBand = int16_t(e.bandHeight);
        SavedScale = int16_t(e.scale);
        SavedAmp = e.amplitude;
        SavedDriftX = e.driftX;
        SavedDriftY = e.driftY;
        e.wholeWidth = 0;
    }
    e.seed = int16_t(Random(256));
    e.angle0 = 0.0f;
    StoreEvent(Event, e);
}

// Squeeze, band offset and seed are not among the saved values, so they stay as e already has
// them; mirages built on the same Event thus share one noise seed.
void MirageEff::TakeSaved(TMirageEvent& e) const
{
    e.kind = 'p';
    e.side = SavedSide;
    e.modeCode = float(SavedMode);
    e.width = SavedWidth;
    e.bandHeight = float(SavedBand);
    e.scale = float(SavedScale);
    e.amplitude = SavedAmp;
    e.driftX = SavedDriftX;
    e.driftY = SavedDriftY;
    e.wholeWidth = 0;
}

// ---- the run ----------------------------------------------------------------------------------

bool MirageEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Preset == 3 ? Random(101) + 111 : Random(121) + 121);
            NextFrame = 0;
        }
        // When the frame no longer has the right size, the run is reported as finished before
        // anything is placed.
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlacePresetEvents();
    } else {
        if (!Run || !BufReady) {
            BeginRun(true);
            WholeNext = Random(2) == 0;
            EndFrame = int16_t(Random(111) + 131);
            Stage = 0;
            CentreX = 0;
            NextFrame = 0;
        }
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    // A run with no live mirage left would never reach its end frame.
    if (AnimateStep())
        return true;
    return Prms.Frame >= EndFrame || CannotDraw;
}

void MirageEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

void MirageEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    if (Preset == 1 || Preset == 2) {
        WholeNext = true;
        SetParams('d', RandomPrms);
        TMirageEvent e = EventAs<TMirageEvent>(Event);
        e.wholeWidth = 1;
        // 11 turns and breathes without drifting, which suits a line that is fixed by the area.
        e.modeCode = 11.0f;
        if (Preset == 1) {
            e.side = kBelow;
            e.scale = 55.0f;
            e.amplitude = 88;
            e.driftX = SignedDraw(8);
            e.driftY = SignedDraw(8);
        } else {
            e.scale = 30.0f;
            e.amplitude = 44;
            e.squeeze = 1.0f;
            // Together with squeeze 1 this gives each band 38 percent of the height. The preset
            // places one at the bottom and one at the top, and in an area 400 high each takes 152
            // rows, leaving the middle of the picture as it is.
            e.bandOffset = -24.0f;
            e.driftX = SignedDraw(3);
            e.driftY = SignedDraw(3);
            e.side = kBelow;
            StoreEvent(Event, e);
            PlaceAt(cx, cy);
            e = EventAs<TMirageEvent>(Event);
            e.side = kAbove;
        }
        StoreEvent(Event, e);
        PlaceAt(cx, cy);
        // Beyond the end frame, so these presets place their mirages once per run.
        NextFrame = int16_t(EndFrame + 1);
        return;
    }
    // A pyramid of local mirages, one row at a time.
    const int32_t gw = g.areaWidth / 7;
    const int32_t f = g.areaHeight / 5;
    if (Stage == 0) {
        // The parameters are drawn once per pyramid. The four values set after it override what
        // SetParams saved, while the drifts remain and drive the turning and breathing.
        SetParams('p', RandomPrms);
        SavedSide = kBelow;
        SavedScale = 44;
        SavedAmp = 22;
        SavedMode = 11;
        CentreX = int16_t(cx);
    }
    ++Stage;
    TMirageEvent e = EventAs<TMirageEvent>(Event);
    TakeSaved(e);
    // Rows of 1, 3, 5 and 7 mirages stand a seventh of the width apart, so the last spans the
    // whole area. The extra 8 columns make neighbours overlap, and the extra 12 in height take
    // each band 6 rows past the next line: with f 80 the band is 172 / 2 = 86 rows.
    e.width = int16_t(gw + 8);
    e.bandHeight = float(2 * f + 12);
    e.squeeze = 1.0f;
    e.bandOffset = 0.0f;
    const int32_t reach = Stage - 1;
    for (int32_t k = -reach; k <= reach; ++k) {
        // Event is reset from e before each placing; PlaceAt then writes the position over it, so
        // the order matters.
        StoreEvent(Event, e);
        PlaceAt(CentreX + k * gw, g.areaTop + Stage * f);
    }
    // The rows are due at frames 0, 16, 32 and 48; after the fourth, the next pyramid waits until
    // 159.
    if (Stage >= kPyramidRows) {
        Stage = 0;
        NextFrame = int16_t(NextFrame + kPyramidPause);
    } else {
        NextFrame = int16_t(NextFrame + kRowEvery);
    }
}

void MirageEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    auto nextDue = [this] { return int16_t(Prms.Frame + (WholeNext ? Random(22) + 88 : Random(22) + 44)); };
    // A trail is under way: its next mirage steps off from the last placed one by at least half
    // its own width and half its band height.
    if (CentreX < Stage) {
        TMirageEvent e = EventAs<TMirageEvent>(Event);
        TakeSaved(e);
        auto away = [this](int32_t last, int32_t reach, int32_t first, int32_t lastAllowed) {
            const int32_t d = Random(2) != 0 ? -reach : reach;
            const int32_t moved = last + d;
            // A step that leaves the allowed range is taken the other way: with a last column of
            // 639, going 90 on from 600 would give 690, so it becomes 510.
            return moved < first || moved > lastAllowed ? last - d : moved;
        };
        e.x = int16_t(away(LastX, Random(11) + e.width / 2, g.clipLeft, g.clipLastX));
        e.y = int16_t(away(LastY, Random(11) + int32_t(e.bandHeight) / 2, g.clipTop, g.clipLastY));
        StoreEvent(Event, e);
        ++CentreX;
        NextFrame = CentreX < Stage ? int16_t(Prms.Frame + 1) : nextDue();
        PlaceStep();
        return;
    }
    char kind = 'd';
    // A whole-width first mirage must not turn into a trail, since trails are always local.
    // WholeNext is cleared after the placing below, so it holds for one mirage only.
    if (Random(4) != 0 || (WholeNext && Prms.Frame == 0)) {
        NextFrame = nextDue();
    } else {
        kind = 'p';
        Stage = int16_t(Random(4) + 6);
        CentreX = 1;
        NextFrame = int16_t(Prms.Frame + 1);
    }
    SetParams(kind, true);
    const TMirageEvent e = EventAs<TMirageEvent>(Event);
    PickPosition(e.width / 2, e.width / 2, true, true);
    const int32_t band = int32_t(e.bandHeight);
    const int32_t r = Random(std::max(1, g.areaHeight - band));
    // Replaces the row from PickPosition. Half the band height is kept free on both sides of the
    // line, so an unsqueezed reflection and its source both fit into the area when the band is no
    // taller than that.
    Event.Y = int16_t(e.side == kAbove ? g.areaLastY - r - band / 2 : g.areaTop + r + band / 2);
    PlaceStep();
    WholeNext = false;
}

void MirageEff::PlaceStep()
{
    if (!WorkPic() || !Run || !FrameSized())
        return;
    TMirageEvent e = EventAs<TMirageEvent>(Event);
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.strength = float(e.amplitude);
    // Mode 111 sets all three motions, 11 turns and breathes, 1 only breathes. The drifts also set
    // the pace of the others: driftX 3 turns the noise 6 degrees a frame, and driftY 3 moves the
    // phase by 0.015.
    int32_t mode = eff_motion::TruncGuarded(e.modeCode);
    const bool drifts = mode >= 100;
    mode %= 100;
    const bool turns = mode >= 10;
    const bool breathes = mode % 10 >= 1;
    e.driftXF = drifts ? float(e.driftX) : 0.0f;
    e.driftYF = drifts ? float(e.driftY) : 0.0f;
    e.turn = turns ? 2.0f * float(e.driftX) : 0.0f;
    e.phaseStep = breathes ? float(e.driftY) / 200.0f : 0.0f;
    e.angle = e.angle0;
    e.phase = 0.0f;
    e.curX = e.x;
    e.curY = e.y;
    StoreEvent(Event, e);
    AddEvent(Run, Event);
}

// ---- animation --------------------------------------------------------------------------------

bool MirageEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    // The window changed size during the run: the snapshot no longer matches the frame.
    if (!ReadyImagesOrEnd())
        return false;
    TakeFrameSize();
    const TEffGeometry g = Geometry();
    auto bounce = [](int16_t& pos, float& drift, int32_t first, int32_t last) {
        int32_t next = pos + eff_motion::TruncGuarded(drift);
        if (next < first || next > last) {
            // The position stops at the limit and the drift turns round: from 637 with drift 4 and
            // a last column of 639 it goes to 639 and then back by 4.
            next = std::clamp(next, first, last);
            drift = -drift;
        }
        pos = int16_t(next);
    };
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        // The loop works on a copy, so what changes here lasts only through the StoreEvent at its
        // end.
        TMirageEvent e = EventAs<TMirageEvent>(Run->events[i]);
        // Weak mirages keep their reflection but no longer age or move.
        if (!(e.strength >= kLiveStrength))
            continue;
        live = true;
        // A mirage placed in this frame is live but keeps its first state for one frame.
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        bounce(e.curX, e.driftXF, g.clipLeft, g.clipLastX);
        bounce(e.curY, e.driftYF, g.clipTop, g.clipLastY);
        e.angle += e.turn;
        if (!std::isfinite(e.angle))
            e.angle = 0.0f;
        else if (e.angle > 359.9f)
            e.angle -= 360.0f;
        else if (e.angle < 0.0f)
            e.angle += 360.0f;
        e.phase += e.phaseStep;
        // The phase swings between -1 and 1; with a step of 0.015 it takes 67 frames from 0 to the
        // first turn.
        if (e.phase > 1.0f || e.phase < -1.0f) {
            e.phase = std::clamp(e.phase, -1.0f, 1.0f);
            e.phaseStep = -e.phaseStep;
        }
        if (!std::isfinite(e.phase))
            e.phase = 0.0f;
        StoreEvent(Run->events[i], e);
    }
    if (live)
        ++Prms.Frame;
    RenderFrame();
    CopyPrmsToRun();
    return !live;
}

// ---- render -----------------------------------------------------------------------------------

void MirageEff::RenderFrame()
{
    RenderFrameAs(false);
}

void MirageEff::RenderFrameSampleBySample()
{
    RenderFrameAs(true);
}

void MirageEff::RenderFrameAs(bool sampleBySample)
{
    if (!RestoreFromSnapshot() || !Run)
        return;
    // Each mirage writes only inside its box.
    TrackDrawnBoxes();
    Canvas->dirty = 1;
    const TEffGeometry g = Geometry();
    TSampleArea area = SampleArea();
    area.backgroundOutside = true;
    const TSubSamples sub = SubSamples();
    const TDib& snap = *SnapPic();
    TDib& work = *WorkPic();
    for (int32_t i = 0; i < Run->count; ++i) {
        const TMirageEvent e = EventAs<TMirageEvent>(Run->events[i]);
        const float fraction = BandFraction(e.bandOffset, e.squeeze);
        // These values are converted to integers below, which needs finite numbers. A mirage that
        // fails is left out and the others are still drawn.
        if (!std::isfinite(fraction) || !std::isfinite(e.strength) || !std::isfinite(e.bandHeight))
            continue;
        TBand band;
        band.local = e.wholeWidth == 0;
        band.sign = e.side == kAbove ? 1.0f : -1.0f;
        TPixelBox box;
        int32_t u = 0;
        int32_t h = 0;
        // A whole-width mirage takes its line from the area and the band fraction alone. With an
        // area of 400 rows from 0 and u 152, a band above has its line at 152 and one below at
        // 248.
        if (!band.local) {
            band.H = float(g.areaHeight);
            band.b = band.H * fraction;
            u = eff_motion::TruncGuarded(std::round(band.b));
            h = g.areaWidth / 2;
            box.firstCol = g.areaLeft;
            box.lastCol = g.areaLastX;
            band.cx = float(g.areaLeft + h);
            band.bandLeft = float(g.areaLeft);
            const int32_t end = g.areaTop + g.areaHeight;
            int32_t v = 0;
            if (e.side == kAbove) {
                v = g.areaTop + u;
                box.firstRow = g.areaTop;
                box.lastRow = std::min(end, v + 1) - 1;
            } else {
                v = end - u;
                box.firstRow = std::max(g.areaTop, v);
                box.lastRow = end - 1;
            }
            band.v = float(v);
        } else {
            band.H = std::trunc(std::clamp(e.bandHeight, 0.0f, 1.0e6f));
            band.b = band.H * fraction;
            u = eff_motion::TruncGuarded(std::round(band.b));
            h = e.width / 2;
            box.firstCol = std::max(g.clipLeft, e.curX - h);
            box.lastCol = std::min(g.clipEndX, e.curX + h) - 1;
            band.cx = float(e.curX);
            band.bandLeft = float(e.curX - h);
            // The line of a local mirage is held inside the clip area even if its stored row is
            // not.
            const int32_t v = std::clamp<int32_t>(e.curY, g.clipTop, g.clipLastY);
            if (e.side == kAbove) {
                box.firstRow = std::min(std::max(g.clipTop, v - u), g.clipLastY);
                box.lastRow = v;
            } else {
                box.firstRow = v;
                box.lastRow = std::min(g.clipEndY, v + u) - 1;
            }
            band.v = float(v);
        }
        // A band or half width below one pixel draws nothing; the later mirages still draw.
        if (h < 1 || u < 1)
            continue;
        box.firstCol = std::max(box.firstCol, area.firstCol);
        box.lastCol = std::min(box.lastCol, area.lastCol);
        box.firstRow = std::max(box.firstRow, area.firstRow);
        box.lastRow = std::min(box.lastRow, area.lastRow);

        const float squeeze = e.squeeze;
        band.bs = squeeze > kSqueezed ? band.b / squeeze : band.b;
        if (!(band.bs > 0.0f))
            continue;
        band.F = e.kind == 'd' ? kFadeWide : kFadeLocal;
        // The source height divided by the height of one fold, so that a single fold runs through
        // the whole source.
        band.N = (band.H - band.b) / band.bs;
        band.h = float(h);
        // A larger scale makes the ripples finer and weaker. With scale 44 and strength 22 the
        // weight is 2, and the noise input runs over 8 units across the full width and 11 down the
        // band. Scale 0 or below leaves all three at 0 and avoids the division.
        if (e.scale > 0.0f) {
            band.A = e.strength * 4.0f / e.scale;
            band.fx = e.scale / (11.0f * float(h));
            band.fy = e.scale / (4.0f * float(u));
        }
        band.lift = (std::isfinite(e.phase) ? e.phase : 0.0f) * float(u);
        // The noise is seeded anew in each frame from the same seed, so the pattern holds; only
        // the angle and the lift change it.
        TNoiseState noise = eff_noise::Seeded(e.seed);
        const bool turned = e.angle > 0.0f;
        eff_noise::Turn(noise, turned, -std::sin(e.angle * kDegToRad), std::cos(e.angle * kDegToRad));
        band.noise = TSimplexField(noise);

        auto displaceRun = [&band](const float* px, float py, int32_t n, float* dx, float* dy) {
            band.DisplaceRun(px, py, n, dx, dy);
        };
        auto displace = [&band](float px, float py, float& dx, float& dy) { band.Displace(px, py, dx, dy); };
        // A local mirage's edges blend the reflection into the picture as it was restored.
        auto tint = [&band, &snap](float px, float py, float, float, TColour& colour) {
            if (!band.local)
                return;
            float w = 0.0f;
            float k = 1.0f;
            band.Weights(px, std::fabs(py - band.v), w, k);
            // Samples with full share keep their colour. Otherwise both are mixed: at k 0.25 a
            // restored value of 200 and a reflected 100 give 175.
            if (!(k < 1.0f))
                return;
            const int32_t x = std::clamp(int32_t(std::lround(px)), 0, snap.width - 1);
            const int32_t y = std::clamp(int32_t(std::lround(py)), 0, snap.height - 1);
            const TColour restored = displaced::PixelAt(snap, x, y);
            for (int c = 0; c < 3; ++c)
                colour[c] = int32_t(float(restored[c]) * (1.0f - k) + float(colour[c]) * k);
        };
        // The noted box ends one past its last column and row, while TPixelBox includes them.
        NoteDrawnBox(box.firstCol, box.lastCol + 1, box.firstRow, box.lastRow + 1);
        const bool quality = CurQuality != 0;
        if (sampleBySample) {
            RenderDisplacedBox(snap, work, area, sub, quality, box, displace, tint);
            continue;
        }
        // Only the parts near the edges pay for the colour term. In the calm part k is 1 and tint
        // would change nothing, so the result equals the sample-by-sample path, which uses tint
        // everywhere.
        DrawAroundCalm(box, CalmBox(band, box, sub), [&](const TPixelBox& part, bool withTint) {
            if (withTint)
                RenderDisplacedBoxRuns(snap, work, area, sub, quality, part, displaceRun, tint);
            else
                RenderDisplacedBoxRuns(snap, work, area, sub, quality, part, displaceRun);
        });
    }
    FinishRender();
}

bool MirageEff::SetQuality(bool set, uint8_t value, int32_t mode)
{
    return SetQualityRendering(set, value, mode, [this] { RenderFrame(); });
}

// ---- release and replay -----------------------------------------------------------------------

void MirageEff::ReleaseBuffers()
{
    ReleaseCommon();
}

void MirageEff::ReplayRecord(const TEffRunRec* record)
{
    // PlacePresetEvents hands this flag to SetParams; cleared, it makes that call read the values
    // of the block.
    RandomPrms = false;
    ReplayRendering(record, [](const TEffEvent&) { return true; }, [this] { RenderFrame(); });
}

// ---- script steps ------------------------------------------------------------------------------

void MirageEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

// Widths follow the horizontal scale, band heights the vertical one. PlaceStep derives the turning
// and the phase step from the drifts, so a mirage scaled before it is placed also turns and
// breathes at a different pace.
void MirageEff::ScaleScriptEvent()
{
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleX);
    ScaleEventFloat(offsetof(TMirageEvent, bandHeight), ScaleY);
    ScaleEventShort(offsetof(TMirageEvent, amplitude), ScaleS);
    ScaleEventShort(offsetof(TMirageEvent, driftY), ScaleY, true);
    ScaleEventShort(offsetof(TMirageEvent, driftX), ScaleX, true);
}
