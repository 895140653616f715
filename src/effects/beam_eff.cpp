/*
 * Draws glowing beams tinted from a colour spectrum, places them by preset patterns or at random,
 * and fades them from frame to frame. StepRun decides when to place: PlaceStep completes the
 * event, appends it to Run and has BuildBeams append the matching geometry, so Run->events and
 * Geoms share one index. AnimateStep then ages the events and calls RenderFrame. There a row goes
 * through ColumnsOfRow, WaveArguments, the bulk sines, ColourPositions and the pixel painters,
 * passing its numbers along in one TWaveScratch. Scalar and four-lane versions of a step can serve
 * the same row, so a change to one must be made in the other, in the same order of operations.
 */
#include "effects/beam_eff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "effects/band_scratch.h"
#include "effects/eff_presets.h"
#include "effects/quo_eff.h"
#include "engine/canvas.h"
#include "engine/class_blocks.h"
#include "engine/dib.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/shared_ctx.h"
#include "platform/fast_trig.h"
#include "platform/fatal.h"
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

using spectrum_colour::Floor;
using spectrum_colour::TSpectrum;
using spectrum_colour::Trunc;

namespace {

constexpr float kSpeedDivisor = 4444.0f;
// Stands in for the infinite slope of an upright beam; it lies above kSteepSlope, so BuildBeams
// marks such a beam vertical.
constexpr float kVerticalSlope = 1.0e8f;
// At or below this slope a beam counts as horizontal, and ColumnsOfRow does not divide by its tiny
// nX.
constexpr float kFlatSlope = 1.0e-4f;
constexpr float kSteepSlope = 99999.0f;
// The floor keeps the fade width, half the radius, at one pixel or more, so its square can be
// inverted.
constexpr int16_t kMinRadius = 2;
constexpr int16_t kMinAmp = 10;
constexpr float kProfileBoost = 1.8f;
// Added before Floor to round to the nearest entry, leaning slightly upward: 4.48 and above
// becomes 5.
constexpr float kIndexRound = 0.52f;
// The band offset is this times a squared sine, less kBandBase: it runs from -33 where the sine is
// 0 to 88 - 33 = 55 where it is 1 or -1.
constexpr float kBandAmplitude = 88.8f;
constexpr int32_t kBandBase = 33;
constexpr int kDefaultBandCount = 8;
// An edge weight below this is stretched by kEdgeFadeScale to the range 0 to 1, so 0.15 gives
// about 0.5.
constexpr float kEdgeFade = 0.3f;
constexpr float kEdgeFadeScale = 3.3333f;

using spectrum_colour::lanes::TFloat4;
using spectrum_colour::lanes::TInt4;

// Goes through memcpy because the scratch arrays promise only the alignment of a float; four
// floats must be readable from the pointer.
inline TFloat4 Load(const float* from)
{
    TFloat4 v;
    std::memcpy(&v, from, sizeof(v));
    return v;
}

// Writes four elements, so the caller must have room for four at the pointer.
template <class TLanes, class T>
inline void Store(T* to, TLanes v)
{
    static_assert(sizeof(TLanes) == 4 * sizeof(T));
    std::memcpy(to, &v, sizeof(v));
}

// The numbers matter: SetParams draws a trail's length as Random(2) + 2, which must stay kShort or
// kShorter, and BuildBeams clamps stored values to 0..3.
enum : int16_t { kLine, kRay, kShort, kShorter };
// The random table in SetParams holds these values as plain numbers, so reordering them changes
// what it picks.
enum : int16_t { kTinted, kSpectral, kPink, kAdded, kWarm, kInverse, kInverting };

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
constexpr uint8_t kRowNewerMark = 20;
// Bytes 0 and 5 equal the two marks, so a row holding these defaults no longer compares as older.
// The last two are placeholders that the constructor fills from the options.
constexpr std::array<uint8_t, 10> kRowDefaults{10, 10, 10, 10, 11, 20, 20, 21, 0, 0};
constexpr size_t kRowBandByte = 8;
constexpr size_t kRowClampByte = 9;

// Preset patterns.
constexpr int16_t kPresetAmp = 90;
constexpr int16_t kPairEvery = 18;
constexpr int16_t kCrossEvery = 33;
constexpr int16_t kWanderEvery = 4;
constexpr int32_t kWanderMargin = 11;
constexpr int32_t kWanderInset = 8;

int32_t WrapIndex(int64_t i, const spectrum_colour::TModulo& count)
{
    return int32_t(count.Of(i));
}

float WrapAngle(float a)
{
    a = std::fmod(a, kTwoPi);
    return a < 0.0f ? a + kTwoPi : a;
}

// 70 to 110 degrees plus a half turn is 250 to 290 degrees. BuildBeams negates the sine, so the
// beam runs towards higher row numbers.
float UpwardAngle(const TQuoEff& eff)
{
    return float(eff.Random(41) + 70) * kDegToRad + kPi;
}

// Drops the fraction, so the steps saved for a trail are whole numbers.
int16_t ClampShort(float value)
{
    return int16_t(Trunc(value, 32767.0f));
}

// The colour of one beam sample (bytes in pixel order, blue first).
struct TSample {
    TColour halo;
    float k = 1.0f;
};

// Per-band room for the pixels of one beam in one row, so that their sines are taken many at a
// time.
struct TWaveScratch {
    // Growing is by width of the clip columns: a row stores at most one entry per column. The
    // contents are working values of one beam in one row and carry nothing over to the next.
    void Fit(int32_t width)
    {
        if (col.size() >= size_t(width))
            return;
        for (std::vector<float>* v : {&hp, &base, &cosArg, &sinArg, &cosine, &sine})
            v->resize(size_t(width));
        // Resized last because its size is what the test above reads: if an earlier resize throws,
        // the next call tries again instead of finding the others too short.
        col.resize(size_t(width));
    }
    // Column of the j-th pixel inside the beam, in rising order; the arrays below use the same j.
    std::vector<int32_t> col;
    // Some arrays change meaning on the way: base holds a distance and later the position along
    // the spectrum, while sinArg and sine serve first the wave and then the band.
    std::vector<float> hp, base, cosArg, sinArg, cosine, sine;
};

// The columns a beam may reach on the row py below its start: the band across it, and for a beam
// of finite length (which paints only within r of its axis between its ends) the columns of
// that band's corners, widened by two pixels for the rounding of the distances along and across
// it; all cut to the clip columns. Empty when x0 > x1.
void ColumnsOfRow(const TBeamGeom& gm, const TSampleArea& area, float py, int32_t& x0, int32_t& x1)
{
    // A horizontal line without ends keeps this full range, since neither block below narrows it.
    x0 = area.firstCol;
    x1 = area.lastCol;
    if (gm.vertical) {
        x0 = std::max(x0, Floor(gm.sx - gm.r));
        x1 = std::min(x1, Trunc(std::ceil(gm.sx + gm.r)));
    } else if (!gm.horizontal && std::fabs(gm.nX) > 1.0e-6f) {
        // Solves px * nX + py * nY = -r and = +r for the column. With sx 20, r 5, nX 0.5 and py 0
        // the edges are 10 and 30, giving columns 9 to 31. The sign of nX decides which edge is
        // the left one, hence min and max.
        const float a = (-gm.r - py * gm.nY) / gm.nX + gm.sx;
        const float c = (gm.r - py * gm.nY) / gm.nX + gm.sx;
        x0 = std::max(x0, Floor(std::min(a, c)) - 1);
        x1 = std::min(x1, Trunc(std::ceil(std::max(a, c))) + 1);
    }
    if (gm.finite && std::isfinite(gm.length)) {
        constexpr double kRoundingRoom = 2.0;
        // How far the beam's half width reaches sideways from its axis: radius 5 with nX 0.6 gives
        // 3 columns.
        const double across = double(gm.r) * std::fabs(double(gm.nX));
        const double end = double(gm.sx) + double(gm.length) * double(gm.dirX);
        // An end that is not finite cannot be converted to a column, so the range found from the
        // band stands.
        if (!std::isfinite(end + across))
            return;
        // Kept to the clip columns and one beyond, so that they convert whatever the beam.
        const double first = double(area.firstCol) - 1.0, last = double(area.lastCol) + 1.0;
        // Allowing one column beyond the clip lets a beam wholly to the left end at firstCol - 1,
        // which leaves x1 below x0 and so an empty row.
        const double lo = std::clamp(std::floor(std::min(double(gm.sx), end) - across - kRoundingRoom), first, last);
        const double hi = std::clamp(std::ceil(std::max(double(gm.sx), end) + across + kRoundingRoom), first, last);
        x0 = std::max(x0, int32_t(lo));
        x1 = std::min(x1, int32_t(hi));
    }
}

// The rows a beam may reach inside the clip rows; empty when first > last.
void RowsOfBeam(const TBeamGeom& gm, const TSampleArea& area, int32_t& first, int32_t& last)
{
    // rowMin and rowMax lie just outside the beam, hence the steps inward; RenderFrame makes the
    // same test with strict comparisons.
    first = std::max(area.firstRow, gm.rowMin + 1);
    last = std::min(area.lastRow, gm.rowMax - 1);
}

// Boxes around every pixel a beam may write, one per band of `bandRows` rows (a slanted beam
// crosses a band in a box far smaller than its whole span): note(box) for each that holds any.
template <class Note>
void BeamBoxes(const TBeamGeom& gm, const TSampleArea& area, int32_t bandRows, Note&& note)
{
    // bandRows must be positive or the loop would not advance. Rows 10 to 80 in bands of 32 give
    // the boxes 10..41, 42..73 and 74..80.
    int32_t first = 0, last = -1;
    RowsOfBeam(gm, area, first, last);
    for (int32_t top = first; top <= last; top += bandRows) {
        // The columns start reversed, so the first row that is reached sets both sides and a box
        // still reversed at the end is known to be empty.
        TPixelBox box{area.lastCol + 1, area.firstCol - 1, top, std::min(last, top + bandRows - 1)};
        for (int32_t y = box.firstRow; y <= box.lastRow; ++y) {
            int32_t x0 = 0, x1 = -1;
            ColumnsOfRow(gm, area, float(y) - gm.sy, x0, x1);
            // An empty row can carry bounds far from the beam, which would stretch the box if they
            // were merged.
            if (x0 > x1)
                continue;
            box.firstCol = std::min(box.firstCol, x0);
            box.lastCol = std::max(box.lastCol, x1);
        }
        if (box.firstCol <= box.lastCol)
            note(box);
    }
}

// What the pixels of one row of a beam share: the row's offset from the start, the wave's
// numbers and its phase.
struct TRowWave {
    // Distance in rows from the beam's start, which for a line is the point where it enters the
    // clip rectangle.
    float py;
    float kappa, lambda, t;
};

// The pixel at column x of a beam's row, when it lies inside the beam: its edge weight and the
// arguments of its wave sines (by the shape) stored at the next place of the scratch.
[[gnu::always_inline]] inline void WavePixel(const TBeamGeom& gm, const TBeamEvent& e, const TRowWave& w, int32_t x,
                                             TWaveScratch& s, int32_t& inside)
{
    // The pixel offset is split into d, the signed distance across the axis, and along, the
    // distance from the start. Both come straight from dot products because the normal and the
    // direction are perpendicular unit vectors.
    const float py = w.py;
    const float px = float(x) - gm.sx;
    const float d = px * gm.nX + py * gm.nY;
    const float ad = std::fabs(d);
    // Written as a negated test so that a distance that is no number is rejected too.
    if (!(ad < gm.r))
        return;
    const float along = px * gm.dirX + py * gm.dirY;
    if (gm.finite && (along < 0.0f || along > gm.length))
        return;
    float hp = 1.0f;
    // The outer half of the radius fades by a parabola. With r 10 and h 5, a distance of 7.5 gives
    // q 2.5 and a weight of (25 - 6.25) / 25 = 0.75, and the weight reaches 0 at 10.
    if (ad > gm.r - gm.h) {
        const float q = ad - (gm.r - gm.h);
        hp = (gm.h2 - q * q) * gm.invH2;
    }
    if (gm.finite) {
        // The two ends of a finite beam fade by the same curve, multiplied onto the side fade, so
        // corners fade twice.
        if (along < gm.h) {
            const float q = gm.h - along;
            hp *= (gm.h2 - q * q) * gm.invH2;
        } else if (along > gm.length - gm.h) {
            const float q = along - (gm.length - gm.h);
            hp *= (gm.h2 - q * q) * gm.invH2;
        }
    }
    // Pixels are packed without gaps, so an entry's place says nothing of its column and col has
    // to record it.
    const size_t j = size_t(inside++);
    s.col[j] = x;
    s.hp[j] = hp;
    // Shapes 0 and 1 start from the distance along the beam, so colours follow its length; the
    // other two start from the distance across it. WaveArguments repeats these formulas in lanes.
    switch (e.shape) {
    case 0:
        s.cosArg[j] = d * w.kappa + w.t;
        s.sinArg[j] = w.lambda * d - w.t;
        s.base[j] = along;
        break;
    case 1:
        s.cosArg[j] = (along - d) * w.kappa + w.t;
        s.sinArg[j] = w.lambda * d + w.t;
        s.base[j] = along;
        break;
    case 2:
        s.cosArg[j] = along * w.kappa + w.t;
        s.sinArg[j] = w.lambda * along + w.t;
        s.base[j] = d;
        break;
    default:
        s.cosArg[j] = (along - d) * w.kappa + w.t;
        s.sinArg[j] = w.lambda * along - w.t;
        s.base[j] = d;
        break;
    }
}

// WavePixel for the columns x0..x1 of a row; the number of pixels inside the beam. Four
// neighbouring pixels that all lie inside are worked out side by side, each lane by WavePixel's
// float operations in its order (the row's products are the same floats once as at every pixel).
int32_t WaveArguments(const TBeamGeom& gm, const TBeamEvent& e, const TRowWave& w, int32_t x0, int32_t x1,
                      TWaveScratch& s)
{
    // Returns 0 when x0 lies beyond x1, since neither loop runs.
    int32_t inside = 0;
    int32_t x = x0;
    using spectrum_colour::lanes::Select;
    // A zero vector to which scalars are added to spread them over four lanes.
    const TFloat4 none = {};
    const TFloat4 one = none + 1.0f;
    const TFloat4 rowAcross = none + w.py * gm.nY, rowAlong = none + w.py * gm.dirY;
    const float inner = gm.r - gm.h, lastFade = gm.length - gm.h;
    auto fade = [&](TFloat4 q) { return (gm.h2 - q * q) * gm.invH2; };
    for (; x + 3 <= x1; x += 4) {
        const TInt4 columns = x + TInt4{0, 1, 2, 3};
        const TFloat4 px = __builtin_convertvector(columns, TFloat4) - gm.sx;
        const TFloat4 d = px * gm.nX + rowAcross;
        // Clearing the sign bit is the absolute value of a float, lane by lane.
        const TFloat4 ad = TFloat4(TInt4(d) & 0x7fffffff);
        const TFloat4 along = px * gm.dirX + rowAlong;
        TInt4 in = ad < gm.r;
        if (gm.finite)
            in &= ~(along < 0.0f) & ~(along > gm.length);
        // A group cut by the beam's edge goes through the scalar form, which packs the pixels that
        // are inside and keeps the columns in rising order.
        if (platform::lanes::MaskBits(in) != 0xF) {
            for (int32_t l = 0; l < 4; ++l)
                WavePixel(gm, e, w, x + l, s, inside);
            continue;
        }
        TFloat4 hp = Select(ad > inner, fade(ad - inner), one);
        if (gm.finite) {
            const TInt4 first = along < gm.h;
            // Excluding the first lanes mirrors the else-if of WavePixel, so a pixel takes one end
            // fade at most.
            const TInt4 last = ~first & (along > lastFade);
            hp = Select(first, hp * fade(gm.h - along), hp);
            hp = Select(last, hp * fade(along - lastFade), hp);
        }
        TFloat4 cosArg, sinArg, base;
        switch (e.shape) {
        case 0:
            cosArg = d * w.kappa + w.t;
            sinArg = w.lambda * d - w.t;
            base = along;
            break;
        case 1:
            cosArg = (along - d) * w.kappa + w.t;
            sinArg = w.lambda * d + w.t;
            base = along;
            break;
        case 2:
            cosArg = along * w.kappa + w.t;
            sinArg = w.lambda * along + w.t;
            base = d;
            break;
        default:
            cosArg = (along - d) * w.kappa + w.t;
            sinArg = w.lambda * along - w.t;
            base = d;
            break;
        }
        const size_t j = size_t(inside);
        // Four entries fit: inside cannot exceed the columns already passed, so the last place
        // written is at most x + 3 - x0, within the width given to Fit.
        Store(s.col.data() + j, columns);
        Store(s.hp.data() + j, hp);
        Store(s.cosArg.data() + j, cosArg);
        Store(s.sinArg.data() + j, sinArg);
        Store(s.base.data() + j, base);
        inside += 4;
    }
    // The zero to three columns left over from the groups of four.
    for (; x <= x1; ++x)
        WavePixel(gm, e, w, x, s, inside);
    return inside;
}

// From the wave sines of the pixels inside a beam's row: each pixel's position along the spectrum
// (kept in base), its edge weight with the profile and the argument of its band sine; four at a
// time by the same float operations per lane.
void ColourPositions(const TBeamGeom& gm, const TBeamEvent& e, float bandK, int32_t inside, TWaveScratch& s)
{
    // Needs cosine and sine to hold the wave values already, because it overwrites the sinArg they
    // came from. RenderFrame then takes the sines of the new sinArg for the band.
    const float index = float(e.specIndex);
    int32_t i = 0;
    for (; i + 4 <= inside; i += 4) {
        const size_t j = size_t(i);
        const TFloat4 wi = gm.da * Load(s.cosine.data() + j);
        const TFloat4 wj = gm.ca * Load(s.sine.data() + j);
        // The brackets keep the scalar order of additions, as float sums depend on it.
        const TFloat4 u = (Load(s.base.data() + j) + wi) + wj;
        if (e.profile) {
            // The difference of the waves is at most da + ca, and invWave is 1 over twice that, so
            // q runs from 0.5 to 1 and the weight is scaled by 0.25 to 1.
            const TFloat4 q = TFloat4(TInt4(wi - wj) & 0x7fffffff) * gm.invWave + 0.5f;
            Store(s.hp.data() + j, Load(s.hp.data() + j) * (q * q));
        }
        Store(s.base.data() + j, u);
        Store(s.sinArg.data() + j, ((u + index) + kIndexRound) * bandK);
    }
    for (; i < inside; ++i) {
        const size_t j = size_t(i);
        const float wi = gm.da * s.cosine[j];
        const float wj = gm.ca * s.sine[j];
        const float u = s.base[j] + wi + wj;
        if (e.profile) {
            const float q = std::fabs(wi - wj) * gm.invWave + 0.5f;
            s.hp[j] *= q * q;
        }
        s.base[j] = u;
        s.sinArg[j] = (u + index + kIndexRound) * bandK;
    }
}

// A beam's colour before its band, clamp and blend, in channel lanes.
using THalo = TInt4;

// Whether a colour mode's halo depends on the picture; the others depend on the spectrum entry
// alone, so that a frame can look them up.
bool HaloReadsPicture(int16_t colourMode)
{
    // This test must name each mode whose case in HaloOf uses picture or still: for the other
    // modes FillHaloTable passes a null still, and RenderFrame paints from the table.
    return colourMode == kAdded || colourMode == kInverse;
}

// The halo of spectrum entry n in the beam's colour mode over the picture pixel (`still`: the
// same pixel of the snapshot; neither is read where HaloReadsPicture is false).
[[gnu::always_inline]] inline THalo HaloOf(const TBeamGeom& gm, int16_t colourMode, const TSpectrum& spectrum,
                                           int32_t n, const THalo& picture, const uint8_t* still)
{
    const int32_t count = spectrum.count;
    const TColour band = spectrum.At(n);  // blue, green, red
    namespace lanes = spectrum_colour::lanes;
    // Lanes are blue, green and red like the pixel bytes; the fourth lane is padding.
    const TFloat4 tc = lanes::Floats(TInt4{gm.tint[0], gm.tint[1], gm.tint[2], 0});
    const TFloat4 sc = lanes::Floats(lanes::Of(band));
    // The modes without a case below, kSpectral and kInverting, keep the plain spectrum colour.
    TFloat4 v = sc;
    switch (colourMode) {
    case kTinted: {
        // Dims the colours towards both ends of the spectrum: with 100 entries the factor is 0.77
        // at entry 0, 0.81 at entry 90 and 0.97 at entry 50.
        const float fade = float(std::min(n, count - n)) / (2.5f * float(count)) + 0.77f;
        v = (tc * 0.88f + sc * 0.11f) * fade;
        break;
    }
    case kPink: v = tc * 0.66f + sc * 0.33f; break;
    // Uses the pixel as painted so far, so overlapping beams build on one another; the sum can
    // pass 255.
    case kAdded: v = (sc + lanes::Floats(picture)) * 0.88f; break;
    case kWarm: v = tc * TFloat4{0.66f, 0.44f, 0.44f, 0.44f} + sc * 0.33f; break;
    case kInverse: {
        // Reads the snapshot instead of the working picture, so beams drawn earlier in the frame
        // do not affect the inversion.
        const TInt4 s = lanes::Bytes(still);
        // Bright channels are inverted and dark ones mirrored about a lower level, so 200 becomes
        // 55 and 100 becomes 41.
        const TInt4 turned = lanes::Select(s > 127, 255 - s, 141 - s);
        v = lanes::Floats(turned) * 0.7f + sc * 0.3f;
        break;
    }
    default: break;
    }
    return lanes::Truncated(v);
}

// One entry of a table of halos.
struct THaloEntry {
    THalo halo;
};

// The halo of every spectrum entry in a colour mode that does not read the picture.
void FillHaloTable(const TBeamGeom& gm, int16_t colourMode, const TSpectrum& spectrum,
                   std::vector<THaloEntry>& table)
{
    // The resize reuses the table's storage from earlier frames. The zero picture and null
    // snapshot passed below hold only for modes where HaloReadsPicture is false.
    table.resize(size_t(spectrum.count));
    const THalo none{};
    for (int32_t n = 0; n < spectrum.count; ++n)
        table[size_t(n)].halo = HaloOf(gm, colourMode, spectrum, n, none, nullptr);
}

// One pixel of a beam: the spectrum entry n in the beam's colour mode (looked up in `halos` where
// it holds the mode's halos), with its edge weight hp and band offset, over the picture pixel
// (`still`: the same pixel of the snapshot).
[[gnu::always_inline]] inline void PaintBeamPixel(const TBeamGeom& gm, const TBeamEvent& e, const TSpectrum& spectrum,
                                                  const THaloEntry* halos, int32_t n, uint8_t* pixel, const uint8_t* still,
                                                  float hp, int32_t bandOffset)
{
    // Inverting comes before the band offset, the clamp and the blend; PaintBeamFour keeps the
    // same order, and a row can mix the two.
    float k = 1.0f;
    if (e.colourMode == kInverting) {
        k = hp < kEdgeFade ? hp * kEdgeFadeScale : 1.0f;
        if (e.strength < BeamEff::kDeadStrength)
            k *= e.strength * 5.0f;
    }
    const float opacity = std::clamp(hp * e.strength, 0.0f, 1.0f);
    namespace lanes = spectrum_colour::lanes;
    TInt4 picture = lanes::Bytes(pixel);
    // With a table, n must be a wrapped entry index, and still is not read and may be null.
    TInt4 halo = halos ? halos[n].halo : HaloOf(gm, e.colourMode, spectrum, n, picture, still);
    if (e.colourMode == kInverting)
        lanes::InvertTowards(picture, halo, k, false);
    if (e.band)
        lanes::AddBand(halo, bandOffset, e.clamp != 0);
    if (e.clamp)
        halo = lanes::Clamped(halo);
    lanes::Blend(pixel, picture, halo, opacity);
}

// PaintBeamPixel of four neighbouring pixels from p on whose halos are looked up (spectrum entries
// n[k], edge weights hp and band offsets in lane k), with channels in lanes of four pixels: each
// lane by PaintBeamPixel's operations in its order.
[[gnu::always_inline]] inline void PaintBeamFour(const TBeamEvent& e, const THaloEntry* halos, const int32_t n[4],
                                                 uint8_t* p, TFloat4 hp, TInt4 bandOffset)
{
    namespace lanes = spectrum_colour::lanes;
    const TFloat4 none = {};
    const TFloat4 one = none + 1.0f;
    // The halos' channels: blue of the four in one vector, green in the next, red in the third.
    const TInt4 h0 = halos[n[0]].halo, h1 = halos[n[1]].halo, h2 = halos[n[2]].halo, h3 = halos[n[3]].halo;
    // Turns four pixels of three channels into three channels of four pixels. low01 becomes b0 b1
    // g0 g1 and low23 becomes b2 b3 g2 g3, whose halves join into b0 b1 b2 b3 and g0 g1 g2 g3; the
    // high pair gives the reds and drops the padding.
    const TInt4 low01 = __builtin_shufflevector(h0, h1, 0, 4, 1, 5), low23 = __builtin_shufflevector(h2, h3, 0, 4, 1, 5);
    const TInt4 high01 = __builtin_shufflevector(h0, h1, 2, 6, 3, 7), high23 = __builtin_shufflevector(h2, h3, 2, 6, 3, 7);
    TInt4 halo[3] = {__builtin_shufflevector(low01, low23, 0, 1, 4, 5), __builtin_shufflevector(low01, low23, 2, 3, 6, 7),
                     __builtin_shufflevector(high01, high23, 0, 1, 4, 5)};
    TInt4 picture[3];
    lanes::FourPixels(p, picture);
    if (e.colourMode == kInverting) {
        TFloat4 k = lanes::Select(hp < kEdgeFade, hp * kEdgeFadeScale, one);
        if (e.strength < BeamEff::kDeadStrength)
            k = k * (e.strength * 5.0f);
        lanes::InvertTowardsFour(picture, halo, k, false);
    }
    if (e.band)
        lanes::AddBandFour(halo, bandOffset, e.clamp != 0);
    if (e.clamp)
        for (int c = 0; c < 3; ++c)
            halo[c] = lanes::Clamped(halo[c]);
    // std::clamp(hp x strength, 0, 1), which keeps a product that is no number.
    const TFloat4 product = hp * e.strength;
    // A product that is no number fails both comparisons and so falls through unchanged.
    const TFloat4 a = lanes::Select(product < none, none, lanes::Select(one < product, one, product));
    lanes::BlendFour(p, picture, halo, a);
}

}  // namespace

