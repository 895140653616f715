#include "effects/aura_eff.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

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
#include "platform/math_consts.h"
#include "platform/parallel_rows.h"

using spectrum_colour::Floor;
using spectrum_colour::TSpectrum;
using spectrum_colour::Trunc;

namespace {

constexpr float kSpeedDivisor = 3333.0f;
constexpr int16_t kMinRadius = 2;
constexpr float kFaintStrength = 0.2f;  // weaker halos also fade their edges away
constexpr float kEdgeFade = 0.3f;
constexpr float kEdgeFadeScale = 3.3333f;
constexpr float kBandAmplitude = 88.8f;
constexpr int32_t kBandBase = 33;
constexpr int kDefaultBandCount = 8;
constexpr int kBandCountForK = 6;  // the band frequency takes a count of 0 as 6

enum : int16_t { kDisc, kRing, kFlower12, kFlower24 };
enum : int16_t { kPlain, kAdditive, kInverting, kSolarising, kDarkInverting, kRotated };

// Library row defaults.
constexpr uint8_t kRowPresetMark = 10;
constexpr std::array<uint8_t, 9> kRowDefaults{10, 10, 10, 10, 10, 10, 11, 0, 0};
constexpr size_t kRowBandByte = 7;
constexpr size_t kRowClampByte = 8;

// Preset patterns.
constexpr int16_t kPresetAmp = 90;
constexpr int16_t kStillEvery = 88;
constexpr int16_t kBouquetEvery = 11;
constexpr int16_t kBouquetPause = 22;
constexpr int16_t kBouquetSteps = 12;
constexpr float kDiagonal = 0.707f;
constexpr int16_t kSweepEvery = 22;
constexpr int kSweepHalos = 7;
constexpr int32_t kSweepInset = 0;  // the pattern never sets an inset of its own


// Reflects a spectrum position into the table; the middle entry when it is still outside.
int32_t ReflectIndex(int64_t i, int32_t count, const spectrum_colour::TModulo& period)
{
    if (i >= count) {
        i = period.Of(i);
        if (i >= count)
            i = int64_t(2) * count - i - 1;
    } else if (i < 0) {
        i = -i;
    }
    return i >= 0 && i < count ? int32_t(i) : count / 2;
}

// A disc or ring looks the same at every pixel of one squared distance from its centre, so a
// frame works that look out once per distance instead of once per pixel.
struct TRingEntry {
    float f = 0.0f;        // shape weight
    int16_t band = 0;      // band brightness offset
    uint8_t halo[3] = {};  // spectrum colour, pixel order
    uint8_t painted = 0;   // 0: the picture stays as it is at this distance
};

// One halo as the render sees it: validated, with its box.
struct THalo {
    int32_t x = 0, y = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;  // inclusive, inside the clip rectangle
    int16_t shape = 0;
    int16_t mode = 0;
    float r = 0.0f;       // radius
    float petal = 0.0f;   // petal depth
    float petals = 0.0f;  // petal count
    float outer = 0.0f;
    float inner2 = 0.0f, outer2 = 0.0f;
    float ringHalf = 1.0f, ringCentre = 0.0f;
    float angle = 0.0f;
    float specIndex = 0.0f, specStep = 0.0f;
    float bandK = 0.0f;
    float strength = 0.0f;
    spectrum_colour::TModulo period;  // twice the spectrum's entries
    bool band = false, clamp = false;
    const TRingEntry* rings = nullptr;  // discs and rings: this frame's look per squared distance
    int64_t ringCount = 0;
    bool tabledAngles = false;  // flowers: polar angles from the angle table
};

// Flowers reaching further than this work their angles out per pixel (the table would take
// 4 x 2 x reach^2 bytes).
constexpr int32_t kMaxAngleReach = 1200;

// Tables larger than this share of the halo's box are not worth making.
constexpr int64_t kRingTableShare = 2;
constexpr int32_t kRingTableRows = 4096;

bool Finite(std::initializer_list<float> values)
{
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

[[gnu::always_inline]] inline TColour HaloColour(const THalo& h, const TSpectrum& spectrum, float e)
{
    const int32_t i = ReflectIndex(Floor(e * h.specStep + h.specIndex + 0.5f), spectrum.count, h.period);
    const TColour halo = spectrum.At(i);
    if (h.mode == kRotated)
        return TColour{halo[2], halo[0], halo[1]};  // (G, B, R) as (r, g, b)
    return halo;
}

// The band's brightness offset at spectrum distance e: from the sine of BandAngle.
[[gnu::always_inline]] inline float BandAngle(const THalo& h, float e)
{
    return (e + h.specIndex) * h.bandK;
}

[[gnu::always_inline]] inline int32_t BandFromSine(float s)
{
    return Trunc(kBandAmplitude * s * s) - kBandBase;
}

// Shape weight f and spectrum distance e of a disc or ring at squared distance n; false outside.
[[gnu::always_inline]] inline bool RoundShape(const THalo& h, float n, float& f, float& e)
{
    // The centre pixel itself is never painted.
    if (!(n > h.inner2 && n < h.outer2))
        return false;
    const float rho = std::sqrt(n);
    if (h.shape == kDisc) {
        e = rho;
        f = 1.0f - n / h.outer2;
    } else {
        e = std::fabs(rho - h.ringCentre);
        f = 1.0f - (e / h.ringHalf) * (e / h.ringHalf);
    }
    return true;
}

// Fills `table` (kept between frames) with the looks of a disc or ring at the squared distances
// dx^2 + dy^2 its rows read for |dx|, |dy| up to `reach`; the other entries (most integers are
// no sum of two squares) stay unpainted and are never read. The distances read are first marked
// in `painted`.
void FillRingTable(std::vector<TRingEntry>& table, const THalo& h, const TSpectrum& spectrum, int64_t size,
                   int32_t reach)
{
    table.assign(size_t(size), TRingEntry{});
    // Two offsets may meet at one distance (25 = 3^2 + 4^2 = 5^2 + 0^2): the marks are atomic.
    platform::ParallelRows(0, reach + 1, [&](int32_t x0, int32_t x1) {
        for (int64_t dx = x0; dx < x1; ++dx)
            for (int64_t dy = 0; dy <= dx && dx * dx + dy * dy < size; ++dy)
                std::atomic_ref<uint8_t>(table[size_t(dx * dx + dy * dy)].painted).store(1, std::memory_order_relaxed);
    }, 16);
    const int64_t rows = (size + kRingTableRows - 1) / kRingTableRows;
    platform::ParallelRows(0, int32_t(rows), [&](int32_t r0, int32_t r1) {
        // A row's band sines are taken together once its looks are known.
        std::vector<float> angles, sines;
        std::vector<int64_t> at;
        if (h.band) {
            angles.resize(size_t(kRingTableRows));
            sines.resize(size_t(kRingTableRows));
            at.resize(size_t(kRingTableRows));
        }
        for (int32_t r = r0; r < r1; ++r) {
            const int64_t end = std::min(size, int64_t(r + 1) * kRingTableRows);
            int32_t banded = 0;
            for (int64_t n = int64_t(r) * kRingTableRows; n < end; ++n) {
                TRingEntry& entry = table[size_t(n)];
                if (!entry.painted)
                    continue;
                entry.painted = 0;
                float f = 0.0f, e = 0.0f;
                if (!RoundShape(h, float(n), f, e) || f == 0.0f)
                    continue;
                entry.f = f;
                const TColour halo = HaloColour(h, spectrum, e);
                for (int c = 0; c < 3; ++c)
                    entry.halo[c] = uint8_t(halo[c]);
                if (h.band) {
                    angles[size_t(banded)] = BandAngle(h, e);
                    at[size_t(banded++)] = n;
                }
                entry.painted = 1;
            }
            if (banded == 0)
                continue;
            fast_trig::SinMany(angles.data(), sines.data(), banded);
            for (int32_t j = 0; j < banded; ++j)
                table[size_t(at[size_t(j)])].band = int16_t(BandFromSine(sines[size_t(j)]));
        }
    }, 1);
}

// The squared distances a disc or ring table covers: every one below the outer radius's.
int64_t RingTableSize(const THalo& h)
{
    const double outer2 = double(h.outer2);
    if (!(outer2 < 4.0e9))
        return -1;
    return int64_t(outer2) + 1;
}

// The polar angles of a flower depend only on a pixel's offset from the centre, so they are
// worked out once for the largest reach in use and kept. Offset (dx, dy) with dx > 0 keeps the
// arc tangent of -dy / dx; an offset with dx < 0 has the same quotient as its mirror (-dx, -dy).
void GrowAngleTable(std::vector<float>& table, int32_t& reach, int32_t wanted)
{
    if (wanted <= reach)
        return;
    const int32_t width = 2 * wanted + 1;
    std::vector<float> grown(size_t(width) * size_t(wanted));
    platform::ParallelRows(-wanted, wanted + 1, [&](int32_t y0, int32_t y1) {
        for (int32_t dy = y0; dy < y1; ++dy) {
            float* row = grown.data() + size_t(dy + wanted) * size_t(wanted);
            const float up = float(-dy);
            for (int32_t dx = 1; dx <= wanted; ++dx)
                row[dx - 1] = std::atan(up / float(dx));
        }
    });
    table = std::move(grown);
    reach = wanted;
}

struct TAngleTable {
    const float* data = nullptr;
    int32_t reach = 0;

    // The arc tangent of -dy / dx for 0 < dx <= reach, indexed by dx; |dy| <= reach.
    const float* Row(int32_t dy) const { return data + (int64_t(dy) + reach) * reach - 1; }
};

// The halo over one pixel: the colour mode mixes it with the picture, bands brighten it, and it
// is blended with weight f.
[[gnu::always_inline]] inline void PaintPixel(const THalo& h, uint8_t* pixel, TColour halo, float f, int32_t bandOffset)
{
    float k = f < kEdgeFade ? f * kEdgeFadeScale : 1.0f;
    if (h.strength < kFaintStrength)
        k *= h.strength * 5.0f;
    namespace lanes = spectrum_colour::lanes;
    lanes::TInt4 picture = lanes::Bytes(pixel);
    lanes::TInt4 colour = lanes::Of(halo);
    switch (h.mode) {
    case kAdditive:
        colour += picture;
        break;
    case kInverting:
        lanes::InvertTowards(picture, colour, k, false);
        break;
    case kSolarising:
        colour = lanes::Select(picture > 127, 255 - picture, colour);
        break;
    case kDarkInverting:
        lanes::InvertTowards(picture, colour, k, true);
        break;
    default:
        break;
    }
    if (h.band)
        lanes::AddBand(colour, bandOffset, h.clamp);
    if (h.clamp)
        colour = lanes::Clamped(colour);
    lanes::Blend(pixel, picture, colour, f * h.strength);
}

// PaintPixel of the four neighbouring pixels from p: halo[c] holds channel c of their halos, f
// their weights and bandOffset their band offsets, a pixel a lane, each lane by PaintPixel's
// operations in its order.
[[gnu::always_inline]] inline void PaintFour(const THalo& h, uint8_t* p, spectrum_colour::lanes::TInt4 halo[3],
                                             spectrum_colour::lanes::TFloat4 f,
                                             spectrum_colour::lanes::TInt4 bandOffset)
{
    namespace lanes = spectrum_colour::lanes;
    lanes::TInt4 picture[3];
    lanes::FourPixels(p, picture);
    switch (h.mode) {
    case kAdditive:
        for (int c = 0; c < 3; ++c)
            halo[c] += picture[c];
        break;
    case kInverting:
    case kDarkInverting: {
        const lanes::TFloat4 none = {};
        lanes::TFloat4 k = lanes::Select(f < kEdgeFade, f * kEdgeFadeScale, none + 1.0f);
        if (h.strength < kFaintStrength)
            k = k * (h.strength * 5.0f);
        lanes::InvertTowardsFour(picture, halo, k, h.mode == kDarkInverting);
        break;
    }
    case kSolarising:
        for (int c = 0; c < 3; ++c)
            halo[c] = lanes::Select(picture[c] > 127, 255 - picture[c], halo[c]);
        break;
    default:
        break;
    }
    if (h.band)
        lanes::AddBandFour(halo, bandOffset, h.clamp);
    if (h.clamp)
        for (int c = 0; c < 3; ++c)
            halo[c] = lanes::Clamped(halo[c]);
    lanes::BlendFour(p, picture, halo, f * h.strength);
}

// Per-band room for one row's pixels: a flower's, so that their sines are taken many at a time,
// and a disc's or ring's looks.
struct TFlowerScratch {
    void Fit(int32_t width)
    {
        if (col.size() >= size_t(width))
            return;
        for (std::vector<float>* v : {&n, &f, &e, &arg, &sine})
            v->resize(size_t(width));
        col.resize(size_t(width));
        looks.resize(size_t(width));
    }
    std::vector<int32_t> col;
    std::vector<float> n, f, e, arg, sine;
    std::vector<TRingEntry> looks;
};

// A row of a disc or ring reads the table at dx^2 + dy^2, which strides through it ever faster
// away from the centre: the looks of the row's distances are fetched first, loads that do not
// wait on each other and are shared by both sides of the centre, and the row then painted from
// them.
void PaintRingRow(const THalo& h, TFlowerScratch& s, uint8_t* row, int32_t left, int32_t right, int64_t dy2)
{
    const int64_t dxLeft = int64_t(left) - h.x, dxRight = int64_t(right) - h.x;
    const int64_t nearest = dxLeft > 0 ? dxLeft : dxRight < 0 ? -dxRight : 0;
    const int64_t farthest = std::max(std::abs(dxLeft), std::abs(dxRight));
    TRingEntry* looks = s.looks.data();
    for (int64_t dx = nearest; dx <= farthest; ++dx) {
        const int64_t n = dx * dx + dy2;
        looks[dx - nearest] = n < h.ringCount ? h.rings[n] : TRingEntry{};
    }
    auto lookOf = [&](int32_t x) -> const TRingEntry& { return looks[std::abs(int64_t(x) - h.x) - nearest]; };
    int32_t x = left;
    // Four neighbouring pixels at once where all four are painted.
    for (; x + 3 <= right; ++x) {
        const TRingEntry* four[4] = {&lookOf(x), &lookOf(x + 1), &lookOf(x + 2), &lookOf(x + 3)};
        if (four[0]->painted & four[1]->painted & four[2]->painted & four[3]->painted) {
            spectrum_colour::lanes::TInt4 halo[3];
            for (int c = 0; c < 3; ++c)
                halo[c] = spectrum_colour::lanes::TInt4{four[0]->halo[c], four[1]->halo[c], four[2]->halo[c],
                                                        four[3]->halo[c]};
            const spectrum_colour::lanes::TFloat4 f = {four[0]->f, four[1]->f, four[2]->f, four[3]->f};
            const spectrum_colour::lanes::TInt4 band = {four[0]->band, four[1]->band, four[2]->band, four[3]->band};
            PaintFour(h, row + int64_t(x) * 3, halo, f, band);
            x += 3;
            continue;
        }
        const TRingEntry& entry = *four[0];
        if (entry.painted)
            PaintPixel(h, row + int64_t(x) * 3, TColour{entry.halo[0], entry.halo[1], entry.halo[2]}, entry.f,
                       entry.band);
    }
    for (; x <= right; ++x) {
        const TRingEntry& entry = lookOf(x);
        if (!entry.painted)
            continue;
        const TColour halo{entry.halo[0], entry.halo[1], entry.halo[2]};
        PaintPixel(h, row + int64_t(x) * 3, halo, entry.f, entry.band);
    }
}

// Paints the listed pixels of a row: pixel j at column s.col[j] with weight s.f[j], spectrum
// distance s.e[j] and (with bands on) band sine s.sine[j]; four neighbouring ones at once.
void PaintListedRow(const THalo& h, const TSpectrum& spectrum, const TFlowerScratch& s, uint8_t* row, int32_t count)
{
    auto bandOf = [&](int32_t j) { return h.band ? BandFromSine(s.sine[size_t(j)]) : 0; };
    int32_t j = 0;
    for (; j + 3 < count; ++j) {
        const int32_t x = s.col[size_t(j)];
        if (s.col[size_t(j) + 3] == x + 3) {
            TColour c4[4];
            for (int l = 0; l < 4; ++l)
                c4[l] = HaloColour(h, spectrum, s.e[size_t(j + l)]);
            spectrum_colour::lanes::TInt4 halo[3];
            for (int c = 0; c < 3; ++c)
                halo[c] = spectrum_colour::lanes::TInt4{c4[0][c], c4[1][c], c4[2][c], c4[3][c]};
            const spectrum_colour::lanes::TInt4 band = {bandOf(j), bandOf(j + 1), bandOf(j + 2), bandOf(j + 3)};
            spectrum_colour::lanes::TFloat4 f;
            std::memcpy(&f, s.f.data() + j, sizeof(f));
            PaintFour(h, row + int64_t(x) * 3, halo, f, band);
            j += 3;
            continue;
        }
        PaintPixel(h, row + int64_t(x) * 3, HaloColour(h, spectrum, s.e[size_t(j)]), s.f[size_t(j)], bandOf(j));
    }
    for (; j < count; ++j)
        PaintPixel(h, row + int64_t(s.col[size_t(j)]) * 3, HaloColour(h, spectrum, s.e[size_t(j)]), s.f[size_t(j)],
                   bandOf(j));
}

// A disc or ring row without a table: the shape of each pixel, then the band sines of those
// painted taken together, then the paint.
void PaintRoundRow(const THalo& h, const TSpectrum& spectrum, TFlowerScratch& s, uint8_t* row, int32_t left,
                   int32_t right, int64_t dy2)
{
    int32_t count = 0;
    for (int32_t x = left; x <= right; ++x) {
        const int32_t dx = x - h.x;
        float f = 0.0f, e = 0.0f;
        // A zero weight leaves the picture as it is in every colour mode.
        if (!RoundShape(h, float(int64_t(dx) * dx + dy2), f, e) || f == 0.0f)
            continue;
        s.col[size_t(count)] = x;
        s.f[size_t(count)] = f;
        s.e[size_t(count)] = e;
        s.arg[size_t(count)] = BandAngle(h, e);
        ++count;
    }
    if (h.band)
        fast_trig::SinMany(s.arg.data(), s.sine.data(), count);
    PaintListedRow(h, spectrum, s, row, count);
}

// A flower row in three passes: the petal sines of the pixels inside the outer circle, then the
// band sines of those inside the petals, then the paint.
void PaintFlowerRow(const THalo& h, const TSpectrum& spectrum, const TAngleTable& angles, TFlowerScratch& s,
                    uint8_t* row, int32_t left, int32_t right, int32_t dy)
{
    const int64_t dy2 = int64_t(dy) * dy;
    const float up = float(-dy);
    const float* arcRow = h.tabledAngles ? angles.Row(dy) : nullptr;
    const float* mirrorRow = h.tabledAngles ? angles.Row(-dy) : nullptr;
    int32_t inside = 0;
    for (int32_t x = left; x <= right; ++x) {
        const int32_t dx = x - h.x;
        const float n = float(int64_t(dx) * dx + dy2);
        // The centre pixel itself is never painted.
        if (!(n > h.inner2 && n < h.outer2))
            continue;
        float theta = 0.0f;
        if (dx == 0) {
            theta = up > 0.0f ? kPi / 2.0f : 3.0f * kPi / 2.0f;
        } else {
            if (arcRow)
                theta = dx < 0 ? mirrorRow[-dx] : arcRow[dx];
            else
                theta = std::atan(up / float(dx));
            if (dx < 0)
                theta += kPi;
            else if (up < 0.0f)
                theta += kTwoPi;
        }
        s.col[size_t(inside)] = x;
        s.n[size_t(inside)] = n;
        s.arg[size_t(inside)] = (theta - h.angle) * h.petals;
        ++inside;
    }
    fast_trig::SinMany(s.arg.data(), s.sine.data(), inside);
    int32_t petal = 0;
    for (int32_t j = 0; j < inside; ++j) {
        const float n = s.n[size_t(j)];
        const float rho = std::sqrt(n);
        const float pr = h.r + h.petal * s.sine[size_t(j)];
        if (!(rho < pr))
            continue;
        const float f = (pr * pr - n) / (pr * pr);
        // A zero weight leaves the picture as it is in every colour mode.
        if (f == 0.0f)
            continue;
        const float e = rho * pr / h.r;
        s.col[size_t(petal)] = s.col[size_t(j)];
        s.f[size_t(petal)] = f;
        s.e[size_t(petal)] = e;
        s.arg[size_t(petal)] = BandAngle(h, e);
        ++petal;
    }
    if (h.band)
        fast_trig::SinMany(s.arg.data(), s.sine.data(), petal);
    PaintListedRow(h, spectrum, s, row, petal);
}

void PaintHaloRow(const THalo& h, const TSpectrum& spectrum, const TAngleTable& angles, TFlowerScratch& scratch,
                  uint8_t* row, int32_t y)
{
    const int32_t dy = y - h.y;
    // Only the columns inside the outer circle of this row.
    const float across = h.outer2 - float(int64_t(dy) * dy);
    if (!(across > 0.0f))
        return;
    const int32_t reach = Trunc(std::sqrt(across)) + 1;
    const int32_t left = std::max(h.left, h.x - reach);
    const int32_t right = std::min(h.right, h.x + reach);
    if (h.rings)
        PaintRingRow(h, scratch, row, left, right, int64_t(dy) * dy);
    else if (h.shape < kFlower12)
        PaintRoundRow(h, spectrum, scratch, row, left, right, int64_t(dy) * dy);
    else
        PaintFlowerRow(h, spectrum, angles, scratch, row, left, right, dy);
}

}  // namespace

// What a frame needs beside the picture, kept between frames.
struct TAuraRoom {
    std::vector<std::vector<TRingEntry>> ringTables;
    TBandScratch<TFlowerScratch> bands;
};

// ---- construction and options -----------------------------------------------------------------

AuraEff::AuraEff(TQuoEngine* engine, TCanvas* canvas, TScriptPlayer* player, int32_t typeCode)
    : TQuoEff(engine, canvas, player, typeCode), Room(std::make_unique<TAuraRoom>())
{
    PresetCount = kPresetCount;
    if (TSeqLibRow* row = LibraryRow()) {
        const TAuraBlock b = Block();
        std::array<uint8_t, 9> seed = kRowDefaults;
        seed[kRowBandByte] = b.dBand;
        seed[kRowClampByte] = b.dClamp;
        SeedLibraryRow(*row, row->presetBytes[0] < kRowPresetMark, seed);
    }
}

AuraEff::~AuraEff() = default;

TAuraBlock AuraEff::Block() const
{
    return BlockAs<TAuraBlock>(class_block_defaults::kAuraPrms);
}

void AuraEff::BeginRun(bool fromOptions)
{
    if (fromOptions) {
        const TAuraBlock b = Block();
        TakeRunOptions(b.speed, b.edgeOpt);
    }
    BeginRunCommon();
    StepCounter = 0;
    TrailIndex = 0;
    Factor = 1.0f - float(Prms.Speed) / kSpeedDivisor;
    OpenRunRecord();
}

void AuraEff::ChoosePreset(int32_t preset, bool random, int32_t, int32_t, int32_t)
{
    ChoosePresetNumber(preset, random, Block().randomPrms != 0);
    StartChosenPreset();
}

void AuraEff::StartAt(int16_t x, int16_t y, char kind)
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

void AuraEff::SetParams(char kind, bool random)
{
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    TAuraEvent e = EventAs<TAuraEvent>(Event);
    e.kind = kind;
    const bool trail = kind != 'd';
    e.specIndex0 = float(spectrum.count > 0 ? Random(spectrum.count) : 0);
    if (random) {
        const int r = Random(11);
        e.shape = int16_t(r <= 2 ? kDisc : r <= 4 ? kRing : r <= 7 ? kFlower12 : kFlower24);
        e.colourMode = int16_t(Random(6));
        e.moving = Random(2) != 0 ? 1 : 0;
        e.driftX = SignedDraw(Random(5) + 1);
        e.driftY = SignedDraw(Random(5) + 1);
        e.colourStep0 = float(SignedDraw(Random(3) + 3));
        e.specStep0 = float(SignedDraw(Random(3) + 1));
        e.band = Random(5) != 0 ? 1 : 0;
        e.clamp = uint8_t(Random(2));
        e.radius = int16_t(trail ? Random(44) + 44 : Random(111) + 111);
        e.amplitude = int16_t(Random(30) + 55);
        e.bandCount = uint8_t(trail ? Random(4) + 4 : Random(8) + 8);
    } else {
        const TAuraBlock b = Block();
        e.radius = trail ? b.pRadius : b.dRadius;
        e.amplitude = trail ? b.pAmp : b.dAmp;
        e.shape = trail ? b.pShape : b.dShape;
        e.colourStep0 = float(trail ? b.pColourStep : b.dColourStep);
        e.specStep0 = float(trail ? b.pSpecStep : b.dSpecStep);
        e.moving = trail ? b.pMoving : b.dMoving;
        e.driftX = trail ? b.pDrift : b.dDrift;
        e.colourMode = trail ? b.pColourMode : b.dColourMode;
        e.band = trail ? b.pBand : b.dBand;
        e.bandCount = trail ? b.pBandCount : b.dBandCount;
        e.clamp = trail ? b.pClamp : b.dClamp;
        e.driftY = e.driftX;
        if (Random(2) != 0)
            e.driftX = int16_t(-e.driftX);
        if (Random(2) != 0)
            e.driftY = int16_t(-e.driftY);
    }
    e.startAngle = float(Random(360)) * kDegToRad;
    e.spin = float(Random(3) + 1) * kDegToRad * 0.5f;
    if (Random(2) != 0)
        e.spin = -e.spin;
    StoreEvent(Event, e);
    RandomizeParams();
    if (Event.At<uint8_t>(offsetof(TAuraEvent, bandCount)) == 0)
        Event.SetAt<uint8_t>(offsetof(TAuraEvent, bandCount), kDefaultBandCount);
}

void AuraEff::RandomizeParams()
{
    if (!PresetRun || !RandomEvents)
        return;
    TAuraEvent e = EventAs<TAuraEvent>(Event);
    if (Random(6) == 0)
        e.colourMode = kInverting;
    else
        e.colourMode = int16_t(Random(11) != 0 ? Random(6) : kDarkInverting);
    e.band = Random(4) == 0 ? 0 : 1;
    e.clamp = uint8_t(Random(2));
    StoreEvent(Event, e);
}

void AuraEff::SaveTrail()
{
    const TAuraEvent e = EventAs<TAuraEvent>(Event);
    Radius = e.radius;
    SavedAmp = e.amplitude;
    SavedShape = e.shape;
    SavedColourStep = int16_t(Trunc(e.colourStep0, 32767.0f));
    Offset = int16_t(Trunc(e.specStep0, 32767.0f));
    SavedColourMode = e.colourMode;
    StepX = e.driftX;
    StepY = e.driftY;
    SavedSpecIndex = int16_t(Trunc(e.specIndex0, 32767.0f));
    Speed = e.moving;
}

// ---- the run ----------------------------------------------------------------------------------

bool AuraEff::StepRun()
{
    if (ReplayReady())
        return StepSequonReplay(false);
    if (PresetRun) {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Preset == 1 ? Random(101) + 101 : Random(101) + 202);
            NextFrame = 0;
        }
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlacePresetEvents();
    } else {
        if (!Run) {
            BeginRun(true);
            EndFrame = int16_t(Random(181) + 202);
            StepCounter = 0;
            TrailIndex = 0;
            NextFrame = 0;
        }
        if (!FrameSized())
            return true;
        if (Prms.Frame >= NextFrame)
            PlaceFreeEvent();
    }
    // A run whose halos have all faded places its next group at once.
    if (AnimateStep())
        NextFrame = Prms.Frame;
    return Prms.Frame >= EndFrame;
}