// What a frame needs beside the picture, kept between frames.
struct TBeamRoom {
    // Lent to the row bands that run in parallel, one scratch per band at a time.
    TBandScratch<TWaveScratch> bands;
    // Indexed by place in the frame's list of drawn beams, not by event, and refilled for each
    // frame because that list shifts as beams fade.
    std::vector<std::vector<THaloEntry>> halos;  // per drawn beam, for the modes that do not read the picture
};

// ---- construction and options -----------------------------------------------------------------

BeamEff::BeamEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode), Room(std::make_unique<TBeamRoom>())
{
    PresetCount = kPresetCount;
    Geoms.reserve(16);
    // There may be no library row, in which case nothing is seeded.
    if (TSeqLibRow* row = LibraryRow()) {
        const TBeamBlock b = Block();
        std::array<uint8_t, 10> seed = kRowDefaults;
        seed[kRowBandByte] = b.dBand;
        seed[kRowClampByte] = b.dClamp;
        // Either mark being too low has the row seeded, with the band and clamp bytes taken from
        // the current options.
        SeedLibraryRow(*row, row->presetBytes[0] < kRowPresetMark || row->presetBytes[5] < kRowNewerMark, seed);
    }
}

// Defined here because TBeamRoom is complete only in this file, and destroying the unique_ptr to
// it needs the full type.
BeamEff::~BeamEff() = default;

TBeamBlock BeamEff::Block() const
{
    return BlockAs<TBeamBlock>(class_block_defaults::kBeamPrms);
}

// A replay passes false, so that the parameters it copied from the record are not replaced by the
// current options.
void BeamEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TBeamBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    // Zero tells PlacePresetEvents to set up its pattern anew.
    PatternState = 0;
    StepCount = 0;
    // A new run starts a new list of geometries, one for each of its events.
    Geoms.clear();
    // The share of strength a beam keeps per frame, worked out after the options because they may
    // change the speed: a speed of 44 keeps about 0.990.
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void BeamEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

// Adds one beam to the run in progress, or starts a run for it, and draws it at once. PlaceStep
// stamps it with the current frame, so AnimateStep shows it at full strength before any fading.
void BeamEff::StartAt(int16_t x, int16_t y, char kind)
{
    if (!Run)
        BeginRun(true);
    Event.X = x;
    Event.Y = y;
    Event.Kind = kind;
    SetParams(kind, Block().randomPrms != 0);
    PlaceStep();
    AnimateStep();
}

// Fills Event for a beam of the given kind but leaves its position alone. A kind other than 'd' is
// a trail, whose settings are also saved so that PlaceFreeEvent can repeat them.
void BeamEff::SetParams(char kind, bool random)
{
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    TBeamEvent e = EventAs<TBeamEvent>(Event);
    e.kind = kind;
    const bool trail = kind != 'd';
    // An empty spectrum would leave nothing to draw from, so entry 0 stands in; PlaceStep then
    // refuses to place the beam.
    e.specIndex0 = int16_t(spectrum.count > 0 ? Random(spectrum.count) : 0);
    if (random) {
        e.shape = int16_t(Random(4));
        // Repeats weight the draw: out of 23, kPink and kTinted have two places each, kWarm three,
        // and the remaining modes four each.
        static constexpr int16_t kModes[23] = {4, 4, 4, 2, 2, 0, 0, 6, 6, 6, 6, 5,
                                               5, 5, 5, 3, 3, 3, 3, 1, 1, 1, 1};
        e.colourMode = kModes[Random(23)];
        e.colourStep0 = -float(Random(3) + 1);
        e.specStep0 = float(Random(2) + 1);
        // Six times in seven the angle comes from UpwardAngle; otherwise it is a random whole
        // degree.
        e.angle = Random(7) != 0 ? UpwardAngle(*this) : float(Random(360)) * kDegToRad;
        e.band = Random(5) == 0 ? 0 : 1;
        e.clamp = uint8_t(Random(2));
        if (!trail) {
            e.radius = int16_t(Random(44) + 66);
            const int r = Random(10);
            // Out of ten draws, 0 to 3 give a line, 4 to 6 a ray, 7 and 8 a short beam and 9 the
            // shortest.
            e.lengthKind = float(r <= 3 ? kLine : r <= 6 ? kRay : r <= 8 ? kShort : kShorter);
        } else {
            e.radius = int16_t(Random(22) + 22);
            e.lengthKind = float(Random(2) + 2);
        }
        e.amplitude = int16_t(Random(11) + 55);
        e.profile = uint8_t(Random(2));
        e.bandCount = uint8_t(trail ? Random(4) + 4 : Random(8) + 8);
    } else {
        const TBeamBlock b = Block();
        const TBeamKindFields& f = trail ? b.p : b.d;
        e.radius = f.radius;
        e.lengthKind = float(f.lengthKind);
        e.amplitude = f.amplitude;
        e.shape = f.shape;
        e.colourStep0 = -float(f.colourStep);
        e.specStep0 = float(f.specStep);
        e.colourMode = f.colourMode;
        e.profile = f.profile;
        // Kind 2 takes the set angle, 1 a draw from UpwardAngle, and other values a random
        // direction.
        if (f.angleKind == 2)
            e.angle = float(f.angle) * kDegToRad;
        else if (f.angleKind == 1)
            e.angle = UpwardAngle(*this);
        else
            e.angle = float(Random(360)) * kDegToRad;
        e.band = trail ? b.pBand : b.dBand;
        e.bandCount = trail ? b.pBandCount : b.dBandCount;
        e.clamp = trail ? b.pClamp : b.dClamp;
    }
    if (trail) {
        SavedRadius = e.radius;
        SavedAmp = e.amplitude;
        SavedColourStep = ClampShort(e.colourStep0);
        SavedSpecStep = ClampShort(e.specStep0);
        SavedColourMode = e.colourMode;
        SavedSpecIndex = e.specIndex0;
    }
    StoreEvent(Event, e);
    RandomizeParams();
    // RandomizeParams changes Event itself, so the local copy must be read again; storing the old
    // one would undo its choices.
    e = EventAs<TBeamEvent>(Event);
    if (trail) {
        // Saved after RandomizeParams so that the later beams of a trail repeat the shape and
        // profile really used.
        SavedShape = e.shape;
        SavedProfile = e.profile;
    }
    if (e.bandCount == 0)
        e.bandCount = kDefaultBandCount;
    StoreEvent(Event, e);
}