void AuraEff::PlaceAt(int32_t x, int32_t y)
{
    Event.X = int16_t(x);
    Event.Y = int16_t(y);
    PlaceStep();
}

bool AuraEff::PlacePresetEvents()
{
    const TEffGeometry g = Geometry();
    const int32_t cx = g.areaLeft + g.areaWidth / 2;
    const int32_t cy = g.areaTop + g.areaHeight / 2;
    auto still = [this](int16_t shape, int32_t radius) {
        TAuraEvent e = EventAs<TAuraEvent>(Event);
        e.kind = 'd';
        e.moving = 0;
        e.amplitude = kPresetAmp;
        e.shape = shape;
        e.radius = int16_t(radius);
        StoreEvent(Event, e);
    };
    if (Preset == 1) {
        SetParams('d', RandomPrms);
        const int16_t shape = EventAs<TAuraEvent>(Event).shape;
        float radius = float(std::min(g.areaWidth / 2, g.areaHeight / 2) - 1);
        if (shape == kFlower12)
            radius /= 1.16f;
        else if (shape == kFlower24)
            radius /= 1.2f;
        still(shape, eff_presets::RoundHalfAway(radius));
        PlaceAt(cx, cy);
        NextFrame = int16_t(NextFrame + kStillEvery);
        return true;
    }
    if (Preset == 2) {
        static constexpr int kCorner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const int16_t step = StepCounter;
        if (step == 0) {
            const int32_t gs = std::min(g.areaWidth / 4, g.areaHeight / 4);
            SetParams('d', RandomPrms);
            still(kFlower12, gs);
            PlaceAt(cx, cy);
            Radius = int16_t(gs / 2);
            Offset = int16_t(eff_presets::RoundHalfAway(float(gs + gs / 2) * kDiagonal));
        } else {
            if ((step - 1) % 4 == 0)
                SetParams('d', RandomPrms);
            still(kFlower12, Radius);
            const int* corner = kCorner[(step - 1) % 4];
            PlaceAt(cx + corner[0] * Offset, cy + corner[1] * Offset);
            if (step == 4) {
                Radius = int16_t(Radius / 2);
                Offset = int16_t(eff_presets::RoundHalfAway(float(Radius * 9) * kDiagonal));
            } else if (step == 8) {
                Radius = int16_t(Radius / 2);
                Offset = int16_t(eff_presets::RoundHalfAway(float(Radius * 21) * kDiagonal));
            }
        }
        if (step >= kBouquetSteps) {
            StepCounter = 0;
            NextFrame = int16_t(NextFrame + kBouquetPause);
        } else {
            StepCounter = int16_t(step + 1);
            NextFrame = int16_t(NextFrame + kBouquetEvery);
        }
        return true;
    }
    if (StepCounter == 0) {
        StepX = int16_t(eff_presets::RoundHalfAway(float(g.areaWidth) / 14.0f));
        StepY = int16_t(eff_presets::RoundHalfAway(float(g.areaHeight) / 14.0f));
        StepCounter = 1;
        Speed = uint8_t(Random(2) + 5);
    }
    SetParams('p', RandomPrms);
    TAuraEvent e = EventAs<TAuraEvent>(Event);
    e.moving = 1;
    for (int d = 0; d < kSweepHalos; ++d) {
        const int32_t k = 2 * d + 1;
        switch (StepCounter) {
        case 1:
            e.x = int16_t(g.areaLeft + k * StepX);
            e.y = int16_t(g.areaTop + kSweepInset);
            e.driftX = 0;
            e.driftY = Speed;
            break;
        case 2:
            e.x = int16_t(g.areaLastX - kSweepInset);
            e.y = int16_t(g.areaTop + k * StepY);
            e.driftX = int16_t(-Speed);
            e.driftY = 0;
            break;
        case 3:
            e.x = int16_t(g.areaLastX - k * StepX);
            e.y = int16_t(g.areaLastY - kSweepInset);
            e.driftX = 0;
            e.driftY = int16_t(-Speed);
            break;
        default:
            e.x = int16_t(g.areaLeft + kSweepInset);
            e.y = int16_t(g.areaLastY - k * StepY);
            e.driftX = Speed;
            e.driftY = 0;
            break;
        }
        StoreEvent(Event, e);
        PlaceStep();
    }
    StepCounter = int16_t(StepCounter >= 4 ? 1 : StepCounter + 1);
    NextFrame = int16_t(NextFrame + kSweepEvery);
    return true;
}