// Redraws shape, profile, band and clamp, and does so only in preset runs with random events
// switched on; a free run keeps what SetParams chose.
void BeamEff::RandomizeParams()
{
    if (!PresetRun || !RandomEvents)
        return;
    TBeamEvent e = EventAs<TBeamEvent>(Event);
    e.shape = int16_t(Random(4));
    e.profile = uint8_t(Random(2));
    e.band = Random(4) == 0 ? 0 : 1;
    e.clamp = uint8_t(Random(2));
    StoreEvent(Event, e);
}

// ---- the run ----------------------------------------------------------------------------------

bool BeamEff::StepRun()
{
    // Returns true when the run is over. A placed beam is aged and drawn in the same call, since
    // AnimateStep follows the placing.
    if (ReplayReady())
        return StepSequonReplay(false);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            // A preset pattern ends at frame 121 to 164, a free run at 111 to 165.
            EndFrame = int16_t(Random(44) + 121);
            NextFrame = 0;
        }
        // Without a sized frame nothing can be placed, so the run is reported as over.
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlacePresetEvents();
    } else {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(55) + 111);
            PatternState = 0;
            StepCount = 0;
            NextFrame = 0;
        }
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    if (AnimateStep()) {
        // Every beam has faded: a pattern with nothing left to place is over, another places its
        // next group at once.
        if (NextFrame > EndFrame)
            return true;
        // AnimateStep does not advance the frame when nothing is live, so without this the frame
        // would never reach NextFrame and the run would stand still.
        NextFrame = Prms.Frame;
    }
    return Prms.Frame >= EndFrame;
}