void AuraEff::PlaceFreeEvent()
{
    const TEffGeometry g = Geometry();
    if (TrailIndex < StepCounter) {
        TAuraEvent e = EventAs<TAuraEvent>(Event);
        e.kind = 'p';
        e.radius = int16_t(Random(44) + 44);
        e.amplitude = int16_t(Random(30) + 55);
        e.shape = SavedShape;
        e.colourStep0 = float(SavedColourStep);
        e.specStep0 = float(Offset);
        e.moving = Speed;
        e.driftX = StepX;
        e.driftY = StepY;
        e.colourMode = SavedColourMode;
        e.specIndex0 = float(SavedSpecIndex);
        auto stepAway = [this](int32_t last, int32_t first, int32_t end) {
            const int32_t offset = (Random(2) != 0 ? -1 : 1) * (Random(22) + 22);
            const int32_t moved = last + offset;
            return moved < first || moved > end ? last - offset : moved;
        };
        e.x = int16_t(stepAway(LastX, g.clipLeft, g.clipEndX));
        e.y = int16_t(stepAway(LastY, g.clipTop, g.clipEndY));
        StoreEvent(Event, e);
        ++TrailIndex;
        NextFrame = int16_t(TrailIndex < StepCounter ? Prms.Frame + 1 : Prms.Frame + 13 + Random(13));
        PlaceStep();
        return;
    }
    char kind = 'd';
    if (Random(4) == 3) {
        kind = 'p';
        StepCounter = int16_t(Random(6) + 10);
        TrailIndex = 1;
        NextFrame = int16_t(Prms.Frame + 1);
    } else {
        NextFrame = int16_t(Prms.Frame + 13 + Random(13));
    }
    SetParams(kind, true);
    if (kind == 'p')
        SaveTrail();
    const int32_t half = Event.Size / 2;
    PickPosition(half, half, true, false);
    PlaceStep();
}