// Takes the colours, radius and shape that SetParams left in Event, so the beams of a group match;
// amplitude and length are set here instead.
void BeamEff::PlaceBeam(int32_t x, int32_t y, float angle, int16_t lengthKind)
{
    TBeamEvent e = EventAs<TBeamEvent>(Event);
    e.x = int16_t(x);
    e.y = int16_t(y);
    e.angle = angle;
    e.lengthKind = float(lengthKind);
    e.amplitude = kPresetAmp;
    StoreEvent(Event, e);
    PlaceStep();
}

// Sets NextFrame to EndFrame + 1 once a pattern has placed its last group, which StepRun reads as
// nothing left to place.
void BeamEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    auto start = [&] {
        SetParams('d', RandomPrms);
        // Caps the radius at a twentieth of the area's width. For a width of 800 that is 40, which
        // gives a spacing of 36.
        const int16_t radius = std::min<int16_t>(Event.Size, int16_t(g.areaWidth / 20));
        Event.Size = radius;
        Spacing = int16_t(eff_presets::RoundHalfAway(0.9f * float(radius)));
        PatternState = 1;
        StepCount = 0;
    };
    if (Preset == 1) {
        if (PatternState == 0) {
            start();
            Angle = int16_t(Random(11) + 80);
        }
        // Offsets are odd multiples of the spacing, so neighbours lie 1.8 radii apart and overlap
        // a little.
        const int32_t offset = (2 * StepCount + 1) * Spacing;
        // Angle is 80 to 90 degrees; the two beams of a pair get mirrored directions and lean
        // apart as the rows go down.
        const float t = float(Angle) * kDegToRad;
        PlaceBeam(g.areaLeft + offset, g.areaTop, t + kPi, kLine);
        PlaceBeam(g.areaLastX - offset, g.areaTop, kTwoPi - t, kLine);
        ++StepCount;
        // The pairs go on until one reaches four tenths of the width. At width 800 and spacing 36
        // the limit is 320, so the offsets 36, 108, 180, 252 and 324 give five pairs.
        if (offset < g.areaWidth / 2 - g.areaWidth / 10)
            NextFrame = int16_t(NextFrame + kPairEvery);
        else
            NextFrame = int16_t(EndFrame + 1);
        return;
    }
    if (Preset == 2) {
        if (PatternState == 0)
            start();
        const int32_t e = Spacing * (2 * StepCount + 1);
        // State 1 sends rays left and right from the middle column, state 2 up and down from the
        // middle row. They alternate for two rounds, the second at three times the spacing: four
        // groups of four rays.
        if (PatternState == 1) {
            PlaceBeam(cx - 1, g.areaTop + e, kPi, kRay);
            PlaceBeam(cx + 1, g.areaTop + e, 0.0f, kRay);
            PlaceBeam(cx - 1, g.areaLastY - e, kPi, kRay);
            PlaceBeam(cx + 1, g.areaLastY - e, 0.0f, kRay);
            PatternState = 2;
            NextFrame = int16_t(NextFrame + kCrossEvery);
            return;
        }
        PlaceBeam(g.areaLastX - e, cy - 1, kPi / 2.0f, kRay);
        PlaceBeam(g.areaLastX - e, cy + 1, 3.0f * kPi / 2.0f, kRay);
        PlaceBeam(g.areaLeft + e, cy - 1, kPi / 2.0f, kRay);
        PlaceBeam(g.areaLeft + e, cy + 1, 3.0f * kPi / 2.0f, kRay);
        PatternState = 1;
        if (++StepCount < 2)
            NextFrame = int16_t(NextFrame + kCrossEvery);
        else
            NextFrame = int16_t(EndFrame + 1);
        return;
    }
    // In this pattern Angle is a flag, 1 for a beam to the left and 0 for one to the right, and
    // StepCount is the vertical sense, -1 or 1.
    if (PatternState == 0) {
        SetParams('p', RandomPrms);
        Spacing = int16_t(4 * SavedRadius);
        // At least 2, so that Random gets a positive range even in a tiny area; the start falls in
        // the middle half.
        const int32_t qx = std::max(2, g.areaWidth / 4);
        const int32_t qy = std::max(2, g.areaHeight / 4);
        BeamX = int16_t(g.areaLeft + qx + Random(2 * qx));
        BeamY = int16_t(g.areaTop + qy + Random(2 * qy));
        Angle = int16_t(Random(2));
        StepCount = int16_t(Random(2) != 0 ? -1 : 1);
        PatternState = 1;
    }
    PlaceBeam(BeamX, BeamY, Angle == 1 ? kPi : 0.0f, kShort);
    // Near the side, or by a chance of 1 in 22, the beam turns round and stays in its column for
    // the next placing.
    if (Angle == 1) {
        if (BeamX - Spacing - kWanderMargin < g.areaLeft || Random(22) == 0)
            Angle = 0;
        else
            BeamX = int16_t(BeamX - Spacing);
    } else {
        if (BeamX + Spacing + kWanderMargin > g.areaLastX || Random(22) == 0)
            Angle = 1;
        else
            BeamX = int16_t(BeamX + Spacing);
    }
    const int32_t dy = 2 * SavedRadius * StepCount;
    const int32_t y = BeamY + dy;
    if (y >= g.areaTop + kWanderInset && y <= g.areaLastY - kWanderInset && Random(22) != 0) {
        BeamY = int16_t(y);
    } else {
        // A refused move reverses and steps the other way at once: from row 100 with a step of 20,
        // the beam goes to 80 instead of 120.
        StepCount = int16_t(-StepCount);
        BeamY = int16_t(BeamY - dy);
    }
    NextFrame = int16_t(NextFrame + kWanderEvery);
}

void BeamEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    // True while a trail still has beams to place. They repeat the saved settings and take their
    // angle from the last event.
    if (StepCount < PatternState) {
        TBeamEvent e = EventAs<TBeamEvent>(Event);
        e.kind = 'p';
        e.radius = SavedRadius;
        e.amplitude = SavedAmp;
        e.shape = SavedShape;
        e.profile = SavedProfile;
        e.colourStep0 = float(SavedColourStep);
        e.specStep0 = float(SavedSpecStep);
        e.colourMode = SavedColourMode;
        e.specIndex0 = SavedSpecIndex;
        auto stepAway = [this](int32_t last, int32_t first, int32_t end) {
            // Moves 33 to 54 pixels either way and turns back if that leaves the range: from 20
            // with an offset of -40 the result is 60, not -20.
            const int32_t offset = (Random(2) != 0 ? -1 : 1) * (Random(22) + 33);
            const int32_t moved = last + offset;
            return moved < first || moved > end ? last - offset : moved;
        };
        e.x = int16_t(stepAway(LastX, g.clipLeft, g.clipEndX));
        e.y = int16_t(stepAway(LastY, g.clipTop, g.clipEndY));
        StoreEvent(Event, e);
        ++StepCount;
        // Trail beams follow one per frame, then comes a pause of 12 to 23 frames.
        NextFrame = int16_t(StepCount < PatternState ? Prms.Frame + 1 : Prms.Frame + 12 + Random(12));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(4) == 3) {
        kind = 'p';
        // One draw in four starts a trail of 8 to 15 beams; StepCount starts at 1 because the beam
        // placed below is its first.
        PatternState = int16_t(Random(8) + 8);
        StepCount = 1;
        NextFrame = int16_t(Prms.Frame + 1);
    } else {
        NextFrame = int16_t(Prms.Frame + 12 + Random(12));
    }
    SetParams(kind, true);
    PickPosition(Event.Size, Event.Size, true, true);
    const int32_t reach = kind == 'p' ? g.areaHeight * 3 / 4 : g.areaHeight / 2;
    // Replaces the row from PickPosition, so beams start in the upper half of the area and trails
    // in its upper three quarters.
    Event.Y = int16_t(g.areaTop + Random(reach));
    PlaceStep();
}

// Turns the settings in Event into a running beam: checks and limits them, resets the values that
// change per frame, then appends the event and its geometry.
void BeamEff::PlaceStep()
{
    if (!WorkPic() || !Run || !FrameSized())
        return;
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0)
        return;
    TBeamEvent e = EventAs<TBeamEvent>(Event);
    // Floats from stored runs that are no numbers place nothing; the others are kept in range.
    if (!std::isfinite(e.angle) || !std::isfinite(e.colourStep0) || !std::isfinite(e.specStep0) ||
        !std::isfinite(e.lengthKind))
        return;
    const float count = float(spectrum.count);
    e.colourStep0 = std::clamp(e.colourStep0, -count, count);
    e.specStep0 = std::clamp(e.specStep0, -count, count);
    // Runs may come from storage made with a longer spectrum, so the entry is brought into the
    // present one.
    e.specIndex0 = int16_t(std::clamp<int32_t>(e.specIndex0, 0, spectrum.count - 1));
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    // Brings the angle to one turn by way of its slope. At 200 degrees dx and dy are both
    // negative, atan gives 20 degrees and the half turn restores 200. A dx near 0 is handled
    // apart, as the division would blow up.
    const float dx = 100.0f * std::cos(e.angle);
    const float dy = 100.0f * std::sin(e.angle);
    if (std::fabs(dx) > 0.001f) {
        e.slope = dy / dx;
        e.angle = float(std::atan(double(e.slope)));
        if (dx < 0.0f)
            e.angle += kPi;
        else if (dy < 0.0f)
            e.angle += kTwoPi;
    } else if (dy < 0.0f) {
        e.slope = -kVerticalSlope;
        e.angle = 3.0f * kPi / 2.0f;
    } else {
        e.slope = kVerticalSlope;
        e.angle = kPi / 2.0f;
    }
    e.radius = std::max(e.radius, kMinRadius);
    e.radiusF = float(e.radius);
    e.amplitude = std::max(e.amplitude, kMinAmp);
    e.strength = float(e.amplitude) / 100.0f;
    // The boost offsets the dimming by the profile and is capped at 1: amplitude 55 gives 0.55 *
    // 1.8 = 0.99.
    if (e.profile)
        e.strength = std::min(e.strength * kProfileBoost, 1.0f);
    e.specIndex = e.specIndex0;
    e.colourStep = e.colourStep0;
    e.specStep = e.specStep0;
    e.phase = 0.0f;
    e.pulse = 2;
    e.pulseStep = 2;
    e.pulseF = 0.5f;
    e.pulseInv = 0.5f;
    // The wave moves by half a turn in 12 to 29 frames.
    e.phaseStep = kPi / float(Random(18) + 12);
    e.startX = float(e.x);
    e.startY = float(e.y);
    StoreEvent(Event, e);
    // Must come before BuildBeams, which works from the last event of the run.
    AddEvent(Run, Event);
    BuildBeams(1.0f);
}