void AuraEff::PlaceStep()
{
    if (!WorkPic() || !Run)
        return;
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0)
        return;
    TAuraEvent e = EventAs<TAuraEvent>(Event);
    // Spectrum floats from stored runs that are no numbers place nothing; the others are kept to
    // the table.
    if (!Finite({e.specIndex0, e.colourStep0, e.specStep0, e.startAngle, e.spin}))
        return;
    const float count = float(spectrum.count);
    e.specIndex0 = std::clamp(e.specIndex0, 0.0f, count - 1.0f);
    e.colourStep0 = std::clamp(e.colourStep0, -count, count);
    e.specStep0 = std::clamp(e.specStep0, -count, count);
    e.startAngle = std::clamp(e.startAngle, -kTwoPi, 2.0f * kTwoPi);
    e.spin = std::clamp(e.spin, -kPi, kPi);
    e.startFrame = Prms.Frame;
    LastX = e.x;
    LastY = e.y;
    e.strength = float(e.amplitude) / 100.0f;
    e.radius = std::max(e.radius, kMinRadius);
    e.curX = e.x;
    e.curY = e.y;
    e.radiusF = float(e.radius);
    e.driftXF = float(e.driftX);
    e.driftYF = float(e.driftY);
    e.specIndex = e.specIndex0;
    e.colourStep = e.colourStep0;
    e.specStep = e.specStep0;
    e.angle = e.startAngle;
    e.spinCopy = e.spin;
    StoreEvent(Event, e);
    AddEvent(Run, Event);
}