// Appends the geometry of the run's last event, so it has to be called once after each AddEvent.
void BeamEff::BuildBeams(float scale)
{
    if (!Run || Run->count <= 0)
        return;
    const TBeamEvent e = EventAs<TBeamEvent>(Run->events[Run->count - 1]);
    const TEffGeometry g = Geometry();
    TBeamGeom geom;
    const float a = std::isfinite(e.angle) ? e.angle : kPi / 2.0f;
    const float sinA = std::sin(a);
    const float cosA = std::cos(a);
    // Rows count downward: the beam runs along (cos a, -sin a).
    geom.dirX = cosA;
    geom.dirY = -sinA;
    geom.nX = sinA;
    geom.nY = cosA;
    const float slope = std::isfinite(e.slope) ? e.slope : kVerticalSlope;
    geom.horizontal = std::fabs(slope) <= kFlatSlope;
    geom.vertical = std::fabs(slope) > kSteepSlope;
    // Twice the longer side is more than the frame's diagonal, so a ray from a point inside the
    // frame leaves it before it ends.
    const float span = 2.0f * float(std::max(g.frameWidth, g.frameHeight));
    geom.r = std::clamp(std::isfinite(e.radiusF) ? e.radiusF : 2.0f, 2.0f, span + 2.0f) * scale;
    geom.sx = e.startX;
    geom.sy = e.startY;
    const bool trail = e.kind != 'd';
    const int lengthKind = std::clamp(Trunc(e.lengthKind), 0, 3);
    switch (lengthKind) {
    case kShorter: geom.length = geom.r * (trail ? 4.0f : 3.0f); break;
    case kShort: geom.length = geom.r * (trail ? 6.0f : 5.0f); break;
    case kRay: geom.length = span; break;
    default: {
        // A line through the whole clip rectangle, drawn from where it enters it.
        geom.finite = false;
        float t0 = -1.0e9f, t1 = 1.0e9f;
        // Cuts the stretch t0..t1 of the axis to the part between two opposite clip edges. An axis
        // parallel to them is not cut, but is empty if it lies outside them.
        auto slab = [&](float s, float d, float lo, float hi) {
            if (std::fabs(d) < 1.0e-6f) {
                if (s < lo || s > hi)
                    geom.empty = true;
                return;
            }
            float ta = (lo - s) / d, tb = (hi - s) / d;
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::max(t0, ta);
            t1 = std::min(t1, tb);
        };
        slab(geom.sx, geom.dirX, float(g.clipLeft), float(g.clipLastX));
        slab(geom.sy, geom.dirY, float(g.clipTop), float(g.clipLastY));
        if (t0 > t1)
            geom.empty = true;
        if (!geom.empty) {
            // With the start at column 100, a rightward direction and clip columns 0 to 799, t0 is
            // -100 and t1 is 699, so the line starts at column 0 with length 799. Distances along
            // it, and so its colours, count from there.
            geom.sx += t0 * geom.dirX;
            geom.sy += t0 * geom.dirY;
            geom.length = t1 - t0;
        }
        break;
    }
    }
    // The rows that the half width adds above and below the axis, since nY is the cosine.
    const float across = geom.r * std::fabs(cosA);
    const float ey = geom.sy + geom.length * geom.dirY;
    const float top = std::min(geom.sy, ey) - across;
    const float bottom = std::max(geom.sy, ey) + across;
    geom.rowMin = Trunc(std::floor(top)) - 1;
    geom.rowMax = Trunc(std::ceil(bottom)) + 1;
    // A slanted line is not cut at its ends, so its width can reach rows beyond them; the full
    // clip rows are used, with both bounds one row outside.
    if (!geom.finite && !geom.horizontal) {
        geom.rowMin = g.clipTop - 1;
        geom.rowMax = g.clipLastY + 1;
    }
    const bool narrowWave = e.colourMode == kSpectral || e.colourMode == kAdded;
    // With kPi / r the cosine passes one full period from edge to edge when pulseF is 1; the
    // narrow wave passes 2.2.
    geom.k1 = narrowWave ? 6.911504f / geom.r : kPi / geom.r;
    geom.k2 = geom.k1 * (narrowWave ? 3.0f : 4.0f);
    if (e.shape >= 2) {
        geom.da = 0.11f * geom.r;
        geom.ca = 0.8f * geom.da;
    } else {
        geom.da = geom.ca = 0.17f * geom.r;
    }
    geom.h = geom.r / 2.0f;
    geom.h2 = geom.h * geom.h;
    geom.invH2 = 1.0f / geom.h2;
    // Scales the largest difference of the two waves to one half, as the profile in
    // ColourPositions expects.
    geom.invWave = 1.0f / (2.0f * (geom.ca + geom.da));
    // The tint is in pixel order, so these are blue 111, green 55 and red 252.
    if (e.colourMode == kPink) {
        geom.tint[0] = 111;
        geom.tint[1] = 55;
        geom.tint[2] = 252;
    }
    Geoms.push_back(geom);
    // One geometry per event: anything else would draw the wrong beams.
    if (int32_t(Geoms.size()) != Run->count)
        platform::ExitOutOfMemory();
}

// Changes the starting step, which takes effect when PlaceStep copies it to specStep.
void BeamEff::ScaleReplayedEvent()
{
    TBeamEvent e = EventAs<TBeamEvent>(Event);
    e.specStep0 *= ScaleS;
    StoreEvent(Event, e);
}

// ---- animation --------------------------------------------------------------------------------

bool BeamEff::AnimateStep()
{
    // Returns true only when no beam is live; being unable to draw gives false, so StepRun does
    // not take it for a faded pattern.
    if (!HasImages() || !Run || !FrameSized())
        return false;
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0)
        return false;
    BufW = Geometry().frameWidth;
    BufH = Geometry().frameHeight;
    BufReady = true;
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TBeamEvent e = EventAs<TBeamEvent>(Run->events[i]);
        // The negated test also retires a strength that is no number.
        if (!(e.strength >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        // Judged before this frame's fading, so a beam that drops out below still brings one more
        // frame, which RenderFrame draws without it.
        live = true;
        // A beam placed in this frame is first drawn with its starting values.
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        int32_t index = e.specIndex + Trunc(e.colourStep, 1.0e6f);
        // One correction is enough because PlaceStep limits the step to the spectrum's length:
        // entry 2 with step -3 in 256 entries goes to 255. Anything still outside falls back to
        // the middle.
        if (index >= spectrum.count)
            index -= spectrum.count;
        else if (index < 0)
            index += spectrum.count;
        if (index < 0 || index >= spectrum.count)
            index = spectrum.count / 2;
        e.specIndex = int16_t(index);
        e.phase = std::isfinite(e.phase - e.phaseStep) ? WrapAngle(e.phase - e.phaseStep) : 0.0f;
        e.pulse = int16_t(e.pulse + e.pulseStep);
        // The pulse climbs by 2 to 100, turns, falls to 0 and turns again, so pulseF swings
        // between 0.5 and 1.5 while pulseInv mirrors it; their sum is 2.
        if ((e.pulseStep > 0 && e.pulse > 99) || (e.pulseStep < 0 && e.pulse < 1))
            e.pulseStep = int16_t(-e.pulseStep);
        e.pulseF = float(e.pulse) / 100.0f + 0.5f;
        e.pulseInv = 1.0f - float(e.pulse) / 100.0f + 0.5f;
        StoreEvent(Run->events[i], e);
    }
    if (live) {
        RenderFrame();
        ++Prms.Frame;
    }
    CopyPrmsToRun();
    return !live;
}

// ---- render -----------------------------------------------------------------------------------

void BeamEff::RenderFrame()
{
    TSpectrum spectrum;
    if (!SpectrumRenderReady(spectrum))
        return;
    const TSampleArea area = SampleArea();
    // The smaller count keeps the index valid in both lists; after ReleaseBuffers has emptied
    // Geoms, no beam is drawn.
    const int32_t drawn = std::min<int32_t>(Run->count, int32_t(Geoms.size()));

    // Points into Geoms, which therefore must not grow or be cleared while the frame is drawn.
    struct TDrawn {
        const TBeamGeom* geom;
        TBeamEvent e;
        float bandK;
    };
    std::vector<TDrawn> beams;
    for (int32_t i = 0; i < drawn; ++i) {
        const TBeamEvent e = EventAs<TBeamEvent>(Run->events[i]);
        const TBeamGeom& geom = Geoms[size_t(i)];
        if (!(e.strength > kDeadStrength) || geom.empty || !std::isfinite(e.pulseF) ||
            !std::isfinite(e.phase) || !std::isfinite(e.specStep))
            continue;
        const float bands = float(e.bandCount == 0 ? kDefaultBandCount : e.bandCount) * e.specStep;
        // A squared sine repeats after kPi, so the band repeats every `bands` units of position: 8
        // bands and a step of 2 give 16. A step of 0 would divide by zero and gets a fixed value.
        beams.push_back({&geom, e, bands == 0.0f ? kPi / 2.0f : kPi / bands});
    }

    // Each beam writes only inside its boxes, a few hundred of them at most for all beams (beyond
    // that the trace keeps one box around them all).
    constexpr int32_t kBoxBudget = 192;
    constexpr int32_t kFewestBandRows = 32;
    const int64_t areaRows = int64_t(area.lastRow) - area.firstRow + 1;
    // For 1080 rows and 10 beams this gives 10800 / 192 + 1 = 57 rows, hence 19 boxes per beam and
    // 190 in all.
    const int32_t bandRows =
        int32_t(std::max<int64_t>(kFewestBandRows, areaRows * int64_t(beams.size()) / kBoxBudget + 1));
    TrackDrawnBoxes();
    for (const TDrawn& b : beams)
        BeamBoxes(*b.geom, area, bandRows, [this](const TPixelBox& box) {
            // The box bounds are inclusive, while the trace is given ends one past the last column
            // and row.
            NoteDrawnBox(box.firstCol, box.lastCol + 1, box.firstRow, box.lastRow + 1);
        });
    if (Room->halos.size() < beams.size())
        Room->halos.resize(beams.size());
    // Filled before the rows are shared out, so the parallel bands only read the tables.
    for (size_t i = 0; i < beams.size(); ++i)
        if (!HaloReadsPicture(beams[i].e.colourMode))
            FillHaloTable(*beams[i].geom, beams[i].e.colourMode, spectrum, Room->halos[i]);
    const TDib& snapshot = *SnapPic();
    TDib& work = *WorkPic();
    const int32_t count = spectrum.count;
    const spectrum_colour::TModulo wrap(count);
    // Beams are drawn one over another in their order; each row is one of its own.
    platform::ParallelRows(area.firstRow, area.lastRow + 1, [&](int32_t y0, int32_t y1) {
        // Each band of rows has its own scratch, held until the band is done; its width covers the
        // widest range ColumnsOfRow can return.
        const auto lease = Room->bands.Borrow(area.lastCol - area.firstCol + 1);
        TWaveScratch& s = *lease;
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = work.Row(y);
            const uint8_t* still = snapshot.Row(y);
            for (size_t bi = 0; bi < beams.size(); ++bi) {
                const TDrawn& b = beams[bi];
                const TBeamGeom& gm = *b.geom;
                const THaloEntry* halos = HaloReadsPicture(b.e.colourMode) ? nullptr : Room->halos[bi].data();
                const TBeamEvent& e = b.e;
                if (!(y > gm.rowMin && y < gm.rowMax))
                    continue;
                const float py = float(y) - gm.sy;
                int32_t x0 = 0, x1 = -1;
                ColumnsOfRow(gm, area, py, x0, x1);
                // The wave sines of the row's pixels inside the beam are taken many at a time.
                const float kappa = gm.k1 * e.pulseF;
                // Both wave numbers follow the pulse, so the waves tighten and widen together.
                const float lambda = gm.k2 * e.pulseF;
                const float t = e.phase;
                const int32_t inside = WaveArguments(gm, e, TRowWave{py, kappa, lambda, t}, x0, x1, s);
                fast_trig::CosMany(s.cosArg.data(), s.cosine.data(), inside);
                fast_trig::SinMany(s.sinArg.data(), s.sine.data(), inside);
                // Must stand between the two uses of sinArg: the wave sines are taken above and
                // the band sines below.
                ColourPositions(gm, e, b.bandK, inside, s);
                if (e.band)
                    fast_trig::SinMany(s.sinArg.data(), s.sine.data(), inside);
                auto entry = [&](size_t j) {
                    // Position 10.3 with step 2 and index 250 gives 271.12, so entry 271, which
                    // wraps to 15 in a spectrum of 256.
                    return WrapIndex(Floor(s.base[j] * e.specStep + float(e.specIndex) + kIndexRound), wrap);
                };
                auto bandOffsetOf = [&](size_t j) {
                    // Without a band, sine still holds the wave values, so it must not be read
                    // here.
                    return e.band ? Trunc(kBandAmplitude * s.sine[j] * s.sine[j]) - kBandBase : 0;
                };
                int32_t i = 0;
                // Four neighbouring pixels at once where the halos are looked up.
                for (; halos && i + 4 <= inside; i += 4) {
                    const size_t j = size_t(i);
                    const int32_t x = s.col[j];
                    // Columns rise without repeats, so four entries are neighbours exactly when
                    // the last is three beyond the first.
                    if (s.col[j + 3] != x + 3) {
                        for (size_t l = j; l < j + 4; ++l)
                            PaintBeamPixel(gm, e, spectrum, halos, entry(l), row + int64_t(s.col[l]) * 3, nullptr,
                                           s.hp[l], bandOffsetOf(l));
                        continue;
                    }
                    const int32_t n[4] = {entry(j), entry(j + 1), entry(j + 2), entry(j + 3)};
                    const TInt4 bandOffset = {bandOffsetOf(j), bandOffsetOf(j + 1), bandOffsetOf(j + 2),
                                              bandOffsetOf(j + 3)};
                    PaintBeamFour(e, halos, n, row + int64_t(x) * 3, Load(s.hp.data() + j), bandOffset);
                }
                // Paints what the groups of four left over, and the whole row for modes that read
                // the picture, as these have no table and need the snapshot pixel.
                for (; i < inside; ++i) {
                    const size_t j = size_t(i);
                    const int32_t x = s.col[j];
                    PaintBeamPixel(gm, e, spectrum, halos, entry(j), row + int64_t(x) * 3, still + int64_t(x) * 3,
                                   s.hp[j], bandOffsetOf(j));
                }
            }
        }
    });
    FinishRenderKeepingQuality();
}

// ---- release and replay -----------------------------------------------------------------------

void BeamEff::ReleaseBuffers()
{
    // The scratch may be freed because no lease outlives the parallel rows of RenderFrame. Room
    // itself stays and grows again with the next frame.
    ReleaseCommon();
    Geoms.clear();
    Room->bands.Release();
    Room->halos.clear();
    Room->halos.shrink_to_fit();
}

// Draws one still frame of a recorded run with the strengths and phases as stored. AnimateStep is
// not called, so nothing fades.
void BeamEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    // Copied before BeginRun, which derives Factor from the speed.
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    if (spectrum_colour::EnsureSpectrum(Engine).count <= 0)
        return;
    BeginRun(false);
    if (!HasImages() || !Run)
        return;
    BufReady = true;
    for (int32_t i = 0; i < record->count; ++i) {
        // Added directly, not through PlaceStep, which would reset the recorded state to that of a
        // new beam.
        AddEvent(Run, record->events[i]);
        BuildBeams(1.0f);
    }
    RenderFrame();
    ReleaseBuffers();
}

// ---- script steps ------------------------------------------------------------------------------

void BeamEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}