void AuraEff::ScaleReplayedEvent()
{
    TAuraEvent e = EventAs<TAuraEvent>(Event);
    e.specStep0 *= ScaleS;
    e.driftX = int16_t(eff_presets::RoundHalfAway(float(e.driftX) * ScaleX));
    e.driftY = int16_t(eff_presets::RoundHalfAway(float(e.driftY) * ScaleY));
    StoreEvent(Event, e);
}

// ---- animation --------------------------------------------------------------------------------

bool AuraEff::AnimateStep()
{
    if (!HasImages() || !Run)
        return false;
    const TSpectrum spectrum = spectrum_colour::EnsureSpectrum(Engine);
    if (spectrum.count <= 0 || !FrameSized())
        return false;
    const TEffGeometry g = Geometry();
    BufW = g.frameWidth;
    BufH = g.frameHeight;
    BufReady = true;
    const int32_t count = spectrum.count;
    bool live = false;
    for (int32_t i = 0; i < Run->count; ++i) {
        TAuraEvent e = EventAs<TAuraEvent>(Run->events[i]);
        if (!(std::fabs(e.strength) >= kDeadStrength)) {
            e.strength = 0.0f;
            StoreEvent(Run->events[i], e);
            continue;
        }
        live = true;
        if (e.startFrame >= Prms.Frame)
            continue;
        e.strength *= Factor;
        e.specIndex += e.colourStep;
        const int32_t whole = Trunc(e.specIndex);
        if (whole >= count || e.specIndex < 0.0f) {
            e.colourStep = -e.colourStep;
            if (Random(2) == 0)
                e.specStep = -e.specStep;
            if (e.specIndex < 0.0f)
                e.specIndex = -e.specIndex;
            else
                e.specIndex = 2.0f * float(count) - e.specIndex - 1.0f;
            if (!(e.specIndex >= 0.0f && e.specIndex < float(count)))
                e.specIndex = float(count / 2);
        }
        e.angle += e.spin;
        if ((e.spin > 0.0f && e.angle > kTwoPi) || (e.spin < 0.0f && e.angle < 0.0f))
            e.spin = -e.spin;
        if (e.moving) {
            const float r = e.radiusF;
            auto drift = [r](int16_t& pos, float& speed, int32_t first, int32_t last) {
                const int32_t step = Trunc(speed, 32767.0f);
                const int32_t moved = pos + step;
                if ((step > 0 && float(moved) > float(last) - r) || (step < 0 && float(moved) < float(first) + r)) {
                    speed = -speed;
                    pos = int16_t(pos - step);
                } else {
                    pos = int16_t(moved);
                }
            };
            drift(e.curX, e.driftXF, g.clipLeft, g.clipLastX);
            drift(e.curY, e.driftYF, g.clipTop, g.clipLastY);
        }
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

void AuraEff::RenderFrame()
{
    TSpectrum spectrum;
    if (!SpectrumRenderReady(spectrum))
        return;
    const TEffGeometry g = Geometry();
    const TSampleArea area = SampleArea();
    const float span = 2.0f * float(std::max(g.frameWidth, g.frameHeight)) + float(kMinRadius);

    std::vector<THalo> halos;
    for (int32_t i = 0; i < Run->count; ++i) {
        const TAuraEvent e = EventAs<TAuraEvent>(Run->events[i]);
        if (!(e.strength > kDeadStrength) ||
            !Finite({e.strength, e.radiusF, e.angle, e.specIndex, e.specStep}))
            continue;
        THalo h;
        h.x = e.curX;
        h.y = e.curY;
        h.shape = std::clamp<int16_t>(e.shape, kDisc, kFlower24);
        h.mode = e.colourMode;
        h.r = std::clamp(e.radiusF, float(kMinRadius), span);
        h.outer = h.r;
        if (h.shape >= kFlower12) {
            h.petal = h.r * (h.shape == kFlower12 ? 0.16f : 0.2f);
            h.petals = h.shape == kFlower12 ? 12.0f : 24.0f;
            h.outer = h.r + h.petal;
        }
        const int32_t reach = Trunc(std::floor(h.outer + 0.5f));
        h.left = std::max({h.x - reach, area.firstCol});
        h.right = std::min({h.x + reach, area.lastCol});
        h.top = std::max({h.y - reach, area.firstRow});
        h.bottom = std::min({h.y + reach, area.lastRow});
        if (h.left > h.right || h.top > h.bottom)
            continue;
        float inner = 0.0f;
        if (h.shape == kRing) {
            inner = 0.22f * h.outer;
            h.ringHalf = std::max(1.0f, (h.outer - inner) / 2.0f);
            h.ringCentre = h.ringHalf + inner;
        }
        h.inner2 = inner * inner;
        h.outer2 = h.outer * h.outer;
        h.angle = e.angle;
        h.specIndex = e.specIndex;
        h.specStep = e.specStep;
        const float bands = float(e.bandCount == 0 ? kBandCountForK : e.bandCount) * h.specStep;
        h.bandK = bands == 0.0f ? kPi / 2.0f : kPi / bands;
        h.strength = e.strength;
        h.period = spectrum_colour::TModulo(2 * spectrum.count);
        h.band = e.band != 0;
        h.clamp = e.clamp != 0;
        halos.push_back(h);
    }

    // Discs and rings whose table is smaller than their box take their look from it; flowers
    // within the angle table's largest reach take their angles from it.
    std::vector<std::vector<TRingEntry>>& ringTables = Room->ringTables;
    if (ringTables.size() < halos.size())
        ringTables.resize(halos.size());
    size_t tables = 0;
    int32_t angleReach = 0;
    for (THalo& h : halos) {
        const int32_t reach = std::max({h.x - h.left, h.right - h.x, h.y - h.top, h.bottom - h.y});
        if (h.shape >= kFlower12) {
            h.tabledAngles = reach <= kMaxAngleReach;
            if (h.tabledAngles)
                angleReach = std::max(angleReach, reach);
            continue;
        }
        const int64_t box = int64_t(h.right - h.left + 1) * (h.bottom - h.top + 1);
        const int64_t size = RingTableSize(h);
        if (size < 0 || size * kRingTableShare > box)
            continue;
        std::vector<TRingEntry>& table = ringTables[tables++];
        FillRingTable(table, h, spectrum, size, reach);
        h.rings = table.data();
        h.ringCount = size;
    }
    GrowAngleTable(AngleTable, AngleReach, angleReach);
    const TAngleTable angles{AngleTable.data(), AngleReach};

    // Each halo writes only inside its box.
    TrackDrawnBoxes();
    for (const THalo& h : halos)
        NoteDrawnBox(h.left, h.right + 1, h.top, h.bottom + 1);
    TDib& work = *WorkPic();
    // Halos are drawn one over another in their order; each row is one of its own.
    platform::ParallelRows(area.firstRow, area.lastRow + 1, [&](int32_t y0, int32_t y1) {
        const auto lease = Room->bands.Borrow(area.lastCol - area.firstCol + 1);
        TFlowerScratch& scratch = *lease;
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = work.Row(y);
            for (const THalo& h : halos)
                if (y >= h.top && y <= h.bottom)
                    PaintHaloRow(h, spectrum, angles, scratch, row, y);
        }
    });
    FinishRenderKeepingQuality();
}

// ---- release and replay -----------------------------------------------------------------------

void AuraEff::ReleaseBuffers()
{
    AngleTable = {};
    AngleReach = 0;
    Room->ringTables = {};
    Room->bands.Release();
    ReleaseCommon();
}

void AuraEff::ReplayRecord(const TEffRunRec* record)
{
    if (!record)
        return;
    Prms = record->prms;
    PresetRun = false;
    RandomPrms = false;
    if (spectrum_colour::EnsureSpectrum(Engine).count <= 0)
        return;
    BeginRun(false);
    if (!HasImages() || !Run)
        return;
    BufReady = true;
    for (int32_t i = 0; i < record->count; ++i)
        AddEvent(Run, record->events[i]);
    RenderFrame();
    ReleaseBuffers();
}

// ---- script steps ------------------------------------------------------------------------------

void AuraEff::ScriptStep(int32_t code)
{
    PlayScriptCode(code);
}

void AuraEff::ScaleScriptEvent()
{
    ScaleEventFloat(36, ScaleS);
    ScaleEventShort(offsetof(TEffEvent, Size), ScaleS);
    ScaleEventShort(18, ScaleX, true);
    ScaleEventShort(16, ScaleY, true);
}
